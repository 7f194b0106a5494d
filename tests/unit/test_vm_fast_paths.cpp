// The interpreter loop's operator fast paths (small ints, floats, a float
// with a small int, unary operators) give exactly what the runtime's general
// operators give, for every operator on a table of operands chosen at the
// edges: small-int and exact-float limits, signed zeros, infinities, NaN,
// subnormals, bools, a big int and objects of other types; and the
// subscripts and dict membership the loop does itself.
#include <math.h>

#include <string>
#include <vector>

#include "bc_asm_shorthand.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"

namespace {

class VmFastPaths : public NxHeapTest {
protected:
    size_t heap_bytes() const override {
        return 128 * 1024;
    }
};

nx_obj_t I(nx_int_t v) {
    return NX_OBJ_NEW_SMALL_INT(v);
}

nx_obj_t F(float f) {
    return nx_obj_new_float(f);
}

// A list, built item by item so that the collector sees the objects among
// them from the start.
nx_obj_list_t *operands() {
    nx_obj_t list = nx_obj_new_list(0, NULL);
    for (long long i : {0LL, 1LL, -1LL, 2LL, 3LL, -7LL, 31LL, 32LL, 46341LL, -46341LL, 1LL << 24, (1LL << 24) + 1,
                        -(1LL << 24), -(1LL << 24) - 1, 1LL << 29, -(1LL << 30), (1LL << 30) - 1, 1LL << 40}) {
        nx_obj_list_append(list, nx_obj_new_int_from_ll(i));
    }
    for (float f : {0.0f, -0.0f, 1.5f, -2.25f, 3.0f, 16777216.0f, 1e30f, 1e-40f, INFINITY, -INFINITY, NAN}) {
        nx_obj_list_append(list, F(f));
    }
    nx_obj_list_append(list, nx_const_true);
    nx_obj_list_append(list, nx_const_false);
    nx_obj_list_append(list, nx_const_none);
    nx_obj_list_append(list, NX_OBJ_NEW_QSTR(bc_q("s")));
    nx_obj_list_append(list, NX_OBJ_NEW_QSTR(bc_q("t")));
    // Equal to the qstr "s", not interned.
    nx_obj_list_append(list, nx_obj_new_str_copy(&nx_type_str, (const uint8_t *)"s", 1));
    return (nx_obj_list_t *)NX_OBJ_TO_PTR(list);
}

// What a callable gives: the repr of its result (a big int by its hash, as
// its text may not fit the heap), or the exception's text.
std::string outcome(const std::function<nx_obj_t()> &fn) {
    std::string text;
    nx_obj_t exc = nx_test_catch_call([&] {
        nx_obj_t result = fn();
        if (nx_obj_is_int(result) && !nx_obj_is_small_int(result)) {
            nx_obj_t pair[2] = {NX_OBJ_NEW_QSTR(NX_QSTR_int), nx_obj_hash(result)};
            result = nx_obj_new_tuple(2, pair);
        }
        text = nx_test_print(result, PRINT_REPR);
    });
    return exc != NX_OBJ_NULL ? nx_test_exc_text(exc) : text;
}

bool is_large_int(nx_obj_t o) {
    return nx_obj_is_int(o) &&
           (!nx_obj_is_small_int(o) || NX_OBJ_SMALL_INT_VALUE(o) > 64 || NX_OBJ_SMALL_INT_VALUE(o) < -64);
}

TEST_F(VmFastPaths, BinaryOperatorsMatchTheGeneralPath) {
    nx_obj_list_t *ops = operands();
    for (unsigned op = NX_BINARY_OP_LESS; op <= NX_BINARY_OP_POWER; ++op) {
        if (op == NX_BINARY_OP_IN || op == NX_BINARY_OP_EXCEPTION_MATCH) {
            continue;  // no fast path, and exception matching wants exception types
        }
        nx_obj_t f = assemble(params(2, 2), [op](emit_t *e) {
            LOADF(0);
            LOADF(1);
            E(binary_op, (nx_binary_op_t)op);
            E(return_value);
        });
        for (size_t i = 0; i < ops->len; ++i) {
            for (size_t j = 0; j < ops->len; ++j) {
                nx_obj_t a = ops->items[i], b = ops->items[j];
                if ((op == NX_BINARY_OP_POWER || op == NX_BINARY_OP_INPLACE_POWER) && is_large_int(b)) {
                    continue;  // results too large to compute twice in the test's heap
                }
                nx_obj_t args[2] = {a, b};
                std::string loop = outcome([&] { return nx_call_function_n_kw(f, 2, 0, args); });
                std::string general = outcome([&] { return nx_binary_op((nx_binary_op_t)op, a, b); });
                ASSERT_EQ(loop, general) << "op " << op << " on " << nx_test_print(a, PRINT_REPR) << ", "
                                         << nx_test_print(b, PRINT_REPR);
            }
        }
    }
}

TEST_F(VmFastPaths, UnaryOperatorsMatchTheGeneralPath) {
    nx_obj_list_t *ops = operands();
    for (nx_unary_op_t op : {NX_UNARY_OP_POSITIVE, NX_UNARY_OP_NEGATIVE, NX_UNARY_OP_INVERT, NX_UNARY_OP_NOT}) {
        nx_obj_t f = assemble(params(1, 1), [op](emit_t *e) {
            LOADF(0);
            E(unary_op, op);
            E(return_value);
        });
        for (size_t i = 0; i < ops->len; ++i) {
            nx_obj_t a = ops->items[i];
            std::string loop = outcome([&] { return nx_call_function_n_kw(f, 1, 0, &a); });
            std::string general = outcome([&] { return nx_unary_op(op, a); });
            ASSERT_EQ(loop, general) << "op " << op << " on " << nx_test_print(a, PRINT_REPR);
        }
    }
}

// Subscripts: loads, stores and deletions on containers the loop indexes
// itself and on their neighbours, at indexes in and out of range and with
// values a byte can and cannot hold, give the same outcome and leave the
// container the same as the general subscript.
TEST_F(VmFastPaths, SubscriptsMatchTheGeneralPath) {
    using maker_t = nx_obj_t (*)();
    static const maker_t containers[] = {
        [] {
            return nx_obj_new_list(3, std::vector<nx_obj_t>{I(1), I(2), I(3)}.data());
        },
        [] {
            return nx_obj_new_tuple(3, std::vector<nx_obj_t>{I(1), I(2), I(3)}.data());
        },
        [] { return nx_obj_new_bytearray(3, "\x01\x02\xff"); },
        [] {
            nx_obj_array_t *a = array_new('h', 3);
            ((int16_t *)a->items)[2] = -5;
            return NX_OBJ_FROM_PTR(a);
        },
        [] {
            nx_obj_t d = nx_obj_new_dict(0);
            nx_obj_dict_store(d, I(0), I(10));
            nx_obj_dict_store(d, I(-1), I(11));
            nx_obj_dict_store(d, NX_OBJ_NEW_QSTR(bc_q("s")), I(12));
            return d;
        },
        [] {
            nx_obj_t d = nx_obj_new_dict(0);
            ((nx_obj_dict_t *)NX_OBJ_TO_PTR(d))->base.type = &nx_type_ordereddict;
            nx_obj_dict_store(d, I(0), I(10));
            return d;
        },
        [] { return NX_OBJ_FROM_PTR(&nx_const_empty_dict_obj); },
        [] { return NX_OBJ_NEW_QSTR(bc_q("abc")); },
        // Heap strs whose code points were counted (ASCII with a control
        // character, and not ASCII), and one not counted yet.
        [] {
            nx_obj_t s = nx_obj_new_str_copy(&nx_type_str, (const uint8_t *)"a\x01\n", 3);
            nx_obj_len(s);
            return s;
        },
        [] {
            nx_obj_t s = nx_obj_new_str_copy(&nx_type_str, (const uint8_t *)"\xc3\xa9\x01b", 4);
            nx_obj_len(s);
            return s;
        },
        [] { return nx_obj_new_str_copy(&nx_type_str, (const uint8_t *)"xyz", 3); },
    };
    nx_obj_t load = assemble(params(2, 2), [](emit_t *e) {
        LOADF(0);
        LOADF(1);
        E(subscr, NX_EMIT_SUBSCR_LOAD);
        E(return_value);
    });
    nx_obj_t store = assemble(params(3, 3), [](emit_t *e) {
        LOADF(2);
        LOADF(0);
        LOADF(1);
        E(subscr, NX_EMIT_SUBSCR_STORE);
        NONE();
        E(return_value);
    });
    nx_obj_t del = assemble(params(2, 2), [](emit_t *e) {
        LOADF(0);
        LOADF(1);
        E(subscr, NX_EMIT_SUBSCR_DELETE);
        NONE();
        E(return_value);
    });
    const nx_obj_t indexes[] = {I(0),
                                I(1),
                                I(2),
                                I(3),
                                I(-1),
                                I(-3),
                                I(-4),
                                F(1.0f),
                                nx_const_true,
                                NX_OBJ_NEW_QSTR(bc_q("s")),
                                I(NX_SMALL_INT_MAX)};
    const nx_obj_t values[] = {I(0), I(255), I(256), I(-1), nx_const_true, F(1.5f), nx_const_none};
    for (size_t c = 0; c < NX_ARRAY_SIZE(containers); ++c) {
        for (nx_obj_t index : indexes) {
            std::string where = "container " + std::to_string(c) + " index " + nx_test_print(index, PRINT_REPR);
            nx_obj_t a = containers[c](), b = containers[c]();
            nx_obj_t args[3] = {a, index, NX_OBJ_NULL};
            ASSERT_EQ(outcome([&] { return nx_call_function_n_kw(load, 2, 0, args); }),
                      outcome([&] { return nx_obj_subscr(b, index, NX_OBJ_SENTINEL); }))
                << where;
            for (nx_obj_t value : values) {
                a = containers[c]();
                b = containers[c]();
                nx_obj_t sargs[3] = {a, index, value};
                std::string loop = outcome([&] { return nx_call_function_n_kw(store, 3, 0, sargs); });
                std::string general = outcome([&] {
                    nx_obj_subscr(b, index, value);
                    return nx_const_none;
                });
                ASSERT_EQ(loop, general) << where << " value " << nx_test_print(value, PRINT_REPR);
                ASSERT_EQ(nx_test_print(a, PRINT_REPR), nx_test_print(b, PRINT_REPR)) << where;
            }
            a = containers[c]();
            b = containers[c]();
            nx_obj_t dargs[2] = {a, index};
            ASSERT_EQ(outcome([&] { return nx_call_function_n_kw(del, 2, 0, dargs); }), outcome([&] {
                          nx_obj_subscr(b, index, NX_OBJ_NULL);
                          return nx_const_none;
                      }))
                << where;
            ASSERT_EQ(nx_test_print(a, PRINT_REPR), nx_test_print(b, PRINT_REPR)) << where;
        }
    }
}

// Membership in a dict, done by the loop, against the general operator.
TEST_F(VmFastPaths, DictMembershipMatchesTheGeneralPath) {
    nx_obj_t in = assemble(params(2, 2), [](emit_t *e) {
        LOADF(0);
        LOADF(1);
        E(binary_op, NX_BINARY_OP_IN);
        E(return_value);
    });
    nx_obj_t d = nx_obj_new_dict(0);
    nx_obj_dict_store(d, I(1), I(1));
    nx_obj_dict_store(d, NX_OBJ_NEW_QSTR(bc_q("k")), I(2));
    nx_obj_t unhashable = nx_obj_new_list(0, NULL);
    for (nx_obj_t key :
         {I(1), I(2), NX_OBJ_NEW_QSTR(bc_q("k")), NX_OBJ_NEW_QSTR(bc_q("j")), F(1.0f), nx_const_true, unhashable}) {
        nx_obj_t args[2] = {key, d};
        ASSERT_EQ(outcome([&] { return nx_call_function_n_kw(in, 2, 0, args); }),
                  outcome([&] { return nx_binary_op(NX_BINARY_OP_IN, key, d); }))
            << nx_test_print(key, PRINT_REPR);
    }
}

}  // namespace
