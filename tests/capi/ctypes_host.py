"""A Python host of the C interface through ctypes: four threads write through one logger, UTF-8
and UTF-16 text beyond ASCII, and every line is read back byte for byte.

usage: ctypes_host.py LIBRARY WORK_FOLDER
"""
import ctypes
import os
import re
import sys
import threading

THREADS = 4
LINES = 200
WARN = 30000


def file_bytes(text):
    # The library writes each UTF-16 unit on its own: a character beyond the BMP becomes two
    # three-byte sequences, one per surrogate.
    units = text.encode("utf-16-le")
    return b"".join(
        chr(int.from_bytes(units[i:i + 2], "little")).encode("utf-8", "surrogatepass")
        for i in range(0, len(units), 2))


def main():
    library, folder = sys.argv[1], sys.argv[2]
    os.chdir(folder)
    penhold = ctypes.CDLL(library)
    penhold.penhold_get_logger_utf8.restype = ctypes.c_void_p
    penhold.penhold_get_logger_utf8.argtypes = [ctypes.c_char_p]
    penhold.penhold_release.argtypes = [ctypes.c_void_p]
    penhold.penhold_direct_to_file_utf8.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    penhold.penhold_write_line_utf8.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    # UTF-16 text goes as 16-bit units: ctypes' wchar_t is 32 bits here.
    penhold.penhold_write_line.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]

    name = "Grüße"
    log = penhold.penhold_get_logger_utf8(name.encode("utf-8"))
    assert log, "no logger"
    assert penhold.penhold_direct_to_file_utf8(log, b"ctypes.log") == 1

    def message(thread, index):
        return f"thread {thread} line {index} – 日本語 😀"

    def write(thread):
        for index in range(LINES):
            text = message(thread, index)
            if index % 2:
                result = penhold.penhold_write_line(log, text.encode("utf-16-le") + b"\0\0", WARN)
            else:
                result = penhold.penhold_write_line_utf8(log, text.encode("utf-8"), WARN)
            assert result == 1, f"line {index} of thread {thread} gave {result}"

    threads = [threading.Thread(target=write, args=(t,)) for t in range(THREADS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    penhold.penhold_release(log)

    with open("ctypes.log", "rb") as file:
        lines = file.read().split(b"\r\n")
    assert lines[-1] == b"", "the file does not end in CR LF"
    lines = lines[:-1]
    stamp = re.compile(rb"\d{4}-\d{1,2}-\d{1,2} \d{2}:\d{2}:\d{2}\.\d{3} ")
    expected = {b"WARN\t" + file_bytes(name) + b" - " + file_bytes(message(t, i))
                for t in range(THREADS) for i in range(LINES)}
    seen = set()
    for line in lines:
        match = stamp.match(line)
        assert match, f"no timestamp: {line!r}"
        body = line[match.end():]
        assert body in expected, f"unexpected line: {line!r}"
        seen.add(body)
    assert len(lines) == THREADS * LINES == len(seen), f"{len(lines)} lines, {len(seen)} distinct"
    print(f"ctypes host: {len(lines)} lines from {THREADS} threads, each as written")


if __name__ == "__main__":
    main()
