# Keys of a str subclass, and objects equal to a string, find entries of a
# table whose keys are all interned names.
class S(str):
    pass
d = {"k": 1, "other": 2}
print(d[S("k")], S("k") in d, d.get(S("zz"), "none"))
d[S("k")] = 3
print(len(d), d["k"])
del d[S("other")]
print(sorted(d))
class Eq:
    def __eq__(self, o):
        return o == "k"
    def __hash__(self):
        return hash("k")
print(d.get(Eq(), "absent"))
