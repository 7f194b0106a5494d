// The math module: single-precision functions and constants over the
// firmware's own maths library (lib/mathf), so every build gives the same
// digits. Arguments convert as float() converts them; results are new
// floats (or ints for ceil, floor and trunc).
#include <math.h>

#include "lib/mathf/mathf.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/runtime.h"

#ifndef NX_REGISTER_MODULE
#define NX_REGISTER_MODULE(table, position, name, obj)
#endif

NX_NORETURN static void math_domain_error(void) {
    nx_raise_ValueError(NX_ERROR_TEXT("math domain error"));
}

// The domain check: NaN from an argument that is not NaN, or an infinity
// from finite arguments, is an error.
static nx_obj_t checked1(nx_float_t x, nx_float_t r) {
    if ((isnan(r) && !isnan(x)) || (isinf(r) && isfinite(x))) {
        math_domain_error();
    }
    return nx_obj_new_float(r);
}

static nx_obj_t checked2(nx_float_t x, nx_float_t y, nx_float_t r) {
    if ((isnan(r) && !isnan(x) && !isnan(y)) || (isinf(r) && isfinite(x) && isfinite(y))) {
        math_domain_error();
    }
    return nx_obj_new_float(r);
}

#define MATH_FUN_1(py_name, fn)                                            \
    static nx_obj_t math_##py_name(nx_obj_t x_in) {                        \
        nx_float_t x = nx_obj_get_float(x_in);                             \
        return checked1(x, fn(x));                                         \
    }                                                                      \
    static NX_DEFINE_CONST_FUN_OBJ_1(math_##py_name##_obj, math_##py_name)

#define MATH_FUN_2(py_name, fn)                                            \
    static nx_obj_t math_##py_name(nx_obj_t x_in, nx_obj_t y_in) {         \
        nx_float_t x = nx_obj_get_float(x_in);                             \
        nx_float_t y = nx_obj_get_float(y_in);                             \
        return checked2(x, y, fn(x, y));                                   \
    }                                                                      \
    static NX_DEFINE_CONST_FUN_OBJ_2(math_##py_name##_obj, math_##py_name)

// An int (or bool) is already integral: it comes back as that int rather
// than through a float, which would round ints beyond 2^24.
static nx_obj_t integral_int(nx_obj_t x) {
    if (nx_obj_is_bool(x)) {
        return NX_OBJ_NEW_SMALL_INT(x == nx_const_true);
    }
    return nx_obj_is_int(x) ? x : NX_OBJ_NULL;
}

#define MATH_FUN_TO_INT(py_name, fn)                                       \
    static nx_obj_t math_##py_name(nx_obj_t x_in) {                        \
        nx_obj_t i = integral_int(x_in);                                   \
        if (i != NX_OBJ_NULL) {                                            \
            return i;                                                      \
        }                                                                  \
        return nx_obj_new_int_from_float(fn(nx_obj_get_float(x_in)));      \
    }                                                                      \
    static NX_DEFINE_CONST_FUN_OBJ_1(math_##py_name##_obj, math_##py_name)

#define MATH_FUN_BOOL(py_name, test)                                       \
    static nx_obj_t math_##py_name(nx_obj_t x_in) {                        \
        nx_float_t x = nx_obj_get_float(x_in);                             \
        return nx_obj_new_bool(test);                                      \
    }                                                                      \
    static NX_DEFINE_CONST_FUN_OBJ_1(math_##py_name##_obj, math_##py_name)

static nx_obj_t math_sqrt(nx_obj_t x_in) {
    nx_float_t x = nx_obj_get_float(x_in);
    if (x < 0.0f) {
        math_domain_error();
    }
    return nx_obj_new_float(mathf_sqrt(x));
}
static NX_DEFINE_CONST_FUN_OBJ_1(math_sqrt_obj, math_sqrt);

MATH_FUN_2(pow, mathf_pow);
MATH_FUN_1(exp, mathf_exp);

// log(x) or log(x) / log(base), each logarithm a float.
static nx_obj_t math_log(size_t n_args, const nx_obj_t *args) {
    nx_float_t x = nx_obj_get_float(args[0]);
    if (x <= 0.0f) {
        math_domain_error();
    }
    nx_float_t l = mathf_log(x);
    if (n_args == 1) {
        return nx_obj_new_float(l);
    }
    nx_float_t base = nx_obj_get_float(args[1]);
    if (base <= 0.0f) {
        math_domain_error();
    }
    if (base == 1.0f) {
        nx_raise_msg(&nx_type_ZeroDivisionError, NX_ERROR_TEXT("division by zero"));
    }
    return nx_obj_new_float(l / mathf_log(base));
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(math_log_obj, 1, 2, math_log);

MATH_FUN_1(cos, mathf_cos);
MATH_FUN_1(sin, mathf_sin);
MATH_FUN_1(tan, mathf_tan);
MATH_FUN_1(acos, mathf_acos);
MATH_FUN_1(asin, mathf_asin);
MATH_FUN_1(atan, mathf_atan);
MATH_FUN_2(atan2, mathf_atan2);
MATH_FUN_TO_INT(ceil, mathf_ceil);
MATH_FUN_TO_INT(floor, mathf_floor);
MATH_FUN_TO_INT(trunc, mathf_trunc);
MATH_FUN_2(copysign, mathf_copysign);
MATH_FUN_1(fabs, mathf_fabs);
MATH_FUN_2(fmod, mathf_fmod);

static nx_obj_t math_frexp(nx_obj_t x_in) {
    int e;
    nx_float_t m = mathf_frexp(nx_obj_get_float(x_in), &e);
    nx_obj_t items[2] = {nx_obj_new_float(m), NX_OBJ_NEW_SMALL_INT(e)};
    return nx_obj_new_tuple(2, items);
}
static NX_DEFINE_CONST_FUN_OBJ_1(math_frexp_obj, math_frexp);

static nx_obj_t math_ldexp(nx_obj_t x_in, nx_obj_t exp_in) {
    nx_float_t x = nx_obj_get_float(x_in);
    return nx_obj_new_float(mathf_ldexp(x, (int)nx_obj_get_int(exp_in)));
}
static NX_DEFINE_CONST_FUN_OBJ_2(math_ldexp_obj, math_ldexp);

static nx_obj_t math_modf(nx_obj_t x_in) {
    nx_float_t ipart;
    nx_float_t frac = mathf_modf(nx_obj_get_float(x_in), &ipart);
    nx_obj_t items[2] = {nx_obj_new_float(frac), nx_obj_new_float(ipart)};
    return nx_obj_new_tuple(2, items);
}
static NX_DEFINE_CONST_FUN_OBJ_1(math_modf_obj, math_modf);

MATH_FUN_BOOL(isfinite, mathf_fabs(x) <= 0x1.fffffep+127f);
MATH_FUN_BOOL(isinf, mathf_fabs(x) > 0x1.fffffep+127f);
MATH_FUN_BOOL(isnan, isnan(x));

// x times pi/180 (0x3c8efa35) and times 180/pi (0x42652ee0, one unit below
// the nearest float), as single-precision products.
static nx_obj_t math_radians(nx_obj_t x_in) {
    return nx_obj_new_float(nx_obj_get_float(x_in) * 0x1.1df46ap-6f);
}
static NX_DEFINE_CONST_FUN_OBJ_1(math_radians_obj, math_radians);

static nx_obj_t math_degrees(nx_obj_t x_in) {
    return nx_obj_new_float(nx_obj_get_float(x_in) * 0x1.ca5dcp+5f);
}
static NX_DEFINE_CONST_FUN_OBJ_1(math_degrees_obj, math_degrees);

static const nx_rom_map_elem_t math_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_math)},
    {NX_ROM_QSTR(NX_QSTR_e), NX_OBJ_NEW_CONST_FLOAT(0x402df854u)},
    {NX_ROM_QSTR(NX_QSTR_pi), NX_OBJ_NEW_CONST_FLOAT(0x40490fdbu)},
    {NX_ROM_QSTR(NX_QSTR_sqrt), NX_ROM_PTR(&math_sqrt_obj)},
    {NX_ROM_QSTR(NX_QSTR_pow), NX_ROM_PTR(&math_pow_obj)},
    {NX_ROM_QSTR(NX_QSTR_exp), NX_ROM_PTR(&math_exp_obj)},
    {NX_ROM_QSTR(NX_QSTR_log), NX_ROM_PTR(&math_log_obj)},
    {NX_ROM_QSTR(NX_QSTR_cos), NX_ROM_PTR(&math_cos_obj)},
    {NX_ROM_QSTR(NX_QSTR_sin), NX_ROM_PTR(&math_sin_obj)},
    {NX_ROM_QSTR(NX_QSTR_tan), NX_ROM_PTR(&math_tan_obj)},
    {NX_ROM_QSTR(NX_QSTR_acos), NX_ROM_PTR(&math_acos_obj)},
    {NX_ROM_QSTR(NX_QSTR_asin), NX_ROM_PTR(&math_asin_obj)},
    {NX_ROM_QSTR(NX_QSTR_atan), NX_ROM_PTR(&math_atan_obj)},
    {NX_ROM_QSTR(NX_QSTR_atan2), NX_ROM_PTR(&math_atan2_obj)},
    {NX_ROM_QSTR(NX_QSTR_ceil), NX_ROM_PTR(&math_ceil_obj)},
    {NX_ROM_QSTR(NX_QSTR_floor), NX_ROM_PTR(&math_floor_obj)},
    {NX_ROM_QSTR(NX_QSTR_trunc), NX_ROM_PTR(&math_trunc_obj)},
    {NX_ROM_QSTR(NX_QSTR_copysign), NX_ROM_PTR(&math_copysign_obj)},
    {NX_ROM_QSTR(NX_QSTR_fabs), NX_ROM_PTR(&math_fabs_obj)},
    {NX_ROM_QSTR(NX_QSTR_fmod), NX_ROM_PTR(&math_fmod_obj)},
    {NX_ROM_QSTR(NX_QSTR_frexp), NX_ROM_PTR(&math_frexp_obj)},
    {NX_ROM_QSTR(NX_QSTR_ldexp), NX_ROM_PTR(&math_ldexp_obj)},
    {NX_ROM_QSTR(NX_QSTR_modf), NX_ROM_PTR(&math_modf_obj)},
    {NX_ROM_QSTR(NX_QSTR_isfinite), NX_ROM_PTR(&math_isfinite_obj)},
    {NX_ROM_QSTR(NX_QSTR_isinf), NX_ROM_PTR(&math_isinf_obj)},
    {NX_ROM_QSTR(NX_QSTR_isnan), NX_ROM_PTR(&math_isnan_obj)},
    {NX_ROM_QSTR(NX_QSTR_radians), NX_ROM_PTR(&math_radians_obj)},
    {NX_ROM_QSTR(NX_QSTR_degrees), NX_ROM_PTR(&math_degrees_obj)},
};
static NX_DEFINE_CONST_DICT(math_module_globals, math_module_globals_table);

extern const nx_obj_module_t nx_module_math;
const nx_obj_module_t nx_module_math = {{&nx_type_module}, (nx_obj_dict_t *)&math_module_globals};

NX_REGISTER_MODULE(builtin, 11, math, nx_module_math);
