# Ranges, slices and slicing where this system has its own rules and texts.
def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)

# A range has no equality but identity, and no hash.
a, b = range(3), range(3)
print(a == b, a != b, a == a, range(0) == range(0), [range(2)] == [range(2)])
show(lambda: hash(range(3)))
try:
    {range(1): 1}
except TypeError:
    print("TypeError range as a key")
# Bounds are machine integers: -2**31 - 1 and 2**31 do not convert.
show(lambda: range(2 ** 31))
show(lambda: range(-2 ** 31 - 1, 0))
show(lambda: range(0, 10, 2 ** 40))
show(lambda: range(0, 10, 0))
show(lambda: range(1.5))
show(lambda: range(3)[3])
show(lambda: range(3)[-4])
show(lambda: range(3)["a"])
def store():
    r = range(3)
    r[0] = 1
show(store)
print(range(10)[::-1], range(0, 10, 2)[-1], range(3), range(0, 6, 2), range(5)[1:3])

# Slice objects: no hash, no length, no subclassing; step 0 is refused.
show(lambda: hash(slice(1, 2)))
show(lambda: len(slice(1, 2)))
show(lambda: slice(None, None, 0).indices(3))
show(lambda: [1, 2, 3][::0])
show(lambda: slice(1, 2, 3, 4))
show(lambda: slice())

# Only lists read extended slices; str, bytes, tuples and bytearrays take step 1.
show(lambda: "abcdef"[::2])
show(lambda: "abcdef"[::-1])
show(lambda: b"abcdef"[::-1])
show(lambda: (1, 2, 3)[::2])
show(lambda: bytearray(b"abc")[::-1])
show(lambda: "abcdef"[1:5:1])
show(lambda: (1, 2, 3)[:2:None])
show(lambda: "ab"[5])
show(lambda: "ab"[-3])
show(lambda: "ab"[1.0])
show(lambda: b"ab"[2])
show(lambda: [1, 2][2])
show(lambda: (1, 2)[-3])
show(lambda: [1, 2]["0"])

# List slices are stored with step 1 only, from a list or a tuple.
def list_store(key, value):
    def run():
        lst = [0, 1, 2, 3, 4, 5]
        lst[key] = value
        return lst
    return run
show(list_store(slice(None, None, 2), [9, 9, 9]))
show(list_store(slice(None, None, 2), [9, 9]))
show(list_store(slice(None, None, -1), [1, 2, 3, 4, 5, 6]))
show(list_store(slice(1, 3), "ab"))
show(list_store(slice(1, 3), range(2)))
show(list_store(slice(1, 3, 1), (7, 8, 9)))
def list_del():
    lst = [0, 1, 2, 3]
    del lst[::2]
    return lst
show(list_del)

# Bytearrays: no deletion, step-1 slice stores from binary objects only.
def ba_op(op):
    def run():
        ba = bytearray(b"abcdef")
        op(ba)
        return ba
    return run
def ba_del_item(ba):
    del ba[0]
def ba_del_slice(ba):
    del ba[1:3]
def ba_store_list(ba):
    ba[1:3] = [1, 2]
def ba_store_step(ba):
    ba[::2] = b"xyz"
def ba_store_str(ba):
    ba[0:1] = "x"
def ba_store_wide(ba):
    import array
    ba[0:1] = array.array("h", [1])
def ba_store_item(ba):
    ba[0] = 256
show(ba_op(ba_del_item))
show(ba_op(ba_del_slice))
show(ba_op(ba_store_list))
show(ba_op(ba_store_step))
show(ba_op(ba_store_str))
show(ba_op(ba_store_wide))
show(ba_op(ba_store_item))

# Slice bounds are machine integers too: a bound beyond 32 bits is refused
# rather than clamped.
show(lambda: [1, 2, 3][2 ** 40:])
show(lambda: "abc"[:-2 ** 40])
show(lambda: slice(0, 2 ** 40).indices(3))
show(lambda: [1, 2, 3][2 ** 31 - 1:])
show(lambda: (1, 2, 3)[-2 ** 31 + 1:])
# Ranges have no index() or count().
show(lambda: range(5).index(2))
show(lambda: range(5).count(2))
# A slice of a range whose bounds no machine integer can express is refused.
try:
    range(2 ** 31 - 1, -2 ** 31 + 1, -2 ** 30)[::-1]
except OverflowError:
    print("OverflowError reversed range ending at the 32-bit maximum")
print(list(range(2 ** 31 - 1, -2 ** 31 + 1, -2 ** 30)[1:][::-1]))
# Slices compare by identity.
s = slice(1, 2)
print(s == s, slice(1, 2) == slice(1, 2), slice(1, 2) != slice(1, 2))
