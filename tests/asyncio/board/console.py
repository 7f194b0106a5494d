# On the board: tasks that wait for the console while others run. The test
# types "hello\rabcde" some time after the start (in host time; the board's
# virtual time runs far ahead while it waits).
import select
import sys

sys.path.insert(0, "../../../drive/lib")
import asyncio


async def ticker():
    for i in range(3):
        await asyncio.sleep(1)
        print("tick", i)


async def reader_cancelled(r, log):
    try:
        await r.read(1)
        log.append("read something")
    except asyncio.CancelledError:
        log.append("reader cancelled")
        raise


async def main():
    # Nothing typed yet: select waits its timeout and finds nothing.
    print(select.select([sys.stdin], [], [], 0.5))
    r, w = asyncio.open_console()
    t = asyncio.create_task(ticker())
    line = await r.readline()
    print("line", repr(line))
    await t
    w.write("written\n")
    await w.drain()
    print("read", repr(await r.read(3)))
    print("still waiting:", select.select([sys.stdin], [], [], 0)[0] == [sys.stdin])
    print("rest", repr(await r.read()))
    # A task that waits for the console and is cancelled gives up its wait,
    # so another can take the stream.
    log = []
    c = asyncio.create_task(reader_cancelled(asyncio.StreamReader(sys.stdin), log))
    await asyncio.sleep(0.1)
    c.cancel()
    try:
        await c
    except asyncio.CancelledError:
        pass
    print(log)
    # Waiting for a line with a time limit: nothing more comes.
    try:
        await asyncio.wait_for(r.readline(), 2)
    except asyncio.TimeoutError:
        print("no more input")


asyncio.run(main())
