// The error function and its complement, and the gamma function and its
// logarithm.
#include "lib/mathf/mathf.h"
#include "lib/mathf/mathf_internal.h"
#include "lib/mathf/mathf_tables.h"

// erf(x) = x P(x^2) for |x| <= 1.
static double erf_small(double x) {
    return x * mf_poly(mf_poly_erf, MF_LEN(mf_poly_erf), x * x);
}

// erfc(x) for 1 <= x < 10.1: exp(-x^2) times a smooth factor, fitted on
// half-unit intervals up to 4 and in 1/x^2 beyond.
static double erfc_large(double x) {
    double f;
    if (x < 4.0) {
        int i = (int)((x - 1.0) * 2.0);
        f = mf_poly(mf_poly_erfc_mid + 10 * i, 10, x - (1.25 + 0.5 * i));
    } else {
        const double *c = mf_poly_erfc_tail + (x < 6.5 ? 0 : 8);
        f = mf_poly(c, 8, 1.0 / (x * x)) / x;
    }
    return mf_exp_d(-(x * x)) * f;  // x^2 is exact for a float x
}

float mathf_erf(float x) {
    if (mf_is_nan(x)) {
        return x + x;
    }
    double d = (double)x;
    double a = (double)mf_fabs(x);
    if (a <= 1.0) {
        return (float)erf_small(d);
    }
    // From 3.92 on, 1 - erf(x) is below half a unit of 1.
    double v = a < 3.92 ? 1.0 - erfc_large(a) : 1.0;
    return (float)(d < 0 ? -v : v);
}

float mathf_erfc(float x) {
    if (mf_is_nan(x)) {
        return x + x;
    }
    double d = (double)x;
    if (d >= -1.0 && d <= 1.0) {
        return (float)(1.0 - erf_small(d));
    }
    if (d > 0) {
        return d < 10.1 ? (float)erfc_large(d) : 0.0f;
    }
    return d > -10.1 ? (float)(2.0 - erfc_large(-d)) : 2.0f;
}

// log Gamma(z) for z >= 8: the asymptotic series.
static double lgamma_stirling(double z) {
    double w = 1.0 / (z * z);
    return (z - 0.5) * mf_log_d(z) - z + MF_HALF_LN_2PI + mf_poly(mf_stirling, MF_LEN(mf_stirling), w) / z;
}

// Shifts 0 < x < 8 up to z >= 8: Gamma(x) = Gamma(z) / (x (x+1) ... (z-1)).
static double shift_up(double x, double *z) {
    double prod = 1.0;
    while (x < 8.0) {
        prod *= x;
        x += 1.0;
    }
    *z = x;
    return prod;
}

// log Gamma(x) for finite x > 0; near the zeros at 1 and 2 by fits in x - 1
// and x - 2 that keep the relative precision.
static double lgamma_pos(double x) {
    if (x >= 0.875 && x <= 1.125) {
        double t = x - 1.0;
        return t * mf_poly(mf_poly_lgamma1, MF_LEN(mf_poly_lgamma1), t) + 0.0;  // lgamma(1) is +0
    }
    if (x >= 1.75 && x <= 2.25) {
        double t = x - 2.0;
        return t * mf_poly(mf_poly_lgamma2, MF_LEN(mf_poly_lgamma2), t);
    }
    if (x >= 8.0) {
        return lgamma_stirling(x);
    }
    double z;
    double prod = shift_up(x, &z);
    return lgamma_stirling(z) - mf_log_d(prod);
}

// Gamma(x) for 0 < x <= 45; factorials are exact where double holds them.
static double gamma_pos(double x) {
    if (x <= 36.0 && x == (double)(int)x) {
        double f = 1.0;
        for (int i = 2; i < (int)x; i++) {
            f *= i;
        }
        return f;
    }
    if (x >= 8.0) {
        return mf_exp_d(lgamma_stirling(x));
    }
    double z;
    double prod = shift_up(x, &z);
    return mf_exp_d(lgamma_stirling(z)) / prod;
}

static bool is_integer(float x) {
    return mf_trunc(x) == x;
}

float mathf_tgamma(float x) {
    uint32_t u = mf_bits(x);
    if (mf_is_special(u)) {
        return u == MF_INF_BITS ? x : x - x;  // +inf; NaN for -inf and NaN
    }
    if ((u & 0x7fffffffu) == 0) {
        return mathf_copysign(mf_inf(), x);  // pole at zero, signed
    }
    double d = (double)x;
    if (d > 0) {
        return d > 40.0 ? mf_inf() : (float)gamma_pos(d);
    }
    if (is_integer(x)) {
        return mf_nan();
    }
    // Reflection: Gamma(x) = pi / (sin(pi x) Gamma(1 - x)). Below -43 even
    // the floats next to a pole give less than half the smallest float
    // (1 / (43! * 2^-18)); above it, results next to the poles are subnormals.
    double s = mf_sinpi_d(d);
    if (d < -43.0) {
        return s < 0 ? -0.0f : 0.0f;
    }
    return (float)(MF_PI / (s * gamma_pos(1.0 - d)));
}

float mathf_lgamma(float x) {
    uint32_t u = mf_bits(x);
    if (mf_is_special(u)) {
        return x * x;  // +inf for infinities, NaN for NaN
    }
    if ((u & 0x7fffffffu) == 0) {
        return mf_inf();
    }
    double d = (double)x;
    if (d > 0) {
        return (float)lgamma_pos(d);
    }
    if (is_integer(x)) {
        return mf_inf();
    }
    // log |Gamma(x)| = log(pi / |sin(pi x)|) - log Gamma(1 - x).
    double s = mf_sinpi_d(d);
    if (s < 0) {
        s = -s;
    }
    return (float)(mf_log_d(MF_PI / s) - lgamma_pos(1.0 - d));
}
