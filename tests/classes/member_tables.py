# Attribute and method lookups on instances whose member tables have every
# size from empty to past the small tables, with deleted members, members
# that shadow methods, and names absent from the members.
class Base:
    def describe(self):
        return "method"

    kind = "class value"


def probe(obj, names):
    out = []
    for name in names:
        try:
            out.append(getattr(obj, name))
        except AttributeError:
            out.append("-")
    return out


names = ["a%d" % i for i in range(24)]
for size in range(0, 24):
    obj = Base()
    for i in range(size):
        setattr(obj, names[i], i)
    # Remove every third member again, leaving deleted slots behind.
    for i in range(0, size, 3):
        delattr(obj, names[i])
    got = probe(obj, names)
    # The same through attribute syntax in the loop's own paths.
    direct = obj.describe(), obj.kind
    print(size, got, direct)

# A member that shadows a method, then is removed: the method comes back.
obj = Base()
for i in range(10):
    setattr(obj, names[i], i)
obj.describe = lambda: "member"
print(obj.describe())
del obj.describe
print(obj.describe())
obj.kind = "instance value"
print(obj.kind, Base.kind)
del obj.kind
print(obj.kind)
# Reads in a loop with the table growing under them.
obj = Base()
total = 0
for i in range(20):
    setattr(obj, names[i], i)
    total += getattr(obj, names[i // 2])
    total += obj.a0
print(total, sorted(obj.__dict__) == sorted(names[:20]))
