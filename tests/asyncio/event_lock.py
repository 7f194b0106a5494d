# Event: waiters woken together, set before waiting, clear. Lock: one holder
# at a time in arrival order, async with, release of a free lock, a waiter
# cancelled while it waits.
import use_asyncio
import asyncio


async def waiter(name, ev, log):
    log.append(name + " waits")
    await ev.wait()
    log.append(name + " woke")


async def worker(name, lock, log, t):
    async with lock:
        log.append(name + " in")
        await asyncio.sleep(t)
        log.append(name + " out")


async def main():
    ev = asyncio.Event()
    log = []
    ts = [asyncio.create_task(waiter(n, ev, log)) for n in ("a", "b", "c")]
    await asyncio.sleep(0.02)
    print(ev.is_set(), log)
    ev.set()
    for t in ts:
        await t
    print(ev.is_set(), log)
    print(await ev.wait())
    ev.clear()
    print(ev.is_set())

    lock = asyncio.Lock()
    log = []
    ws = [asyncio.create_task(worker(n, lock, log, 0.02)) for n in ("w1", "w2", "w3")]
    await asyncio.sleep(0.01)
    print(lock.locked())
    for w in ws:
        await w
    print(lock.locked(), log)
    try:
        lock.release()
    except RuntimeError as e:
        print("RuntimeError", e)

    # A waiter cancelled while waiting gives up its place.
    log = []
    await lock.acquire()
    w1 = asyncio.create_task(worker("x", lock, log, 0.01))
    w2 = asyncio.create_task(worker("y", lock, log, 0.01))
    await asyncio.sleep(0.01)
    w1.cancel()
    lock.release()
    try:
        await w1
    except asyncio.CancelledError:
        print("x cancelled")
    await w2
    print(log, lock.locked())

    # A task cancelled while it waits for an event leaves the waiters.
    ev = asyncio.Event()
    log = []
    a = asyncio.create_task(waiter("a", ev, log))
    b = asyncio.create_task(waiter("b", ev, log))
    await asyncio.sleep(0.01)
    a.cancel()
    await asyncio.sleep(0.01)
    ev.set()
    await b
    print(a.done(), log)


asyncio.run(main())
