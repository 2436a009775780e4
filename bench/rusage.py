#!/usr/bin/env python3
"""Runs a command and prints, on one line to the file named first, its wall
time and the CPU time of that process alone (from wait4's rusage, in
microseconds, which /usr/bin/time rounds to hundredths): WALL USER SYS, in
seconds. The command's exit code is passed on.

    python3 bench/rusage.py OUT_FILE COMMAND [ARGS...]
"""
import os
import sys
import time


def main():
    out, argv = sys.argv[1], sys.argv[2:]
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        try:
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    with open(out, "w") as f:
        f.write("%.6f %.6f %.6f\n" % (wall, usage.ru_utime, usage.ru_stime))
    sys.exit(os.waitstatus_to_exitcode(status) & 0xFF)


main()
