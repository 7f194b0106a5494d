// User classes for the runtime tests: native functions that bind as methods
// of a user class (as compiled functions do), and classes made by
// type(name, bases, dict).
#pragma once

#include <utility>
#include <vector>

#include "py/objdict.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "test_support.h"

namespace method_test {

// A native function given the call's positional arguments, self first.
typedef nx_obj_t (*test_fn_t)(size_t n_args, const nx_obj_t *args);

struct test_meth_t {
    nx_obj_base_t base;
    test_fn_t fn;
};

inline nx_obj_t test_meth_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    EXPECT_EQ(n_kw, 0u);
    return ((test_meth_t *)NX_OBJ_TO_PTR(self_in))->fn(n_args, args);
}

static NX_DEFINE_CONST_OBJ_TYPE(test_type_meth, NX_QSTR_function, NX_TYPE_FLAG_BINDS_SELF, call, test_meth_call);

inline nx_obj_t meth(test_fn_t fn) {
    test_meth_t *m = nx_obj_malloc(test_meth_t, &test_type_meth);
    m->fn = fn;
    return NX_OBJ_FROM_PTR(m);
}

// type(name, bases, {entries}).
inline nx_obj_t new_class(qstr name, std::vector<nx_obj_t> bases, std::vector<std::pair<qstr, nx_obj_t>> entries) {
    // The values sit in the vectors' storage, which the collector does not
    // scan: a copy in this frame keeps them alive while the dict is built.
    volatile nx_obj_t keep[32] = {};
    EXPECT_LE(entries.size() + bases.size(), 32u);
    for (size_t i = 0; i < entries.size() && i < 32; i++) {
        keep[i] = entries[i].second;
    }
    for (size_t i = 0; i < bases.size() && entries.size() + i < 32; i++) {
        keep[entries.size() + i] = bases[i];
    }
    (void)keep[0];
    nx_obj_t dict = nx_obj_new_dict(entries.size());
    for (auto &e : entries) {
        nx_obj_dict_store(dict, NX_OBJ_NEW_QSTR(e.first), e.second);
    }
    nx_obj_t args[3] = {NX_OBJ_NEW_QSTR(name), nx_obj_new_tuple(bases.size(), bases.data()), dict};
    return nx_call_function_n_kw(NX_OBJ_FROM_PTR(&nx_type_type), 3, 0, args);
}

}  // namespace method_test
