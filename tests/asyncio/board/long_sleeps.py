# On the board with virtual time: sleeps across the wrap of the 29-bit tick
# count (65.536 s after start-up and every 2**29 ms after), sleeps longer
# than half the tick period, and ticks_diff/ticks_add around the wrap.
import sys
import time

sys.path.insert(0, "../../../drive/lib")
import asyncio
from asyncio import ticks, ticks_add, ticks_diff

log = []


async def at(seconds, name):
    start = time.monotonic()
    await asyncio.sleep(seconds)
    log.append((name, int(time.monotonic() - start)))


async def main():
    print("starts before the wrap:", ticks() >= 0x1FFF0000)
    ts = [asyncio.create_task(at(s, n)) for s, n in ((70, "c"), (60, "a"), (66, "b"), (3600, "e"), (65.5, "ab"))]
    await asyncio.sleep(100)
    print("wrapped:", ticks() < 0x1FFF0000, log)
    for t in ts:
        await t
    print(log)
    # Four days: further than half the tick period (about 3.1 days) ahead.
    day = 24 * 3600
    log.clear()
    ts = [asyncio.create_task(at(4 * day, "4 days")), asyncio.create_task(at(day, "1 day")),
          asyncio.create_task(at(7 * day, "7 days"))]
    for t in ts:
        await t
    print([(n, s // 3600) for n, s in log])


asyncio.run(main())
print(ticks_diff(ticks_add(0x1FFFFFF0, 0x20), 0x1FFFFFF0), ticks_add(0x1FFFFFF0, 0x20))
print(ticks_diff(5, 0x1FFFFFFB), ticks_diff(0x1FFFFFFB, 5), ticks_diff(0, 1 << 28))
