#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Relay that simulates a slow link: runs COMMAND and passes its standard
input and output through, each chunk held back DELAY_MS milliseconds (one
way), so a request and its answer take twice that.

usage: delay-relay.py DELAY_MS COMMAND [ARG...]"""
import os
import subprocess
import sys
import threading
import time
import queue


def pump(source, sink, delay):
    """Copies source to sink, each chunk delayed; closes sink at the end."""
    pending = queue.Queue()

    def writer():
        while True:
            due, chunk = pending.get()
            if chunk is None:
                break
            wait = due - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            try:
                os.write(sink, chunk)
            except OSError:
                break
        os.close(sink)

    thread = threading.Thread(target=writer)
    thread.start()
    while True:
        try:
            chunk = os.read(source, 65536)
        except OSError:
            chunk = b""
        pending.put((time.monotonic() + delay, chunk or None))
        if not chunk:
            break
    thread.join()


def main():
    delay = int(sys.argv[1]) / 1000.0
    child = subprocess.Popen(sys.argv[2:], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    up = threading.Thread(target=pump, args=(0, child.stdin.fileno(), delay))
    up.start()
    pump(child.stdout.fileno(), 1, delay)
    child.stdin = None
    up.join(timeout=0)
    sys.exit(child.wait())


if __name__ == "__main__":
    main()
