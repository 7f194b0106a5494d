// The exact operations (sign, rounding to integers, remainder, exponent
// access) and the square root and hypotenuse.
#include "lib/mathf/mathf.h"
#include "lib/mathf/mathf_internal.h"

float mathf_fabs(float x) {
    return mf_fabs(x);
}

float mathf_copysign(float x, float y) {
    return mf_float((mf_bits(x) & 0x7fffffffu) | (mf_bits(y) & 0x80000000u));
}

float mathf_trunc(float x) {
    return mf_trunc(x);
}

float mathf_floor(float x) {
    float t = mf_trunc(x);
    return (x < 0.0f && t != x) ? t - 1.0f : t;
}

float mathf_ceil(float x) {
    float t = mf_trunc(x);
    return (x > 0.0f && t != x) ? t + 1.0f : t;
}

// Integer mantissa and exponent of a finite non-zero |x|: |x| = m * 2^e.
static void split(uint32_t ax, uint32_t *m, int *e) {
    int be = (int)(ax >> 23);
    if (be == 0) {
        *m = ax;
        *e = -149;
    } else {
        *m = (ax & 0x7fffffu) | 0x800000u;
        *e = be - 150;
    }
}

// The exact remainder x - n y with n = trunc(x / y): long division of the
// integer mantissas, 32 bits at a time.
float mathf_fmod(float x, float y) {
    uint32_t ax = mf_bits(x) & 0x7fffffffu;
    uint32_t ay = mf_bits(y) & 0x7fffffffu;
    if (mf_is_special(ax) || ay > MF_INF_BITS || ay == 0) {
        return mf_nan();
    }
    if (ay == MF_INF_BITS || ax < ay) {
        return x;
    }
    uint32_t sign = mf_bits(x) & 0x80000000u;
    if (ax == ay) {
        return mf_float(sign);
    }
    uint32_t mx, my;
    int ex, ey;
    split(ax, &mx, &ex);
    split(ay, &my, &ey);
    uint64_t rem = mx % my;
    int d = ex - ey;  // >= 0 since |x| > |y|
    while (d > 0 && rem != 0) {
        int step = d < 32 ? d : 32;
        rem = (rem << step) % my;
        d -= step;
    }
    // rem * 2^ey is exactly a float (it is below |y| and a multiple of its unit).
    float r = (float)((double)rem * mf_pow2(ey));
    return mf_float(mf_bits(r) | sign);
}

float mathf_frexp(float x, int *exp) {
    uint32_t u = mf_bits(x);
    uint32_t ax = u & 0x7fffffffu;
    *exp = 0;
    if (ax == 0 || mf_is_special(ax)) {
        return x;
    }
    int adj = 0;
    if (ax < 0x00800000u) {  // subnormal: scale into the normal range
        u = mf_bits(x * 0x1p25f);
        adj = -25;
    }
    *exp = (int)((u >> 23) & 0xff) - 126 + adj;
    return mf_float((u & 0x807fffffu) | 0x3f000000u);
}

float mathf_ldexp(float x, int exp) {
    uint32_t ax = mf_bits(x) & 0x7fffffffu;
    if (ax == 0 || mf_is_special(ax)) {
        return x;
    }
    // Beyond +-400 every float result is 0 or infinity already; within it
    // the double product is exact and rounds once to float.
    if (exp > 400) {
        exp = 400;
    } else if (exp < -400) {
        exp = -400;
    }
    return (float)((double)x * mf_pow2(exp));
}

float mathf_modf(float x, float *ipart) {
    uint32_t ax = mf_bits(x) & 0x7fffffffu;
    if (ax > MF_INF_BITS) {
        *ipart = x;
        return x;
    }
    float t = mf_trunc(x);
    *ipart = t;
    if (ax == MF_INF_BITS) {
        return mathf_copysign(0.0f, x);
    }
    return mathf_copysign(x - t, x);
}

float mathf_sqrt(float x) {
    if (x < 0.0f) {
        return mf_nan();
    }
    return __builtin_sqrtf(x);  // IEEE square root: correctly rounded everywhere
}

float mathf_hypot(float x, float y) {
    uint32_t ax = mf_bits(x) & 0x7fffffffu;
    uint32_t ay = mf_bits(y) & 0x7fffffffu;
    if (ax == MF_INF_BITS || ay == MF_INF_BITS) {
        return mf_inf();
    }
    if (ax > MF_INF_BITS || ay > MF_INF_BITS) {
        return mf_nan();
    }
    double dx = (double)x;
    double dy = (double)y;
    return (float)mf_sqrt_d(dx * dx + dy * dy);  // the squares are exact in double
}
