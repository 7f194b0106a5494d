// The double-precision cores of the maths library: exponentials,
// logarithms, square root, the reduction of trigonometric arguments and the
// sine, cosine and arctangent kernels.
#include "lib/mathf/mathf_internal.h"
#include "lib/mathf/mathf_tables.h"

#define LEN(a) ((int)(sizeof(a) / sizeof((a)[0])))

// The nearest integer of a double with |v| < 2^31 (halves away from zero).
static inline int nearest_int(double v) {
    return (int)(v >= 0 ? v + 0.5 : v - 0.5);
}

// 2^t = 2^e * 2^(j/64) * 2^f with t = e + j/64 + f, |f| <= 1/128: a table
// value and a short polynomial for 2^f - 1.
double mf_exp2_d(double t) {
    double tn = t * 64.0;
    int n = nearest_int(tn);
    double f = (tn - (double)n) * (1.0 / 64.0);
    double p = f * mf_poly(mf_poly_exp2, LEN(mf_poly_exp2), f);
    double tj = mf_exp2_tab[n & 63];
    int e = n >> 6;  // floor division by 64
    double v = tj + tj * p;
    // e can reach the subnormal doubles only for arguments no float result needs.
    if (e < -1022) {
        return v * mf_pow2(e + 600) * mf_pow2(-600);
    }
    return v * mf_pow2(e);
}

double mf_exp_d(double x) {
    return mf_exp2_d(x * MF_INV_LN2);
}

double mf_expm1_d(double x) {
    double tn = x * MF_INV_LN2 * 64.0;
    int n = nearest_int(tn);
    double f = (tn - (double)n) * (1.0 / 64.0);
    double p = f * mf_poly(mf_poly_exp2, LEN(mf_poly_exp2), f);
    if (n == 0) {
        return p;  // 2^f - 1 itself, relative precision kept
    }
    double s = mf_exp2_tab[n & 63] * mf_pow2(n >> 6);
    return (s - 1.0) + s * p;
}

// log(1 + r) for |r| < 0.0079.
static inline double log1p_small(double r) {
    return r + r * r * mf_poly(mf_poly_log, LEN(mf_poly_log), r);
}

// x = 2^k * m with m in [0.703125, 1.40625); returns log(m) and sets *k.
// m falls in one of 128 bins (1/256 wide below 1, 1/128 from 1 up); with
// the bin's invc near 1/m, log(m) = -log(invc) + log(1 + (m invc - 1)).
static inline double log_reduced(double x, int *k) {
    const uint64_t start = 0x3fe6800000000000ull;  // 0.703125
    uint64_t u = mf_dbits(x);
    uint64_t tmp = u - start;
    *k = (int)((int64_t)tmp >> 52);
    int i = (int)((tmp >> 45) & 127);
    double m = mf_double(u - (tmp & 0xfff0000000000000ull));
    double r = m * (double)mf_log_invc[i] - 1.0;
    return mf_log_logc[i] + log1p_small(r);
}

double mf_log_d(double x) {
    int k;
    double lm = log_reduced(x, &k);
    return (double)k * MF_LN2 + lm;
}

double mf_log2_d(double x) {
    int k;
    double lm = log_reduced(x, &k);
    return (double)k + lm * MF_INV_LN2;
}

double mf_log1p_d(double v) {
    if (v > -0.0078 && v < 0.0078) {
        return log1p_small(v);
    }
    return mf_log_d(1.0 + v);
}

// One Newton step from the float square root of the scaled argument.
double mf_sqrt_d(double a) {
    if (a == 0.0) {
        return a;
    }
    int scale = 0;
    if (a < 0x1p-1000) {
        a *= 0x1p200;
        scale = -100;
    }
    int e = (int)(mf_dbits(a) >> 52) - 1023;
    int h = e >> 1;  // a = m * 4^h, m in [1, 4)
    double m = a * mf_pow2(-2 * h);
    double s = (double)__builtin_sqrtf((float)m);
    s = s + (m - s * s) / (2.0 * s);
    return s * mf_pow2(h + scale);
}

int mf_reduce_pio2(uint32_t ax, double *r) {
    if (ax < 0x3f490fdbu) {  // below pi/4
        *r = (double)mf_float(ax);
        return 0;
    }
    // |x| = m * 2^e with m a 24-bit integer. Bits of 2/pi of weight 2^-i
    // with i < e - 1 only add multiples of 4 to x * 2/pi, so a 128-bit
    // window from bit e - 1 on gives x * 2/pi mod 4 with 126 fraction bits.
    int e = (int)(ax >> 23) - 150;
    uint32_t m = (ax & 0x7fffffu) | 0x800000u;
    int p0 = e + 30;  // table bit of fraction bit e - 1 (word 0 is the padding)
    int w = p0 >> 5;
    int sh = p0 & 31;
    uint32_t win[4];
    for (int i = 0; i < 4; i++) {
        uint32_t hi = mf_two_over_pi_bits[w + i];
        uint32_t lo = mf_two_over_pi_bits[w + i + 1];
        win[i] = sh ? (hi << sh) | (lo >> (32 - sh)) : hi;
    }
    // P = m * window: 152 bits in p[0] (top) .. p[4]; its value is P * 2^-126.
    uint32_t p[5];
    uint64_t acc = 0;
    for (int i = 3; i >= 0; i--) {
        acc += (uint64_t)m * win[i];
        p[i + 1] = (uint32_t)acc;
        acc >>= 32;
    }
    p[0] = (uint32_t)acc;
    int q = (int)(p[1] >> 30) & 3;
    // The fraction, left-aligned in 128 bits.
    uint32_t f[4] = {
        (p[1] << 2) | (p[2] >> 30),
        (p[2] << 2) | (p[3] >> 30),
        (p[3] << 2) | (p[4] >> 30),
        p[4] << 2,
    };
    bool neg = (f[0] & 0x80000000u) != 0;
    if (neg) {
        // Past the half: round up to the next quadrant, r = -(1 - fraction).
        q = (q + 1) & 3;
        uint32_t carry = 1;
        for (int i = 3; i >= 0; i--) {
            uint32_t v = ~f[i] + carry;
            carry = (carry && v == 0) ? 1 : 0;
            f[i] = v;
        }
    }
    int shift = 0;
    while (f[0] == 0 && shift < 96) {
        f[0] = f[1];
        f[1] = f[2];
        f[2] = f[3];
        f[3] = 0;
        shift += 32;
    }
    if (f[0] == 0) {
        *r = 0.0;  // not reached: no float is a multiple of pi/2
        return q;
    }
    int lz = __builtin_clz(f[0]);
    if (lz) {
        f[0] = (f[0] << lz) | (f[1] >> (32 - lz));
        f[1] = (f[1] << lz) | (f[2] >> (32 - lz));
    }
    shift += lz;
    // The top 53 bits convert exactly; the fraction is top * 2^(-53 - shift).
    uint64_t top = (((uint64_t)f[0] << 32) | f[1]) >> 11;
    double v = (double)(int64_t)top * mf_pow2(-53 - shift) * MF_PIO2;
    *r = neg ? -v : v;
    return q;
}

double mf_sin_core(double r) {
    double z = r * r;
    return r + r * z * mf_poly(mf_poly_sin, LEN(mf_poly_sin), z);
}

double mf_cos_core(double r) {
    double z = r * r;
    return (1.0 - 0.5 * z) + z * z * mf_poly(mf_poly_cos, LEN(mf_poly_cos), z);
}

// atan(a) = atan(k/8) + atan((a - k/8) / (1 + a k/8)) with k/8 the nearest
// eighth, so the kernel sees |u| <= 1/16; above 1, pi/2 - atan(1/a).
double mf_atan_pos(double a) {
    bool inv = a > 1.0;
    if (inv) {
        a = 1.0 / a;
    }
    int k = (int)(a * 8.0 + 0.5);
    double u = a;
    if (k) {
        double c = (double)k * 0.125;
        u = (a - c) / (1.0 + a * c);
    }
    double z = u * u;
    double v = mf_atan_tab[k] + (u + u * z * mf_poly(mf_poly_atan, LEN(mf_poly_atan), z));
    return inv ? MF_PIO2 - v : v;
}

double mf_sinpi_d(double x) {
    // x = n/2 + r with |r| <= 1/4, both exact.
    double x2 = x * 2.0;
    int n = nearest_int(x2);
    double r = (x2 - (double)n) * 0.5;
    double a = r * MF_PI;
    switch (n & 3) {
        case 0:
            return mf_sin_core(a);
        case 1:
            return mf_cos_core(a);
        case 2:
            return -mf_sin_core(a);
        default:
            return -mf_cos_core(a);
    }
}
