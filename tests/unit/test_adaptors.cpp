// Unit tests of the iterator adaptors (py/objenumerate.cpp, objfilter.cpp,
// objmap.cpp, objzip.cpp, objreversed.cpp) and of the __getitem__
// iterator's index counter.
#include "test_seq_support.h"

#include "py/objadaptors.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objiter.h"

using namespace seq_test;

namespace {

// Native callable for the map tests, so that no bytecode is needed. It goes through the generic
// operator, which lets one function add ints (1 and 10 give 11) and join strings ('a' and 'x' give
// 'ax').
nx_obj_t fn_add(nx_obj_t a, nx_obj_t b) {
    return nx_binary_op(NX_BINARY_OP_ADD, a, b);
}
NX_DEFINE_CONST_FUN_OBJ_2(fn_add_obj, fn_add);

// The low bit decides: 3 & 1 is 1, so True; 4 & 1 is 0, so False.
nx_obj_t fn_is_odd(nx_obj_t a) {
    return nx_obj_new_bool(nx_obj_get_int(a) & 1);
}
NX_DEFINE_CONST_FUN_OBJ_1(fn_is_odd_obj, fn_is_odd);

nx_obj_t fn_neg(nx_obj_t a) {
    return nx_unary_op(NX_UNARY_OP_NEGATIVE, a);
}
NX_DEFINE_CONST_FUN_OBJ_1(fn_neg_obj, fn_neg);

// (self, index) -> index: a __getitem__ that never ends.
nx_obj_t fn_second(nx_obj_t self, nx_obj_t index) {
    (void)self;
    // Handing the index back unchanged makes each item drawn show the iterator's own counter.
    return index;
}
NX_DEFINE_CONST_FUN_OBJ_2(fn_second_obj, fn_second);

// Takes the address of its argument, so o must be a named function object and not a pointer to
// one.
#define FN(o) NX_OBJ_FROM_PTR(&o)

class AdaptorTest : public NxHeapTest {};

TEST_F(AdaptorTest, Enumerate) {
    EXPECT_EQ(items_repr(make(&nx_type_enumerate, {S("abc")})), "[(0, 'a'), (1, 'b'), (2, 'c')]");
    EXPECT_EQ(items_repr(make(&nx_type_enumerate, {L({S("x"), S("y")}), I(5)})), "[(5, 'x'), (6, 'y')]");
    EXPECT_EQ(items_repr(make(&nx_type_enumerate, {}, {{"iterable", S("ab")}, {"start", I(-1)}})),
              "[(-1, 'a'), (0, 'b')]");
    EXPECT_EQ(items_repr(make(&nx_type_enumerate, {L({})})), "[]");
    // Counts never wrap: past the small range they become big integers.
    EXPECT_EQ(items_repr(make(&nx_type_enumerate, {S("abc"), I(NX_SMALL_INT_MAX - 1)})),
              "[(1073741822, 'a'), (1073741823, 'b'), (1073741824, 'c')]");
    // The start value is already a big integer here (2^64 - 1), and the next count is still
    // exactly one more.
    EXPECT_EQ(items_repr(make(&nx_type_enumerate, {S("ab"), INT("18446744073709551615")})),
              "[(18446744073709551615, 'a'), (18446744073709551616, 'b')]");
    EXPECT_EQ(items_repr(make(&nx_type_enumerate, {S("ab"), INT("-1073741825")})),
              "[(-1073741825, 'a'), (-1073741824, 'b')]");
    // These lambdas draw no item, so the errors must come from the constructor itself.
    EXPECT_EQ(raises([] { make(&nx_type_enumerate, {S("ab"), S("1")}); }), "TypeError: can't convert str to int");
    EXPECT_EQ(raises([] { make(&nx_type_enumerate, {I(1)}); }), "TypeError: 'int' object isn't iterable");
    EXPECT_EQ(raises([] { make(&nx_type_enumerate, {}); }), "TypeError: 'iterable' argument required");
    // It is its own iterator.
    nx_obj_t e = make(&nx_type_enumerate, {S("a")});
    EXPECT_EQ(nx_getiter(e, NULL), e);
}

TEST_F(AdaptorTest, Zip) {
    EXPECT_EQ(items_repr(make(&nx_type_zip, {L({I(1), I(2), I(3)}), S("ab")})), "[(1, 'a'), (2, 'b')]");
    EXPECT_EQ(items_repr(make(&nx_type_zip, {})), "[]");
    EXPECT_EQ(items_repr(make(&nx_type_zip, {S("xy")})), "[('x',), ('y',)]");
    // One empty iterable is enough to give no tuples, even with items before and after it.
    EXPECT_EQ(items_repr(make(&nx_type_zip, {S("abc"), L({}), S("d")})), "[]");
    EXPECT_EQ(raises([] { make(&nx_type_zip, {S("a"), I(1)}); }), "TypeError: 'int' object isn't iterable");
    // The item taken from the longer iterable when the shorter ends is lost.
    nx_obj_iter_buf_t buf;
    // Held outside the zip so that its position can be read afterwards. Round one takes 1 and 'a';
    // round two takes 2, then finds the string at its end and drops the 2, which leaves 3 as the
    // next item.
    nx_obj_t longer = nx_getiter(L({I(1), I(2), I(3)}), &buf);
    nx_obj_t z = make(&nx_type_zip, {longer, S("a")});
    EXPECT_EQ(items_repr(z), "[(1, 'a')]");
    EXPECT_EQ(nx_iternext(longer), I(3));
}

TEST_F(AdaptorTest, Map) {
    EXPECT_EQ(items_repr(make(&nx_type_map, {FN(fn_neg_obj), L({I(1), I(-2)})})), "[-1, 2]");
    EXPECT_EQ(items_repr(make(&nx_type_map, {FN(fn_add_obj), L({I(1), I(2), I(3)}), L({I(10), I(20)})})),
              "[11, 22]");
    EXPECT_EQ(items_repr(make(&nx_type_map, {FN(fn_add_obj), S("ab"), S("xyz")})), "['ax', 'by']");
    EXPECT_EQ(raises([] { make(&nx_type_map, {FN(fn_neg_obj)}); }),
              "TypeError: function missing 1 required positional arguments");
    // The function's own errors propagate.
    EXPECT_EQ(raises([] { items_repr(make(&nx_type_map, {FN(fn_neg_obj), S("a")})); }),
              "TypeError: unsupported type for __neg__: 'str'");
    // items_repr runs inside the lambda too, so the test accepts the error from either
    // construction or the first step.
    EXPECT_EQ(raises([] { items_repr(make(&nx_type_map, {I(1), S("a")})); }), "TypeError: 'int' object isn't callable");
}

TEST_F(AdaptorTest, Filter) {
    // With None as the function, an item is kept by its own truth value: 0, the empty string,
    // None, the empty list and False drop out.
    nx_obj_t mixed = L({I(0), I(1), S(""), S("s"), nx_const_none, L({}), I(2), nx_const_false});
    EXPECT_EQ(items_repr(make(&nx_type_filter, {nx_const_none, mixed})), "[1, 's', 2]");
    EXPECT_EQ(items_repr(make(&nx_type_filter, {FN(fn_is_odd_obj), make(&nx_type_range, {I(8)})})),
              "[1, 3, 5, 7]");
    EXPECT_EQ(items_repr(make(&nx_type_filter, {FN(fn_is_odd_obj), L({})})), "[]");
    EXPECT_EQ(raises([] { make(&nx_type_filter, {nx_const_none}); }),
              "TypeError: function takes 2 positional arguments but 1 were given");
}

// A native type whose __reversed__ gives the iterator of a fixed list.
nx_obj_t rev_method(nx_obj_t self) {
    (void)self;
    // The iterator is returned, so it can't be built in a buffer on this stack frame; NULL passes
    // none.
    return nx_getiter(L({S("r1"), S("r2")}), NULL);
}
NX_DEFINE_CONST_FUN_OBJ_1(rev_method_obj, rev_method);
const nx_rom_map_elem_t rev_locals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___reversed__), NX_ROM_PTR(&rev_method_obj)},
};
NX_DEFINE_CONST_DICT(rev_locals, rev_locals_table);
// The locals dict holds nothing but __reversed__, so 'r1' and 'r2' in the test below can only come
// from that method.
NX_DEFINE_CONST_OBJ_TYPE(test_type_has_reversed, NX_QSTR_object, NX_TYPE_FLAG_NONE, locals_dict, &rev_locals);

TEST_F(AdaptorTest, Reversed) {
    EXPECT_EQ(items_repr(make(&nx_type_reversed, {L({I(1), I(2), I(3)})})), "[3, 2, 1]");
    EXPECT_EQ(items_repr(make(&nx_type_reversed, {S("abc")})), "['c', 'b', 'a']");
    // The range holds 0, 3, 6 and 9, so the reversed walk starts at 9, the last member, and not at
    // the stop value 10.
    EXPECT_EQ(items_repr(make(&nx_type_reversed, {make(&nx_type_range, {I(0), I(10), I(3)})})), "[9, 6, 3, 0]");
    EXPECT_EQ(items_repr(make(&nx_type_reversed, {T({})})), "[]");
    EXPECT_EQ(items_repr(make(&nx_type_reversed, {BA("xy")})), "[121, 120]");
    static const nx_obj_base_t with_reversed = {&test_type_has_reversed};
    EXPECT_EQ(items_repr(make(&nx_type_reversed, {NX_OBJ_FROM_PTR(&with_reversed)})), "['r1', 'r2']");
    // An int has no __reversed__, and the message shows that the length is what is asked for next.
    EXPECT_EQ(raises([] { make(&nx_type_reversed, {I(5)}); }), "TypeError: object of type 'int' has no len()");
    EXPECT_EQ(raises([] { make(&nx_type_reversed, {}); }),
              "TypeError: function takes 1 positional arguments but 0 were given");
}

// The __getitem__ iterator's index does not wrap past the small range.
TEST_F(AdaptorTest, GetitemIteratorIndexDoesNotWrap) {
    static const nx_obj_base_t owner = {&nx_type_object};
    // The callable comes first, then the object it is called on; the running index follows as
    // args[2] of the iterator record.
    nx_obj_t args[2] = {FN(fn_second_obj), NX_OBJ_FROM_PTR(&owner)};
    nx_obj_iter_buf_t buf;
    nx_obj_t it = nx_obj_new_getitem_iter(args, &buf);
    EXPECT_EQ(nx_iternext(it), I(0));
    EXPECT_EQ(nx_iternext(it), I(1));
    nx_obj_getitem_iter_t *rec = (nx_obj_getitem_iter_t *)NX_OBJ_TO_PTR(it);
    // Moves the counter straight to the edge of the small range, which would otherwise take over a
    // billion steps to reach.
    rec->args[2] = I(NX_SMALL_INT_MAX);
    EXPECT_EQ(nx_iternext(it), I(NX_SMALL_INT_MAX));
    // Compared as text because a value past NX_SMALL_INT_MAX no longer fits the small integer form
    // that I() makes.
    EXPECT_EQ(repr(nx_iternext(it)), "1073741824");
    EXPECT_EQ(repr(nx_iternext(it)), "1073741825");
}

}  // namespace
