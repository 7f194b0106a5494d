# Coroutines: async functions awaiting each other (a recursive Fibonacci),
# driven by hand with send(), and a round-robin of coroutines that pass
# values through awaitable objects, as an event loop would.


async def fibonacci(n):
    if n <= 1:
        return n
    return await fibonacci(n - 1) + await fibonacci(n - 2)


def run(coro):
    try:
        while True:
            coro.send(None)
    except StopIteration as stop:
        return stop.value


class Yield:
    # an awaitable that hands control back to the scheduler once
    def __await__(self):
        yield self


class Channel:
    def __init__(self):
        self.items = []

    async def put(self, item):
        self.items.append(item)
        await Yield()

    async def get(self):
        while not self.items:
            await Yield()
        return self.items.pop(0)


async def producer(chan, count):
    for i in range(count):
        await chan.put(i)
    await chan.put(None)


async def doubler(src, dst):
    while True:
        item = await src.get()
        if item is None:
            await dst.put(None)
            return
        await dst.put(item * 2)


async def consumer(chan, results):
    total = 0
    while True:
        item = await chan.get()
        if item is None:
            results.append(total)
            return total
        total += item


def round_robin(coros):
    ready = list(coros)
    steps = 0
    while ready:
        coro = ready.pop(0)
        try:
            coro.send(None)
            ready.append(coro)
        except StopIteration:
            pass
        steps += 1
    return steps


print(run(fibonacci(28)))
results = []
a, b = Channel(), Channel()
steps = round_robin([producer(a, 80000), doubler(a, b), consumer(b, results)])
print(results, steps)
