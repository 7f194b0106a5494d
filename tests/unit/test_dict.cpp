// Unit tests of dicts, ordered dicts and dict views (py/objdict.cpp).
#include "test_list_support.h"

#include "py/objfun.h"
#include "py/objtype.h"

using namespace cont_test;

namespace {

class DictTest : public HookTest {};

// Stores the pairs one by one in list order, so a repeated key would end with its last value. Each
// store hashes the key, which means that building a dict with an H() key already runs the on_hash
// hook if one is installed.
nx_obj_t D(std::initializer_list<std::pair<nx_obj_t, nx_obj_t>> pairs, const nx_obj_type_t *type = &nx_type_dict) {
    nx_obj_t d = make(type);
    for (auto &p : pairs) {
        nx_obj_dict_store(d, p.first, p.second);
    }
    return d;
}

// The pairs' order becomes the dict's order, so tests can compare the whole printed text of an
// OD() with several entries.
nx_obj_t OD(std::initializer_list<std::pair<nx_obj_t, nx_obj_t>> pairs) {
    return D(pairs, &nx_type_ordereddict);
}

nx_obj_t dict_of(nx_obj_t arg) {
    return make(&nx_type_dict, {arg});
}

TEST_F(DictTest, Construct) {
    EXPECT_EQ(repr(make(&nx_type_dict)), "{}");
    EXPECT_EQ(repr(make(&nx_type_dict, {}, {{"a", I(1)}})), "{'a': 1}");
    EXPECT_EQ(repr(dict_of(L({T({I(1), I(2)})}))), "{1: 2}");
    EXPECT_EQ(repr(dict_of(L({ints_list({1, 2})}))), "{1: 2}");
    // A list or tuple item must give exactly two elements: three and one fail alike. An item that
    // cannot be iterated fails earlier, with the TypeError checked below.
    EXPECT_EQ(raises([] { dict_of(L({ints_tuple({1, 2, 3})})); }), "ValueError: dict update sequence has wrong length");
    EXPECT_EQ(raises([] { dict_of(L({ints_tuple({1})})); }), "ValueError: dict update sequence has wrong length");
    EXPECT_EQ(raises([] { dict_of(L({I(1)})); }), "TypeError: 'int' object isn't iterable");
    // The counts in the message are one higher than the arguments written here: two lists are
    // passed and 3 are reported.
    EXPECT_EQ(raises([] { make(&nx_type_dict, {L({}), L({})}); }),
              "TypeError: function expected at most 2 arguments, got 3");
    nx_obj_t src = D({{I(1), I(2)}});
    nx_obj_t d = make(&nx_type_dict, {src}, {{"b", I(3)}});
    // A dict argument is copied, then the keywords are added: src keeps its one entry, while d has
    // 1 and 'b'.
    EXPECT_NE(d, src);
    EXPECT_EQ(nx_obj_len(d), I(2));
    EXPECT_EQ(nx_obj_dict_get(d, S("b")), I(3));
    nx_obj_t od = make(&nx_type_ordereddict, {L({ints_tuple({3, 4}), ints_tuple({1, 2})})});
    EXPECT_EQ(repr(od), "OrderedDict({3: 4, 1: 2})");
    EXPECT_TRUE(nx_obj_is_dict_or_ordereddict(od));
    EXPECT_FALSE(nx_obj_is_dict_or_ordereddict(L({})));
}

// Walks one dict through a chain of changes, so later lines depend on earlier ones: 'b' and 'c'
// come from setdefault, and the second pop of 'a' needs the first to have removed it.
TEST_F(DictTest, GetSetdefaultPop) {
    nx_obj_t d = D({{S("a"), I(1)}});
    EXPECT_EQ(call(d, "get", {S("a")}), I(1));
    EXPECT_EQ(call(d, "get", {S("z")}), nx_const_none);
    EXPECT_EQ(call(d, "get", {S("z"), I(7)}), I(7));
    EXPECT_EQ(call(d, "setdefault", {S("a"), I(9)}), I(1));
    // Without a default, setdefault stores None rather than just returning it. The lookup of 'b'
    // further down proves it, since nx_obj_dict_get raises KeyError for a key that is absent.
    EXPECT_EQ(call(d, "setdefault", {S("b")}), nx_const_none);
    EXPECT_EQ(call(d, "setdefault", {S("c"), I(3)}), I(3));
    EXPECT_EQ(nx_obj_dict_get(d, S("c")), I(3));
    EXPECT_EQ(nx_obj_dict_get(d, S("b")), nx_const_none);
    EXPECT_EQ(call(d, "pop", {S("a")}), I(1));
    // 'a' is gone by now, so the default comes back; the same call without a default raises.
    EXPECT_EQ(call(d, "pop", {S("a"), I(5)}), I(5));
    nx_obj_t exc = nx_test_catch_call([&] { call(d, "pop", {S("a")}); });
    ASSERT_TRUE(nx_test_exc_is(exc, &nx_type_KeyError));
    nx_obj_exception_t *e = nx_obj_exception_get_native(exc);
    // The KeyError carries the key object itself as its single argument, not a text made from it.
    ASSERT_EQ(e->args->len, 1u);
    EXPECT_EQ(e->args->items[0], S("a"));
    EXPECT_EQ(raises([&] { nx_obj_dict_get(d, I(42)); }), "KeyError: 42");
    // The third argument selects the operation: NX_OBJ_SENTINEL loads, NX_OBJ_NULL deletes and
    // another value stores. Load and delete both raise for a missing key.
    EXPECT_EQ(raises([&] { nx_obj_subscr(d, I(42), NX_OBJ_SENTINEL); }), "KeyError: 42");
    EXPECT_EQ(raises([&] { nx_obj_subscr(d, I(42), NX_OBJ_NULL); }), "KeyError: 42");
    EXPECT_EQ(raises([&] { call(d, "get"); }), "TypeError: function missing 1 required positional arguments");
    nx_obj_subscr(d, I(42), I(1));
    EXPECT_EQ(nx_obj_subscr(d, I(42), NX_OBJ_SENTINEL), I(1));
    nx_obj_subscr(d, I(42), NX_OBJ_NULL);
    // nx_obj_dict_get_maybe reports a missing key as NX_OBJ_NULL instead of raising, which keeps
    // it distinct from a stored None.
    EXPECT_EQ(nx_obj_dict_get_maybe(d, I(42)), NX_OBJ_NULL);
    EXPECT_EQ(raises([&] { nx_obj_hash(d); }), "TypeError: unsupported type for __hash__: 'dict'");
    EXPECT_EQ(raises([&] { nx_obj_dict_store(d, ints_list({}), I(1)); }), "TypeError: unsupported type for __hash__: 'list'");
    // The subscript forwarders.
    call(d, "__setitem__", {I(1), I(2)});
    EXPECT_EQ(call(d, "__getitem__", {I(1)}), I(2));
    EXPECT_EQ(call(d, "__contains__", {I(1)}), nx_const_true);
    call(d, "__delitem__", {I(1)});
    EXPECT_EQ(raises([&] { call(d, "__getitem__", {I(1)}); }), "KeyError: 1");
    EXPECT_EQ(call(d, "__contains__", {I(1)}), nx_const_false);
}

TEST_F(DictTest, Popitem) {
    // The ordered dict gives up its newest entry first: 2, then 1, then KeyError once it is empty.
    nx_obj_t od = make(&nx_type_ordereddict, {L({T({I(1), S("a")}), T({I(2), S("b")})})});
    EXPECT_EQ(repr(call(od, "popitem")), "(2, 'b')");
    EXPECT_EQ(repr(call(od, "popitem")), "(1, 'a')");
    EXPECT_EQ(raises([&] { call(od, "popitem"); }), "KeyError: pop from empty dict");
    nx_obj_t d = D({{I(3), I(30)}, {I(1), I(10)}, {I(2), I(20)}});
    nx_map_t *map = nx_obj_dict_get_map(d);
    // A plain dict pops the lowest filled slot of its hash table. Which key sits there depends on
    // the hashes, so the test looks it up in the table instead of naming it. The scan ends because
    // three entries are present.
    size_t lowest = 0;
    while (!nx_map_slot_is_filled(map, lowest)) {
        lowest++;
    }
    nx_obj_t expect_key = map->table[lowest].key;
    nx_obj_t r = call(d, "popitem");
    EXPECT_EQ(((nx_obj_tuple_t *)NX_OBJ_TO_PTR(r))->items[0], expect_key);
    EXPECT_EQ(nx_obj_len(d), I(2));
    // The map pointer taken before the pop is still good here: the removal clears the value in
    // place, and a NULL value marks the slot as free of an entry.
    EXPECT_EQ(map->table[lowest].value, NX_OBJ_NULL);
    // The key can be added again.
    nx_obj_dict_store(d, expect_key, I(0));
    EXPECT_EQ(nx_obj_len(d), I(3));
}

TEST_F(DictTest, Print) {
    EXPECT_EQ(repr(D({{S("a"), S("b")}})), "{'a': 'b'}");
    EXPECT_EQ(nx_test_print(D({{S("a"), S("b")}}), PRINT_STR), "{'a': 'b'}");
    EXPECT_EQ(repr(OD({{S("a"), I(1)}})), "OrderedDict({'a': 1})");
    EXPECT_EQ(repr(OD({})), "OrderedDict({})");
    // A view prints as its kind around a list, so an empty one still shows the brackets.
    EXPECT_EQ(repr(call(make(&nx_type_dict), "keys")), "dict_keys([])");
    nx_obj_t od = OD({{I(1), S("x")}, {I(2), S("y")}});
    EXPECT_EQ(repr(call(od, "keys")), "dict_keys([1, 2])");
    EXPECT_EQ(repr(call(od, "values")), "dict_values(['x', 'y'])");
    EXPECT_EQ(repr(call(od, "items")), "dict_items([(1, 'x'), (2, 'y')])");
}

// Prints an object as JSON into a string. Only &ext.base is handed to the printer, so the
// separators reach it because the base record is embedded at the start of the extended one. The
// defaults are the spaced form; passing "," and ":" gives the compact form.
std::string json(nx_obj_t o, const char *item_sep = ", ", const char *key_sep = ": ") {
    std::string out;
    nx_print_ext_t ext = {{&out, [](void *d, const char *s, size_t n) { ((std::string *)d)->append(s, n); }},
                          item_sep,
                          key_sep};
    nx_obj_print_helper(&ext.base, o, PRINT_JSON);
    return out;
}

TEST_F(DictTest, PrintJson) {
    // JSON keys must be strings, so other simple keys are converted: 2 becomes "2", True becomes
    // "true" and None becomes "null". The ordered dict fixes the order of the expected text.
    nx_obj_t od = OD({{S("a"), I(1)}, {I(2), nx_const_none}, {nx_const_true, L({})}, {nx_const_none, I(3)}});
    EXPECT_EQ(json(od), "{\"a\": 1, \"2\": null, \"true\": [], \"null\": 3}");
    EXPECT_EQ(json(od, ",", ":"), "{\"a\":1,\"2\":null,\"true\":[],\"null\":3}");
    // A tuple has no such string form and is refused, although it is a valid dict key.
    EXPECT_EQ(raises([] { json(OD({{ints_tuple({1}), I(1)}})); }),
              "TypeError: keys must be str, int, float, bool or None, not tuple");
}

TEST_F(DictTest, Equality) {
    nx_obj_t a = D({{I(1), S("a")}, {I(2), S("b")}});
    // Same entries in the opposite order: equal for plain dicts, while the ordered pair oa and ob
    // below differs for that reason alone.
    nx_obj_t b = D({{I(2), S("b")}, {I(1), S("a")}});
    EXPECT_TRUE(nx_obj_equal(a, b));
    // Three ways to differ: in size, in one value, and in one key with the size unchanged. The
    // last shows that comparing lengths and values is not enough.
    EXPECT_FALSE(nx_obj_equal(a, D({{I(1), S("a")}})));
    EXPECT_FALSE(nx_obj_equal(a, D({{I(1), S("a")}, {I(2), S("c")}})));
    EXPECT_FALSE(nx_obj_equal(a, D({{I(1), S("a")}, {I(3), S("b")}})));
    nx_obj_t oa = OD({{I(1), S("a")}, {I(2), S("b")}});
    nx_obj_t ob = OD({{I(2), S("b")}, {I(1), S("a")}});
    EXPECT_FALSE(nx_obj_equal(oa, ob));
    EXPECT_TRUE(nx_obj_equal(oa, OD({{I(1), S("a")}, {I(2), S("b")}})));
    // An ordered dict and a plain dict are unequal even with identical entries, whichever side
    // each is on.
    EXPECT_FALSE(nx_obj_equal(OD({{I(1), I(2)}}), D({{I(1), I(2)}})));
    EXPECT_FALSE(nx_obj_equal(D({{I(1), I(2)}}), OD({{I(1), I(2)}})));
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_NOT_EQUAL, a, b), nx_const_false);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, I(2), a), nx_const_true);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, I(3), a), nx_const_false);
    EXPECT_EQ(raises([&] { nx_binary_op(NX_BINARY_OP_LESS, a, b); }),
              "TypeError: unsupported types for __lt__: 'dict', 'dict'");
}

TEST_F(DictTest, UpdateAndUnion) {
    nx_obj_t d = D({{I(1), I(2)}});
    // The right operand may be a sequence of pairs. The result is a new dict and the left operand
    // keeps its one entry, unlike the in-place form below, which returns d itself.
    nx_obj_t u = nx_binary_op(NX_BINARY_OP_OR, d, L({ints_tuple({3, 4})}));
    EXPECT_NE(u, d);
    EXPECT_TRUE(nx_obj_equal(u, D({{I(1), I(2)}, {I(3), I(4)}})));
    EXPECT_EQ(nx_obj_len(d), I(1));
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_INPLACE_OR, d, D({{I(5), I(6)}})), d);
    EXPECT_TRUE(nx_obj_equal(d, D({{I(1), I(2)}, {I(5), I(6)}})));
    // The result takes its type from the left operand, and the right operand's entries follow the
    // left's.
    nx_obj_t ou = nx_binary_op(NX_BINARY_OP_OR, OD({{I(1), I(1)}}), D({{I(2), I(2)}}));
    EXPECT_EQ(repr(ou), "OrderedDict({1: 1, 2: 2})");
    // Updating a dict from itself must finish and leave it unchanged, although source and target
    // are the same table.
    call(d, "update", {d});
    EXPECT_TRUE(nx_obj_equal(d, D({{I(1), I(2)}, {I(5), I(6)}})));
    // One call takes both sources: the pair (1, 9) overwrites the 2 stored under 1, and the
    // keyword adds 'k'.
    call_kw(d, "update", {L({ints_tuple({1, 9})})}, {{"k", I(8)}});
    EXPECT_TRUE(nx_obj_equal(d, D({{I(1), I(9)}, {I(5), I(6)}, {S("k"), I(8)}})));
    EXPECT_EQ(raises([&] { call(d, "update", {L({}), L({})}); }),
              "TypeError: function expected at most 2 arguments, got 3");
    EXPECT_EQ(call(d, "clear"), nx_const_none);
    EXPECT_EQ(repr(d), "{}");
}

TEST_F(DictTest, CopyAndFromkeys) {
    nx_obj_t od = OD({{I(1), I(1)}, {I(2), I(2)}, {I(3), I(3)}});
    // Removes an entry from the middle, so the copy has to close up to 1, 3 without losing the
    // order.
    call(od, "pop", {I(2)});
    nx_obj_t c = call(od, "copy");
    EXPECT_TRUE(nx_obj_is_exact_type(c, &nx_type_ordereddict));
    EXPECT_EQ(repr(c), "OrderedDict({1: 1, 3: 3})");
    // Called on the type, fromkeys builds an instance of that type; with no value given, the keys
    // get None.
    nx_obj_t f = call(NX_OBJ_FROM_PTR(&nx_type_dict), "fromkeys", {ints_list({1, 2})});
    EXPECT_TRUE(nx_obj_equal(f, D({{I(1), nx_const_none}, {I(2), nx_const_none}})));
    nx_obj_t of = call(NX_OBJ_FROM_PTR(&nx_type_ordereddict), "fromkeys", {ints_tuple({3, 1}), I(0)});
    EXPECT_EQ(repr(of), "OrderedDict({3: 0, 1: 0})");
    // Called on an instance, it still makes a new dict of the instance's type, and nothing of od's
    // own entries is carried over.
    nx_obj_t via_instance = call(od, "fromkeys", {ints_list({5})});
    EXPECT_EQ(repr(via_instance), "OrderedDict({5: None})");
    // The same list object ends up under both keys, not a copy for each. The checks compare
    // handles, so an equal but separate list would fail them.
    nx_obj_t vals = ints_list({});
    nx_obj_t shared = call(NX_OBJ_FROM_PTR(&nx_type_dict), "fromkeys", {ints_list({1, 2}), vals});
    EXPECT_EQ(nx_obj_dict_get(shared, I(1)), vals);
    EXPECT_EQ(nx_obj_dict_get(shared, I(2)), vals);
}

TEST_F(DictTest, MoveToEnd) {
    nx_obj_t od = OD({{I(1), I(1)}, {I(2), I(2)}, {I(3), I(3)}});
    call(od, "move_to_end", {I(1)});
    EXPECT_EQ(repr(od), "OrderedDict({2: 2, 3: 3, 1: 1})");
    // With last=False the key goes to the front: 2, 3, 1 becomes 3, 2, 1.
    call_kw(od, "move_to_end", {I(3)}, {{"last", nx_const_false}});
    EXPECT_EQ(repr(od), "OrderedDict({3: 3, 2: 2, 1: 1})");
    call_kw(od, "move_to_end", {}, {{"key", I(2)}});
    EXPECT_EQ(repr(od), "OrderedDict({3: 3, 1: 1, 2: 2})");
    // Moving entries must leave lookups working, so a key that changed position is fetched again.
    EXPECT_EQ(nx_obj_dict_get(od, I(1)), I(1));
    EXPECT_EQ(raises([&] { call(od, "move_to_end", {I(9)}); }), "KeyError: 9");
    // The method can be found on a plain dict too; it is the check of self inside it that refuses
    // the call.
    EXPECT_EQ(raises([&] { call(D({{I(1), I(1)}}), "move_to_end", {I(1)}); }),
              "TypeError: self must be of type OrderedDict, not dict");
}

TEST_F(DictTest, Views) {
    nx_obj_t d = D({{I(1), S("a")}, {I(2), S("b")}});
    nx_obj_t keys = call(d, "keys");
    nx_obj_t values = call(d, "values");
    nx_obj_t items = call(d, "items");
    EXPECT_EQ(nx_obj_len(keys), I(2));
    nx_obj_dict_store(d, I(3), S("c"));
    EXPECT_EQ(nx_obj_len(values), I(3));  // views follow the dict
    EXPECT_TRUE(nx_obj_is_true(items));
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, I(3), keys), nx_const_true);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, I(4), keys), nx_const_false);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, S("b"), values), nx_const_true);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, T({I(2), S("b")}), items), nx_const_true);
    // Membership in items compares the pair as a whole: key 2 exists and so does value 'c', but
    // 'c' belongs to key 3.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, T({I(2), S("c")}), items), nx_const_false);
    EXPECT_EQ(items_of(items).size(), 3u);
    for (nx_obj_t kv : items_of(items)) {
        nx_obj_t *it;
        nx_obj_get_array_fixed_n(kv, 2, &it);
        EXPECT_EQ(nx_obj_dict_get(d, it[0]), it[1]);
    }
    // The values view can be hashed, while the keys view is refused like a dict is.
    EXPECT_EQ(nx_obj_hash(values), nx_obj_hash(values));
    EXPECT_EQ(raises([&] { nx_obj_hash(keys); }), "TypeError: unsupported type for __hash__: 'dict_view'");
    // Iterating the dict yields its keys, in an iteration buffer.
    nx_obj_iter_buf_t buf;
    // The iterator is built inside the caller's buffer, as the address check shows, so it may be
    // used only while buf is alive.
    nx_obj_t it = nx_getiter(d, &buf);
    EXPECT_EQ((void *)it, (void *)&buf);
    size_t n = 0;
    while (nx_iternext(it) != NX_OBJ_STOP_ITERATION) {
        n++;
    }
    EXPECT_EQ(n, 3u);
}

// A constant table seen as a dict: readable, not changeable; its copy is an
// ordinary dict, also for keys that are not interned strings.
static const nx_rom_map_elem_t const_table[] = {
    {NX_ROM_QSTR(NX_QSTR_start), NX_ROM_INT(1)},
    {NX_ROM_INT(5), NX_ROM_INT(2)},
};
static NX_DEFINE_CONST_DICT(const_dict, const_table);

TEST_F(DictTest, FixedTables) {
    nx_obj_t d = NX_OBJ_FROM_PTR(&const_dict);
    EXPECT_EQ(nx_obj_dict_get(d, NX_OBJ_NEW_QSTR(NX_QSTR_start)), I(1));
    EXPECT_EQ(raises([&] { nx_obj_dict_store(d, I(1), I(1)); }), "TypeError: ");
    EXPECT_EQ(raises([&] { nx_obj_subscr(d, I(5), NX_OBJ_NULL); }), "TypeError: ");
    EXPECT_EQ(raises([&] { call(d, "pop", {I(5)}); }), "TypeError: ");
    EXPECT_EQ(raises([&] { call(d, "popitem"); }), "TypeError: ");
    // Refused even though key 5 is present and nothing would have to be stored. In the same way
    // the empty update and the empty in-place union below are refused rather than treated as
    // having no effect.
    EXPECT_EQ(raises([&] { call(d, "setdefault", {I(5)}); }), "TypeError: ");
    EXPECT_EQ(raises([&] { call(d, "clear"); }), "TypeError: ");
    EXPECT_EQ(raises([&] { call(d, "update", {L({})}); }), "TypeError: ");
    EXPECT_EQ(raises([&] { nx_binary_op(NX_BINARY_OP_INPLACE_OR, d, D({})); }), "TypeError: ");
    EXPECT_EQ(call(d, "get", {I(5)}), I(2));
    nx_obj_t c = call(d, "copy");
    EXPECT_EQ(nx_obj_dict_get(c, I(5)), I(2));
    EXPECT_EQ(nx_obj_dict_get(c, NX_OBJ_NEW_QSTR(NX_QSTR_start)), I(1));
    nx_obj_dict_store(c, I(6), I(3));
    nx_obj_dict_delete(c, I(5));
    EXPECT_EQ(repr(c), "{'start': 1, 6: 3}");
    EXPECT_EQ(nx_obj_len(d), I(2));
}

// ---- User code that changes a dict while it is read ----------------------------------------

TEST_F(DictTest, EqualitySurvivesComparisonsThatEmptyADict) {
    // The lambda captures nothing, so it reaches the two dicts through the root slots. They must
    // be set before the comparison starts.
    g_hook.on_eq = [](hook_t *) {
        call(get_root(0), "clear");
        call(get_root(1), "clear");
    };
    nx_obj_t a = D({{I(1), H(1)}, {I(2), H(2)}, {I(3), H(3)}});
    nx_obj_t b = D({{I(1), I(1)}, {I(2), I(2)}, {I(3), I(3)}});
    set_root(0, a);
    set_root(1, b);
    EXPECT_EQ(nx_obj_equal(a, b), true);  // one pair compared, then both are empty
    EXPECT_EQ(g_hook.eq_calls, 1u);
    nx_obj_t oa = OD({{I(1), H(1)}, {I(2), H(2)}});
    nx_obj_t ob = OD({{I(1), I(1)}, {I(2), I(2)}});
    set_root(0, oa);
    set_root(1, ob);
    EXPECT_EQ(nx_obj_equal(oa, ob), true);
}

// Storing each pair of the source hashes its key, and the hook's hash grows
// the source: the update copies each pair out first and reads the source's
// table afresh, so it neither reads freed memory nor misses the new keys.
TEST_F(DictTest, UpdateSurvivesASourceGrownByUserCode) {
    // Grows the source once: keys 200 to 259 are 60 new entries, so a source of one entry reaches
    // 61. The length check then makes further calls do nothing.
    g_hook.on_hash = [](hook_t *) {
        nx_obj_t src = get_root(0);
        if (NX_OBJ_SMALL_INT_VALUE(nx_obj_len(src)) < 50) {
            for (int i = 200; i < 260; i++) {
                nx_obj_dict_store(src, I(i), I(i));
            }
        }
    };
    nx_obj_t src = OD({{I(1), I(1)}});
    set_root(0, src);
    nx_obj_t e = make(&nx_type_dict);
    nx_obj_t h = H(7);
    nx_obj_dict_store(e, h, I(0));  // hashes h: src grows to 61 entries
    EXPECT_EQ(nx_obj_len(src), I(61));
    // While this dict is built, root 0 still holds the old source of 61 entries, so hashing h adds
    // nothing. Once it is the root, the update hashes h and grows it from 2 to 62 entries. Since e
    // already had h, its value changes from 0 to 7 and e also ends with 62.
    src = OD({{I(1), I(1)}, {h, I(7)}});
    set_root(0, src);
    call(e, "update", {src});
    g_hook.on_hash = nullptr;
    EXPECT_EQ(nx_obj_dict_get(e, h), I(7));
    EXPECT_EQ(nx_obj_len(e), I(62));
    EXPECT_EQ(nx_obj_dict_get(e, I(259)), I(259));
}

// Printing a value runs user code that grows the dict being printed: the
// table is read afresh, so the new entries are printed too.
TEST_F(DictTest, PrintReadsTheTableAfresh) {
    g_hook.on_print = [](hook_t *) {
        nx_obj_t d = get_root(0);
        for (int i = 10; i < 40; i++) {
            nx_obj_dict_store(d, I(i), I(i));
        }
        // Disarms itself after one run, so the dict gains exactly the 30 entries 10 to 39.
        g_hook.on_print = nullptr;
    };
    nx_obj_t od = OD({{I(1), H(1)}, {I(2), I(2)}});
    set_root(0, od);
    std::string expect = "OrderedDict({1: H1, 2: 2";
    for (int i = 10; i < 40; i++) {
        expect += ", " + std::to_string(i) + ": " + std::to_string(i);
    }
    expect += "})";
    EXPECT_EQ(repr(od), expect);
}

// Each dict holds itself under key 1, so comparing a with b leads to the same comparison again
// without end, and the depth check has to stop it. Comparing a with itself succeeds because
// identity settles it before any descent.
TEST_F(DictTest, DeepNestingIsDepthChecked) {
    nx_obj_t a = make(&nx_type_dict);
    nx_obj_t b = make(&nx_type_dict);
    nx_obj_dict_store(a, I(1), a);
    nx_obj_dict_store(b, I(1), b);
    EXPECT_EQ(raises([&] { nx_obj_equal(a, b); }), "RuntimeError: maximum recursion depth exceeded");
    EXPECT_TRUE(nx_obj_equal(a, a));
}

}  // namespace

namespace {

// Makes a class at run time with one base and an empty namespace, as an empty class statement
// would.
nx_obj_t new_class(const char *name, const nx_obj_type_t *base) {
    return nx_obj_new_type(qstr_from_str(name), T({NX_OBJ_FROM_PTR(base)}), make(&nx_type_dict));
}

// An instance of a class derived from dict is read through its native dict:
// an update from it copies its mapping (iterating it would give its keys
// only, not pairs).
TEST_F(DictTest, SubclassInstancesUseTheirMapping) {
    nx_obj_t cls = new_class("MyDict", &nx_type_dict);
    nx_obj_t pairs = L({ints_tuple({1, 2})});
    // The list of pairs passed to the class fills the native dict inside the instance; the native
    // store and length calls below take the instance itself and reach that same dict.
    nx_obj_t m = nx_call_function_n_kw(cls, 1, 0, &pairs);
    nx_obj_dict_store(m, I(3), I(4));
    EXPECT_EQ(nx_obj_dict_len(m), 2u);
    EXPECT_EQ(call(m, "get", {I(1)}), I(2));
    nx_obj_t d = make(&nx_type_dict);
    call(d, "update", {m});
    EXPECT_TRUE(nx_obj_equal(d, D({{I(1), I(2)}, {I(3), I(4)}})));
    // The constructor and the union read a subclass instance in the same way as update: the union
    // has key 5 plus the instance's 1 and 3.
    nx_obj_t d2 = dict_of(m);
    EXPECT_TRUE(nx_obj_equal(d2, d));
    nx_obj_t u = nx_binary_op(NX_BINARY_OP_OR, D({{I(5), I(6)}}), m);
    EXPECT_EQ(nx_obj_len(u), I(3));
    // fromkeys called on the subclass builds an instance of it.
    nx_obj_t f = call(cls, "fromkeys", {ints_list({7})});
    EXPECT_EQ(nx_obj_get_type(f), (const nx_obj_type_t *)NX_OBJ_TO_PTR(cls));
    EXPECT_EQ(nx_obj_dict_get(f, I(7)), nx_const_none);
}

}  // namespace
