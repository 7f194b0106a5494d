# Sorting: built-in sort with keys, and a merge sort and quicksort written in Python.
def lcg(seed):
    while True:
        seed = (seed * 1103515245 + 12345) % 2147483648
        yield seed

def merge_sort(a):
    if len(a) <= 1:
        return a
    mid = len(a) // 2
    left = merge_sort(a[:mid])
    right = merge_sort(a[mid:])
    out = []
    i = j = 0
    while i < len(left) and j < len(right):
        if left[i] <= right[j]:
            out.append(left[i])
            i += 1
        else:
            out.append(right[j])
            j += 1
    out.extend(left[i:])
    out.extend(right[j:])
    return out

def quicksort(a, lo, hi):
    while lo < hi:
        p = a[(lo + hi) // 2]
        i, j = lo, hi
        while i <= j:
            while a[i] < p:
                i += 1
            while a[j] > p:
                j -= 1
            if i <= j:
                a[i], a[j] = a[j], a[i]
                i += 1
                j -= 1
        if j - lo < hi - i:
            quicksort(a, lo, j)
            lo = i
        else:
            quicksort(a, i, hi)
            hi = j

gen = lcg(42)
for r in range(15):
    data = [next(gen) % 100000 for _ in range(6000)]
    s1 = merge_sort(data)
    s2 = list(data)
    quicksort(s2, 0, len(s2) - 1)
    s3 = sorted(data)
    print(s1 == s2 == s3, s1[0], s1[-1], s1[len(s1) // 2])
    words = ["w%d" % (x % 5000) for x in data]
    words.sort(key=lambda w: (len(w), w), reverse=True)
    print(words[0], words[-1])
    pairs = sorted(((x % 97, x) for x in data))
    print(pairs[0], pairs[-1])
