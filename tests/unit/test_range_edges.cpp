// Unit tests of ranges at the edges of the 32-bit integers (py/objrange.cpp):
// lengths, indexing, iteration and slicing never overflow. Expected values
// from python3 (gen_seq_cases.py).
#include <limits.h>

#include "test_seq_support.h"

#include "py/objint.h"

using namespace seq_test;

namespace {

constexpr int NONE = INT_MIN;

#define CASES_RANGE_EDGE
struct RangeEdgeSlice {
    int a, b, c;
    bool representable;
    long long len;
    int first, last;
    bool exact;
    int start, stop, step;
};
struct RangeEdgeCase {
    int start, stop, step;
    long long len;
    int first, last, mid;
    std::vector<RangeEdgeSlice> slices;
};
#include "data/seq_cases.inc"

nx_obj_t opt_obj(int v) {
    return v == NONE ? nx_const_none : nx_obj_new_int(v);
}

nx_obj_t R(nx_int_t start, nx_int_t stop, nx_int_t step) {
    return make(&nx_type_range, {nx_obj_new_int(start), nx_obj_new_int(stop), nx_obj_new_int(step)});
}

std::string range_text(long long start, long long stop, long long step) {
    std::string s = "range(" + std::to_string(start) + ", " + std::to_string(stop);
    return s + (step == 1 ? ")" : ", " + std::to_string(step) + ")");
}

nx_obj_t at(nx_obj_t r, long long i) {
    return nx_obj_subscr(r, nx_obj_new_int_from_ll(i), NX_OBJ_SENTINEL);
}

class RangeEdgeTest : public NxHeapTest {};

TEST_F(RangeEdgeTest, LengthIndexingSlicing) {
    for (const RangeEdgeCase &c : range_edge_cases) {
        nx_obj_t r = R(c.start, c.stop, c.step);
        std::string what = repr(r);
        EXPECT_EQ(repr(nx_obj_len(r)), std::to_string(c.len)) << what;
        if (c.len > 0) {
            EXPECT_EQ(repr(at(r, 0)), std::to_string(c.first)) << what;
            EXPECT_EQ(repr(at(r, -1)), std::to_string(c.last)) << what;
            EXPECT_EQ(repr(at(r, c.len / 2)), std::to_string(c.mid)) << what;
            EXPECT_EQ(repr(at(r, -c.len)), std::to_string(c.first)) << what;
        }
        EXPECT_EQ(raises([&] { at(r, c.len); }), "IndexError: index out of range") << what;
        for (const RangeEdgeSlice &s : c.slices) {
            nx_obj_t sl = nx_obj_new_slice(opt_obj(s.a), opt_obj(s.b), opt_obj(s.c));
            std::string swhat = what + "[" + repr(sl) + "]";
            if (!s.representable) {
                EXPECT_EQ(raises([&] { nx_obj_subscr(r, sl, NX_OBJ_SENTINEL); }), "OverflowError: small int overflow")
                    << swhat;
                continue;
            }
            nx_obj_t got = NX_OBJ_NULL;
            ASSERT_EQ(raises([&] { got = nx_obj_subscr(r, sl, NX_OBJ_SENTINEL); }), "") << swhat;
            EXPECT_EQ(repr(nx_obj_len(got)), std::to_string(s.len)) << swhat << " = " << repr(got);
            if (s.len > 0) {
                EXPECT_EQ(repr(at(got, 0)), std::to_string(s.first)) << swhat;
                EXPECT_EQ(repr(at(got, -1)), std::to_string(s.last)) << swhat;
            }
            if (s.exact) {
                EXPECT_EQ(repr(got), range_text(s.start, s.stop, s.step)) << swhat;
            }
        }
    }
}

// Iteration at the ends of the machine integers ends instead of wrapping.
TEST_F(RangeEdgeTest, IterationEnds) {
    EXPECT_EQ(items_repr(R(INT_MAX - 1, INT_MAX, 10)), "[2147483646]");
    EXPECT_EQ(items_repr(R(INT_MAX - 10, INT_MAX, 3)), "[2147483637, 2147483640, 2147483643, 2147483646]");
    EXPECT_EQ(items_repr(R(INT_MIN + 1, INT_MIN + 10, 4)), "[-2147483647, -2147483643, -2147483639]");
    EXPECT_EQ(items_repr(R(INT_MIN + 2, INT_MIN + 1, -1)), "[-2147483646]");
    EXPECT_EQ(items_repr(R(INT_MAX, INT_MIN + 1, INT_MIN + 1)), "[2147483647, 0]");
    EXPECT_EQ(items_repr(R(INT_MIN + 1, INT_MAX, INT_MAX)), "[-2147483647, 0]");
    // -2^31 as a start and as a step.
    EXPECT_EQ(items_repr(R(INT_MIN, INT_MIN + 5, 2)), "[-2147483648, -2147483646, -2147483644]");
    EXPECT_EQ(items_repr(R(INT_MIN + 3, INT_MIN, -2)), "[-2147483645, -2147483647]");
    EXPECT_EQ(items_repr(R(INT_MAX, -1, INT_MIN)), "[2147483647]");
    EXPECT_EQ(items_repr(R(0, INT_MIN, INT_MIN / 2)), "[0, -1073741824]");
    EXPECT_EQ(repr(nx_obj_len(R(INT_MIN, INT_MAX, 1))), "4294967295");
    // Values produced by slicing may reach -2^31 and still iterate and end.
    nx_obj_t low = nx_obj_subscr(R(INT_MIN + 1, INT_MIN + 5, 1), nx_obj_new_slice(nx_const_none, nx_const_none,
                                                                                   I(-2)), NX_OBJ_SENTINEL);
    EXPECT_EQ(items_repr(low), "[-2147483644, -2147483646]");
    EXPECT_EQ(items_repr(R(INT_MAX, INT_MAX, 1)), "[]");
    // A step of 0 is refused at construction, so iteration never sees one.
    EXPECT_EQ(raises([] { R(0, 1, 0); }), "ValueError: range step cannot be zero");
    // len(range(-2**30, 2**30)) is 2**31, beyond the machine integers.
    EXPECT_EQ(repr(nx_obj_len(R(-(1 << 30), 1 << 30, 1))), "2147483648");
    EXPECT_EQ(repr(nx_obj_len(R(INT_MIN + 1, INT_MAX, 1))), "4294967294");
    EXPECT_EQ(nx_obj_is_true(R(INT_MAX, INT_MIN + 1, 1)), false);
    // Big-integer bounds do not fit a range.
    EXPECT_EQ(raises([] { make(&nx_type_range, {INT("2147483648")}); }),
              "OverflowError: overflow converting long int to machine word");
    EXPECT_EQ(raises([] { make(&nx_type_range, {INT("-2147483649"), I(0)}); }),
              "OverflowError: overflow converting long int to machine word");
    // -2**31 is a machine integer: a range may start there.
    EXPECT_EQ(items_repr(make(&nx_type_range, {INT("-2147483648"), INT("-2147483646")})),
              "[-2147483648, -2147483647]");
}

// A slice whose step needs more than 32 bits and selects several values
// cannot be represented.
TEST_F(RangeEdgeTest, SliceStepBeyondMachineIntegers) {
    nx_obj_t r = R(INT_MIN + 1, INT_MAX, (1 << 30) + 1);
    EXPECT_EQ(raises([&] { nx_obj_subscr(r, nx_obj_new_slice(nx_const_none, nx_const_none, I(2)), NX_OBJ_SENTINEL); }),
              "OverflowError: small int overflow");
    // With at most one value any step will do.
    nx_obj_t one = nx_obj_subscr(R(0, 10, 1 << 30), nx_obj_new_slice(nx_const_none, nx_const_none, I(4)),
                                 NX_OBJ_SENTINEL);
    EXPECT_EQ(items_repr(one), "[0]");
}

}  // namespace
