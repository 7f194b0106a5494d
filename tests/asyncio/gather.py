# gather: results in argument order whatever order the work ends in, plain
# coroutines and tasks mixed, nothing to gather, an error raised as soon as
# it happens (the others go on), errors returned as results.
import use_asyncio
import asyncio


async def job(name, t, log):
    await asyncio.sleep(t)
    log.append(name)
    return name.upper()


async def bad(t, exc):
    await asyncio.sleep(t)
    raise exc


async def main():
    log = []
    t = asyncio.create_task(job("task", 0.02, log))
    print(await asyncio.gather(job("slow", 0.1, log), t, job("fast", 0.04, log)))
    print(log)
    print(await asyncio.gather())

    log = []
    try:
        await asyncio.gather(job("late", 0.15, log), bad(0.03, KeyError("k")))
    except KeyError as e:
        print("KeyError", e.args, log)
    await asyncio.sleep(0.2)
    print("after", log)

    r = await asyncio.gather(bad(0.01, ValueError("v")), job("ok", 0.02, []), bad(0.03, OSError(5)),
                             return_exceptions=True)
    print([type(x).__name__ for x in r], r[1])


asyncio.run(main())


# Cancelling a task that waits in gather cancels what it gathers.
async def child(name, log):
    try:
        await asyncio.sleep(1)
    except asyncio.CancelledError:
        log.append(name + " cancelled")
        raise


async def gathering(log):
    try:
        await asyncio.gather(child("c1", log), child("c2", log))
    except asyncio.CancelledError:
        log.append("gathering cancelled")
        raise


async def cancel_gather():
    log = []
    t = asyncio.create_task(gathering(log))
    await asyncio.sleep(0.02)
    t.cancel()
    try:
        await t
    except asyncio.CancelledError:
        pass
    await asyncio.sleep(0.02)
    print(sorted(log))


asyncio.run(cancel_gather())
