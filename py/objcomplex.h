// Complex numbers: small heap objects holding two single-precision parts.
#pragma once

#include "py/obj.h"

typedef struct _nx_obj_complex_t {
    nx_obj_base_t base;
    nx_float_t real;
    nx_float_t imag;
} nx_obj_complex_t;

static inline bool nx_obj_is_complex(nx_const_obj_t o) {
    return nx_obj_is_exact_type(o, &nx_type_complex);
}

nx_obj_t nx_obj_new_complex(nx_float_t real, nx_float_t imag);
void nx_obj_complex_get(nx_obj_t self_in, nx_float_t *real, nx_float_t *imag);

// (lhs_real + lhs_imag j) op rhs, rhs anything complex-convertible; op plain
// or in-place. NX_OBJ_NULL when rhs or op is not supported.
nx_obj_t nx_obj_complex_binary_op(nx_binary_op_t op, nx_float_t lhs_real, nx_float_t lhs_imag, nx_obj_t rhs);

// a op b on complex values (op plain or in-place); NX_OBJ_NULL for
// operations complex numbers do not have.
nx_obj_t nx_complex_binary_op_values(nx_binary_op_t op, nx_float_t ar, nx_float_t ai, nx_float_t br, nx_float_t bi);

// Hash of a complex value: that of its real part when the imaginary part is
// zero (so it finds the equal float or int), else both parts' hashes mixed.
nx_int_t nx_complex_hash(nx_float_t real, nx_float_t imag);
