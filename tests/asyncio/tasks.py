# Tasks interleaving their sleeps, results of awaited tasks, awaiting a
# finished task twice, tasks that return nothing.
import use_asyncio
import asyncio


async def ticker(name, period, n, log):
    for i in range(n):
        await asyncio.sleep(period)
        log.append((name, i))
    return name + " done"


async def quick():
    pass


async def main():
    log = []
    a = asyncio.create_task(ticker("a", 0.2, 4, log))
    b = asyncio.create_task(ticker("b", 0.5, 2, log))
    print(await a)
    print(await b)
    print(log)
    print(await a, await a)  # awaiting a finished task again
    print(a.done(), b.done())
    q = asyncio.create_task(quick())
    print(await q)
    # create_task runs nothing until the creator waits.
    order = []

    async def mark(x):
        order.append(x)

    t1 = asyncio.create_task(mark(1))
    t2 = asyncio.create_task(mark(2))
    order.append(0)
    await asyncio.sleep(0)
    await t1
    await t2
    print(order)
    return 42


print(asyncio.run(main()))
