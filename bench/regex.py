# Regular expressions over a sensor log: searching lines for fields,
# pulling key=value pairs out one by one, and rewriting text with sub.
import re

SENSORS = ["temp", "humidity", "pressure", "light", "battery"]
LEVELS = ["INFO", "WARN", "DEBUG", "ERROR"]


def make_log(lines):
    out = []
    for i in range(lines):
        s = SENSORS[i % len(SENSORS)]
        lv = LEVELS[(i * 7) % len(LEVELS)]
        out.append("2024-%02d-%02d %02d:%02d:%02d %s sensor=%s value=%d.%d unit=%s id=node%d" % (
            1 + i % 12, 1 + i % 28, i % 24, (i * 7) % 60, (i * 13) % 60, lv, s,
            (i * 37) % 1000, i % 10, s[0].upper(), i % 17))
    return out


STAMP = re.compile("^(\\d+)-(\\d+)-(\\d+) (\\d+):(\\d+):(\\d+) (\\w+)")
PAIR = re.compile("(\\w+)=([^ ]+)")
VALUE = re.compile("value=(\\d+)\\.(\\d)")
NUMBER = re.compile("\\d+")
ERROR = re.compile("ERROR|WARN")


def scan(lines):
    hours = [0] * 24
    levels = {}
    total = 0
    pairs = 0
    alerts = 0
    for line in lines:
        m = STAMP.match(line)
        hours[int(m.group(4))] += 1
        lv = m.group(7)
        levels[lv] = levels.get(lv, 0) + 1
        v = VALUE.search(line)
        total += int(v.group(1)) * 10 + int(v.group(2))
        pos = m.end()
        p = PAIR.search(line, pos)
        while p is not None:
            pairs += 1
            p = PAIR.search(line, p.end())
        if ERROR.search(line):
            alerts += 1
    return hours, sorted(levels.items()), total, pairs, alerts


def rewrite(lines):
    text = "\n".join(lines)
    masked = NUMBER.sub("#", text)
    swapped = re.sub("sensor=(\\w+) value=([^ ]+)", "\\2@\\1", text)
    upper = re.sub("node(\\d+)", lambda m: "N" + m.group(1), text, 500)
    return len(masked), masked[-40:], swapped[:60], len(swapped), upper[-30:]


log = make_log(800)
for r in range(24):
    result = scan(log)
print(result)
for r in range(24):
    result = rewrite(log)
print(result)
print(re.compile(" +").split(log[3]), re.compile("=").split(log[4], 2))
