// The type of types and the base object type.
#include "py/nxprint.h"
#include "py/objfun.h"
#include "py/runtime.h"

static void type_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    const nx_obj_type_t *self = (const nx_obj_type_t *)NX_OBJ_TO_PTR(self_in);
    nx_printf(print, "<class '%q'>", (unsigned)self->name);
}

static void type_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest) {
    const nx_obj_type_t *self = (const nx_obj_type_t *)NX_OBJ_TO_PTR(self_in);
    if (dest[0] != NX_OBJ_NULL) {
        return;  // stores on native types are not allowed
    }
    if (attr == NX_QSTR___name__) {
        dest[0] = NX_OBJ_NEW_QSTR(self->name);
        return;
    }
    nx_load_method_maybe(self_in, attr, dest);
}

static nx_obj_t type_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    const nx_obj_type_t *self = (const nx_obj_type_t *)NX_OBJ_TO_PTR(self_in);
    if (!NX_OBJ_TYPE_HAS_SLOT(self, make_new)) {
        nx_raise_TypeError_varg(NX_ERROR_TEXT("cannot create '%q' instances"), (unsigned)self->name);
    }
    return NX_OBJ_TYPE_GET_SLOT(self, make_new)(self, n_args, n_kw, args);
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_type, NX_QSTR_type, NX_TYPE_FLAG_NONE, print, type_print, call, type_call, attr,
                         type_attr);

// ---- object -------------------------------------------------------------------

typedef struct _nx_obj_object_t {
    nx_obj_base_t base;
} nx_obj_object_t;

static nx_obj_t object_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)args;
    nx_arg_check_num(n_args, n_kw, 0, 0, false);
    nx_obj_object_t *o = nx_obj_malloc(nx_obj_object_t, type);
    return NX_OBJ_FROM_PTR(o);
}

static nx_obj_t object___init__(nx_obj_t self) {
    (void)self;
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(object___init___obj, object___init__);

static nx_obj_t object___new__(nx_obj_t cls) {
    if (!nx_obj_is_exact_type(cls, &nx_type_type) ||
        !nx_obj_is_instance_type((const nx_obj_type_t *)NX_OBJ_TO_PTR(cls))) {
        nx_raise_TypeError(NX_ERROR_TEXT("__new__ arg must be a user-type"));
    }
    // User classes bring their own instance records.
    nx_raise_NotImplementedError(NX_ERROR_TEXT("user classes are not available"));
}
static NX_DEFINE_CONST_FUN_OBJ_1(object___new___fun_obj, object___new__);

static nx_obj_t object___setattr__(nx_obj_t self, nx_obj_t attr, nx_obj_t value) {
    (void)attr;
    (void)value;
    if (!nx_obj_is_instance_type(nx_obj_get_type(self))) {
        nx_raise_TypeError(NX_ERROR_TEXT("arg must be user-type"));
    }
    nx_raise_NotImplementedError(NX_ERROR_TEXT("user classes are not available"));
}
static NX_DEFINE_CONST_FUN_OBJ_3(object___setattr___obj, object___setattr__);

static nx_obj_t object___delattr__(nx_obj_t self, nx_obj_t attr) {
    (void)attr;
    if (!nx_obj_is_instance_type(nx_obj_get_type(self))) {
        nx_raise_TypeError(NX_ERROR_TEXT("arg must be user-type"));
    }
    nx_raise_NotImplementedError(NX_ERROR_TEXT("user classes are not available"));
}
static NX_DEFINE_CONST_FUN_OBJ_2(object___delattr___obj, object___delattr__);

static const nx_rom_map_elem_t object_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR___init__), NX_ROM_PTR(&object___init___obj)},
    {NX_ROM_QSTR(NX_QSTR___new__), NX_ROM_PTR(&object___new___fun_obj)},
    {NX_ROM_QSTR(NX_QSTR___setattr__), NX_ROM_PTR(&object___setattr___obj)},
    {NX_ROM_QSTR(NX_QSTR___delattr__), NX_ROM_PTR(&object___delattr___obj)},
};
static NX_DEFINE_CONST_DICT(object_locals_dict, object_locals_dict_table);

static void object_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    nx_printf(print, "<%s object at %p>", nx_obj_get_type_str(self_in), NX_OBJ_TO_PTR(self_in));
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_object, NX_QSTR_object, NX_TYPE_FLAG_NONE, make_new, object_make_new, print,
                         object_print, locals_dict, &object_locals_dict);

// ---- NoneType, bool, singletons -------------------------------------------------

static void none_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)self_in;
    nx_print_str(print, (kind & ~PRINT_EXC_SUBCLASS) == PRINT_JSON ? "null" : "None");
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_NoneType, NX_QSTR_NoneType, NX_TYPE_FLAG_PRINT_JSON, print, none_print);

static void bool_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    bool v = self_in == nx_const_true;
    if ((kind & ~PRINT_EXC_SUBCLASS) == PRINT_JSON) {
        nx_print_str(print, v ? "true" : "false");
    } else {
        nx_print_str(print, v ? "True" : "False");
    }
}

// Bools have no length; every other operation is that of the int 0 or 1.
static nx_obj_t bool_unary_op(nx_unary_op_t op, nx_obj_t o_in) {
    if (op == NX_UNARY_OP_LEN) {
        return NX_OBJ_NULL;
    }
    nx_obj_t as_int = NX_OBJ_NEW_SMALL_INT(o_in == nx_const_true);
    return NX_OBJ_TYPE_GET_SLOT(&nx_type_int, unary_op)(op, as_int);
}

static nx_obj_t bool_binary_op(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs) {
    nx_obj_t as_int = NX_OBJ_NEW_SMALL_INT(lhs == nx_const_true);
    if (!NX_OBJ_TYPE_HAS_SLOT(&nx_type_int, binary_op)) {
        // Integer arithmetic arrives with the integer operations.
        if (op == NX_BINARY_OP_EQUAL && nx_obj_is_small_int(rhs)) {
            return nx_obj_new_bool(as_int == rhs);
        }
        return NX_OBJ_NULL;
    }
    return NX_OBJ_TYPE_GET_SLOT(&nx_type_int, binary_op)(op, as_int, rhs);
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_bool, NX_QSTR_bool, NX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | NX_TYPE_FLAG_PRINT_JSON,
                         print, bool_print, unary_op, bool_unary_op, binary_op, bool_binary_op);

static void singleton_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    const nx_obj_singleton_t *self = (const nx_obj_singleton_t *)NX_OBJ_TO_PTR(self_in);
    nx_printf(print, "%q", (unsigned)self->name);
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_singleton, NX_QSTR_, NX_TYPE_FLAG_NONE, print, singleton_print, unary_op,
                         nx_generic_unary_op);

const nx_obj_singleton_t nx_const_ellipsis_obj = {{&nx_type_singleton}, NX_QSTR_Ellipsis};
const nx_obj_singleton_t nx_const_notimplemented_obj = {{&nx_type_singleton}, NX_QSTR_NotImplemented};
