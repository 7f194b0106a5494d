// The type of types, user classes (run-time type records) and their
// instances, and the descriptor wrappers staticmethod, classmethod and
// property.
#pragma once

#include "py/obj.h"

// An instance of a user class: its attributes, then (only when the class has
// a native base other than object) the native sub-object.
typedef struct _nx_obj_instance_t {
    nx_obj_base_t base;
    nx_map_t members;
    nx_obj_t subobj[];
} nx_obj_instance_t;

// Wrapper of staticmethod and classmethod.
typedef struct _nx_obj_static_class_method_t {
    nx_obj_base_t base;
    nx_obj_t fun;
} nx_obj_static_class_method_t;

// A property: getter, setter, deleter (None where absent).
typedef struct _nx_obj_property_t {
    nx_obj_base_t base;
    nx_obj_t proxy[3];
} nx_obj_property_t;

extern const nx_obj_type_t nx_type_staticmethod;
extern const nx_obj_type_t nx_type_classmethod;
extern const nx_obj_type_t nx_type_property;

// The (getter, setter, deleter) words of a property; *n_proxy receives how
// many of them the record holds (3 for every heap property).
const nx_obj_t *nx_obj_property_get(nx_obj_t self_in, size_t *n_proxy);

// Allocates an instance of class; *native_base receives the native base type
// (other than object), or NULL when there is none.
nx_obj_t nx_obj_new_instance(const nx_obj_type_t *cls, const nx_obj_type_t **native_base);
// type(name, bases, dict): a new user class.
nx_obj_t nx_obj_new_type(qstr name, nx_obj_t bases_tuple, nx_obj_t locals_dict);

// Subclass tests over single parents and tuples of bases.
bool nx_obj_is_subclass_fast(nx_const_obj_t object, nx_const_obj_t classinfo);
nx_obj_t nx_obj_is_subclass(nx_obj_t object, nx_obj_t classinfo);
nx_obj_t nx_builtin_issubclass(nx_obj_t object, nx_obj_t classinfo);
nx_obj_t nx_builtin_isinstance(nx_obj_t object, nx_obj_t classinfo);

// self when its type is exactly native_type, the native sub-object when its
// class derives from native_type, NX_OBJ_NULL otherwise.
nx_obj_t nx_obj_cast_to_native_base(nx_obj_t self_in, nx_const_obj_t native_type);

// The marker held in an instance's native part until that part is built;
// calling it with the instance (super().__init__(...)) builds it.
struct _nx_obj_fun_builtin_var_t;
extern const struct _nx_obj_fun_builtin_var_t nx_native_base_init_wrapper_obj;
// Raises NotImplementedError when native_object is still the marker.
void nx_obj_assert_native_inited(nx_obj_t native_object);
