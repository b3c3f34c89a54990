#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Stands between the administrator and its helper (as VESTREL_TEST_VSREG) and
kills the helper at the first batch request (or the first after
$KILL_RELAY_PASS batches passed on whole): before passing it on, right after
passing it on, or once the helper has answered it (the answer is then never
passed back). Either way the link ends there.

usage (by standin-ssh): kill-relay.py ARG...   with $KILL_RELAY_VSREG the
helper program and $KILL_RELAY_AT before|during|after"""
import os
import signal
import subprocess
import sys
import threading


def read_exactly(fd, size):
    """size bytes of fd, or None at its end."""
    data = b""
    while len(data) < size:
        chunk = os.read(fd, size - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def main():
    moment = os.environ["KILL_RELAY_AT"]
    child = subprocess.Popen([os.environ["KILL_RELAY_VSREG"]] + sys.argv[1:],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    withhold = threading.Event()

    def end():
        child.send_signal(signal.SIGKILL)
        child.wait()
        os._exit(0)

    def answers():
        source = child.stdout.fileno()
        while True:
            chunk = os.read(source, 65536)
            if not chunk:
                os._exit(0)
            # Whatever comes once the batch is passed on is its answer.
            if withhold.is_set():
                end()
            os.write(1, chunk)

    threading.Thread(target=answers, daemon=True).start()
    sink = child.stdin.fileno()
    passing = int(os.environ.get("KILL_RELAY_PASS", "0"))
    while True:
        header = read_exactly(0, 4)
        if header is None:
            break
        body = read_exactly(0, int.from_bytes(header, "big"))
        if body is None:
            break
        batch = b"\xa5batch" in body and b"\xa3ops" in body
        if batch and passing > 0:
            passing -= 1
            batch = False
        if batch and moment == "before":
            end()
        if batch and moment == "after":
            withhold.set()
        os.write(sink, header + body)
        if batch and moment == "during":
            end()
    child.stdin.close()
    sys.exit(child.wait())


if __name__ == "__main__":
    main()
