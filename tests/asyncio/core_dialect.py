# The firmware's _asyncio and select modules themselves: what a scheduler
# can rely on, and the errors of misuse (CPython has neither module).
import io
import sys
import time
import traceback

import _asyncio
import select
from _asyncio import Task, TaskQueue


def error(f, *args):
    try:
        f(*args)
    except Exception as e:
        return "%s: %s" % (type(e).__name__, e)
    return "no error"


def coro():
    yield


# Before any Task names a context, tasks cannot be awaited or cancelled.
t = Task(coro())
print(error(t.cancel), "|", error(next, iter(t)))

# ---- TaskQueue ----
q = TaskQueue()
a, b, c, d = Task(coro()), Task(coro()), Task(coro()), Task(coro())
print(q.peek(), error(q.pop))
cases = [
    ((100, 50), [50, 100]),
    (((1 << 29) - 10, 5), [(1 << 29) - 10, 5]),
    ((7, 7, 3), [3, 7, 7]),
]
for keys, order in cases:
    ts = [Task(coro()) for k in keys]
    for k, x in zip(keys, ts):
        q.push(x, k)
    got = []
    while q.peek():
        got.append(q.pop().ph_key)
    print(keys, got == order, got)
# Equal keys pop in the order they were pushed.
ts = [Task(coro()) for i in range(5)]
for x in ts:
    q.push(x, 1000)
print([ts.index(q.pop()) for i in range(5)])

q.push(a, 10)
q.push(b, 20)
q.push(c, 30)
q2 = TaskQueue()
q2.push(d, 1)
print("queued again:", error(q.push, a, 5), "|", error(q.push, b), "|", error(q2.push, c))
print("root of another queue:", error(q2.push, a), "|", error(q.push, d), "|", error(q.remove, d))
print("keys:", error(q.push, Task(coro()), 1.5), "|", error(q.push, Task(coro()), 1 << 40), "|",
      error(q.push, Task(coro()), "1"), "|", error(q.push, 5))
q.remove(Task(coro()))  # in no queue: nothing changes
q.remove(b)
print(q.pop() is a, q.pop() is c, q.peek(), q2.pop() is d)
q.push(a)
print(abs(a.ph_key - _asyncio.ticks()) < 100, a.data)
q.remove(a)  # the root: as pop
print(q.peek())

# ---- Task ----
ctx = {"cur_task": None, "_task_queue": TaskQueue(), "CancelledError": KeyError}
cur = Task(coro(), ctx)
ctx["cur_task"] = cur
t = Task(coro(), ctx)
print(t.done(), t.state, t.data, t.ph_key, t.coro is not None)
t.data = 5
print(t.data, error(setattr, t, "ph_key", 3), error(setattr, t, "coro", 3))
print(error(cur.cancel))
# A task waiting (through data) on itself, or on a loop of tasks.
t.data = t
print(error(t.cancel))
u = Task(coro(), ctx)
t.data, u.data = u, t
print(error(t.cancel))
t.data = u
u.data = None
print(t.cancel(), u.data is KeyError, ctx["_task_queue"].peek() is None)
# A task due later is made due now when cancelled.
w = Task(coro(), ctx)
ctx["_task_queue"].push(w, _asyncio.ticks() + 100000)
print(w.cancel(), w.ph_key - _asyncio.ticks() <= 0, ctx["_task_queue"].pop() is w, w.data is KeyError)
# Awaiting: waiters are queued in the task's state; "can't wait" otherwise.
x = Task(coro(), ctx)
it = iter(x)
print(it is x, type(x.state).__name__, next(x), x.state.peek() is cur, cur.data is x)
y = Task(coro(), ctx)
y.state = 5
print(error(iter, y))
# Done: state None/False; data None ends the iteration, an exception is raised.
z = Task(coro(), ctx)
z.state = None
z.data = StopIteration(42)
print(z.done(), error(next, iter(z)), z.state, z.cancel())
z.data = None
print(list(z))


# A stored exception raised again and again keeps a short traceback.
def raise_it(task):
    next(task)


z.data = ValueError("stored")
for i in range(100):
    error(raise_it, z)
try:
    raise_it(z)
except ValueError as e:
    print(len(traceback.format_exception(e)[0].splitlines()) < 20)

# ---- select ----
p = select.poll()
print(p.poll(0), list(p.ipoll(0)))
print(error(p.register, 1), "|", error(p.register, object()))
print(error(p.modify, sys.stdout, select.POLLIN), "|", p.unregister(sys.stdout))
s = io.StringIO()
p.register(s)
print(error(p.poll, 0))  # StringIO answers the poll request with an error
p.unregister(s)
# The console's input (here at its end) is readable; it is never writable.
p.register(sys.stdin, select.POLLIN)
p.register(sys.stdout, select.POLLOUT)
print([(o is sys.stdin, ev) for o, ev in p.poll(0)])
it = p.ipoll(0)
p.unregister(sys.stdin)  # while an iteration is under way
print(list(it))
p.register(sys.stdin, select.POLLIN)
n = 0
for o, ev in p.ipoll(0, 1):  # one-shot: reported once
    p.register(sys.stderr, select.POLLOUT)
    n += 1
print(n, p.poll(0))
p.modify(sys.stdin, select.POLLIN)
print(len(p.poll(0)))
print(select.select([sys.stdin], [sys.stdin], [sys.stdin], 0) == ([sys.stdin], [], []))
# Huge, infinite and negative timeouts: the ready input ends the wait at once.
for timeout in (1e30, float("inf"), float("nan"), -1, None):
    print(timeout, select.select([sys.stdin], [], [], timeout)[0] == [sys.stdin],
          len(p.poll(timeout)))
print(len(p.poll(10 ** 30)), len(p.poll(-10 ** 30)), select.select([sys.stdin], [], [], 10 ** 30)[0] == [sys.stdin])
start = time.monotonic()
print(select.select([], [], [], 0.05), p.poll(0) != [], time.monotonic() - start >= 0.04)
start = time.monotonic()
print(select.poll().poll(30), time.monotonic() - start >= 0.02)
print(error(select.select, [1], [], []), "|", error(select.select, 5, [], []))
