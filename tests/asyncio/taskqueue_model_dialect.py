# TaskQueue against a model (a list kept in due order, equal keys in
# arrival order) under random pushes, pops and removals, with keys on both
# sides of the 2**29 tick wrap.
import random

from _asyncio import Task, TaskQueue

PERIOD = 1 << 29


def coro():
    yield


def run(base, steps):
    q = TaskQueue()
    tasks = [Task(coro()) for i in range(40)]
    queued = {}  # id -> (offset from base, arrival)
    model = []  # tasks in due order
    arrival = 0
    mismatches = 0
    for step in range(steps):
        op = random.randrange(10)
        t = random.choice(tasks)
        if op < 5:
            if id(t) in queued:
                continue
            off = random.randrange(20) * 1000
            q.push(t, (base + off) % PERIOD)
            queued[id(t)] = (off, arrival)
            arrival += 1
            model.append(t)
            model.sort(key=lambda x: queued[id(x)])
        elif op < 8:
            if not model:
                mismatches += q.peek() is not None
                continue
            want = model.pop(0)
            got = q.pop()
            mismatches += got is not want
            del queued[id(want)]
        else:
            q.remove(t)
            if id(t) in queued:
                model.remove(t)
                del queued[id(t)]
    while model:
        mismatches += q.pop() is not model.pop(0)
    return mismatches, q.peek(), arrival > steps // 4


random.seed(19)
for base in (0, 12345, PERIOD - 5000, PERIOD - 1, 0x1FFF0000):
    print(base, run(base, 1500))
