# Exceptions in tasks: raised again by every await of the task, caught by
# the awaiting task, the main task's exception raised by run(), and a task
# awaited many times in a loop (the stored exception is raised each time).
import use_asyncio
import asyncio


async def boom(t):
    await asyncio.sleep(t)
    raise ValueError("boom after %d ms" % int(t * 1000))


async def main():
    t = asyncio.create_task(boom(0.01))
    for i in range(3):
        try:
            await t
        except ValueError as e:
            print(i, "caught", e)
    u = asyncio.create_task(boom(0))
    await asyncio.sleep(0.02)
    print(u.done())
    for i in range(200):
        try:
            await u
        except ValueError:
            pass
    print("awaited 200 times")
    try:
        await u
    except ValueError as e:
        print("still", e)
    raise KeyError("from main")


try:
    asyncio.run(main())
except KeyError as e:
    print("run raised KeyError", e.args)


async def returns():
    await asyncio.sleep(0)
    return [1, 2]


print(asyncio.run(returns()))
