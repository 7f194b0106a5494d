# Event: tasks wait until it is set.

from . import core
from .core import TaskQueue


class Event:
    def __init__(self):
        self.state = False
        self.waiting = TaskQueue()

    def is_set(self):
        return self.state

    def set(self):
        # Everyone waiting becomes due.
        while self.waiting.peek():
            core._task_queue.push(self.waiting.pop())
        self.state = True

    def clear(self):
        self.state = False

    async def wait(self):
        if not self.state:
            t = core.cur_task
            self.waiting.push(t)
            # Cancelling the task removes it from the waiting queue.
            t.data = self.waiting
            await core._suspend
        return True
