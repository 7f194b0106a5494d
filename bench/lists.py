# List processing: comprehensions, appends, slicing, reversal and matrix work.
def matmul(a, b):
    bt = list(zip(*b))
    return [[sum(x * y for x, y in zip(row, col)) for col in bt] for row in a]

def list_work(n):
    data = [(i * 7919) % 1000 for i in range(n)]
    evens = [x for x in data if x % 2 == 0]
    doubled = [x * 2 for x in evens]
    chunks = [doubled[i:i + 10] for i in range(0, len(doubled), 10)]
    total = 0
    for c in chunks:
        c.reverse()
        total += c[0] - c[-1]
    stack = []
    for x in data:
        if stack and stack[-1] > x:
            stack.pop()
        else:
            stack.append(x)
    return len(evens), total, len(stack), max(data), min(data)

size = 40
a = [[(i + j) % 7 for j in range(size)] for i in range(size)]
b = [[(i * j) % 5 for j in range(size)] for i in range(size)]
m = a
for _ in range(20):
    m = matmul(m, b)
    m = [[x % 1000 for x in row] for row in m]
print(sum(sum(row) for row in m))
print([list_work(30000) for _ in range(36)][-1])
