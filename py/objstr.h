// String and bytes objects: the record, construction, access and the
// helpers that other types (bytearray, array, formatting) share.
#pragma once

#include "py/obj.h"

// The hash takes 16 bits (the qstr hash function's range), which leaves
// room in its word for a str's code-point count: counted the first time it
// is needed and kept, so that len() and indexing need not walk the text
// again. A text whose count equals its byte length is ASCII (indexed
// directly) and keeps NX_OBJ_STR_CHARLEN_ASCII whatever its length.
typedef struct _nx_obj_str_t {
    nx_obj_base_t base;
    size_t hash : 16;          // 0 = not computed yet
    size_t charlen_known : 1;  // str only: charlen holds the code-point count
    size_t charlen : 15;
    size_t len;  // bytes
    const uint8_t *data;
} nx_obj_str_t;

// The charlen of an ASCII text: its count is its byte length.
#define NX_OBJ_STR_CHARLEN_ASCII ((size_t)0x7fff)
// Largest count of a text with other code points that the record keeps
// (longer ones are counted each time, or found in the position cache).
#define NX_OBJ_STR_CHARLEN_MAX ((size_t)0x7ffe)

// A string built into the read-only image.
#define NX_DEFINE_STR_OBJ(obj_name, str) \
    nx_obj_str_t obj_name = {{&nx_type_str}, 0, 0, 0, sizeof(str) - 1, (const uint8_t *)str}

// ---- Access ----------------------------------------------------------------

// Bytes and length of a str or bytes value (qstr or object). Anything else
// raises TypeError "can't convert '%q' object to %q implicitly".
const char *nx_obj_str_get_data(nx_obj_t self_in, size_t *len);
// The same without the type test: self_in must be string-like.
const char *nx_obj_str_get_data_no_check(nx_obj_t self_in, size_t *len);
const char *nx_obj_str_get_str(nx_obj_t self_in);  // zero-terminated text
qstr nx_obj_str_get_qstr(nx_obj_t self_in);         // str only; interns a heap str
size_t nx_obj_str_get_hash(nx_obj_t self_in);
bool nx_obj_str_equal(nx_obj_t s1, nx_obj_t s2);
// Read-only buffer over the bytes (typecode 'B'); writable requests fail.
nx_int_t nx_obj_str_get_buffer(nx_obj_t self_in, nx_buffer_info_t *bufinfo, nx_uint_t flags);
// Raises the implicit-conversion TypeError for self_in.
NX_NORETURN void nx_obj_str_bad_implicit_conversion(nx_obj_t self_in);

// ---- Construction ------------------------------------------------------------

nx_obj_t nx_obj_new_str(const char *data, size_t len);  // checks UTF-8, interned if known
nx_obj_t nx_obj_new_str_copy(const nx_obj_type_t *type, const uint8_t *data, size_t len);  // always a new object
nx_obj_t nx_obj_new_str_via_qstr(const char *data, size_t len);  // interns
nx_obj_t nx_obj_new_str_from_cstr(const char *str);
// These take over the vstr's buffer (the vstr must not be used afterwards).
nx_obj_t nx_obj_new_str_from_vstr(vstr_t *vstr);       // checks UTF-8
nx_obj_t nx_obj_new_str_from_utf8_vstr(vstr_t *vstr);  // text known to be valid
nx_obj_t nx_obj_new_bytes_from_vstr(vstr_t *vstr);
// str (checked), bytes or bytearray (which keeps the buffer).
nx_obj_t nx_obj_new_str_type_from_vstr(const nx_obj_type_t *type, vstr_t *vstr);
nx_obj_t nx_obj_new_bytes(const uint8_t *data, size_t len);
nx_obj_t nx_obj_new_bytes_of_zeros(size_t len);
// str (checked, interned if known), bytes or bytearray holding a copy.
nx_obj_t nx_obj_new_str_of_type(const nx_obj_type_t *type, const uint8_t *data, size_t len);
// The empty str or bytes (constants), or a new empty bytearray.
nx_obj_t nx_obj_new_str_empty_of_type(const nx_obj_type_t *type);
// Takes over a heap buffer of len + 1 bytes (zero-terminated) without copying.
nx_obj_t nx_obj_new_str_from_buffer(const nx_obj_type_t *type, uint8_t *buf, size_t len);

nx_obj_t nx_obj_str_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args);

// ---- Printing --------------------------------------------------------------------

void nx_str_print_quoted(const nx_print_t *print, const uint8_t *str_data, size_t str_len, bool is_bytes);
void nx_str_print_json(const nx_print_t *print, const uint8_t *str_data, size_t str_len);

// ---- Operations shared with bytearray and array -------------------------------------

nx_obj_t nx_obj_str_binary_op(nx_binary_op_t op, nx_obj_t lhs_in, nx_obj_t rhs_in);
nx_obj_t nx_obj_str_unary_op(nx_unary_op_t op, nx_obj_t self_in);
nx_obj_t nx_obj_new_str_iterator(nx_obj_t str, nx_obj_iter_buf_t *iter_buf);
nx_obj_t nx_obj_new_bytes_iterator(nx_obj_t str, nx_obj_iter_buf_t *iter_buf);

// Position of index (an integer) in data[0..len), the bytes of self: code
// points for a str, bytes for the other types. With is_slice, out-of-range
// values clamp to the ends; otherwise they raise IndexError. For a str, self
// is the str value itself (qstr or object), whose remembered code-point
// count and the last position found in it make the search short.
const uint8_t *str_index_to_ptr(const nx_obj_type_t *type, nx_obj_t self, const uint8_t *self_data, size_t self_len,
                                nx_obj_t index, bool is_slice);

// ---- Code-point positions of str values --------------------------------------------
// A str value is a qstr or a str object (for a subclass instance, its native
// part); data[0..len) are its bytes.

// Number of code points.
size_t nx_obj_str_charlen(nx_obj_t str, const uint8_t *data, size_t len);
// Byte offset of code point ci (0 <= ci <= the count).
size_t nx_str_char_to_byte(nx_obj_t str, const uint8_t *data, size_t len, size_t ci);
// Code-point index of the byte offset b (0 <= b <= len, at a code-point start).
size_t nx_str_byte_to_char(nx_obj_t str, const uint8_t *data, size_t len, size_t b);
// First (direction 1) or last (direction -1) occurrence of needle, or NULL.
const uint8_t *find_subbytes(const uint8_t *haystack, size_t hlen, const uint8_t *needle, size_t nlen, int direction);

extern const nx_obj_str_t nx_const_empty_bytes_obj;
#define nx_const_empty_bytes (NX_OBJ_FROM_PTR(&nx_const_empty_bytes_obj))

// Method tables (slices of one shared table).
extern const nx_obj_dict_t nx_obj_str_locals_dict;
extern const nx_obj_dict_t nx_obj_bytes_locals_dict;
extern const nx_obj_dict_t nx_obj_bytearray_locals_dict;
extern const nx_obj_dict_t nx_obj_array_locals_dict;

// Methods also used by other tables (memoryview.hex) and from native code.
extern const struct _nx_obj_fun_builtin_var_t nx_obj_bytes_hex_as_str_obj;
// data.hex([sep]) (args: data, then the optional separator) as a str or,
// for result_type bytes, as a bytes object.
nx_obj_t nx_obj_bytes_hex(size_t n_args, const nx_obj_t *args, const nx_obj_type_t *result_type);
nx_obj_t nx_obj_bytes_fromhex(nx_obj_t type_in, nx_obj_t data);

// ---- Formatting ----------------------------------------------------------------------------------

// pattern % rhs for a str, bytes or bytearray template (the modulo operator).
nx_obj_t nx_obj_str_modulo(nx_obj_t pattern, nx_obj_t rhs);
// The format method: args[0] is the template; the result has its type.
nx_obj_t nx_obj_str_format(size_t n_args, const nx_obj_t *args, nx_map_t *kwargs);
// Formats the template text [str, top) into vstr with the arguments of
// nx_obj_str_format. *arg_i is the automatic-numbering state shared with
// nested specs: 0 no field numbered yet, n > 0 the next automatic index, -1
// manual numbering.
void nx_obj_str_format_helper(vstr_t *vstr, const char *str, const char *top, int *arg_i, size_t n_args,
                              const nx_obj_t *args, nx_map_t *kwargs);
// Reads a run of decimal digits from [str, top) into *num (unchanged when
// there is none) and returns the position after it. A value beyond the
// formatting limit raises ValueError.
const char *str_to_int(const char *str, const char *top, int *num);
// Prints the character whose code is the integer arg, padded (OverflowError
// for a code outside 0..0x10FFFF).
int nx_print_char(const nx_print_t *print, nx_obj_t arg, unsigned int flags, char fill, int width);
// format(value[, spec]).
extern const struct _nx_obj_fun_builtin_var_t nx_builtin_format_obj;
