# Classes and method calls: a small simulation of accounts and a shape hierarchy.
class Shape:
    def __init__(self, name):
        self.name = name

    def area(self):
        return 0

    def describe(self):
        return self.name + ":" + str(self.area())


class Rect(Shape):
    def __init__(self, w, h):
        super().__init__("rect")
        self.w = w
        self.h = h

    def area(self):
        return self.w * self.h


class Square(Rect):
    def __init__(self, s):
        super().__init__(s, s)
        self.name = "square"


class Tri(Shape):
    def __init__(self, b, h):
        Shape.__init__(self, "tri")
        self.b = b
        self.h = h

    def area(self):
        return self.b * self.h // 2


class Account:
    count = 0

    def __init__(self, owner):
        self.owner = owner
        self.balance = 0
        self.history = []
        Account.count += 1

    def deposit(self, amount):
        self.balance += amount
        self.history.append(amount)

    def withdraw(self, amount):
        if amount > self.balance:
            return False
        self.balance -= amount
        self.history.append(-amount)
        return True

    @property
    def moves(self):
        return len(self.history)


def make_shapes(n):
    shapes = []
    for i in range(n):
        k = i % 3
        if k == 0:
            shapes.append(Rect(i % 13 + 1, i % 7 + 1))
        elif k == 1:
            shapes.append(Square(i % 11 + 1))
        else:
            shapes.append(Tri(i % 9 + 2, i % 5 + 2))
    return shapes

def shape_round():
    shapes = make_shapes(2500)
    return sum(s.area() for s in shapes), set(s.describe() for s in shapes)


def account_round():
    accounts = [Account("a%d" % i) for i in range(50)]
    refused = 0
    for i in range(50000):
        acc = accounts[i % 50]
        if i % 3 == 2:
            if not acc.withdraw(i % 17):
                refused += 1
        else:
            acc.deposit(i % 11)
    return Account.count, refused, sum(a.balance for a in accounts), sum(a.moves for a in accounts)


# Each round runs in a function, so its objects are garbage once it returns.
areas = 0
kinds = set()
for r in range(64):
    a, k = shape_round()
    areas += a
    kinds.update(k)
print(areas)
print(len(kinds))

for rep in range(12):
    result = account_round()
print(result)
