# String processing: building, splitting, searching and rewriting text.
WORDS = "the quick brown fox jumps over the lazy dog while seven wizards quietly hex".split()

def make_text(lines):
    out = []
    for i in range(lines):
        line = " ".join(WORDS[(i * k) % len(WORDS)] for k in range(1, 12))
        out.append(line[0].upper() + line[1:] + ".")
    return "\n".join(out)

def process(text):
    vowels = 0
    longest = ""
    upper_lines = 0
    for line in text.split("\n"):
        for w in line.rstrip(".").split(" "):
            w = w.lower()
            if len(w) > len(longest):
                longest = w
            for c in w:
                if c in "aeiou":
                    vowels += 1
        if line.startswith("The"):
            upper_lines += 1
    swapped = text.replace("the", "THE").replace("fox", "cat")
    return vowels, longest, upper_lines, swapped.count("THE"), swapped.find("cat")

for r in range(60):
    text = make_text(1000)
    result = process(text)
print(len(text))
print(result)
for r in range(8):
    parts = []
    for i in range(r * 8000, r * 8000 + 8000):
        parts.append("%06d" % (i * 7919 % 1000000))
    print("".join(parts).count("00"))
