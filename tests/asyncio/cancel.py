# Cancelling tasks: while sleeping, while waiting for another task (the
# awaited one is cancelled too), before they ever ran, after they finished;
# CancelledError caught and handled inside the task; finally blocks.
import use_asyncio
import asyncio


async def sleeper(name, log):
    try:
        await asyncio.sleep(10)
        log.append(name + " woke")
    except asyncio.CancelledError:
        log.append(name + " cancelled")
        raise
    finally:
        log.append(name + " finally")


async def waiter(inner, log):
    try:
        await inner
    except asyncio.CancelledError:
        log.append("waiter cancelled")
        raise


async def stubborn(log):
    try:
        await asyncio.sleep(10)
    except asyncio.CancelledError:
        log.append("stubborn caught it")
    await asyncio.sleep(0.01)
    return "stubborn finished"


async def never_runs(log):
    log.append("ran")


async def main():
    log = []
    t = asyncio.create_task(sleeper("s1", log))
    await asyncio.sleep(0.02)
    print("cancel:", t.cancel())
    try:
        await t
    except asyncio.CancelledError:
        print("awaiting the cancelled task raised CancelledError")
    print(t.done(), "again:", t.cancel())
    print(log)

    log = []
    inner = asyncio.create_task(sleeper("inner", log))
    outer = asyncio.create_task(waiter(inner, log))
    await asyncio.sleep(0.02)
    outer.cancel()
    for x in (outer, inner):
        try:
            await x
        except asyncio.CancelledError:
            print("cancelled:", x is outer and "outer" or "inner")
    print(log)

    log = []
    s = asyncio.create_task(stubborn(log))
    await asyncio.sleep(0.02)
    s.cancel()
    print(await s, log)

    log = []
    n = asyncio.create_task(never_runs(log))
    n.cancel()
    try:
        await n
    except asyncio.CancelledError:
        print("cancelled before it ran", log)


asyncio.run(main())
