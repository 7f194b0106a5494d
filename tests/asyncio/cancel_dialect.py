# Cancelling a task that waits for the running task: the waiter takes the
# CancelledError at once and the running task goes on (CPython would cancel
# the running task at its next wait instead).
import use_asyncio
import asyncio


async def inner(log):
    await asyncio.sleep(0.01)
    log.append("inner cancels outer: %s" % outer_task.cancel())
    await asyncio.sleep(0.01)
    log.append("inner goes on")
    return "inner result"


async def outer(t, log):
    try:
        await t
    except asyncio.CancelledError:
        log.append("outer cancelled")
        raise


async def main():
    global outer_task
    log = []
    t = asyncio.create_task(inner(log))
    outer_task = asyncio.create_task(outer(t, log))
    try:
        await outer_task
    except asyncio.CancelledError:
        log.append("main saw outer cancelled")
    log.append(await t)
    print(log)


asyncio.run(main())
