# The compiler itself: compile a module-sized source text many times.
SOURCE = '''
class Node:
    def __init__(self, value, children=()):
        self.value = value
        self.children = list(children)

    def total(self):
        return self.value + sum(c.total() for c in self.children)

def build(depth, width):
    if depth == 0:
        return Node(1)
    return Node(depth, [build(depth - 1, width) for _ in range(width)])

def walk(node, visit):
    stack = [node]
    while stack:
        n = stack.pop()
        visit(n)
        stack.extend(reversed(n.children))

result = {}
for i in range(10):
    try:
        tree = build(i % 4, 2)
        result[i] = tree.total()
    except (ValueError, KeyError) as e:
        result[i] = str(e)
    finally:
        pass
'''

count = 0
for i in range(2000):
    code = compile(SOURCE, "<bench>", "exec")
    count += 1
ns = {}
exec(code, ns)
print(count, ns["result"])
