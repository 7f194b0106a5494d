# The scheduler: tasks, sleeping, waiting for streams, and the run loop.
#
# Every task waiting to run sits in _task_queue, ordered by the tick at which
# it is due (ticks() counts milliseconds modulo 2**29). A task that yields
# has always put itself somewhere first: in _task_queue (sleep), in the queue
# of a task, event or lock it waits for, or in the stream waits of _io. Its
# data then names where it waits, so that cancelling it can take it out.

from _asyncio import Task, TaskQueue, ticks
import select
import sys
from traceback import print_exception


class CancelledError(BaseException):
    pass


TimeoutError = TimeoutError

_TICKS_PERIOD = 1 << 29
_TICKS_HALF = 1 << 28
_SLEEP_PIECE_MS = 1 << 26


def ticks_add(t, delta):
    return (t + delta) % _TICKS_PERIOD


def ticks_diff(a, b):
    return ((a - b + _TICKS_HALF) % _TICKS_PERIOD) - _TICKS_HALF


cur_task = None
_task_queue = TaskQueue()
# Tasks made by create_task during run(), so that run() can cancel the ones
# still running when the main task ends.
_all_tasks = []
# Tasks that failed while nothing waited for them.
_unretrieved = []


class _Suspend:
    # Awaiting it gives the scheduler control once; the caller has queued
    # the current task where it is to be woken.
    def __await__(self):
        yield


_suspend = _Suspend()


class _SleepMs:
    def __init__(self, ms, result):
        self.ms = ms
        self.result = result

    def __await__(self):
        ms = self.ms
        # Due times more than half the tick period ahead would look past:
        # a long sleep is taken in pieces.
        while ms > _SLEEP_PIECE_MS:
            start = ticks()
            _task_queue.push(cur_task, ticks_add(start, _SLEEP_PIECE_MS))
            yield
            ms -= ticks_diff(ticks(), start)
        if ms < 0:
            ms = 0
        _task_queue.push(cur_task, ticks_add(ticks(), ms))
        yield
        return self.result


def sleep_ms(ms, result=None):
    return _SleepMs(int(ms), result)


def sleep(seconds, result=None):
    # Rounded: single-precision seconds such as 0.7 are a hair below the
    # millisecond they stand for.
    ms = seconds * 1000
    return _SleepMs(int(ms + 0.5) if ms > 0 else 0, result)


# ---- Waiting for streams ------------------------------------------------------

class _IOQueue:
    def __init__(self):
        self.poller = select.poll()
        # id(stream) -> [task waiting to read, task waiting to write, stream]
        self.map = {}

    def _events(self, entry):
        ev = 0
        if entry[0] is not None:
            ev |= select.POLLIN
        if entry[1] is not None:
            ev |= select.POLLOUT
        return ev

    def _queue(self, s, idx):
        key = id(s)
        entry = self.map.get(key)
        if entry is None:
            entry = [None, None, s]
            entry[idx] = cur_task
            self.map[key] = entry
            self.poller.register(s, self._events(entry))
        else:
            if entry[idx] is not None:
                raise RuntimeError("stream already waited on")
            entry[idx] = cur_task
            self.poller.modify(s, self._events(entry))
        # Cancelling the task calls remove().
        cur_task.data = self

    def _drop_entry(self, key, entry):
        if entry[0] is None and entry[1] is None:
            del self.map[key]
            self.poller.unregister(entry[2])
        else:
            self.poller.modify(entry[2], self._events(entry))

    def remove(self, task):
        for key in list(self.map):
            entry = self.map[key]
            changed = False
            for idx in (0, 1):
                if entry[idx] is task:
                    entry[idx] = None
                    changed = True
            if changed:
                self._drop_entry(key, entry)

    def queue_read(self, s):
        self._queue(s, 0)

    def queue_write(self, s):
        self._queue(s, 1)

    def wait_io_event(self, dt):
        # dt in milliseconds, -1 for ever.
        for s, ev in self.poller.ipoll(dt):
            key = id(s)
            entry = self.map.get(key)
            if entry is None:
                continue
            if ev & ~select.POLLOUT and entry[0] is not None:
                _task_queue.push(entry[0])
                entry[0] = None
            if ev & ~select.POLLIN and entry[1] is not None:
                _task_queue.push(entry[1])
                entry[1] = None
            self._drop_entry(key, entry)


_io = _IOQueue()


class _IOWait:
    def __init__(self, s, idx):
        self.s = s
        self.idx = idx

    def __await__(self):
        _io._queue(self.s, self.idx)
        yield


def _wait_readable(s):
    return _IOWait(s, 0)


def _wait_writable(s):
    return _IOWait(s, 1)


# ---- Tasks -------------------------------------------------------------------

def create_task(coro):
    if not hasattr(coro, "send"):
        raise TypeError("coroutine expected")
    t = Task(coro, globals())
    _task_queue.push(t)
    _all_tasks.append(t)
    if len(_all_tasks) > 32:
        _all_tasks[:] = [x for x in _all_tasks if not x.done()]
    return t


def current_task():
    if cur_task is None:
        raise RuntimeError("no running event loop")
    return cur_task


def _promote_to_task(aw):
    return aw if isinstance(aw, Task) else create_task(aw)


def _finish(t, er):
    # t's coroutine ended with er (StopIteration carries the result). The
    # tasks waiting for it become due; awaiting it later raises er again.
    t.data = er
    waiting = False
    if isinstance(t.state, TaskQueue):
        q = t.state
        while q.peek():
            _task_queue.push(q.pop())
            waiting = True
        t.state = False
    elif t.state is True:
        t.state = None
    return waiting


def _run_until(main_task):
    # Runs tasks until main_task is done (or, with None, until no task is
    # left). Returns nothing; the caller looks at main_task.
    global cur_task
    while True:
        if main_task is not None and main_task.done():
            return
        dt = 1
        while dt > 0:
            t = _task_queue.peek()
            if t is not None:
                dt = ticks_diff(t.ph_key, ticks())
                if dt < 0:
                    dt = 0
            elif not _io.map:
                return
            else:
                dt = -1
            _io.wait_io_event(dt)
        t = _task_queue.pop()
        cur_task = t
        try:
            exc = t.data
            if exc is None:
                t.coro.send(None)
            else:
                t.data = None
                t.coro.throw(exc)
        except BaseException as er:
            if not isinstance(er, (Exception, CancelledError)):
                # Ctrl-C, SystemExit, a reload: they end the whole loop.
                cur_task = None
                raise
            if not _finish(t, er) and t.state is None and not isinstance(er, (StopIteration, CancelledError)):
                _unretrieved.append(t)
        cur_task = None


def _report_unretrieved():
    # Failed tasks nobody awaited (awaiting marks the state False).
    for t in _unretrieved:
        if t.state is None:
            print("Task exception was never retrieved", file=sys.stderr)
            print_exception(t.data, file=sys.stderr)
    del _unretrieved[:]


def _result(t):
    er = t.data
    t.state = False
    if isinstance(er, StopIteration):
        return er.value
    if er is None:
        return None
    raise er


def run(coro):
    global cur_task
    del _all_tasks[:]
    del _unretrieved[:]
    main_task = create_task(coro)
    try:
        _run_until(main_task)
        if not main_task.done():
            raise RuntimeError("event loop stopped before the task was done")
        return _result(main_task)
    finally:
        # As the loop closes: the tasks still running are cancelled and run
        # until they have finished.
        left = [t for t in _all_tasks if not t.done()]
        for t in left:
            t.cancel()
        if left:
            for t in left:
                if not t.done():
                    _run_until(t)
        del _all_tasks[:]
        cur_task = None
        _report_unretrieved()
