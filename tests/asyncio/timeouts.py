# wait_for: in time, too late (TimeoutError, the inner task cancelled and its
# clean-up run), no limit; the time limit of a task that raises.
import use_asyncio
import asyncio


async def work(t, result, log):
    try:
        await asyncio.sleep(t)
        return result
    except asyncio.CancelledError:
        log.append("work %s cancelled" % result)
        raise


async def fails():
    await asyncio.sleep(0.01)
    raise ValueError("bad value")


async def main():
    log = []
    print(await asyncio.wait_for(work(0.02, "fast", log), 0.2))
    try:
        await asyncio.wait_for(work(0.5, "slow", log), 0.05)
    except asyncio.TimeoutError:
        print("timed out")
    print(log)
    print(await asyncio.wait_for(work(0.01, "unlimited", log), None))
    try:
        await asyncio.wait_for(fails(), 1)
    except ValueError as e:
        print("ValueError", e)
    # Time goes on normally after the limits.
    await asyncio.sleep(0.02)
    print("end", log)


asyncio.run(main())
