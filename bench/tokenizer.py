# A character-by-character tokenizer, reading its text by index the way a
# hand-written lexer or a serial-line parser does: s[i], s[i:j],
# s.find(x, i), len(s). One text is ASCII, the other has accented letters
# and unit signs in its strings and comments.
ASCII_LINES = [
    'sensor temp_outside = read_adc(3, gain=2) * 0.125 - 40  # outside air',
    'if temp_outside > limit_high: alarm("too hot", level=2); fan.on(speed=80)',
    'elif temp_outside < limit_low: heater.on(power=0x3f) else: idle(250)',
    'log.write("t=%d v=%.3f", ticks_ms(), volts / 1000.0)  # every 5 s',
    'for ch in range(8): mux.select(ch); samples[ch] = adc.read_u16() >> 4',
]
UNICODE_LINES = [
    'capteur température = lire(3) * 0.125 - 40  # air extérieur en °C',
    'si température > seuil: alarme("trop chaud à l\'intérieur", niveau=2)',
    'délai = 250  # en µs, mesuré à 25 °C; ±2 % sur toute la plage',
    'journal.écrire("t=%d v=%.3f", ticks(), tension / 1000.0)  # ≈ 5 s',
    'pour canal in range(8): mux.choisir(canal); échantillons[canal] = lu()',
]
OPS = "=<>+-*/%()[]{}:;,.!&|^~"


def tokenize(s):
    counts = {"name": 0, "num": 0, "str": 0, "op": 0, "comment": 0}
    total = 0
    i = 0
    n = len(s)
    while i < n:
        c = s[i]
        if c == " " or c == "\n":
            i += 1
        elif c == "#":
            j = s.find("\n", i)
            if j < 0:
                j = n
            total += len(s[i:j])
            counts["comment"] += 1
            i = j
        elif c == '"' or c == "'":
            j = i + 1
            while s[j] != c:
                if s[j] == "\\":
                    j += 1
                j += 1
            total += j - i
            counts["str"] += 1
            i = j + 1
        elif "0" <= c <= "9":
            j = i
            while j < n and (s[j].isdigit() or s[j] in ".xabcdef"):
                j += 1
            total += len(s[i:j])
            counts["num"] += 1
            i = j
        elif c in OPS:
            counts["op"] += 1
            i += 1
        else:
            j = i
            while j < n and s[j] not in OPS and s[j] != " " and s[j] != "\n" and s[j] != '"':
                j += 1
            total += j - i
            counts["name"] += 1
            i = j
    return counts, total, s[-1], s[n // 2]


for lines in (ASCII_LINES, UNICODE_LINES):
    text = "\n".join(lines * 4) + "\n"
    result = None
    for _ in range(600):
        result = tokenize(text)
    print(len(text), sorted(result[0].items()), result[1:])
