# async def, await, async for and async with, driven by hand (no event loop)
class Ready:
    # An awaitable that completes at once with a value.
    def __init__(self, value):
        self.value = value
    def __await__(self):
        return self
    def __iter__(self):
        return self
    def __next__(self):
        raise StopIteration(self.value)

class Ticker:
    def __init__(self, n):
        self.n = n
        self.i = 0
    def __aiter__(self):
        return self
    def __anext__(self):
        if self.i >= self.n:
            raise StopAsyncIteration
        self.i += 1
        return Ready(self.i * 10)

class Manager:
    def __init__(self, name, swallow=False):
        self.name = name
        self.swallow = swallow
    def __aenter__(self):
        print("aenter", self.name)
        return Ready(self.name.upper())
    def __aexit__(self, t, v, tb):
        print("aexit", self.name, t.__name__ if t else None)
        return Ready(self.swallow)

def run(coro):
    try:
        coro.send(None)
    except StopIteration as e:
        return e.value
    raise RuntimeError("coroutine did not finish")

async def add(a, b):
    x = await Ready(a)
    return x + b

print(run(add(1, 2)))

async def loop():
    got = []
    async for v in Ticker(3):
        got.append(v)
    else:
        got.append("else")
    async for v in Ticker(5):
        if v == 20:
            continue
        if v == 40:
            break
        got.append(v)
    else:
        got.append("never")
    return got

print(run(loop()))

async def managed():
    async with Manager("a") as name:
        print("body", name)
    try:
        async with Manager("b"):
            raise ValueError("inside")
    except ValueError as e:
        print("propagated", e.args)
    async with Manager("c", True):
        raise KeyError("swallowed")
    for i in range(3):
        async with Manager("loop" + str(i)):
            if i == 1:
                break
    async with Manager("ret"):
        return "returned"

print(run(managed()))

async def nested():
    async with Manager("x") as a, Manager("y") as b:
        return a + b

print(run(nested()))
