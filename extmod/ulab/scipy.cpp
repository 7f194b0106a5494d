// ulab.scipy and its linalg, optimize, signal and special modules; and the
// ulab package module.
#include <math.h>

#include "extmod/ulab/ndarray.h"
#include "lib/mathf/mathf.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/runtime.h"

#ifndef NX_REGISTER_MODULE
#define NX_REGISTER_MODULE(table, position, name, obj)
#endif

static ulab_ndarray_t *as_array(nx_obj_t o) {
    return ulab_is_ndarray(o) ? (ulab_ndarray_t *)o : ulab_from_obj(o, ULAB_FLOAT);
}

// ---- scipy.linalg -------------------------------------------------------------------

// Solves t x = b for a triangular t; b a vector or a matrix of columns.
static ulab_ndarray_t *triangular(const ulab_ndarray_t *t, const ulab_ndarray_t *b, bool lower, bool trans) {
    if (t->ndim != 2 || t->shape[0] != t->shape[1]) {
        nx_raise_ValueError(NX_ERROR_TEXT("input must be a square matrix"));
    }
    size_t n = t->shape[0];
    if (b->ndim < 1 || b->ndim > 2 || b->shape[0] != n) {
        nx_raise_ValueError(NX_ERROR_TEXT("shapes of a and b are incompatible"));
    }
    size_t cols = b->ndim == 2 ? b->shape[1] : 1;
    ulab_ndarray_t *x = ulab_copy(b, ULAB_FLOAT);
    float *xv = (float *)(void *)x->data;
    for (size_t c = 0; c < cols; ++c) {
        for (size_t s = 0; s < n; ++s) {
            size_t i = lower ? s : n - 1 - s;
            double acc = xv[i * cols + c];
            for (size_t s2 = 0; s2 < s; ++s2) {
                size_t j = lower ? s2 : n - 1 - s2;
                double tij = trans ? ulab_get_flat(t, j * n + i) : ulab_get_flat(t, i * n + j);
                acc -= tij * xv[j * cols + c];
            }
            double d = ulab_get_flat(t, i * n + i);
            if (d == 0) {
                nx_raise_ValueError(NX_ERROR_TEXT("matrix is singular"));
            }
            xv[i * cols + c] = (float)(acc / d);
        }
    }
    return x;
}

static nx_obj_t sl_solve_triangular(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    static const nx_arg_t allowed[] = {
        {NX_QSTR_a, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_b, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_lower, NX_ARG_BOOL, {.u_bool = false}},
    };
    nx_arg_val_t v[3];
    nx_arg_parse_all(n_args, pos, kw, 3, allowed, v);
    return NX_OBJ_FROM_PTR(triangular(as_array(v[0].u_obj), as_array(v[1].u_obj), v[2].u_bool, false));
}
static NX_DEFINE_CONST_FUN_OBJ_KW(sl_solve_triangular_obj, 2, sl_solve_triangular);

// cho_solve((c, lower), b): c is the Cholesky factor.
static nx_obj_t sl_cho_solve(nx_obj_t cl, nx_obj_t b) {
    size_t n;
    nx_obj_t *items;
    nx_obj_get_array(cl, &n, &items);
    if (n != 2) {
        nx_raise_TypeError(NX_ERROR_TEXT("cho_solve takes (c, lower) and b"));
    }
    const ulab_ndarray_t *c = as_array(items[0]);
    bool lower = nx_obj_is_true(items[1]);
    // lower: c c^T x = b; upper: c^T c x = b. First the lower factor, then the upper one.
    ulab_ndarray_t *y = triangular(c, as_array(b), true, !lower);
    return NX_OBJ_FROM_PTR(triangular(c, y, false, lower));
}
static NX_DEFINE_CONST_FUN_OBJ_2(sl_cho_solve_obj, sl_cho_solve);

static const nx_rom_map_elem_t slinalg_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_ulab_dot_scipy_dot_linalg)},
    {NX_ROM_QSTR(NX_QSTR_solve_triangular), NX_ROM_PTR(&sl_solve_triangular_obj)},
    {NX_ROM_QSTR(NX_QSTR_cho_solve), NX_ROM_PTR(&sl_cho_solve_obj)},
};
static NX_DEFINE_CONST_DICT(slinalg_globals, slinalg_globals_table);
const nx_obj_module_t ulab_module_scipy_linalg = {{&nx_type_module}, (nx_obj_dict_t *)&slinalg_globals};
NX_REGISTER_MODULE(builtin, 32, ulab__scipy__linalg, ulab_module_scipy_linalg);

// ---- scipy.optimize -------------------------------------------------------------------

static double call_f(nx_obj_t f, double x) {
    return nx_obj_get_float(nx_call_function_1(f, nx_obj_new_float((float)x)));
}

static nx_obj_t op_bisect(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    static const nx_arg_t allowed[] = {
        {NX_QSTR_f, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_a, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_b, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_xtol, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_maxiter, NX_ARG_INT, {.u_int = 100}},
    };
    nx_arg_val_t v[5];
    nx_arg_parse_all(n_args, pos, kw, 5, allowed, v);
    double a = nx_obj_get_float(v[1].u_obj), b = nx_obj_get_float(v[2].u_obj);
    double xtol = v[3].u_obj == nx_const_none ? 2.4e-7 : nx_obj_get_float(v[3].u_obj);
    double fa = call_f(v[0].u_obj, a), fb = call_f(v[0].u_obj, b);
    if (fa == 0) {
        return nx_obj_new_float((float)a);
    }
    if (fb == 0) {
        return nx_obj_new_float((float)b);
    }
    if ((fa > 0) == (fb > 0)) {
        nx_raise_ValueError(NX_ERROR_TEXT("f(a) and f(b) must have different signs"));
    }
    for (nx_int_t i = 0; i < v[4].u_int && fabs(b - a) > xtol; ++i) {
        double m = (a + b) / 2, fm = call_f(v[0].u_obj, m);
        if (fm == 0) {
            return nx_obj_new_float((float)m);
        }
        if ((fm > 0) == (fa > 0)) {
            a = m;
            fa = fm;
        } else {
            b = m;
        }
    }
    return nx_obj_new_float((float)((a + b) / 2));
}
static NX_DEFINE_CONST_FUN_OBJ_KW(op_bisect_obj, 3, op_bisect);

// The secant method (no derivative is given).
static nx_obj_t op_newton(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    static const nx_arg_t allowed[] = {
        {NX_QSTR_f, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_x0, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_tol, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_maxiter, NX_ARG_INT, {.u_int = 50}},
    };
    nx_arg_val_t v[4];
    nx_arg_parse_all(n_args, pos, kw, 4, allowed, v);
    double tol = v[2].u_obj == nx_const_none ? 1.48e-6 : nx_obj_get_float(v[2].u_obj);
    double x0 = nx_obj_get_float(v[1].u_obj);
    double x1 = x0 * (1 + 1e-4) + (x0 >= 0 ? 1e-4 : -1e-4);
    double f0 = call_f(v[0].u_obj, x0), f1 = call_f(v[0].u_obj, x1);
    for (nx_int_t i = 0; i < v[3].u_int; ++i) {
        if (f1 == f0) {
            break;
        }
        double x2 = x1 - f1 * (x1 - x0) / (f1 - f0);
        if (fabs(x2 - x1) < tol) {
            return nx_obj_new_float((float)x2);
        }
        x0 = x1;
        f0 = f1;
        x1 = x2;
        f1 = call_f(v[0].u_obj, x1);
    }
    return nx_obj_new_float((float)x1);
}
static NX_DEFINE_CONST_FUN_OBJ_KW(op_newton_obj, 2, op_newton);

// Nelder-Mead simplex minimisation of a function of a scalar or a vector.
static nx_obj_t op_fmin(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    static const nx_arg_t allowed[] = {
        {NX_QSTR_f, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_x0, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_xatol, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_fatol, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_maxiter, NX_ARG_INT, {.u_int = 200}},
    };
    nx_arg_val_t v[5];
    nx_arg_parse_all(n_args, pos, kw, 5, allowed, v);
    bool scalar = !ulab_is_ndarray(v[1].u_obj) && !nx_obj_is_type(v[1].u_obj, &nx_type_list) &&
                  !nx_obj_is_type(v[1].u_obj, &nx_type_tuple);
    ulab_ndarray_t *x0 = ulab_copy(as_array(v[1].u_obj), ULAB_FLOAT);
    size_t n = x0->size;
    if (n == 0 || n > 8) {
        nx_raise_ValueError(NX_ERROR_TEXT("fmin takes 1 to 8 variables"));
    }
    double xatol = v[2].u_obj == nx_const_none ? 1e-4 : nx_obj_get_float(v[2].u_obj);
    double fatol = v[3].u_obj == nx_const_none ? 1e-4 : nx_obj_get_float(v[3].u_obj);
    double s[9][8], fs[9];
    ulab_ndarray_t *arg = ulab_new(ULAB_FLOAT, x0->ndim, x0->shape);
    float *av = (float *)(void *)arg->data;
    auto eval = [&](const double *p) {
        for (size_t k = 0; k < n; ++k) {
            av[k] = (float)p[k];
        }
        nx_obj_t a = scalar ? nx_obj_new_float(av[0]) : NX_OBJ_FROM_PTR(ulab_copy(arg, 0));
        return (double)nx_obj_get_float(nx_call_function_1(v[0].u_obj, a));
    };
    for (size_t i = 0; i <= n; ++i) {
        for (size_t k = 0; k < n; ++k) {
            double x = ulab_get_flat(x0, k);
            s[i][k] = (i == k + 1) ? (x != 0 ? x * 1.05 : 0.00025) : x;
        }
        fs[i] = eval(s[i]);
    }
    for (nx_int_t it = 0; it < v[4].u_int; ++it) {
        // order the simplex by value
        for (size_t i = 1; i <= n; ++i) {
            for (size_t j = i; j > 0 && fs[j] < fs[j - 1]; --j) {
                double t = fs[j];
                fs[j] = fs[j - 1];
                fs[j - 1] = t;
                for (size_t k = 0; k < n; ++k) {
                    t = s[j][k];
                    s[j][k] = s[j - 1][k];
                    s[j - 1][k] = t;
                }
            }
        }
        double xs = 0, fd = 0;
        for (size_t i = 1; i <= n; ++i) {
            fd = fmax(fd, fabs(fs[i] - fs[0]));
            for (size_t k = 0; k < n; ++k) {
                xs = fmax(xs, fabs(s[i][k] - s[0][k]));
            }
        }
        if (xs <= xatol && fd <= fatol) {
            break;
        }
        double c[8], xr[8], xe[8];
        for (size_t k = 0; k < n; ++k) {
            c[k] = 0;
            for (size_t i = 0; i < n; ++i) {
                c[k] += s[i][k] / (double)n;
            }
            xr[k] = 2 * c[k] - s[n][k];
        }
        double fr = eval(xr);
        if (fr < fs[0]) {
            for (size_t k = 0; k < n; ++k) {
                xe[k] = 3 * c[k] - 2 * s[n][k];
            }
            double fe = eval(xe);
            const double *pick = fe < fr ? xe : xr;
            for (size_t k = 0; k < n; ++k) {
                s[n][k] = pick[k];
            }
            fs[n] = fe < fr ? fe : fr;
        } else if (fr < fs[n - 1]) {
            for (size_t k = 0; k < n; ++k) {
                s[n][k] = xr[k];
            }
            fs[n] = fr;
        } else {
            bool outside = fr < fs[n];
            for (size_t k = 0; k < n; ++k) {
                xe[k] = outside ? c[k] + 0.5 * (xr[k] - c[k]) : c[k] + 0.5 * (s[n][k] - c[k]);
            }
            double fc = eval(xe);
            if (fc < (outside ? fr : fs[n])) {
                for (size_t k = 0; k < n; ++k) {
                    s[n][k] = xe[k];
                }
                fs[n] = fc;
            } else {
                for (size_t i = 1; i <= n; ++i) {
                    for (size_t k = 0; k < n; ++k) {
                        s[i][k] = s[0][k] + 0.5 * (s[i][k] - s[0][k]);
                    }
                    fs[i] = eval(s[i]);
                }
            }
        }
    }
    size_t best = 0;
    for (size_t i = 1; i <= n; ++i) {
        if (fs[i] < fs[best]) {
            best = i;
        }
    }
    if (scalar) {
        return nx_obj_new_float((float)s[best][0]);
    }
    for (size_t k = 0; k < n; ++k) {
        av[k] = (float)s[best][k];
    }
    return NX_OBJ_FROM_PTR(arg);
}
static NX_DEFINE_CONST_FUN_OBJ_KW(op_fmin_obj, 2, op_fmin);

static const nx_rom_map_elem_t optimize_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_ulab_dot_scipy_dot_optimize)},
    {NX_ROM_QSTR(NX_QSTR_bisect), NX_ROM_PTR(&op_bisect_obj)},
    {NX_ROM_QSTR(NX_QSTR_newton), NX_ROM_PTR(&op_newton_obj)},
    {NX_ROM_QSTR(NX_QSTR_fmin), NX_ROM_PTR(&op_fmin_obj)},
};
static NX_DEFINE_CONST_DICT(optimize_globals, optimize_globals_table);
const nx_obj_module_t ulab_module_scipy_optimize = {{&nx_type_module}, (nx_obj_dict_t *)&optimize_globals};
NX_REGISTER_MODULE(builtin, 33, ulab__scipy__optimize, ulab_module_scipy_optimize);

// ---- scipy.signal -------------------------------------------------------------------

// Second-order sections in direct form II transposed; with zi, (y, zf).
static nx_obj_t sg_sosfilt(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    static const nx_arg_t allowed[] = {
        {NX_QSTR_sos, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_x, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_zi, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
    };
    nx_arg_val_t v[3];
    nx_arg_parse_all(n_args, pos, kw, 3, allowed, v);
    const ulab_ndarray_t *sos = as_array(v[0].u_obj), *x = as_array(v[1].u_obj);
    if (sos->ndim != 2 || sos->shape[1] != 6 || x->ndim != 1) {
        nx_raise_ValueError(NX_ERROR_TEXT("sos must be of shape (n_sections, 6) and x one-dimensional"));
    }
    size_t ns = sos->shape[0];
    ulab_ndarray_t *z = NULL;
    if (v[2].u_obj != nx_const_none) {
        z = ulab_copy(as_array(v[2].u_obj), ULAB_FLOAT);
        if (z->ndim != 2 || z->shape[0] != ns || z->shape[1] != 2) {
            nx_raise_ValueError(NX_ERROR_TEXT("zi must be of shape (n_sections, 2)"));
        }
    } else {
        size_t zs[2] = {ns, 2};
        z = ulab_new(ULAB_FLOAT, 2, zs);
    }
    float *zv = (float *)(void *)z->data;
    ulab_ndarray_t *y = ulab_copy(x, ULAB_FLOAT);
    float *yv = (float *)(void *)y->data;
    for (size_t s = 0; s < ns; ++s) {
        double c[6];
        for (size_t k = 0; k < 6; ++k) {
            c[k] = ulab_get_flat(sos, s * 6 + k);
        }
        if (c[3] == 0) {
            nx_raise_ValueError(NX_ERROR_TEXT("sos[:, 3] must be non-zero"));
        }
        for (size_t k = 0; k < 6; ++k) {
            c[k] /= c[3] == 0 ? 1 : (k == 3 ? 1 : c[3]);
        }
        double z0 = zv[s * 2], z1 = zv[s * 2 + 1];
        for (size_t i = 0; i < y->size; ++i) {
            double in = yv[i];
            double out = c[0] * in + z0;
            z0 = c[1] * in - c[4] * out + z1;
            z1 = c[2] * in - c[5] * out;
            yv[i] = (float)out;
        }
        zv[s * 2] = (float)z0;
        zv[s * 2 + 1] = (float)z1;
    }
    if (v[2].u_obj == nx_const_none) {
        return NX_OBJ_FROM_PTR(y);
    }
    nx_obj_t out[2] = {NX_OBJ_FROM_PTR(y), NX_OBJ_FROM_PTR(z)};
    return nx_obj_new_tuple(2, out);
}
static NX_DEFINE_CONST_FUN_OBJ_KW(sg_sosfilt_obj, 2, sg_sosfilt);

static const nx_rom_map_elem_t signal_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_ulab_dot_scipy_dot_signal)},
    {NX_ROM_QSTR(NX_QSTR_sosfilt), NX_ROM_PTR(&sg_sosfilt_obj)},
};
static NX_DEFINE_CONST_DICT(signal_globals, signal_globals_table);
const nx_obj_module_t ulab_module_scipy_signal = {{&nx_type_module}, (nx_obj_dict_t *)&signal_globals};
NX_REGISTER_MODULE(builtin, 34, ulab__scipy__signal, ulab_module_scipy_signal);

// ---- scipy.special -------------------------------------------------------------------

static nx_obj_t sp_erf(nx_obj_t o) { return ulab_unary_float(o, mathf_erf); }
static nx_obj_t sp_erfc(nx_obj_t o) { return ulab_unary_float(o, mathf_erfc); }
static nx_obj_t sp_gamma(nx_obj_t o) { return ulab_unary_float(o, mathf_tgamma); }
static nx_obj_t sp_gammaln(nx_obj_t o) { return ulab_unary_float(o, mathf_lgamma); }
static NX_DEFINE_CONST_FUN_OBJ_1(sp_erf_obj, sp_erf);
static NX_DEFINE_CONST_FUN_OBJ_1(sp_erfc_obj, sp_erfc);
static NX_DEFINE_CONST_FUN_OBJ_1(sp_gamma_obj, sp_gamma);
static NX_DEFINE_CONST_FUN_OBJ_1(sp_gammaln_obj, sp_gammaln);

static const nx_rom_map_elem_t special_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_ulab_dot_scipy_dot_special)},
    {NX_ROM_QSTR(NX_QSTR_erf), NX_ROM_PTR(&sp_erf_obj)},
    {NX_ROM_QSTR(NX_QSTR_erfc), NX_ROM_PTR(&sp_erfc_obj)},
    {NX_ROM_QSTR(NX_QSTR_gamma), NX_ROM_PTR(&sp_gamma_obj)},
    {NX_ROM_QSTR(NX_QSTR_gammaln), NX_ROM_PTR(&sp_gammaln_obj)},
};
static NX_DEFINE_CONST_DICT(special_globals, special_globals_table);
const nx_obj_module_t ulab_module_scipy_special = {{&nx_type_module}, (nx_obj_dict_t *)&special_globals};
NX_REGISTER_MODULE(builtin, 35, ulab__scipy__special, ulab_module_scipy_special);

// ---- scipy and ulab -------------------------------------------------------------------

static const nx_rom_map_elem_t scipy_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_ulab_dot_scipy)},
    {NX_ROM_QSTR(NX_QSTR_linalg), NX_ROM_PTR(&ulab_module_scipy_linalg)},
    {NX_ROM_QSTR(NX_QSTR_optimize), NX_ROM_PTR(&ulab_module_scipy_optimize)},
    {NX_ROM_QSTR(NX_QSTR_signal), NX_ROM_PTR(&ulab_module_scipy_signal)},
    {NX_ROM_QSTR(NX_QSTR_special), NX_ROM_PTR(&ulab_module_scipy_special)},
};
static NX_DEFINE_CONST_DICT(scipy_globals, scipy_globals_table);
const nx_obj_module_t ulab_module_scipy = {{&nx_type_module}, (nx_obj_dict_t *)&scipy_globals};
NX_REGISTER_MODULE(builtin, 31, ulab__scipy, ulab_module_scipy);

static const nx_rom_map_elem_t ulab_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_ulab)},
    {NX_ROM_QSTR(NX_QSTR___version__), NX_ROM_QSTR(NX_QSTR_1_dot_0_dot_0)},
    {NX_ROM_QSTR(NX_QSTR_numpy), NX_ROM_PTR(&ulab_module_numpy)},
    {NX_ROM_QSTR(NX_QSTR_scipy), NX_ROM_PTR(&ulab_module_scipy)},
    {NX_ROM_QSTR(NX_QSTR_utils), NX_ROM_PTR(&ulab_module_utils)},
};
static NX_DEFINE_CONST_DICT(ulab_globals, ulab_globals_table);
const nx_obj_module_t ulab_module_ulab = {{&nx_type_module}, (nx_obj_dict_t *)&ulab_globals};
NX_REGISTER_MODULE(builtin, 27, ulab, ulab_module_ulab);
