# Waiting for several awaitables, and waiting with a time limit.

from . import core
from .core import CancelledError, create_task, sleep
from .event import Event


class _Gathering:
    def __init__(self, n, return_exceptions):
        self.left = n
        self.results = [None] * n
        self.error = None
        self.return_exceptions = return_exceptions
        self.done = Event()


async def _watch(g, t, i):
    try:
        g.results[i] = await t
    except BaseException as er:
        if not isinstance(er, (Exception, CancelledError)):
            raise
        if g.return_exceptions:
            g.results[i] = er
        elif g.error is None:
            g.error = er
            g.done.set()
    g.left -= 1
    if g.left == 0:
        g.done.set()


async def gather(*aws, return_exceptions=False):
    if not aws:
        return []
    tasks = [core._promote_to_task(aw) for aw in aws]
    g = _Gathering(len(tasks), return_exceptions)
    watchers = [create_task(_watch(g, t, i)) for i, t in enumerate(tasks)]
    try:
        await g.done.wait()
    except CancelledError:
        # Cancelling the gathering cancels what it gathers.
        for t in tasks:
            t.cancel()
        raise
    if g.error is not None:
        raise g.error
    return g.results


async def wait_for(aw, timeout):
    t = core._promote_to_task(aw)
    if timeout is None:
        return await t
    expired = [False]

    async def _timer():
        await sleep(timeout)
        expired[0] = True
        t.cancel()

    timer = create_task(_timer())
    try:
        return await t
    except CancelledError:
        if expired[0]:
            raise core.TimeoutError()
        raise
    finally:
        timer.cancel()


def wait_for_ms(aw, timeout_ms):
    return wait_for(aw, None if timeout_ms is None else timeout_ms / 1000)
