// Unit tests of sets and frozensets (py/objset.cpp).
#include <algorithm>

#include "test_list_support.h"

#include "py/objrange.h"
#include "py/stackctrl.h"

using namespace cont_test;

namespace {

#define CASES_SET
// Checks sets and frozensets, first against a table of operand pairs with their expected results,
// then on hand-picked edges. The included data file supplies the table's rows as set_cases; their
// lists must be ascending, because members() sorts what it reads before the comparison. Tests
// build their objects through the type constructors, run an operator or a method, and judge the
// result by members, repr, type or identity. The last tests cover trouble during an operation: an
// equality callback that empties a set in use, and nesting too deep for the stack. The fixture
// resets the global hook callbacks around each test.
struct SetCase {
    std::vector<int> a, b, or_, and_, sub, xor_;
    // The first five entries are indexed in step with cmp_ops in the algebra test, and the sixth
    // is used for isdisjoint alone. For a = {1} and b = {1, 2} the row is true, true, false,
    // false, false, false.
    bool r[6];  // a < b, a <= b, a == b, a > b, a >= b, a.isdisjoint(b)
};
#include "data/container_cases.inc"

class SetTest : public HookTest {};

// Goes through the constructor with a list, so repeated values in v are merged by the set's own
// insertion.
nx_obj_t ints_set(const std::vector<int> &v, const nx_obj_type_t *type = &nx_type_set) {
    return make(type, {ints_list(v)});
}

// The members in ascending order.
std::vector<int> members(nx_obj_t s) {
    std::vector<int> out;
    for (nx_obj_t x : items_of(s)) {
        out.push_back((int)nx_obj_get_int(x));
    }
    // Sorting frees the tests from the table's iteration order, so 3, 1, 2 is compared as 1, 2, 3.
    // It works only for sets whose members are all ints.
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(SetTest, AlgebraOperatorsAndMethods) {
    // The order must match r[0] to r[4] of SetCase; swapping two entries here would compare
    // operators with the wrong column.
    static const nx_binary_op_t cmp_ops[5] = {NX_BINARY_OP_LESS, NX_BINARY_OP_LESS_EQUAL, NX_BINARY_OP_EQUAL,
                                              NX_BINARY_OP_MORE, NX_BINARY_OP_MORE_EQUAL};
    for (const SetCase &c : set_cases) {
        // The two loops give all four pairings of set and frozenset, as the operators accept
        // either type on either side.
        for (const nx_obj_type_t *ta : {&nx_type_set, &nx_type_frozenset}) {
            for (const nx_obj_type_t *tb : {&nx_type_set, &nx_type_frozenset}) {
                nx_obj_t a = ints_set(c.a, ta), b = ints_set(c.b, tb);
                std::string what = repr(a) + " " + repr(b);
                nx_obj_t r = nx_binary_op(NX_BINARY_OP_OR, a, b);
                EXPECT_EQ(members(r), c.or_) << what;
                EXPECT_EQ(nx_obj_get_type(r), ta) << what;  // the type of the left operand
                EXPECT_EQ(members(nx_binary_op(NX_BINARY_OP_AND, a, b)), c.and_) << what;
                EXPECT_EQ(members(nx_binary_op(NX_BINARY_OP_SUBTRACT, a, b)), c.sub) << what;
                EXPECT_EQ(members(nx_binary_op(NX_BINARY_OP_XOR, a, b)), c.xor_) << what;
                for (int k = 0; k < 5; k++) {
                    // Comparing object identity is enough, because true and false are single
                    // shared objects.
                    EXPECT_EQ(nx_binary_op(cmp_ops[k], a, b), nx_obj_new_bool(c.r[k])) << what << " op" << k;
                }
                EXPECT_EQ(nx_obj_equal(a, b), c.r[2]) << what;
                EXPECT_EQ(call(a, "isdisjoint", {b}), nx_obj_new_bool(c.r[5])) << what;
                // The methods take any iterable.
                nx_obj_t bl = ints_list(c.b);
                EXPECT_EQ(members(call(a, "union", {bl})), c.or_) << what;
                EXPECT_EQ(members(call(a, "intersection", {bl})), c.and_) << what;
                EXPECT_EQ(members(call(a, "difference", {bl})), c.sub) << what;
                EXPECT_EQ(members(call(a, "symmetric_difference", {bl})), c.xor_) << what;
                // The named methods aren't strict, so they match the <= and >= columns, r[1] and
                // r[4], rather than < and >.
                EXPECT_EQ(call(a, "issubset", {bl}), nx_obj_new_bool(c.r[1])) << what;
                EXPECT_EQ(call(a, "issuperset", {bl}), nx_obj_new_bool(c.r[4])) << what;
                EXPECT_EQ(call(a, "isdisjoint", {bl}), nx_obj_new_bool(c.r[5])) << what;
                EXPECT_EQ(members(a), c.a) << what;  // unchanged
            }
            // The in-place forms change a set itself.
            nx_obj_t a = ints_set(c.a);
            // The result must be the very object passed in. Each form changes its operand, which
            // is why a is rebuilt before every one that follows.
            EXPECT_EQ(nx_binary_op(NX_BINARY_OP_INPLACE_OR, a, ints_set(c.b)), a);
            EXPECT_EQ(members(a), c.or_);
            a = ints_set(c.a);
            EXPECT_EQ(nx_binary_op(NX_BINARY_OP_INPLACE_AND, a, ints_set(c.b)), a);
            EXPECT_EQ(members(a), c.and_);
            a = ints_set(c.a);
            EXPECT_EQ(nx_binary_op(NX_BINARY_OP_INPLACE_SUBTRACT, a, ints_set(c.b)), a);
            EXPECT_EQ(members(a), c.sub);
            a = ints_set(c.a);
            EXPECT_EQ(nx_binary_op(NX_BINARY_OP_INPLACE_XOR, a, ints_set(c.b)), a);
            EXPECT_EQ(members(a), c.xor_);
            a = ints_set(c.a);
            // The update methods are judged by what they leave in a; their return value isn't
            // looked at.
            call(a, "update", {ints_list(c.b)});
            EXPECT_EQ(members(a), c.or_);
            a = ints_set(c.a);
            call(a, "intersection_update", {ints_list(c.b)});
            EXPECT_EQ(members(a), c.and_);
            a = ints_set(c.a);
            call(a, "difference_update", {ints_list(c.b)});
            EXPECT_EQ(members(a), c.sub);
            a = ints_set(c.a);
            call(a, "symmetric_difference_update", {ints_list(c.b)});
            EXPECT_EQ(members(a), c.xor_);
            // On a frozenset the in-place forms build a new object.
            nx_obj_t f = ints_set(c.a, &nx_type_frozenset);
            nx_obj_t g = nx_binary_op(NX_BINARY_OP_INPLACE_OR, f, ints_set(c.b));
            // A frozenset is immutable, so other holders of f must not see the change: f keeps its
            // members and the union lives in g.
            EXPECT_NE(f, g);
            EXPECT_EQ(members(f), c.a);
            EXPECT_EQ(members(g), c.or_);
        }
    }
}

TEST_F(SetTest, Edges) {
    nx_obj_t s12 = ints_set({1, 2});
    // Strict comparison needs a proper subset, so a set isn't less than itself, while {1} is less
    // than {1, 2}.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_LESS, s12, s12), nx_const_false);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_LESS, ints_set({1}), s12), nx_const_true);
    EXPECT_EQ(call(ints_set({1}), "issubset", {ints_list({1, 2})}), nx_const_true);
    nx_obj_t f12 = ints_set({2, 1}, &nx_type_frozenset);
    // Equality ignores the type, the order of insertion and which operand comes first.
    EXPECT_TRUE(nx_obj_equal(s12, f12));
    EXPECT_TRUE(nx_obj_equal(f12, s12));
    // A list with the same members is merely unequal, while the operators below raise TypeError
    // for a list operand.
    EXPECT_FALSE(nx_obj_equal(s12, ints_list({1, 2})));
    EXPECT_EQ(raises([&] { nx_binary_op(NX_BINARY_OP_OR, s12, ints_list({3})); }),
              "TypeError: unsupported types for __or__: 'set', 'list'");
    EXPECT_EQ(raises([&] { nx_binary_op(NX_BINARY_OP_LESS, s12, ints_list({3})); }),
              "TypeError: unsupported types for __lt__: 'set', 'list'");
    // A symmetric-difference update adds and then removes an item given twice.
    nx_obj_t s = ints_set({1});
    // Starting from {1}, the first 2 is added and the second finds it present and removes it, so
    // {1} is left.
    call(s, "symmetric_difference_update", {ints_list({2, 2})});
    EXPECT_EQ(members(s), std::vector<int>({1}));
    // Subtracting a set from itself in place empties it.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_INPLACE_SUBTRACT, s12, s12), s12);
    EXPECT_EQ(nx_obj_len(s12), I(0));
    s = ints_set({1, 2, 3});
    call(s, "difference_update", {s});
    EXPECT_EQ(repr(s), "set()");
    s = ints_set({1, 2, 3});
    EXPECT_EQ(members(call(s, "difference", {s})), std::vector<int>());
    // Several iterables may be given: {1, 2, 3} loses 1 to the list and 3 to the tuple.
    EXPECT_EQ(members(call(s, "difference", {ints_list({1}), ints_tuple({3})})), std::vector<int>({2}));
    EXPECT_EQ(members(call(s, "intersection", {s})), std::vector<int>({1, 2, 3}));
    // Emptying the target before reading the argument would lose everything here, as both are the
    // same set.
    call(s, "intersection_update", {s});
    EXPECT_EQ(members(s), std::vector<int>({1, 2, 3}));
    nx_obj_t x = nx_binary_op(NX_BINARY_OP_XOR, s, s);
    EXPECT_EQ(nx_obj_len(x), I(0));
    // Every member is present in both, so all are removed; the operator above gives the same
    // answer in a new set.
    call(s, "symmetric_difference_update", {s});
    EXPECT_EQ(nx_obj_len(s), I(0));
    EXPECT_EQ(members(nx_binary_op(NX_BINARY_OP_OR, f12, ints_set({3}))), std::vector<int>({1, 2, 3}));
    EXPECT_EQ(nx_obj_get_type(nx_binary_op(NX_BINARY_OP_OR, f12, ints_set({3}))), &nx_type_frozenset);
}

TEST_F(SetTest, MembersAddRemovePop) {
    nx_obj_t s = make(&nx_type_set);
    call(s, "add", {I(1)});
    call(s, "add", {I(1)});
    call(s, "add", {S("a")});
    EXPECT_EQ(nx_obj_len(s), I(2));
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, S("a"), s), nx_const_true);
    // A list has no hash, yet the answer is false and not a TypeError, so a search of an empty set
    // must finish without hashing the item.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, ints_list({}), ints_set({})), nx_const_false);
    EXPECT_EQ(call(s, "__contains__", {I(1)}), nx_const_true);
    // Discarding a missing member is silent, whereas remove raises a KeyError carrying the item.
    call(s, "discard", {I(5)});
    call(s, "discard", {I(1)});
    EXPECT_EQ(raises([&] { call(s, "remove", {I(1)}); }), "KeyError: 1");
    call(s, "remove", {S("a")});
    EXPECT_FALSE(nx_obj_is_true(s));
    EXPECT_EQ(raises([&] { call(s, "pop"); }), "KeyError: pop from empty set");
    s = ints_set({4, 5});
    nx_obj_t p = call(s, "pop");
    // Which member pop takes is left open, so either is accepted and only the remaining count is
    // fixed.
    EXPECT_TRUE(p == I(4) || p == I(5));
    EXPECT_EQ(nx_obj_len(s), I(1));
    call(s, "clear");
    EXPECT_EQ(nx_obj_len(s), I(0));
    // A cleared set must still accept members.
    call(s, "add", {I(9)});
    EXPECT_EQ(repr(s), "{9}");
    EXPECT_EQ(raises([&] { call(s, "add", {ints_list({})}); }), "TypeError: unsupported type for __hash__: 'list'");
    nx_obj_t items[3] = {I(1), I(2), I(1)};
    nx_obj_t n = nx_obj_new_set(3, items);
    // The array constructor merges duplicates as well: three items in, two members out.
    EXPECT_EQ(members(n), std::vector<int>({1, 2}));
    nx_obj_set_store(n, I(7));
    EXPECT_EQ(members(n), std::vector<int>({1, 2, 7}));
    // A frozenset has no changing methods.
    EXPECT_EQ(raises([&] { call(ints_set({1}, &nx_type_frozenset), "add", {I(2)}); }),
              "AttributeError: 'frozenset' object has no attribute 'add'");
}

TEST_F(SetTest, ConstructCopyPrintHash) {
    // An empty set can't print as empty braces, since that is how an empty dict is written.
    EXPECT_EQ(repr(make(&nx_type_set)), "set()");
    EXPECT_EQ(repr(make(&nx_type_frozenset)), "frozenset()");
    EXPECT_EQ(repr(ints_set({1}, &nx_type_frozenset)), "frozenset({1})");
    EXPECT_EQ(repr(ints_set({1})), "{1}");
    EXPECT_EQ(members(make(&nx_type_set, {make(&nx_type_range, {I(5)})})), std::vector<int>({0, 1, 2, 3, 4}));
    EXPECT_EQ(raises([] { make(&nx_type_set, {I(1)}); }), "TypeError: 'int' object isn't iterable");
    EXPECT_EQ(raises([] { make(&nx_type_set, {L({}), L({})}); }),
              "TypeError: function expected at most 1 arguments, got 2");
    EXPECT_EQ(raises([] { make(&nx_type_set, {}, {{"x", I(1)}}); }), "TypeError: function doesn't take keyword arguments");
    nx_obj_t f = ints_set({1, 2}, &nx_type_frozenset);
    nx_obj_t f2 = make(&nx_type_frozenset, {f});
    // Constructing from a frozenset gives a separate object, which the hash and membership checks
    // below rely on.
    EXPECT_NE(f, f2);
    EXPECT_TRUE(nx_obj_equal(f, f2));
    nx_obj_t c = call(f, "copy");
    EXPECT_EQ(nx_obj_get_type(c), &nx_type_frozenset);
    EXPECT_TRUE(nx_obj_equal(c, f));
    nx_obj_t sc = call(ints_set({3}), "copy");
    EXPECT_EQ(nx_obj_get_type(sc), &nx_type_set);
    EXPECT_EQ(nx_obj_hash(make(&nx_type_frozenset)), nx_obj_hash(make(&nx_type_frozenset)));
    // Equal objects must hash alike, so the hash has to come from the members and not from the
    // address.
    EXPECT_EQ(nx_obj_hash(f), nx_obj_hash(f2));
    EXPECT_EQ(raises([] { nx_obj_hash(make(&nx_type_set)); }), "TypeError: unsupported type for __hash__: 'set'");
    // Frozensets can be members of sets and keys of dicts.
    nx_obj_t ss = make(&nx_type_set, {L({f, f2})});
    // f and f2 are distinct objects but equal with the same hash, so the set keeps one of them.
    EXPECT_EQ(nx_obj_len(ss), I(1));
    nx_obj_iter_buf_t buf;
    // The iterator is built inside the caller's buffer, as its address shows.
    EXPECT_EQ((void *)nx_getiter(f, &buf), (void *)&buf);
}

// A member's equality empties the set being searched; the subset test and
// iteration read the table afresh.
TEST_F(SetTest, SubsetSurvivesEqualityThatEmptiesASet) {
    // Captures nothing and reaches the set through root slot 0, so whichever set is to be emptied
    // must be put there before the hook is installed.
    auto clear_root = [](hook_t *) { call(get_root(0), "clear"); };
    nx_obj_t a = make(&nx_type_set, {L({H(1), H(2), H(3)})});
    nx_obj_t b = make(&nx_type_set, {L({I(1), I(2), I(3)})});
    set_root(0, a);
    // Building the sets may already have compared members, so counting starts here.
    g_hook.eq_calls = 0;
    g_hook.on_eq = clear_root;
    // The first member of a is found in b, and that one comparison empties a. With nothing left in
    // a to look for, the subset test ends as true.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_LESS_EQUAL, a, b), nx_const_true);
    EXPECT_EQ(nx_obj_len(a), I(0));
    EXPECT_EQ(g_hook.eq_calls, 1u);
    // Switched off while the next set is built, so that a comparison during construction can't
    // trigger the clearing.
    g_hook.on_eq = nullptr;
    a = make(&nx_type_set, {L({H(1), H(2), H(3)})});
    set_root(0, a);
    g_hook.on_eq = clear_root;
    // b's first member finds a's, whose equality empties a: b's second
    // member is then missing.
    EXPECT_EQ(nx_obj_equal(b, a), false);
    g_hook.on_eq = nullptr;
    // Iterating a set that user code empties ends the iteration.
    a = make(&nx_type_set, {L({H(1), H(2), H(3)})});
    set_root(0, a);
    // Stays installed until the end of the test; TearDown resets it.
    g_hook.on_eq = clear_root;
    // The first member taken from a matches one in b, which settles the answer as false even
    // though the same comparison empties a.
    EXPECT_EQ(call(b, "isdisjoint", {a}), nx_const_false);
    EXPECT_EQ(nx_obj_len(a), I(0));
}

TEST_F(SetTest, DeepNestingIsDepthChecked) {
    // Built with the normal limit (adding a member hashes it).
    nx_obj_t a = make(&nx_type_frozenset);
    nx_obj_t b = make(&nx_type_frozenset);
    std::string e0 = raises([&] {
        for (int i = 0; i < 500; i++) {
            // Each pass wraps the previous result in one more frozenset. a and b are built
            // separately, so comparing them can't stop early at a shared object and has to go down
            // through the levels.
            a = make(&nx_type_frozenset, {L({a})});
            b = make(&nx_type_frozenset, {L({b})});
        }
    });
    // raises gives an empty string when nothing was raised, so this shows that building 500 levels
    // succeeds under the normal limit.
    EXPECT_EQ(e0, "");
    // 16 KiB spread over 500 levels is about 32 bytes each, too little for the nested calls, so
    // both operations must hit the depth check.
    nx_stack_set_limit(16 * 1024);
    std::string e1 = raises([&] { nx_obj_hash(a); });
    std::string e2 = raises([&] { nx_obj_equal(a, b); });
    // Raised again before the results are checked, so the tight limit covers only the two calls
    // under test. Their errors are kept as strings until then.
    nx_stack_set_limit(1024 * 1024);
    EXPECT_EQ(e1, "RuntimeError: maximum recursion depth exceeded");
    EXPECT_EQ(e2, "RuntimeError: maximum recursion depth exceeded");
}

}  // namespace
