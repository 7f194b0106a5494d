// Unit tests of ranges (py/objrange.cpp).
#include <limits.h>

#include "test_list_support.h"

#include "py/objint.h"
#include "py/objrange.h"
#include "py/objslice.h"

using namespace cont_test;

namespace {

#define CASES_RANGE
#define CASES_RANGE_SLICE
// The length is a long long because 32-bit bounds can give more values than an int holds. first
// and last are read only if len is above 0.
struct RangeCase {
    int start, stop, step;
    long long len;
    int first, last;
};
// a, b and c are the slice parts; the fields starting with r give the expected range.
struct RangeSliceCase {
    int start, stop, step, a, b, c, rstart, rstop, rstep;
};
#include "data/container_cases.inc"

nx_obj_t R(nx_int_t start, nx_int_t stop, nx_int_t step = 1) {
    return make(&nx_type_range, {nx_obj_new_int(start), nx_obj_new_int(stop), nx_obj_new_int(step)});
}

class RangeTest : public NxHeapTest {};

TEST_F(RangeTest, LengthAndIndexing) {
    for (const RangeCase &c : range_cases) {
        nx_obj_t r = R(c.start, c.stop, c.step);
        std::string what = repr(r);
        EXPECT_EQ(nx_obj_range_len((nx_obj_range_t *)NX_OBJ_TO_PTR(r)), c.len) << what;
        EXPECT_EQ(nx_obj_is_true(r), c.len > 0) << what;
        if (c.len > 0) {
            EXPECT_EQ(nx_obj_get_int(nx_obj_subscr(r, I(0), NX_OBJ_SENTINEL)), c.first) << what;
            EXPECT_EQ(nx_obj_get_int(nx_obj_subscr(r, I(-1), NX_OBJ_SENTINEL)), c.last) << what;
        } else {
            EXPECT_EQ(raises([&] { nx_obj_subscr(r, I(0), NX_OBJ_SENTINEL); }), "IndexError: index out of range");
        }
        // Longer ranges are not expanded, since items_of collects the values in a vector.
        if (c.len < 100) {
            // Iteration yields exactly the values, first to last.
            std::vector<nx_obj_t> v = items_of(r);
            ASSERT_EQ((long long)v.size(), c.len) << what;
            if (c.len > 0) {
                EXPECT_EQ(nx_obj_get_int(v.front()), c.first);
                EXPECT_EQ(nx_obj_get_int(v.back()), c.last);
            }
        }
    }
    // The values are 0, 3, 6 and 9: the stop is exclusive and the last stride is cut short.
    EXPECT_EQ(nx_obj_len(R(0, 10, 3)), I(4));
    EXPECT_EQ(nx_obj_subscr(R(0, 10, 2), I(-1), NX_OBJ_SENTINEL), I(8));
}

TEST_F(RangeTest, Slicing) {
    for (const RangeSliceCase &c : range_slice_cases) {
        nx_obj_t r = R(c.start, c.stop, c.step);
        nx_obj_t s = nx_obj_new_slice(opt_obj(c.a), opt_obj(c.b), opt_obj(c.c));
        nx_obj_t got = nx_obj_subscr(r, s, NX_OBJ_SENTINEL);
        EXPECT_EQ(repr(got), repr(R(c.rstart, c.rstop, c.rstep))) << repr(r) << "[" << repr(s) << "]";
    }
    // Reversing range(10) starts at 9 and needs the stop -1, because a stop of 0 would leave out
    // the 0.
    nx_obj_t rev = nx_obj_subscr(make(&nx_type_range, {I(10)}), nx_obj_new_slice(nx_const_none, nx_const_none, I(-1)),
                                 NX_OBJ_SENTINEL);
    EXPECT_EQ(repr(rev), "range(9, -1, -1)");
    // The third argument selects the operation: the sentinel loads, while an object asks for a
    // store, which ranges refuse.
    EXPECT_EQ(raises([&] { nx_obj_subscr(rev, I(0), I(1)); }), "TypeError: 'range' object doesn't support item assignment");
}

TEST_F(RangeTest, ConstructPrintAttributes) {
    EXPECT_EQ(repr(make(&nx_type_range, {I(3)})), "range(0, 3)");
    EXPECT_EQ(repr(make(&nx_type_range, {I(1), I(3)})), "range(1, 3)");
    EXPECT_EQ(repr(make(&nx_type_range, {I(0), I(6), I(2)})), "range(0, 6, 2)");
    // The step points away from the stop, so this range is empty, yet it prints its arguments
    // unchanged.
    EXPECT_EQ(nx_test_print(make(&nx_type_range, {I(0), I(6), I(-2)}), PRINT_STR), "range(0, 6, -2)");
    EXPECT_EQ(raises([] { make(&nx_type_range, {I(0), I(6), I(0)}); }), "ValueError: range step cannot be zero");
    EXPECT_EQ(raises([] { make(&nx_type_range); }), "TypeError: function missing 1 required positional arguments");
    EXPECT_EQ(raises([] { make(&nx_type_range, {S("a")}); }), "TypeError: can't convert str to int");
    nx_obj_t r = make(&nx_type_range, {I(2), I(9), I(3)});
    EXPECT_EQ(nx_load_attr(r, NX_QSTR_start), I(2));
    EXPECT_EQ(nx_load_attr(r, NX_QSTR_stop), I(9));
    EXPECT_EQ(nx_load_attr(r, NX_QSTR_step), I(3));
    EXPECT_EQ(raises([&] { nx_store_attr(r, NX_QSTR_start, I(0)); }), "AttributeError: can't set attribute 'start'");
    // Equality is identity; there is no hash.
    nx_obj_t r2 = make(&nx_type_range, {I(2), I(9), I(3)});
    EXPECT_FALSE(nx_obj_equal(r, r2));
    EXPECT_TRUE(nx_obj_equal(r, r));
    EXPECT_EQ(raises([&] { nx_obj_hash(r); }), "TypeError: unsupported type for __hash__: 'range'");
    EXPECT_EQ(nx_obj_get_type(nx_getiter(r, NULL)), &nx_type_range_it);
}

// Iteration near the ends of the machine integers stops instead of wrapping.
TEST_F(RangeTest, IterationDoesNotWrap) {
    // The values are INT_MAX - 5 and INT_MAX - 1; the next would be INT_MAX + 3, which a 32-bit
    // int cannot hold.
    std::vector<nx_obj_t> v = items_of(R(INT_MAX - 5, INT_MAX, 4));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(nx_obj_get_int(v[1]), INT_MAX - 1);
    // One step down from INT_MIN + 2 would be INT_MIN - 2, so a single value comes out.
    v = items_of(R(INT_MIN + 2, INT_MIN + 1, -4));
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(nx_obj_get_int(v[0]), INT_MIN + 2);
    v = items_of(R(0, INT_MAX, INT_MAX - 1));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(nx_obj_len(R(0, 10, INT_MAX)), I(1));
    // The length is 2147483647 + 2147483647 = 4294967294, too large for a signed 32-bit result.
    EXPECT_EQ(nx_obj_range_len((nx_obj_range_t *)NX_OBJ_TO_PTR(R(INT_MIN + 1, INT_MAX))), 4294967294LL);
}

}  // namespace
