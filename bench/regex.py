# Regular expressions: log lines scanned with compiled patterns (groups,
# classes, alternation, greedy and lazy repeats), every match of a pattern
# walked with search(pos), substitutions by template and by function, and
# splits. Subjects are short lines, as a program reading a log would see.
import re

LEVELS = ["INFO", "WARN", "ERROR", "DEBUG"]
HOSTS = ["alpha.example.org", "beta.example.net", "10.0.3.17", "gamma-2.test"]


def make_lines(n):
    lines = []
    for i in range(n):
        lines.append("2024-%02d-%02d %02d:%02d:%02d [%s] host=%s user=u%d took %dms path=/api/v%d/items/%d?q=%s" % (
            i % 12 + 1, i % 28 + 1, i % 24, i % 60, (i * 7) % 60, LEVELS[i % 4],
            HOSTS[i % 4], i % 97, (i * 37) % 5000, i % 3 + 1, i, "abc"[i % 3] * (i % 5 + 1)))
    return lines


line_re = re.compile(r"^(\d+)-(\d+)-(\d+) (\d+):(\d+):(\d+) \[(\w+)\] host=([\w.-]+) user=(\w+)")
took_re = re.compile(r"took (\d+)ms")
path_re = re.compile(r"path=(/[^?]*)\?q=(\w+)")
ip_re = re.compile(r"\d+\.\d+\.\d+\.\d+")
error_re = re.compile(r"\[(ERROR|WARN)\]")
lazy_re = re.compile(r"=(.+?) ")
number_re = re.compile(r"\d+")
sep_re = re.compile(r"[/?=]+")


def scan(lines):
    levels = {}
    slow = 0
    ips = 0
    errors = 0
    path_len = 0
    numbers = 0
    lazy = 0
    for line in lines:
        m = line_re.match(line)
        lv = m.group(7)
        levels[lv] = levels.get(lv, 0) + int(m.group(2))
        t = took_re.search(line)
        if int(t.group(1)) > 2500:
            slow += 1
        p = path_re.search(line)
        path_len += len(p.group(1)) + p.end(2) - p.start(2)
        if ip_re.search(line):
            ips += 1
        if error_re.search(line):
            errors += 1
        pos = 0
        while True:
            m = number_re.search(line, pos)
            if m is None:
                break
            numbers += 1
            pos = m.end()
        m = lazy_re.search(line)
        lazy += len(m.group(1))
    return sorted(levels.items()), slow, ips, errors, path_len, numbers, lazy


def rewrite(lines):
    total = 0
    for line in lines[::3]:
        s = took_re.sub(r"took <\1>", line)
        s = number_re.sub(lambda m: str(len(m.group(0))), s)
        parts = sep_re.split(s)
        total += len(s) + len(parts)
    return total


lines = make_lines(400)
for rep in range(70):
    result = scan(lines)
print(result)
print(sum(rewrite(lines[k:]) for k in range(6)))
print(re.sub(r"(\w+)@(\w+)", r"\2 at \1", "mail joe@home and ann@work"))
print(re.match(r"a+?", "aaa").group(0), re.search(r"(b+)(c*)", "abbbd").groups(), re.search("b", "abc").span())
