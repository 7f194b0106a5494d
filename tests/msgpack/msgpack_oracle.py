# MessagePack data packed by python3-msgpack (msgpack_cases.py: every format
# family at its boundaries, nested values, the longer forms a packer need
# not choose) unpacked by msgpack.unpack and packed again by msgpack.pack:
# the value and the repacked bytes are printed (long ones as a digest).
import io
import msgpack
from msgpack_cases import CANONICAL, LONGER, NEGATIVE_EXT

# The reference library (which writes the expected output) packs floats in
# double precision and reads only str/bytes map keys unless asked.
PACK = {"use_single_float": True} if hasattr(msgpack, "Packer") else {}
UNPACK = {"strict_map_key": False} if hasattr(msgpack, "Packer") else {}


def data_of(runs):
    return b"".join(bytes.fromhex(h) * n for h, n in runs)


def digest(text, c=0):
    for ch in text:
        c = (c * 31 + ord(ch)) % 1000003
    return c


def show(v):
    if isinstance(v, msgpack.ExtType):
        return "ExtType(%d, %s)" % (v.code, show(v.data))
    if isinstance(v, dict):
        items = sorted(show(k) + ": " + show(x) for k, x in v.items())
        if len(items) > 20:
            return "{%d items, digest %d}" % (len(items), digest("".join(items)))
        return "{" + ", ".join(items) + "}"
    if isinstance(v, (list, tuple)):
        ends = "[]" if isinstance(v, list) else "()"
        if len(v) > 20:
            c = 0
            for x in v:
                c = digest(show(x), c)
            return "%s%d items, digest %d%s" % (ends[0], len(v), c, ends[1])
        parts = []
        for x in v:
            parts.append(show(x))
        return ends[0] + ", ".join(parts) + ends[1]
    if isinstance(v, (str, bytes)) and len(v) > 40:
        text = v if isinstance(v, str) else v.hex()
        return "%s of %d, digest %d" % (type(v).__name__, len(v), digest(text))
    if isinstance(v, str) and not all(" " <= c <= "~" for c in v):
        return "<" + " ".join("%x" % ord(c) for c in v) + ">"
    return repr(v)


def pack(v):
    s = io.BytesIO()
    msgpack.pack(v, s, **PACK)
    return s.getvalue()


def show_bytes(b):
    return b.hex() if len(b) <= 40 else "%d bytes, digest %d" % (len(b), digest(b.hex()))


def has_dict(v):
    if isinstance(v, dict):
        return True
    return isinstance(v, (list, tuple)) and any(has_dict(x) for x in v)


def run(name, data, **kw):
    s = io.BytesIO(data)
    v = msgpack.unpack(s, **kw)
    again = pack(v)
    # A dict packs in its table order, which need not be the order it was
    # read in: then the bytes differ, but not their length or value.
    same = again == data or (has_dict(v) and len(again) == len(data) and
                             msgpack.unpack(io.BytesIO(again), **kw) == v)
    print(name, "|", show(v), "|", "same" if same else show_bytes(again), "|", s.read() == b"")


for name, runs in CANONICAL:
    run(name, data_of(runs), **UNPACK)
for name, runs in LONGER:
    run(name, data_of(runs), **UNPACK)
for name, runs in CANONICAL:
    if name.startswith(("array", "nested", "tuple", "map of")) and "6553" not in name:
        run(name + " tuples", data_of(runs), use_list=False, **UNPACK)
for name, runs in CANONICAL:
    if name.startswith("ext"):
        run(name + " hook", data_of(runs), ext_hook=lambda code, data: [code, len(data)], **UNPACK)
for name, runs in NEGATIVE_EXT:
    run(name, data_of(runs), ext_hook=lambda code, data: (code, data), **UNPACK)

