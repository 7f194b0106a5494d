// The ndarray type: construction, element access, views, indexing,
// operators with broadcasting, printing, iteration and the buffer protocol.
#include "extmod/ulab/ndarray.h"

#include "lib/mathf/mathf.h"
#include "py/gc.h"
#include "py/nxprint.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objrange.h"
#include "py/objtuple.h"
#include "py/stackctrl.h"
#include "py/runtime.h"

size_t ulab_itemsize(uint8_t dtype) {
    switch (dtype) {
        case ULAB_UINT16:
        case ULAB_INT16:
            return 2;
        case ULAB_FLOAT:
            return 4;
        default:
            return 1;
    }
}

static void set_c_strides(ulab_ndarray_t *a) {
    int32_t s = a->itemsize;
    for (size_t d = a->ndim; d-- > 0;) {
        a->strides[d] = s;
        s *= (int32_t)(a->shape[d] ? a->shape[d] : 1);
    }
}

ulab_ndarray_t *ulab_new(uint8_t dtype, size_t ndim, const size_t *shape) {
    if (ndim > ULAB_MAX_DIMS) {
        nx_raise_ValueError(NX_ERROR_TEXT("maximum number of dimensions is 4"));
    }
    size_t n = 1;
    for (size_t d = 0; d < ndim; ++d) {
        if (__builtin_mul_overflow(n, shape[d], &n)) {
            m_malloc_fail(SIZE_MAX);
        }
    }
    size_t isz = ulab_itemsize(dtype);
    size_t bytes = nx_size_mul_add_or_raise((int64_t)n, isz, 0);
    // Strides are 32-bit signed: a block this large could not fit the RAM anyway.
    if (bytes > 0x7fffffffu || bytes > gc_ram_bytes()) {
        m_malloc_fail(bytes);
    }
    uint8_t *storage = (uint8_t *)m_malloc_without_collect(bytes ? bytes : 1);
    ulab_ndarray_t *a = nx_obj_malloc(ulab_ndarray_t, &ulab_type_ndarray);
    a->dtype = dtype;
    a->ndim = (uint8_t)ndim;
    a->itemsize = (uint8_t)isz;
    a->size = n;
    for (size_t d = 0; d < ndim; ++d) {
        a->shape[d] = shape[d];
    }
    set_c_strides(a);
    a->storage = storage;
    a->data = storage;
    return a;
}

ulab_ndarray_t *ulab_new_1d(uint8_t dtype, size_t n) {
    return ulab_new(dtype, 1, &n);
}

double ulab_get(uint8_t dtype, const uint8_t *p) {
    switch (dtype) {
        case ULAB_INT8:
            return *(const int8_t *)p;
        case ULAB_UINT16: {
            uint16_t v;
            memcpy(&v, p, 2);
            return v;
        }
        case ULAB_INT16: {
            int16_t v;
            memcpy(&v, p, 2);
            return v;
        }
        case ULAB_FLOAT: {
            float v;
            memcpy(&v, p, 4);
            return v;
        }
        default:
            return *p;
    }
}

// Integers wrap modulo 2^bits as NumPy's casts do; NaN and infinities give 0.
static int64_t to_int(double v) {
    if (!(v > -9.2e18 && v < 9.2e18)) {
        return 0;
    }
    return (int64_t)v;
}

void ulab_set(uint8_t dtype, uint8_t *p, double v) {
    switch (dtype) {
        case ULAB_BOOL:
            *p = v != 0;
            break;
        case ULAB_UINT8:
        case ULAB_INT8:
            *p = (uint8_t)to_int(v);
            break;
        case ULAB_UINT16:
        case ULAB_INT16: {
            uint16_t u = (uint16_t)to_int(v);
            memcpy(p, &u, 2);
            break;
        }
        default: {
            float f = (float)v;
            memcpy(p, &f, 4);
            break;
        }
    }
}

uint8_t *ulab_elem_ptr(const ulab_ndarray_t *a, size_t i) {
    uint8_t *p = a->data;
    for (size_t d = a->ndim; d-- > 0;) {
        size_t n = a->shape[d];
        p += (nx_int_t)(i % n) * a->strides[d];
        i /= n;
    }
    return p;
}

double ulab_get_flat(const ulab_ndarray_t *a, size_t i) {
    return ulab_get(a->dtype, ulab_elem_ptr(a, i));
}

bool ulab_is_contiguous(const ulab_ndarray_t *a) {
    int32_t s = a->itemsize;
    for (size_t d = a->ndim; d-- > 0;) {
        if (a->shape[d] != 1 && a->strides[d] != s) {
            return false;
        }
        s *= (int32_t)a->shape[d];
    }
    return true;
}

ulab_ndarray_t *ulab_copy(const ulab_ndarray_t *a, uint8_t dtype) {
    ulab_ndarray_t *r = ulab_new(dtype ? dtype : a->dtype, a->ndim, a->shape);
    for (size_t i = 0; i < a->size; ++i) {
        ulab_set(r->dtype, r->data + i * r->itemsize, ulab_get_flat(a, i));
    }
    return r;
}

nx_obj_t ulab_scalar(uint8_t dtype, double v) {
    if (dtype == ULAB_FLOAT) {
        return nx_obj_new_float((float)v);
    }
    if (dtype == ULAB_BOOL) {
        return nx_obj_new_bool(v != 0);
    }
    return nx_obj_new_int((nx_int_t)v);
}

static const uint8_t dtype_codes[] = {ULAB_UINT8, ULAB_INT8, ULAB_UINT16, ULAB_INT16, ULAB_FLOAT, ULAB_BOOL};

uint8_t ulab_dtype_arg(nx_obj_t o) {
    if (nx_obj_is_small_int(o)) {
        nx_int_t c = NX_OBJ_SMALL_INT_VALUE(o);
        for (uint8_t k : dtype_codes) {
            if (c == k) {
                return k;
            }
        }
    }
    nx_raise_TypeError(NX_ERROR_TEXT("data type not understood"));
}

size_t ulab_axis(nx_obj_t axis, size_t ndim) {
    nx_int_t ax = nx_obj_get_int(axis);
    if (ax < 0) {
        ax += (nx_int_t)ndim;
    }
    if (ax < 0 || ax >= (nx_int_t)ndim) {
        nx_raise_msg(&nx_type_IndexError, NX_ERROR_TEXT("axis is out of bounds for array"));
    }
    return (size_t)ax;
}

// ---- Conversion from Python values -----------------------------------------------

static double scalar_value(nx_obj_t o) {
    if (nx_obj_is_bool(o)) {
        return o == nx_const_true;
    }
    if (nx_obj_is_int(o)) {
        nx_int_t v;
        if (nx_obj_get_int_maybe(o, &v)) {
            return (double)v;
        }
    }
    nx_float_t f;
    if (nx_obj_get_float_maybe(o, &f)) {
        return f;
    }
    nx_raise_TypeError(NX_ERROR_TEXT("can't convert to an array element"));
}

static bool is_sequence(nx_obj_t o) {
    return nx_obj_is_type(o, &nx_type_list) || nx_obj_is_type(o, &nx_type_tuple) || nx_obj_is_type(o, &nx_type_range);
}

// Shape of a nested sequence (ragged ones raise ValueError).
static void nested_shape(nx_obj_t o, size_t depth, size_t *ndim, size_t *shape) {
    if (ulab_is_ndarray(o)) {
        const ulab_ndarray_t *a = (const ulab_ndarray_t *)o;
        if (depth + a->ndim > ULAB_MAX_DIMS) {
            nx_raise_ValueError(NX_ERROR_TEXT("maximum number of dimensions is 4"));
        }
        if (*ndim == SIZE_MAX) {
            *ndim = depth + a->ndim;
            for (size_t d = 0; d < a->ndim; ++d) {
                shape[depth + d] = a->shape[d];
            }
            return;
        }
        if (*ndim != depth + a->ndim) {
            nx_raise_ValueError(NX_ERROR_TEXT("inhomogeneous shape"));
        }
        for (size_t d = 0; d < a->ndim; ++d) {
            if (shape[depth + d] != a->shape[d]) {
                nx_raise_ValueError(NX_ERROR_TEXT("inhomogeneous shape"));
            }
        }
        return;
    }
    if (!is_sequence(o)) {
        if (*ndim == SIZE_MAX) {
            *ndim = depth;
        } else if (*ndim != depth) {
            nx_raise_ValueError(NX_ERROR_TEXT("inhomogeneous shape"));
        }
        return;
    }
    if (depth >= ULAB_MAX_DIMS) {
        nx_raise_ValueError(NX_ERROR_TEXT("maximum number of dimensions is 4"));
    }
    size_t n = (size_t)nx_obj_get_int(nx_obj_len(o));
    if (*ndim != SIZE_MAX && (*ndim <= depth || shape[depth] != n)) {
        nx_raise_ValueError(NX_ERROR_TEXT("inhomogeneous shape"));
    }
    if (*ndim == SIZE_MAX && n == 0) {
        *ndim = depth + 1;
        shape[depth] = 0;
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        nx_obj_t item = nx_obj_subscr(o, NX_OBJ_NEW_SMALL_INT(i), NX_OBJ_SENTINEL);
        if (*ndim == SIZE_MAX && i == 0) {
            // the first element fixes the depth; record this level first
            shape[depth] = n;
            size_t sub = SIZE_MAX;
            nested_shape(item, depth + 1, &sub, shape);
            *ndim = sub;
        } else {
            nested_shape(item, depth + 1, ndim, shape);
        }
    }
}

static void nested_fill(nx_obj_t o, ulab_ndarray_t *r, size_t *pos) {
    if (ulab_is_ndarray(o)) {
        const ulab_ndarray_t *a = (const ulab_ndarray_t *)o;
        for (size_t i = 0; i < a->size; ++i) {
            ulab_set(r->dtype, r->data + (*pos)++ * r->itemsize, ulab_get_flat(a, i));
        }
        return;
    }
    if (!is_sequence(o)) {
        ulab_set(r->dtype, r->data + (*pos)++ * r->itemsize, scalar_value(o));
        return;
    }
    size_t n = (size_t)nx_obj_get_int(nx_obj_len(o));
    for (size_t i = 0; i < n; ++i) {
        nested_fill(nx_obj_subscr(o, NX_OBJ_NEW_SMALL_INT(i), NX_OBJ_SENTINEL), r, pos);
    }
}

ulab_ndarray_t *ulab_from_obj(nx_obj_t o, uint8_t dtype) {
    if (ulab_is_ndarray(o)) {
        const ulab_ndarray_t *a = (const ulab_ndarray_t *)o;
        return ulab_copy(a, dtype ? dtype : a->dtype);
    }
    size_t ndim = SIZE_MAX;
    size_t shape[ULAB_MAX_DIMS] = {0, 0, 0, 0};
    nx_cstack_check();
    nested_shape(o, 0, &ndim, shape);
    ulab_ndarray_t *r = ulab_new(dtype ? dtype : ULAB_FLOAT, ndim, shape);
    size_t pos = 0;
    nested_fill(o, r, &pos);
    return r;
}

// ---- Printing -------------------------------------------------------------------

static const char *dtype_name(uint8_t dtype) {
    switch (dtype) {
        case ULAB_UINT8:
            return "uint8";
        case ULAB_INT8:
            return "int8";
        case ULAB_UINT16:
            return "uint16";
        case ULAB_INT16:
            return "int16";
        case ULAB_BOOL:
            return "bool";
        default:
            return "float32";
    }
}

static void print_level(const nx_print_t *print, const ulab_ndarray_t *a, size_t d, const uint8_t *p) {
    nx_print_str(print, "[");
    for (size_t i = 0; i < a->shape[d]; ++i) {
        if (i) {
            nx_print_str(print, ", ");
        }
        const uint8_t *q = p + (nx_int_t)i * a->strides[d];
        if (d + 1 < a->ndim) {
            print_level(print, a, d + 1, q);
        } else {
            nx_obj_print_helper(print, ulab_scalar(a->dtype, ulab_get(a->dtype, q)), PRINT_REPR);
        }
    }
    nx_print_str(print, "]");
}

static void ndarray_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    const ulab_ndarray_t *a = (const ulab_ndarray_t *)self_in;
    nx_print_str(print, "array(");
    if (a->ndim == 0) {
        nx_obj_print_helper(print, ulab_scalar(a->dtype, ulab_get(a->dtype, a->data)), PRINT_REPR);
    } else {
        print_level(print, a, 0, a->data);
    }
    nx_printf(print, ", dtype=%s)", dtype_name(a->dtype));
}

// ---- Views ------------------------------------------------------------------------

static ulab_ndarray_t *new_view(const ulab_ndarray_t *a) {
    ulab_ndarray_t *v = nx_obj_malloc(ulab_ndarray_t, &ulab_type_ndarray);
    *v = *a;
    return v;
}

static void recount(ulab_ndarray_t *v) {
    size_t n = 1;
    for (size_t d = 0; d < v->ndim; ++d) {
        n *= v->shape[d];
    }
    v->size = n;
}

static nx_obj_t to_list_level(const ulab_ndarray_t *a, size_t d, const uint8_t *p) {
    nx_obj_t list = nx_obj_new_list(0, NULL);
    for (size_t i = 0; i < a->shape[d]; ++i) {
        const uint8_t *q = p + (nx_int_t)i * a->strides[d];
        nx_obj_list_append(list, d + 1 < a->ndim ? to_list_level(a, d + 1, q)
                                                 : ulab_scalar(a->dtype, ulab_get(a->dtype, q)));
    }
    return list;
}

nx_obj_t ulab_tolist(nx_obj_t self_in) {
    const ulab_ndarray_t *a = (const ulab_ndarray_t *)self_in;
    if (a->ndim == 0) {
        return ulab_scalar(a->dtype, ulab_get(a->dtype, a->data));
    }
    return to_list_level(a, 0, a->data);
}

// ---- Indexing -------------------------------------------------------------------

static size_t checked_index(nx_obj_t index, size_t n) {
    nx_int_t i = nx_obj_get_int(index);
    if (i < 0) {
        i += (nx_int_t)n;
    }
    if (i < 0 || (size_t)i >= n) {
        nx_raise_IndexError(NX_ERROR_TEXT("index is out of bounds"));
    }
    return (size_t)i;
}

// The view selected by ints and slices (a tuple or a single one).
static ulab_ndarray_t *basic_view(const ulab_ndarray_t *a, size_t n_idx, const nx_obj_t *idx) {
    if (n_idx > a->ndim) {
        nx_raise_IndexError(NX_ERROR_TEXT("too many indices"));
    }
    ulab_ndarray_t *v = new_view(a);
    size_t out = 0;
    for (size_t d = 0; d < a->ndim; ++d) {
        if (d < n_idx && nx_obj_is_slice(idx[d])) {
            nx_bound_slice_t b;
            nx_obj_slice_indices(idx[d], (nx_int_t)a->shape[d], &b);
            size_t count = nx_bound_slice_count(&b);
            v->data += (nx_int_t)(count ? b.start : 0) * a->strides[d];
            v->shape[out] = count;
            // one element or none: the step does not matter (and a huge one must not overflow)
            v->strides[out] = count > 1 ? a->strides[d] * (int32_t)b.step : a->strides[d];
            ++out;
        } else if (d < n_idx) {
            if (!nx_obj_is_int(idx[d]) || nx_obj_is_bool(idx[d])) {
                nx_raise_IndexError(NX_ERROR_TEXT("indices must be integers, slices or arrays"));
            }
            v->data += (nx_int_t)checked_index(idx[d], a->shape[d]) * a->strides[d];
        } else {
            v->shape[out] = a->shape[d];
            v->strides[out] = a->strides[d];
            ++out;
        }
    }
    v->ndim = (uint8_t)out;
    recount(v);
    return v;
}

// Positions (C order over axis 0 rows) picked by a boolean mask or an index list.
static ulab_ndarray_t *index_positions(const ulab_ndarray_t *a, nx_obj_t index, bool *is_mask) {
    if (ulab_is_ndarray(index) && ((ulab_ndarray_t *)index)->dtype == ULAB_BOOL) {
        const ulab_ndarray_t *m = (const ulab_ndarray_t *)index;
        if (m->ndim != a->ndim) {
            nx_raise_IndexError(NX_ERROR_TEXT("boolean index does not match the array's shape"));
        }
        for (size_t d = 0; d < a->ndim; ++d) {
            if (m->shape[d] != a->shape[d]) {
                nx_raise_IndexError(NX_ERROR_TEXT("boolean index does not match the array's shape"));
            }
        }
        *is_mask = true;
        return (ulab_ndarray_t *)m;
    }
    *is_mask = false;
    ulab_ndarray_t *ix = ulab_from_obj(index, ULAB_FLOAT);
    if (ix->ndim != 1) {
        nx_raise_IndexError(NX_ERROR_TEXT("index lists must be one-dimensional"));
    }
    if (a->ndim == 0) {
        nx_raise_IndexError(NX_ERROR_TEXT("too many indices"));
    }
    for (size_t i = 0; i < ix->size; ++i) {
        double v = ulab_get_flat(ix, i);
        if (v != (double)(nx_int_t)v) {
            nx_raise_IndexError(NX_ERROR_TEXT("indices must be integers, slices or arrays"));
        }
        nx_int_t k = (nx_int_t)v;
        if (k < 0) {
            k += (nx_int_t)a->shape[0];
        }
        if (k < 0 || (size_t)k >= a->shape[0]) {
            nx_raise_IndexError(NX_ERROR_TEXT("index is out of bounds"));
        }
        ulab_set(ULAB_FLOAT, ix->data + i * 4, (double)k);
    }
    return ix;
}

static bool is_fancy(nx_obj_t index) {
    return ulab_is_ndarray(index) || nx_obj_is_type(index, &nx_type_list);
}

static nx_obj_t fancy_load(const ulab_ndarray_t *a, nx_obj_t index) {
    bool mask;
    ulab_ndarray_t *pos = index_positions(a, index, &mask);
    if (mask) {
        size_t n = 0;
        for (size_t i = 0; i < pos->size; ++i) {
            n += ulab_get_flat(pos, i) != 0;
        }
        ulab_ndarray_t *r = ulab_new_1d(a->dtype, n);
        size_t k = 0;
        for (size_t i = 0; i < a->size; ++i) {
            if (ulab_get_flat(pos, i) != 0) {
                memcpy(r->data + k++ * r->itemsize, ulab_elem_ptr(a, i), a->itemsize);
            }
        }
        return NX_OBJ_FROM_PTR(r);
    }
    size_t shape[ULAB_MAX_DIMS];
    shape[0] = pos->size;
    size_t row = 1;
    for (size_t d = 1; d < a->ndim; ++d) {
        shape[d] = a->shape[d];
        row *= a->shape[d];
    }
    ulab_ndarray_t *r = ulab_new(a->dtype, a->ndim, shape);
    ulab_ndarray_t *sub = new_view(a);
    for (size_t i = 0; i < pos->size; ++i) {
        size_t k = (size_t)ulab_get_flat(pos, i);
        sub->data = a->data + (nx_int_t)k * a->strides[0];
        sub->shape[0] = 1;
        recount(sub);
        for (size_t j = 0; j < row; ++j) {
            memcpy(r->data + (i * row + j) * r->itemsize, ulab_elem_ptr(sub, j), a->itemsize);
        }
    }
    return NX_OBJ_FROM_PTR(r);
}

// Broadcast shapes (NumPy's rule: align at the right, 1 stretches).
size_t ulab_broadcast_shape(const ulab_ndarray_t *a, const ulab_ndarray_t *b, size_t *shape) {
    size_t nd = a->ndim > b->ndim ? a->ndim : b->ndim;
    for (size_t k = 0; k < nd; ++k) {
        size_t da = k < a->ndim ? a->shape[a->ndim - 1 - k] : 1;
        size_t db = k < b->ndim ? b->shape[b->ndim - 1 - k] : 1;
        if (da != db && da != 1 && db != 1) {
            nx_raise_ValueError(NX_ERROR_TEXT("operands could not be broadcast together"));
        }
        shape[nd - 1 - k] = da == 1 ? db : da;
    }
    return nd;
}

// A view of a stretched to shape (zero strides on stretched axes).
ulab_ndarray_t *ulab_broadcast_to(const ulab_ndarray_t *a, size_t nd, const size_t *shape) {
    ulab_ndarray_t *v = new_view(a);
    v->ndim = (uint8_t)nd;
    for (size_t k = 0; k < nd; ++k) {
        size_t d = nd - 1 - k;
        if (k < a->ndim) {
            size_t ad = a->ndim - 1 - k;
            v->shape[d] = shape[d];
            v->strides[d] = a->shape[ad] == 1 && shape[d] != 1 ? 0 : a->strides[ad];
        } else {
            v->shape[d] = shape[d];
            v->strides[d] = 0;
        }
    }
    recount(v);
    return v;
}

static void assign(ulab_ndarray_t *dst, nx_obj_t value) {
    ulab_ndarray_t *src = ulab_is_ndarray(value) ? (ulab_ndarray_t *)value : ulab_from_obj(value, ULAB_FLOAT);
    size_t shape[ULAB_MAX_DIMS];
    size_t nd = ulab_broadcast_shape(dst, src, shape);
    if (nd != dst->ndim) {
        nx_raise_ValueError(NX_ERROR_TEXT("could not broadcast input array into the target shape"));
    }
    for (size_t d = 0; d < nd; ++d) {
        if (shape[d] != dst->shape[d]) {
            nx_raise_ValueError(NX_ERROR_TEXT("could not broadcast input array into the target shape"));
        }
    }
    ulab_ndarray_t *s = ulab_broadcast_to(src, nd, shape);
    // a source that overlaps the target is read whole first
    if (src->storage == dst->storage) {
        s = ulab_broadcast_to(ulab_copy(src, 0), nd, shape);
    }
    for (size_t i = 0; i < dst->size; ++i) {
        ulab_set(dst->dtype, ulab_elem_ptr(dst, i), ulab_get_flat(s, i));
    }
}

static void fancy_store(ulab_ndarray_t *a, nx_obj_t index, nx_obj_t value) {
    bool mask;
    ulab_ndarray_t *pos = index_positions(a, index, &mask);
    ulab_ndarray_t *src = ulab_is_ndarray(value) ? ulab_copy((ulab_ndarray_t *)value, 0) : ulab_from_obj(value, ULAB_FLOAT);
    size_t k = 0;
    if (mask) {
        size_t n = 0;
        for (size_t i = 0; i < pos->size; ++i) {
            n += ulab_get_flat(pos, i) != 0;
        }
        if (src->size != 1 && src->size != n) {
            nx_raise_ValueError(NX_ERROR_TEXT("could not broadcast input array into the target shape"));
        }
        for (size_t i = 0; i < a->size; ++i) {
            if (ulab_get_flat(pos, i) != 0) {
                ulab_set(a->dtype, ulab_elem_ptr(a, i), ulab_get_flat(src, src->size == 1 ? 0 : k++));
            }
        }
        return;
    }
    size_t row = a->size / (a->shape[0] ? a->shape[0] : 1);
    if (src->size != 1 && src->size != row && src->size != row * pos->size) {
        nx_raise_ValueError(NX_ERROR_TEXT("could not broadcast input array into the target shape"));
    }
    ulab_ndarray_t *sub = new_view(a);
    for (size_t i = 0; i < pos->size; ++i) {
        sub->data = a->data + (nx_int_t)ulab_get_flat(pos, i) * a->strides[0];
        sub->shape[0] = 1;
        recount(sub);
        for (size_t j = 0; j < row; ++j) {
            size_t si = src->size == 1 ? 0 : src->size == row ? j : i * row + j;
            ulab_set(a->dtype, ulab_elem_ptr(sub, j), ulab_get_flat(src, si));
        }
    }
}

static nx_obj_t ndarray_subscr(nx_obj_t self_in, nx_obj_t index, nx_obj_t value) {
    ulab_ndarray_t *a = (ulab_ndarray_t *)self_in;
    if (value == NX_OBJ_NULL) {
        return NX_OBJ_NULL;  // no deletion
    }
    if (is_fancy(index)) {
        if (value == NX_OBJ_SENTINEL) {
            return fancy_load(a, index);
        }
        fancy_store(a, index, value);
        return nx_const_none;
    }
    size_t n_idx = 1;
    nx_obj_t *idx = &index;
    if (nx_obj_is_type(index, &nx_type_tuple)) {
        nx_obj_get_array(index, &n_idx, &idx);
    }
    if (a->ndim == 0 && n_idx > 0) {
        nx_raise_IndexError(NX_ERROR_TEXT("too many indices"));
    }
    ulab_ndarray_t *v = basic_view(a, n_idx, idx);
    if (value == NX_OBJ_SENTINEL) {
        if (v->ndim == 0) {
            return ulab_scalar(v->dtype, ulab_get(v->dtype, v->data));
        }
        return NX_OBJ_FROM_PTR(v);
    }
    assign(v, value);
    return nx_const_none;
}

// ---- Operators ------------------------------------------------------------------

static uint8_t rank_of(uint8_t t) {
    return t == ULAB_BOOL ? ULAB_UINT8 : t;
}

// NumPy's promotion within the board's types; a pair NumPy widens past 16
// bits (int8 or int16 with uint16) becomes float, the board's widest type.
uint8_t ulab_promote(uint8_t a, uint8_t b) {
    if (a == b) {
        return a;
    }
    if (a == ULAB_BOOL) {
        return b;
    }
    if (b == ULAB_BOOL) {
        return a;
    }
    if (a == ULAB_FLOAT || b == ULAB_FLOAT) {
        return ULAB_FLOAT;
    }
    a = rank_of(a);
    b = rank_of(b);
    bool has_u16 = a == ULAB_UINT16 || b == ULAB_UINT16;
    bool has_signed = a == ULAB_INT8 || a == ULAB_INT16 || b == ULAB_INT8 || b == ULAB_INT16;
    if (has_u16) {
        return has_signed ? ULAB_FLOAT : ULAB_UINT16;
    }
    // uint8 with int8, uint8 with int16, int8 with int16
    return ULAB_INT16;
}

// The smallest type of the array's signedness (a negative value is always
// signed) that holds a Python int; float past 16 bits.
static uint8_t scalar_type(double v, bool is_signed) {
    if (v >= 0 && !is_signed) {
        return v <= 255 ? ULAB_UINT8 : v <= 65535 ? ULAB_UINT16 : ULAB_FLOAT;
    }
    return v >= -128 && v <= 127 ? ULAB_INT8 : v >= -32768 && v <= 32767 ? ULAB_INT16 : ULAB_FLOAT;
}

static bool fits(uint8_t dtype, double v) {
    switch (dtype) {
        case ULAB_UINT8:
            return v >= 0 && v <= 255;
        case ULAB_INT8:
            return v >= -128 && v <= 127;
        case ULAB_UINT16:
            return v >= 0 && v <= 65535;
        case ULAB_INT16:
            return v >= -32768 && v <= 32767;
        default:
            return true;
    }
}

// The type of an operation between an array of dtype and a Python scalar
// (NumPy's value-based rule: a scalar that fits the array's type keeps it).
uint8_t ulab_scalar_promote(uint8_t dtype, nx_obj_t o) {
    if (nx_obj_is_bool(o)) {
        return dtype;
    }
    if (!nx_obj_is_int(o)) {
        return ULAB_FLOAT;
    }
    double v = scalar_value(o);
    if (dtype == ULAB_BOOL) {
        return scalar_type(v, false);
    }
    if (dtype == ULAB_FLOAT || fits(dtype, v)) {
        return dtype;
    }
    return ulab_promote(dtype, scalar_type(v, dtype == ULAB_INT8 || dtype == ULAB_INT16));
}

static double py_mod(double a, double b) {
    double r = fmod(a, b);
    if (r != 0 && ((r < 0) != (b < 0))) {
        r += b;
    }
    return r;
}

// int_a/int_b: that operand is an integer held in a float (a Python int too wide for 16 bits).
static nx_obj_t binary_arrays(nx_binary_op_t op, const ulab_ndarray_t *a, const ulab_ndarray_t *b, uint8_t rtype,
                              bool int_a, bool int_b) {
    if (op >= NX_BINARY_OP_OR && op <= NX_BINARY_OP_RSHIFT &&
        ((a->dtype == ULAB_FLOAT && !int_a) || (b->dtype == ULAB_FLOAT && !int_b))) {
        nx_raise_TypeError(NX_ERROR_TEXT("bitwise operations need integer arrays"));
    }
    size_t shape[ULAB_MAX_DIMS];
    size_t nd = ulab_broadcast_shape(a, b, shape);
    ulab_ndarray_t *va = ulab_broadcast_to(a, nd, shape);
    ulab_ndarray_t *vb = ulab_broadcast_to(b, nd, shape);
    bool is_cmp = op <= NX_BINARY_OP_NOT_EQUAL;
    bool a_float = a->dtype == ULAB_FLOAT && !int_a, b_float = b->dtype == ULAB_FLOAT && !int_b;
    uint8_t out = rtype;
    if (is_cmp) {
        out = ULAB_BOOL;
    } else if (op == NX_BINARY_OP_TRUE_DIVIDE) {
        out = ULAB_FLOAT;
    } else if (op >= NX_BINARY_OP_OR && op <= NX_BINARY_OP_RSHIFT) {
        if (a_float || b_float) {
            nx_raise_TypeError(NX_ERROR_TEXT("bitwise operations need integer arrays"));
        }
    } else if (rtype == ULAB_BOOL) {
        if (op == NX_BINARY_OP_SUBTRACT) {
            nx_raise_TypeError(NX_ERROR_TEXT("boolean subtract is not supported"));
        }
        out = op == NX_BINARY_OP_ADD || op == NX_BINARY_OP_MULTIPLY ? ULAB_BOOL : ULAB_INT8;
    }
    ulab_ndarray_t *r = ulab_new(out, nd, shape);
    bool float_math = a_float || b_float || op == NX_BINARY_OP_TRUE_DIVIDE;
    for (size_t i = 0; i < r->size; ++i) {
        double x = ulab_get_flat(va, i);
        double y = ulab_get_flat(vb, i);
        double z = 0;
        if (float_math && !is_cmp) {
            float fx = (float)x, fy = (float)y, fz = 0;
            switch (op) {
                case NX_BINARY_OP_ADD:
                    fz = fx + fy;
                    break;
                case NX_BINARY_OP_SUBTRACT:
                    fz = fx - fy;
                    break;
                case NX_BINARY_OP_MULTIPLY:
                    fz = fx * fy;
                    break;
                case NX_BINARY_OP_TRUE_DIVIDE:
                    fz = fx / fy;
                    break;
                case NX_BINARY_OP_FLOOR_DIVIDE:
                    fz = mathf_floor(fx / fy);
                    break;
                case NX_BINARY_OP_MODULO:
                    fz = fy == 0 ? NAN : (float)py_mod(fx, fy);
                    break;
                case NX_BINARY_OP_POWER:
                    fz = mathf_pow(fx, fy);
                    break;
                default:
                    return NX_OBJ_NULL;
            }
            z = fz;
        } else {
            switch (op) {
                case NX_BINARY_OP_LESS:
                    z = x < y;
                    break;
                case NX_BINARY_OP_MORE:
                    z = x > y;
                    break;
                case NX_BINARY_OP_EQUAL:
                    z = x == y;
                    break;
                case NX_BINARY_OP_LESS_EQUAL:
                    z = x <= y;
                    break;
                case NX_BINARY_OP_MORE_EQUAL:
                    z = x >= y;
                    break;
                case NX_BINARY_OP_NOT_EQUAL:
                    z = x != y;
                    break;
                case NX_BINARY_OP_ADD:
                    z = x + y;
                    break;
                case NX_BINARY_OP_SUBTRACT:
                    z = x - y;
                    break;
                case NX_BINARY_OP_MULTIPLY:
                    z = x * y;
                    break;
                case NX_BINARY_OP_FLOOR_DIVIDE:
                    z = y == 0 ? 0 : floor(x / y);
                    break;
                case NX_BINARY_OP_MODULO:
                    z = y == 0 ? 0 : py_mod(x, y);
                    break;
                case NX_BINARY_OP_POWER: {
                    if (y < 0) {
                        nx_raise_ValueError(NX_ERROR_TEXT("integers to negative integer powers are not allowed"));
                    }
                    uint32_t acc = 1, base = (uint32_t)(int32_t)x;
                    for (uint32_t e = (uint32_t)y; e; e >>= 1) {
                        if (e & 1) {
                            acc *= base;
                        }
                        base *= base;
                    }
                    z = (double)(int32_t)acc;
                    break;
                }
                case NX_BINARY_OP_AND:
                    z = (double)((int32_t)x & (int32_t)y);
                    break;
                case NX_BINARY_OP_OR:
                    z = (double)((int32_t)x | (int32_t)y);
                    break;
                case NX_BINARY_OP_XOR:
                    z = (double)((int32_t)x ^ (int32_t)y);
                    break;
                case NX_BINARY_OP_LSHIFT:
                    z = y < 0 || y >= 32 ? 0 : (double)(int32_t)((uint32_t)(int32_t)x << (int)y);
                    break;
                case NX_BINARY_OP_RSHIFT:
                    z = y < 0 || y >= 32 ? (x < 0 ? -1 : 0) : (double)((int32_t)x >> (int)y);
                    break;
                default:
                    return NX_OBJ_NULL;
            }
        }
        ulab_set(out, r->data + i * r->itemsize, z);
    }
    return NX_OBJ_FROM_PTR(r);
}

static ulab_ndarray_t *scalar_array(nx_obj_t o, uint8_t dtype) {
    ulab_ndarray_t *r = ulab_new(dtype, 0, NULL);
    ulab_set(dtype, r->data, scalar_value(o));
    return r;
}

static nx_obj_t ndarray_binary_op(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs) {
    bool reversed = false;
    if (op >= NX_BINARY_OP_REVERSE_OR && op <= NX_BINARY_OP_REVERSE_POWER) {
        op = (nx_binary_op_t)(op - (NX_BINARY_OP_REVERSE_OR - NX_BINARY_OP_OR));
        reversed = true;
    }
    bool inplace = op >= NX_BINARY_OP_INPLACE_OR && op <= NX_BINARY_OP_INPLACE_POWER;
    if (inplace) {
        op = (nx_binary_op_t)(op + (NX_BINARY_OP_OR - NX_BINARY_OP_INPLACE_OR));
    }
    if (op == NX_BINARY_OP_MAT_MULTIPLY || op > NX_BINARY_OP_POWER ||
        (op > NX_BINARY_OP_NOT_EQUAL && op < NX_BINARY_OP_OR)) {
        return NX_OBJ_NULL;
    }
    const ulab_ndarray_t *a = (const ulab_ndarray_t *)lhs;
    const ulab_ndarray_t *b;
    uint8_t rtype;
    bool wide_int = false;
    if (ulab_is_ndarray(rhs)) {
        b = (const ulab_ndarray_t *)rhs;
        rtype = ulab_promote(a->dtype, b->dtype);
    } else if (nx_obj_is_int(rhs) || nx_obj_is_bool(rhs) || nx_obj_is_float(rhs)) {
        rtype = ulab_scalar_promote(a->dtype, rhs);
        b = scalar_array(rhs, rtype);
        if (rtype == ULAB_FLOAT && nx_obj_is_int(rhs) && !nx_obj_is_bool(rhs) && a->dtype != ULAB_FLOAT) {
            // an int too wide for 16 bits: held as float, computed as an integer
            b = scalar_array(rhs, ULAB_FLOAT);
            wide_int = true;
        }
    } else if (is_sequence(rhs)) {
        b = ulab_from_obj(rhs, ULAB_FLOAT);
        rtype = ulab_promote(a->dtype, ULAB_FLOAT);
    } else {
        return NX_OBJ_NULL;
    }
    if (reversed) {
        const ulab_ndarray_t *t = a;
        a = b;
        b = t;
    }
    if (op == NX_BINARY_OP_AND || op == NX_BINARY_OP_OR || op == NX_BINARY_OP_XOR) {
        if (rtype == ULAB_BOOL) {
            // logical and/or/xor of two masks
            size_t shape[ULAB_MAX_DIMS];
            size_t nd = ulab_broadcast_shape(a, b, shape);
            ulab_ndarray_t *va = ulab_broadcast_to(a, nd, shape);
            ulab_ndarray_t *vb = ulab_broadcast_to(b, nd, shape);
            ulab_ndarray_t *r = ulab_new(ULAB_BOOL, nd, shape);
            for (size_t i = 0; i < r->size; ++i) {
                bool x = ulab_get_flat(va, i) != 0, y = ulab_get_flat(vb, i) != 0;
                r->data[i] = op == NX_BINARY_OP_AND ? (x && y) : op == NX_BINARY_OP_OR ? (x || y) : (x != y);
            }
            if (!inplace) {
                return NX_OBJ_FROM_PTR(r);
            }
            assign((ulab_ndarray_t *)lhs, NX_OBJ_FROM_PTR(r));
            return lhs;
        }
    }
    nx_obj_t res = binary_arrays(op, a, b, rtype, reversed ? wide_int : false, reversed ? false : wide_int);
    if (res == NX_OBJ_NULL || !inplace) {
        return res;
    }
    ulab_ndarray_t *target = (ulab_ndarray_t *)lhs;
    const ulab_ndarray_t *r = (const ulab_ndarray_t *)res;
    if (ulab_promote(target->dtype, r->dtype) != target->dtype && r->dtype != ULAB_BOOL) {
        nx_raise_TypeError(NX_ERROR_TEXT("cannot cast the result to the array's type"));
    }
    assign(target, res);
    return lhs;
}

static nx_obj_t ndarray_unary_op(nx_unary_op_t op, nx_obj_t self_in) {
    const ulab_ndarray_t *a = (const ulab_ndarray_t *)self_in;
    switch (op) {
        case NX_UNARY_OP_LEN:
            if (a->ndim == 0) {
                nx_raise_TypeError(NX_ERROR_TEXT("len() of unsized object"));
            }
            return NX_OBJ_NEW_SMALL_INT(a->shape[0]);
        case NX_UNARY_OP_BOOL:
            if (a->size != 1) {
                nx_raise_ValueError(NX_ERROR_TEXT("the truth value of an array with more than one element is ambiguous"));
            }
            return nx_obj_new_bool(ulab_get_flat(a, 0) != 0);
        case NX_UNARY_OP_POSITIVE:
            return NX_OBJ_FROM_PTR(ulab_copy(a, 0));
        case NX_UNARY_OP_NEGATIVE:
        case NX_UNARY_OP_ABS:
        case NX_UNARY_OP_INVERT: {
            if (op == NX_UNARY_OP_INVERT && a->dtype == ULAB_FLOAT) {
                nx_raise_TypeError(NX_ERROR_TEXT("bitwise operations need integer arrays"));
            }
            if (op == NX_UNARY_OP_NEGATIVE && a->dtype == ULAB_BOOL) {
                nx_raise_TypeError(NX_ERROR_TEXT("negation of a boolean array is not supported"));
            }
            ulab_ndarray_t *r = ulab_copy(a, 0);
            for (size_t i = 0; i < r->size; ++i) {
                uint8_t *p = r->data + i * r->itemsize;
                double v = ulab_get(r->dtype, p);
                if (op == NX_UNARY_OP_NEGATIVE) {
                    v = -v;
                } else if (op == NX_UNARY_OP_ABS) {
                    v = fabs(v);
                } else {
                    v = r->dtype == ULAB_BOOL ? (v == 0) : (double)~(int32_t)v;
                }
                ulab_set(r->dtype, p, v);
            }
            return NX_OBJ_FROM_PTR(r);
        }
        default:
            return NX_OBJ_NULL;
    }
}

// ---- Iteration: axis 0 elements -----------------------------------------------

static nx_obj_t ndarray_getiter(nx_obj_t self_in, nx_obj_iter_buf_t *iter_buf) {
    const ulab_ndarray_t *a = (const ulab_ndarray_t *)self_in;
    if (a->ndim == 0) {
        nx_raise_TypeError(NX_ERROR_TEXT("iteration over a 0-d array"));
    }
    nx_obj_t list = nx_obj_new_list(0, NULL);
    for (size_t i = 0; i < a->shape[0]; ++i) {
        nx_obj_t idx = NX_OBJ_NEW_SMALL_INT(i);
        nx_obj_list_append(list, ndarray_subscr(self_in, idx, NX_OBJ_SENTINEL));
    }
    return nx_getiter(list, iter_buf);
}

// ---- Buffer protocol --------------------------------------------------------------

static nx_int_t ndarray_get_buffer(nx_obj_t self_in, nx_buffer_info_t *bufinfo, nx_uint_t flags) {
    (void)flags;
    const ulab_ndarray_t *a = (const ulab_ndarray_t *)self_in;
    if (!ulab_is_contiguous(a)) {
        if (flags & NX_BUFFER_RAISE_IF_UNSUPPORTED) {
            nx_raise_ValueError(NX_ERROR_TEXT("only contiguous arrays export a buffer"));
        }
        return 1;
    }
    bufinfo->buf = a->data;
    bufinfo->len = a->size * a->itemsize;
    bufinfo->typecode = a->dtype == ULAB_BOOL ? 'B' : a->dtype;
    return 0;
}

// ---- Construction, attributes and methods -----------------------------------------

static nx_obj_t ndarray_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)type;
    static const nx_arg_t allowed[] = {
        {NX_QSTR_object, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_dtype, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
    };
    nx_arg_val_t vals[2];
    nx_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    uint8_t dtype = vals[1].u_obj == nx_const_none ? 0 : ulab_dtype_arg(vals[1].u_obj);
    return NX_OBJ_FROM_PTR(ulab_from_obj(vals[0].u_obj, dtype));
}

static nx_obj_t shape_tuple(size_t n, const size_t *shape) {
    nx_obj_t items[ULAB_MAX_DIMS];
    for (size_t d = 0; d < n; ++d) {
        items[d] = nx_obj_new_int((nx_int_t)shape[d]);
    }
    return nx_obj_new_tuple(n, items);
}

nx_obj_t ulab_transpose(nx_obj_t self_in) {
    const ulab_ndarray_t *a = (const ulab_ndarray_t *)self_in;
    ulab_ndarray_t *v = new_view(a);
    for (size_t d = 0; d < a->ndim; ++d) {
        v->shape[d] = a->shape[a->ndim - 1 - d];
        v->strides[d] = a->strides[a->ndim - 1 - d];
    }
    return NX_OBJ_FROM_PTR(v);
}

nx_obj_t ulab_flatten(nx_obj_t self_in) {
    const ulab_ndarray_t *a = (const ulab_ndarray_t *)self_in;
    ulab_ndarray_t *r = ulab_copy(a, 0);
    r->ndim = 1;
    r->shape[0] = r->size;
    r->strides[0] = r->itemsize;
    return NX_OBJ_FROM_PTR(r);
}

static void ndarray_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest) {
    if (dest[0] != NX_OBJ_NULL) {
        return;
    }
    const ulab_ndarray_t *a = (const ulab_ndarray_t *)self_in;
    if (attr == NX_QSTR_shape) {
        dest[0] = shape_tuple(a->ndim, a->shape);
    } else if (attr == NX_QSTR_size) {
        dest[0] = nx_obj_new_int((nx_int_t)a->size);
    } else if (attr == NX_QSTR_ndim) {
        dest[0] = NX_OBJ_NEW_SMALL_INT(a->ndim);
    } else if (attr == NX_QSTR_dtype) {
        dest[0] = NX_OBJ_NEW_SMALL_INT(a->dtype);
    } else if (attr == NX_QSTR_itemsize) {
        dest[0] = NX_OBJ_NEW_SMALL_INT(a->itemsize);
    } else if (attr == NX_QSTR_strides) {
        nx_obj_t items[ULAB_MAX_DIMS];
        for (size_t d = 0; d < a->ndim; ++d) {
            items[d] = nx_obj_new_int(a->strides[d]);
        }
        dest[0] = nx_obj_new_tuple(a->ndim, items);
    } else if (attr == NX_QSTR_T) {
        dest[0] = ulab_transpose(self_in);
    } else if (attr == NX_QSTR_flat) {
        dest[0] = nx_getiter(ulab_flatten(self_in), NULL);
    } else {
        dest[1] = NX_OBJ_SENTINEL;  // go on to the methods
    }
}

// One length of a shape: a length past the machine integers cannot fit the RAM.
static nx_int_t dim_value(nx_obj_t o) {
    if (nx_obj_is_exact_type(o, &nx_type_int)) {
        // not a small int: at least 2^30 in magnitude
        if (nx_obj_int_sign(o) < 0) {
            nx_raise_ValueError(NX_ERROR_TEXT("negative dimensions are not allowed"));
        }
        m_malloc_fail(SIZE_MAX);
    }
    return nx_obj_get_int(o);
}

// A shape argument: an int or a tuple of ints (one may be -1 in a reshape).
size_t ulab_shape_arg(nx_obj_t o, size_t *shape) {
    if (nx_obj_is_int(o)) {
        nx_int_t v = dim_value(o);
        if (v < -1) {
            nx_raise_ValueError(NX_ERROR_TEXT("negative dimensions are not allowed"));
        }
        shape[0] = (size_t)v;
        return 1;
    }
    size_t n;
    nx_obj_t *items;
    nx_obj_get_array(o, &n, &items);
    if (n > ULAB_MAX_DIMS) {
        nx_raise_ValueError(NX_ERROR_TEXT("maximum number of dimensions is 4"));
    }
    for (size_t d = 0; d < n; ++d) {
        nx_int_t v = dim_value(items[d]);
        if (v < -1) {
            nx_raise_ValueError(NX_ERROR_TEXT("negative dimensions are not allowed"));
        }
        shape[d] = (size_t)v;
    }
    return n;
}

static nx_obj_t ndarray_reshape(size_t n_args, const nx_obj_t *args) {
    const ulab_ndarray_t *a = (const ulab_ndarray_t *)args[0];
    size_t shape[ULAB_MAX_DIMS];
    size_t nd;
    if (n_args == 2) {
        nd = ulab_shape_arg(args[1], shape);
    } else {
        if (n_args - 1 > ULAB_MAX_DIMS) {
            nx_raise_ValueError(NX_ERROR_TEXT("maximum number of dimensions is 4"));
        }
        nd = n_args - 1;
        for (size_t d = 0; d < nd; ++d) {
            nx_int_t v = nx_obj_get_int(args[d + 1]);
            if (v < -1) {
                nx_raise_ValueError(NX_ERROR_TEXT("negative dimensions are not allowed"));
            }
            shape[d] = (size_t)v;
        }
    }
    size_t unknown = SIZE_MAX, known = 1;
    for (size_t d = 0; d < nd; ++d) {
        if (shape[d] == (size_t)-1) {
            if (unknown != SIZE_MAX) {
                nx_raise_ValueError(NX_ERROR_TEXT("can only specify one unknown dimension"));
            }
            unknown = d;
        } else if (__builtin_mul_overflow(known, shape[d], &known)) {
            nx_raise_ValueError(NX_ERROR_TEXT("cannot reshape array"));
        }
    }
    if (unknown != SIZE_MAX) {
        if (known == 0 || a->size % known != 0) {
            nx_raise_ValueError(NX_ERROR_TEXT("cannot reshape array"));
        }
        shape[unknown] = a->size / known;
        known = a->size;
    }
    if (known != a->size) {
        nx_raise_ValueError(NX_ERROR_TEXT("cannot reshape array"));
    }
    // contiguous arrays reshape as views, others through a copy
    ulab_ndarray_t *v = ulab_is_contiguous(a) ? new_view(a) : ulab_copy(a, 0);
    v->ndim = (uint8_t)nd;
    for (size_t d = 0; d < nd; ++d) {
        v->shape[d] = shape[d];
    }
    set_c_strides(v);
    return NX_OBJ_FROM_PTR(v);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR(ndarray_reshape_obj, 2, ndarray_reshape);

static nx_obj_t ndarray_copy_m(nx_obj_t self_in) {
    return NX_OBJ_FROM_PTR(ulab_copy((const ulab_ndarray_t *)self_in, 0));
}
static NX_DEFINE_CONST_FUN_OBJ_1(ndarray_copy_obj, ndarray_copy_m);
static NX_DEFINE_CONST_FUN_OBJ_1(ndarray_flatten_obj, ulab_flatten);
static NX_DEFINE_CONST_FUN_OBJ_1(ndarray_transpose_obj, ulab_transpose);
static NX_DEFINE_CONST_FUN_OBJ_1(ndarray_tolist_obj, ulab_tolist);

static nx_obj_t ndarray_tobytes(nx_obj_t self_in) {
    const ulab_ndarray_t *a = (const ulab_ndarray_t *)self_in;
    ulab_ndarray_t *c = ulab_is_contiguous(a) ? (ulab_ndarray_t *)a : ulab_copy(a, 0);
    return nx_obj_new_bytes(c->data, c->size * c->itemsize);
}
static NX_DEFINE_CONST_FUN_OBJ_1(ndarray_tobytes_obj, ndarray_tobytes);

static nx_obj_t ndarray_astype(nx_obj_t self_in, nx_obj_t dtype) {
    return NX_OBJ_FROM_PTR(ulab_copy((const ulab_ndarray_t *)self_in, ulab_dtype_arg(dtype)));
}
static NX_DEFINE_CONST_FUN_OBJ_2(ndarray_astype_obj, ndarray_astype);

static const nx_rom_map_elem_t ndarray_locals_table[] = {
    {NX_ROM_QSTR(NX_QSTR_reshape), NX_ROM_PTR(&ndarray_reshape_obj)},
    {NX_ROM_QSTR(NX_QSTR_flatten), NX_ROM_PTR(&ndarray_flatten_obj)},
    {NX_ROM_QSTR(NX_QSTR_transpose), NX_ROM_PTR(&ndarray_transpose_obj)},
    {NX_ROM_QSTR(NX_QSTR_copy), NX_ROM_PTR(&ndarray_copy_obj)},
    {NX_ROM_QSTR(NX_QSTR_tolist), NX_ROM_PTR(&ndarray_tolist_obj)},
    {NX_ROM_QSTR(NX_QSTR_tobytes), NX_ROM_PTR(&ndarray_tobytes_obj)},
    {NX_ROM_QSTR(NX_QSTR_astype), NX_ROM_PTR(&ndarray_astype_obj)},
};
static NX_DEFINE_CONST_DICT(ndarray_locals, ndarray_locals_table);

NX_DEFINE_CONST_OBJ_TYPE(ulab_type_ndarray, NX_QSTR_ndarray,
                         NX_TYPE_FLAG_ITER_IS_GETITER | NX_TYPE_FLAG_EQ_NOT_REFLEXIVE | NX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE |
                             NX_TYPE_FLAG_EQ_HAS_NEQ_TEST, make_new, ndarray_make_new,
                         print, ndarray_print, unary_op, ndarray_unary_op, binary_op, ndarray_binary_op, attr,
                         ndarray_attr, subscr, ndarray_subscr, iter, ndarray_getiter, buffer, ndarray_get_buffer,
                         locals_dict, &ndarray_locals);
