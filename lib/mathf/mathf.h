// Single-precision maths functions that give the same bits on every
// platform: each result is within one unit in the last place of the
// correctly rounded value (most are correctly rounded), computed with IEEE
// double arithmetic (+ - * / and float square root only) and tables of our
// own, so the board and the PC build print the same digits.
//
// Special values follow the usual IEEE conventions: NaN in gives NaN out,
// results beyond the float range are infinities, poles give infinities
// (or NaN where the sign is undefined), arguments outside a domain give NaN.
// Nothing here raises, sets errno or reads the rounding mode.
#ifndef KORVANE_MATHF_H
#define KORVANE_MATHF_H

#ifdef __cplusplus
extern "C" {
#endif

// Exact operations.
float mathf_fabs(float x);
float mathf_copysign(float x, float y);
float mathf_trunc(float x);
float mathf_floor(float x);
float mathf_ceil(float x);
float mathf_fmod(float x, float y);
// Mantissa in [0.5, 1) with x = mantissa * 2^*exp; 0, inf and NaN give
// themselves and *exp = 0.
float mathf_frexp(float x, int *exp);
// x * 2^exp, rounded once (to nearest, ties to even).
float mathf_ldexp(float x, int exp);
// Fractional part (with the sign of x); the integral part goes to *ipart.
float mathf_modf(float x, float *ipart);
float mathf_sqrt(float x);

float mathf_hypot(float x, float y);
float mathf_exp(float x);
float mathf_exp2(float x);
float mathf_expm1(float x);
float mathf_log(float x);
float mathf_log2(float x);
float mathf_log10(float x);
float mathf_log1p(float x);
float mathf_pow(float x, float y);

float mathf_sin(float x);
float mathf_cos(float x);
float mathf_tan(float x);
float mathf_asin(float x);
float mathf_acos(float x);
float mathf_atan(float x);
float mathf_atan2(float y, float x);

float mathf_sinh(float x);
float mathf_cosh(float x);
float mathf_tanh(float x);
float mathf_asinh(float x);
float mathf_acosh(float x);
float mathf_atanh(float x);

float mathf_erf(float x);
float mathf_erfc(float x);
float mathf_tgamma(float x);
float mathf_lgamma(float x);

#ifdef __cplusplus
}
#endif

#endif
