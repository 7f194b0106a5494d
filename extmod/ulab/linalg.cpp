// ulab.numpy.fft, ulab.numpy.linalg and ulab.utils. Arithmetic is done in
// double and the results are stored in the board's float.
#include <math.h>

#include "extmod/ulab/ndarray.h"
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

// Scratch doubles in an unscanned block.
static double *scratch(size_t n) {
    return (double *)m_malloc_without_collect(nx_size_mul_add_or_raise((int64_t)n, sizeof(double), 8));
}

static ulab_ndarray_t *from_doubles(const double *v, size_t nd, const size_t *shape) {
    ulab_ndarray_t *r = ulab_new(ULAB_FLOAT, nd, shape);
    float *out = (float *)(void *)r->data;
    for (size_t i = 0; i < r->size; ++i) {
        out[i] = (float)v[i];
    }
    return r;
}

// ---- fft --------------------------------------------------------------------------

// In-place transform of n complex values (re, im); sign -1 forward, +1 inverse.
static void transform(double *re, double *im, size_t n, int sign) {
    if (n > 1 && (n & (n - 1)) == 0) {
        for (size_t i = 1, j = 0; i < n; ++i) {
            size_t bit = n >> 1;
            for (; j & bit; bit >>= 1) {
                j ^= bit;
            }
            j ^= bit;
            if (i < j) {
                double t = re[i];
                re[i] = re[j];
                re[j] = t;
                t = im[i];
                im[i] = im[j];
                im[j] = t;
            }
        }
        for (size_t len = 2; len <= n; len <<= 1) {
            double ang = sign * 2 * M_PI / (double)len;
            for (size_t i = 0; i < n; i += len) {
                for (size_t k = 0; k < len / 2; ++k) {
                    double wr = cos(ang * (double)k), wi = sin(ang * (double)k);
                    size_t a = i + k, b = i + k + len / 2;
                    double xr = re[b] * wr - im[b] * wi, xi = re[b] * wi + im[b] * wr;
                    re[b] = re[a] - xr;
                    im[b] = im[a] - xi;
                    re[a] += xr;
                    im[a] += xi;
                }
            }
        }
        return;
    }
    // other lengths: the direct sum
    double *tr = scratch(2 * n);
    for (size_t k = 0; k < n; ++k) {
        double sr = 0, si = 0;
        for (size_t t = 0; t < n; ++t) {
            double ang = sign * 2 * M_PI * (double)((k * t) % n) / (double)n;
            sr += re[t] * cos(ang) - im[t] * sin(ang);
            si += re[t] * sin(ang) + im[t] * cos(ang);
        }
        tr[k] = sr;
        tr[n + k] = si;
    }
    memcpy(re, tr, n * sizeof(double));
    memcpy(im, tr + n, n * sizeof(double));
    m_free(tr);
}

static nx_obj_t do_fft(size_t n_args, const nx_obj_t *args, int sign) {
    const ulab_ndarray_t *re = as_array(args[0]);
    const ulab_ndarray_t *im = n_args > 1 ? as_array(args[1]) : NULL;
    if (re->ndim != 1 || (im && (im->ndim != 1 || im->size != re->size))) {
        nx_raise_ValueError(NX_ERROR_TEXT("fft takes one-dimensional arrays of the same length"));
    }
    size_t n = re->size;
    if (n == 0) {
        nx_raise_ValueError(NX_ERROR_TEXT("fft of an empty array"));
    }
    double *buf = scratch(2 * n);
    for (size_t i = 0; i < n; ++i) {
        buf[i] = ulab_get_flat(re, i);
        buf[n + i] = im ? ulab_get_flat(im, i) : 0;
    }
    transform(buf, buf + n, n, sign);
    if (sign > 0) {
        for (size_t i = 0; i < 2 * n; ++i) {
            buf[i] /= (double)n;
        }
    }
    nx_obj_t out[2] = {NX_OBJ_FROM_PTR(from_doubles(buf, 1, &n)), NX_OBJ_FROM_PTR(from_doubles(buf + n, 1, &n))};
    m_free(buf);
    return nx_obj_new_tuple(2, out);
}

static nx_obj_t fft_fft(size_t n, const nx_obj_t *a) { return do_fft(n, a, -1); }
static nx_obj_t fft_ifft(size_t n, const nx_obj_t *a) { return do_fft(n, a, 1); }
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(fft_fft_obj, 1, 2, fft_fft);
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(fft_ifft_obj, 1, 2, fft_ifft);

static const nx_rom_map_elem_t fft_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_ulab_dot_numpy_dot_fft)},
    {NX_ROM_QSTR(NX_QSTR_fft), NX_ROM_PTR(&fft_fft_obj)},
    {NX_ROM_QSTR(NX_QSTR_ifft), NX_ROM_PTR(&fft_ifft_obj)},
};
static NX_DEFINE_CONST_DICT(fft_globals, fft_globals_table);
const nx_obj_module_t ulab_module_numpy_fft = {{&nx_type_module}, (nx_obj_dict_t *)&fft_globals};
NX_REGISTER_MODULE(builtin, 29, ulab__numpy__fft, ulab_module_numpy_fft);

// ---- linalg -------------------------------------------------------------------------

// A square matrix as doubles (ValueError otherwise).
static double *square(nx_obj_t o, size_t *n_out) {
    const ulab_ndarray_t *a = as_array(o);
    if (a->ndim != 2 || a->shape[0] != a->shape[1]) {
        nx_raise_ValueError(NX_ERROR_TEXT("input must be a square matrix"));
    }
    size_t n = a->shape[0];
    double *m = scratch(n * n);
    for (size_t i = 0; i < n * n; ++i) {
        m[i] = ulab_get_flat(a, i);
    }
    *n_out = n;
    return m;
}

static nx_obj_t la_inv(nx_obj_t o) {
    size_t n;
    double *m = square(o, &n);
    size_t cols = 2 * n;
    double *aug = scratch(n * cols);
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            aug[i * cols + j] = m[i * n + j];
            aug[i * cols + n + j] = i == j;
        }
    }
    if (!ulab_solve(aug, n, cols)) {
        nx_raise_ValueError(NX_ERROR_TEXT("matrix is singular"));
    }
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            m[i * n + j] = aug[i * cols + n + j];
        }
    }
    size_t shape[2] = {n, n};
    ulab_ndarray_t *r = from_doubles(m, 2, shape);
    m_free(aug);
    m_free(m);
    return NX_OBJ_FROM_PTR(r);
}
static NX_DEFINE_CONST_FUN_OBJ_1(la_inv_obj, la_inv);

static nx_obj_t la_det(nx_obj_t o) {
    size_t n;
    double *m = square(o, &n);
    double det = 1;
    for (size_t c = 0; c < n; ++c) {
        size_t piv = c;
        for (size_t r = c + 1; r < n; ++r) {
            if (fabs(m[r * n + c]) > fabs(m[piv * n + c])) {
                piv = r;
            }
        }
        if (m[piv * n + c] == 0) {
            det = 0;
            break;
        }
        if (piv != c) {
            for (size_t j = 0; j < n; ++j) {
                double t = m[c * n + j];
                m[c * n + j] = m[piv * n + j];
                m[piv * n + j] = t;
            }
            det = -det;
        }
        det *= m[c * n + c];
        for (size_t r = c + 1; r < n; ++r) {
            double f = m[r * n + c] / m[c * n + c];
            for (size_t j = c; j < n; ++j) {
                m[r * n + j] -= f * m[c * n + j];
            }
        }
    }
    m_free(m);
    return nx_obj_new_float((float)det);
}
static NX_DEFINE_CONST_FUN_OBJ_1(la_det_obj, la_det);

// Eigenvalues and eigenvectors of a symmetric matrix by Jacobi rotations.
static nx_obj_t la_eig(nx_obj_t o) {
    size_t n;
    double *a = square(o, &n);
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (fabs(a[i * n + j] - a[j * n + i]) > 1e-5 * (1 + fabs(a[i * n + j]))) {
                nx_raise_ValueError(NX_ERROR_TEXT("input matrix is not symmetric"));
            }
        }
    }
    double *v = scratch(n * n);
    for (size_t i = 0; i < n; ++i) {
        v[i * n + i] = 1;
    }
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0;
        for (size_t p = 0; p < n; ++p) {
            for (size_t q = p + 1; q < n; ++q) {
                off += a[p * n + q] * a[p * n + q];
            }
        }
        if (off < 1e-22) {
            break;
        }
        for (size_t p = 0; p < n; ++p) {
            for (size_t q = p + 1; q < n; ++q) {
                double apq = a[p * n + q];
                if (fabs(apq) < 1e-300) {
                    continue;
                }
                double theta = (a[q * n + q] - a[p * n + p]) / (2 * apq);
                double t = (theta >= 0 ? 1 : -1) / (fabs(theta) + sqrt(theta * theta + 1));
                double c = 1 / sqrt(t * t + 1), s = t * c;
                for (size_t k = 0; k < n; ++k) {
                    double akp = a[k * n + p], akq = a[k * n + q];
                    a[k * n + p] = c * akp - s * akq;
                    a[k * n + q] = s * akp + c * akq;
                }
                for (size_t k = 0; k < n; ++k) {
                    double apk = a[p * n + k], aqk = a[q * n + k];
                    a[p * n + k] = c * apk - s * aqk;
                    a[q * n + k] = s * apk + c * aqk;
                }
                for (size_t k = 0; k < n; ++k) {
                    double vkp = v[k * n + p], vkq = v[k * n + q];
                    v[k * n + p] = c * vkp - s * vkq;
                    v[k * n + q] = s * vkp + c * vkq;
                }
            }
        }
    }
    double *w = scratch(n);
    for (size_t i = 0; i < n; ++i) {
        w[i] = a[i * n + i];
    }
    size_t shape[2] = {n, n};
    nx_obj_t out[2] = {NX_OBJ_FROM_PTR(from_doubles(w, 1, &n)), NX_OBJ_FROM_PTR(from_doubles(v, 2, shape))};
    m_free(w);
    m_free(v);
    m_free(a);
    return nx_obj_new_tuple(2, out);
}
static NX_DEFINE_CONST_FUN_OBJ_1(la_eig_obj, la_eig);

static nx_obj_t la_cholesky(nx_obj_t o) {
    size_t n;
    double *a = square(o, &n);
    double *l = scratch(n * n);
    for (size_t j = 0; j < n; ++j) {
        double s = a[j * n + j];
        for (size_t k = 0; k < j; ++k) {
            s -= l[j * n + k] * l[j * n + k];
        }
        if (!(s > 0)) {
            nx_raise_ValueError(NX_ERROR_TEXT("matrix is not positive definite"));
        }
        l[j * n + j] = sqrt(s);
        for (size_t i = j + 1; i < n; ++i) {
            double t = a[i * n + j];
            for (size_t k = 0; k < j; ++k) {
                t -= l[i * n + k] * l[j * n + k];
            }
            l[i * n + j] = t / l[j * n + j];
        }
    }
    size_t shape[2] = {n, n};
    ulab_ndarray_t *r = from_doubles(l, 2, shape);
    m_free(l);
    m_free(a);
    return NX_OBJ_FROM_PTR(r);
}
static NX_DEFINE_CONST_FUN_OBJ_1(la_cholesky_obj, la_cholesky);

// The 2-norm of a vector, the Frobenius norm of a matrix, or per lane with axis.
static nx_obj_t la_norm(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    static const nx_arg_t allowed[] = {
        {NX_QSTR_x, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_axis, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
    };
    nx_arg_val_t v[2];
    nx_arg_parse_all(n_args, pos, kw, 2, allowed, v);
    const ulab_ndarray_t *a = as_array(v[0].u_obj);
    if (v[1].u_obj == nx_const_none) {
        double s = 0;
        for (size_t i = 0; i < a->size; ++i) {
            double x = ulab_get_flat(a, i);
            s += x * x;
        }
        return nx_obj_new_float((float)sqrt(s));
    }
    if (a->ndim != 2) {
        nx_raise_ValueError(NX_ERROR_TEXT("norm with an axis takes a matrix"));
    }
    size_t ax = ulab_axis(v[1].u_obj, 2);
    size_t rows = a->shape[0], cols = a->shape[1];
    size_t n = ax == 0 ? cols : rows;
    ulab_ndarray_t *r = ulab_new_1d(ULAB_FLOAT, n);
    for (size_t k = 0; k < n; ++k) {
        double s = 0;
        size_t len = ax == 0 ? rows : cols;
        for (size_t i = 0; i < len; ++i) {
            double x = ulab_get_flat(a, ax == 0 ? i * cols + k : k * cols + i);
            s += x * x;
        }
        ulab_set(ULAB_FLOAT, r->data + k * 4, sqrt(s));
    }
    return NX_OBJ_FROM_PTR(r);
}
static NX_DEFINE_CONST_FUN_OBJ_KW(la_norm_obj, 1, la_norm);

// Reduced QR by Householder reflections (the signs LAPACK gives).
static nx_obj_t la_qr(nx_obj_t o) {
    const ulab_ndarray_t *in = as_array(o);
    if (in->ndim != 2) {
        nx_raise_ValueError(NX_ERROR_TEXT("qr takes a matrix"));
    }
    size_t m = in->shape[0], n = in->shape[1], k = m < n ? m : n;
    double *r = scratch(m * n), *q = scratch(m * m), *v = scratch(m);
    for (size_t i = 0; i < m * n; ++i) {
        r[i] = ulab_get_flat(in, i);
    }
    for (size_t i = 0; i < m; ++i) {
        q[i * m + i] = 1;
    }
    for (size_t j = 0; j < k; ++j) {
        double norm = 0;
        for (size_t i = j; i < m; ++i) {
            norm += r[i * n + j] * r[i * n + j];
        }
        norm = sqrt(norm);
        if (norm == 0) {
            continue;
        }
        double alpha = r[j * n + j] >= 0 ? -norm : norm;
        double vnorm = 0;
        for (size_t i = j; i < m; ++i) {
            v[i] = r[i * n + j] - (i == j ? alpha : 0);
            vnorm += v[i] * v[i];
        }
        if (vnorm == 0) {
            continue;
        }
        for (size_t c = 0; c < n; ++c) {
            double d = 0;
            for (size_t i = j; i < m; ++i) {
                d += v[i] * r[i * n + c];
            }
            d = 2 * d / vnorm;
            for (size_t i = j; i < m; ++i) {
                r[i * n + c] -= d * v[i];
            }
        }
        for (size_t row = 0; row < m; ++row) {
            double d = 0;
            for (size_t i = j; i < m; ++i) {
                d += q[row * m + i] * v[i];
            }
            d = 2 * d / vnorm;
            for (size_t i = j; i < m; ++i) {
                q[row * m + i] -= d * v[i];
            }
        }
    }
    size_t qs[2] = {m, k}, rs[2] = {k, n};
    ulab_ndarray_t *qa = ulab_new(ULAB_FLOAT, 2, qs), *ra = ulab_new(ULAB_FLOAT, 2, rs);
    for (size_t i = 0; i < m; ++i) {
        for (size_t j = 0; j < k; ++j) {
            ulab_set(ULAB_FLOAT, qa->data + (i * k + j) * 4, q[i * m + j]);
        }
    }
    for (size_t i = 0; i < k; ++i) {
        for (size_t j = 0; j < n; ++j) {
            ulab_set(ULAB_FLOAT, ra->data + (i * n + j) * 4, j < i ? 0 : r[i * n + j]);
        }
    }
    m_free(r);
    m_free(q);
    m_free(v);
    nx_obj_t out[2] = {NX_OBJ_FROM_PTR(qa), NX_OBJ_FROM_PTR(ra)};
    return nx_obj_new_tuple(2, out);
}
static NX_DEFINE_CONST_FUN_OBJ_1(la_qr_obj, la_qr);

static const nx_rom_map_elem_t linalg_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_ulab_dot_numpy_dot_linalg)},
    {NX_ROM_QSTR(NX_QSTR_inv), NX_ROM_PTR(&la_inv_obj)},
    {NX_ROM_QSTR(NX_QSTR_det), NX_ROM_PTR(&la_det_obj)},
    {NX_ROM_QSTR(NX_QSTR_eig), NX_ROM_PTR(&la_eig_obj)},
    {NX_ROM_QSTR(NX_QSTR_cholesky), NX_ROM_PTR(&la_cholesky_obj)},
    {NX_ROM_QSTR(NX_QSTR_norm), NX_ROM_PTR(&la_norm_obj)},
    {NX_ROM_QSTR(NX_QSTR_qr), NX_ROM_PTR(&la_qr_obj)},
};
static NX_DEFINE_CONST_DICT(linalg_globals, linalg_globals_table);
const nx_obj_module_t ulab_module_numpy_linalg = {{&nx_type_module}, (nx_obj_dict_t *)&linalg_globals};
NX_REGISTER_MODULE(builtin, 30, ulab__numpy__linalg, ulab_module_numpy_linalg);

// ---- utils: buffers of sensor samples to float arrays, spectra --------------------

static nx_obj_t from_buffer(size_t n_args, const nx_obj_t *pos, nx_map_t *kw, int size, bool is_signed) {
    static const nx_arg_t allowed[] = {
        {NX_QSTR_buffer, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_count, NX_ARG_INT, {.u_int = -1}},
        {NX_QSTR_offset, NX_ARG_INT, {.u_int = 0}},
    };
    nx_arg_val_t v[3];
    nx_arg_parse_all(n_args, pos, kw, 3, allowed, v);
    nx_buffer_info_t b;
    nx_get_buffer_raise(v[0].u_obj, &b, NX_BUFFER_READ);
    nx_int_t off = v[2].u_int, count = v[1].u_int;
    if (off < 0 || (size_t)off > b.len) {
        nx_raise_ValueError(NX_ERROR_TEXT("offset must be non-negative and no greater than buffer length"));
    }
    size_t avail = (b.len - (size_t)off) / (size_t)size;
    if (count < 0) {
        if ((b.len - (size_t)off) % (size_t)size) {
            nx_raise_ValueError(NX_ERROR_TEXT("buffer size must be a multiple of element size"));
        }
        count = (nx_int_t)avail;
    } else if ((size_t)count > avail) {
        nx_raise_ValueError(NX_ERROR_TEXT("buffer is smaller than requested size"));
    }
    ulab_ndarray_t *r = ulab_new_1d(ULAB_FLOAT, (size_t)count);
    nx_get_buffer_raise(v[0].u_obj, &b, NX_BUFFER_READ);
    if ((size_t)off + (size_t)count * (size_t)size > b.len) {
        nx_raise_ValueError(NX_ERROR_TEXT("buffer is smaller than requested size"));
    }
    const uint8_t *p = (const uint8_t *)b.buf + off;
    for (nx_int_t i = 0; i < count; ++i) {
        double x;
        if (size == 2) {
            uint16_t u;
            memcpy(&u, p + i * 2, 2);
            x = is_signed ? (double)(int16_t)u : (double)u;
        } else {
            uint32_t u;
            memcpy(&u, p + i * 4, 4);
            x = is_signed ? (double)(int32_t)u : (double)u;
        }
        ulab_set(ULAB_FLOAT, r->data + (size_t)i * 4, x);
    }
    return NX_OBJ_FROM_PTR(r);
}
static nx_obj_t u_i16(size_t n, const nx_obj_t *a, nx_map_t *kw) { return from_buffer(n, a, kw, 2, true); }
static nx_obj_t u_u16(size_t n, const nx_obj_t *a, nx_map_t *kw) { return from_buffer(n, a, kw, 2, false); }
static nx_obj_t u_i32(size_t n, const nx_obj_t *a, nx_map_t *kw) { return from_buffer(n, a, kw, 4, true); }
static nx_obj_t u_u32(size_t n, const nx_obj_t *a, nx_map_t *kw) { return from_buffer(n, a, kw, 4, false); }
static NX_DEFINE_CONST_FUN_OBJ_KW(u_i16_obj, 1, u_i16);
static NX_DEFINE_CONST_FUN_OBJ_KW(u_u16_obj, 1, u_u16);
static NX_DEFINE_CONST_FUN_OBJ_KW(u_i32_obj, 1, u_i32);
static NX_DEFINE_CONST_FUN_OBJ_KW(u_u32_obj, 1, u_u32);

// The magnitude of the spectrum of a real (or complex) signal.
static nx_obj_t u_spectrogram(size_t n_args, const nx_obj_t *args) {
    nx_obj_t t = do_fft(n_args, args, -1);
    size_t n;
    nx_obj_t *parts;
    nx_obj_get_array(t, &n, &parts);
    ulab_ndarray_t *re = (ulab_ndarray_t *)parts[0], *im = (ulab_ndarray_t *)parts[1];
    float *pr = (float *)(void *)re->data, *pi = (float *)(void *)im->data;
    for (size_t i = 0; i < re->size; ++i) {
        pr[i] = (float)sqrt((double)pr[i] * pr[i] + (double)pi[i] * pi[i]);
    }
    return NX_OBJ_FROM_PTR(re);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(u_spectrogram_obj, 1, 2, u_spectrogram);

static const nx_rom_map_elem_t utils_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_ulab_dot_utils)},
    {NX_ROM_QSTR(NX_QSTR_from_int16_buffer), NX_ROM_PTR(&u_i16_obj)},
    {NX_ROM_QSTR(NX_QSTR_from_uint16_buffer), NX_ROM_PTR(&u_u16_obj)},
    {NX_ROM_QSTR(NX_QSTR_from_int32_buffer), NX_ROM_PTR(&u_i32_obj)},
    {NX_ROM_QSTR(NX_QSTR_from_uint32_buffer), NX_ROM_PTR(&u_u32_obj)},
    {NX_ROM_QSTR(NX_QSTR_spectrogram), NX_ROM_PTR(&u_spectrogram_obj)},
};
static NX_DEFINE_CONST_DICT(utils_globals, utils_globals_table);
const nx_obj_module_t ulab_module_utils = {{&nx_type_module}, (nx_obj_dict_t *)&utils_globals};
NX_REGISTER_MODULE(builtin, 36, ulab__utils, ulab_module_utils);
