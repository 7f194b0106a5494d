// Helpers shared by the container tests: building values, calling methods
// by name, and small native types whose equality, ordering or hashing runs
// test code (so that the tests can change a container from inside an
// operation on it).
#pragma once

#include <limits.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "test_support.h"

#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objset.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

namespace cont_test {

inline nx_obj_t I(nx_int_t v) {
    return NX_OBJ_NEW_SMALL_INT(v);
}
inline nx_obj_t S(const char *s) {
    return NX_OBJ_NEW_QSTR(qstr_from_str(s));
}
inline nx_obj_t L(std::initializer_list<nx_obj_t> items) {
    return nx_obj_new_list(items.size(), items.begin());
}
inline nx_obj_t T(std::initializer_list<nx_obj_t> items) {
    return nx_obj_new_tuple(items.size(), items.begin());
}
// The lists of ints in generated case tables are initializer lists, so the
// tables are constant-initialised (no start-up code per entry, which made
// them slow to compile); V() reads one as a vector.
inline std::vector<int> V(std::initializer_list<int> l) {
    return std::vector<int>(l);
}
inline nx_obj_t ints_list(const std::vector<int> &v) {
    nx_obj_t l = nx_obj_new_list(0, NULL);
    for (int x : v) {
        nx_obj_list_append(l, I(x));
    }
    return l;
}
inline nx_obj_t ints_tuple(const std::vector<int> &v) {
    nx_obj_t t = nx_obj_new_tuple(v.size(), NULL);
    for (size_t i = 0; i < v.size(); i++) {
        ((nx_obj_tuple_t *)NX_OBJ_TO_PTR(t))->items[i] = I(v[i]);
    }
    return t;
}
inline std::string repr(nx_obj_t o) {
    return nx_test_print(o, PRINT_REPR);
}

// The generated case tables (data/container_cases.inc) write an absent
// slice bound or step as NONE.
constexpr int NONE = INT_MIN;
inline nx_obj_t opt_obj(int v) {
    return v == NONE ? nx_const_none : I(v);
}
// Records of the tables that several tests read.
struct SliceCase {  // list(range(n))[start:stop:step]: its items, and slice.indices(n)
    int n, start, stop, step;
    std::initializer_list<int> items;
    std::initializer_list<int> indices;
};
struct CmpCase {
    std::initializer_list<int> a, b;
    bool r[6];  // < <= == != > >=
};

// obj.name(args..., key=value...): kw holds (name, value) pairs.
inline nx_obj_t call_kw(nx_obj_t obj, const char *name, std::initializer_list<nx_obj_t> args,
                        std::initializer_list<std::pair<const char *, nx_obj_t>> kw) {
    nx_obj_t dest[2];
    nx_load_method(obj, qstr_from_str(name), dest);
    std::vector<nx_obj_t> a;
    a.push_back(dest[0]);
    a.push_back(dest[1]);
    for (nx_obj_t x : args) {
        a.push_back(x);
    }
    for (auto &p : kw) {
        a.push_back(S(p.first));
        a.push_back(p.second);
    }
    // The vector's array is outside the collected heap: every value in it is
    // also held by the caller.
    return nx_call_method_n_kw(args.size(), kw.size(), a.data());
}
inline nx_obj_t call(nx_obj_t obj, const char *name, std::initializer_list<nx_obj_t> args = {}) {
    return call_kw(obj, name, args, {});
}

// Calls type(args...) through the type's constructor.
inline nx_obj_t make(const nx_obj_type_t *type, std::initializer_list<nx_obj_t> args = {},
                     std::initializer_list<std::pair<const char *, nx_obj_t>> kw = {}) {
    std::vector<nx_obj_t> a(args);
    for (auto &p : kw) {
        a.push_back(S(p.first));
        a.push_back(p.second);
    }
    return nx_call_function_n_kw(NX_OBJ_FROM_PTR(type), args.size(), kw.size(), a.data());
}

// The text of the exception raised by f, or "" when none.
template <class F>
std::string raises(F f) {
    nx_obj_t exc = nx_test_catch_call(f);
    return exc == NX_OBJ_NULL ? std::string() : nx_test_exc_text(exc);
}

// Collects the items an iterable yields.
inline std::vector<nx_obj_t> items_of(nx_obj_t iterable) {
    std::vector<nx_obj_t> out;
    nx_obj_iter_buf_t buf;
    nx_obj_t it = nx_getiter(iterable, &buf);
    nx_obj_t x;
    while ((x = nx_iternext(it)) != NX_OBJ_STOP_ITERATION) {
        out.push_back(x);
    }
    return out;
}

// ---- A key type that runs test code ---------------------------------------------
// Two hooks compare by their value; the hash is the value; a hook prints as
// H<value>. Equality, '<', hashing and printing first call the matching
// callback (when set) with the hook.
struct hook_t {
    nx_obj_base_t base;
    nx_int_t value;
};

struct HookCallbacks {
    void (*on_eq)(hook_t *self) = nullptr;
    void (*on_less)(hook_t *self) = nullptr;
    void (*on_hash)(hook_t *self) = nullptr;
    void (*on_print)(hook_t *self) = nullptr;
    unsigned eq_calls = 0;
    unsigned less_calls = 0;
};

extern HookCallbacks g_hook;
extern const nx_obj_type_t test_type_hook;

inline nx_obj_t H(nx_int_t v) {
    hook_t *h = nx_obj_malloc(hook_t, &test_type_hook);
    h->value = v;
    return NX_OBJ_FROM_PTR(h);
}

// A fresh heap per test with the hook callbacks cleared before and after.
class HookTest : public NxHeapTest {
protected:
    void SetUp() override {
        NxHeapTest::SetUp();
        g_hook = HookCallbacks();
    }
    void TearDown() override {
        g_hook = HookCallbacks();
        NxHeapTest::TearDown();
    }
};

// A root the collector scans, for objects a callback needs to reach.
void set_root(size_t i, nx_obj_t o);
nx_obj_t get_root(size_t i);

}  // namespace cont_test
