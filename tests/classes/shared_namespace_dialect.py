# A class made by type() keeps the dict it was given as its namespace: a
# change to that dict shows in the class and its subclasses at once.
shared = {"m": lambda self: "shared 1"}
X = type("X", (), shared)
Y = type("Y", (X,), {})
y = Y()
print([y.m() for _ in range(2)])
shared["m"] = lambda self: "shared 2"
print([y.m() for _ in range(2)])
shared["n"] = lambda self: "shared n"
print(y.n())
