// Exponentials, logarithms, powers and the hyperbolic functions.
#include "lib/mathf/mathf.h"
#include "lib/mathf/mathf_internal.h"
#include "lib/mathf/mathf_tables.h"

static inline float with_sign(double v, float like) {
    return (float)((mf_bits(like) >> 31) ? -v : v);
}

// Arguments beyond these give 0 or infinity whatever the rounding; inside
// them the double result rounds to the right float, infinities included.
float mathf_exp(float x) {
    if (mf_is_nan(x)) {
        return x + x;
    }
    if (x > 100.0f) {
        return mf_inf();
    }
    if (x < -110.0f) {
        return 0.0f;
    }
    return (float)mf_exp_d((double)x);
}

float mathf_exp2(float x) {
    if (mf_is_nan(x)) {
        return x + x;
    }
    if (x > 130.0f) {
        return mf_inf();
    }
    if (x < -160.0f) {
        return 0.0f;
    }
    return (float)mf_exp2_d((double)x);
}

float mathf_expm1(float x) {
    if (mf_is_nan(x)) {
        return x + x;
    }
    if (x > 100.0f) {
        return mf_inf();
    }
    if (x < -30.0f) {
        return -1.0f;
    }
    return (float)mf_expm1_d((double)x);
}

// The common special cases of the logarithms: NaN for NaN and x < 0, -inf
// for zeros, +inf for +inf. Returns true with *out set when one applies.
static inline bool log_special(float x, float *out) {
    uint32_t u = mf_bits(x);
    if ((u & 0x7fffffffu) == 0) {
        *out = -mf_inf();
    } else if (mf_is_nan(x)) {
        *out = x + x;
    } else if (u >> 31) {
        *out = mf_nan();
    } else if (u == MF_INF_BITS) {
        *out = x;
    } else {
        return false;
    }
    return true;
}

float mathf_log(float x) {
    float s;
    if (log_special(x, &s)) {
        return s;
    }
    return (float)mf_log_d((double)x);
}

float mathf_log2(float x) {
    float s;
    if (log_special(x, &s)) {
        return s;
    }
    return (float)mf_log2_d((double)x);
}

float mathf_log10(float x) {
    float s;
    if (log_special(x, &s)) {
        return s;
    }
    return (float)(mf_log_d((double)x) * MF_INV_LN10);
}

float mathf_log1p(float x) {
    if (mf_is_nan(x)) {
        return x + x;
    }
    if (x <= -1.0f) {
        return x == -1.0f ? -mf_inf() : mf_nan();
    }
    if (mf_bits(x) == MF_INF_BITS) {
        return x;
    }
    return (float)mf_log1p_d((double)x);
}

// 0 for a non-integer, 1 for an odd integer, 2 for an even integer.
static int integer_kind(float y) {
    float a = mf_fabs(y);
    if (a >= 16777216.0f) {
        return 2;  // every float from 2^24 up is even
    }
    if (mf_trunc(a) != a) {
        return 0;
    }
    return ((uint32_t)a & 1) ? 1 : 2;
}

// x^y = 2^(y log2 |x|), with the special cases of IEEE pow.
float mathf_pow(float x, float y) {
    uint32_t ux = mf_bits(x);
    uint32_t uy = mf_bits(y);
    uint32_t ax = ux & 0x7fffffffu;
    uint32_t ay = uy & 0x7fffffffu;
    if (ay == 0 || ux == 0x3f800000u) {
        return 1.0f;  // x^0 and 1^y, NaN included
    }
    if (ax > MF_INF_BITS || ay > MF_INF_BITS) {
        return x + y;
    }
    bool y_neg = (uy >> 31) != 0;
    if (ay == MF_INF_BITS) {
        if (ax == 0x3f800000u) {
            return 1.0f;  // (-1)^inf
        }
        return (ax < 0x3f800000u) == y_neg ? mf_inf() : 0.0f;
    }
    int kind = integer_kind(y);
    bool neg = (ux >> 31) != 0 && kind == 1;
    if (ax == 0) {
        float r = y_neg ? mf_inf() : 0.0f;
        return neg ? -r : r;
    }
    if (ax == MF_INF_BITS) {
        float r = y_neg ? 0.0f : mf_inf();
        return neg ? -r : r;
    }
    if ((ux >> 31) && kind == 0) {
        return mf_nan();
    }
    // Common exponents whose correctly rounded result is cheap.
    if (uy == 0x40000000u) {  // 2
        return (float)((double)x * (double)x);  // exact in double, rounded once
    }
    if (uy == 0x3f000000u && !(ux >> 31)) {  // 0.5 of a positive x
        return __builtin_sqrtf(x);
    }
    if (uy == 0x3f800000u) {  // 1
        return x;
    }
    if (uy == 0xbf800000u) {  // -1
        return 1.0f / x;
    }
    double t = (double)y * mf_log2_d((double)mf_float(ax));
    float r;
    if (t > 130.0) {
        r = mf_inf();
    } else if (t < -160.0) {
        r = 0.0f;
    } else {
        r = (float)mf_exp2_d(t);
    }
    return neg ? -r : r;
}

// sinh |x| = (E + E / (E + 1)) / 2 with E = e^|x| - 1: precise near 0.
float mathf_sinh(float x) {
    if (mf_is_special(mf_bits(x))) {
        return x + x;
    }
    double a = (double)mf_fabs(x);
    if (a > 100.0) {
        return with_sign(mf_inf(), x);
    }
    double e = mf_expm1_d(a);
    return with_sign(0.5 * (e + e / (e + 1.0)), x);
}

float mathf_cosh(float x) {
    if (mf_is_special(mf_bits(x))) {
        return x * x;  // +inf for infinities, NaN for NaN
    }
    double a = (double)mf_fabs(x);
    if (a > 100.0) {
        return mf_inf();
    }
    double e = mf_exp_d(a);
    return (float)(0.5 * (e + 1.0 / e));
}

// tanh |x| = E / (E + 2) with E = e^(2|x|) - 1; 1 once 1 - tanh is below
// half a unit of 1.
float mathf_tanh(float x) {
    if (mf_is_nan(x)) {
        return x + x;
    }
    double a = (double)mf_fabs(x);
    if (a > 10.0) {
        return with_sign(1.0, x);
    }
    double e = mf_expm1_d(2.0 * a);
    return with_sign(e / (e + 2.0), x);
}

// asinh |x| = log1p(a + a^2 / (1 + sqrt(1 + a^2))).
float mathf_asinh(float x) {
    if (mf_is_special(mf_bits(x))) {
        return x + x;
    }
    double a = (double)mf_fabs(x);
    double a2 = a * a;
    return with_sign(mf_log1p_d(a + a2 / (1.0 + mf_sqrt_d(1.0 + a2))), x);
}

// acosh x = log1p(t + sqrt(t (t + 2))) with t = x - 1, exact.
float mathf_acosh(float x) {
    if (mf_is_nan(x)) {
        return x + x;
    }
    if (x < 1.0f) {
        return mf_nan();
    }
    if (mf_bits(x) == MF_INF_BITS) {
        return x;
    }
    double t = (double)x - 1.0;
    return (float)mf_log1p_d(t + mf_sqrt_d(t * (t + 2.0)));
}

// atanh |x| = log1p(2a / (1 - a)) / 2.
float mathf_atanh(float x) {
    if (mf_is_nan(x)) {
        return x + x;
    }
    double a = (double)mf_fabs(x);
    if (a > 1.0) {
        return mf_nan();
    }
    if (a == 1.0) {
        return with_sign(mf_inf(), x);
    }
    return with_sign(0.5 * mf_log1p_d(2.0 * a / (1.0 - a)), x);
}
