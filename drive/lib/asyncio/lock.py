# Lock: one task at a time holds it; the others wait in order.

from . import core
from .core import CancelledError, TaskQueue


class Lock:
    def __init__(self):
        # 0: free; 1: held; a task: handed to that task, which has not run yet.
        self.state = 0
        self.waiting = TaskQueue()

    def locked(self):
        return self.state != 0

    def release(self):
        if self.state != 1:
            raise RuntimeError("Lock is not acquired.")
        if self.waiting.peek():
            self.state = self.waiting.pop()
            core._task_queue.push(self.state)
        else:
            self.state = 0

    async def acquire(self):
        if self.state != 0:
            t = core.cur_task
            self.waiting.push(t)
            t.data = self.waiting
            try:
                await core._suspend
            except CancelledError:
                if self.state is t:
                    # Handed over but cancelled before it ran: pass it on.
                    self.state = 1
                    self.release()
                raise
        self.state = 1
        return True

    async def __aenter__(self):
        return await self.acquire()

    async def __aexit__(self, exc_type, exc, tb):
        self.release()
