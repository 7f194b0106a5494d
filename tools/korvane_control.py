#!/usr/bin/env python3
"""A client of the board simulator's control interface (docs/control.md).

    from korvane_control import Control
    with Control("korvane-flash.bin.sock") as board:
        board.request("pin_drive", pin="P0_0", to="high")
        print(board.request("pin_read", pin="LED0")["level"])

From the shell, one request per call:

    tools/korvane_control.py SOCKET CMD [NAME=VALUE ...]

(values are read as JSON when they parse, else taken as strings). Standard
library only.
"""
import json
import select
import socket
import sys
import time


class ControlError(Exception):
    """A request the simulator refused: .code is its error code."""

    def __init__(self, reply):
        super().__init__("%s: %s" % (reply.get("error"), reply.get("message")))
        self.code = reply.get("error")
        self.reply = reply


class Control:
    def __init__(self, path, timeout=30.0, connect_timeout=20.0):
        self.timeout = timeout
        self.events = []
        self._buf = b""
        self._next_id = 1
        deadline = time.monotonic() + connect_timeout
        while True:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                s.connect(path)
                break
            except (FileNotFoundError, ConnectionRefusedError):
                s.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.02)
        self.sock = s

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def send_line(self, data):
        """Sends raw bytes (a request line is data ending with a newline)."""
        self.sock.sendall(data)

    def read_message(self, timeout=None):
        """The next line from the simulator as a dict; None at end of stream."""
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        while b"\n" not in self._buf:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no message from the simulator")
            r, _, _ = select.select([self.sock], [], [], left)
            if not r:
                continue
            chunk = self.sock.recv(65536)
            if not chunk:
                return None
            self._buf += chunk
        line, self._buf = self._buf.split(b"\n", 1)
        return json.loads(line)

    def reply(self, timeout=None):
        """The next reply; events that come first are kept in .events."""
        while True:
            m = self.read_message(timeout)
            if m is None:
                raise EOFError("the simulator closed the connection")
            if "event" in m:
                self.events.append(m)
                continue
            return m

    def request_raw(self, cmd, **args):
        """The reply to one request, whether it succeeded or not."""
        req = {"cmd": cmd, "id": self._next_id}
        self._next_id += 1
        req.update(args)
        self.send_line(json.dumps(req).encode() + b"\n")
        return self.reply()

    def request(self, cmd, **args):
        """The reply to one request; ControlError when it was refused."""
        r = self.request_raw(cmd, **args)
        if not r.get("ok"):
            raise ControlError(r)
        return r

    def wait_event(self, name, timeout=None):
        """The next event called name (taken from .events or the stream)."""
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        while True:
            for i, e in enumerate(self.events):
                if e["event"] == name:
                    return self.events.pop(i)
            m = self.read_message(max(0.0, deadline - time.monotonic()))
            if m is None:
                raise EOFError("the simulator closed the connection")
            if "event" in m:
                self.events.append(m)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    args = {}
    for item in argv[3:]:
        name, _, value = item.partition("=")
        try:
            args[name] = json.loads(value)
        except ValueError:
            args[name] = value
    with Control(argv[1]) as c:
        r = c.request_raw(argv[2], **args)
    print(json.dumps(r))
    return 0 if r.get("ok") else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
