# Slice objects and slicing of the built-in sequences: every step sign and
# bounds past either end, checked against a slow reference built from indices.
def ref_indices(n, start, stop, step):
    # Reference normalisation, written out case by case.
    if step is None:
        step = 1
    lo, hi = (0, n) if step > 0 else (-1, n - 1)
    def clamp(v, default):
        if v is None:
            return default
        if v < 0:
            return max(v + n, lo)
        return min(v, hi)
    if step > 0:
        start, stop = clamp(start, lo), clamp(stop, hi)
    else:
        start, stop = clamp(start, hi), clamp(stop, lo)
    return start, stop, step

def ref_pick(seq, start, stop, step):
    a, b, c = ref_indices(len(seq), start, stop, step)
    out = []
    i = a
    while (c > 0 and i < b) or (c < 0 and i > b):
        out.append(seq[i])
        i += c
    return out

bounds = [None, 0, 1, 3, 5, -1, -3, -5, 7, -7, 100, -100]
steps = [None, 1, 2, 3, -1, -2, -4]
for n in (0, 1, 5):
    bad = 0
    for a in bounds:
        for b in bounds:
            for c in steps:
                s = slice(a, b, c)
                if s.indices(n) != ref_indices(n, a, b, c):
                    bad += 1
                    print("indices", n, s, s.indices(n))
    print("length", n, "index mismatches", bad)

# Step-1 slices of every sequence type agree with the reference.
data = [list(range(6)), tuple("abcdef"), "uvwxyz", b"\x00\x01\x80\xfe\xff!", bytearray(b"012345")]
for seq in data:
    bad = 0
    for a in bounds:
        for b in bounds:
            got = seq[a:b]
            want = ref_pick(seq, a, b, 1)
            if type(seq) is str:
                want = "".join(want)
            elif type(seq) in (bytes, bytearray):
                want = type(seq)(want)
            else:
                want = type(seq)(want)
            if got != want or type(got) is not type(seq):
                bad += 1
                print("slice", repr(seq), a, b, repr(got))
    print(type(seq).__name__, "step-1 mismatches", bad)

# Lists take any step when read.
lst = list(range(10))
bad = 0
for a in bounds:
    for b in bounds:
        for c in steps:
            if lst[a:b:c] != ref_pick(lst, a, b, c):
                bad += 1
                print("list", a, b, c, lst[a:b:c])
print("list extended-slice mismatches", bad)
print(lst[::-1], lst[::3], lst[-2::-3], lst[8:2:-2], lst[100::-4], lst[:-100:-5])
print(lst[slice(2, 8, 2)], lst[slice(None)], lst[slice(-3, None)], [][::-1], [1][::-1])

# Slice objects hold any values and print them.
s = slice(1, 10, 2)
print(s, s.start, s.stop, s.step)
print(slice(5), slice(None), slice("a", "b"), slice(1.5, None, [2]))
print(slice(3).start, slice(3).stop, slice(3).step, slice(1, 2).step)
print(slice(None, None, -1).indices(5), slice(-100, 100).indices(5), slice(2, -2, 2).indices(9))
print(slice(10, -10, -3).indices(0), slice(None, None, 7).indices(3), slice(-1, None, -1).indices(4))
for bad_slice in [slice(None, None, 0), slice(1, 2, 0)]:
    try:
        bad_slice.indices(4)
    except ValueError:
        print("ValueError zero step")
    try:
        lst[bad_slice]
    except ValueError:
        print("ValueError zero step in subscript")
try:
    lst["a":]
except TypeError:
    print("TypeError str bound")
try:
    slice(1.5).indices(3)
except TypeError:
    print("TypeError float bound")

# Slices with an index-like object (an int subclass) as bounds.
class Idx(int):
    pass
print(lst[Idx(2):Idx(5)], "hello"[Idx(1):Idx(3)], (1, 2, 3)[Idx(-2):])

# Slicing helpers that build on the normalisation.
words = "the quick brown fox jumps over the lazy dog".split()
print(words[2:5], words[-3:], words[:2] + words[-2:], " ".join(words[1:-1:2]))
matrix = [list(range(r * 4, r * 4 + 4)) for r in range(4)]
print([row[1:3] for row in matrix[1:3]], [row[-1] for row in matrix][::-1])
text = "0123456789"
print([text[i:i + 3] for i in range(0, len(text), 3)], text[-100:3], text[7:100], text[5:2])
packet = b"\x7eHEAD\x00payload-bytes\x7e"
print(packet[1:5], packet[6:-1], packet[-1:], packet[:1] == packet[-1:], packet[3:3])

# Normalisation against a negative length is refused; bools count as integers.
for s in (slice(1, 2), slice(None, None, -1)):
    try:
        s.indices(-1)
    except ValueError:
        print("ValueError negative length")
print(list(range(5))[slice(True, None, True)], slice(False, True).indices(3), "abc"[True:])
