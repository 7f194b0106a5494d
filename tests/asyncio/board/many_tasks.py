# Many tasks at once (exact in virtual time on the board; the expected
# output is CPython's): sleeps of equal and different lengths, a lock they
# share, an event that releases a crowd, gather over all of them.
import sys

if sys.implementation.name != "cpython":
    sys.path.insert(0, "../../../drive/lib")
import asyncio

log = []


async def worker(i, lock, start):
    await start.wait()
    await asyncio.sleep((i * 7 % 5) * 0.02)
    async with lock:
        log.append(i)
        await asyncio.sleep(0.001 * (i % 3))
    if i % 10 == 9:
        raise ValueError(i)
    return i * i


async def main():
    lock = asyncio.Lock()
    start = asyncio.Event()
    tasks = [asyncio.create_task(worker(i, lock, start)) for i in range(60)]
    await asyncio.sleep(0.01)
    start.set()
    res = await asyncio.gather(*tasks, return_exceptions=True)
    print(log)
    print([r if isinstance(r, int) else (type(r).__name__, r.args) for r in res])
    print(all(t.done() for t in tasks))


asyncio.run(main())
