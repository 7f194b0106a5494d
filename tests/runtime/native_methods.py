# Methods of built-in types called on their values (interned strings, str
# objects, lists, dicts, ints, floats, bytes), through their class, and
# with the wrong number of arguments.
word = "tokens"
made = "".join(["tok", "ens"])
for s in (word, made):
    print(s.upper(), s.startswith("tok"), s.find("e"), s.replace("t", "T", 1), s.split("k"))
items = [3, 1, 2]
items.append(5)
items.insert(0, 9)
print(items, items.index(2), items.count(1), items.pop(), items)
d = {"a": 1}
print(d.get("a"), d.get("b", 0), d.setdefault("c", 3), sorted(d.items()))
print((255).to_bytes(2, "big"), b"a,b".split(b","))
print(str.upper("x"), list.copy([1, 2]), dict.fromkeys("ab", 0))
for call in (lambda: items.append(), lambda: word.upper(1), lambda: d.get(), lambda: str.upper(5)):
    try:
        call()
    except TypeError:
        print("TypeError")
bound = items.append
bound(7)
print(items[-1], len(items))
