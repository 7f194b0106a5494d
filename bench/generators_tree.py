# Generators over a tree: a balanced binary tree walked in order by nested
# generators (yield from at every level), a breadth-first generator, and
# generator expressions that filter, pair and reduce what they yield.


class Tree:
    def __init__(self, left, value, right):
        self.left = left
        self.value = value
        self.right = right

    def __iter__(self):
        if self.left is not None:
            yield from self.left
        yield self.value
        if self.right is not None:
            yield from self.right


def build(lo, hi):
    if lo > hi:
        return None
    mid = (lo + hi) // 2
    return Tree(build(lo, mid - 1), mid, build(mid + 1, hi))


def by_levels(root):
    level = [root]
    while level:
        nxt = []
        for node in level:
            yield node.value
            if node.left is not None:
                nxt.append(node.left)
            if node.right is not None:
                nxt.append(node.right)
        level = nxt


def pairs(it):
    prev = None
    for x in it:
        if prev is not None:
            yield prev, x
        prev = x


tree = build(0, 4095)
total = 0
for rep in range(50):
    total += sum(tree)
    total += sum(x for x in tree if x % 3 == rep % 3)
    total += sum(b - a for a, b in pairs(iter(tree)))
    total += sum(1 for v in by_levels(tree) if v & 1)
print(total, max(tree), list(by_levels(tree))[:7])
