# Streams over objects of the stream protocol that answer the poll request
# (the console's sys.stdin and sys.stdout): a task waits for the stream to
# be ready while the others run.

import select

from . import core


def _ready(s):
    return bool(select.select([s], [], [], 0)[0])


class StreamReader:
    def __init__(self, s):
        self.s = s

    async def read(self, n=-1):
        # Waits until something can be read, then reads up to n bytes (all
        # that is waiting when n is negative) without waiting again.
        await core._wait_readable(self.s)
        parts = [self.s.read(1)]
        while (n < 0 or len(parts) < n) and parts[-1] and _ready(self.s):
            parts.append(self.s.read(1))
        return parts[0][:0].join(parts)

    async def readexactly(self, n):
        parts = []
        while n > 0:
            await core._wait_readable(self.s)
            data = self.s.read(1)
            if not data:
                raise EOFError()
            parts.append(data)
            n -= len(data)
        return parts[0][:0].join(parts) if parts else self.s.read(0)

    async def readline(self):
        parts = []
        while True:
            await core._wait_readable(self.s)
            c = self.s.read(1)
            if not c:
                break
            parts.append(c)
            if c == "\n" or c == b"\n":
                break
        return parts[0][:0].join(parts) if parts else self.s.read(0)


class StreamWriter:
    def __init__(self, s):
        self.s = s
        self.pending = []

    def write(self, data):
        self.pending.append(data)

    async def drain(self):
        # The console's writes do not wait, so the data goes out at once.
        pending = self.pending
        self.pending = []
        for data in pending:
            self.s.write(data)

    def close(self):
        pass

    async def wait_closed(self):
        pass


def open_console():
    # The reader and writer of the console.
    import sys
    return StreamReader(sys.stdin), StreamWriter(sys.stdout)
