// Helpers for the class tests: user classes made by type(name, bases, dict)
// whose methods are native functions that bind like functions written in
// the language, and methods that record how they were called.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "test_support.h"

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"

namespace class_test {

inline nx_obj_t I(nx_int_t v) {
    return NX_OBJ_NEW_SMALL_INT(v);
}
inline nx_obj_t S(const char *s) {
    return NX_OBJ_NEW_QSTR(qstr_from_str(s));
}
inline nx_obj_t Q(qstr q) {
    return NX_OBJ_NEW_QSTR(q);
}
inline nx_obj_t T(const nx_obj_type_t *t) {
    return NX_OBJ_FROM_PTR(t);
}
inline nx_obj_t tup(std::initializer_list<nx_obj_t> items) {
    return nx_obj_new_tuple(items.size(), items.begin());
}
inline nx_obj_t list(std::initializer_list<nx_obj_t> items) {
    return nx_obj_new_list(items.size(), items.begin());
}
inline std::string repr(nx_obj_t o) {
    return nx_test_print(o, PRINT_REPR);
}
inline std::string str(nx_obj_t o) {
    return nx_test_print(o, PRINT_STR);
}

// A native function that binds self as a method of a user class (its type is
// named "function", as the functions of the language are). tag is handed to
// the function with every call.
typedef nx_obj_t (*test_fn_t)(nx_obj_t tag, size_t n_args, size_t n_kw, const nx_obj_t *args);

struct test_fn_obj_t {
    nx_obj_base_t base;
    test_fn_t fn;
    nx_obj_t tag;
};

inline nx_obj_t test_fn_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    test_fn_obj_t *self = (test_fn_obj_t *)NX_OBJ_TO_PTR(self_in);
    return self->fn(self->tag, n_args, n_kw, args);
}

static NX_DEFINE_CONST_OBJ_TYPE(test_type_function, NX_QSTR_function, NX_TYPE_FLAG_BINDS_SELF, call, test_fn_call);

inline nx_obj_t fn(test_fn_t f, nx_obj_t tag = nx_const_none) {
    test_fn_obj_t *o = nx_obj_malloc(test_fn_obj_t, &test_type_function);
    o->fn = f;
    o->tag = tag;
    return NX_OBJ_FROM_PTR(o);
}

// A method that returns (tag, arguments after self...) with keyword values
// as (name, value) tuples.
inline nx_obj_t record_call(nx_obj_t tag, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    size_t n = 1 + (n_args > 0 ? n_args - 1 : 0) + n_kw;
    nx_obj_t t = nx_obj_new_tuple(n, NULL);
    nx_obj_tuple_t *tt = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(t);
    tt->items[0] = tag;
    size_t k = 1;
    for (size_t i = 1; i < n_args; ++i) {
        tt->items[k++] = args[i];
    }
    for (size_t i = 0; i < n_kw; ++i) {
        tt->items[k++] = nx_obj_new_tuple(2, args + n_args + 2 * i);
    }
    return t;
}
inline nx_obj_t rec(const char *name) {
    return fn(record_call, S(name));
}

// A method returning a fixed value (the tag).
inline nx_obj_t return_tag(nx_obj_t tag, size_t, size_t, const nx_obj_t *) {
    return tag;
}
inline nx_obj_t ret(nx_obj_t value) {
    return fn(return_tag, value);
}

// A method returning its self argument.
inline nx_obj_t return_self(nx_obj_t, size_t n_args, size_t, const nx_obj_t *args) {
    return n_args > 0 ? args[0] : nx_const_none;
}

// type(name, bases, dict) with the dict filled in order from entries.
inline nx_obj_t new_class(const char *name, std::initializer_list<nx_obj_t> bases,
                          std::initializer_list<std::pair<const char *, nx_obj_t>> entries,
                          const nx_obj_type_t *dict_type = &nx_type_dict) {
    nx_obj_t dict_args[1] = {NX_OBJ_NULL};
    nx_obj_t dict = nx_call_function_n_kw(T(dict_type), 0, 0, dict_args);
    for (auto &e : entries) {
        nx_obj_dict_store(dict, S(e.first), e.second);
    }
    nx_obj_t args[3] = {S(name), tup(bases), dict};
    return nx_call_function_n_kw(T(&nx_type_type), 3, 0, args);
}

// The native part of an instance as stored (the marker while unbuilt).
inline nx_obj_t raw_subobj(nx_obj_t inst) {
    return ((nx_obj_instance_t *)NX_OBJ_TO_PTR(inst))->subobj[0];
}

inline nx_obj_t call(nx_obj_t f, std::initializer_list<nx_obj_t> args) {
    return nx_call_function_n_kw(f, args.size(), 0, args.begin());
}

// obj.name(args...) through the method-pair form.
inline nx_obj_t call_method(nx_obj_t obj, const char *name, std::initializer_list<nx_obj_t> args) {
    nx_obj_t dest[2];
    nx_load_method(obj, qstr_from_str(name), dest);
    nx_obj_t words[10] = {dest[0], dest[1]};
    size_t n = 0;
    for (nx_obj_t a : args) {
        words[2 + n++] = a;
    }
    return nx_call_method_n_kw(n, 0, words);
}

}  // namespace class_test
