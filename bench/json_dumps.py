# JSON output: json.dumps of nested records (dicts, lists, strings, ints,
# booleans, None) with the default and the compact separators. Key order is
# the dict's own, so the checksum is the text's length and the count of each
# punctuation mark, which no order changes.
import json


def make_records(n):
    tags = ["alpha", "beta", "gamma", "delta", "epsilon"]
    out = []
    for i in range(n):
        out.append({
            "id": i,
            "name": "item-%d" % i,
            "score": (i * 7919) % 1000 - 500,
            "big": 10 ** 12 + i * 12345,
            "active": i % 3 == 0,
            "parent": None if i % 5 else i // 5,
            "tags": tags[i % 5:] + tags[:i % 2],
            "pos": [i % 17, i % 23, [i % 2, "x"]],
            "meta": {"level": i % 4, "path": "/data/%d/%d" % (i // 100, i % 100)},
        })
    return out


def digest(text):
    return (len(text), text.count("{"), text.count("["), text.count(":"),
            text.count(","), text.count("true"), text.count("null"))


records = make_records(300)
total = [0] * 7
for rep in range(130):
    for text in (json.dumps(records), json.dumps(records, separators=(",", ":")),
                 json.dumps({"records": records[rep::7], "count": rep})):
        d = digest(text)
        for k in range(7):
            total[k] += d[k]
print(total)
print(json.dumps([1, "two", [3, None], True, False]))
