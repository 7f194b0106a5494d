// Unit tests of lists (py/objlist.cpp) and the sequence helpers they use.
#include <limits.h>

#include "test_list_support.h"

#include "py/objfun.h"
#include "py/objslice.h"
#include "py/objtype.h"
#include "py/sequence.h"

namespace cont_test {

// Shared between the slot functions of the hook type and the tests. A test installs callbacks
// here, and the slots run them in the middle of a list operation, so test code can change an item
// or the list while the operation is still going on. The fixture replaces the whole struct around
// each test.
HookCallbacks g_hook;

// Answers only the hash operator, with the item's value; NX_OBJ_NULL is returned for the others.
static nx_obj_t hook_unary_op(nx_unary_op_t op, nx_obj_t self_in) {
    hook_t *self = (hook_t *)NX_OBJ_TO_PTR(self_in);
    if (op == NX_UNARY_OP_HASH) {
        if (g_hook.on_hash != nullptr) {
            g_hook.on_hash(self);
        }
        return I(self->value);
    }
    return NX_OBJ_NULL;
}

// Reads a number from a hook or a small int. The type test is exact, so instances of a subclass
// are refused. When the result is false, *v has not been written.
static bool hook_value_of(nx_obj_t o, nx_int_t *v) {
    if (nx_obj_is_exact_type(o, &test_type_hook)) {
        *v = ((hook_t *)NX_OBJ_TO_PTR(o))->value;
        return true;
    }
    if (nx_obj_is_small_int(o)) {
        *v = NX_OBJ_SMALL_INT_VALUE(o);
        return true;
    }
    return false;
}

// Compares a hook with a hook or a small int. The right operand is copied into other before the
// callback runs, while self->value is read afterwards. A callback that changes self therefore
// changes the answer, even when both operands are the same object. An operand that hook_value_of
// refuses returns NX_OBJ_NULL without counting or calling back.
static nx_obj_t hook_binary_op(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs) {
    hook_t *self = (hook_t *)NX_OBJ_TO_PTR(lhs);
    nx_int_t other;
    if (!hook_value_of(rhs, &other)) {
        return NX_OBJ_NULL;
    }
    if (op == NX_BINARY_OP_EQUAL) {
        // Counted before the callback, so a callback that reads the counter sees the current call
        // included.
        g_hook.eq_calls++;
        if (g_hook.on_eq != nullptr) {
            g_hook.on_eq(self);
        }
        return nx_obj_new_bool(self->value == other);
    }
    if (op == NX_BINARY_OP_LESS) {
        g_hook.less_calls++;
        if (g_hook.on_less != nullptr) {
            g_hook.on_less(self);
        }
        return nx_obj_new_bool(self->value < other);
    }
    return NX_OBJ_NULL;
}

// Prints the value after an H, so a hook holding 3 appears as H3. The callback runs first and can
// still change what is printed.
static void hook_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    if (g_hook.on_print != nullptr) {
        g_hook.on_print((hook_t *)NX_OBJ_TO_PTR(self_in));
    }
    nx_printf(print, "H%d", (int)((hook_t *)NX_OBJ_TO_PTR(self_in))->value);
}

}  // namespace cont_test

// The flag lets equality between a hook and an object of another type reach hook_binary_op; the
// searches for a plain int among hooks depend on it.
NX_DEFINE_CONST_OBJ_TYPE(cont_test::test_type_hook, NX_QSTR_object, NX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE, unary_op,
                         cont_test::hook_unary_op, binary_op, cont_test::hook_binary_op, print, cont_test::hook_print);

namespace cont_test {

// Stores an object in the main dict under a small int key, creating the dict on first use. This
// keeps the object reachable from the VM state and lets callbacks that capture nothing find it
// through get_root. Storing at a used index replaces the earlier object.
void set_root(size_t i, nx_obj_t o) {
    if (NX_STATE_VM(dict_main) == NULL) {
        NX_STATE_VM(dict_main) = (nx_obj_dict_t *)NX_OBJ_TO_PTR(nx_obj_new_dict(0));
    }
    nx_obj_dict_store(NX_OBJ_FROM_PTR(NX_STATE_VM(dict_main)), I((nx_int_t)i), o);
}

// Needs an earlier set_root, because dict_main is not tested for NULL here.
nx_obj_t get_root(size_t i) {
    return nx_obj_dict_get(NX_OBJ_FROM_PTR(NX_STATE_VM(dict_main)), I((nx_int_t)i));
}

}  // namespace cont_test

using namespace cont_test;

namespace {

#define CASES_CMP
#define CASES_SORT
#define CASES_INSERT
#define CASES_POP
#define CASES_INDEX
#define CASES_SLICE
// The three result lists are for a plain sort, a reversed sort and a sort by key_mod11. The last
// one is looked at only when has_key is set.
struct SortCase {
    std::initializer_list<int> in, asc, desc;
    bool has_key;
    std::initializer_list<int> keyed;
};
// Expected list after inserting 9 at i into [0, 1, 2]; i = 1 gives {0, 9, 1, 2}.
struct InsertCase {
    int i;
    std::initializer_list<int> out;
};
// Expected outcome of pop(i) on [0, 1, 2, 3]; i = -1 gives x = 3 and rest = {0, 1, 2}. When ok is
// false an IndexError is expected, and x and rest are ignored.
struct PopCase {
    int i;
    bool ok;
    int x;
    std::initializer_list<int> rest;
};
// Expected result r of index(x, s, e) on [1, 2, 1, 3, 1]. With x = 1 and s = 1 the first match is
// at 2. A negative r means ValueError, and if s is NONE then e is ignored.
struct IndexCase {
    int x, s, e, r;
};
#include "data/container_cases.inc"

// Accepts a list or a tuple, whose items must all be convertible to an integer.
std::vector<int> to_ints(nx_obj_t seq) {
    size_t len;
    nx_obj_t *items;
    nx_obj_get_array(seq, &len, &items);
    std::vector<int> out;
    for (size_t i = 0; i < len; i++) {
        out.push_back((int)nx_obj_get_int(items[i]));
    }
    return out;
}

// Reads the struct directly, so the argument must be a plain list and not an instance of a
// subclass.
size_t alloc_of(nx_obj_t l) {
    return ((nx_obj_list_t *)NX_OBJ_TO_PTR(l))->alloc;
}

class ListTest : public HookTest {};

// ---- Storage -------------------------------------------------------------------------

TEST_F(ListTest, GrowsByDoublingAndHalvesWhenPopped) {
    // An empty list already has four slots. The fifth append finds them full and doubles the
    // capacity to eight.
    nx_obj_t l = nx_obj_new_list(0, NULL);
    EXPECT_EQ(alloc_of(l), 4u);
    for (int i = 0; i < 5; i++) {
        nx_obj_list_append(l, I(i));
    }
    EXPECT_EQ(alloc_of(l), 8u);
    nx_obj_list_t *o = (nx_obj_list_t *)NX_OBJ_TO_PTR(l);
    // Slots past len must hold NX_OBJ_NULL, so that nothing stale stays referenced from the unused
    // part of the array.
    for (size_t i = o->len; i < o->alloc; i++) {
        EXPECT_EQ(o->items[i], NX_OBJ_NULL) << "unused slot " << i;
    }
    // Going down from five items to two must bring the capacity from eight back to four.
    while (o->len > 2) {
        call(l, "pop");
    }
    EXPECT_EQ(alloc_of(l), 4u);
    EXPECT_EQ(repr(l), "[0, 1]");
    for (size_t i = o->len; i < o->alloc; i++) {
        EXPECT_EQ(o->items[i], NX_OBJ_NULL) << "unused slot " << i;
    }
    // Clearing empties the list but keeps the smallest capacity of four slots.
    call(l, "clear");
    EXPECT_EQ(alloc_of(l), 4u);
    EXPECT_EQ(repr(l), "[]");
}

TEST_F(ListTest, Insert) {
    for (const InsertCase &c : insert_cases) {
        // The list is built again for each case because insert changes it in place.
        nx_obj_t l = ints_list({0, 1, 2});
        call(l, "insert", {I(c.i), I(9)});
        EXPECT_EQ(to_ints(l), V(c.out)) << "insert at " << c.i;
    }
}

TEST_F(ListTest, Pop) {
    for (const PopCase &c : pop_cases) {
        nx_obj_t l = ints_list({0, 1, 2, 3});
        // Stays NX_OBJ_NULL if the call raises, so a missing result can't be mistaken for a popped
        // item.
        nx_obj_t r = NX_OBJ_NULL;
        std::string err = raises([&] { r = call(l, "pop", {I(c.i)}); });
        if (c.ok) {
            EXPECT_EQ(err, "") << c.i;
            EXPECT_EQ(r, I(c.x)) << c.i;
            EXPECT_EQ(to_ints(l), V(c.rest)) << c.i;
        } else {
            EXPECT_EQ(err, "IndexError: index out of range") << c.i;
            // A pop that fails must leave the list as it was.
            EXPECT_EQ(to_ints(l), std::vector<int>({0, 1, 2, 3}));
        }
    }
    nx_obj_t l = ints_list({7});
    EXPECT_EQ(call(l, "pop"), I(7));
    EXPECT_EQ(raises([&] { call(l, "pop"); }), "IndexError: pop from empty list");
    // Passing NX_OBJ_NULL as the value deletes the item. On an empty list this gives the same
    // message as pop, not the one about the range.
    EXPECT_EQ(raises([&] { nx_obj_subscr(l, I(0), NX_OBJ_NULL); }), "IndexError: pop from empty list");
}

TEST_F(ListTest, IndexCountRemove) {
    for (const IndexCase &c : index_cases) {
        nx_obj_t l = ints_list({1, 2, 1, 3, 1});
        nx_obj_t r = NX_OBJ_NULL;
        std::string err;
        // Absent bounds are left out of the call instead of being passed as None, which exercises
        // the forms with one, two and three arguments.
        if (c.s == NONE) {
            err = raises([&] { r = call(l, "index", {I(c.x)}); });
        } else if (c.e == NONE) {
            err = raises([&] { r = call(l, "index", {I(c.x), I(c.s)}); });
        } else {
            err = raises([&] { r = call(l, "index", {I(c.x), I(c.s), I(c.e)}); });
        }
        if (c.r < 0) {
            EXPECT_EQ(err, "ValueError: object not in sequence") << c.x << " " << c.s << " " << c.e;
        } else {
            EXPECT_EQ(r, I(c.r)) << c.x << " " << c.s << " " << c.e;
        }
    }
    nx_obj_t l = ints_list({1, 2, 1, 3, 1});
    EXPECT_EQ(call(l, "count", {I(1)}), I(3));
    EXPECT_EQ(call(l, "count", {I(5)}), I(0));
    // Only the first match goes; the later ones keep their order.
    call(l, "remove", {I(1)});
    EXPECT_EQ(repr(l), "[2, 1, 3, 1]");
    EXPECT_EQ(raises([&] { call(l, "remove", {I(9)}); }), "ValueError: object not in sequence");
    // The item searched for is the left operand and the container is the right one.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, I(3), l), nx_const_true);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_NOT_IN, I(3), l), nx_const_false);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, I(4), l), nx_const_false);
}

// ---- Sorting ---------------------------------------------------------------------------

unsigned key_calls;
// A key whose order differs from that of the numbers: 1, 2 and 3 map to 7, 3 and 10, so they sort
// as 2, 1, 3. The counter shows how often sort calls it.
nx_obj_t key_mod11(nx_obj_t x) {
    key_calls++;
    return I((nx_obj_get_int(x) * 7) % 11);
}
NX_DEFINE_CONST_FUN_OBJ_1(key_mod11_obj, key_mod11);

TEST_F(ListTest, Sort) {
    for (const SortCase &c : sort_cases) {
        nx_obj_t l = ints_list(c.in);
        call(l, "sort");
        EXPECT_EQ(to_ints(l), V(c.asc));
        l = ints_list(c.in);
        call_kw(l, "sort", {}, {{"reverse", nx_const_true}});
        EXPECT_EQ(to_ints(l), V(c.desc));
        if (c.has_key) {
            l = ints_list(c.in);
            key_calls = 0;
            call_kw(l, "sort", {}, {{"key", NX_OBJ_FROM_PTR(&key_mod11_obj)}});
            EXPECT_EQ(to_ints(l), V(c.keyed));
            // The key is applied once per item.
            EXPECT_EQ(key_calls, c.in.size() > 1 ? c.in.size() : 0);
        }
    }
    nx_obj_t l = ints_list({3, 1, 2});
    call_kw(l, "sort", {}, {{"key", nx_const_none}, {"reverse", nx_const_false}});
    EXPECT_EQ(repr(l), "[1, 2, 3]");
    EXPECT_EQ(raises([&] { call(l, "sort", {I(1)}); }), "TypeError: extra positional arguments given");
    EXPECT_EQ(raises([&] { call_kw(l, "sort", {}, {{"cmp", I(1)}}); }),
              "TypeError: unexpected keyword argument 'cmp'");
    nx_obj_t mixed = L({I(1), S("a")});
    EXPECT_EQ(raises([&] { call(mixed, "sort"); }), "TypeError: unsupported types for __lt__: 'int', 'str'");
}

// A comparison that always answers true contradicts itself; the scans
// still stay inside the array and the items are kept.
TEST_F(ListTest, SortWithContradictoryLessThanKeepsItems) {
    g_hook.on_less = [](hook_t *) {};
    nx_obj_t l = nx_obj_new_list(0, NULL);
    for (int i = 0; i < 40; i++) {
        // 13 and 40 have no common factor, so the hooks get each value from 0 to 39 exactly once,
        // in mixed order: 0, 13, 26, 39, 12 and so on.
        nx_obj_list_append(l, H((i * 13) % 40));
    }
    // Every hook claims to be less than every other.
    g_hook.on_less = [](hook_t *self) { self->value = -1000000 - (nx_int_t)g_hook.less_calls; };
    // Each comparison first lowers its left item to a new minimum: -1000001 at the first call,
    // then -1000002. The right value was copied before that, so the answer is true even when an
    // item is compared with itself.
    call(l, "sort");
    // Only the length can be checked, because the callback overwrites the values during the sort.
    EXPECT_EQ(nx_obj_len(l), I(40));
    g_hook.on_less = nullptr;
}

TEST_F(ListTest, SortDetectsChangesMadeByKeyOrLessThan) {
    // A key function that appends to the list being sorted.
    struct K {
        // Returns the item unchanged, so the order stays the natural one and the append is the
        // only disturbance.
        static nx_obj_t grow(nx_obj_t x) {
            nx_obj_list_append(get_root(0), I(99));
            return x;
        }
        static nx_obj_t fail(nx_obj_t x) {
            // Small ints are encoded in the object word itself, so comparing the words compares
            // the numbers.
            if (x == I(2)) {
                nx_raise_type_arg(&nx_type_ValueError, I(42));
            }
            return x;
        }
    };
    static const nx_obj_fun_builtin_fixed_t grow_obj = {{&nx_type_fun_builtin_1}, {._1 = K::grow}};
    static const nx_obj_fun_builtin_fixed_t fail_obj = {{&nx_type_fun_builtin_1}, {._1 = K::fail}};
    nx_obj_t l = ints_list({5, 3, 9, 1, 7});
    set_root(0, l);
    EXPECT_EQ(raises([&] { call_kw(l, "sort", {}, {{"key", NX_OBJ_FROM_PTR(&grow_obj)}}); }),
              "ValueError: list modified during sort");
    // The five original items come back sorted, and the 99s appended by the key are gone.
    EXPECT_EQ(to_ints(l), std::vector<int>({1, 3, 5, 7, 9}));

    // A key that raises: the exception propagates, every item stays.
    l = ints_list({5, 3, 2, 1});
    EXPECT_EQ(raises([&] { call_kw(l, "sort", {}, {{"key", NX_OBJ_FROM_PTR(&fail_obj)}}); }),
              "ValueError: 42");
    // Where the sort stopped decides the order that is left, so the items are compared after
    // sorting a copy.
    std::vector<int> v = to_ints(l);
    std::sort(v.begin(), v.end());
    EXPECT_EQ(v, std::vector<int>({1, 2, 3, 5}));

    // A comparison that empties the list; while sorting, the list looks empty.
    l = nx_obj_new_list(0, NULL);
    for (int i = 0; i < 6; i++) {
        nx_obj_list_append(l, H(6 - i));
    }
    set_root(0, l);
    // Static, so that the callback can use it without a capture.
    static nx_obj_t first_len;
    first_len = NX_OBJ_NULL;
    g_hook.on_less = [](hook_t *) {
        // Only the first call records the length, before the lines below change the list for the
        // first time.
        if (first_len == NX_OBJ_NULL) {
            first_len = nx_obj_len(get_root(0));
        }
        call(get_root(0), "clear");
        // The appended item leaves the list with a length other than the zero it shows while
        // sorting.
        call(get_root(0), "append", {I(1)});
    };
    EXPECT_EQ(raises([&] { call(l, "sort"); }), "ValueError: list modified during sort");
    EXPECT_EQ(first_len, I(0));
    // The six hooks are back, and the item appended by the callback is dropped.
    EXPECT_EQ(nx_obj_len(l), I(6));
    g_hook.on_less = nullptr;
}

// ---- Operators ----------------------------------------------------------------------------

TEST_F(ListTest, Comparisons) {
    // Same order as the columns of CmpCase::r.
    static const nx_binary_op_t ops[6] = {NX_BINARY_OP_LESS, NX_BINARY_OP_LESS_EQUAL, NX_BINARY_OP_EQUAL,
                                          NX_BINARY_OP_NOT_EQUAL, NX_BINARY_OP_MORE, NX_BINARY_OP_MORE_EQUAL};
    for (const CmpCase &c : cmp_cases) {
        for (int k = 0; k < 6; k++) {
            nx_obj_t a = ints_list(c.a), b = ints_list(c.b);
            EXPECT_EQ(nx_binary_op(ops[k], a, b), nx_obj_new_bool(c.r[k])) << repr(a) << " op" << k << " " << repr(b);
        }
    }
    nx_obj_t l = ints_list({1, 2});
    nx_obj_t t = ints_tuple({1, 2});
    // A list and a tuple with equal items are simply unequal, but ordering them raises.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_EQUAL, l, t), nx_const_false);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_NOT_EQUAL, l, t), nx_const_true);
    EXPECT_EQ(raises([&] { nx_binary_op(NX_BINARY_OP_LESS, l, t); }),
              "TypeError: unsupported types for __lt__: 'list', 'tuple'");
    // Nested lists compare item by item.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_LESS, L({ints_list({1, 2})}), L({ints_list({1, 3})})), nx_const_true);
}

TEST_F(ListTest, AddExtendMultiply) {
    nx_obj_t a = ints_list({1, 2});
    nx_obj_t b = ints_list({3});
    EXPECT_EQ(repr(nx_binary_op(NX_BINARY_OP_ADD, a, b)), "[1, 2, 3]");
    EXPECT_EQ(raises([&] { nx_binary_op(NX_BINARY_OP_ADD, a, ints_tuple({3})); }),
              "TypeError: unsupported types for __add__: 'list', 'tuple'");
    // In-place add takes a tuple, which plain add refuses, and returns the same list object.
    nx_obj_t r = nx_binary_op(NX_BINARY_OP_INPLACE_ADD, a, ints_tuple({3, 4}));
    EXPECT_EQ(r, a);
    EXPECT_EQ(repr(a), "[1, 2, 3, 4]");
    call(a, "extend", {ints_list({5})});
    EXPECT_EQ(repr(a), "[1, 2, 3, 4, 5]");
    EXPECT_EQ(repr(nx_binary_op(NX_BINARY_OP_MULTIPLY, ints_list({1, 2}), I(3))), "[1, 2, 1, 2, 1, 2]");
    EXPECT_EQ(repr(nx_binary_op(NX_BINARY_OP_MULTIPLY, I(2), ints_list({7}))), "[7, 7]");
    // A negative count acts as zero.
    EXPECT_EQ(repr(nx_binary_op(NX_BINARY_OP_MULTIPLY, ints_list({1, 2}), I(-1))), "[]");
    EXPECT_EQ(repr(nx_binary_op(NX_BINARY_OP_MULTIPLY, ints_list({}), I(1000000))), "[]");
    // The item count or the byte count overflows 32 bits.
    EXPECT_EQ(raises([&] { nx_binary_op(NX_BINARY_OP_MULTIPLY, ints_list({1, 2, 3, 4}), I(NX_SMALL_INT_MAX)); }),
              "OverflowError: small int overflow");
    // The shifts group from the left, giving 2^29. Times two items that is 2^30 items, and at 4
    // bytes each 2^32 bytes, just too many for a 32-bit size.
    EXPECT_EQ(raises([&] { nx_binary_op(NX_BINARY_OP_MULTIPLY, ints_list({1, 2}), I(1 << 30 >> 1)); }),
              "OverflowError: small int overflow");
    // Representable, but more than the heap holds.
    nx_obj_t exc = nx_test_catch_call([&] { nx_binary_op(NX_BINARY_OP_MULTIPLY, ints_list({1}), I(1 << 29)); });
    // At 4 bytes an item, 2^29 items need 2^31 bytes. That still fits in 32 bits, so it is the
    // allocation that must fail.
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_MemoryError)) << nx_test_exc_text(exc);
}

TEST_F(ListTest, ExtendAndSliceAssignFromItself) {
    nx_obj_t a = ints_list({1, 2, 3});
    // The source grows along with the target, so the number of items to copy must be fixed before
    // any are added.
    call(a, "extend", {a});
    EXPECT_EQ(repr(a), "[1, 2, 3, 1, 2, 3]");
    nx_obj_t b = ints_list({0, 1, 2});
    // Replaces the 1 by the whole old list: [0], then [0, 1, 2], then [2]. The source must be read
    // as it was before the tail moved.
    nx_obj_subscr(b, nx_obj_new_slice(I(1), I(2), nx_const_none), b);
    EXPECT_EQ(repr(b), "[0, 0, 1, 2, 2]");
    nx_obj_t c = ints_list({0, 1, 2});
    nx_obj_subscr(c, nx_obj_new_slice(nx_const_none, nx_const_none, nx_const_none), c);
    EXPECT_EQ(repr(c), "[0, 1, 2]");
    nx_binary_op(NX_BINARY_OP_INPLACE_ADD, c, c);
    EXPECT_EQ(repr(c), "[0, 1, 2, 0, 1, 2]");
}

// ---- Subscription -------------------------------------------------------------------------

TEST_F(ListTest, SliceLoad) {
    // Each value equals its position, so the expected items also show which positions the slice
    // picked.
    for (const SliceCase &c : slice_cases) {
        std::vector<int> seq;
        for (int i = 0; i < c.n; i++) {
            seq.push_back(i);
        }
        nx_obj_t l = ints_list(seq);
        nx_obj_t s = nx_obj_new_slice(opt_obj(c.start), opt_obj(c.stop), opt_obj(c.step));
        // The last argument selects the operation: NX_OBJ_SENTINEL loads, NX_OBJ_NULL deletes and
        // another object is stored.
        nx_obj_t r = nx_obj_subscr(l, s, NX_OBJ_SENTINEL);
        EXPECT_EQ(to_ints(r), V(c.items)) << c.n << " " << repr(s);
    }
    EXPECT_EQ(raises([&] { nx_obj_subscr(ints_list({1}), nx_obj_new_slice(I(0), I(1), I(0)), NX_OBJ_SENTINEL); }),
              "ValueError: slice step cannot be zero");
}

TEST_F(ListTest, SliceStoreAndDelete) {
    struct Case {
        int start, stop;
        std::vector<int> value;
        std::vector<int> result;
    };
    // a = [0, 1, 2, 3, 4]; a[start:stop] = value (results from python3).
    static const Case cases[] = {
        {1, 3, {7, 8, 9}, {0, 7, 8, 9, 3, 4}}, {1, 1, {5}, {0, 5, 1, 2, 3, 4}},  {0, 5, {}, {}},
        {3, 1, {6}, {0, 1, 2, 6, 3, 4}},       {-2, 100, {1}, {0, 1, 2, 1}},    {NONE, 2, {}, {2, 3, 4}},
        {5, NONE, {5, 6}, {0, 1, 2, 3, 4, 5, 6}},
    };
    // A stop before the start inserts at the start: 3:1 puts the 6 in front of the 3. Bounds are
    // clamped: for -2:100 the start becomes 3 and the stop 5, so the last two items give way to a
    // single 1.
    for (const Case &c : cases) {
        nx_obj_t a = ints_list({0, 1, 2, 3, 4});
        nx_obj_subscr(a, nx_obj_new_slice(opt_obj(c.start), opt_obj(c.stop), nx_const_none), ints_list(c.value));
        EXPECT_EQ(to_ints(a), c.result) << c.start << ":" << c.stop;
        nx_obj_list_t *o = (nx_obj_list_t *)NX_OBJ_TO_PTR(a);
        // A shorter replacement must clear the slots it frees; after 0:5 = [] no slot holds an
        // item.
        for (size_t i = o->len; i < o->alloc; i++) {
            EXPECT_EQ(o->items[i], NX_OBJ_NULL);
        }
    }
    nx_obj_t a = ints_list({0, 1, 2, 3, 4});
    nx_obj_subscr(a, nx_obj_new_slice(I(1), I(3), nx_const_none), ints_tuple({8}));
    EXPECT_EQ(repr(a), "[0, 8, 3, 4]");
    // -1 counts from the end of [0, 8, 3, 4], so the 8 and the 3 are deleted.
    nx_obj_subscr(a, nx_obj_new_slice(I(1), I(-1), nx_const_none), NX_OBJ_NULL);
    EXPECT_EQ(repr(a), "[0, 4]");
    nx_obj_subscr(a, I(-1), NX_OBJ_NULL);
    EXPECT_EQ(repr(a), "[0]");
    nx_obj_subscr(a, I(0), I(5));
    EXPECT_EQ(repr(a), "[5]");
    EXPECT_EQ(raises([&] { nx_obj_subscr(a, I(1), I(5)); }), "IndexError: index out of range");
    EXPECT_EQ(raises([&] { nx_obj_subscr(a, S("x"), NX_OBJ_SENTINEL); }),
              "TypeError: list indices must be integers, not str");
    nx_obj_t step2 = nx_obj_new_slice(nx_const_none, nx_const_none, I(2));
    EXPECT_EQ(repr(nx_obj_subscr(ints_list({1, 2, 3}), step2, NX_OBJ_SENTINEL)), "[1, 3]");
    // Two values would fit the two selected positions, 0 and 2, so the error is about the step and
    // not about a length mismatch.
    EXPECT_EQ(raises([&] { nx_obj_subscr(ints_list({1, 2, 3}), step2, ints_list({7, 8})); }), "NotImplementedError: ");
    EXPECT_EQ(raises([&] { nx_obj_subscr(ints_list({1, 2, 3}), step2, NX_OBJ_NULL); }), "NotImplementedError: ");
    EXPECT_EQ(raises([&] { nx_obj_subscr(ints_list({1, 2, 3}), nx_obj_new_slice(I(0), I(1), nx_const_none), I(4)); }),
              "TypeError: object 'int' isn't a tuple or list");
}

// A huge step selects at most one item and never steps past the end.
TEST_F(ListTest, SliceWithHugeStep) {
    nx_obj_t l = ints_list({0, 1, 2});
    // Adding this step to an index must not wrap round to a position inside the list.
    nx_obj_t s = nx_obj_new_slice(nx_const_none, nx_const_none, I(NX_SMALL_INT_MAX));
    EXPECT_EQ(repr(nx_obj_subscr(l, s, NX_OBJ_SENTINEL)), "[0]");
    // A negative step starts from the last item, so the 2 is taken before the walk ends.
    s = nx_obj_new_slice(nx_const_none, nx_const_none, I(NX_SMALL_INT_MIN));
    EXPECT_EQ(repr(nx_obj_subscr(l, s, NX_OBJ_SENTINEL)), "[2]");
}

// ---- Items compared by user code that changes the list ----------------------------------

TEST_F(ListTest, SearchesSurviveEqualityThatEmptiesTheList) {
    // Empties the list at root 0 on every equality test. Each search below therefore needs a new
    // list, stored as the root before the call.
    g_hook.on_eq = [](hook_t *) { call(get_root(0), "clear"); };
    nx_obj_t l = L({H(1), H(2), H(3), H(4)});
    set_root(0, l);
    // The first comparison, 1 against 3, fails and clears the list, so the hook holding 3 is never
    // reached.
    EXPECT_EQ(raises([&] { call(l, "index", {I(3)}); }), "ValueError: object not in sequence");
    l = L({H(1), H(2), H(3), H(4)});
    set_root(0, l);
    EXPECT_EQ(call(l, "count", {I(3)}), I(0));
    l = L({H(1), H(2), H(3), H(4)});
    set_root(0, l);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, I(3), l), nx_const_false);
    l = L({H(1), H(2), H(3), H(4)});
    set_root(0, l);
    EXPECT_EQ(raises([&] { call(l, "remove", {I(4)}); }), "ValueError: object not in sequence");
    // One comparison for each of the four searches: all of them stopped once the list was empty.
    EXPECT_EQ(g_hook.eq_calls, 4u);
}

TEST_F(ListTest, ComparisonSurvivesEqualityThatShrinksAList) {
    g_hook.on_eq = [](hook_t *) {
        nx_obj_t other = get_root(0);
        // Popping from an empty list would raise out of the comparison, so the callback stops at
        // zero.
        if (NX_OBJ_SMALL_INT_VALUE(nx_obj_len(other)) > 0) {
            call(other, "pop");
        }
    };
    nx_obj_t a = L({H(1), H(2), H(3), H(4)});
    nx_obj_t b = ints_list({1, 2, 3, 4});
    set_root(0, b);
    // All pairs compared are equal, but b loses an item at each one, so the lengths no longer
    // agree at the end.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_EQUAL, a, b), nx_const_false);
    b = ints_list({1, 2, 3, 4});
    set_root(0, b);
    // After two equal pairs b is [1, 2]: a is longer.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_LESS, a, b), nx_const_false);
    b = ints_list({1, 2, 3, 4});
    set_root(0, b);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_MORE, a, b), nx_const_true);
}

// ---- Construction, iteration, printing, methods ---------------------------------------------

TEST_F(ListTest, ConstructCopyReverseIterate) {
    EXPECT_EQ(repr(make(&nx_type_list)), "[]");
    nx_obj_t t = ints_tuple({1, 2, 3});
    nx_obj_t l = make(&nx_type_list, {t});
    EXPECT_EQ(repr(l), "[1, 2, 3]");
    EXPECT_EQ(raises([&] { make(&nx_type_list, {t, t}); }), "TypeError: function expected at most 1 arguments, got 2");
    nx_obj_t c = call(l, "copy");
    EXPECT_NE(c, l);
    // Reversing the original must not show in the copy, which proves that they don't share
    // storage.
    call(l, "reverse");
    EXPECT_EQ(repr(l), "[3, 2, 1]");
    EXPECT_EQ(repr(c), "[1, 2, 3]");
    EXPECT_EQ(items_of(c).size(), 3u);
    EXPECT_EQ(nx_obj_len(c), I(3));
    EXPECT_TRUE(nx_obj_is_true(c));
    EXPECT_FALSE(nx_obj_is_true(make(&nx_type_list)));
    EXPECT_EQ(raises([&] { nx_obj_hash(c); }), "TypeError: unsupported type for __hash__: 'list'");

    // Iteration reads the length on every step: items appended while
    // iterating are reached too.
    nx_obj_t g = ints_list({1, 2});
    nx_obj_iter_buf_t buf;
    nx_obj_t it = nx_getiter(g, &buf);
    // The iterator is built inside the caller's buffer, so buf must live as long as the loop uses
    // it.
    EXPECT_EQ((void *)it, (void *)&buf);
    size_t n = 0;
    nx_obj_t x;
    while ((x = nx_iternext(it)) != NX_OBJ_STOP_ITERATION) {
        // Visiting 1, 2, 3 and 4 appends 3, 4, 5 and 6. The items 5 and 6 add nothing, so the loop
        // ends after six steps.
        if (NX_OBJ_SMALL_INT_VALUE(x) < 5) {
            nx_obj_list_append(g, I(NX_OBJ_SMALL_INT_VALUE(x) + 2));
        }
        n++;
    }
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(repr(g), "[1, 2, 3, 4, 5, 6]");
}

// Print callback that collects output; data is the std::string given in the print struct. It
// appends exactly len bytes and doesn't look for a terminator.
void json_sink(void *data, const char *str, size_t len) {
    ((std::string *)data)->append(str, len);
}

TEST_F(ListTest, Print) {
    nx_obj_t l = L({I(1), S("a"), L({}), ints_tuple({2})});
    EXPECT_EQ(repr(l), "[1, 'a', [], (2,)]");
    // Even in str mode the items are printed in repr form, so the nested string keeps its quotes.
    EXPECT_EQ(nx_test_print(l, PRINT_STR), "[1, 'a', [], (2,)]");
    std::string out;
    // The separators come from this struct, which is why the JSON output has no spaces after the
    // commas.
    nx_print_ext_t ext = {{&out, json_sink}, ",", ":"};
    nx_obj_print_helper(&ext.base, L({I(1), nx_const_none, nx_const_true, ints_tuple({2, 3})}), PRINT_JSON);
    EXPECT_EQ(out, "[1,null,true,[2,3]]");
}

// Lists nested without end (each holds itself) raise instead of overrunning
// the machine stack.
TEST_F(ListTest, DeepNestingIsDepthChecked) {
    // Two separate lists are needed: comparing a with b leads to their items, which are a and b
    // again, so the recursion has no natural end.
    nx_obj_t a = L({});
    nx_obj_t b = L({});
    nx_obj_list_append(a, a);
    nx_obj_list_append(b, b);
    EXPECT_EQ(raises([&] { nx_obj_equal(a, b); }), "RuntimeError: maximum recursion depth exceeded");
    EXPECT_EQ(raises([&] { nx_binary_op(NX_BINARY_OP_LESS, a, b); }), "RuntimeError: maximum recursion depth exceeded");
    EXPECT_EQ(raises([&] { nx_binary_op(NX_BINARY_OP_IN, b, a); }), "RuntimeError: maximum recursion depth exceeded");
    // An object equals itself without a look at its items, so this call returns despite the cycle.
    EXPECT_EQ(nx_obj_equal(a, a), true);
}

}  // namespace

namespace {

TEST_F(ListTest, SubclassInstancesUseTheirNativeList) {
    // Creates the class from a name, a tuple of bases and an empty dict of attributes.
    nx_obj_t cls = nx_obj_new_type(qstr_from_str("MyList"), T({NX_OBJ_FROM_PTR(&nx_type_list)}), make(&nx_type_dict));
    nx_obj_t src = ints_tuple({3, 1, 2});
    // The tuple is the one positional argument, so the instance starts as [3, 1, 2].
    nx_obj_t m = nx_call_function_n_kw(cls, 1, 0, &src);
    call(m, "append", {I(0)});
    call(m, "sort");
    size_t len;
    nx_obj_t *items;
    // Given the instance, this must find the native list inside it, which is [0, 1, 2, 3] after
    // the append and the sort.
    nx_obj_list_get(m, &len, &items);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(items[0], I(0));
    EXPECT_EQ(items[3], I(3));
    EXPECT_EQ(call(m, "index", {I(2)}), I(2));
}

}  // namespace
