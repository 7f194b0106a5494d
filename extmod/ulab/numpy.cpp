// ulab.numpy: creation functions, universal functions, reductions and the
// other array functions; and the ulab package module itself.
#include <math.h>

#include "extmod/ulab/ndarray.h"
#include "lib/mathf/mathf.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/runtime.h"

#ifndef NX_REGISTER_MODULE
#define NX_REGISTER_MODULE(table, position, name, obj)
#endif

size_t ulab_shape_arg(nx_obj_t o, size_t *shape);
nx_obj_t ulab_tolist(nx_obj_t self_in);
nx_obj_t ulab_transpose(nx_obj_t self_in);
nx_obj_t ulab_flatten(nx_obj_t self_in);

static uint8_t dtype_kw(nx_obj_t o, uint8_t def) {
    return o == nx_const_none ? def : ulab_dtype_arg(o);
}

static ulab_ndarray_t *as_array(nx_obj_t o) {
    return ulab_is_ndarray(o) ? (ulab_ndarray_t *)o : ulab_from_obj(o, ULAB_FLOAT);
}

static void check_shape(size_t nd, const size_t *shape) {
    for (size_t d = 0; d < nd; ++d) {
        if (shape[d] == (size_t)-1) {
            nx_raise_ValueError(NX_ERROR_TEXT("negative dimensions are not allowed"));
        }
    }
}

// ---- Creation -------------------------------------------------------------------

static nx_obj_t filled(size_t n_args, const nx_obj_t *pos, nx_map_t *kw, int mode) {
    static const nx_arg_t allowed[] = {
        {NX_QSTR_shape, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_fill_value, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_dtype, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
    };
    nx_arg_val_t v[3];
    if (mode != 2 && n_args > 1) {
        // zeros(shape, dtype) / ones(shape, dtype): the second positional is the type
        nx_obj_t p[3] = {pos[0], nx_const_none, pos[1]};
        nx_arg_parse_all(3, p, kw, 3, allowed, v);
    } else {
        nx_arg_parse_all(n_args, pos, kw, 3, allowed, v);
    }
    size_t shape[ULAB_MAX_DIMS];
    size_t nd = ulab_shape_arg(v[0].u_obj, shape);
    check_shape(nd, shape);
    uint8_t dt = dtype_kw(v[2].u_obj, ULAB_FLOAT);
    ulab_ndarray_t *r = ulab_new(dt, nd, shape);
    double fill = mode == 1 ? 1 : 0;
    if (mode == 2) {
        if (v[1].u_obj == nx_const_none) {
            nx_raise_TypeError(NX_ERROR_TEXT("full() needs a fill value"));
        }
        fill = nx_obj_is_bool(v[1].u_obj) ? v[1].u_obj == nx_const_true : nx_obj_get_float(v[1].u_obj);
    }
    if (fill != 0) {
        for (size_t i = 0; i < r->size; ++i) {
            ulab_set(dt, r->data + i * r->itemsize, fill);
        }
    }
    return NX_OBJ_FROM_PTR(r);
}

static nx_obj_t np_zeros(size_t n, const nx_obj_t *a, nx_map_t *kw) { return filled(n, a, kw, 0); }
static nx_obj_t np_ones(size_t n, const nx_obj_t *a, nx_map_t *kw) { return filled(n, a, kw, 1); }
static nx_obj_t np_full(size_t n, const nx_obj_t *a, nx_map_t *kw) { return filled(n, a, kw, 2); }
static NX_DEFINE_CONST_FUN_OBJ_KW(np_zeros_obj, 1, np_zeros);
static NX_DEFINE_CONST_FUN_OBJ_KW(np_ones_obj, 1, np_ones);
static NX_DEFINE_CONST_FUN_OBJ_KW(np_full_obj, 2, np_full);

static nx_obj_t np_array(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    static const nx_arg_t allowed[] = {
        {NX_QSTR_object, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_dtype, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
    };
    nx_arg_val_t v[2];
    nx_arg_parse_all(n_args, pos, kw, 2, allowed, v);
    return NX_OBJ_FROM_PTR(ulab_from_obj(v[0].u_obj, v[1].u_obj == nx_const_none ? 0 : ulab_dtype_arg(v[1].u_obj)));
}
static NX_DEFINE_CONST_FUN_OBJ_KW(np_array_obj, 1, np_array);

static nx_obj_t np_eye(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    static const nx_arg_t allowed[] = {
        {NX_QSTR_N, NX_ARG_REQUIRED | NX_ARG_INT, {.u_int = 0}},
        {NX_QSTR_M, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_k, NX_ARG_INT, {.u_int = 0}},
        {NX_QSTR_dtype, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
    };
    nx_arg_val_t v[4];
    nx_arg_parse_all(n_args, pos, kw, 4, allowed, v);
    nx_int_t n = v[0].u_int, m = v[1].u_obj == nx_const_none ? n : nx_obj_get_int(v[1].u_obj);
    if (n < 0 || m < 0) {
        nx_raise_ValueError(NX_ERROR_TEXT("negative dimensions are not allowed"));
    }
    size_t shape[2] = {(size_t)n, (size_t)m};
    ulab_ndarray_t *r = ulab_new(dtype_kw(v[3].u_obj, ULAB_FLOAT), 2, shape);
    for (nx_int_t i = 0; i < n; ++i) {
        nx_int_t j = i + v[2].u_int;
        if (j >= 0 && j < m) {
            ulab_set(r->dtype, r->data + (size_t)(i * m + j) * r->itemsize, 1);
        }
    }
    return NX_OBJ_FROM_PTR(r);
}
static NX_DEFINE_CONST_FUN_OBJ_KW(np_eye_obj, 1, np_eye);

static nx_obj_t np_arange(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    static const nx_arg_t allowed[] = {
        {NX_QSTR_start, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_stop, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_step, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_dtype, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
    };
    nx_arg_val_t v[4];
    nx_arg_parse_all(n_args, pos, kw, 4, allowed, v);
    double start = 0, stop, step = 1;
    bool all_int = nx_obj_is_int(v[0].u_obj);
    if (v[1].u_obj == nx_const_none) {
        stop = nx_obj_get_float(v[0].u_obj);
    } else {
        start = nx_obj_get_float(v[0].u_obj);
        stop = nx_obj_get_float(v[1].u_obj);
        all_int = all_int && nx_obj_is_int(v[1].u_obj);
    }
    if (v[2].u_obj != nx_const_none) {
        step = nx_obj_get_float(v[2].u_obj);
        all_int = all_int && nx_obj_is_int(v[2].u_obj);
    }
    if (step == 0) {
        nx_raise_msg(&nx_type_ZeroDivisionError, NX_ERROR_TEXT("step must not be zero"));
    }
    double count = ceil((stop - start) / step);
    if (!(count > 0)) {
        count = 0;
    }
    if (count > 0x7fffffff) {
        nx_raise_msg(&nx_type_MemoryError, NX_ERROR_TEXT("array is too large"));
    }
    uint8_t dt = ULAB_FLOAT;
    if (all_int) {
        dt = start >= -32768 && stop <= 32768 && start <= 32767 && stop >= -32769 ? ULAB_INT16 : ULAB_FLOAT;
    }
    dt = dtype_kw(v[3].u_obj, dt);
    ulab_ndarray_t *r = ulab_new_1d(dt, (size_t)count);
    for (size_t i = 0; i < r->size; ++i) {
        ulab_set(dt, r->data + i * r->itemsize, start + (double)i * step);
    }
    return NX_OBJ_FROM_PTR(r);
}
static NX_DEFINE_CONST_FUN_OBJ_KW(np_arange_obj, 1, np_arange);

static nx_obj_t spaced(size_t n_args, const nx_obj_t *pos, nx_map_t *kw, bool log) {
    static const nx_arg_t allowed[] = {
        {NX_QSTR_start, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_stop, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_num, NX_ARG_INT, {.u_int = 50}},
        {NX_QSTR_endpoint, NX_ARG_BOOL, {.u_bool = true}},
        {NX_QSTR_base, NX_ARG_OBJ | NX_ARG_KW_ONLY, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_dtype, NX_ARG_OBJ | NX_ARG_KW_ONLY, {.u_rom_obj = NX_ROM_NONE}},
    };
    nx_arg_val_t v[6];
    nx_arg_parse_all(n_args, pos, kw, 6, allowed, v);
    if (v[2].u_int < 0) {
        nx_raise_ValueError(NX_ERROR_TEXT("number of samples must be non-negative"));
    }
    double a = nx_obj_get_float(v[0].u_obj), b = nx_obj_get_float(v[1].u_obj);
    size_t n = (size_t)v[2].u_int;
    double base = v[4].u_obj == nx_const_none ? 10 : nx_obj_get_float(v[4].u_obj);
    ulab_ndarray_t *r = ulab_new_1d(dtype_kw(v[5].u_obj, ULAB_FLOAT), n);
    size_t div = v[3].u_bool ? n - 1 : n;
    double step = div > 0 ? (b - a) / (double)div : 0;
    for (size_t i = 0; i < n; ++i) {
        double x = (v[3].u_bool && i + 1 == n && n > 1) ? b : a + (double)i * step;
        ulab_set(r->dtype, r->data + i * r->itemsize, log ? pow(base, x) : x);
    }
    return NX_OBJ_FROM_PTR(r);
}
static nx_obj_t np_linspace(size_t n, const nx_obj_t *a, nx_map_t *kw) { return spaced(n, a, kw, false); }
static nx_obj_t np_logspace(size_t n, const nx_obj_t *a, nx_map_t *kw) { return spaced(n, a, kw, true); }
static NX_DEFINE_CONST_FUN_OBJ_KW(np_linspace_obj, 2, np_linspace);
static NX_DEFINE_CONST_FUN_OBJ_KW(np_logspace_obj, 2, np_logspace);

// The bytes are copied: a bytearray may later grow and move, and the array
// must never point into storage that can move or die.
static nx_obj_t np_frombuffer(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    static const nx_arg_t allowed[] = {
        {NX_QSTR_buffer, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_dtype, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_count, NX_ARG_INT, {.u_int = -1}},
        {NX_QSTR_offset, NX_ARG_INT, {.u_int = 0}},
    };
    nx_arg_val_t v[4];
    nx_arg_parse_all(n_args, pos, kw, 4, allowed, v);
    nx_buffer_info_t b;
    nx_get_buffer_raise(v[0].u_obj, &b, NX_BUFFER_READ);
    uint8_t dt = dtype_kw(v[1].u_obj, ULAB_FLOAT);
    size_t isz = ulab_itemsize(dt);
    nx_int_t off = v[3].u_int, count = v[2].u_int;
    if (off < 0 || (size_t)off > b.len) {
        nx_raise_ValueError(NX_ERROR_TEXT("offset must be non-negative and no greater than buffer length"));
    }
    size_t avail = b.len - (size_t)off;
    size_t n;
    if (count < 0) {
        if (avail % isz != 0) {
            nx_raise_ValueError(NX_ERROR_TEXT("buffer size must be a multiple of element size"));
        }
        n = avail / isz;
    } else {
        if ((uint64_t)count * isz > avail) {
            nx_raise_ValueError(NX_ERROR_TEXT("buffer is smaller than requested size"));
        }
        n = (size_t)count;
    }
    ulab_ndarray_t *r = ulab_new_1d(dt, n);
    // fetch again: the allocation may have run a collection, never moves storage
    nx_get_buffer_raise(v[0].u_obj, &b, NX_BUFFER_READ);
    if ((size_t)off + n * isz > b.len) {
        nx_raise_ValueError(NX_ERROR_TEXT("buffer is smaller than requested size"));
    }
    memcpy(r->data, (uint8_t *)b.buf + off, n * isz);
    if (dt == ULAB_BOOL) {
        for (size_t i = 0; i < n; ++i) {
            r->data[i] = r->data[i] != 0;
        }
    }
    return NX_OBJ_FROM_PTR(r);
}
static NX_DEFINE_CONST_FUN_OBJ_KW(np_frombuffer_obj, 1, np_frombuffer);

static nx_obj_t np_concatenate(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    static const nx_arg_t allowed[] = {
        {NX_QSTR_arrays, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_axis, NX_ARG_INT, {.u_int = 0}},
    };
    nx_arg_val_t v[2];
    nx_arg_parse_all(n_args, pos, kw, 2, allowed, v);
    size_t n;
    nx_obj_t *items;
    nx_obj_get_array(v[0].u_obj, &n, &items);
    if (n == 0) {
        nx_raise_ValueError(NX_ERROR_TEXT("need at least one array to concatenate"));
    }
    const ulab_ndarray_t *first = as_array(items[0]);
    if (first->ndim == 0) {
        nx_raise_ValueError(NX_ERROR_TEXT("zero-dimensional arrays cannot be concatenated"));
    }
    size_t ax = ulab_axis(NX_OBJ_NEW_SMALL_INT(v[1].u_int), first->ndim);
    size_t shape[ULAB_MAX_DIMS];
    uint8_t dt = first->dtype;
    for (size_t d = 0; d < first->ndim; ++d) {
        shape[d] = first->shape[d];
    }
    shape[ax] = 0;
    for (size_t k = 0; k < n; ++k) {
        const ulab_ndarray_t *a = as_array(items[k]);
        if (a->ndim != first->ndim) {
            nx_raise_ValueError(NX_ERROR_TEXT("all the input arrays must have the same number of dimensions"));
        }
        for (size_t d = 0; d < a->ndim; ++d) {
            if (d != ax && a->shape[d] != first->shape[d]) {
                nx_raise_ValueError(NX_ERROR_TEXT("input array dimensions must match except on the axis"));
            }
        }
        shape[ax] += a->shape[ax];
        dt = ulab_promote(dt, a->dtype);
    }
    ulab_ndarray_t *r = ulab_new(dt, first->ndim, shape);
    size_t outer = 1, inner = 1;
    for (size_t d = 0; d < ax; ++d) {
        outer *= shape[d];
    }
    for (size_t d = ax + 1; d < first->ndim; ++d) {
        inner *= shape[d];
    }
    size_t off = 0;
    for (size_t k = 0; k < n; ++k) {
        const ulab_ndarray_t *a = as_array(items[k]);
        size_t chunk = a->shape[ax] * inner;
        for (size_t o = 0; o < outer; ++o) {
            for (size_t j = 0; j < chunk; ++j) {
                ulab_set(dt, r->data + (o * shape[ax] * inner + off + j) * r->itemsize,
                         ulab_get_flat(a, o * chunk + j));
            }
        }
        off += chunk;
    }
    return NX_OBJ_FROM_PTR(r);
}
static NX_DEFINE_CONST_FUN_OBJ_KW(np_concatenate_obj, 1, np_concatenate);

// ---- Universal functions --------------------------------------------------------

nx_obj_t ulab_unary_float(nx_obj_t o, float (*f)(float)) {
    if (!ulab_is_ndarray(o) && !nx_obj_is_type(o, &nx_type_list) && !nx_obj_is_type(o, &nx_type_tuple)) {
        return nx_obj_new_float(f(nx_obj_get_float(o)));
    }
    const ulab_ndarray_t *a = as_array(o);
    ulab_ndarray_t *r = ulab_new(ULAB_FLOAT, a->ndim, a->shape);
    float *out = (float *)(void *)r->data;
    for (size_t i = 0; i < a->size; ++i) {
        out[i] = f((float)ulab_get_flat(a, i));
    }
    return NX_OBJ_FROM_PTR(r);
}

static float f_deg(float x) { return x * (180.0f / (float)M_PI); }
static float f_rad(float x) { return x * ((float)M_PI / 180.0f); }

#define UFUNC(name, fn)                                                     \
    static nx_obj_t np_##name(nx_obj_t o) { return ulab_unary_float(o, fn); } \
    static NX_DEFINE_CONST_FUN_OBJ_1(np_##name##_obj, np_##name);
UFUNC(sin, mathf_sin)
UFUNC(cos, mathf_cos)
UFUNC(tan, mathf_tan)
UFUNC(arcsin, mathf_asin)
UFUNC(arccos, mathf_acos)
UFUNC(arctan, mathf_atan)
UFUNC(sinh, mathf_sinh)
UFUNC(cosh, mathf_cosh)
UFUNC(tanh, mathf_tanh)
UFUNC(arcsinh, mathf_asinh)
UFUNC(arccosh, mathf_acosh)
UFUNC(arctanh, mathf_atanh)
UFUNC(exp, mathf_exp)
UFUNC(expm1, mathf_expm1)
UFUNC(log, mathf_log)
UFUNC(log2, mathf_log2)
UFUNC(log10, mathf_log10)
UFUNC(sqrt, mathf_sqrt)
UFUNC(floor, mathf_floor)
UFUNC(ceil, mathf_ceil)
UFUNC(degrees, f_deg)
UFUNC(radians, f_rad)

static nx_obj_t np_arctan2(nx_obj_t y, nx_obj_t x) {
    const ulab_ndarray_t *a = as_array(y), *b = as_array(x);
    size_t shape[ULAB_MAX_DIMS];
    size_t nd = ulab_broadcast_shape(a, b, shape);
    ulab_ndarray_t *av = ulab_broadcast_to(a, nd, shape), *bv = ulab_broadcast_to(b, nd, shape);
    ulab_ndarray_t *r = ulab_new(ULAB_FLOAT, nd, shape);
    for (size_t i = 0; i < r->size; ++i) {
        ulab_set(ULAB_FLOAT, r->data + i * 4, mathf_atan2((float)ulab_get_flat(av, i), (float)ulab_get_flat(bv, i)));
    }
    return NX_OBJ_FROM_PTR(r);
}
static NX_DEFINE_CONST_FUN_OBJ_2(np_arctan2_obj, np_arctan2);

// Round half to even at a number of decimals; integer arrays keep their type.
static nx_obj_t np_around(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    static const nx_arg_t allowed[] = {
        {NX_QSTR_a, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_decimals, NX_ARG_INT, {.u_int = 0}},
    };
    nx_arg_val_t v[2];
    nx_arg_parse_all(n_args, pos, kw, 2, allowed, v);
    const ulab_ndarray_t *a = as_array(v[0].u_obj);
    ulab_ndarray_t *r = ulab_copy(a, 0);
    double scale = pow(10.0, (double)v[1].u_int);
    for (size_t i = 0; i < r->size; ++i) {
        uint8_t *p = r->data + i * r->itemsize;
        double x = ulab_get(r->dtype, p);
        if (r->dtype == ULAB_FLOAT) {
            float s = (float)scale;
            x = v[1].u_int >= 0 ? (double)(nearbyintf((float)x * s) / s) : (double)(nearbyintf((float)x / (float)(1 / scale)) * (float)(1 / scale));
        } else if (v[1].u_int < 0) {
            x = nearbyint(x / (1 / scale)) * (1 / scale);
        }
        ulab_set(r->dtype, p, x);
    }
    return NX_OBJ_FROM_PTR(r);
}
static NX_DEFINE_CONST_FUN_OBJ_KW(np_around_obj, 1, np_around);

// ---- Reductions --------------------------------------------------------------------

enum { R_SUM, R_MEAN, R_STD, R_MIN, R_MAX, R_ARGMIN, R_ARGMAX, R_PROD, R_ALL, R_ANY };

static double reduce_run(int op, const ulab_ndarray_t *a, size_t base, size_t n, size_t step, nx_int_t ddof) {
    if (n == 0) {
        if (op == R_MIN || op == R_MAX || op == R_ARGMIN || op == R_ARGMAX) {
            nx_raise_ValueError(NX_ERROR_TEXT("zero-size array to reduction operation which has no identity"));
        }
        if (op == R_MEAN || op == R_STD) {
            return NAN;
        }
    }
    double acc = op == R_PROD || op == R_ALL ? 1 : 0;
    double best = 0;
    size_t best_i = 0;
    for (size_t i = 0; i < n; ++i) {
        double x = ulab_get_flat(a, base + i * step);
        switch (op) {
            case R_SUM:
            case R_MEAN:
            case R_STD:
                acc += x;
                break;
            case R_PROD:
                acc *= x;
                break;
            case R_ALL:
                acc = acc && x != 0;
                break;
            case R_ANY:
                acc = acc || x != 0;
                break;
            default:
                if (i == 0 || (x != x && best == best) ||
                    ((op == R_MIN || op == R_ARGMIN) ? x < best : x > best)) {
                    if (!(i > 0 && best != best)) {
                        best = x;
                        best_i = i;
                    }
                }
                break;
        }
    }
    switch (op) {
        case R_MEAN:
            return acc / (double)n;
        case R_STD: {
            double m = acc / (double)n, s = 0;
            for (size_t i = 0; i < n; ++i) {
                double d = ulab_get_flat(a, base + i * step) - m;
                s += d * d;
            }
            return (nx_int_t)n - ddof <= 0 ? NAN : sqrt(s / (double)((nx_int_t)n - ddof));
        }
        case R_MIN:
        case R_MAX:
            return best;
        case R_ARGMIN:
        case R_ARGMAX:
            return (double)best_i;
        default:
            return acc;
    }
}

static uint8_t reduce_type(int op, uint8_t dt) {
    switch (op) {
        case R_MIN:
        case R_MAX:
            return dt;
        case R_ALL:
        case R_ANY:
            return ULAB_BOOL;
        case R_ARGMIN:
        case R_ARGMAX:
            return ULAB_UINT16;
        default:
            // NumPy widens integer sums and products past 16 bits: float here
            return ULAB_FLOAT;
    }
}

static nx_obj_t reduce_scalar(int op, uint8_t dt, double v) {
    if (op == R_ALL || op == R_ANY) {
        return nx_obj_new_bool(v != 0);
    }
    if (op == R_ARGMIN || op == R_ARGMAX) {
        return nx_obj_new_int((nx_int_t)v);
    }
    if ((op == R_SUM || op == R_PROD) && dt != ULAB_FLOAT) {
        return nx_obj_new_int_from_ll((long long)v);
    }
    if (op == R_MIN || op == R_MAX) {
        return ulab_scalar(dt, v);
    }
    return nx_obj_new_float((float)v);
}

static nx_obj_t reduce(int op, size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    static const nx_arg_t allowed[] = {
        {NX_QSTR_a, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_axis, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_ddof, NX_ARG_INT | NX_ARG_KW_ONLY, {.u_int = 0}},
    };
    nx_arg_val_t v[3];
    nx_arg_parse_all(n_args, pos, kw, 3, allowed, v);
    const ulab_ndarray_t *a = as_array(v[0].u_obj);
    if (v[1].u_obj == nx_const_none || a->ndim == 0) {
        return reduce_scalar(op, a->dtype, reduce_run(op, a, 0, a->size, 1, v[2].u_int));
    }
    size_t ax = ulab_axis(v[1].u_obj, a->ndim);
    size_t shape[ULAB_MAX_DIMS];
    size_t nd = 0, outer = 1, inner = 1;
    for (size_t d = 0; d < a->ndim; ++d) {
        if (d != ax) {
            shape[nd++] = a->shape[d];
        }
        if (d < ax) {
            outer *= a->shape[d];
        } else if (d > ax) {
            inner *= a->shape[d];
        }
    }
    if (nd == 0) {
        return reduce_scalar(op, a->dtype, reduce_run(op, a, 0, a->size, 1, v[2].u_int));
    }
    uint8_t rt = reduce_type(op, a->dtype);
    if ((op == R_MIN || op == R_MAX || op == R_ARGMIN || op == R_ARGMAX) && a->shape[ax] == 0) {
        nx_raise_ValueError(NX_ERROR_TEXT("zero-size array to reduction operation which has no identity"));
    }
    ulab_ndarray_t *r = ulab_new(rt, nd, shape);
    size_t n = a->shape[ax];
    for (size_t o = 0; o < outer; ++o) {
        for (size_t i = 0; i < inner; ++i) {
            double x = reduce_run(op, a, o * n * inner + i, n, inner, v[2].u_int);
            ulab_set(rt, r->data + (o * inner + i) * r->itemsize, x);
        }
    }
    return NX_OBJ_FROM_PTR(r);
}

#define REDUCER(name, op)                                                                           \
    static nx_obj_t np_##name(size_t n, const nx_obj_t *a, nx_map_t *kw) { return reduce(op, n, a, kw); } \
    static NX_DEFINE_CONST_FUN_OBJ_KW(np_##name##_obj, 1, np_##name);
REDUCER(sum, R_SUM)
REDUCER(mean, R_MEAN)
REDUCER(std, R_STD)
REDUCER(min, R_MIN)
REDUCER(max, R_MAX)
REDUCER(argmin, R_ARGMIN)
REDUCER(argmax, R_ARGMAX)
REDUCER(prod, R_PROD)
REDUCER(all, R_ALL)
REDUCER(any, R_ANY)

// Moves axis ax of a to the end and returns a contiguous copy, with the
// number of lanes and their length.
static ulab_ndarray_t *lanes(const ulab_ndarray_t *a, size_t ax, uint8_t dt, size_t *n_lanes, size_t *len) {
    ulab_ndarray_t tmp = *a;
    size_t k = 0;
    for (size_t d = 0; d < a->ndim; ++d) {
        if (d != ax) {
            tmp.shape[k] = a->shape[d];
            tmp.strides[k++] = a->strides[d];
        }
    }
    tmp.shape[k] = a->shape[ax];
    tmp.strides[k] = a->strides[ax];
    *len = a->shape[ax];
    *n_lanes = *len ? a->size / *len : 0;
    return ulab_copy(&tmp, dt);
}

// Puts the last axis of lane-ordered r back at position ax.
static ulab_ndarray_t *unlane(const ulab_ndarray_t *r, size_t ax) {
    ulab_ndarray_t tmp = *r;
    size_t nd = r->ndim;
    size_t k = 0;
    for (size_t d = 0; d < nd; ++d) {
        if (d == ax) {
            tmp.shape[d] = r->shape[nd - 1];
            tmp.strides[d] = r->strides[nd - 1];
        } else {
            tmp.shape[d] = r->shape[k];
            tmp.strides[d] = r->strides[k++];
        }
    }
    return ulab_copy(&tmp, 0);
}

static nx_obj_t np_cumsum(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    static const nx_arg_t allowed[] = {
        {NX_QSTR_a, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_axis, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
    };
    nx_arg_val_t v[2];
    nx_arg_parse_all(n_args, pos, kw, 2, allowed, v);
    const ulab_ndarray_t *a = as_array(v[0].u_obj);
    uint8_t rt = a->dtype == ULAB_FLOAT ? ULAB_FLOAT : ULAB_FLOAT;
    if (v[1].u_obj == nx_const_none) {
        ulab_ndarray_t *r = ulab_new_1d(rt, a->size);
        double acc = 0;
        for (size_t i = 0; i < a->size; ++i) {
            acc += ulab_get_flat(a, i);
            ulab_set(rt, r->data + i * 4, acc);
        }
        return NX_OBJ_FROM_PTR(r);
    }
    size_t ax = ulab_axis(v[1].u_obj, a->ndim);
    size_t nl, len;
    ulab_ndarray_t *l = lanes(a, ax, rt, &nl, &len);
    float *p = (float *)(void *)l->data;
    for (size_t k = 0; k < nl; ++k) {
        double acc = 0;
        for (size_t i = 0; i < len; ++i) {
            acc += p[k * len + i];
            p[k * len + i] = (float)acc;
        }
    }
    return NX_OBJ_FROM_PTR(unlane(l, ax));
}
static NX_DEFINE_CONST_FUN_OBJ_KW(np_cumsum_obj, 1, np_cumsum);

static nx_obj_t np_diff(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    static const nx_arg_t allowed[] = {
        {NX_QSTR_a, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_n, NX_ARG_INT, {.u_int = 1}},
        {NX_QSTR_axis, NX_ARG_INT, {.u_int = -1}},
    };
    nx_arg_val_t v[3];
    nx_arg_parse_all(n_args, pos, kw, 3, allowed, v);
    ulab_ndarray_t *a = as_array(v[0].u_obj);
    if (v[1].u_int < 0) {
        nx_raise_ValueError(NX_ERROR_TEXT("order must be non-negative"));
    }
    if (a->ndim == 0) {
        nx_raise_ValueError(NX_ERROR_TEXT("diff requires input that is at least one dimensional"));
    }
    size_t ax = ulab_axis(NX_OBJ_NEW_SMALL_INT(v[2].u_int), a->ndim);
    ulab_ndarray_t *cur = ulab_copy(a, 0);
    for (nx_int_t k = 0; k < v[1].u_int && cur->shape[ax] > 0; ++k) {
        size_t nl, len;
        ulab_ndarray_t *l = lanes(cur, ax, 0, &nl, &len);
        size_t shape[ULAB_MAX_DIMS];
        for (size_t d = 0; d < l->ndim; ++d) {
            shape[d] = l->shape[d];
        }
        shape[l->ndim - 1] = len - 1;
        ulab_ndarray_t *r = ulab_new(cur->dtype, l->ndim, shape);
        for (size_t j = 0; j < nl; ++j) {
            for (size_t i = 0; i + 1 < len; ++i) {
                double d = ulab_get(l->dtype, l->data + (j * len + i + 1) * l->itemsize) -
                           ulab_get(l->dtype, l->data + (j * len + i) * l->itemsize);
                if (r->dtype == ULAB_FLOAT) {
                    d = (float)ulab_get(l->dtype, l->data + (j * len + i + 1) * l->itemsize) -
                        (float)ulab_get(l->dtype, l->data + (j * len + i) * l->itemsize);
                } else if (r->dtype == ULAB_BOOL) {
                    d = d != 0;
                }
                ulab_set(r->dtype, r->data + (j * (len - 1) + i) * r->itemsize, d);
            }
        }
        cur = unlane(r, ax);
    }
    return NX_OBJ_FROM_PTR(cur);
}
static NX_DEFINE_CONST_FUN_OBJ_KW(np_diff_obj, 1, np_diff);

// ---- Sorting ----------------------------------------------------------------------

// NaN sorts last, as in NumPy.
static bool less(double x, double y) {
    return x < y || (y != y && x == x);
}

static void sort_lane(double *keys, uint16_t *idx, size_t n) {
    // insertion sort on short lanes, otherwise shell sort (no recursion)
    size_t gap = 1;
    while (gap < n / 3) {
        gap = gap * 3 + 1;
    }
    for (; gap > 0; gap /= 3) {
        for (size_t i = gap; i < n; ++i) {
            double k = keys[i];
            uint16_t t = idx ? idx[i] : 0;
            size_t j = i;
            while (j >= gap && (less(k, keys[j - gap]) || (idx && !less(keys[j - gap], k) && !less(k, keys[j - gap]) && t < idx[j - gap]))) {
                keys[j] = keys[j - gap];
                if (idx) {
                    idx[j] = idx[j - gap];
                }
                j -= gap;
            }
            keys[j] = k;
            if (idx) {
                idx[j] = t;
            }
        }
    }
}

static nx_obj_t sorter(size_t n_args, const nx_obj_t *pos, nx_map_t *kw, bool arg) {
    static const nx_arg_t allowed[] = {
        {NX_QSTR_a, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_axis, NX_ARG_OBJ, {.u_rom_obj = NX_OBJ_NEW_SMALL_INT(-1)}},
    };
    nx_arg_val_t v[2];
    nx_arg_parse_all(n_args, pos, kw, 2, allowed, v);
    ulab_ndarray_t *a = as_array(v[0].u_obj);
    if (v[1].u_obj == nx_const_none) {
        a = (ulab_ndarray_t *)ulab_flatten(NX_OBJ_FROM_PTR(a));
    }
    if (a->ndim == 0) {
        nx_raise_ValueError(NX_ERROR_TEXT("cannot sort a 0-d array"));
    }
    size_t ax = v[1].u_obj == nx_const_none ? 0 : ulab_axis(v[1].u_obj, a->ndim);
    size_t nl, len;
    ulab_ndarray_t *l = lanes(a, ax, 0, &nl, &len);
    if (arg && len > 65535) {
        nx_raise_ValueError(NX_ERROR_TEXT("argsort handles at most 65535 elements along the axis"));
    }
    double *keys = (double *)m_malloc_without_collect(nx_size_mul_add_or_raise((int64_t)len, sizeof(double), 8));
    uint16_t *idx = arg ? (uint16_t *)m_malloc_without_collect(len * 2 + 2) : NULL;
    ulab_ndarray_t *out = arg ? ulab_new(ULAB_UINT16, l->ndim, l->shape) : l;
    for (size_t k = 0; k < nl; ++k) {
        for (size_t i = 0; i < len; ++i) {
            keys[i] = ulab_get(l->dtype, l->data + (k * len + i) * l->itemsize);
            if (idx) {
                idx[i] = (uint16_t)i;
            }
        }
        sort_lane(keys, idx, len);
        for (size_t i = 0; i < len; ++i) {
            ulab_set(out->dtype, out->data + (k * len + i) * out->itemsize, idx ? idx[i] : keys[i]);
        }
    }
    m_free(keys);
    if (idx) {
        m_free(idx);
    }
    return NX_OBJ_FROM_PTR(unlane(out, ax));
}
static nx_obj_t np_sort(size_t n, const nx_obj_t *a, nx_map_t *kw) { return sorter(n, a, kw, false); }
static nx_obj_t np_argsort(size_t n, const nx_obj_t *a, nx_map_t *kw) { return sorter(n, a, kw, true); }
static NX_DEFINE_CONST_FUN_OBJ_KW(np_sort_obj, 1, np_sort);
static NX_DEFINE_CONST_FUN_OBJ_KW(np_argsort_obj, 1, np_argsort);

// ---- Element-wise selections ---------------------------------------------------

static bool is_scalar(nx_obj_t o) {
    return nx_obj_is_int(o) || nx_obj_is_bool(o) || nx_obj_is_float(o);
}

// The type of an operation between two operands, arrays or Python scalars.
static uint8_t pair_type(nx_obj_t x, const ulab_ndarray_t *xa, nx_obj_t y, const ulab_ndarray_t *ya) {
    if (is_scalar(x) && !is_scalar(y)) {
        return ulab_scalar_promote(ya->dtype, x);
    }
    if (is_scalar(y) && !is_scalar(x)) {
        return ulab_scalar_promote(xa->dtype, y);
    }
    if (is_scalar(x) && is_scalar(y) && nx_obj_is_int(x) && nx_obj_is_int(y)) {
        return ULAB_INT16;
    }
    return ulab_promote(xa->dtype, ya->dtype);
}

static nx_obj_t np_clip(nx_obj_t a_in, nx_obj_t lo, nx_obj_t hi) {
    nx_obj_t a = ulab_is_ndarray(a_in) ? a_in : NX_OBJ_FROM_PTR(as_array(a_in));
    const ulab_ndarray_t *aa = (const ulab_ndarray_t *)a;
    uint8_t rt = ulab_promote(pair_type(a, aa, lo, as_array(lo)), pair_type(a, aa, hi, as_array(hi)));
    const ulab_ndarray_t *x = (const ulab_ndarray_t *)a, *l = as_array(lo), *h = as_array(hi);
    size_t shape[ULAB_MAX_DIMS], shape2[ULAB_MAX_DIMS];
    size_t nd = ulab_broadcast_shape(x, l, shape);
    ulab_ndarray_t tmp = *x;
    tmp.ndim = (uint8_t)nd;
    for (size_t d = 0; d < nd; ++d) {
        tmp.shape[d] = shape[d];
    }
    nd = ulab_broadcast_shape(&tmp, h, shape2);
    ulab_ndarray_t *xv = ulab_broadcast_to(x, nd, shape2), *lv = ulab_broadcast_to(l, nd, shape2),
                   *hv = ulab_broadcast_to(h, nd, shape2);
    ulab_ndarray_t *r = ulab_new(rt, nd, shape2);
    for (size_t i = 0; i < r->size; ++i) {
        double v = ulab_get_flat(xv, i), lo_v = ulab_get_flat(lv, i), hi_v = ulab_get_flat(hv, i);
        v = v < lo_v ? lo_v : v;
        v = v > hi_v ? hi_v : v;
        ulab_set(rt, r->data + i * r->itemsize, v);
    }
    return NX_OBJ_FROM_PTR(r);
}
static NX_DEFINE_CONST_FUN_OBJ_3(np_clip_obj, np_clip);

static nx_obj_t np_where(nx_obj_t cond, nx_obj_t x, nx_obj_t y) {
    const ulab_ndarray_t *c = as_array(cond);
    const ulab_ndarray_t *xa = as_array(x), *ya = as_array(y);
    uint8_t rt = pair_type(x, xa, y, ya);
    size_t s1[ULAB_MAX_DIMS], s2[ULAB_MAX_DIMS];
    size_t nd = ulab_broadcast_shape(c, xa, s1);
    ulab_ndarray_t tmp = *c;
    tmp.ndim = (uint8_t)nd;
    for (size_t d = 0; d < nd; ++d) {
        tmp.shape[d] = s1[d];
    }
    nd = ulab_broadcast_shape(&tmp, ya, s2);
    ulab_ndarray_t *cv = ulab_broadcast_to(c, nd, s2), *xv = ulab_broadcast_to(xa, nd, s2),
                   *yv = ulab_broadcast_to(ya, nd, s2);
    ulab_ndarray_t *r = ulab_new(rt, nd, s2);
    for (size_t i = 0; i < r->size; ++i) {
        ulab_set(rt, r->data + i * r->itemsize, ulab_get_flat(cv, i) != 0 ? ulab_get_flat(xv, i) : ulab_get_flat(yv, i));
    }
    return NX_OBJ_FROM_PTR(r);
}
static NX_DEFINE_CONST_FUN_OBJ_3(np_where_obj, np_where);

// ---- Linear algebra and polynomials ---------------------------------------------

static nx_obj_t np_dot(nx_obj_t a_in, nx_obj_t b_in) {
    const ulab_ndarray_t *a = as_array(a_in), *b = as_array(b_in);
    if (a->ndim == 1 && b->ndim == 1) {
        if (a->size != b->size) {
            nx_raise_ValueError(NX_ERROR_TEXT("shapes are not aligned"));
        }
        double s = 0;
        for (size_t i = 0; i < a->size; ++i) {
            s += ulab_get_flat(a, i) * ulab_get_flat(b, i);
        }
        return nx_obj_new_float((float)s);
    }
    if (a->ndim < 1 || a->ndim > 2 || b->ndim < 1 || b->ndim > 2) {
        nx_raise_ValueError(NX_ERROR_TEXT("dot takes one- or two-dimensional arrays"));
    }
    size_t m = a->ndim == 2 ? a->shape[0] : 1, k = a->shape[a->ndim - 1];
    size_t kb = b->shape[0], n = b->ndim == 2 ? b->shape[1] : 1;
    if (k != kb) {
        nx_raise_ValueError(NX_ERROR_TEXT("shapes are not aligned"));
    }
    size_t shape[2];
    size_t nd = 0;
    if (a->ndim == 2) {
        shape[nd++] = m;
    }
    if (b->ndim == 2) {
        shape[nd++] = n;
    }
    ulab_ndarray_t *r = ulab_new(ULAB_FLOAT, nd, shape);
    for (size_t i = 0; i < m; ++i) {
        for (size_t j = 0; j < n; ++j) {
            double s = 0;
            for (size_t t = 0; t < k; ++t) {
                s += ulab_get_flat(a, i * k + t) * ulab_get_flat(b, t * n + j);
            }
            ulab_set(ULAB_FLOAT, r->data + (i * n + j) * 4, s);
        }
    }
    return NX_OBJ_FROM_PTR(r);
}
static NX_DEFINE_CONST_FUN_OBJ_2(np_dot_obj, np_dot);

static nx_obj_t np_polyval(nx_obj_t p_in, nx_obj_t x_in) {
    const ulab_ndarray_t *p = as_array(p_in);
    bool scalar = !ulab_is_ndarray(x_in) && !nx_obj_is_type(x_in, &nx_type_list) && !nx_obj_is_type(x_in, &nx_type_tuple);
    const ulab_ndarray_t *x = as_array(x_in);
    ulab_ndarray_t *r = ulab_new(ULAB_FLOAT, x->ndim, x->shape);
    for (size_t i = 0; i < x->size; ++i) {
        double xv = ulab_get_flat(x, i), acc = 0;
        for (size_t k = 0; k < p->size; ++k) {
            acc = acc * xv + ulab_get_flat(p, k);
        }
        ulab_set(ULAB_FLOAT, r->data + i * 4, acc);
    }
    return scalar ? nx_obj_new_float((float)ulab_get_flat(r, 0)) : NX_OBJ_FROM_PTR(r);
}
static NX_DEFINE_CONST_FUN_OBJ_2(np_polyval_obj, np_polyval);

// Solves the n x n system m (row-major, augmented with one column) in place
// by Gauss-Jordan elimination with partial pivoting; false when singular.
bool ulab_solve(double *m, size_t n, size_t cols) {
    for (size_t c = 0; c < n; ++c) {
        size_t piv = c;
        for (size_t r = c + 1; r < n; ++r) {
            if (fabs(m[r * cols + c]) > fabs(m[piv * cols + c])) {
                piv = r;
            }
        }
        if (fabs(m[piv * cols + c]) < 1e-12) {
            return false;
        }
        if (piv != c) {
            for (size_t j = 0; j < cols; ++j) {
                double t = m[c * cols + j];
                m[c * cols + j] = m[piv * cols + j];
                m[piv * cols + j] = t;
            }
        }
        double d = m[c * cols + c];
        for (size_t j = 0; j < cols; ++j) {
            m[c * cols + j] /= d;
        }
        for (size_t r = 0; r < n; ++r) {
            if (r != c) {
                double f = m[r * cols + c];
                for (size_t j = 0; j < cols; ++j) {
                    m[r * cols + j] -= f * m[c * cols + j];
                }
            }
        }
    }
    return true;
}

static nx_obj_t np_polyfit(nx_obj_t x_in, nx_obj_t y_in, nx_obj_t deg_in) {
    const ulab_ndarray_t *x = as_array(x_in), *y = as_array(y_in);
    nx_int_t deg = nx_obj_get_int(deg_in);
    if (x->ndim != 1 || y->ndim != 1 || x->size != y->size) {
        nx_raise_ValueError(NX_ERROR_TEXT("x and y must be one-dimensional and of the same length"));
    }
    if (deg < 0 || deg > 16) {
        nx_raise_ValueError(NX_ERROR_TEXT("degree must be between 0 and 16"));
    }
    if ((size_t)deg >= x->size) {
        nx_raise_ValueError(NX_ERROR_TEXT("more data points are needed than the degree"));
    }
    size_t n = (size_t)deg + 1, cols = n + 1;
    double m[17 * 18];
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < cols; ++j) {
            double s = 0;
            for (size_t k = 0; k < x->size; ++k) {
                double xv = ulab_get_flat(x, k);
                s += pow(xv, (double)(2 * deg - i - (j < n ? j : 0) - (j < n ? 0 : deg))) *
                     (j < n ? 1 : ulab_get_flat(y, k));
            }
            m[i * cols + j] = s;
        }
    }
    if (!ulab_solve(m, n, cols)) {
        nx_raise_ValueError(NX_ERROR_TEXT("the fit is singular"));
    }
    ulab_ndarray_t *r = ulab_new_1d(ULAB_FLOAT, n);
    for (size_t i = 0; i < n; ++i) {
        ulab_set(ULAB_FLOAT, r->data + i * 4, m[i * cols + n]);
    }
    return NX_OBJ_FROM_PTR(r);
}
static NX_DEFINE_CONST_FUN_OBJ_3(np_polyfit_obj, np_polyfit);

static nx_obj_t np_interp(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    static const nx_arg_t allowed[] = {
        {NX_QSTR_x, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_xp, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_fp, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_left, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_right, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
    };
    nx_arg_val_t v[5];
    nx_arg_parse_all(n_args, pos, kw, 5, allowed, v);
    const ulab_ndarray_t *x = as_array(v[0].u_obj), *xp = as_array(v[1].u_obj), *fp = as_array(v[2].u_obj);
    if (xp->ndim != 1 || fp->ndim != 1 || xp->size != fp->size || xp->size == 0) {
        nx_raise_ValueError(NX_ERROR_TEXT("fp and xp are not of the same length"));
    }
    size_t n = xp->size;
    double left = v[3].u_obj == nx_const_none ? ulab_get_flat(fp, 0) : nx_obj_get_float(v[3].u_obj);
    double right = v[4].u_obj == nx_const_none ? ulab_get_flat(fp, n - 1) : nx_obj_get_float(v[4].u_obj);
    ulab_ndarray_t *r = ulab_new(ULAB_FLOAT, x->ndim, x->shape);
    for (size_t i = 0; i < x->size; ++i) {
        double xv = ulab_get_flat(x, i), out;
        if (xv < ulab_get_flat(xp, 0)) {
            out = left;
        } else if (xv > ulab_get_flat(xp, n - 1)) {
            out = right;
        } else {
            size_t lo = 0, hi = n - 1;
            while (hi - lo > 1) {
                size_t mid = (lo + hi) / 2;
                if (ulab_get_flat(xp, mid) <= xv) {
                    lo = mid;
                } else {
                    hi = mid;
                }
            }
            double x0 = ulab_get_flat(xp, lo), x1 = ulab_get_flat(xp, hi);
            double f0 = ulab_get_flat(fp, lo), f1 = ulab_get_flat(fp, hi);
            out = x1 == x0 || xv == x0 ? f0 : xv == x1 ? f1 : f0 + (f1 - f0) * (xv - x0) / (x1 - x0);
        }
        ulab_set(ULAB_FLOAT, r->data + i * 4, out);
    }
    return NX_OBJ_FROM_PTR(r);
}
static NX_DEFINE_CONST_FUN_OBJ_KW(np_interp_obj, 3, np_interp);

static nx_obj_t np_convolve(nx_obj_t a_in, nx_obj_t v_in) {
    const ulab_ndarray_t *a = as_array(a_in), *v = as_array(v_in);
    if (a->ndim != 1 || v->ndim != 1 || a->size == 0 || v->size == 0) {
        nx_raise_ValueError(NX_ERROR_TEXT("convolve takes two non-empty one-dimensional arrays"));
    }
    size_t n = a->size + v->size - 1;
    ulab_ndarray_t *r = ulab_new_1d(ULAB_FLOAT, n);
    for (size_t k = 0; k < n; ++k) {
        double s = 0;
        for (size_t i = 0; i < a->size; ++i) {
            if (k >= i && k - i < v->size) {
                s += ulab_get_flat(a, i) * ulab_get_flat(v, k - i);
            }
        }
        ulab_set(ULAB_FLOAT, r->data + k * 4, s);
    }
    return NX_OBJ_FROM_PTR(r);
}
static NX_DEFINE_CONST_FUN_OBJ_2(np_convolve_obj, np_convolve);

static nx_obj_t np_trapz(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    static const nx_arg_t allowed[] = {
        {NX_QSTR_y, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_x, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_dx, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
    };
    nx_arg_val_t v[3];
    nx_arg_parse_all(n_args, pos, kw, 3, allowed, v);
    const ulab_ndarray_t *y = as_array(v[0].u_obj);
    const ulab_ndarray_t *x = v[1].u_obj == nx_const_none ? NULL : as_array(v[1].u_obj);
    if (y->ndim != 1 || (x && (x->ndim != 1 || x->size != y->size))) {
        nx_raise_ValueError(NX_ERROR_TEXT("trapz takes one-dimensional arrays of the same length"));
    }
    double dx = v[2].u_obj == nx_const_none ? 1 : nx_obj_get_float(v[2].u_obj), s = 0;
    for (size_t i = 1; i < y->size; ++i) {
        double h = x ? ulab_get_flat(x, i) - ulab_get_flat(x, i - 1) : dx;
        s += h * (ulab_get_flat(y, i) + ulab_get_flat(y, i - 1)) / 2;
    }
    return nx_obj_new_float((float)s);
}
static NX_DEFINE_CONST_FUN_OBJ_KW(np_trapz_obj, 1, np_trapz);

static nx_obj_t np_transpose_f(nx_obj_t a) {
    return ulab_transpose(ulab_is_ndarray(a) ? a : NX_OBJ_FROM_PTR(as_array(a)));
}
static NX_DEFINE_CONST_FUN_OBJ_1(np_transpose_obj, np_transpose_f);

static const nx_rom_map_elem_t numpy_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_ulab_dot_numpy)},
    {NX_ROM_QSTR(NX_QSTR_ndarray), NX_ROM_PTR(&ulab_type_ndarray)},
    {NX_ROM_QSTR(NX_QSTR_uint8), NX_ROM_INT(ULAB_UINT8)},
    {NX_ROM_QSTR(NX_QSTR_int8), NX_ROM_INT(ULAB_INT8)},
    {NX_ROM_QSTR(NX_QSTR_uint16), NX_ROM_INT(ULAB_UINT16)},
    {NX_ROM_QSTR(NX_QSTR_int16), NX_ROM_INT(ULAB_INT16)},
    {NX_ROM_QSTR(NX_QSTR_float), NX_ROM_INT(ULAB_FLOAT)},
    {NX_ROM_QSTR(NX_QSTR_bool), NX_ROM_INT(ULAB_BOOL)},
    {NX_ROM_QSTR(NX_QSTR_pi), NX_OBJ_NEW_CONST_FLOAT(0x40490fdb)},
    {NX_ROM_QSTR(NX_QSTR_e), NX_OBJ_NEW_CONST_FLOAT(0x402df854)},
    {NX_ROM_QSTR(NX_QSTR_fft), NX_ROM_PTR(&ulab_module_numpy_fft)},
    {NX_ROM_QSTR(NX_QSTR_linalg), NX_ROM_PTR(&ulab_module_numpy_linalg)},
    {NX_ROM_QSTR(NX_QSTR_array), NX_ROM_PTR(&np_array_obj)},
    {NX_ROM_QSTR(NX_QSTR_zeros), NX_ROM_PTR(&np_zeros_obj)},
    {NX_ROM_QSTR(NX_QSTR_ones), NX_ROM_PTR(&np_ones_obj)},
    {NX_ROM_QSTR(NX_QSTR_empty), NX_ROM_PTR(&np_zeros_obj)},
    {NX_ROM_QSTR(NX_QSTR_full), NX_ROM_PTR(&np_full_obj)},
    {NX_ROM_QSTR(NX_QSTR_eye), NX_ROM_PTR(&np_eye_obj)},
    {NX_ROM_QSTR(NX_QSTR_arange), NX_ROM_PTR(&np_arange_obj)},
    {NX_ROM_QSTR(NX_QSTR_linspace), NX_ROM_PTR(&np_linspace_obj)},
    {NX_ROM_QSTR(NX_QSTR_logspace), NX_ROM_PTR(&np_logspace_obj)},
    {NX_ROM_QSTR(NX_QSTR_frombuffer), NX_ROM_PTR(&np_frombuffer_obj)},
    {NX_ROM_QSTR(NX_QSTR_concatenate), NX_ROM_PTR(&np_concatenate_obj)},
    {NX_ROM_QSTR(NX_QSTR_sin), NX_ROM_PTR(&np_sin_obj)},
    {NX_ROM_QSTR(NX_QSTR_cos), NX_ROM_PTR(&np_cos_obj)},
    {NX_ROM_QSTR(NX_QSTR_tan), NX_ROM_PTR(&np_tan_obj)},
    {NX_ROM_QSTR(NX_QSTR_arcsin), NX_ROM_PTR(&np_arcsin_obj)},
    {NX_ROM_QSTR(NX_QSTR_arccos), NX_ROM_PTR(&np_arccos_obj)},
    {NX_ROM_QSTR(NX_QSTR_arctan), NX_ROM_PTR(&np_arctan_obj)},
    {NX_ROM_QSTR(NX_QSTR_arctan2), NX_ROM_PTR(&np_arctan2_obj)},
    {NX_ROM_QSTR(NX_QSTR_sinh), NX_ROM_PTR(&np_sinh_obj)},
    {NX_ROM_QSTR(NX_QSTR_cosh), NX_ROM_PTR(&np_cosh_obj)},
    {NX_ROM_QSTR(NX_QSTR_tanh), NX_ROM_PTR(&np_tanh_obj)},
    {NX_ROM_QSTR(NX_QSTR_arcsinh), NX_ROM_PTR(&np_arcsinh_obj)},
    {NX_ROM_QSTR(NX_QSTR_arccosh), NX_ROM_PTR(&np_arccosh_obj)},
    {NX_ROM_QSTR(NX_QSTR_arctanh), NX_ROM_PTR(&np_arctanh_obj)},
    {NX_ROM_QSTR(NX_QSTR_exp), NX_ROM_PTR(&np_exp_obj)},
    {NX_ROM_QSTR(NX_QSTR_expm1), NX_ROM_PTR(&np_expm1_obj)},
    {NX_ROM_QSTR(NX_QSTR_log), NX_ROM_PTR(&np_log_obj)},
    {NX_ROM_QSTR(NX_QSTR_log2), NX_ROM_PTR(&np_log2_obj)},
    {NX_ROM_QSTR(NX_QSTR_log10), NX_ROM_PTR(&np_log10_obj)},
    {NX_ROM_QSTR(NX_QSTR_sqrt), NX_ROM_PTR(&np_sqrt_obj)},
    {NX_ROM_QSTR(NX_QSTR_floor), NX_ROM_PTR(&np_floor_obj)},
    {NX_ROM_QSTR(NX_QSTR_ceil), NX_ROM_PTR(&np_ceil_obj)},
    {NX_ROM_QSTR(NX_QSTR_degrees), NX_ROM_PTR(&np_degrees_obj)},
    {NX_ROM_QSTR(NX_QSTR_radians), NX_ROM_PTR(&np_radians_obj)},
    {NX_ROM_QSTR(NX_QSTR_around), NX_ROM_PTR(&np_around_obj)},
    {NX_ROM_QSTR(NX_QSTR_sum), NX_ROM_PTR(&np_sum_obj)},
    {NX_ROM_QSTR(NX_QSTR_mean), NX_ROM_PTR(&np_mean_obj)},
    {NX_ROM_QSTR(NX_QSTR_std), NX_ROM_PTR(&np_std_obj)},
    {NX_ROM_QSTR(NX_QSTR_min), NX_ROM_PTR(&np_min_obj)},
    {NX_ROM_QSTR(NX_QSTR_max), NX_ROM_PTR(&np_max_obj)},
    {NX_ROM_QSTR(NX_QSTR_argmin), NX_ROM_PTR(&np_argmin_obj)},
    {NX_ROM_QSTR(NX_QSTR_argmax), NX_ROM_PTR(&np_argmax_obj)},
    {NX_ROM_QSTR(NX_QSTR_prod), NX_ROM_PTR(&np_prod_obj)},
    {NX_ROM_QSTR(NX_QSTR_all), NX_ROM_PTR(&np_all_obj)},
    {NX_ROM_QSTR(NX_QSTR_any), NX_ROM_PTR(&np_any_obj)},
    {NX_ROM_QSTR(NX_QSTR_cumsum), NX_ROM_PTR(&np_cumsum_obj)},
    {NX_ROM_QSTR(NX_QSTR_diff), NX_ROM_PTR(&np_diff_obj)},
    {NX_ROM_QSTR(NX_QSTR_sort), NX_ROM_PTR(&np_sort_obj)},
    {NX_ROM_QSTR(NX_QSTR_argsort), NX_ROM_PTR(&np_argsort_obj)},
    {NX_ROM_QSTR(NX_QSTR_clip), NX_ROM_PTR(&np_clip_obj)},
    {NX_ROM_QSTR(NX_QSTR_where), NX_ROM_PTR(&np_where_obj)},
    {NX_ROM_QSTR(NX_QSTR_dot), NX_ROM_PTR(&np_dot_obj)},
    {NX_ROM_QSTR(NX_QSTR_polyfit), NX_ROM_PTR(&np_polyfit_obj)},
    {NX_ROM_QSTR(NX_QSTR_polyval), NX_ROM_PTR(&np_polyval_obj)},
    {NX_ROM_QSTR(NX_QSTR_interp), NX_ROM_PTR(&np_interp_obj)},
    {NX_ROM_QSTR(NX_QSTR_convolve), NX_ROM_PTR(&np_convolve_obj)},
    {NX_ROM_QSTR(NX_QSTR_trapz), NX_ROM_PTR(&np_trapz_obj)},
    {NX_ROM_QSTR(NX_QSTR_transpose), NX_ROM_PTR(&np_transpose_obj)},
};
static NX_DEFINE_CONST_DICT(numpy_globals, numpy_globals_table);

const nx_obj_module_t ulab_module_numpy = {{&nx_type_module}, (nx_obj_dict_t *)&numpy_globals};
NX_REGISTER_MODULE(builtin, 28, ulab__numpy, ulab_module_numpy);
