#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""SMTP listeners on 127.0.0.1 for the mail tests, each on a port of its own:

  smtp     a real SMTP server (aiosmtpd) that accepts EHLO and QUIT
  silent   accepts connections and never greets
  refuse   greets with 554
  noehlo   greets with 220 and answers EHLO with 502
  closed   a port nothing listens on (bound, then closed)

Writes "NAME PORT" lines to the file named by the first argument once all of
them listen, then serves until it is stopped."""

import asyncio
import os
import socket
import sys

from aiosmtpd.smtp import SMTP


class Handler:
    async def handle_DATA(self, server, session, envelope):
        return "250 OK"


class Scripted(asyncio.Protocol):
    """Greets with a fixed line (or never) and answers each command line."""

    def __init__(self, greeting, answers):
        self.greeting = greeting
        self.answers = answers
        self.buffer = b""

    def connection_made(self, transport):
        self.transport = transport
        if self.greeting:
            transport.write(self.greeting)

    def data_received(self, data):
        self.buffer += data
        while b"\n" in self.buffer:
            line, self.buffer = self.buffer.split(b"\n", 1)
            verb = line.strip().split(b" ")[0].upper()
            self.transport.write(self.answers.get(verb, b"500 unknown command\r\n"))
            if verb == b"QUIT":
                self.transport.close()


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


async def main(ports_file):
    loop = asyncio.get_running_loop()
    servers = {
        "smtp": await loop.create_server(lambda: SMTP(Handler(), hostname="listener.test"), "127.0.0.1", 0),
        "silent": await loop.create_server(lambda: Scripted(None, {}), "127.0.0.1", 0),
        "refuse": await loop.create_server(
            lambda: Scripted(b"554 listener.test no SMTP service here\r\n", {b"QUIT": b"221 bye\r\n"}),
            "127.0.0.1", 0),
        "noehlo": await loop.create_server(
            lambda: Scripted(b"220 listener.test ready\r\n",
                             {b"EHLO": b"502 5.5.1 EHLO not implemented\r\n", b"QUIT": b"221 bye\r\n"}),
            "127.0.0.1", 0),
    }
    lines = ["%s %d" % (name, server.sockets[0].getsockname()[1]) for name, server in servers.items()]
    lines.append("closed %d" % closed_port())
    temporary = ports_file + ".tmp"
    with open(temporary, "w") as out:
        out.write("\n".join(lines) + "\n")
    os.rename(temporary, ports_file)
    await asyncio.Event().wait()


if __name__ == "__main__":
    try:
        asyncio.run(main(sys.argv[1]))
    except KeyboardInterrupt:
        pass
