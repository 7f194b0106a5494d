# JSON input: json.loads of documents written here as text (records with
# nested objects and arrays, strings with escapes, big and negative
# integers, literals), then a walk over the result for the checksum.
import json


def record_text(i):
    return ('{"id": %d, "name": "user\\t%d", "email": "u%d@example.org", '
            '"balance": %d, "limits": [%d, %d, %d], "flags": {"admin": %s, '
            '"locked": %s, "note": %s}, "history": [{"t": %d, "v": -%d}, '
            '{"t": %d, "v": %d}], "quote": "say \\"hi\\" \\u0041"}' % (
                i, i, i, 10 ** 15 + i * 977, i % 10, i % 100, i % 1000,
                "true" if i % 7 == 0 else "false",
                "false" if i % 3 else "true",
                "null" if i % 2 else '"n%d"' % i,
                i * 60, i % 50, i * 60 + 30, i % 40))


def walk(obj):
    if isinstance(obj, dict):
        total = len(obj)
        for k in obj:
            total += len(k) + walk(obj[k])
        return total
    if isinstance(obj, list):
        total = len(obj)
        for x in obj:
            total += walk(x)
        return total
    if isinstance(obj, str):
        return len(obj)
    if obj is True:
        return 3
    if obj is False or obj is None:
        return 1
    return obj % 1000


doc = "[" + ", ".join(record_text(i) for i in range(200)) + "]"
small = '{"a": [1, 2, {"b": null}], "c": "d", "e": [[], {}, [[-7]]]}'
total = 0
for rep in range(500):
    data = json.loads(doc)
    total += walk(data[rep::10])
    total += walk(json.loads(small))
print(len(doc), len(data), total)
print(data[7]["name"], data[7]["quote"], data[199]["balance"], data[42]["flags"]["note"])
