// Unit tests of the list sort (py/listsort.cpp): whatever path it takes, it
// leaves the items exactly where the list's quicksort (nx_quicksort) puts
// them, equal keys of different items included; it calls the key function
// once per item when memory allows and at every comparison when not.
#include <math.h>

#include <random>

#include "test_list_support.h"

#include "py/gc.h"
#include "py/objfloat.h"
#include "py/objfun.h"
#include "py/objint.h"

namespace cont_test {
namespace {

std::vector<int> to_ints(nx_obj_t list) {
    size_t len;
    nx_obj_t *items;
    nx_obj_list_get(list, &len, &items);
    std::vector<int> out;
    for (size_t i = 0; i < len; i++) {
        out.push_back((int)nx_obj_get_int(items[i]));
    }
    return out;
}

unsigned g_key_calls;
std::vector<nx_obj_t> g_key_order;  // the items the key function saw, in order

nx_obj_t count_call(nx_obj_t x) {
    g_key_calls++;
    g_key_order.push_back(x);
    return x;
}
nx_obj_t key_identity(nx_obj_t x) {
    return count_call(x);
}
// Few distinct keys: many different items share one.
nx_obj_t key_mod7(nx_obj_t x) {
    count_call(x);
    if (nx_obj_is_small_int(x)) {
        return I(NX_OBJ_SMALL_INT_VALUE(x) % 7);
    }
    return I((nx_int_t)(nx_obj_get_type(x) == &nx_type_float ? 1 : 2));
}
// A tuple of an int kind and a str kind, as (len(w), w) sorts do.
nx_obj_t key_len_text(nx_obj_t x) {
    count_call(x);
    size_t len;
    nx_obj_str_get_data(x, &len);
    nx_obj_t items[2] = {I((nx_int_t)len), x};
    return nx_obj_new_tuple(2, items);
}
NX_DEFINE_CONST_FUN_OBJ_1(key_identity_obj, key_identity);
NX_DEFINE_CONST_FUN_OBJ_1(key_mod7_obj, key_mod7);
NX_DEFINE_CONST_FUN_OBJ_1(key_len_text_obj, key_len_text);

// The items a kind of test data is made of, from one random draw each.
enum Data {
    SMALL_INTS,      // few distinct values: equal items are the same word
    WIDE_INTS,       // small and big ints, big ones equal in value but separate objects
    FLOATS,          // 0.0 and -0.0 among them: equal but different words
    FLOATS_NAN,      // a NaN: the operator decides
    TEXTS,           // interned and heap strs of equal text
    TUPLES,          // (int, str) tuples, some equal but separate
    INTS_AND_FLOATS  // mixed kinds: the operator decides
};

nx_obj_t make_item(Data d, std::mt19937 &rng) {
    unsigned r = rng();
    switch (d) {
        case SMALL_INTS:
            return I((nx_int_t)(r % 50) - 20);
        case WIDE_INTS: {
            if (r % 3 != 0) {
                return I((nx_int_t)(r % 1000) - 500);
            }
            // 2^40 + k (k < 5), each a new big-int object.
            return nx_binary_op(NX_BINARY_OP_ADD, nx_binary_op(NX_BINARY_OP_LSHIFT, I(1), I(40)), I((nx_int_t)(r % 5)));
        }
        case FLOATS:
        case FLOATS_NAN: {
            static const float values[] = {0.0f, -0.0f, 1.5f, -2.25f, 1e30f, -1e-30f, 3.0f};
            if (d == FLOATS_NAN && r % 29 == 0) {
                return nx_obj_new_float(NAN);
            }
            return nx_obj_new_float(values[r % 7]);
        }
        case TEXTS: {
            static const char *const texts[] = {"b", "ab", "a", "", "ba", "abc", "zz", "\xc3\xa9"};
            const char *t = texts[r % 8];
            // A copy is a heap str of the same text as the interned one.
            return (r >> 8) % 2 ? S(t) : nx_obj_new_str_copy(&nx_type_str, (const uint8_t *)t, strlen(t));
        }
        case TUPLES: {
            nx_obj_t items[2] = {I((nx_int_t)(r % 4)), S((r >> 4) % 2 ? "x" : "y")};
            return nx_obj_new_tuple(1 + (r >> 8) % 2, items);
        }
        default:
            return r % 2 ? I((nx_int_t)(r % 9)) : nx_obj_new_float((float)(r % 5) + 0.5f);
    }
}

class ListSortTest : public HookTest {
protected:
    size_t heap_bytes() const override {
        return 256 * 1024;
    }
};

// The items after the list's quicksort over a copy, for comparison.
std::vector<nx_obj_t> reference_order(nx_obj_t list, nx_obj_t key_fn, bool descending) {
    size_t len;
    nx_obj_t *items;
    nx_obj_list_get(list, &len, &items);
    nx_obj_t copy = nx_obj_new_list(len, items);
    set_root(1, copy);
    nx_obj_list_get(copy, &len, &items);
    if (len > 1) {
        nx_quicksort(items, items + len - 1, key_fn, descending ? nx_const_false : nx_const_true);
    }
    return std::vector<nx_obj_t>(items, items + len);
}

TEST_F(ListSortTest, EveryPathGivesTheQuicksortsOrder) {
    struct Case {
        Data data;
        const nx_obj_fun_builtin_fixed_t *key;  // null: no key function
        size_t max_len;
    };
    static const Case cases[] = {
        {SMALL_INTS, nullptr, 300},       {SMALL_INTS, &key_mod7_obj, 300},  {SMALL_INTS, &key_identity_obj, 300},
        {WIDE_INTS, nullptr, 200},        {WIDE_INTS, &key_identity_obj, 200}, {FLOATS, nullptr, 200},
        {FLOATS_NAN, nullptr, 200},       {TEXTS, nullptr, 200},             {TEXTS, &key_len_text_obj, 200},
        {TUPLES, nullptr, 200},           {INTS_AND_FLOATS, nullptr, 200},   {INTS_AND_FLOATS, &key_mod7_obj, 200},
    };
    std::mt19937 rng(2024);
    for (const Case &c : cases) {
        for (int round = 0; round < 40; round++) {
            size_t len = rng() % c.max_len;
            // Some inputs already in order or in reverse, as sorted data often is.
            unsigned shape = rng() % 4;
            nx_obj_t list = nx_obj_new_list(0, NULL);
            set_root(0, list);
            for (size_t i = 0; i < len; i++) {
                nx_obj_list_append(list, make_item(c.data, rng));
            }
            nx_obj_t key_fn = c.key != nullptr ? NX_OBJ_FROM_PTR(c.key) : NX_OBJ_NULL;
            if (shape >= 2 && c.data != FLOATS_NAN && len > 1) {
                size_t n;
                nx_obj_t *items;
                nx_obj_list_get(list, &n, &items);
                nx_quicksort(items, items + n - 1, key_fn, shape == 2 ? nx_const_true : nx_const_false);
            }
            for (bool descending : {false, true}) {
                SCOPED_TRACE("data " + std::to_string(c.data) + (c.key ? " keyed" : "") + " length " +
                             std::to_string(len) + " shape " + std::to_string(shape) +
                             (descending ? " descending" : ""));
                std::vector<nx_obj_t> expect = reference_order(list, key_fn, descending);
                nx_obj_t sorted = nx_obj_new_list(0, NULL);
                set_root(2, sorted);
                size_t n;
                nx_obj_t *items;
                nx_obj_list_get(list, &n, &items);
                for (size_t i = 0; i < n; i++) {
                    nx_obj_list_append(sorted, items[i]);
                }
                g_key_calls = 0;
                g_key_order.clear();
                nx_obj_t exc = nx_test_catch_call([&] {
                    call_kw(sorted, "sort", {}, {{"key", key_fn != NX_OBJ_NULL ? key_fn : nx_const_none},
                                                 {"reverse", nx_obj_new_bool(descending)}});
                });
                ASSERT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
                nx_obj_list_get(sorted, &n, &items);
                ASSERT_EQ(std::vector<nx_obj_t>(items, items + n), expect);
                if (key_fn != NX_OBJ_NULL && len > 1) {
                    // Once per item, in the items' order.
                    nx_obj_list_get(list, &n, &items);
                    EXPECT_EQ(g_key_order, std::vector<nx_obj_t>(items, items + n));
                }
            }
        }
    }
}

TEST_F(ListSortTest, LongRunsInOrderOrReversedSortQuickly) {
    // Tens of thousands of items in order or in reverse: the quicksort's
    // worst cases, which the sort does not run for such keys.
    for (bool reversed : {false, true}) {
        nx_obj_t list = nx_obj_new_list(0, NULL);
        set_root(0, list);
        for (int i = 0; i < 20000; i++) {
            nx_obj_list_append(list, I(reversed ? 20000 - i : i));
        }
        call(list, "sort");
        size_t n;
        nx_obj_t *items;
        nx_obj_list_get(list, &n, &items);
        for (size_t i = 0; i < n; i++) {
            ASSERT_EQ(items[i], I((nx_int_t)i + (reversed ? 1 : 0)));
        }
        nx_obj_t words = nx_obj_new_list(0, NULL);
        set_root(1, words);
        for (int i = 0; i < 4000; i++) {
            char t[16];
            snprintf(t, sizeof(t), "w%05d", reversed ? 4000 - i : i);
            nx_obj_list_append(words, nx_obj_new_str_copy(&nx_type_str, (const uint8_t *)t, strlen(t)));
        }
        call_kw(words, "sort", {}, {{"key", NX_OBJ_FROM_PTR(&key_len_text_obj)}});
        nx_obj_list_get(words, &n, &items);
        for (size_t i = 1; i < n; i++) {
            ASSERT_LT(nx_test_print(items[i - 1]), nx_test_print(items[i]));
        }
    }
}

TEST_F(ListSortTest, WithoutRoomForKeysTheKeyRunsAtEveryComparison) {
    nx_obj_t list = ints_list({5, 3, 9, 1, 7, 2});
    set_root(0, list);
    g_key_calls = 0;
    // A locked heap refuses the keys' array; the key function allocates nothing.
    gc_lock();
    nx_obj_t exc = nx_test_catch_call([&] { call_kw(list, "sort", {}, {{"key", NX_OBJ_FROM_PTR(&key_identity_obj)}}); });
    gc_unlock();
    ASSERT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
    EXPECT_EQ(to_ints(list), std::vector<int>({1, 2, 3, 5, 7, 9}));
    EXPECT_GT(g_key_calls, 6u);
    // With room, once per item.
    list = ints_list({5, 3, 9, 1, 7, 2});
    set_root(0, list);
    g_key_calls = 0;
    call_kw(list, "sort", {}, {{"key", NX_OBJ_FROM_PTR(&key_identity_obj)}, {"reverse", nx_const_true}});
    EXPECT_EQ(to_ints(list), std::vector<int>({9, 7, 5, 3, 2, 1}));
    EXPECT_EQ(g_key_calls, 6u);
}

TEST_F(ListSortTest, OperatorComparisonsAreTheQuicksorts) {
    // Keys whose `<` is program code: the same comparisons, as many as the
    // quicksort makes, and an error from one propagates with every item kept.
    std::mt19937 rng(7);
    nx_obj_t list = nx_obj_new_list(0, NULL);
    set_root(0, list);
    for (int i = 0; i < 120; i++) {
        nx_obj_list_append(list, H((nx_int_t)(rng() % 40)));
    }
    g_hook.less_calls = 0;
    std::vector<nx_obj_t> expect = reference_order(list, NX_OBJ_NULL, false);
    unsigned reference_calls = g_hook.less_calls;
    g_hook.less_calls = 0;
    call(list, "sort");
    EXPECT_EQ(g_hook.less_calls, reference_calls);
    size_t n;
    nx_obj_t *items;
    nx_obj_list_get(list, &n, &items);
    EXPECT_EQ(std::vector<nx_obj_t>(items, items + n), expect);

    nx_obj_list_append(list, S("text"));
    EXPECT_EQ(raises([&] { call(list, "sort"); }).substr(0, 10), "TypeError:");
    EXPECT_EQ(nx_obj_len(list), I(121));
}

}  // namespace
}  // namespace cont_test
