// Unit tests of tuples, named tuples and attribute tuples (py/objtuple.cpp).
#include <limits.h>
#include <set>

#include "test_list_support.h"

#include "py/objrange.h"
#include "py/objtype.h"
#include "py/objslice.h"
#include "py/stackctrl.h"

using namespace cont_test;

namespace {

#define CASES_CMP
#define CASES_SLICE
#include "data/container_cases.inc"

// Reads through iteration instead of tuple internals, so the same helper also serves named tuples.
std::vector<int> to_ints(nx_obj_t seq) {
    std::vector<int> out;
    for (nx_obj_t x : items_of(seq)) {
        out.push_back((int)nx_obj_get_int(x));
    }
    return out;
}

class TupleTest : public NxHeapTest {};

TEST_F(TupleTest, Construct) {
    // No arguments, zero items and an empty list further down must all lead to the one shared
    // empty tuple, since handles are compared here.
    EXPECT_EQ(make(&nx_type_tuple), nx_const_empty_tuple);
    EXPECT_EQ(nx_obj_new_tuple(0, NULL), nx_const_empty_tuple);
    nx_obj_t t = ints_tuple({1, 2, 3});
    // An exact tuple is returned as it is; being immutable, it needs no copy.
    EXPECT_EQ(make(&nx_type_tuple, {t}), t);
    EXPECT_EQ(make(&nx_type_tuple, {ints_list({})}), nx_const_empty_tuple);
    // More items than the first buffer of 4 holds.
    nx_obj_t r = make(&nx_type_tuple, {make(&nx_type_range, {I(11)})});
    EXPECT_EQ(repr(r), "(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10)");
    EXPECT_TRUE(nx_obj_is_exact_type(r, &nx_type_tuple));
    // The argument has to be iterable, and a lone integer is not.
    EXPECT_EQ(raises([&] { make(&nx_type_tuple, {I(5)}); }), "TypeError: 'int' object isn't iterable");
    EXPECT_EQ(raises([&] { make(&nx_type_tuple, {}, {{"x", I(1)}}); }),
              "TypeError: function doesn't take keyword arguments");
}

TEST_F(TupleTest, Print) {
    EXPECT_EQ(repr(nx_const_empty_tuple), "()");
    // One item needs the trailing comma, otherwise the text would read as a parenthesised number.
    EXPECT_EQ(repr(ints_tuple({1})), "(1,)");
    EXPECT_EQ(repr(T({I(1), S("b"), ints_tuple({})})), "(1, 'b', ())");
    // Even in str mode the items are printed in their repr form, so the quotes around b stay.
    EXPECT_EQ(nx_test_print(T({S("b")}), PRINT_STR), "('b',)");
    std::string out;
    // The callback appends each printed piece to out; the two strings are the item and key
    // separators. With one item no separator is printed, and the expected text shows brackets and
    // no trailing comma.
    nx_print_ext_t ext = {{&out, [](void *d, const char *s, size_t n) { ((std::string *)d)->append(s, n); }},
                          ", ",
                          ": "};
    nx_obj_print_helper(&ext.base, ints_tuple({1}), PRINT_JSON);
    EXPECT_EQ(out, "[1]");
}

TEST_F(TupleTest, Hash) {
    nx_obj_t a = T({I(1), S("x"), ints_tuple({2, 3})});
    nx_obj_t b = T({I(1), S("x"), ints_tuple({2, 3})});
    EXPECT_EQ(nx_obj_hash(a), nx_obj_hash(b));
    EXPECT_TRUE(nx_obj_is_small_int(nx_obj_hash(a)));
    EXPECT_EQ(nx_obj_hash(nx_const_empty_tuple), nx_obj_hash(make(&nx_type_tuple, {ints_list({})})));
    EXPECT_NE(nx_obj_hash(ints_tuple({1})), nx_obj_hash(ints_tuple({2})));
    // Order counts, and pairs of small hashes spread: the 64 x 64 pairs of
    // small ints land on about as many slots of a table as random hashes would.
    EXPECT_NE(nx_obj_hash(ints_tuple({1, 2})), nx_obj_hash(ints_tuple({2, 1})));
    std::set<nx_int_t> slots;
    for (int x = 0; x < 64; x++) {
        for (int y = 0; y < 64; y++) {
            slots.insert(NX_OBJ_SMALL_INT_VALUE(nx_obj_hash(ints_tuple({x, y}))) % 7243);
        }
    }
    EXPECT_GT(slots.size(), 2900u);
    EXPECT_EQ(raises([&] { nx_obj_hash(T({I(1), ints_list({})})); }), "TypeError: unsupported type for __hash__: 'list'");
}

TEST_F(TupleTest, Comparisons) {
    static const nx_binary_op_t ops[6] = {NX_BINARY_OP_LESS, NX_BINARY_OP_LESS_EQUAL, NX_BINARY_OP_EQUAL,
                                          NX_BINARY_OP_NOT_EQUAL, NX_BINARY_OP_MORE, NX_BINARY_OP_MORE_EQUAL};
    for (const CmpCase &c : cmp_cases) {
        for (int k = 0; k < 6; k++) {
            // Operands are built anew for each operator, so for non-empty tuples an equal result
            // can't come from comparing an object with itself.
            nx_obj_t a = ints_tuple(c.a), b = ints_tuple(c.b);
            EXPECT_EQ(nx_binary_op(ops[k], a, b), nx_obj_new_bool(c.r[k])) << repr(a) << " op" << k << " " << repr(b);
        }
    }
    // When one tuple is a prefix of the other, the shorter one is less: (1, 2) sorts before (1, 2,
    // 0).
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_LESS, ints_tuple({1, 2}), ints_tuple({1, 2, 0})), nx_const_true);
    // Against a list, equality quietly answers False, while the ordering below raises.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_EQUAL, ints_tuple({1, 2}), ints_list({1, 2})), nx_const_false);
    EXPECT_EQ(raises([&] { nx_binary_op(NX_BINARY_OP_MORE, ints_tuple({1}), ints_list({1})); }),
              "TypeError: unsupported types for __gt__: 'tuple', 'list'");
}

TEST_F(TupleTest, AddMultiplyContains) {
    EXPECT_EQ(repr(nx_binary_op(NX_BINARY_OP_ADD, ints_tuple({1}), ints_tuple({2, 3}))), "(1, 2, 3)");
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_ADD, nx_const_empty_tuple, nx_const_empty_tuple), nx_const_empty_tuple);
    nx_obj_t t = ints_tuple({1});
    // In-place add has to build a new tuple: t may be shared, so it must still print (1,)
    // afterwards.
    nx_obj_t r = nx_binary_op(NX_BINARY_OP_INPLACE_ADD, t, ints_tuple({4}));
    EXPECT_EQ(repr(r), "(1, 4)");
    EXPECT_EQ(repr(t), "(1,)");
    EXPECT_EQ(raises([&] { nx_binary_op(NX_BINARY_OP_ADD, ints_tuple({1}), ints_list({2})); }),
              "TypeError: unsupported types for __add__: 'tuple', 'list'");
    EXPECT_EQ(repr(nx_binary_op(NX_BINARY_OP_MULTIPLY, ints_tuple({1, 2}), I(2))), "(1, 2, 1, 2)");
    // With the integer on the left the operation must still reach the tuple's repetition.
    EXPECT_EQ(repr(nx_binary_op(NX_BINARY_OP_MULTIPLY, I(3), ints_tuple({0}))), "(0, 0, 0)");
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_MULTIPLY, ints_tuple({1, 2}), I(0)), nx_const_empty_tuple);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_MULTIPLY, ints_tuple({1, 2}), I(-5)), nx_const_empty_tuple);
    // The repeat count itself is a valid small int, but 4 items times that count is not, so the
    // size calculation raises.
    EXPECT_EQ(raises([&] { nx_binary_op(NX_BINARY_OP_MULTIPLY, ints_tuple({1, 2, 3, 4}), I(NX_SMALL_INT_MAX)); }),
              "OverflowError: small int overflow");
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, I(2), ints_tuple({1, 2})), nx_const_true);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, I(3), ints_tuple({1, 2})), nx_const_false);
}

TEST_F(TupleTest, Subscript) {
    nx_obj_t t = ints_tuple({10, 11, 12});
    // The third argument selects the action: the sentinel loads, a null handle deletes and any
    // other object stores. The two lines after the range check use this to show that tuples refuse
    // both changes.
    EXPECT_EQ(nx_obj_subscr(t, I(0), NX_OBJ_SENTINEL), I(10));
    EXPECT_EQ(nx_obj_subscr(t, I(-1), NX_OBJ_SENTINEL), I(12));
    EXPECT_EQ(raises([&] { nx_obj_subscr(t, I(3), NX_OBJ_SENTINEL); }), "IndexError: index out of range");
    EXPECT_EQ(raises([&] { nx_obj_subscr(t, I(0), I(1)); }), "TypeError: 'tuple' object doesn't support item assignment");
    EXPECT_EQ(raises([&] { nx_obj_subscr(t, I(0), NX_OBJ_NULL); }), "TypeError: 'tuple' object doesn't support item deletion");
    for (const SliceCase &c : slice_cases) {
        std::vector<int> seq;
        for (int i = 0; i < c.n; i++) {
            seq.push_back(i);
        }
        nx_obj_t s = nx_obj_new_slice(opt_obj(c.start), opt_obj(c.stop), opt_obj(c.step));
        nx_obj_t tt = ints_tuple(seq);
        // Only an absent step or a step of 1 is supported for tuples; the other table rows must
        // raise.
        if (c.step == NONE || c.step == 1) {
            nx_obj_t r = nx_obj_subscr(tt, s, NX_OBJ_SENTINEL);
            EXPECT_EQ(to_ints(r), V(c.items)) << repr(s);
            if (c.items.size() == 0) {
                // An empty slice must be the shared empty tuple itself, not merely some tuple of
                // length 0.
                EXPECT_EQ(r, nx_const_empty_tuple);
            }
        } else {
            EXPECT_EQ(raises([&] { nx_obj_subscr(tt, s, NX_OBJ_SENTINEL); }),
                      "NotImplementedError: only slices with step=1 (aka None) are supported")
                << repr(s);
        }
    }
}

TEST_F(TupleTest, CountIndexIterate) {
    nx_obj_t t = ints_tuple({1, 2, 1, 3});
    EXPECT_EQ(call(t, "count", {I(1)}), I(2));
    EXPECT_EQ(call(t, "index", {I(3)}), I(3));
    // Searching from index 1 skips the first 1 and finds the one at index 2. The next check looks
    // only at index 3, which holds 3, so 1 is not found.
    EXPECT_EQ(call(t, "index", {I(1), I(1)}), I(2));
    EXPECT_EQ(raises([&] { call(t, "index", {I(1), I(3), I(4)}); }), "ValueError: object not in sequence");
    EXPECT_EQ(to_ints(t), std::vector<int>({1, 2, 1, 3}));
    nx_obj_iter_buf_t buf;
    // The iterator is built inside the caller's buffer, which the returned handle being the
    // buffer's own address proves.
    EXPECT_EQ((void *)nx_getiter(t, &buf), (void *)&buf);
    EXPECT_EQ(nx_obj_len(t), I(4));
    EXPECT_FALSE(nx_obj_is_true(nx_const_empty_tuple));
}

// Tuples nested deeper than the machine stack allows raise when hashed or
// compared.
TEST_F(TupleTest, DeepNestingIsDepthChecked) {
    // The limit is lowered so that 1500 levels exceed it. Building the chains in a loop needs no
    // recursion; only hashing and comparing do. Using two separate chains keeps the comparison
    // from ending at once on identical operands.
    nx_stack_set_limit(48 * 1024);
    nx_obj_t a = nx_const_empty_tuple, b = nx_const_empty_tuple;
    for (int i = 0; i < 1500; i++) {
        a = T({a});
        b = T({b});
    }
    std::string e1 = raises([&] { nx_obj_hash(a); });
    std::string e2 = raises([&] { nx_obj_equal(a, b); });
    std::string e3 = raises([&] { nx_binary_op(NX_BINARY_OP_LESS, a, b); });
    // Restored before the checks, so that neither the reporting code nor anything run later has to
    // work under the small limit.
    nx_stack_set_limit(1024 * 1024);
    EXPECT_EQ(e1, "RuntimeError: maximum recursion depth exceeded");
    EXPECT_EQ(e2, "RuntimeError: maximum recursion depth exceeded");
    EXPECT_EQ(e3, "RuntimeError: maximum recursion depth exceeded");
}

// ---- Named tuples ----------------------------------------------------------------------

nx_obj_t namedtuple(const char *name, nx_obj_t fields) {
    // Calls the runtime's own namedtuple object with two positional and no keyword arguments, and
    // returns the new type.
    nx_obj_t args[2] = {S(name), fields};
    return nx_call_function_n_kw(NX_OBJ_FROM_PTR(&nx_namedtuple_obj), 2, 0, args);
}

// Kept as a function of its own so that NamedTuple can run it whole under raises: an unexpected
// exception then shows up as a text that differs from the empty one.
void namedtuple_body() {
    // Field names given as one string are split at whitespace, including tabs and blanks at the
    // ends, which leaves x and y.
    nx_obj_t point = namedtuple("Point", S("  x\ty  "));
    const nx_obj_type_t *pt = (const nx_obj_type_t *)NX_OBJ_TO_PTR(point);
    EXPECT_TRUE(nx_obj_is_namedtuple_type(pt));
    // The lookup gives the field's position, or -1 for an unknown name.
    EXPECT_EQ(nx_obj_namedtuple_find_field(pt, qstr_from_str("y")), 1);
    EXPECT_EQ(nx_obj_namedtuple_find_field(pt, qstr_from_str("z")), -1);
    EXPECT_EQ(repr(point), "<class 'Point'>");
    nx_obj_t p = make(pt, {I(1), I(2)});
    EXPECT_EQ(repr(p), "Point(x=1, y=2)");
    EXPECT_EQ(repr(make(pt, {I(1)}, {{"y", S("b")}})), "Point(x=1, y='b')");
    // Keywords are placed by field name, not in the order given, so x comes first in the result.
    EXPECT_EQ(repr(make(pt, {}, {{"y", I(4)}, {"x", I(3)}})), "Point(x=3, y=4)");
    EXPECT_EQ(nx_load_attr(p, qstr_from_str("y")), I(2));
    EXPECT_EQ(nx_obj_subscr(p, I(0), NX_OBJ_SENTINEL), I(1));
    EXPECT_EQ(call(p, "count", {I(2)}), I(1));
    EXPECT_EQ(raises([&] { nx_store_attr(p, qstr_from_str("x"), I(5)); }), "AttributeError: can't set attribute");
    EXPECT_EQ(raises([&] { make(pt, {I(1)}); }), "TypeError: function takes 2 positional arguments but 1 were given");
    EXPECT_EQ(raises([&] { make(pt, {I(1), I(2), I(3)}); }),
              "TypeError: function takes 2 positional arguments but 3 were given");
    EXPECT_EQ(raises([&] { make(pt, {I(1)}, {{"z", I(2)}}); }), "TypeError: unexpected keyword argument 'z'");
    // Position 0 already filled x, so the keyword is a second value for the same field.
    EXPECT_EQ(raises([&] { make(pt, {I(1)}, {{"x", I(2)}}); }),
              "TypeError: function got multiple values for argument 'x'");
    // Equal to a plain tuple with the same items, in both orders.
    nx_obj_t t = ints_tuple({1, 2});
    EXPECT_TRUE(nx_obj_equal(p, t));
    EXPECT_TRUE(nx_obj_equal(t, p));
    // Equal objects must hash alike, or a named tuple and a plain tuple would count as different
    // dict keys.
    EXPECT_EQ(nx_obj_hash(p), nx_obj_hash(t));
    EXPECT_EQ(repr(nx_binary_op(NX_BINARY_OP_ADD, t, p)), "(1, 2, 1, 2)");
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_LESS, t, p), nx_const_false);
    EXPECT_EQ(to_ints(p), std::vector<int>({1, 2}));

    // The names may also come as a list, whose items must then be strings.
    nx_obj_t abc = namedtuple("ABC", L({S("a"), S("b"), S("c")}));
    EXPECT_EQ(repr(make((const nx_obj_type_t *)NX_OBJ_TO_PTR(abc), {I(1), I(2), I(3)})), "ABC(a=1, b=2, c=3)");
    EXPECT_EQ(raises([&] { namedtuple("Bad", L({I(1)})); }),
              "TypeError: field_names must be of type str, not int");
}

TEST_F(TupleTest, NamedTuple) {
    EXPECT_EQ(raises([] { namedtuple_body(); }), "");
}

TEST_F(TupleTest, AttrTuple) {
    static const qstr fields[2] = {NX_QSTR_start, NX_QSTR_stop};
    nx_obj_t items[2] = {I(5), S("z")};
    nx_obj_t t = nx_obj_new_attrtuple(fields, 2, items);
    EXPECT_EQ(repr(t), "(start=5, stop='z')");
    // Handles are compared, so this relies on S giving the same object for the same text.
    EXPECT_EQ(nx_load_attr(t, NX_QSTR_stop), S("z"));
    EXPECT_EQ(nx_obj_subscr(t, I(0), NX_OBJ_SENTINEL), I(5));
    // Compatible as a tuple for access, yet the last check shows it unequal to a plain tuple with
    // the same items, unlike a named tuple.
    EXPECT_TRUE(nx_obj_is_tuple_compatible(t));
    EXPECT_EQ(nx_obj_len(t), I(2));
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_EQUAL, T({I(5), S("z")}), t), nx_const_false);  // different types
}

}  // namespace

namespace {

// Tuple operations accept an instance of a tuple subclass through its native
// part.
TEST_F(TupleTest, SubclassInstancesAreTupleCompatible) {
    // Creates a class with tuple as its only base and an empty dict as its namespace.
    nx_obj_t cls = nx_obj_new_type(qstr_from_str("MyTuple"), T({NX_OBJ_FROM_PTR(&nx_type_tuple)}), make(&nx_type_dict));
    nx_obj_t src = ints_list({1, 2});
    nx_obj_t m = nx_call_function_n_kw(cls, 1, 0, &src);
    EXPECT_EQ(repr(nx_binary_op(NX_BINARY_OP_ADD, ints_tuple({0}), m)), "(0, 1, 2)");
    // The first items tie, so 1 against 2 at index 1 decides.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_LESS, ints_tuple({1, 1}), m), nx_const_true);
    size_t len;
    nx_obj_t *items;
    // Fetching length and items must look through the instance to the tuple it wraps, giving 2
    // items.
    nx_obj_tuple_get(m, &len, &items);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(call(m, "count", {I(2)}), I(1));
}

}  // namespace
