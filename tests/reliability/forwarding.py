#!/usr/bin/env python3
"""Shipping a log across machines: the README's forwarding recipe, run as written.

  forwarding.py <libpenhold_c.so> <README.md>

Two private rsyslogd instances on 127.0.0.1, each with its own configuration, work folder and pid
file, the receiver on a port free at run time: the sender follows a file that this process writes
through the C interface (imfile) and forwards each line over RELP from a disk-assisted queue; the
receiver (imrelp) writes what it gets to a file. The configurations are the README's two blocks
`forward-sender.conf` and `forward-receiver.conf`, with their paths and port replaced; the
receiver gets one action more, of the test's own, that writes each message it got as one JSON
string, so that the test sees where one message ends even when it holds line feeds.

Half the lines are written, the receiver is killed with SIGKILL while lines are still on their way,
the other half are written while it is down, and it is started again. Every line must then arrive
exactly once, in order and whole: lines with a line feed inside as one record, lines of 100 000
characters whole. The last line is longer than the recipe's maxMessageSize and must arrive cut
to the limit the README states.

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
LINES = 30000
# Lines with a line feed inside, and lines longer than rsyslog's default message size.
WITH_LINE_FEED = range(500, LINES, 1000)
LONG = (7000, 21000)
LONG_SIZE = 100000
# The last line, past maxMessageSize; the README says how much of it arrives.
OVERSIZED = LINES
OVERSIZED_SIZE = 1100000
OVERSIZED_ARRIVES = 1048520
PATIENCE = 60.0
STAMP = rb"\d{4}-\d{1,2}-\d{1,2} \d{2}:\d{2}:\d{2}\.\d{3} "
RECORD = re.compile(STAMP + rb"INFO\t" + NAME + rb" - (seq=(\d{8}) .*)\Z", re.S)
ALPHABET = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_"


def message(seq):
    """Line `seq`'s message: its number, then characters that depend on it."""
    head = b"seq=%08d " % seq
    size = LONG_SIZE if seq in LONG else OVERSIZED_SIZE if seq == OVERSIZED else 40 + seq * 7 % 360
    start = seq % len(ALPHABET)
    body = (ALPHABET[start:] + ALPHABET[:start]) * (size // len(ALPHABET) + 1)
    text = head + body[:size - len(head)]
    if seq in WITH_LINE_FEED:
        text = text[:30] + b"\ncontinued " + text[30:]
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

    def __init__(self, folder, name, config):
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
    """What the receiver wrote: the recipe's file, and a JSON string per message beside it."""

    def __init__(self, shipped, records):
        self.shipped = shipped
        self.path = records

    def count(self):
        try:
            with open(self.path, "rb") as f:
                return f.read().count(b"\n")
        except FileNotFoundError:
            return 0

    def messages(self):
        with open(self.path, "rb") as f:
            lines = f.read().split(b"\n")
        if lines.pop():
            raise RuntimeError("the JSON record file ends in an unterminated line")
        return [json.loads(line.decode()).encode("latin-1") for line in lines]

    def file(self):
        with open(self.shipped, "rb") as f:
            return f.read()


def wait_for(condition, what):
    deadline = time.monotonic() + PATIENCE
    while not condition():
        if time.monotonic() > deadline:
            raise TimeoutError("gave up waiting for " + what)
        time.sleep(0.01)


def check(records, shipped, count):
    """What is wrong with the messages received: every line 0..count-1 once, in order, whole, each
    one message; the oversized line cut as stated; the recipe's file those messages, each
    followed by a LF."""
    problems = []
    seen = []
    malformed = []
    if shipped != b"".join(record + b"\n" for record in records):
        problems.append("the shipped file is not the messages received, each with a LF")
    for number, record in enumerate(records):
        found = RECORD.match(record)
        seq = int(found.group(2)) if found else -1
        if seq == OVERSIZED:
            if len(record) != OVERSIZED_ARRIVES or not message(seq).startswith(found.group(1)):
                problems.append("the oversized line arrived as %d bytes, not its first %d" % (
                    len(record), OVERSIZED_ARRIVES))
            seen.append(seq)
        elif found and found.group(1) == message(seq) + b"\r":
            seen.append(seq)
        else:
            malformed.append((number, record))
    if malformed:
        problems.append("%d record(s) not a line as written, first: %r" % (
            len(malformed), malformed[0][1][:120]))
    unique = set(seen)
    missing = sorted(set(range(count)) - unique)
    if missing:
        problems.append("%d line(s) missing, first: %s" % (len(missing), missing[:5]))
    if len(seen) != len(unique):
        problems.append("%d line(s) delivered more than once" % (len(seen) - len(unique)))
    backwards = sum(1 for a, b in zip(seen, seen[1:]) if b <= a)
    if backwards:
        problems.append("%d line(s) out of order" % backwards)
    print("  %d messages, %d lines as written, %d malformed" % (len(records), len(seen),
                                                                 len(malformed)))
    return problems


def missing_tools():
    missing = [] if shutil.which("rsyslogd") else ["rsyslogd"]
    for module in ("imfile", "imrelp", "omrelp"):
        if not glob.glob("/usr/lib/*/rsyslog/%s.so" % module) + glob.glob(
                "/usr/lib/rsyslog/%s.so" % module):
            missing.append(module)
    return missing


def main():
    if len(sys.argv) != 3:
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

    folder = tempfile.mkdtemp(prefix="penhold-forwarding-")
    port = str(free_port())
    live = os.path.join(folder, "orders.log")
    shipped = os.path.join(folder, "shipped.log")
    records = os.path.join(folder, "records.json")
    sender_work = os.path.join(folder, "sender-work")
    receiver_work = os.path.join(folder, "receiver-work")
    os.mkdir(sender_work)
    os.mkdir(receiver_work)
    readme = sys.argv[2]
    receiver = Rsyslogd(folder, "receiver", readme_block(readme, "forward-receiver.conf", {
        STORE: RECORDING, TEMPLATE: RECORDING_TEMPLATE, "/var/spool/rsyslog-store": receiver_work,
        "/var/log/shipped/orders.log": shipped, "{records}": records,
        '"2514"': '"%s"' % port}))
    sender = Rsyslogd(folder, "sender", readme_block(readme, "forward-sender.conf", {
        "/var/spool/rsyslog-forward": sender_work, "/var/log/orders.log": live,
        '"2514"': '"%s"' % port}))
    output = Received(shipped, records)
    problems = []
    try:
        logger = library.penhold_get_logger_utf8(NAME)
        if not logger or library.penhold_direct_to_file_utf8(logger, live.encode()) != 1:
            raise RuntimeError("no logger")

        def write(seqs):
            for seq in seqs:
                if library.penhold_write_line_utf8(logger, message(seq), 20000) != 1:
                    raise RuntimeError("line %d was not written" % seq)

        receiver.start()
        sender.start()
        # The first line waits for the whole way to be up.
        write([0])
        wait_for(lambda: output.count() >= 1, "the first line to arrive")

        half = LINES // 2
        started = time.monotonic()
        write(range(1, half))
        wait_for(lambda: output.count() >= LINES // 4, "a quarter of the lines to arrive")
        receiver.kill()
        at_kill = output.count()
        print("receiver killed with %d of %d written lines arrived" % (at_kill, half))
        if at_kill >= half:
            problems.append("every line had arrived before the kill: nothing was in flight")
        write(range(half, LINES + 1))
        time.sleep(1)
        receiver.start()
        try:
            wait_for(lambda: output.count() >= LINES + 1, "every line to arrive")
        except TimeoutError as stalled:
            problems.append(str(stalled))
        # Anything sent twice would come now.
        time.sleep(1)
        print("  %.1f s from the first line to the last" % (time.monotonic() - started))
    finally:
        sender.stop()
        receiver.stop()
    problems += check(output.messages(), output.file(), LINES + 1)
    if problems:
        print("sender said:\n" + sender.output()[-3000:])
        print("receiver said:\n" + receiver.output()[-3000:])
    shutil.rmtree(folder, ignore_errors=True)
    for problem in problems:
        print("FAILED " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
