#!/usr/bin/env python3
"""Real followers of a rotating log: `tail -F`, rsyslog's imfile (a private rsyslogd running the
README's recipe `ship.conf` as written, its paths replaced), and a
reader that opens and reads the live name in a loop, all following files written by the
`penhold` command across rotations.

  followers.py <penhold command> <library that slows file removal, preloaded into the command>

Two runs, each in a temporary folder of its own:
  - flowing: the writer keeps the followers within a third of a file's worth of lines, so
    rotations fall while they are busy reading; at least 10 rotations.
  - paced: before the line that rotates, the writer waits until every follower has delivered
    everything and sleeps, so the rotation falls while they wait between reads; midway, a new
    `penhold` process takes over the file, and its open empties it.
Every line must reach each follower exactly once, in order, whole and in the full line format;
the open-and-read reader must never find, under the live name, a file older than one it saw
there before. The command runs with file removal slowed down, so any moment of a rotation in
which the live name shows an older file lasts long enough for the reader to see it.

Exit status 77 (a skip for CTest) when rsyslogd or tail is missing, except where every test must
run (CI=true, or PENHOLD_REQUIRE_ALL_TESTS=1): there it fails.
"""

import ctypes
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

LIMIT = 10 * 1024 * 1024
NAME = "Follow"
LINE = re.compile(
    rb"\d{4}-\d{1,2}-\d{1,2} \d{2}:\d{2}:\d{2}\.\d{3} INFO\t" + NAME.encode() + rb" - (.*)\r\n\Z",
    re.S)
SEQUENCE = re.compile(rb"seq=(\d{8}) ")
ALPHABET = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_"
# Waits on the followers are bounded only so that a follower that stops cannot hang the run.
PATIENCE = 60.0
SKIPPED = 77


def message(seq):
    """The message of line `seq`: its number, then 300-3000 characters that depend on it."""
    head = "seq=%08d " % seq
    size = 300 + (seq * 7919) % 2700
    start = seq % len(ALPHABET)
    body = (ALPHABET[start:] + ALPHABET[:start]) * (size // len(ALPHABET) + 1)
    return head + body[:size - len(head)]


class Stalled(Exception):
    pass


def wait_until(condition, what):
    deadline = time.monotonic() + PATIENCE
    while not condition():
        if time.monotonic() > deadline:
            raise Stalled("gave up waiting for " + what)
        time.sleep(0.002)


class Output:
    """A follower's output file, read as it grows; counts the lines delivered so far."""

    def __init__(self, name, path):
        self.name = name
        self.path = path
        self.lines = 0
        self._file = None

    def delivered(self):
        if self._file is None:
            if not os.path.exists(self.path):
                return 0
            self._file = open(self.path, "rb")
        self.lines += self._file.read().count(b"\n")
        return self.lines

    def close(self):
        if self._file is not None:
            self._file.close()


class Writer:
    """The `penhold` command reading lines from a pipe, as a pipeline's logger would."""

    def __init__(self, command, live):
        self.live = live
        self.process = subprocess.Popen(command + ["--file", live, "--name", NAME],
                                        stdin=subprocess.PIPE)

    def send(self, seqs):
        self.process.stdin.write("".join(message(s) + "\n" for s in seqs).encode())
        self.process.stdin.flush()

    def written(self, seq):
        """Waits until line `seq`, the last one sent, is in the live file; returns its size."""
        ending = (message(seq) + "\r\n").encode()

        def ends_with_it():
            try:
                with open(self.live, "rb") as f:
                    f.seek(max(0, os.fstat(f.fileno()).st_size - len(ending)))
                    return f.read() == ending
            except FileNotFoundError:
                return False

        wait_until(ends_with_it, "line %d in the live file" % seq)
        return os.stat(self.live).st_size

    def close(self):
        self.process.stdin.close()
        if self.process.wait() != 0:
            raise RuntimeError("penhold exited with status %d" % self.process.returncode)


ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def rsyslog_conf(work, out, live):
    """The README's shipping recipe as written, with its paths replaced."""
    text = subprocess.run([os.path.join(ROOT, "scripts", "readme-example.sh"), "ship.conf",
                           os.path.join(ROOT, "README.md")],
                          check=True, stdout=subprocess.PIPE).stdout.decode()
    for placeholder, value in (("/var/spool/rsyslog", work),
                               ("/var/log/shipped/orders.log", out),
                               ("/var/log/orders.log", live)):
        if placeholder not in text:
            raise RuntimeError("the README's ship.conf has no " + placeholder)
        text = text.replace(placeholder, value)
    return text


class Followers:
    """tail -F, a private rsyslogd and the open-and-read reader, started on one live path."""

    def __init__(self, folder, live):
        self.folder = folder
        work = os.path.join(folder, "rsyslog")
        os.mkdir(work)
        conf = os.path.join(folder, "rsyslog.conf")
        with open(conf, "w") as f:
            f.write(rsyslog_conf(work, os.path.join(folder, "shipped.txt"), live))
        self.pidfile = os.path.join(folder, "rsyslogd.pid")
        self.stderr = open(os.path.join(folder, "followers.err"), "wb")
        self.rsyslogd = subprocess.Popen(
            ["rsyslogd", "-n", "-f", conf, "-i", self.pidfile], stdin=subprocess.DEVNULL,
            stdout=self.stderr, stderr=self.stderr)
        tailed = open(os.path.join(folder, "tailed.txt"), "wb")
        self.tail = subprocess.Popen(["tail", "-F", "-n", "+1", live], stdin=subprocess.DEVNULL,
                                     stdout=tailed, stderr=self.stderr)
        tailed.close()
        self.reader = subprocess.Popen([sys.executable, __file__, "--reader", live],
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        self.outputs = [Output("tail -F", os.path.join(folder, "tailed.txt")),
                        Output("rsyslog imfile", os.path.join(folder, "shipped.txt"))]

    def caught_up(self, count, within=0):
        """Waits until every follower has delivered at least `count - within` lines."""
        for output in self.outputs:
            wait_until(lambda: output.delivered() >= count - within,
                       "%s to deliver %d lines" % (output.name, count - within))

    def stop(self):
        """Stops all three; returns the reader's report."""
        for process in (self.tail, self.rsyslogd, self.reader):
            process.send_signal(signal.SIGTERM)
        report = self.reader.communicate()[0].decode()
        self.tail.wait()
        self.rsyslogd.wait()
        self.stderr.close()
        for output in self.outputs:
            output.close()
        return report


def watch_renames(folder):
    """An inotify descriptor that becomes readable when a name in `folder` is moved, made or
    removed: the moments a rotation changes what the live name points to."""
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(os.O_CLOEXEC)
    in_moved_from, in_moved_to, in_create, in_delete = 0x40, 0x80, 0x100, 0x200
    mask = in_moved_from | in_moved_to | in_create | in_delete
    if fd < 0 or libc.inotify_add_watch(fd, folder.encode(), mask) < 0:
        raise OSError(ctypes.get_errno(), "inotify on " + folder)
    return fd


def first_line_number(live):
    """The number of the live file's first line; None when there is no file or no whole line."""
    try:
        fd = os.open(live, os.O_RDONLY)
    except FileNotFoundError:
        return None
    try:
        found = SEQUENCE.search(os.read(fd, 64))
    finally:
        os.close(fd)
    return int(found.group(1)) if found else None


def run_reader(live):
    """Opens the live name, reads the number of its first line, closes it, again and again: a
    burst of such reads each time a name in the folder changes, when a rotation is under way.
    A file's first number only grows from one generation to the next, so a smaller one than
    seen before is an older generation under the live name. Prints what it saw when
    terminated."""
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(True))
    events = watch_renames(os.path.dirname(live))
    reads = files = older = 0
    newest = -1
    example = ""
    burst = 0.0
    while not stop:
        # One read every 20 ms keeps the newest file known; a burst follows each change of name.
        try:
            if select.select([events], [], [], 0.02)[0]:
                os.read(events, 65536)
                burst = time.monotonic() + 0.05
        except InterruptedError:
            continue
        while True:
            first = first_line_number(live)
            reads += 1
            if first is not None and first > newest:
                files += 1
                newest = first
            elif first is not None and first < newest:
                older += 1
                example = example or "a file starting at line %d after one starting at %d" % (
                    first, newest)
            if stop or time.monotonic() >= burst:
                break
    print("%d %d %d %s" % (reads, files, older, example))


def check_output(name, path, count):
    """Every line 0..count-1 exactly once, in order, whole; a list of what is wrong."""
    with open(path, "rb") as f:
        data = f.read()
    lines = data.split(b"\n")
    tail = lines.pop()
    problems = []
    malformed = []
    seen = []
    for raw in lines:
        line = raw + b"\n"
        match = LINE.match(line)
        number = SEQUENCE.match(match.group(1)) if match else None
        if not number or match.group(1).decode() != message(int(number.group(1))):
            malformed.append(line)
            continue
        seen.append(int(number.group(1)))
    if malformed:
        problems.append("%d line(s) not in the line format, first: %r" % (
            len(malformed), malformed[0][:120]))
    if tail:
        problems.append("output ends in an unterminated line: %r" % tail[:120])
    unique = set(seen)
    missing = count - len(unique & set(range(count)))
    duplicates = len(seen) - len(unique)
    backwards = sum(1 for a, b in zip(seen, seen[1:]) if b <= a)
    if missing:
        first = min(set(range(count)) - unique)
        problems.append("%d line(s) missing, first: line %d" % (missing, first))
    if duplicates:
        problems.append("%d line(s) delivered more than once" % duplicates)
    if backwards:
        problems.append("%d line(s) out of order" % backwards)
    print("  %-15s %d lines delivered, %d whole, %d malformed" % (
        name, len(seen) + len(malformed), len(seen), len(malformed)))
    return ["%s: %s" % (name, p) for p in problems]


class Run:
    def __init__(self, penhold, folder):
        self.penhold = penhold
        self.live = os.path.join(folder, "follow.log")
        # Followers started on a file that exists, as on a running system: `tail -F` started
        # on a missing name noticed each rotation here only a second or more late.
        open(self.live, "wb").close()
        self.followers = Followers(folder, self.live)
        self.writer = Writer(penhold, self.live)
        self.sent = 0
        self.rotations = 0
        self.first_of_file = 0

    def start(self):
        # The first line waits for every follower: they are then surely watching.
        self.send(1)
        self.written()
        self.followers.caught_up(self.sent)

    def send(self, count):
        self.writer.send(range(self.sent, self.sent + count))
        self.sent += count

    def written(self):
        """Waits for the last line sent; counts a rotation when the live file has a new start."""
        size = self.writer.written(self.sent - 1)
        with open(self.live, "rb") as f:
            first = int(SEQUENCE.search(f.read(64)).group(1))
        if first != self.first_of_file:
            self.first_of_file = first
            self.rotations += 1
        return size

    def new_process(self):
        """Hands the file to a new penhold process, whose open empties it. Its first line is
        sent only once the file is empty, and the next only once every follower has that one:
        until then the file is shorter than where they had read to, which is how they tell a
        truncation from growth."""
        self.writer.close()
        self.followers.caught_up(self.sent)
        self.writer = Writer(self.penhold, self.live)
        wait_until(lambda: os.path.exists(self.live) and os.stat(self.live).st_size == 0,
                   "the new process to empty the file")
        self.send(1)
        self.first_of_file = self.sent - 1
        self.written()
        self.followers.caught_up(self.sent)

    def finish(self):
        """Lets the followers deliver the rest, stops them and checks what they delivered."""
        problems = []
        try:
            self.writer.close()
            self.followers.caught_up(self.sent)
        except Stalled as stalled:
            problems.append(str(stalled))
        report = self.followers.stop().split(" ", 3)
        for output in self.followers.outputs:
            problems += check_output(output.name, output.path, self.sent)
        reads, files, older = int(report[0]), int(report[1]), int(report[2])
        print("  %-15s %d reads of the live name, %d files seen there, %d older ones" % (
            "open-and-read", reads, files, older))
        # Each rotation starts a file the reader should have seen; one file seen checked nothing.
        if files < 2:
            problems.append("open-and-read: saw %d file(s) under the live name" % files)
        if older:
            problems.append("open-and-read: %d read(s) found an older file under the live name,"
                            " first: %s" % (older, report[3].strip()))
        print("  %d lines, %d rotations" % (self.sent, self.rotations))
        return problems


def flowing(run):
    """Rotations fall while the followers read: the writer runs ahead of them by up to a third
    of a file."""
    run.start()
    while run.rotations < 10:
        for _ in range(10):
            run.send(100)
        run.written()
        run.followers.caught_up(run.sent, within=2000)


def paced(run):
    """Rotations fall while the followers wait: the writer brings the file just past the limit
    line by line, waits for every follower to deliver everything, sleeps, then writes the line
    that rotates. A new process takes the file over after the second rotation."""
    run.start()
    handed_over = False
    while run.rotations < 4:
        size = run.written()
        if size < LIMIT - 200 * 1024:
            run.send(50)
            continue
        if size <= LIMIT:
            run.send(1)
            continue
        run.followers.caught_up(run.sent)
        time.sleep(0.3)
        run.send(1)
        run.written()
        if run.rotations == 3 and not handed_over:
            run.send(500)
            run.written()
            run.new_process()
            handed_over = True


def missing_tools():
    missing = [tool for tool in ("rsyslogd", "tail") if shutil.which(tool) is None]
    return missing


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--reader":
        run_reader(sys.argv[2])
        return 0
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    missing = missing_tools()
    if missing:
        why = "%s not installed (Debian: apt-get install rsyslog coreutils)" % ", ".join(missing)
        if os.environ.get("CI") == "true" or os.environ.get("PENHOLD_REQUIRE_ALL_TESTS") == "1":
            print("FAILED: %s, and every test must run here" % why)
            return 1
        print("SKIPPED: %s" % why)
        return SKIPPED
    penhold = ["env", "LD_PRELOAD=" + os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[1])]
    problems = []
    for name, scenario in (("flowing", flowing), ("paced", paced)):
        folder = tempfile.mkdtemp(prefix="penhold-followers-")
        print("%s:" % name, flush=True)
        try:
            run = Run(penhold, folder)
            found = []
            try:
                scenario(run)
            except Stalled as stalled:
                found.append(str(stalled))
            found += run.finish()
            problems += ["%s: %s" % (name, p) for p in found]
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        sys.stdout.flush()
    for problem in problems:
        print("FAILED " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
