# Word count: a generated text is split into lines and words, cleaned of
# punctuation and case, counted in a dict, and the most frequent words, the
# letter frequencies and the bigram counts are reported.
SYLLABLES = ["an", "ber", "co", "dal", "e", "fin", "go", "har", "is", "jo",
             "ka", "lem", "mo", "nor", "o", "pel", "qua", "ris", "su", "tor"]
PUNCT = ",.;:!?\"'()"


def make_text(lines, seed):
    out = []
    state = seed
    for _ in range(lines):
        words = []
        for _ in range(12):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            n = 1 + (state >> 16) % 3
            w = ""
            for k in range(n):
                w += SYLLABLES[(state >> (4 * k + 3)) % 20]
            if state & 0x300 == 0x300:
                w = w[0].upper() + w[1:]
            if state & 0x7000 == 0x7000:
                w += PUNCT[(state >> 20) % len(PUNCT)]
            words.append(w)
        out.append(" ".join(words))
    return "\n".join(out)


def count_words(text):
    counts = {}
    for line in text.split("\n"):
        for w in line.split():
            w = w.strip(PUNCT).lower()
            if w:
                counts[w] = counts.get(w, 0) + 1
    return counts


def letter_freq(counts):
    freq = {}
    for w, c in counts.items():
        for ch in w:
            freq[ch] = freq.get(ch, 0) + c
    return freq


def bigrams(text):
    pairs = {}
    prev = None
    for w in text.lower().split():
        if prev is not None:
            key = (prev, w)
            pairs[key] = pairs.get(key, 0) + 1
        prev = w
    return pairs


for rep in range(70):
    text = make_text(200, 17 + rep)
    counts = count_words(text)
    top = sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))[:5]
    freq = letter_freq(counts)
    pairs = bigrams(text)
    if rep % 14 == 0:
        print(len(text), len(counts), sum(counts.values()), top)
        print("".join(sorted(freq, key=lambda ch: (-freq[ch], ch))[:8]), len(pairs), max(pairs.values()))
    text = counts = pairs = None
