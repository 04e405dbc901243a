#!/usr/bin/env python3
"""logrotate's copytruncate over a live writer: the `penhold` command reads numbered lines from a
pipe while logrotate, run as a command with a configuration and a state file of its own, copies
the log aside and empties it in place, again and again.

  copytruncate.py <penhold command>

copytruncate empties the file while the writer keeps it open; a writer that does not append would
go on at its old offset and leave a run of NUL bytes before its next line. Afterwards, across the
rotated copies (oldest first) and the live file: no NUL byte, every line whole and in the line
format, no line twice, the lines in the order they were written. Lines written between
logrotate's copy and its truncation are lost, and a copy may end partway through a line being
written as it copied: that is copytruncate's own race, which it documents; they are counted, not
failed (a copy's cut line must still be the start of a line not seen before).

Exit status 77 (a skip for CTest) when logrotate is missing, except where every test must run
(CI=true, or PENHOLD_REQUIRE_ALL_TESTS=1): there it fails.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

NAME = "Cut"
LINE = re.compile(
    rb"\d{4}-\d{1,2}-\d{1,2} \d{2}:\d{2}:\d{2}\.\d{3} INFO\t" + NAME.encode() +
    rb" - seq=(\d{8}) ([a-z]*)\r\n\Z")
LINES = 30000
ROTATIONS = 8
SKIPPED = 77


def message(seq):
    """Line `seq`'s message: its number, then 20-400 letters that depend on it."""
    size = 20 + (seq * 7919) % 380
    return "seq=%08d %s" % (seq, "abcdefghijklmnopqrstuvwxyz"[seq % 26] * size)


def write_lines(stdin, done):
    """Feeds every line in small batches, so logrotate's runs fall while lines arrive."""
    for start in range(0, LINES, 100):
        batch = "".join(message(seq) + "\n" for seq in range(start, min(start + 100, LINES)))
        stdin.write(batch.encode())
        stdin.flush()
        time.sleep(0.002)
    stdin.close()
    done.set()


def tail_of_line(tail, seqs):
    """Whether a copy's last bytes are the start of a line that came after the ones read so far.
    logrotate copies while the writer writes: its copy may end partway through a line that was
    being written (a reader may see a write that is not done yet), which the truncation then
    removes from the live file."""
    if b"\r" in tail or b"\n" in tail:
        return False
    match = re.match(rb"(?s)(.*) - seq=(\d{8}) ", tail)
    if not match:
        # Cut inside the timestamp and tag, before the number: nothing more to compare.
        return re.fullmatch(rb"[0-9][0-9 :.-]*( INFO\tCut - seq=\d{0,8})?|[0-9][0-9 :.-]*"
                            rb" (I|IN|INF|INFO|INFO\t|INFO\tC|INFO\tCu|INFO\tCut|INFO\tCut |"
                            rb"INFO\tCut -|INFO\tCut - |INFO\tCut - s|INFO\tCut - se|"
                            rb"INFO\tCut - seq)?", tail) is not None
    seq = int(match.group(2))
    line = LINE.match(match.group(1) + b" - " + message(seq).encode() + b"\r\n")
    return (line is not None and (not seqs or seq > seqs[-1]) and
            (line.group(0)).startswith(tail))


def check(files):
    """Problems found in the files, oldest first, and the sequence numbers read."""
    problems = []
    seqs = []
    for path in files:
        with open(path, "rb") as f:
            data = f.read()
        name = os.path.basename(path)
        if b"\0" in data:
            problems.append("%s: %d NUL bytes, the first at offset %d"
                            % (name, data.count(b"\0"), data.index(b"\0")))
        lines = data.split(b"\r\n")
        tail = lines.pop()
        if tail and (path.endswith(".log") or not tail_of_line(tail, seqs)):
            problems.append("%s ends in part of a line: %r" % (name, tail[-80:]))
        for line in lines:
            match = LINE.match(line + b"\r\n")
            if not match or match.group(2).decode() != message(int(match.group(1)))[13:]:
                problems.append("%s: a damaged line: %r" % (name, line[:100]))
                continue
            seq = int(match.group(1))
            if seqs and seq <= seqs[-1]:
                problems.append("%s: line %d after line %d (twice, or out of order)"
                                % (name, seq, seqs[-1]))
            seqs.append(seq)
    return problems, seqs


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    logrotate = shutil.which("logrotate") or (
        "/usr/sbin/logrotate" if os.access("/usr/sbin/logrotate", os.X_OK) else None)
    if logrotate is None:
        why = "logrotate not installed (Debian: apt-get install logrotate)"
        if os.environ.get("CI") == "true" or os.environ.get("PENHOLD_REQUIRE_ALL_TESTS") == "1":
            print("FAILED: %s, and every test must run here" % why)
            return 1
        print("SKIPPED: %s" % why)
        return SKIPPED
    folder = tempfile.mkdtemp(prefix="penhold-copytruncate-")
    try:
        live = os.path.join(folder, "app.log")
        config = os.path.join(folder, "logrotate.conf")
        state = os.path.join(folder, "logrotate.state")
        with open(config, "w") as f:
            f.write("%s {\n    copytruncate\n    rotate %d\n    nocompress\n    missingok\n}\n"
                    % (live, ROTATIONS + 1))
        writer = subprocess.Popen([os.path.abspath(sys.argv[1]), "--name", NAME, "--file", live],
                                  stdin=subprocess.PIPE, stderr=subprocess.PIPE)
        done = threading.Event()
        feeder = threading.Thread(target=write_lines, args=(writer.stdin, done))
        feeder.start()
        problems = []
        rotations = 0
        # Spread over the writing: the writer needs about a second for all its lines.
        while rotations < ROTATIONS and not done.is_set():
            time.sleep(0.08)
            if os.path.exists(live) and os.path.getsize(live) > 0:
                result = subprocess.run([logrotate, "-s", state, "-f", config],
                                        capture_output=True, text=True)
                if result.returncode != 0:
                    problems.append("logrotate failed: %s" % result.stderr.strip())
                    break
                rotations += 1
        feeder.join()
        err = writer.stderr.read()
        writer.wait(timeout=120)
        if writer.returncode != 0:
            problems.append("penhold exited with %d: %s" % (writer.returncode, err.decode()))
        if rotations < 3:
            problems.append("only %d rotations fell while lines were written" % rotations)
        copies = [live + ".%d" % n for n in range(ROTATIONS + 1, 0, -1)]
        files = [path for path in copies if os.path.exists(path)] + [live]
        if len(files) != rotations + 1:
            problems.append("%d rotations but %d copies" % (rotations, len(files) - 1))
        found, seqs = check(files)
        problems += found
        if not seqs or seqs[-1] != LINES - 1:
            problems.append("the last line is not at the end of the live file")
        print("[ figures  ] copytruncate: %d rotations over a live writer, %d of %d lines found, "
              "%d lost between logrotate's copy and its truncation"
              % (rotations, len(seqs), LINES, LINES - len(seqs)))
        for problem in problems[:20]:
            print("FAILED: " + problem)
        return 1 if problems else 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
