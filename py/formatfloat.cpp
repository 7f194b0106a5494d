// Float to decimal text, in single precision only (the board's FPU).
//
// The digits are found by estimate and check: a mantissa of d decimal digits
// (starting with at most 6) is estimated by scaling the value with a power of
// ten, laid out in the requested notation, and read back with the decimal
// core. If the text reads back as the value it is kept; otherwise the
// mantissa is stepped towards the value with a shrinking step, and then more
// digits are tried, up to 9 (more than a float can tell apart). Requested
// digits beyond those are written as zeros.
//
// The shortest form (repr) only has to read back as the same value word, so
// it ignores the two lowest mantissa bits, which value words do not keep.
// With a requested precision the text must read back as the float itself,
// and the last digit kept is then settled exactly: the value is compared with
// the decimal midpoints in integer arithmetic, so that the digits are the
// nearest ones and an exact tie goes to the even digit.
#include "py/formatfloat.h"

#include <assert.h>
#include <math.h>
#include <string.h>

#include "lib/mathf/mathf.h"

#define FMT_MODE_E (1)
#define FMT_MODE_G (2)
#define FMT_MODE_F (4)

// Most digits computed from the value; the largest exponent the shortest
// form still writes without exponent in 'g' mode (it switches at 10^16).
#define SHORTEST_DIGITS (9)
#define SHORTEST_G_LIMIT (16)
// Digits the first estimate starts with, and the most correction steps.
#define START_DIGITS (6)
#define MAX_STEPS (12)

// Nearest floats to 10^-45 .. 10^38 (the compiler rounds each literal
// correctly; 1e-45f is the smallest subnormal).
#define POW10_MIN (-45)
#define POW10_MAX (38)
static const float pow10_table[POW10_MAX - POW10_MIN + 1] = {
    1e-45f, 1e-44f, 1e-43f, 1e-42f, 1e-41f, 1e-40f, 1e-39f, 1e-38f,
    1e-37f, 1e-36f, 1e-35f, 1e-34f, 1e-33f, 1e-32f, 1e-31f, 1e-30f,
    1e-29f, 1e-28f, 1e-27f, 1e-26f, 1e-25f, 1e-24f, 1e-23f, 1e-22f,
    1e-21f, 1e-20f, 1e-19f, 1e-18f, 1e-17f, 1e-16f, 1e-15f, 1e-14f,
    1e-13f, 1e-12f, 1e-11f, 1e-10f, 1e-9f, 1e-8f, 1e-7f, 1e-6f,
    1e-5f, 1e-4f, 1e-3f, 1e-2f, 1e-1f, 1e0f, 1e1f, 1e2f,
    1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f,
    1e11f, 1e12f, 1e13f, 1e14f, 1e15f, 1e16f, 1e17f, 1e18f,
    1e19f, 1e20f, 1e21f, 1e22f, 1e23f, 1e24f, 1e25f, 1e26f,
    1e27f, 1e28f, 1e29f, 1e30f, 1e31f, 1e32f, 1e33f, 1e34f,
    1e35f, 1e36f, 1e37f, 1e38f,
};

static const uint32_t pow10_u32[10] = {
    1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u, 1000000000u,
};

static inline float pow10_f(int k) {
    assert(k >= POW10_MIN && k <= POW10_MAX);
    return pow10_table[k - POW10_MIN];
}

static inline uint32_t float_bits(float f) {
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    return u;
}

static inline float bits_float(uint32_t u) {
    float f;
    memcpy(&f, &u, sizeof(f));
    return f;
}

// ---- Decimal text to float ------------------------------------------------------

// x * 2^e: exact through the exponent field while the result stays a normal
// number; otherwise the library scaling rounds once (subnormals) or
// saturates (zero, infinity).
static float mul_pow2(float x, int e) {
    uint32_t u = float_bits(x);
    int be = (int)((u >> 23) & 0xff);
    if (be == 0xff || x == 0) {
        return x;
    }
    if (be != 0 && e > -254 && e < 254) {
        int nb = be + e;
        if (nb >= 1 && nb <= 254) {
            return bits_float((u & ~(0xffu << 23)) | ((uint32_t)nb << 23));
        }
    }
    return ldexpf(x, e);
}

nx_float_t nx_decimal_exp(nx_float_t x, int e) {
    if (e == 0 || x == 0) {
        return x;
    }
    if (e >= 0 || e < -10) {
        x *= mathf_pow(5.0f, (float)e);
    } else {
        // 5^1 .. 5^10 are exact in single precision, so this rounds once.
        x /= mathf_pow(5.0f, (float)-e);
    }
    return mul_pow2(x, e);
}

// Largest mantissa that can take one more digit without leaving 32 bits.
#define MANTISSA_ROOM (429496727u)
// Largest exponent value that can take one more digit.
#define EXPONENT_ROOM (107374181)

const char *nx_parse_float_internal(const char *str, size_t len, nx_float_t *result) {
    const char *p = str;
    const char *top = str + len;
    uint32_t mant = 0;
    int exp10 = 0;       // value = mant * 10^exp10
    int zeros = 0;       // zero digits not yet multiplied in
    bool full = false;   // the mantissa is full: later digits only scale
    bool any_digit = false;
    bool in_frac = false;

    for (; p < top; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9') {
            any_digit = true;
            if (in_frac) {
                --exp10;
            }
            if (full) {
                ++exp10;
            } else if (c == '0') {
                // Applied lazily: trailing zeros then cost no mantissa digits.
                ++zeros;
            } else {
                while (zeros > 0 && mant <= MANTISSA_ROOM) {
                    mant *= 10;
                    --zeros;
                }
                if (zeros > 0 || mant > MANTISSA_ROOM) {
                    // No room for this digit: it and the zeros before it
                    // only scale the value (truncation).
                    exp10 += zeros + 1;
                    zeros = 0;
                    full = true;
                } else {
                    mant = mant * 10 + (uint32_t)(c - '0');
                }
            }
        } else if (c == '_') {
            continue;
        } else if (c == '.' && !in_frac) {
            in_frac = true;
        } else {
            break;
        }
    }
    if (!any_digit) {
        *result = 0;
        return str;
    }
    exp10 += zeros;

    if (p < top && (*p == 'e' || *p == 'E')) {
        const char *q = p + 1;
        bool neg = false;
        if (q < top && (*q == '+' || *q == '-')) {
            neg = *q == '-';
            ++q;
        }
        int ev = 0;
        bool exp_digit = false;
        for (; q < top; ++q) {
            if (*q >= '0' && *q <= '9') {
                exp_digit = true;
                if (ev < EXPONENT_ROOM) {
                    ev = ev * 10 + (*q - '0');
                }
            } else if (*q != '_') {
                break;
            }
        }
        if (!exp_digit) {
            return NULL;
        }
        exp10 += neg ? -ev : ev;
        p = q;
    }
    *result = nx_decimal_exp((float)mant, exp10);
    return p;
}

// ---- Float to decimal text --------------------------------------------------------

typedef struct _float_style_t {
    int mode;       // FMT_MODE_E, FMT_MODE_F or FMT_MODE_G
    int prec;       // digits after the point (e, f) or significant digits (g, at least 1)
    bool upper;     // 'E', 'F', 'G'
    bool shortest;  // as few digits as read back correctly, trailing zeros removed
} float_style_t;

// Decimal exponent e with 10^e <= f < 10^(e+1), for a finite f > 0, judged
// against the nearest floats to the powers of ten.
static int decimal_exponent(float f) {
    uint32_t u = float_bits(f);
    int be;
    if ((u >> 23) != 0) {
        be = (int)(u >> 23) - 127;
    } else {
        // Subnormal: the highest set bit of the fraction gives the binary exponent.
        be = -150;
        for (uint32_t m = u; m != 0; m >>= 1) {
            ++be;
        }
    }
    int e = (int)floorf((float)be * 0.30103f);
    if (e < POW10_MIN) {
        e = POW10_MIN;
    } else if (e > POW10_MAX) {
        e = POW10_MAX;
    }
    while (e < POW10_MAX && f >= pow10_f(e + 1)) {
        ++e;
    }
    while (e > POW10_MIN && f < pow10_f(e)) {
        --e;
    }
    return e;
}

// f * 10^k through the table; negative powers divide, so that the exactly
// representable 10^1 .. 10^10 cost only one rounding.
static float scale10(float f, int k) {
    while (k > POW10_MAX) {
        f *= pow10_f(POW10_MAX);
        k -= POW10_MAX;
    }
    while (k < -POW10_MAX) {
        f /= pow10_f(POW10_MAX);
        k += POW10_MAX;
    }
    return k >= 0 ? f * pow10_f(k) : f / pow10_f(-k);
}

// Nearest integer of a non-negative float below 2^32.
static uint32_t round_u32(float x) {
    if (x <= 0) {
        return 0;
    }
    if (x >= 4294967040.0f) {
        return 4294967295u;
    }
    uint32_t i = (uint32_t)x;
    if (x - (float)i >= 0.5f) {
        ++i;
    }
    return i;
}

// First estimate of the d-digit mantissa of f (decimal exponent e). Up to 6
// digits are scaled and rounded directly; for 7 to 9 digits the rounding is
// done at 6 or 7 digits and the result multiplied by 10 or 100, since a float
// cannot hold the finer digits exactly. The correction steps make up the rest.
static uint32_t estimate_mantissa(float f, int d, int e) {
    int coarse = d <= 6 ? d : (d == 7 ? 6 : 7);
    uint32_t m = round_u32(scale10(f, coarse - e - 1));
    return m * pow10_u32[d - coarse];
}

static char *put_exponent(char *p, int e, bool upper) {
    *p++ = upper ? 'E' : 'e';
    if (e < 0) {
        *p++ = '-';
        e = -e;
    } else {
        *p++ = '+';
    }
    if (e >= 100) {
        *p++ = (char)('0' + e / 100);
        e %= 100;
    }
    *p++ = (char)('0' + e / 10);
    *p++ = (char)('0' + e % 10);
    return p;
}

// Lays out the d-digit mantissa m (the first digit stands for 10^e) in the
// requested notation into out[0..cap). Returns the length, or -1 when the
// text would not fit. Digits beyond the d computed ones are zeros.
static int format_mantissa(char *out, int cap, uint32_t m, int d, int e, const float_style_t *style) {
    // A mantissa that rounded up to the next power of ten: 'f' keeps the
    // digits after the point and so gains a digit in front; the other modes
    // keep the digit count and raise the exponent.
    if (d <= 9 && m == pow10_u32[d]) {
        if (style->mode == FMT_MODE_F) {
            ++d;
        } else {
            m /= 10;
        }
        ++e;
    }
    char dig[10];
    for (int i = d - 1; i >= 0; --i) {
        dig[i] = (char)('0' + m % 10);
        m /= 10;
    }
#define DIGIT_AT(i) ((i) >= 0 && (i) < d ? dig[(i)] : '0')

    bool strip = style->shortest || style->mode == FMT_MODE_G;
    bool fixed;
    int sig;  // significant digits the notation shows before stripping
    if (style->mode == FMT_MODE_G) {
        int limit = style->shortest ? SHORTEST_G_LIMIT : style->prec;
        fixed = e >= -4 && e < limit;
        sig = style->shortest ? d : style->prec;
    } else {
        fixed = style->mode == FMT_MODE_F;
        sig = style->shortest ? d : (fixed ? -1 : style->prec + 1);
    }

    char *p = out;
    if (fixed) {
        // Digit i stands for 10^(e - i); fraction digit j (from 0) for 10^-(j+1).
        int nfrac = (style->mode == FMT_MODE_F && !style->shortest) ? style->prec : sig - 1 - e;
        if (nfrac < 0) {
            nfrac = 0;
        }
        if (strip) {
            while (nfrac > 0 && DIGIT_AT(e + nfrac) == '0') {
                --nfrac;
            }
        }
        int int_len = e >= 0 ? e + 1 : 1;
        if (int_len + (nfrac > 0 ? nfrac + 1 : 0) > cap) {
            return -1;
        }
        if (e >= 0) {
            for (int i = 0; i <= e; ++i) {
                *p++ = DIGIT_AT(i);
            }
        } else {
            *p++ = '0';
        }
        if (nfrac > 0) {
            *p++ = '.';
            for (int j = 0; j < nfrac; ++j) {
                *p++ = DIGIT_AT(e + 1 + j);
            }
        }
    } else {
        int nfrac = sig - 1;
        if (nfrac < 0) {
            nfrac = 0;
        }
        if (strip) {
            while (nfrac > 0 && DIGIT_AT(nfrac) == '0') {
                --nfrac;
            }
        }
        int exp_len = (e >= 100 || e <= -100) ? 5 : 4;
        if (1 + (nfrac > 0 ? nfrac + 1 : 0) + exp_len > cap) {
            return -1;
        }
        *p++ = DIGIT_AT(0);
        if (nfrac > 0) {
            *p++ = '.';
            for (int j = 1; j <= nfrac; ++j) {
                *p++ = DIGIT_AT(j);
            }
        }
        p = put_exponent(p, e, style->upper);
    }
#undef DIGIT_AT
    return (int)(p - out);
}

// Reads text back; true when it gives f. The shortest form only has to give
// the same value word, so it ignores the two lowest mantissa bits; a text
// with a requested precision must give f itself, which makes the chosen
// digits the nearest ones.
static bool reads_back(const char *text, int len, float f, bool shortest, float *back) {
    float g = 0;
    nx_parse_float_internal(text, (size_t)len, &g);
    *back = g;
    uint32_t mask = shortest ? ~3u : ~0u;
    return (float_bits(g) & mask) == (float_bits(f) & mask);
}

// Several mantissas of the shortest length can give the same value word:
// walk from the match m towards f while the neighbour still matches and
// reads back closer to f. Leaves the chosen text in out; returns its length.
static int closest_match(char *out, int cap, uint32_t m, int d, int e, const float_style_t *style, float f,
                         float back) {
    uint32_t lo = pow10_u32[d - 1];
    uint32_t hi = pow10_u32[d];
    for (int i = 0; i < 2 * MAX_STEPS && back != f; ++i) {
        int dir = back < f ? 1 : -1;
        if ((dir > 0 && m == hi) || (dir < 0 && m == lo)) {
            break;
        }
        uint32_t next = dir > 0 ? m + 1 : m - 1;
        float next_back;
        int next_len = format_mantissa(out, cap, next, d, e, style);
        if (next_len < 0 || !reads_back(out, next_len, f, true, &next_back) ||
            !(fabsf(next_back - f) < fabsf(back - f))) {
            break;
        }
        m = next;
        back = next_back;
    }
    // The buffer may hold a rejected neighbour: lay out the choice again.
    return format_mantissa(out, cap, m, d, e, style);
}

// Exact comparisons of a float with a decimal midpoint, on small unsigned
// integers of 32-bit limbs (least significant first): a 24-bit float
// mantissa or a 31-bit midpoint times 5^k, k <= 55, needs at most 152 bits.
#define BIG_LIMBS (6)
#define BIG_MAX_POW5 (55)

typedef struct _big_t {
    uint32_t d[BIG_LIMBS];
} big_t;

static void big_set(big_t *x, uint64_t v) {
    memset(x, 0, sizeof(*x));
    x->d[0] = (uint32_t)v;
    x->d[1] = (uint32_t)(v >> 32);
}

static void big_mul_small(big_t *x, uint32_t m) {
    uint64_t carry = 0;
    for (int i = 0; i < BIG_LIMBS; ++i) {
        uint64_t t = (uint64_t)x->d[i] * m + carry;
        x->d[i] = (uint32_t)t;
        carry = t >> 32;
    }
}

static int big_bitlen(const big_t *x) {
    for (int i = BIG_LIMBS - 1; i >= 0; --i) {
        if (x->d[i] != 0) {
            return 32 * i + 32 - __builtin_clz(x->d[i]);
        }
    }
    return 0;
}

static void big_shl(big_t *x, int s) {
    int limbs = s / 32;
    int bits = s % 32;
    for (int i = BIG_LIMBS - 1; i >= 0; --i) {
        uint32_t hi = i - limbs >= 0 ? x->d[i - limbs] : 0;
        uint32_t lo = i - limbs - 1 >= 0 ? x->d[i - limbs - 1] : 0;
        x->d[i] = bits ? (hi << bits) | (lo >> (32 - bits)) : hi;
    }
}

// Compares a * 2^p with b * 2^q: -1, 0 or 1.
static int big_cmp_scaled(big_t *a, int p, big_t *b, int q) {
    int la = big_bitlen(a);
    int lb = big_bitlen(b);
    if (la == 0 || lb == 0) {
        return (la != 0) - (lb != 0);
    }
    if (la + p != lb + q) {
        return la + p < lb + q ? -1 : 1;
    }
    // Equal bit lengths: aligning the exponents stays within the limbs.
    if (p > q) {
        big_shl(a, p - q);
    } else {
        big_shl(b, q - p);
    }
    for (int i = BIG_LIMBS - 1; i >= 0; --i) {
        if (a->d[i] != b->d[i]) {
            return a->d[i] < b->d[i] ? -1 : 1;
        }
    }
    return 0;
}

// Where f lies against the midpoint of the mantissas m and m + 1 whose last
// digit stands for 10^-k: -1 below, 0 on it, 1 above. Exact: f is
// mant * 2^ex, the midpoint (2m + 1) / 2 * 10^-k, and 10^k = 5^k * 2^k.
static int cmp_midpoint(float f, uint32_t m, int k) {
    uint32_t u = float_bits(f);
    uint32_t be = (u >> 23) & 0xff;
    uint32_t mant = be ? ((u & 0x7fffffu) | 0x800000u) : (u & 0x7fffffu);
    int ex = be ? (int)be - 150 : -149;
    int n = k >= 0 ? k : -k;
    assert(n <= BIG_MAX_POW5);
    big_t a, b;
    big_set(&a, mant);
    big_set(&b, 2 * (uint64_t)m + 1);
    // f * 10^k against (2m + 1) / 2, both sides doubled.
    big_t *scaled = k >= 0 ? &a : &b;
    for (int i = 0; i < n; ++i) {
        big_mul_small(scaled, 5);
    }
    return k >= 0 ? big_cmp_scaled(&a, ex + k + 1, &b, 0) : big_cmp_scaled(&a, ex + 1, &b, n);
}

// With a requested precision the digits must be the nearest ones, a tie
// going to the even mantissa. Reading back through the parser rounds each
// candidate and can blur a near tie (and with 8 or 9 digits several
// mantissas read back the same), so the neighbours of m are judged against
// the exact midpoints whenever that is possible.
static uint32_t nearest_mantissa(float f, uint32_t m, int d, int e) {
    int k = d - e - 1;
    uint32_t lo = d > 0 ? pow10_u32[d - 1] : 0;
    uint32_t hi = pow10_u32[d];
    for (int i = 0; i < 16; ++i) {
        if (m < hi) {
            int c = cmp_midpoint(f, m, k);
            if (c > 0) {
                ++m;
                continue;
            }
            if (c == 0) {
                return (m & 1) ? m + 1 : m;
            }
        }
        if (m > lo) {
            int c = cmp_midpoint(f, m - 1, k);
            if (c < 0) {
                --m;
                continue;
            }
            if (c == 0) {
                return (m & 1) ? m - 1 : m;
            }
        }
        break;
    }
    return m;
}

// Formats a finite f > 0 with exponent e. Returns the length or -1 when the
// notation does not fit cap.
static int format_positive(char *out, int cap, float f, int e, const float_style_t *style) {
    int wanted;
    if (style->shortest) {
        wanted = SHORTEST_DIGITS;
    } else if (style->mode == FMT_MODE_E) {
        wanted = style->prec + 1;
    } else if (style->mode == FMT_MODE_G) {
        wanted = style->prec;
    } else {
        wanted = e + style->prec + 1;
    }

    if (wanted <= 0) {
        // Fixed notation whose digits all lie below the last place shown:
        // the text is zero, or one unit in the last place when the value is
        // nearer to that (a tie keeps the zero).
        uint32_t m = 0;
        if (wanted == 0) {
            m = cmp_midpoint(f, 0, style->prec) > 0 ? 1 : 0;
        }
        return format_mantissa(out, cap, m, 0, e, style);
    }

    int limit = wanted < SHORTEST_DIGITS ? wanted : SHORTEST_DIGITS;
    int d = wanted < START_DIGITS ? wanted : START_DIGITS;
    for (;;) {
        uint32_t lo = pow10_u32[d - 1];
        uint32_t hi = pow10_u32[d];
        uint32_t m = estimate_mantissa(f, d, e);
        if (m < lo) {
            m = lo;
        } else if (m > hi) {
            m = hi;
        }
        float back;
        int len = format_mantissa(out, cap, m, d, e, style);
        if (len < 0) {
            return -1;
        }
        bool found = reads_back(out, len, f, style->shortest, &back);

        // Step towards the value: the step starts at the estimate's error
        // range and halves down to 1; at step 1 the walk ends once it has
        // crossed the value, both neighbours then having been tried. The
        // best candidate is the one reading back nearest to the value; at an
        // equal distance the even one (and so one ending in 0) wins.
        uint32_t best = m;
        float best_diff = fabsf(back - f);
        uint32_t range = d <= 6 ? 1u : 1u << (3 * d - 18);
        int last_dir = 0;
        for (int step = 0; !found && step < MAX_STEPS; ++step) {
            int dir = back < f ? 1 : -1;
            if (range == 1 && last_dir == -dir) {
                break;
            }
            if (dir > 0) {
                if (m == hi) {
                    break;
                }
                m = hi - m < range ? hi : m + range;
            } else {
                if (m == lo) {
                    break;
                }
                m = m - lo < range ? lo : m - range;
            }
            len = format_mantissa(out, cap, m, d, e, style);
            if (len < 0) {
                return -1;
            }
            found = reads_back(out, len, f, style->shortest, &back);
            float diff = fabsf(back - f);
            if (found || diff < best_diff || (diff == best_diff && (m & 1) == 0 && (best & 1) != 0)) {
                best = m;
                best_diff = diff;
            }
            last_dir = range == 1 ? dir : 0;
            if (range > 1) {
                range >>= 1;
            }
        }
        if (found && style->shortest) {
            return closest_match(out, cap, best, d, e, style, f, back);
        }
        if (found || d >= limit) {
            if (!style->shortest) {
                best = nearest_mantissa(f, best, d, e);
            }
            return format_mantissa(out, cap, best, d, e, style);
        }
        ++d;
    }
}

// Lowers the precision so that the notation fits cap characters.
static void cap_precision(float_style_t *style, int cap, int e) {
    if (style->shortest) {
        return;
    }
    int room;
    if (style->mode == FMT_MODE_E) {
        room = cap - 7;  // first digit, '.', "e+ddd"
    } else if (style->mode == FMT_MODE_G) {
        room = cap - 6;  // '.', "e+ddd", or "0.000" before the digits
    } else {
        room = cap - (e >= 0 ? e + 2 : 2) - 1;  // integer part with a round-up digit, '.'
    }
    if (style->prec > room) {
        style->prec = room < 0 ? 0 : room;
    }
    if (style->mode == FMT_MODE_G && style->prec < 1) {
        style->prec = 1;
    }
}

int nx_format_float(nx_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign) {
    assert(buf_size >= NX_FORMAT_FLOAT_MIN_BUF_SIZE);
    if (buf_size < NX_FORMAT_FLOAT_MIN_BUF_SIZE) {
        if (buf_size > 0) {
            buf[0] = '\0';
        }
        return 0;
    }
    char *s = buf;
    uint32_t u = float_bits(f);
    bool is_special = (u & 0x7f800000u) == 0x7f800000u;
    bool is_nan = is_special && (u & 0x007fffffu) != 0;
    if (!is_nan && (u >> 31) != 0) {
        *s++ = '-';
        f = -f;
    } else if (sign) {
        *s++ = sign;
    }
    bool upper = (fmt & 0x20) == 0;
    if (is_special) {
        const char *t = is_nan ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        memcpy(s, t, 3);
        s += 3;
        *s = '\0';
        return (int)(s - buf);
    }

    float_style_t style;
    switch (fmt | 0x20) {
        case 'e':
            style.mode = FMT_MODE_E;
            break;
        case 'f':
            style.mode = FMT_MODE_F;
            break;
        default:
            assert((fmt | 0x20) == 'g');
            style.mode = FMT_MODE_G;
            break;
    }
    style.upper = upper;
    style.shortest = prec == NX_FORMAT_FLOAT_PREC_SHORTEST;
    style.prec = prec < 0 ? 6 : prec;
    if (style.mode == FMT_MODE_G && style.prec < 1) {
        style.prec = 1;
    }

    int cap = (int)(buf_size - 1 - (size_t)(s - buf));
    int e = f == 0 ? 0 : decimal_exponent(f);
    if (style.mode == FMT_MODE_F && (e >= 0 ? e + 2 : 2) > cap) {
        // The integer part alone would not fit: exponent notation instead.
        style.mode = FMT_MODE_E;
    }
    cap_precision(&style, cap, e);

    int len;
    if (f == 0) {
        len = format_mantissa(s, cap, 0, 0, 0, &style);
    } else {
        len = format_positive(s, cap, f, e, &style);
        if (len < 0) {
            // Only the shortest fixed form of a very small or large value
            // can overflow; exponent notation always fits.
            style.mode = FMT_MODE_E;
            cap_precision(&style, cap, e);
            len = format_positive(s, cap, f, e, &style);
        }
    }
    assert(len >= 0);
    if (len < 0) {
        len = 0;
    }
    s[len] = '\0';
    return (int)(s - buf) + len;
}
