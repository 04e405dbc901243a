#!/usr/bin/env python3
"""Shipping a log across machines: the README's forwarding recipe, run as written.

  forwarding.py <libpenhold_c.so> <README.md> [case ...]

Two private rsyslogd instances on 127.0.0.1, each with its own configuration, work folder and pid
file, the receiver on a port free at run time: the sender follows a file that this process writes
through the C interface (imfile) and forwards each line over RELP; the receiver (imrelp) writes
what it gets to a file. The configurations are the README's two blocks `forward-sender.conf` and
`forward-receiver.conf`, with their paths and port replaced; the receiver gets one action more, of
the test's own, that writes each message it got as one JSON string, so that the test sees where
one message ends even when it holds line feeds.

Each case runs in a folder of its own with rsyslogd instances of its own:
  receiver-killed   the receiver killed with SIGKILL while lines are on their way, through a
                    rotation, and started again: every line once.
  receiver-stopped  the receiver stopped for a while as a service stops, and started again:
                    every line once.
  receiver-late     the receiver down when the first line is sent and through two rotations,
                    started after: every line, the first one perhaps twice (the README says so).
  sender-stopped    the sender stopped as a service stops while lines are on their way, and
                    started again: every line once.
  sender-killed     the sender killed with SIGKILL while shipping, after a rotation, and started
                    again: every line, those it had shipped from the live file sent again, as
                    one run in their order (the README says so).
  long-lines        lines with line feeds inside and lines of 100 000 characters, across two
                    rotations; the last longer than the recipe's maxMessageSize, cut as stated.
Every line must arrive in order and whole, lines with a line feed inside as one record, and no
line may be missing. Each case writes past 10 MiB twice, the two stopped ones once.

Exit status 77 (a skip for CTest) when rsyslogd or its RELP modules are missing, except where
every test must run (CI=true, or PENHOLD_REQUIRE_ALL_TESTS=1): there it fails.
"""

import ctypes
import glob
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
NAME = b"Forward"
# Lines of 200-1800 characters: two rotations take some 23 000 of them.
ROTATING_LINES = 23000
LONG_SIZE = 100000
# The last line of long-lines, past maxMessageSize; the README says how much of it arrives.
OVERSIZED_SIZE = 1100000
OVERSIZED_ARRIVES = 1048520
PATIENCE = 90.0
STAMP = rb"\d{4}-\d{1,2}-\d{1,2} \d{2}:\d{2}:\d{2}\.\d{3} "
RECORD = re.compile(STAMP + rb"INFO\t" + NAME + rb" - (seq=(\d{8}) .*)\Z", re.S)
SEQ = re.compile(rb" - seq=(\d{8}) ")
ALPHABET = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_"


class Plan:
    """Which lines of a case are long, hold line feeds, or are past the size limit."""

    def __init__(self, count, feeds_every=1000, long_every=10000, oversized=False):
        self.count = count
        self.feeds_every = feeds_every
        self.long_every = long_every
        self.oversized = count - 1 if oversized else None

    def message(self, seq):
        """Line `seq`'s message: its number, then characters that depend on it."""
        head = b"seq=%08d " % seq
        if seq == self.oversized:
            size = OVERSIZED_SIZE
        elif seq % self.long_every == self.long_every // 2:
            size = LONG_SIZE
        else:
            size = 200 + seq * 7919 % 1600
        start = seq % len(ALPHABET)
        body = (ALPHABET[start:] + ALPHABET[:start]) * (size // len(ALPHABET) + 1)
        text = head + body[:size - len(head)]
        if seq % self.feeds_every == self.feeds_every // 2:
            # A piece that looks like a line of its own must not start a record.
            text = (text[:30] + b"\ncontinued after\n\n2024-01-02 03:04:05.678 INFO\tOther - "
                    + text[30:])
        return text


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def readme_block(readme, name, replacements):
    """The README block marked `name`, each placeholder replaced; every one must be there."""
    script = os.path.join(os.path.dirname(os.path.abspath(readme)), "scripts", "readme-example.sh")
    text = subprocess.run([script, name, readme], check=True, stdout=subprocess.PIPE).stdout.decode()
    for placeholder, value in replacements.items():
        if placeholder not in text:
            raise RuntimeError("%s: no %s to replace" % (name, placeholder))
        text = text.replace(placeholder, value)
    return text


class Rsyslogd:
    """A private rsyslogd: its own configuration, work folder and pid file."""

    def __init__(self, folder, name, config, port=None):
        self.port = port
        self.folder = os.path.join(folder, name)
        os.mkdir(self.folder)
        self.config = os.path.join(self.folder, "rsyslog.conf")
        with open(self.config, "w") as f:
            f.write(config)
        self.log = open(os.path.join(self.folder, "rsyslogd.out"), "ab")
        self.process = None

    def start(self):
        self.process = subprocess.Popen(
            ["rsyslogd", "-n", "-f", self.config, "-i", os.path.join(self.folder, "rsyslogd.pid")],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        if self.port:
            # A receiver not yet listening when the sender first sends is one that was down then,
            # and gets the first line twice: on a busy machine that takes a while.
            wait_for(self.listening, "the receiver to listen on port %d" % self.port)

    def listening(self):
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
            return True
        except OSError:
            return False

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.kill()

    def output(self):
        self.log.flush()
        with open(os.path.join(self.folder, "rsyslogd.out"), "rb") as f:
            return f.read().decode(errors="replace")


# The test's own action on the receiver, after the recipe's: one JSON string per message.
STORE = '    action(type="omfile" file="/var/log/shipped/orders.log" template="rawLine")\n'
RECORDING = STORE + '    action(type="omfile" file="{records}" template="messageAsJson")\n'
TEMPLATE = 'template(name="rawLine" type="string" string="%msg%\\n")\n'
RECORDING_TEMPLATE = TEMPLATE + (
    'template(name="messageAsJson" type="string" string="\\"%msg:::json%\\"\\n")\n')


class Received:
    """What the receiver wrote: the recipe's file, and a JSON string per message beside it, read
    as it grows."""

    def __init__(self, shipped, records):
        self.shipped = shipped
        self.path = records
        self.records = []
        self.seqs = []
        self.pending = b""
        self._offset = 0

    def update(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self._offset)
                data = f.read()
        except FileNotFoundError:
            return
        self._offset += len(data)
        lines = (self.pending + data).split(b"\n")
        self.pending = lines.pop()
        for line in lines:
            record = json.loads(line.decode()).encode("latin-1")
            self.records.append(record)
            found = SEQ.search(record[:80])
            self.seqs.append(int(found.group(1)) if found else -1)

    def has(self, seq):
        self.update()
        return seq in self.seqs

    def count(self):
        self.update()
        return len(self.records)

    def settled(self, quiet):
        """Waits until nothing more has arrived for `quiet` seconds."""
        while True:
            before = self.count()
            time.sleep(quiet)
            if self.count() == before:
                return

    def file(self):
        try:
            with open(self.shipped, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""


def wait_for(condition, what):
    deadline = time.monotonic() + PATIENCE
    while not condition():
        if time.monotonic() > deadline:
            raise TimeoutError("gave up waiting for " + what)
        time.sleep(0.02)


def check(received, plan, duplicates):
    """What is wrong with the messages received: every line of the plan in order, whole, each one
    message, the oversized line cut as stated; the recipe's file those messages, each followed by
    a LF. `duplicates` is what the README allows: None, "first" (the first line once more,
    anywhere after it first came) or "replay" (one run of lines sent again, in their order)."""
    problems = []
    records = received.records
    if received.pending:
        problems.append("the JSON record file ends in an unterminated line")
    if received.file() != b"".join(record + b"\n" for record in records):
        problems.append("the shipped file is not the messages received, each with a LF")
    seen = []
    malformed = []
    for number, record in enumerate(records):
        found = RECORD.match(record)
        seq = int(found.group(2)) if found else -1
        if found and seq == plan.oversized:
            if len(record) != OVERSIZED_ARRIVES or not plan.message(seq).startswith(found.group(1)):
                problems.append("the oversized line arrived as %d bytes, not its first %d" % (
                    len(record), OVERSIZED_ARRIVES))
            seen.append(seq)
        elif found and seq < plan.count and found.group(1) == plan.message(seq) + b"\r":
            seen.append(seq)
        else:
            malformed.append((number, record))
    if malformed:
        problems.append("%d record(s) not a line as written, first: %r" % (
            len(malformed), malformed[0][1][:160]))
    unique = set(seen)
    missing = sorted(set(range(plan.count)) - unique)
    if missing:
        # Lines that arrived only in pieces are told apart from lines of which nothing arrived.
        pieces = set()
        for _, record in malformed:
            found = SEQ.search(record[:80])
            pieces.add(int(found.group(1)) if found else -1)
        lost = [seq for seq in missing if seq not in pieces]
        problems.append("%d line(s) missing, first: %s; of those, %d not even in part: %s" % (
            len(missing), missing[:5], len(lost), lost[:5]))
    extra = len(seen) - len(unique)
    if duplicates is None and extra:
        problems.append("%d line(s) delivered more than once" % extra)
    if duplicates == "first":
        firsts = [i for i, seq in enumerate(seen) if seq == 0]
        others = [seq for seq in seen if seq != 0]
        if len(others) != len(set(others)):
            problems.append("%d line(s) other than the first delivered more than once" % (
                len(others) - len(set(others))))
        if len(firsts) > 2:
            problems.append("the first line delivered %d times" % len(firsts))
        if len(firsts) == 2:
            print("    the first line arrived again as message %d of %d" % (
                firsts[1] + 1, len(seen)))
        seen = [seq for i, seq in enumerate(seen) if seq != 0 or i == firsts[0]] if firsts else seen
    if duplicates == "replay":
        # Each step back starts a run of lines already delivered, resent in their order up to
        # where the first delivery had reached; the lines after it then come once.
        steps = [i for i in range(1, len(seen)) if seen[i] <= seen[i - 1]]
        if len(steps) > 1:
            problems.append("%d runs of lines sent again, not one" % len(steps))
        if steps:
            at = steps[0]
            reached = seen[at - 1]
            resent = seen[at:at + (reached - seen[at] + 1)]
            if resent != list(range(seen[at], reached + 1)):
                problems.append("the lines sent again are not one run in order")
            print("    %d lines sent again: %d to %d" % (len(resent), seen[at], reached))
            seen = seen[:at] + seen[at + len(resent):]
    backwards = sum(1 for a, b in zip(seen, seen[1:]) if b <= a)
    if backwards:
        problems.append("%d line(s) out of order" % backwards)
    print("    %d messages, %d lines as written, %d malformed, %d missing, %d more than once" % (
        len(records), len(unique), len(malformed), len(missing), extra))
    return problems


class Case:
    """One case's folder, port, two rsyslogd and the file written through the C interface."""

    def __init__(self, library, logger, readme, name, plan):
        self.library = library
        self.logger = logger
        self.plan = plan
        self.folder = tempfile.mkdtemp(prefix="penhold-forwarding-%s-" % name)
        port = str(free_port())
        self.live = os.path.join(self.folder, "orders.log")
        shipped = os.path.join(self.folder, "shipped.log")
        records = os.path.join(self.folder, "records.json")
        sender_work = os.path.join(self.folder, "sender-work")
        receiver_work = os.path.join(self.folder, "receiver-work")
        os.mkdir(sender_work)
        os.mkdir(receiver_work)
        self.receiver = Rsyslogd(self.folder, "receiver", readme_block(
            readme, "forward-receiver.conf", {
                STORE: RECORDING, TEMPLATE: RECORDING_TEMPLATE,
                "/var/spool/rsyslog-store": receiver_work,
                "/var/log/shipped/orders.log": shipped, "{records}": records,
                '"2514"': '"%s"' % port}), port=int(port))
        self.sender = Rsyslogd(self.folder, "sender", readme_block(
            readme, "forward-sender.conf", {
                "/var/spool/rsyslog-forward": sender_work, "/var/log/orders.log": self.live,
                '"2514"': '"%s"' % port}))
        self.received = Received(shipped, records)
        self.written = 0
        self.rotations = 0
        if library.penhold_direct_to_file_utf8(logger, self.live.encode()) != 1:
            raise RuntimeError("cannot direct the logger to " + self.live)

    def write(self, count):
        for seq in range(self.written, min(self.written + count, self.plan.count)):
            before = os.path.getsize(self.live) if os.path.exists(self.live) else 0
            if self.library.penhold_write_line_utf8(self.logger, self.plan.message(seq),
                                                    20000) != 1:
                raise RuntimeError("line %d was not written" % seq)
            if os.path.getsize(self.live) < before:
                self.rotations += 1
            self.written = seq + 1

    def write_past_rotation(self):
        """Writes until the file rotates, and a few lines more into the fresh file."""
        rotations = self.rotations
        while self.rotations == rotations:
            if self.written == self.plan.count:
                raise RuntimeError("the plan ran out before a rotation")
            self.write(1)
        self.write(20)

    def arrived(self, count):
        wait_for(lambda: self.received.count() >= count, "%d messages to arrive" % count)

    def all_arrived(self):
        """Waits for the last line, then for anything still to come."""
        wait_for(lambda: self.received.has(self.plan.count - 1), "the last line to arrive")
        self.received.settled(1.5)

    def stop(self):
        self.sender.stop()
        self.receiver.stop()


def receiver_killed(case):
    case.receiver.start()
    case.sender.start()
    case.write(1)
    case.arrived(1)
    case.write_past_rotation()
    case.write(3000)
    case.arrived(case.written // 2)
    case.receiver.kill()
    at_kill = case.received.count()
    print("    receiver killed with %d of %d written lines arrived" % (at_kill, case.written))
    problems = [] if at_kill < case.written else ["every line had arrived before the kill"]
    case.write_past_rotation()
    time.sleep(1)
    case.receiver.start()
    case.write(case.plan.count)
    case.all_arrived()
    return problems, None


def receiver_stopped(case):
    case.receiver.start()
    case.sender.start()
    case.write(1)
    case.arrived(1)
    case.write(6000)
    case.arrived(case.written // 2)
    case.receiver.stop()
    at_stop = case.received.count()
    print("    receiver stopped with %d of %d written lines arrived" % (at_stop, case.written))
    problems = [] if at_stop < case.written else ["every line had arrived before the stop"]
    case.write(case.plan.count)
    time.sleep(10)
    case.receiver.start()
    case.all_arrived()
    return problems, None


def receiver_late(case):
    case.sender.start()
    # The sender must have read the first line, and tried to send it, while no receiver runs.
    case.write(1)
    time.sleep(3)
    case.write_past_rotation()
    case.write_past_rotation()
    case.write(case.plan.count)
    case.receiver.start()
    case.all_arrived()
    return [], "first"


def sender_killed(case):
    case.receiver.start()
    case.sender.start()
    case.write(1)
    case.arrived(1)
    case.write_past_rotation()
    case.write(4000)
    # Lines of the renamed file still queued would be lost (the README says so): the kill falls
    # once they have arrived, with lines of the live file on their way.
    case.arrived(case.written - 2000)
    case.sender.kill()
    at_kill = case.received.count()
    print("    sender killed with %d of %d written lines arrived" % (at_kill, case.written))
    problems = [] if at_kill < case.written else ["every line had arrived before the kill"]
    case.write(2000)
    time.sleep(1)
    case.sender.start()
    case.write_past_rotation()
    case.write(case.plan.count)
    case.all_arrived()
    return problems, "replay"


def sender_stopped(case):
    case.receiver.start()
    case.sender.start()
    case.write(1)
    case.arrived(1)
    case.write(5000)
    case.arrived(case.written // 2)
    # Lines still on their way when it is told to stop; it delivers them before it stops.
    at_stop = case.received.count()
    case.sender.stop()
    print("    sender stopped with %d of %d written lines arrived" % (at_stop, case.written))
    problems = [] if at_stop < case.written else ["every line had arrived before the stop"]
    case.write(2000)
    case.sender.start()
    case.write(case.plan.count)
    case.all_arrived()
    return problems, None


def long_lines(case):
    case.receiver.start()
    case.sender.start()
    case.write(1)
    case.arrived(1)
    case.write_past_rotation()
    case.write(case.plan.count)
    case.all_arrived()
    return [], None


CASES = {
    "receiver-killed": (receiver_killed, lambda: Plan(ROTATING_LINES)),
    "receiver-stopped": (receiver_stopped, lambda: Plan(12000)),
    "receiver-late": (receiver_late, lambda: Plan(ROTATING_LINES)),
    "sender-killed": (sender_killed, lambda: Plan(ROTATING_LINES)),
    # A line feed in every 7th line, 100 000 characters every 200th: some 100 of those.
    "sender-stopped": (sender_stopped, lambda: Plan(12000)),
    "long-lines": (long_lines, lambda: Plan(11000, feeds_every=7, long_every=100, oversized=True)),
}


def missing_tools():
    missing = [] if shutil.which("rsyslogd") else ["rsyslogd"]
    for module in ("imfile", "imrelp", "omrelp"):
        if not glob.glob("/usr/lib/*/rsyslog/%s.so" % module) + glob.glob(
                "/usr/lib/rsyslog/%s.so" % module):
            missing.append(module)
    return missing


def main():
    if len(sys.argv) < 3 or any(name not in CASES for name in sys.argv[3:]):
        print(__doc__, file=sys.stderr)
        return 2
    missing = missing_tools()
    if missing:
        why = "%s missing (Debian: apt-get install rsyslog rsyslog-relp)" % ", ".join(missing)
        if os.environ.get("CI") == "true" or os.environ.get("PENHOLD_REQUIRE_ALL_TESTS") == "1":
            print("FAILED: %s, and every test must run here" % why)
            return 1
        print("SKIPPED: " + why)
        return SKIPPED

    library = ctypes.CDLL(os.path.abspath(sys.argv[1]))
    library.penhold_get_logger_utf8.restype = ctypes.c_void_p
    library.penhold_get_logger_utf8.argtypes = [ctypes.c_char_p]
    library.penhold_direct_to_file_utf8.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    library.penhold_write_line_utf8.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    logger = library.penhold_get_logger_utf8(NAME)
    if not logger:
        raise RuntimeError("no logger")
    keep = os.environ.get("PENHOLD_KEEP_FOLDERS") == "1"

    failed = []
    for name in sys.argv[3:] or list(CASES):
        run, plan = CASES[name]
        print("%s:" % name, flush=True)
        started = time.monotonic()
        case = Case(library, logger, sys.argv[2], name, plan())
        problems = []
        try:
            found, duplicates = run(case)
            problems += found
        except TimeoutError as stalled:
            problems.append(str(stalled))
            duplicates = None
        finally:
            case.stop()
        case.received.update()
        problems += check(case.received, case.plan, duplicates)
        print("    %d lines, %d rotations, %.1f s" % (case.written, case.rotations,
                                                      time.monotonic() - started))
        if problems:
            print("    sender said:\n" + case.sender.output()[-2000:])
            print("    receiver said:\n" + case.receiver.output()[-2000:])
        if problems or keep:
            print("    kept " + case.folder)
        else:
            shutil.rmtree(case.folder, ignore_errors=True)
        for problem in problems:
            print("FAILED %s: %s" % (name, problem))
            failed.append(name)
        sys.stdout.flush()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
