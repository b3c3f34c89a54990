#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Drives vsreg's completion through an interactive bash on a pseudo-terminal.

Usage: complete.py COMPLETION_SCRIPT BIN_DIR CASES_FILE
Each case line of CASES_FILE is TYPED<TAB>EXPECTED, both literal (a trailing
blank counts): the text is typed, TAB pressed, and the command line readline
then holds must equal EXPECTED. BIN_DIR (with vsreg)
goes first on the PATH. Exits 1 when a case fails.
"""
import os
import pty
import select
import sys
import time


def read_until(fd, marker, timeout=10.0):
    data = b""
    end = time.monotonic() + timeout
    while marker not in data:
        left = end - time.monotonic()
        if left <= 0:
            raise TimeoutError(f"waiting for {marker!r}, got {data[-400:]!r}")
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            chunk = os.read(fd, 4096)
            if not chunk:
                raise EOFError(data[-400:])
            data += chunk
    return data


def main():
    script, bin_dir, cases_file = sys.argv[1:4]
    cases = []
    with open(cases_file, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            typed, expected = line.split("\t")
            cases.append((typed, expected))

    env = dict(os.environ, PATH=bin_dir + ":" + os.environ.get("PATH", ""), TERM="dumb", INPUTRC="/dev/null",
               HISTFILE="/dev/null", PS1="$ ")
    pid, fd = pty.fork()
    if pid == 0:
        os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"], env)
    failed = 0
    try:
        setup = ("bind 'set bell-style none'; bind 'set show-all-if-ambiguous off';"
                 " . /usr/share/bash-completion/bash_completion; . " + script + ";"
                 " bind -x '\"\\C-t\": printf \"\\n<<%s>>\\n\" \"$READLINE_LINE\"'; echo READY\n")
        os.write(fd, setup.encode())
        read_until(fd, b"READY\r\n")
        for typed, expected in cases:
            # Readline takes the keys in order: the completion has run
            # before Ctrl-T prints the line.
            os.write(fd, typed.encode() + b"\t\x14")
            out = read_until(fd, b">>\r\n")
            got = out[out.rfind(b"<<") + 2:out.rfind(b">>")].decode()
            status = "ok" if got == expected else "FAILED"
            if got != expected:
                failed += 1
            print(f"{status}: {typed!r} completes to {got!r} (expected {expected!r})")
            os.write(fd, b"\x15")  # clear the line
    finally:
        os.write(fd, b"exit\n")
        os.waitpid(pid, 0)
    sys.exit(1 if failed else 0)


main()
