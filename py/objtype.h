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

// Constant properties of native types, built into the image: getter only,
// and getter with setter. Each form lives in its own section; the linker lays
// the two sections out back to back, so a property's accessor count follows
// from its address alone.
typedef struct _nx_obj_property_getter_t {
    nx_obj_base_t base;
    nx_obj_t proxy[1];
} nx_obj_property_getter_t;

typedef struct _nx_obj_property_getset_t {
    nx_obj_base_t base;
    nx_obj_t proxy[2];
} nx_obj_property_getset_t;

#define NX_PROPERTY_GETTER(prop_name, getter)                                                    \
    const nx_obj_property_getter_t prop_name __attribute__((section(".property_getter"), used)) = \
        {{&nx_type_property}, {NX_ROM_PTR(getter)}}
#define NX_PROPERTY_GETSET(prop_name, getter, setter)                                            \
    const nx_obj_property_getset_t prop_name __attribute__((section(".property_getset"), used)) = \
        {{&nx_type_property}, {NX_ROM_PTR(getter), NX_ROM_PTR(setter)}}

// super(type, obj): the class above which the search starts, and the instance
// (or class) on whose behalf it searches.
typedef struct _nx_obj_super_t {
    nx_obj_base_t base;
    nx_obj_t type;
    nx_obj_t obj;
} nx_obj_super_t;

// The class search of attr for instances of type when type and its bases
// form a chain of user classes with one base each (ending at object or at
// a class without bases): true with *member the value found (null: none of
// those classes holds attr, object's own table not searched). False when
// the general search must decide. Answers through the class-member cache.
bool nx_obj_user_chain_lookup(const nx_obj_type_t *type, qstr attr, nx_obj_t *member);

extern const nx_obj_type_t nx_type_staticmethod;
extern const nx_obj_type_t nx_type_classmethod;
extern const nx_obj_type_t nx_type_property;
extern const nx_obj_type_t nx_type_super;

// The (getter, setter, deleter) words of a property; *n_proxy receives how
// many of them the record holds (3 for every heap property).
const nx_obj_t *nx_obj_property_get(nx_obj_t self_in, size_t *n_proxy);

// A search of a class and its bases for attr (depth first, left to right;
// object itself is never searched). dest (two words, both NX_OBJ_NULL on
// entry) receives the member converted for access through obj, the property
// object itself, or NX_OBJ_SENTINEL when a native base has the slot whose
// index byte sits at slot_offset (0: no slot counts).
typedef struct _class_lookup_data {
    nx_obj_t obj;        // the instance, the class itself (is_type), or NX_OBJ_NULL
    qstr attr;
    size_t slot_offset;  // NX_OBJ_TYPE_OFFSETOF_SLOT(slot), or 0
    nx_obj_t *dest;
    bool is_type;        // the lookup is on a class, not on an instance
} class_lookup_data;
void nx_obj_class_lookup(class_lookup_data *lookup, const nx_obj_type_t *type);

// Applies a member the class search found (in dest[0], dest[1] its self or
// NX_OBJ_NULL) for a load through the instance obj: a property gives its
// getter's result, another member with __get__ gives
// member.__get__(obj, type(obj)); anything else stays as found.
void nx_obj_member_get(nx_obj_t obj, nx_obj_t *dest);

// The slot handlers every user class has.
nx_obj_t nx_obj_instance_make_new(const nx_obj_type_t *self, size_t n_args, size_t n_kw, const nx_obj_t *args);
nx_obj_t nx_obj_instance_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args);
void nx_obj_instance_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest);
nx_obj_t nx_obj_instance_getiter(nx_obj_t self_in, nx_obj_iter_buf_t *iter_buf);
// True when the class chain has __call__ or a native base has a call slot.
bool nx_obj_instance_is_callable(nx_obj_t self_in);

// super().attr written inside a method: dest[1] holds the class, dest[2] the
// instance; the method (and self) is loaded into dest[0..1] without
// allocating a super object.
void nx_load_super_method(qstr attr, nx_obj_t *dest);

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
// The builtins issubclass(cls, classinfo) and isinstance(obj, classinfo).
struct _nx_obj_fun_builtin_fixed_t;
extern const struct _nx_obj_fun_builtin_fixed_t nx_builtin_issubclass_obj;
extern const struct _nx_obj_fun_builtin_fixed_t nx_builtin_isinstance_obj;

// self when its type is exactly native_type, the native sub-object when its
// class derives from native_type, NX_OBJ_NULL otherwise. Raises
// NotImplementedError while the native part has not been built.
nx_obj_t nx_obj_cast_to_native_base(nx_obj_t self_in, nx_const_obj_t native_type);

// The marker held in an instance's native part until that part is built;
// calling it with the instance (super().__init__(...)) builds it.
struct _nx_obj_fun_builtin_var_t;
extern const struct _nx_obj_fun_builtin_var_t nx_native_base_init_wrapper_obj;
// Raises NotImplementedError when native_object is still the marker.
void nx_obj_assert_native_inited(nx_obj_t native_object);
// A number whose class derives from int or float gives its (built) native
// value; anything else is given back unchanged.
nx_obj_t nx_obj_native_number(nx_obj_t o);
