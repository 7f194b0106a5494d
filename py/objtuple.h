// Tuples, named tuples and attribute tuples.
#pragma once

#include "py/obj.h"

typedef struct _nx_obj_tuple_t {
    nx_obj_base_t base;
    size_t len;
    nx_obj_t items[];
} nx_obj_tuple_t;

extern const nx_obj_tuple_t nx_const_empty_tuple_obj;
#define nx_const_empty_tuple (NX_OBJ_FROM_PTR(&nx_const_empty_tuple_obj))

// With items NULL the n items are left (zeroed) for the caller to fill.
// n == 0 gives the empty-tuple constant.
nx_obj_t nx_obj_new_tuple(size_t n, const nx_obj_t *items);
// Length and items of a tuple-compatible object (a tuple, a named tuple,
// an attribute tuple, or the native part of an instance of a tuple
// subclass).
void nx_obj_tuple_get(nx_obj_t self_in, size_t *len, nx_obj_t **items);

nx_obj_t nx_obj_tuple_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args);
nx_obj_t nx_obj_tuple_getiter(nx_obj_t o_in, nx_obj_iter_buf_t *iter_buf);
void nx_obj_tuple_print(const nx_print_t *print, nx_obj_t o_in, nx_print_kind_t kind);
nx_obj_t nx_obj_tuple_unary_op(nx_unary_op_t op, nx_obj_t self_in);
nx_obj_t nx_obj_tuple_binary_op(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs);
nx_obj_t nx_obj_tuple_subscr(nx_obj_t base, nx_obj_t index, nx_obj_t value);

// ---- Named tuples ------------------------------------------------------------------
// A run-time type record: the type header with nine slots (make_new,
// print, unary_op, binary_op, attr, subscr, iter, parent, locals_dict), then
// the field count and the field names. Instances are tuple records of that
// type.
#define NX_NAMEDTUPLE_TYPE_NSLOTS (9)
typedef struct _nx_namedtuple_fields_t {
    size_t n_fields;
    qstr fields[];
} nx_namedtuple_fields_t;

static inline nx_namedtuple_fields_t *nx_obj_namedtuple_fields(const nx_obj_type_t *type) {
    return (nx_namedtuple_fields_t *)((uint8_t *)type + offsetof(nx_obj_type_t, slots) +
                                      NX_NAMEDTUPLE_TYPE_NSLOTS * sizeof(void *));
}

// Allocates a named-tuple type record for n_fields fields (names to be
// filled by the caller) with its slots set.
nx_obj_type_t *nx_obj_new_namedtuple_base(size_t n_fields);
// A named-tuple type called name with the given fields (an array of qstrs).
nx_obj_t new_namedtuple_type(qstr name, size_t n_fields, const qstr *fields);
// Index of the field called name, or -1.
ptrdiff_t nx_obj_namedtuple_find_field(const nx_obj_type_t *type, qstr name);
bool nx_obj_is_namedtuple_type(const nx_obj_type_t *type);
// namedtuple(name, fields): fields a string of names separated by white
// space, or an iterable of strings.
extern const struct _nx_obj_fun_builtin_fixed_t nx_namedtuple_obj;

// The slots every named-tuple type shares, and the methods of tuple.
void nx_obj_namedtuple_print(const nx_print_t *print, nx_obj_t o_in, nx_print_kind_t kind);
void nx_obj_namedtuple_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest);
extern const nx_obj_dict_t nx_tuple_locals_dict;

// A named-tuple type defined as a constant (a library's result type, such
// as time.struct_time): the layout of a run-time one for N fields, with a
// constructor of its own. Its instances are tuple records of this type.
template <size_t N>
struct nx_obj_namedtuple_type_t {
    nx_obj_base_t base;
    uint16_t flags;
    uint16_t name;
    uint8_t slot_index[12];
    const void *slots[NX_NAMEDTUPLE_TYPE_NSLOTS];
    size_t n_fields;
    qstr fields[N];
};
static_assert(offsetof(nx_obj_namedtuple_type_t<1>, slots) == offsetof(nx_obj_type_t, slots) &&
                  offsetof(nx_obj_namedtuple_type_t<1>, n_fields) ==
                      offsetof(nx_obj_type_t, slots) + NX_NAMEDTUPLE_TYPE_NSLOTS * sizeof(void *) &&
                  offsetof(nx_obj_namedtuple_type_t<1>, fields) - offsetof(nx_obj_namedtuple_type_t<1>, n_fields) ==
                      offsetof(nx_namedtuple_fields_t, fields),
              "a constant named-tuple type has the layout of a run-time one");
#define NX_DEFINE_CONST_NAMEDTUPLE_TYPE(var, name_qstr, make_new_fun, n, ...)                                       \
    const nx_obj_namedtuple_type_t<n> var = {                                                                      \
        {&nx_type_type},                                                                                          \
        NX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,                                                                        \
        (uint16_t)(name_qstr),                                                                                    \
        {1, 2, 0, 3, 4, 5, 6, 7, 0, 0, 8, 9},                                                                     \
        {NX_SLOT_CAST_make_new(make_new_fun), NX_SLOT_CAST_print(nx_obj_namedtuple_print),                        \
         NX_SLOT_CAST_unary_op(nx_obj_tuple_unary_op), NX_SLOT_CAST_binary_op(nx_obj_tuple_binary_op),            \
         NX_SLOT_CAST_attr(nx_obj_namedtuple_attr), NX_SLOT_CAST_subscr(nx_obj_tuple_subscr),                     \
         NX_SLOT_CAST_iter(nx_obj_tuple_getiter), NX_SLOT_CAST_parent(&nx_type_tuple),                            \
         NX_SLOT_CAST_locals_dict(&nx_tuple_locals_dict)},                                                        \
        (n),                                                                                                      \
        {__VA_ARGS__},                                                                                            \
    }

// ---- Attribute tuples --------------------------------------------------------------
// A tuple whose item array is followed by one word pointing to the array of
// its field names (results such as os.uname()).
extern const nx_obj_type_t nx_type_attrtuple;
nx_obj_t nx_obj_new_attrtuple(const qstr *fields, size_t n, const nx_obj_t *items);
void nx_obj_attrtuple_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest);
