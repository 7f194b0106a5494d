// Shared pieces of the maths library: bit access and the double-precision
// cores the float functions are built from. Every core works in IEEE double
// with + - * / only, so it gives the same bits wherever it runs; its error
// is far below a float's half unit, so rounding its result to float once
// gives the correctly rounded float or, rarely, its neighbour.
#pragma once

#include <stdint.h>
#include <string.h>

#include "lib/mathf/mathf_tables.h"

static inline uint32_t mf_bits(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}
static inline float mf_float(uint32_t u) {
    float f;
    memcpy(&f, &u, 4);
    return f;
}
static inline uint64_t mf_dbits(double d) {
    uint64_t u;
    memcpy(&u, &d, 8);
    return u;
}
static inline double mf_double(uint64_t u) {
    double d;
    memcpy(&d, &u, 8);
    return d;
}

#define MF_INF_BITS 0x7f800000u
#define MF_NAN_BITS 0x7fc00000u
static inline float mf_inf(void) { return mf_float(MF_INF_BITS); }
static inline float mf_nan(void) { return mf_float(MF_NAN_BITS); }
// NaN, infinity: the exponent field is all ones.
static inline bool mf_is_special(uint32_t u) { return (u & MF_INF_BITS) == MF_INF_BITS; }
static inline bool mf_is_nan(float x) { return (mf_bits(x) & 0x7fffffffu) > MF_INF_BITS; }

// |x|, and x rounded toward zero to an integer (exact).
static inline float mf_fabs(float x) { return mf_float(mf_bits(x) & 0x7fffffffu); }
static inline float mf_trunc(float x) {
    uint32_t u = mf_bits(x);
    int e = (int)((u >> 23) & 0xff) - 127;
    if (e >= 23) {
        return x;  // integral already, or inf/NaN
    }
    if (e < 0) {
        return mf_float(u & 0x80000000u);
    }
    return mf_float(u & ~(0x7fffffu >> e));
}

// 2^e as a double, for -1022 <= e <= 1023.
static inline double mf_pow2(int e) {
    return mf_double((uint64_t)(e + 1023) << 52);
}

// Horner evaluation of c[0] + c[1] t + ... + c[n-1] t^(n-1).
static inline double mf_poly(const double *c, int n, double t) {
    double s = c[n - 1];
    for (int i = n - 2; i >= 0; i--) {
        s = s * t + c[i];
    }
    return s;
}

// Reduction of |x| for the trigonometric functions: the float with bits ax
// (finite, sign cleared) is q * pi/2 + r with |r| <= pi/4 (a little more at
// the edge); returns q mod 4 and stores r. Exact to far below a float unit
// for every float, however large.
int mf_reduce_pio2(uint32_t ax, double *r);
// sin(pi x) for a double x holding a float value with |x| < 2^23.
double mf_sinpi_d(double x);

// ---- Kernels (inline, so that doubles stay in registers) ------------------------

#define MF_LEN(a) ((int)(sizeof(a) / sizeof((a)[0])))

// The nearest integer of a double with |v| < 2^31 (halves away from zero).
static inline int mf_nearest_int(double v) {
    return (int)(v >= 0 ? v + 0.5 : v - 0.5);
}

// 2^t for |t| < 1000: 2^e * 2^(j/64) * 2^f with t = e + j/64 + f and
// |f| <= 1/128, a table value and a short polynomial for 2^f - 1.
static inline double mf_exp2_d(double t) {
    double tn = t * 64.0;
    int n = mf_nearest_int(tn);
    double f = (tn - (double)n) * (1.0 / 64.0);
    double p = f * mf_poly(mf_poly_exp2, MF_LEN(mf_poly_exp2), f);
    double tj = mf_exp2_tab[n & 63];
    int e = n >> 6;  // floor division by 64
    double v = tj + tj * p;
    // e can reach the subnormal doubles only for arguments no float result needs.
    if (e < -1022) {
        return v * mf_pow2(e + 600) * mf_pow2(-600);
    }
    return v * mf_pow2(e);
}

// e^x and e^x - 1 (relative precision near 0) for |x| < 690.
static inline double mf_exp_d(double x) {
    return mf_exp2_d(x * MF_INV_LN2);
}

static inline double mf_expm1_d(double x) {
    double tn = x * MF_INV_LN2 * 64.0;
    int n = mf_nearest_int(tn);
    double f = (tn - (double)n) * (1.0 / 64.0);
    double p = f * mf_poly(mf_poly_exp2, MF_LEN(mf_poly_exp2), f);
    if (n == 0) {
        return p;  // 2^f - 1 itself, relative precision kept
    }
    double s = mf_exp2_tab[n & 63] * mf_pow2(n >> 6);
    return (s - 1.0) + s * p;
}

// log(1 + r) for |r| < 0.0079.
static inline double mf_log1p_small(double r) {
    return r + r * r * mf_poly(mf_poly_log, MF_LEN(mf_poly_log), r);
}

// x = 2^k * m with m in [0.703125, 1.40625); returns log(m) and sets *k.
// m falls in one of 128 bins (1/256 wide below 1, 1/128 from 1 up); with
// the bin's invc near 1/m, log(m) = -log(invc) + log(1 + (m invc - 1)).
static inline double mf_log_reduced(double x, int *k) {
    const uint64_t start = 0x3fe6800000000000ull;  // 0.703125
    uint64_t u = mf_dbits(x);
    uint64_t tmp = u - start;
    *k = (int)((int64_t)tmp >> 52);
    int i = (int)((tmp >> 45) & 127);
    double m = mf_double(u - (tmp & 0xfff0000000000000ull));
    double r = m * (double)mf_log_invc[i] - 1.0;
    return mf_log_logc[i] + mf_log1p_small(r);
}

// Logarithms of a positive, finite, normal double: natural, base 2 (with
// the relative precision pow needs, exact for powers of two), and log(1 + v)
// for finite v > -1 with relative precision near 0.
static inline double mf_log_d(double x) {
    int k;
    double lm = mf_log_reduced(x, &k);
    return (double)k * MF_LN2 + lm;
}

static inline double mf_log2_d(double x) {
    int k;
    double lm = mf_log_reduced(x, &k);
    return (double)k + lm * MF_INV_LN2;
}

static inline double mf_log1p_d(double v) {
    if (v > -0.0078 && v < 0.0078) {
        return mf_log1p_small(v);
    }
    return mf_log_d(1.0 + v);
}

// Square root of a non-negative finite double (relative error below 2^-47):
// one Newton step from the float square root of the scaled argument.
static inline double mf_sqrt_d(double a) {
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

// sin and cos of |r| <= pi/4 (a little beyond is fine).
static inline double mf_sin_core(double r) {
    double z = r * r;
    return r + r * z * mf_poly(mf_poly_sin, MF_LEN(mf_poly_sin), z);
}

static inline double mf_cos_core(double r) {
    double z = r * r;
    return (1.0 - 0.5 * z) + z * z * mf_poly(mf_poly_cos, MF_LEN(mf_poly_cos), z);
}

// atan of a >= 0 (infinity included): atan(k/8) + atan((a - k/8) / (1 +
// a k/8)) with k/8 the nearest eighth, so the kernel sees |u| <= 1/16;
// above 1, pi/2 - atan(1/a).
static inline double mf_atan_pos(double a) {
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
    double v = mf_atan_tab[k] + (u + u * z * mf_poly(mf_poly_atan, MF_LEN(mf_poly_atan), z));
    return inv ? MF_PIO2 - v : v;
}
