# JSON: a nested document of sensor records written with dumps and read
# back with loads, many times, as a logger that buffers readings would.
import json


def record(i):
    return {
        "id": i,
        "name": "sensor-%d" % (i % 37),
        "ok": i % 3 != 0,
        "value": (i % 200) * 0.25 - 12.5,
        "tags": ["t%d" % (i % 5), "zone%d" % (i % 11)],
        "pos": {"x": i % 17, "y": -(i % 23), "z": None},
        "history": [(i * k) % 1000 for k in range(8)],
    }


doc = {"device": "board-7", "version": 3, "records": [record(i) for i in range(150)]}
total = 0
for rep in range(60):
    text = json.dumps(doc)
    back = json.loads(text)
    total += len(text) + len(back["records"])
    compact = json.dumps(back, separators=(",", ":"))
    total += len(compact)
print(total, back == doc, json.loads(compact) == doc)
print(sum(r["history"][7] for r in back["records"]), back["records"][42]["value"])
