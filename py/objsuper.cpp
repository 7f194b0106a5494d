// super(type, obj): attribute loads that start above a class in the chain of
// obj, and the allocation-free form the interpreter uses for super().name.
#include "py/nxprint.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"

static nx_obj_t super_make_new(const nx_obj_type_t *type_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)type_in;
    // The compiler supplies both arguments for the zero-argument form.
    nx_arg_check_num(n_args, n_kw, 2, 2, false);
    if (!nx_obj_is_exact_type(args[0], &nx_type_type)) {
        nx_raise_TypeError(NX_ERROR_TEXT("first argument to super() must be type"));
    }
    // A class as second argument (a classmethod) is tested itself.
    nx_obj_t tested = nx_obj_is_exact_type(args[1], &nx_type_type) ? args[1] : NX_OBJ_FROM_PTR(nx_obj_get_type(args[1]));
    if (!nx_obj_is_subclass_fast(tested, args[0])) {
        nx_raise_msg(&nx_type_TypeError, NULL);
    }
    nx_obj_super_t *o = nx_obj_malloc(nx_obj_super_t, &nx_type_super);
    o->type = args[0];
    o->obj = args[1];
    return NX_OBJ_FROM_PTR(o);
}

static void super_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    nx_obj_super_t *self = (nx_obj_super_t *)NX_OBJ_TO_PTR(self_in);
    nx_print_str(print, "<super: ");
    nx_obj_print_helper(print, self->type, PRINT_STR);
    nx_print_str(print, ", ");
    nx_obj_print_helper(print, self->obj, PRINT_STR);
    nx_print_str(print, ">");
}

static void super_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest) {
    if (dest[0] != NX_OBJ_NULL) {
        // Stores and deletes through a super object fail.
        return;
    }
    nx_obj_super_t *self = (nx_obj_super_t *)NX_OBJ_TO_PTR(self_in);
    NX_ASSERT(nx_obj_is_exact_type(self->type, &nx_type_type));
    const nx_obj_type_t *type = (const nx_obj_type_t *)NX_OBJ_TO_PTR(self->type);
    nx_obj_t obj = self->obj;
    // With a class on whose behalf it searches, the search is a class lookup:
    // no instance to bind and no native part to ask.
    bool is_type = nx_obj_is_exact_type(obj, &nx_type_type);
    size_t slot_offset = attr == NX_QSTR___init__ ? NX_OBJ_TYPE_OFFSETOF_SLOT(make_new) : 0;
    class_lookup_data lookup = {obj, attr, slot_offset, dest, is_type};

    const void *parent = NX_OBJ_TYPE_GET_SLOT_OR_NULL(type, parent);
    if (parent != NULL && nx_obj_is_exact_type(parent, &nx_type_tuple)) {
        const nx_obj_tuple_t *bases = (const nx_obj_tuple_t *)parent;
        for (size_t i = 0; i < bases->len && dest[0] == NX_OBJ_NULL; ++i) {
            if (bases->items[i] == NX_OBJ_FROM_PTR(&nx_type_object)) {
                continue;
            }
            NX_ASSERT(nx_obj_is_exact_type(bases->items[i], &nx_type_type));
            nx_obj_class_lookup(&lookup, (const nx_obj_type_t *)NX_OBJ_TO_PTR(bases->items[i]));
        }
    } else if (parent != NULL && parent != &nx_type_object) {
        nx_obj_class_lookup(&lookup, (const nx_obj_type_t *)parent);
    }

    if (dest[0] == NX_OBJ_NULL) {
        // object's own __new__, __init__, __setattr__ and __delattr__.
        lookup.slot_offset = 0;
        nx_obj_class_lookup(&lookup, &nx_type_object);
        return;
    }
    if (dest[0] == NX_OBJ_SENTINEL) {
        // A native base's make_new: building the native part of obj.
        dest[0] = NX_OBJ_FROM_PTR(&nx_native_base_init_wrapper_obj);
        dest[1] = obj;
        return;
    }
    if (is_type) {
        // Found through the class: as a class attribute load gives it.
        return;
    }
    // A property calls its getter with obj; another descriptor gives
    // member.__get__(obj, type(obj)).
    nx_obj_member_get(obj, dest);
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_super, NX_QSTR_super, NX_TYPE_FLAG_NONE, make_new, super_make_new, print,
                         super_print, attr, super_attr);

void nx_load_super_method(qstr attr, nx_obj_t *dest) {
    // The super object lives in this frame only: nothing found through it
    // refers to it.
    nx_obj_super_t super = {{&nx_type_super}, dest[1], dest[2]};
    nx_load_method(NX_OBJ_FROM_PTR(&super), attr, dest);
}
