// Float arithmetic, hashing and the conversions around floats. Floats live
// in the value word (py/obj.h); these work on their values, so a result is
// only packed (and loses its two lowest mantissa bits) once, at the end.
#pragma once

#include "py/obj.h"

// Hash of a float value: an integral value hashes as the equal int (small or
// big), infinities and NaN have fixed hashes, any other value is truncated
// toward zero. The result is what nx_obj_hash gives as a small int.
nx_int_t nx_float_hash(nx_float_t f);

// Exact comparison of a finite or infinite float with an int (small, big or
// bool): -1, 0 or 1 for f below, equal to or above the int; 2 when f is NaN.
int nx_float_compare_int(nx_float_t f, nx_obj_t int_in);

// x op y for two float values: comparisons, + - * / // % divmod and **
// (op plain or in-place). NX_OBJ_NULL for operations floats do not have.
nx_obj_t nx_float_binary_op_values(nx_binary_op_t op, nx_float_t x, nx_float_t y);

// lhs_value op rhs: rhs converted with nx_obj_get_float_maybe (comparisons
// with ints are exact), a complex rhs sends the operation to complex
// arithmetic. NX_OBJ_NULL when rhs or op is not supported.
nx_obj_t nx_obj_float_binary_op(nx_binary_op_t op, nx_float_t lhs_value, nx_obj_t rhs);

// lhs op rhs for an int lhs (small or big) and a float or complex rhs:
// comparisons are exact, arithmetic works on lhs converted to float.
nx_obj_t nx_obj_float_binary_op_int_lhs(nx_binary_op_t op, nx_obj_t lhs_int, nx_obj_t rhs);

// Floor division and modulo in place: *x becomes x // y and *y becomes x % y
// (y non-zero).
void nx_obj_float_divmod(nx_float_t *x, nx_float_t *y);

// Conversions with 64-bit integers: the nearest float; and the value
// truncated toward zero, with NaN and negative values giving 0 and values
// from 2^64 up giving 2^64 - 1 (never an undefined conversion).
nx_float_t uint64_to_float(uint64_t u);
uint64_t float_to_uint64(nx_float_t f);
