# if / elif / else chains, including constant conditions
def classify(n):
    if n < 0:
        return "neg"
    elif n == 0:
        return "zero"
    elif n < 10:
        return "small"
    else:
        return "big"

print([classify(n) for n in (-5, 0, 3, 10, 99)])

if True:
    print("const true")
else:
    print("never")
if False:
    print("never")
elif 0:
    print("never")
else:
    print("const false chain")
if 1:
    print("one")
elif undefined_name:
    print("never")

# and / or / not in conditions and as values
a, b, c = 1, 0, 2
print(a and b, a or b, b or c, b and c, not a, not b)
if not (a and b):
    print("not (a and b)")
if a and not b or c:
    print("mixed")
if (a or b) and (b or c):
    print("both")
print(1 if a else 2, 1 if b else 2, "x" if True else "y", "x" if False else "y")

# chained comparisons evaluate the middle once and stop early
calls = []
def v(x):
    calls.append(x)
    return x
print(v(1) < v(2) < v(3), calls)
calls.clear()
print(v(3) < v(2) < v(1), calls)
calls.clear()
print(1 < 2 > 0 == 0 != 1, 1 < 2 < 2, 5 > 4 >= 4 <= 4)
print(1 in [1, 2], 3 not in [1, 2], None is None, 1 is not None)
x = [1]
print(x is x, x is not x, [1] is [1])

# while with else, break, continue
i = 0
total = 0
while i < 10:
    i += 1
    if i % 2:
        continue
    if i > 8:
        break
    total += i
else:
    print("while else not reached")
print(i, total)
n = 3
while n:
    n -= 1
else:
    print("while else", n)
while False:
    print("never")
else:
    print("while False else")
k = 0
while True:
    k += 1
    if k == 5:
        break
print("k", k)

# for with else, break, continue, nested loops
for q in [1, 2, 3]:
    pass
else:
    print("for else", q)
for q in "abc":
    if q == "b":
        break
else:
    print("never")
print("broke at", q)
out = []
for p in range(3):
    for r in range(3):
        if r == p:
            continue
        if r > p:
            break
        out.append((p, r))
print(out)

# range loops: forms, negative steps, loop variable after the loop, else
print([i for i in range(5)], [i for i in range(2, 5)], [i for i in range(10, 0, -3)])
for i in range(3):
    pass
print("last", i)
for i in range(0):
    print("never")
else:
    print("empty range else")
m = 4
acc = []
for i in range(m):
    m = 1
    acc.append(i)
print(acc)
for i in range(1, 10, 2):
    if i > 5:
        break
else:
    print("never")
print("range break", i)
acc = []
for i in range(5, -5, -2):
    acc.append(i)
print(acc)
acc = []
for i in range(True, 3):
    acc.append(i)
print(acc)
order = []
def arg(x):
    order.append(x)
    return x
for i in range(arg(1), arg(3)):
    pass
print(order)
try:
    for i in range(1.5):
        pass
except TypeError:
    print("TypeError for float end")
try:
    for i in range("a", 3):
        pass
except TypeError:
    print("TypeError for str start")
args = (1, 4)
print([i for i in range(*args)])
for i in range(0, 3, 1):
    continue
print("continue range", i)
# while/for inside a function with return from inside loops
def find(seq, t):
    for idx in range(len(seq)):
        if seq[idx] == t:
            return idx
    return -1
print(find([5, 6, 7], 7), find([5], 1))
