// The n-dimensional array of the ulab modules: a record (scanned) with the
// shape, byte strides and a pointer into an element block that is never
// scanned. Views share the block; the record keeps the block's head, so
// the block lives as long as any view of it and never moves.
#pragma once

#include <math.h>

#include "py/obj.h"
#include "py/objmodule.h"

#define ULAB_MAX_DIMS (4)

// Element types, named by their buffer type codes.
#define ULAB_UINT8 'B'
#define ULAB_INT8 'b'
#define ULAB_UINT16 'H'
#define ULAB_INT16 'h'
#define ULAB_FLOAT 'f'
#define ULAB_BOOL '?'

typedef struct _ulab_ndarray_t {
    nx_obj_base_t base;
    uint8_t dtype;
    uint8_t ndim;
    uint8_t itemsize;
    size_t size;
    size_t shape[ULAB_MAX_DIMS];
    int32_t strides[ULAB_MAX_DIMS];  // bytes
    uint8_t *storage;                // head of the element block
    uint8_t *data;                   // first element
} ulab_ndarray_t;

extern const nx_obj_type_t ulab_type_ndarray;

static inline bool ulab_is_ndarray(nx_const_obj_t o) { return nx_obj_is_exact_type(o, &ulab_type_ndarray); }

size_t ulab_itemsize(uint8_t dtype);
// A new C-ordered array; the size is checked against overflow (MemoryError).
ulab_ndarray_t *ulab_new(uint8_t dtype, size_t ndim, const size_t *shape);
ulab_ndarray_t *ulab_new_1d(uint8_t dtype, size_t n);
ulab_ndarray_t *ulab_copy(const ulab_ndarray_t *a, uint8_t dtype);
double ulab_get(uint8_t dtype, const uint8_t *p);
void ulab_set(uint8_t dtype, uint8_t *p, double v);
// Element i (C order) of any array.
uint8_t *ulab_elem_ptr(const ulab_ndarray_t *a, size_t i);
double ulab_get_flat(const ulab_ndarray_t *a, size_t i);
bool ulab_is_contiguous(const ulab_ndarray_t *a);
// An array from an ndarray, a nested sequence or a scalar (dtype 0: the
// array's own, float for anything else).
ulab_ndarray_t *ulab_from_obj(nx_obj_t o, uint8_t dtype);
nx_obj_t ulab_scalar(uint8_t dtype, double v);
uint8_t ulab_dtype_arg(nx_obj_t o);
// A normalised axis (negative counts from the end); IndexError-free: raises
// ValueError... as NumPy's AxisError (a ValueError and IndexError) would.
size_t ulab_axis(nx_obj_t axis, size_t ndim);
uint8_t ulab_promote(uint8_t a, uint8_t b);
uint8_t ulab_scalar_promote(uint8_t dtype, nx_obj_t scalar);
nx_obj_t ulab_unary_float(nx_obj_t o, float (*f)(float));

// Broadcasting: the common shape of a and b (ValueError when they do not
// broadcast), and a view of a stretched to a shape.
size_t ulab_broadcast_shape(const ulab_ndarray_t *a, const ulab_ndarray_t *b, size_t *shape);
ulab_ndarray_t *ulab_broadcast_to(const ulab_ndarray_t *a, size_t nd, const size_t *shape);
bool ulab_solve(double *m, size_t n, size_t cols);

extern const nx_obj_module_t ulab_module_numpy;
extern const nx_obj_module_t ulab_module_numpy_fft;
extern const nx_obj_module_t ulab_module_numpy_linalg;
extern const nx_obj_module_t ulab_module_scipy;
extern const nx_obj_module_t ulab_module_scipy_linalg;
extern const nx_obj_module_t ulab_module_scipy_optimize;
extern const nx_obj_module_t ulab_module_scipy_signal;
extern const nx_obj_module_t ulab_module_scipy_special;
extern const nx_obj_module_t ulab_module_utils;
