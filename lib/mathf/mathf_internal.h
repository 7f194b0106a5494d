// Shared pieces of the maths library: bit access and the double-precision
// cores the float functions are built from. Every core works in IEEE double
// with + - * / only, so it gives the same bits wherever it runs; its error
// is far below a float's half unit, so rounding its result to float once
// gives the correctly rounded float or, rarely, its neighbour.
#pragma once

#include <stdint.h>
#include <string.h>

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

// 2^t for |t| < 1000.
double mf_exp2_d(double t);
// e^x for |x| < 690.
double mf_exp_d(double x);
// e^x - 1 for |x| < 690, with relative precision near 0.
double mf_expm1_d(double x);
// Natural logarithm of a positive, finite, normal double.
double mf_log_d(double x);
// Base-2 logarithm of a positive, finite, normal double, with the relative
// precision pow needs (exact for powers of two).
double mf_log2_d(double x);
// log(1 + v) for v > -1 (finite), with relative precision near 0.
double mf_log1p_d(double v);
// Square root of a non-negative finite double (relative error below 2^-47).
double mf_sqrt_d(double a);

// Reduction of |x| for the trigonometric functions: the float with bits ax
// (finite, sign cleared) is q * pi/2 + r with |r| <= pi/4 (a little more at
// the edge); returns q mod 4 and stores r. Exact to far below a float unit
// for every float, however large.
int mf_reduce_pio2(uint32_t ax, double *r);
// sin and cos of |r| <= pi/4 (a little beyond is fine).
double mf_sin_core(double r);
double mf_cos_core(double r);
// atan of a >= 0 (infinity included).
double mf_atan_pos(double a);
// sin(pi x) for a double x holding a float value with |x| < 2^23.
double mf_sinpi_d(double x);
