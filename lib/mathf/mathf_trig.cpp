// Trigonometric functions and their inverses.
#include "lib/mathf/mathf.h"
#include "lib/mathf/mathf_internal.h"
#include "lib/mathf/mathf_tables.h"

float mathf_sin(float x) {
    uint32_t u = mf_bits(x);
    uint32_t ax = u & 0x7fffffffu;
    if (mf_is_special(ax)) {
        return x - x;  // NaN for infinities and NaN
    }
    double r;
    int q = mf_reduce_pio2(ax, &r);
    double s = (q & 1) ? mf_cos_core(r) : mf_sin_core(r);
    if ((q & 2) != 0) {
        s = -s;
    }
    return (float)((u >> 31) ? -s : s);
}

float mathf_cos(float x) {
    uint32_t ax = mf_bits(x) & 0x7fffffffu;
    if (mf_is_special(ax)) {
        return x - x;
    }
    double r;
    int q = mf_reduce_pio2(ax, &r);
    double c = (q & 1) ? mf_sin_core(r) : mf_cos_core(r);
    if (q == 1 || q == 2) {
        c = -c;
    }
    return (float)c;
}

float mathf_tan(float x) {
    uint32_t u = mf_bits(x);
    uint32_t ax = u & 0x7fffffffu;
    if (mf_is_special(ax)) {
        return x - x;
    }
    double r;
    int q = mf_reduce_pio2(ax, &r);
    double s = mf_sin_core(r);
    double c = mf_cos_core(r);
    double t = (q & 1) ? -c / s : s / c;
    return (float)((u >> 31) ? -t : t);
}

float mathf_atan(float x) {
    if (mf_is_nan(x)) {
        return x + x;
    }
    double a = (double)mf_fabs(x);
    double v = mf_atan_pos(a);
    return (float)((mf_bits(x) >> 31) ? -v : v);
}

// asin(x) = atan(x / sqrt(1 - x^2)); 1 - x^2 is exact in double where it
// matters (|x| >= 1/sqrt(2)).
float mathf_asin(float x) {
    if (mf_is_nan(x)) {
        return x + x;
    }
    double a = (double)mf_fabs(x);
    if (a > 1.0) {
        return mf_nan();
    }
    double v = a == 1.0 ? MF_PIO2 : mf_atan_pos(a / mf_sqrt_d(1.0 - a * a));
    return (float)((mf_bits(x) >> 31) ? -v : v);
}

float mathf_acos(float x) {
    if (mf_is_nan(x)) {
        return x + x;
    }
    double d = (double)x;
    if (d > 1.0 || d < -1.0) {
        return mf_nan();
    }
    if (d == 1.0) {
        return 0.0f;
    }
    if (d == 0.0) {
        return (float)MF_PIO2;
    }
    double s = mf_sqrt_d(1.0 - d * d);
    double v = d > 0 ? mf_atan_pos(s / d) : MF_PI - mf_atan_pos(s / -d);
    return (float)v;
}

float mathf_atan2(float y, float x) {
    if (mf_is_nan(x) || mf_is_nan(y)) {
        return x + y;
    }
    bool ny = (mf_bits(y) >> 31) != 0;
    bool nx = (mf_bits(x) >> 31) != 0;
    double ay = (double)mf_fabs(y);
    double ax = (double)mf_fabs(x);
    double v;
    if (ay == 0.0) {
        v = nx ? MF_PI : 0.0;  // the sign of a zero x decides
    } else if (ax == 0.0) {
        v = MF_PIO2;
    } else if (mf_is_special(mf_bits(x)) && mf_is_special(mf_bits(y))) {
        v = nx ? MF_3PIO4 : MF_PIO4;
    } else {
        v = ay <= ax ? mf_atan_pos(ay / ax) : MF_PIO2 - mf_atan_pos(ax / ay);
        if (nx) {
            v = MF_PI - v;
        }
    }
    return (float)(ny ? -v : v);
}
