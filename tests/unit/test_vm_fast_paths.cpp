// The interpreter loop's operator fast paths (small ints, floats, a float
// with a small int, unary operators) give exactly what the runtime's general
// operators give, for every operator on a table of operands chosen at the
// edges: small-int and exact-float limits, signed zeros, infinities, NaN,
// subnormals, bools, a big int and objects of other types.
#include <math.h>

#include <string>
#include <vector>

#include "bc_asm_shorthand.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objtuple.h"

namespace {

class VmFastPaths : public NxHeapTest {
protected:
    size_t heap_bytes() const override {
        return 128 * 1024;
    }
};

nx_obj_t F(float f) {
    return nx_obj_new_float(f);
}

// A list, so that the collector sees the big int.
nx_obj_list_t *operands() {
    std::vector<nx_obj_t> v;
    for (long long i : {0LL, 1LL, -1LL, 2LL, 3LL, -7LL, 31LL, 32LL, 46341LL, -46341LL, 1LL << 24, (1LL << 24) + 1,
                        -(1LL << 24), -(1LL << 24) - 1, 1LL << 29, -(1LL << 30), (1LL << 30) - 1, 1LL << 40}) {
        v.push_back(nx_obj_new_int_from_ll(i));
    }
    for (float f : {0.0f, -0.0f, 1.5f, -2.25f, 3.0f, 16777216.0f, 1e30f, 1e-40f, INFINITY, -INFINITY, NAN}) {
        v.push_back(F(f));
    }
    v.push_back(nx_const_true);
    v.push_back(nx_const_false);
    v.push_back(nx_const_none);
    v.push_back(NX_OBJ_NEW_QSTR(bc_q("s")));
    return (nx_obj_list_t *)NX_OBJ_TO_PTR(nx_obj_new_list(v.size(), v.data()));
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
    return nx_obj_is_int(o) && (!nx_obj_is_small_int(o) || NX_OBJ_SMALL_INT_VALUE(o) > 64 ||
                                NX_OBJ_SMALL_INT_VALUE(o) < -64);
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

}  // namespace
