// Unit tests of hash maps and hash sets (py/map.cpp).
//
// The randomised tests drive a map or set and a plain reference container
// with the same operations and compare them after every step; the other
// tests pin down slot-level behaviour, the lookup cache, constant tables, and
// maps changed by user code while a lookup or a growth is under way.

#include <assert.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

#include "py/gc.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/nxstate.h"
#include "py/obj.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/qstr.h"

namespace {

// ---- A key type whose hash and equality run test code --------------------------

// Two probes are equal when their ids are equal; the hash is stored. Probes
// live in static storage (outside the collected heap) so that the reference
// containers, which the collector does not scan, may hold them.
struct probe_t {
    // The base comes first, so a pointer to a probe can be passed around as an object pointer and
    // cast back by as_probe.
    nx_obj_base_t base;
    // Equality looks at this field alone. A twin is a second probe made with the same id, and it
    // must also be given the same hash, since a map finds a key by hash before it compares.
    nx_int_t id;
    nx_int_t hash;
};

// One record steers every probe. reset_hooks clears it to zero, which means no hook is armed. Both
// hooks get the same ctx, so a test must arm a function that expects the type of record it puts
// there.
struct ProbeHooks {
    unsigned eq_calls;
    // Counts hash requests whether or not a hook is armed. Several tests expect 0 here to show
    // that a lookup gave its answer without hashing the key.
    unsigned hash_calls;
    // Run on_eq before the eq_countdown-th comparison from now (1 = next),
    // once; likewise for hashing. A hook may also be bound to hashing one
    // particular probe (hash_target).
    int eq_countdown;
    // Set back to null just before it runs, so a test can check for null afterwards to prove that
    // its hook fired. Without that check a case whose hook stayed idle would still pass.
    void (*on_eq)(void *ctx);
    int hash_countdown;
    void (*on_hash)(void *ctx);
    const probe_t *hash_target;
    void *ctx;
    // Hashes and comparisons that involved the spy probe (which only ever
    // sits in memory the map has freed).
    unsigned spy_touches;
};

ProbeHooks g_hooks;
// Declared ahead of its definition because the operations below compare against its address, while
// its definition needs the type object, which in turn names those operations.
extern const probe_t spy_probe;

// Declared before the type object that refers to them. The bodies come after it, because is_probe
// needs the address of the type.
nx_obj_t probe_unary_op(nx_unary_op_t op, nx_obj_t self_in);
nx_obj_t probe_binary_op(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs);

}  // namespace

NX_DEFINE_CONST_OBJ_TYPE(test_type_probe, NX_QSTR_, NX_TYPE_FLAG_NONE, unary_op, probe_unary_op, binary_op,
                         probe_binary_op);

namespace {

bool is_probe(nx_obj_t o) {
    return nx_obj_is_exact_type(o, &test_type_probe);
}

const probe_t *as_probe(nx_obj_t o) {
    return (const probe_t *)NX_OBJ_TO_PTR(o);
}

// Answers the hash operation alone; other operations get NX_OBJ_NULL and are not counted. The
// armed hook runs before the hash is returned, so the map that asked may have been grown, cleared
// or abandoned by the time it gets its answer.
nx_obj_t probe_unary_op(nx_unary_op_t op, nx_obj_t self_in) {
    if (op != NX_UNARY_OP_HASH) {
        return NX_OBJ_NULL;
    }
    const probe_t *self = as_probe(self_in);
    g_hooks.hash_calls++;
    if (self == &spy_probe) {
        g_hooks.spy_touches++;
    }
    bool fire = false;
    // A bound target takes precedence over the countdown: while one is set, hashing some other
    // probe neither fires the hook nor moves the count.
    if (g_hooks.hash_target != NULL) {
        fire = (self == g_hooks.hash_target);
    } else if (g_hooks.hash_countdown > 0) {
        fire = (--g_hooks.hash_countdown == 0);
    }
    if (fire && g_hooks.on_hash != NULL) {
        // The pointer is copied and cleared before the call for two reasons. The hook may hash
        // probes itself, for instance when its additions make the table grow, and would otherwise
        // re-enter itself. It may also raise, in which case nothing after the call runs.
        void (*fn)(void *) = g_hooks.on_hash;
        g_hooks.on_hash = NULL;  // once
        g_hooks.hash_target = NULL;
        fn(g_hooks.ctx);
    }
    return NX_OBJ_NEW_SMALL_INT(self->hash);
}

nx_obj_t probe_binary_op(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs) {
    // Comparing a probe with an int or a qstr is declined here and does not count, so eq_calls and
    // eq_countdown measure comparisons between two probes.
    if (op != NX_BINARY_OP_EQUAL || !is_probe(lhs) || !is_probe(rhs)) {
        return NX_OBJ_NULL;
    }
    g_hooks.eq_calls++;
    if (as_probe(lhs) == &spy_probe || as_probe(rhs) == &spy_probe) {
        g_hooks.spy_touches++;
    }
    // With eq_countdown at 2, the first comparison lowers it to 1 and the second lowers it to 0
    // and fires. The hook runs before the result is worked out, so the lookup learns the answer
    // when the map has already changed under it.
    if (g_hooks.eq_countdown > 0 && --g_hooks.eq_countdown == 0 && g_hooks.on_eq != NULL) {
        void (*fn)(void *) = g_hooks.on_eq;
        g_hooks.on_eq = NULL;
        fn(g_hooks.ctx);
    }
    // Neither the address nor the hash takes part, so two objects with id 4 are equal. Both fields
    // stay fixed while the hook runs, so the answer does not depend on what it did.
    return nx_obj_new_bool(as_probe(lhs)->id == as_probe(rhs)->id);
}

// Recognised by its address, not by its id. It lies in static storage, so its address can be
// written as a key word into a block that the map has already freed.
const probe_t spy_probe = {{&test_type_probe}, -2, 0};

// Raised by hooks; any object serves, the tests compare the word.
const probe_t raise_token = {{&test_type_probe}, -1, 0};

// Leaves through nlr_raise, so the hash operation that called it never returns a value and the
// growth in progress is cut short. The ctx argument is ignored.
void raise_token_now(void *) {
    nlr_raise(NX_OBJ_FROM_PTR(&raise_token));
}

// Probe storage: each call returns a fresh probe.
probe_t probe_pool[2048];
// Set back to 0 before each test and by tests that loop over many cases. Probes handed out earlier
// are then overwritten, so a map that still holds some must not be used after the reset.
size_t probe_pool_used;

// Hands out the next element of the static array, so the address stays valid while later probes
// are made. The capacity is checked by the assertion: the largest single user, the run of
// consecutive keys, takes 700 keys and 100 misses.
nx_obj_t new_probe(nx_int_t id, nx_int_t hash) {
    assert(probe_pool_used < NX_ARRAY_SIZE(probe_pool));
    probe_t *p = &probe_pool[probe_pool_used++];
    p->base.type = &test_type_probe;
    p->id = id;
    p->hash = hash;
    return NX_OBJ_FROM_PTR(p);
}

// The same text gives the same word each time, which lets tests write q("x") again instead of
// keeping the key in a variable.
nx_obj_t q(const char *s) {
    return NX_OBJ_NEW_QSTR(qstr_from_str(s));
}

nx_obj_t I(nx_int_t v) {
    return NX_OBJ_NEW_SMALL_INT(v);
}

// The hash a key must be placed by, computed independently of the map code.
size_t expected_hash(nx_obj_t k) {
    if (nx_obj_is_qstr(k)) {
        return qstr_hash(NX_OBJ_QSTR_VALUE(k));
    }
    if (nx_obj_is_small_int(k)) {
        // A negative int is placed by its value as an unsigned 32-bit number. For example -1
        // becomes 4294967295, which in a table of 10 slots means slot 5.
        return (size_t)(uint32_t)NX_OBJ_SMALL_INT_VALUE(k);
    }
    // Whatever is neither a qstr nor a small int is taken to be a probe. The structure checks
    // therefore suit maps whose keys are of these three kinds, and not maps that hold string
    // objects.
    return (size_t)(uint32_t)as_probe(k)->hash;
}

// Keys that are equal get the same identity: the word for qstrs and small
// ints, the id for probes.
uint64_t identity(nx_obj_t k) {
    // Bit 32 keeps probes apart from plain words: the probe with id 5 becomes 0x100000005, a value
    // that no 32-bit word can equal.
    if (is_probe(k)) {
        return (1ull << 32) | (uint32_t)as_probe(k)->id;
    }
    return (uint32_t)NX_OBJ_WORD(k);
}

// A slot without a key has one of two markers. NX_OBJ_NULL is empty and ends a probe path;
// NX_OBJ_SENTINEL is deleted and must be stepped over, because a key may lie beyond it.
bool filled(nx_obj_t k) {
    return k != NX_OBJ_NULL && k != NX_OBJ_SENTINEL;
}

// Gives the cache entry a key uses, by reference, so tests can plant a wrong hint and read back
// what a lookup recorded. The index is taken from the key's word, so two words that differ by a
// multiple of 512 share an entry. The formula must match the one in the map code, or the planted
// bytes would not reach the lookup under test.
uint8_t &cache_byte(nx_obj_t key) {
    return NX_STATE_VM(map_lookup_cache)[(NX_OBJ_WORD(key) >> 2) & 127];
}

nx_map_elem_t *lookup(nx_map_t *m, nx_obj_t k, nx_map_lookup_kind_t kind = NX_MAP_LOOKUP) {
    return nx_map_lookup(m, k, kind);
}

// Adds or overwrites: the lookup returns the slot of the key, new or old, and the value is written
// afterwards. Hooks run inside the lookup, so if one raises, no value is written. A failed
// assertion ends this helper but not the test that called it.
void store(nx_map_t *m, nx_obj_t k, nx_obj_t v) {
    nx_map_elem_t *e = nx_map_lookup(m, k, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    ASSERT_NE(e, nullptr);
    e->value = v;
}

// Structural checks of a hash table: the count, no key twice, every key
// reachable from its home slot without crossing an empty slot, and the
// all-qstrs flag never set wrongly.
void check_hash_table(const nx_obj_t *keys, size_t stride, size_t alloc, size_t used, bool all_qstrs_flag) {
    size_t count = 0;
    std::set<uint64_t> seen;
    for (size_t pos = 0; pos < alloc; pos++) {
        // The stride counts words between keys: 2 for a map, whose slots are key and value, and 1
        // for a set, whose slots are keys alone.
        nx_obj_t k = keys[pos * stride];
        if (!filled(k)) {
            continue;
        }
        count++;
        EXPECT_TRUE(seen.insert(identity(k)).second) << "key twice at slot " << pos;
        if (all_qstrs_flag) {
            EXPECT_TRUE(nx_obj_is_qstr(k)) << "flag says all qstrs, slot " << pos;
        }
        // Walks the path a lookup would take from the home slot to where the key lies. In a 4-slot
        // table with 0 in slot 0 and 4 in slot 1, the path of 4 starts at slot 0, which must not
        // be empty. Deleted slots on the way are accepted. The walk ends because the stride is
        // coprime with the slot count, so it reaches every slot.
        size_t step = nx_map_probe_stride(expected_hash(k), alloc);
        for (size_t p = expected_hash(k) % alloc; p != pos; p = (p + step) % alloc) {
            ASSERT_NE(keys[p * stride], NX_OBJ_NULL) << "empty slot " << p << " on the probe path to " << pos;
        }
    }
    EXPECT_EQ(count, used);
}

// The two layouts need different checks. An ordered map is an array whose first used slots are
// filled without holes, in insertion order; a hash map may have gaps, and there each key's probe
// path matters instead.
void check_map_structure(const nx_map_t *m) {
    ASSERT_LE((size_t)m->used, m->alloc);
    if (m->alloc > 0) {
        ASSERT_NE(m->table, nullptr);
    }
    if (m->is_ordered) {
        for (size_t i = 0; i < m->used; i++) {
            ASSERT_TRUE(filled(m->table[i].key)) << "hole at ordered slot " << i;
            if (m->all_keys_are_qstrs) {
                EXPECT_TRUE(nx_obj_is_qstr(m->table[i].key));
            }
        }
        std::set<uint64_t> seen;
        for (size_t i = 0; i < m->used; i++) {
            EXPECT_TRUE(seen.insert(identity(m->table[i].key)).second);
        }
    } else if (m->alloc == 0) {
        // A map without a table is handled apart, since there is no slot 0 whose address could be
        // passed on.
        EXPECT_EQ((size_t)m->used, 0u);
    } else {
        // Passing the address of the first key with a stride of 2 relies on a map slot being
        // exactly two words long.
        check_hash_table(&m->table[0].key, 2, m->alloc, m->used, m->all_keys_are_qstrs);
    }
}

// A set has no all-qstrs flag, so false is passed and that check is skipped. With no table the
// loop runs zero times, and used must then be 0.
void check_set_structure(const nx_set_t *s) {
    ASSERT_LE(s->used, s->alloc);
    check_hash_table(s->table, 1, s->alloc, s->used, false);
}

// Tests call this before their final checks as well as at the start, so that the lookups made
// while checking cannot set off a hook left armed.
void reset_hooks() {
    memset(&g_hooks, 0, sizeof(g_hooks));
}

class MapTest : public NxHeapTest {
protected:
    void SetUp() override {
        NxHeapTest::SetUp();
        reset_hooks();
        probe_pool_used = 0;
    }
    void TearDown() override {
        // The hooks are disarmed before the base class tears down, because ctx usually points at a
        // local variable of the test that has just ended.
        reset_hooks();
        NxHeapTest::TearDown();
    }
};

// ---- Table sizes ---------------------------------------------------------------

TEST_F(MapTest, HashAllocSizes) {
    // Each size must map to itself, and the values just above the previous size and just below
    // this one must round up to it. For 17, which follows 12, the loop asks for 17, 13 and 16 and
    // wants 17 each time.
    static const size_t expected[] = {0, 2, 4, 6, 8, 10, 12, 17, 23, 29, 37, 47, 59, 73, 97, 127, 167,
                                      223, 293, 389, 521, 691, 919, 1223, 1627, 2161, 3229, 4831, 7243,
                                      10861, 16273, 24407, 36607, 54907};
    size_t prev = 0;
    for (size_t size : expected) {
        EXPECT_EQ(get_hash_alloc_greater_or_equal_to(size), size);
        if (size > 0) {
            // Every value between two sizes rounds up to the larger.
            EXPECT_EQ(get_hash_alloc_greater_or_equal_to(prev + 1), size);
            EXPECT_EQ(get_hash_alloc_greater_or_equal_to(size - 1), size - 1 == prev ? prev : size);
        }
        prev = size;
    }
    // Above the table a size is x plus half of x, made odd: 54908 + 27454 = 82362, which becomes
    // 82363. When the sum does not fit in size_t the answer is SIZE_MAX, a size that no allocation
    // can satisfy.
    struct {
        size_t x, want;
    } beyond[] = {
        {54908, (54908 + 27454) | 1},
        {100000, 150001},
        {0x80000000u, 0xC0000001u},
        {0xAAAAAAABu, SIZE_MAX},  // x + x/2 overflows
        {SIZE_MAX, SIZE_MAX},
    };
    for (auto &c : beyond) {
        EXPECT_EQ(get_hash_alloc_greater_or_equal_to(c.x), c.want) << c.x;
    }
}

TEST_F(MapTest, GrowthFollowsSizeTable) {
    nx_map_t m;
    nx_map_init(&m, 0);
    std::vector<size_t> allocs;
    for (nx_int_t i = 0; i < 200; i++) {
        size_t before = m.alloc;
        store(&m, I(i), I(i));
        if (m.alloc != before) {
            allocs.push_back(m.alloc);
            // A small hash map grows only when completely full, one of 17
            // slots or more when a key would fill more than 7/8 of it.
            EXPECT_EQ((size_t)i, before < 17 ? before : before - before / 8);
        }
    }
    std::vector<size_t> want = {2, 4, 6, 8, 10, 12, 17, 23, 29, 37, 47, 59, 73, 97, 127, 167, 223, 293};
    EXPECT_EQ(allocs, want);
    check_map_structure(&m);
    nx_map_deinit(&m);
}

// ---- Init, clear, deinit -------------------------------------------------------

TEST_F(MapTest, InitClearDeinit) {
    nx_map_t m;
    nx_map_init(&m, 0);
    // A map made for zero slots owns no table at all, which is why it can be initialised again
    // just below without being freed first.
    EXPECT_EQ(m.alloc, 0u);
    EXPECT_EQ(m.table, nullptr);
    EXPECT_EQ((size_t)m.used, 0u);
    EXPECT_TRUE(m.all_keys_are_qstrs);
    EXPECT_FALSE(m.is_fixed);
    EXPECT_FALSE(m.is_ordered);

    nx_map_init(&m, 5);
    EXPECT_EQ(m.alloc, 5u);
    ASSERT_NE(m.table, nullptr);
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(m.table[i].key, NX_OBJ_NULL);
        EXPECT_EQ(m.table[i].value, NX_OBJ_NULL);
    }
    store(&m, I(3), I(30));
    EXPECT_FALSE(m.all_keys_are_qstrs);
    // Set on a map filled as a hash map, purely to see which flags survive; the table is thrown
    // away by the next call, so its layout no longer matters.
    m.is_ordered = 1;
    nx_map_clear(&m);
    EXPECT_EQ(m.alloc, 0u);
    EXPECT_EQ((size_t)m.used, 0u);
    EXPECT_EQ(m.table, nullptr);
    EXPECT_TRUE(m.all_keys_are_qstrs);
    EXPECT_FALSE(m.is_fixed);
    EXPECT_TRUE(m.is_ordered);  // kept

    store(&m, I(3), I(30));
    // Unlike clear, deinit leaves the flags as they were. The lookup below shows that the map then
    // still answers as an empty one instead of reading its old table.
    nx_map_deinit(&m);
    EXPECT_EQ(m.alloc, 0u);
    EXPECT_EQ((size_t)m.used, 0u);
    EXPECT_FALSE(m.all_keys_are_qstrs);  // flags kept
    EXPECT_TRUE(m.is_ordered);
    EXPECT_EQ(lookup(&m, I(3)), nullptr);

    nx_map_t *h = nx_map_new(3);
    EXPECT_EQ(h->alloc, 3u);
    store(h, q("alpha"), I(1));
    EXPECT_EQ(lookup(h, q("alpha"))->value, I(1));
    nx_map_free(h);
}

TEST_F(MapTest, EmptyMapAnswersNullAndFirstAddTakesTwoSlots) {
    nx_map_t hashed, ordered;
    nx_map_init(&hashed, 0);
    nx_map_init(&ordered, 0);
    ordered.is_ordered = 1;
    // One key of each sort that takes its own route through a lookup: a qstr, small ints of either
    // sign, and an object with its own hash and equality.
    nx_obj_t keys[] = {q("a"), I(0), I(-1), new_probe(1, 1)};
    nx_map_lookup_kind_t kinds[] = {NX_MAP_LOOKUP, NX_MAP_LOOKUP_REMOVE_IF_FOUND};
    for (nx_obj_t k : keys) {
        for (auto kind : kinds) {
            // Plants 0, 51 and so on up to 255 as the cached slot. Since an empty map has no
            // table, a lookup that followed the hint without checking the slot count would read
            // through a null pointer.
            for (int c = 0; c < 256; c += 51) {
                cache_byte(k) = (uint8_t)c;
                EXPECT_EQ(nx_map_lookup(&hashed, k, kind), nullptr);
                EXPECT_EQ(nx_map_lookup(&ordered, k, kind), nullptr);
                // The constant map is asked with the plain kind alone. The cast removes const, and
                // a kind that may modify the map has no place on a fixed one.
                EXPECT_EQ(nx_map_lookup((nx_map_t *)&nx_const_empty_map, k, NX_MAP_LOOKUP), nullptr);
            }
        }
    }
    EXPECT_EQ(hashed.alloc, 0u);
    EXPECT_EQ(ordered.alloc, 0u);
    EXPECT_EQ(g_hooks.hash_calls, 0u);  // nothing to find: no hashing

    nx_map_elem_t *e = lookup(&hashed, q("a"), NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->key, q("a"));
    // A new entry comes back with its value still NX_OBJ_NULL. This is how a caller can tell an
    // added key from one that was present.
    EXPECT_EQ(e->value, NX_OBJ_NULL);
    EXPECT_EQ(hashed.alloc, 2u);
    EXPECT_EQ((size_t)hashed.used, 1u);

    // An ordered map grows by 4 slots at a time.
    e = lookup(&ordered, q("a"), NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e, &ordered.table[0]);
    EXPECT_EQ(ordered.alloc, 4u);
    nx_map_deinit(&hashed);
    nx_map_deinit(&ordered);

    const nx_map_t *em = &nx_const_empty_map;
    EXPECT_TRUE(em->is_fixed);
    EXPECT_EQ(em->alloc, 0u);
    EXPECT_EQ((size_t)em->used, 0u);
}

// ---- Slot-level behaviour of hash maps -------------------------------------------

TEST_F(MapTest, TwoSlotMapGrowsOnThirdKeyButNotWhileDeletedSlotFree) {
    nx_map_t m;
    nx_map_init(&m, 0);
    store(&m, I(0), I(100));
    store(&m, I(1), I(101));
    ASSERT_EQ(m.alloc, 2u);
    // With two slots a small int goes to its value modulo 2, so 0 and 1 land in slots 0 and 1
    // without a collision.
    EXPECT_EQ(m.table[0].key, I(0));
    EXPECT_EQ(m.table[1].key, I(1));

    // Remove 0: slot 1 is filled, so slot 0 becomes deleted.
    nx_map_elem_t *e = lookup(&m, I(0), NX_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_EQ(e, &m.table[0]);
    EXPECT_EQ(e->key, NX_OBJ_SENTINEL);
    EXPECT_EQ(e->value, I(100));  // the caller reads the removed value
    EXPECT_EQ((size_t)m.used, 1u);

    // 2 hashes to slot 0 (deleted), probes slot 1 (filled), wraps: takes the deleted slot.
    store(&m, I(2), I(102));
    EXPECT_EQ(m.alloc, 2u);
    EXPECT_EQ(m.table[0].key, I(2));

    // Now full: the third key grows the map to 4 slots.
    store(&m, I(3), I(103));
    EXPECT_EQ(m.alloc, 4u);
    EXPECT_EQ((size_t)m.used, 3u);
    for (nx_int_t k : {1, 2, 3}) {
        ASSERT_NE(lookup(&m, I(k)), nullptr);
        EXPECT_EQ(lookup(&m, I(k))->value, I(100 + k));
        // Growth places the keys afresh by the new slot count: 1, 2 and 3 modulo 4 are all
        // different, so each sits in its home slot.
        EXPECT_EQ(lookup(&m, I(k)), &m.table[k % 4]);
    }
    check_map_structure(&m);
    nx_map_deinit(&m);
}

// In a table below 17 slots, where probing steps by one, the slot after the removed one decides.
// If that is empty, a path through the removed slot would have ended there anyway, so it can
// become empty too. If it is filled, the slot must be marked deleted, or keys further along would
// be cut off.
TEST_F(MapTest, RemovalMarksEmptyOrDeleted) {
    // (keys in slot order for a 4-slot map, key to remove, marker expected)
    struct Case {
        std::vector<nx_int_t> keys;
        nx_int_t remove;
        bool becomes_empty;
    } cases[] = {
        {{0}, 0, true},          // only key, next slot empty
        {{3}, 3, true},          // last slot, wraps to empty slot 0
        {{0, 1}, 0, false},      // next slot filled
        {{3, 0}, 3, false},      // wraps to filled slot 0
        {{0, 1}, 1, true},       // next slot (2) empty
        {{0, 4, 1}, 4, false},   // 4 collides with 0 (slot 1), 1 is pushed to slot 2
        {{0, 4}, 0, false},      // 4 sits in slot 1, reached through slot 0
    };
    for (auto &c : cases) {
        nx_map_t m;
        nx_map_init(&m, 4);
        for (nx_int_t k : c.keys) {
            store(&m, I(k), I(k + 1000));
        }
        // The returned slot is no longer part of the map, but its value can still be read. The
        // caller must do so before the next change to the map.
        nx_map_elem_t *e = lookup(&m, I(c.remove), NX_MAP_LOOKUP_REMOVE_IF_FOUND);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->key, c.becomes_empty ? NX_OBJ_NULL : NX_OBJ_SENTINEL) << "remove " << c.remove;
        EXPECT_EQ(e->value, I(c.remove + 1000));
        EXPECT_EQ((size_t)m.used, c.keys.size() - 1);
        EXPECT_EQ(lookup(&m, I(c.remove)), nullptr);
        for (nx_int_t k : c.keys) {
            if (k != c.remove) {
                ASSERT_NE(lookup(&m, I(k)), nullptr) << k;
                EXPECT_EQ(lookup(&m, I(k))->value, I(k + 1000));
            }
        }
        check_map_structure(&m);
        nx_map_deinit(&m);
    }

    // A single-slot map: nothing can probe through the slot, so it becomes empty.
    nx_map_t one;
    // With one slot the next slot is the slot itself. After 7 is removed, 8 reuses the slot
    // without growth, and 9 then finds the table full and takes it to two slots.
    nx_map_init(&one, 1);
    store(&one, I(7), I(1));
    EXPECT_EQ(lookup(&one, I(7), NX_MAP_LOOKUP_REMOVE_IF_FOUND)->key, NX_OBJ_NULL);
    store(&one, I(8), I(2));
    EXPECT_EQ(one.alloc, 1u);
    store(&one, I(9), I(3));
    EXPECT_EQ(one.alloc, 2u);
    check_map_structure(&one);
    nx_map_deinit(&one);
}

// Tables of 17 slots and more step by a stride taken from the hash: in range,
// coprime with the slot count (so every slot is visited), 1 below 17 slots.
TEST_F(MapTest, ProbeStrideVisitsEverySlot) {
    size_t allocs[] = {1, 2, 4, 12, 16, 17, 23, 100, 389, 1000, 7243, 54907, 82361, 123543};
    for (size_t alloc : allocs) {
        for (size_t hash : {0u, 1u, 2u, 16u, 7243u, 123456u, 0x7fffffffu, 0xfffffffeu}) {
            size_t st = nx_map_probe_stride(hash, alloc);
            if (alloc < 17) {
                EXPECT_EQ(st, 1u) << alloc;
                continue;
            }
            ASSERT_GE(st, 1u);
            ASSERT_LT(st, alloc);
            // Euclid's algorithm for the greatest common divisor. It must be 1 for the steps to
            // cover the table: in 100 slots a stride of 20 would visit just 5 of them and could
            // miss both the key and a free slot.
            size_t a = alloc, b = st;
            while (b != 0) {
                size_t t = a % b;
                a = b;
                b = t;
            }
            EXPECT_EQ(a, 1u) << "stride " << st << " shares a factor with " << alloc;
        }
    }
}

// Consecutive integers fill consecutive slots; a miss whose home lies in
// that run must not walk the run (it compares only a few keys on average).
TEST_F(MapTest, MissInRunOfConsecutiveKeysIsShort) {
    const nx_int_t n = 700;
    nx_map_t m;
    nx_map_init(&m, 1223);
    nx_set_t s;
    nx_set_init(&s, 1223);
    std::vector<nx_obj_t> keys;
    for (nx_int_t i = 0; i < n; i++) {
        // Probe i has hash i, below the slot count of 1223, so it sits in slot i and the 700 keys
        // form one unbroken run.
        keys.push_back(new_probe(i, i));
        store(&m, keys[i], I(i));
        nx_set_lookup(&s, keys[i], NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    check_map_structure(&m);
    // With one-slot steps a miss would compare about half the run (350
    // keys) on average; probing by stride compares about 1 / (1 - load).
    unsigned total_map = 0, total_set = 0, misses = 0;
    for (nx_int_t j = 0; j < n; j += 7) {
        // The hash 1223 + j modulo 1223 is j, so the search starts on a filled slot. The ids start
        // at 100000, so no stored probe is equal and each lookup has to run until it meets an
        // empty slot.
        nx_obj_t key = new_probe(100000 + j, 1223 + j);  // home j, inside the run
        g_hooks.eq_calls = 0;
        EXPECT_EQ(lookup(&m, key), nullptr);
        total_map += g_hooks.eq_calls;
        g_hooks.eq_calls = 0;
        EXPECT_EQ(nx_set_lookup(&s, key, NX_MAP_LOOKUP), NX_OBJ_NULL);
        total_set += g_hooks.eq_calls;
        misses++;
    }
    // 700 of 1223 slots are filled, a load of about 0.57, so the estimate above gives between 2
    // and 3 comparisons. The bound of 10 leaves room for chance but is far below the 350 of a
    // one-slot walk.
    EXPECT_LT(total_map / misses, 10u);
    EXPECT_LT(total_set / misses, 10u);
    // Every key is still found, and removals keep the others reachable.
    for (nx_int_t i = 0; i < n; i += 2) {
        nx_map_elem_t *e = lookup(&m, keys[i], NX_MAP_LOOKUP_REMOVE_IF_FOUND);
        ASSERT_NE(e, nullptr);
        // A probe may run through the slot: it is marked deleted.
        EXPECT_EQ(e->key, NX_OBJ_SENTINEL);
        ASSERT_NE(nx_set_lookup(&s, keys[i], NX_MAP_LOOKUP_REMOVE_IF_FOUND), NX_OBJ_NULL);
    }
    // The keys at odd places must still be found now that every second slot of the run is marked
    // deleted, and a lookup has to pass over those marks.
    for (nx_int_t i = 1; i < n; i += 2) {
        ASSERT_NE(lookup(&m, keys[i]), nullptr) << i;
        ASSERT_NE(nx_set_lookup(&s, keys[i], NX_MAP_LOOKUP), NX_OBJ_NULL) << i;
    }
    check_map_structure(&m);
    check_set_structure(&s);
    nx_map_deinit(&m);
    nx_set_clear(&s);
    probe_pool_used = 0;
}

// A qstr looked up in a table of qstr keys finds the slot the general
// by-value probe finds (a str object of the same text takes that probe),
// at every table size, full or not, with deleted slots, and absent keys
// (none of them present as a prefix or under a colliding home) are missed.
TEST_F(MapTest, QstrLookupAgreesWithGeneralProbeAtEverySize) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; i++) {
        names.push_back("mk_attr_" + std::to_string(i));
    }
    for (size_t n_keys = 1; n_keys <= 24; n_keys++) {
        for (size_t removed = 0; removed <= std::min<size_t>(n_keys, 3); removed++) {
            nx_map_t m;
            nx_map_init(&m, 0);
            for (size_t i = 0; i < n_keys; i++) {
                store(&m, q(names[i].c_str()), I((nx_int_t)i));
            }
            for (size_t i = 0; i < removed; i++) {
                ASSERT_NE(lookup(&m, q(names[n_keys - 1 - i].c_str()), NX_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
            }
            ASSERT_TRUE(m.all_keys_are_qstrs);
            for (const std::string &name : names) {
                nx_obj_t text = nx_obj_new_str_copy(&nx_type_str, (const uint8_t *)name.data(), name.size());
                nx_map_elem_t *general = lookup(&m, text);
                nx_map_elem_t *by_word = lookup(&m, q(name.c_str()));
                EXPECT_EQ(by_word, general) << name << " in " << n_keys << " keys, " << removed << " removed";
                if (by_word != nullptr) {
                    EXPECT_EQ(by_word->key, q(name.c_str()));
                }
            }
            check_map_structure(&m);
            nx_map_deinit(&m);
        }
    }
}

// In a large table the last key removed leaves its slot empty.
TEST_F(MapTest, RemovingLastKeyOfLargeTableLeavesEmptySlot) {
    // From 17 slots on, keys leave a slot by different strides, so the slot next to it says
    // nothing about who passes through. Removing 5 while 6 is present therefore leaves a deleted
    // mark. Once 6 goes the table holds no key, no path has to be kept, and the slot becomes
    // empty.
    nx_map_t m;
    nx_map_init(&m, 97);
    store(&m, I(5), I(1));
    store(&m, I(6), I(2));
    EXPECT_EQ(lookup(&m, I(5), NX_MAP_LOOKUP_REMOVE_IF_FOUND)->key, NX_OBJ_SENTINEL);
    EXPECT_EQ(lookup(&m, I(6), NX_MAP_LOOKUP_REMOVE_IF_FOUND)->key, NX_OBJ_NULL);
    nx_map_deinit(&m);
}

TEST_F(MapTest, NegativeIntKeyHashesAsUnsigned) {
    nx_int_t keys[] = {-1, -2, -5, -17, -1000, NX_SMALL_INT_MIN, NX_SMALL_INT_MAX};
    size_t allocs[] = {17, 23, 97, 10};
    for (size_t alloc : allocs) {
        for (nx_int_t k : keys) {
            nx_map_t m;
            nx_map_init(&m, alloc);
            store(&m, I(k), I(1));
            // Each key gets a table of its own, so it must land in its home slot. For -17 in 17
            // slots that is slot 1, because 4294967279 % 17 is 1; a signed remainder would give 0.
            size_t home = (size_t)(uint32_t)k % alloc;
            EXPECT_EQ(m.table[home].key, I(k)) << k << " in " << alloc;
            nx_map_deinit(&m);

            nx_set_t s;
            nx_set_init(&s, alloc);
            nx_set_lookup(&s, I(k), NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            EXPECT_EQ(s.table[home], I(k));
            nx_set_clear(&s);
        }
    }
}

// The first slot of a key is its hash modulo the slot count for every
// table size, at hashes near multiples of it and at the ends of the range.
TEST_F(MapTest, HomeSlotIsHashModuloSize) {
    for (size_t alloc = 1; alloc < 300; alloc++) {
        std::vector<nx_int_t> keys = {0, 1, (nx_int_t)alloc - 1, (nx_int_t)alloc, (nx_int_t)alloc + 1,
                                      (nx_int_t)(alloc * 1000 - 1), (nx_int_t)(alloc * 1000), -1, -2,
                                      -(nx_int_t)alloc, NX_SMALL_INT_MIN, NX_SMALL_INT_MAX, NX_SMALL_INT_MAX - 1};
        for (nx_int_t k : keys) {
            nx_set_t s;
            nx_set_init(&s, alloc);
            nx_set_lookup(&s, I(k), NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            ASSERT_EQ(s.table[(size_t)(uint32_t)k % alloc], I(k)) << k << " in " << alloc;
            nx_set_clear(&s);
        }
    }
}

TEST_F(MapTest, QstrOnlyMapRejectsOtherKeysWithoutHashing) {
    for (int ordered = 0; ordered < 2; ordered++) {
        SCOPED_TRACE(ordered);
        reset_hooks();
        nx_map_t m;
        nx_map_init(&m, 0);
        m.is_ordered = ordered;
        store(&m, q("x"), I(1));
        store(&m, q("y"), I(2));
        EXPECT_TRUE(m.all_keys_are_qstrs);
        // The probe has the same hash as the qstr "x", so in the hash map the two share a home
        // slot. Zero counts below therefore show that the flag alone turned the lookup away.
        nx_obj_t p = new_probe(5, (nx_int_t)expected_hash(q("x")));
        EXPECT_EQ(lookup(&m, I(1)), nullptr);
        EXPECT_EQ(lookup(&m, p), nullptr);
        EXPECT_EQ(lookup(&m, p, NX_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
        EXPECT_EQ(g_hooks.hash_calls, 0u);
        EXPECT_EQ(g_hooks.eq_calls, 0u);

        // After an int key is added both kinds of keys are found.
        store(&m, I(1), I(3));
        EXPECT_FALSE(m.all_keys_are_qstrs);
        EXPECT_EQ(lookup(&m, q("x"))->value, I(1));
        EXPECT_EQ(lookup(&m, q("y"))->value, I(2));
        EXPECT_EQ(lookup(&m, I(1))->value, I(3));
        EXPECT_EQ(lookup(&m, p), nullptr);

        // Removing the int key does not set the flag again; growth recomputes it.
        lookup(&m, I(1), NX_MAP_LOOKUP_REMOVE_IF_FOUND);
        EXPECT_FALSE(m.all_keys_are_qstrs);
        // Growing looks at each key again, so the flag becomes true once just qstrs are left.
        // Removal does not do this, so a false flag may mean no more than that another kind of key
        // was there once.
        nx_map_rehash(&m);
        EXPECT_TRUE(m.all_keys_are_qstrs);
        EXPECT_EQ(lookup(&m, q("x"))->value, I(1));
        EXPECT_EQ(lookup(&m, q("y"))->value, I(2));
        nx_map_deinit(&m);
    }
}

TEST_F(MapTest, LookupKinds) {
    for (int ordered = 0; ordered < 2; ordered++) {
        nx_map_t m;
        nx_map_init(&m, 0);
        m.is_ordered = ordered;
        nx_obj_t k = q("toggle");
        // Kind 3 adds when absent and removes when present.
        nx_map_elem_t *e = lookup(&m, k, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value, NX_OBJ_NULL);
        e->value = I(9);
        EXPECT_EQ((size_t)m.used, 1u);
        e = lookup(&m, k, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
        ASSERT_NE(e, nullptr);
        // The value comes back in the slot just freed, so the caller sees what it removed, while a
        // freshly added slot has NX_OBJ_NULL. That difference tells the two outcomes of this kind
        // apart.
        EXPECT_EQ(e->value, I(9));
        EXPECT_EQ((size_t)m.used, 0u);
        EXPECT_EQ(lookup(&m, k), nullptr);
        // An add of a present key returns its slot with the value untouched.
        store(&m, k, I(4));
        e = lookup(&m, k, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        EXPECT_EQ(e->value, I(4));
        EXPECT_EQ((size_t)m.used, 1u);
        nx_map_deinit(&m);
    }
}

// ---- Ordered maps ----------------------------------------------------------------

TEST_F(MapTest, OrderedMapKeepsInsertionOrder) {
    nx_map_t m;
    nx_map_init(&m, 0);
    m.is_ordered = 1;
    std::vector<nx_obj_t> order;
    for (int i = 0; i < 10; i++) {
        // Every third key is an int (-20, 1, 22 and 43) and the rest are qstrs, so the order is
        // checked for a map whose all-qstrs flag is off.
        nx_obj_t k = (i % 3 == 0) ? I(i * 7 - 20) : q(("o" + std::to_string(i)).c_str());
        store(&m, k, I(i));
        order.push_back(k);
    }
    EXPECT_EQ(m.alloc, 12u);  // 4, 8, 12
    // Remove from the middle, the front and the back.
    for (size_t idx : {4u, 0u, 7u}) {
        nx_obj_t k = order[idx];
        nx_obj_t v = lookup(&m, k)->value;
        size_t used_before = m.used;
        nx_map_elem_t *e = lookup(&m, k, NX_MAP_LOOKUP_REMOVE_IF_FOUND);
        ASSERT_NE(e, nullptr);
        // The removed value is handed back in the slot freed at the end.
        EXPECT_EQ(e, &m.table[used_before - 1]);
        EXPECT_EQ(e->key, NX_OBJ_NULL);
        EXPECT_EQ(e->value, v);
        order.erase(order.begin() + idx);
        ASSERT_EQ((size_t)m.used, order.size());
        for (size_t i = 0; i < order.size(); i++) {
            EXPECT_EQ(m.table[i].key, order[i]) << i;
        }
    }
    // New keys go to the end.
    store(&m, q("last"), I(99));
    EXPECT_EQ(m.table[m.used - 1].key, q("last"));
    nx_map_rehash(&m);
    // A direct call to rehash follows the size table, so 12 slots become 17, while additions to a
    // full ordered map go up by 4.
    EXPECT_EQ(m.alloc, 17u);
    order.push_back(q("last"));
    for (size_t i = 0; i < order.size(); i++) {
        EXPECT_EQ(m.table[i].key, order[i]) << i;
    }
    check_map_structure(&m);
    nx_map_deinit(&m);
}

// ---- Constant tables -------------------------------------------------------------

const probe_t rom_probe = {{&test_type_probe}, 42, 3};

// A constant table keyed by numbers and an object as well as by names: the
// constant-table definition flags every such table as all-qstrs.
const nx_rom_map_elem_t mixed_rom_table[] = {
    {NX_ROM_INT(1), NX_ROM_INT(10)},
    {NX_ROM_INT(-7), NX_ROM_INT(11)},
    {NX_ROM_QSTR(NX_QSTR_), NX_ROM_INT(12)},
    {NX_ROM_PTR(&rom_probe), NX_ROM_INT(13)},
    {NX_ROM_INT(300), NX_ROM_INT(14)},
};
NX_DEFINE_CONST_MAP(mixed_rom_map, mixed_rom_table);

TEST_F(MapTest, FixedTableWithNonQstrKeysFindsThem) {
    nx_map_t wrapped;
    nx_map_init_fixed_table(&wrapped, NX_ARRAY_SIZE(mixed_rom_table), mixed_rom_table);
    EXPECT_TRUE(wrapped.all_keys_are_qstrs);
    EXPECT_TRUE(wrapped.is_fixed);
    EXPECT_TRUE(wrapped.is_ordered);
    EXPECT_EQ((size_t)wrapped.used, NX_ARRAY_SIZE(mixed_rom_table));
    EXPECT_EQ(wrapped.alloc, NX_ARRAY_SIZE(mixed_rom_table));
    EXPECT_EQ((const void *)wrapped.table, (const void *)mixed_rom_table);

    // The same table reached in two ways, as a map defined constant and as one set up at run time,
    // must give the same answers.
    nx_map_t *maps[] = {(nx_map_t *)&mixed_rom_map, &wrapped};
    // Same id and hash as rom_probe at a different address, so it can be found by calling equality
    // but not by comparing words.
    nx_obj_t twin = new_probe(42, 3);  // equal to rom_probe, another object
    struct {
        nx_obj_t key;
        int slot;  // -1: absent
    } cases[] = {
        {I(1), 0}, {I(-7), 1}, {NX_OBJ_NEW_QSTR(NX_QSTR_), 2}, {NX_OBJ_FROM_PTR(&rom_probe), 3},
        {twin, 3}, {I(300), 4}, {I(2), -1}, {q("absent"), -1}, {new_probe(43, 3), -1},
    };
    for (nx_map_t *m : maps) {
        for (auto &c : cases) {
            // Every possible cache byte is tried for each key. The table has 5 slots, so most of
            // the hints do not name one of them. The byte is planted again before each lookup,
            // since a successful one may replace it.
            for (int cb = 0; cb < 256; cb++) {
                cache_byte(c.key) = (uint8_t)cb;
                nx_map_elem_t *e = lookup(m, c.key);
                if (c.slot < 0) {
                    EXPECT_EQ(e, nullptr);
                } else {
                    EXPECT_EQ(e, &m->table[c.slot]) << "cache byte " << cb;
                }
            }
        }
    }
}

// ---- The lookup cache ------------------------------------------------------------

TEST_F(MapTest, CacheIsOnlyAHint) {
    // Three maps holding the same keys at different places.
    nx_map_t hashed, ordered, other;
    nx_map_init(&hashed, 0);
    nx_map_init(&ordered, 0);
    nx_map_init(&other, 29);
    ordered.is_ordered = 1;
    std::vector<nx_obj_t> keys;
    for (int i = 0; i < 40; i++) {
        keys.push_back(q(("c" + std::to_string(i)).c_str()));
    }
    for (size_t i = 0; i < keys.size(); i++) {
        store(&hashed, keys[i], I(i));
        // Filled in reverse, so key 0 ends up in slot 39 and key 39 in slot 0. A hint recorded for
        // the hash map then usually names the wrong slot here, although both maps hold the same
        // keys.
        store(&ordered, keys[keys.size() - 1 - i], I(keys.size() - 1 - i));
        if (i % 2) {
            store(&other, keys[i], I(i));
        }
    }
    nx_map_t *maps[] = {&hashed, &ordered, &other};
    for (nx_map_t *m : maps) {
        for (size_t i = 0; i < keys.size(); i++) {
            nx_obj_t k = keys[i];
            // The third map holds just the keys with an odd index. For the others no cache byte
            // may produce a match.
            bool present = (m != &other) || (i % 2);
            for (int cb = 0; cb < 256; cb++) {
                cache_byte(k) = (uint8_t)cb;
                nx_map_elem_t *e = lookup(m, k);
                if (present) {
                    ASSERT_NE(e, nullptr);
                    EXPECT_EQ(e->key, k);
                    EXPECT_EQ(e->value, I(i));
                } else {
                    EXPECT_EQ(e, nullptr);
                }
            }
        }
    }
    // A lookup that finds a key records its slot.
    for (size_t i = 0; i < keys.size(); i++) {
        size_t pos = lookup(&hashed, keys[i]) - hashed.table;
        // One more than the true slot is always a wrong hint, so the correct byte seen after the
        // lookup must have been written by it.
        cache_byte(keys[i]) = (uint8_t)(pos + 1);  // a miss
        nx_map_elem_t *e = lookup(&hashed, keys[i]);
        EXPECT_EQ(cache_byte(keys[i]), (uint8_t)(e - hashed.table));
        // Then the entry left by one map is harmless in another.
        e = lookup(&ordered, keys[i]);
        EXPECT_EQ(e->key, keys[i]);
    }
    // Slot positions beyond 255 are stored modulo 256.
    nx_map_t big;
    nx_map_init(&big, 389);
    store(&big, I(300), I(1));
    cache_byte(I(300)) = 0;
    EXPECT_EQ(lookup(&big, I(300)), &big.table[300]);
    // The byte holds 44 for slot 300. Slot 44 of this map is empty, so the second lookup below
    // starts from a misleading hint and must still arrive at slot 300.
    EXPECT_EQ(cache_byte(I(300)), 300 % 256);
    EXPECT_EQ(lookup(&big, I(300)), &big.table[300]);

    // A stale entry pointing at a slot past the end of an ordered map's
    // entries (where a removed key's value was handed back) is ignored.
    nx_map_t om;
    nx_map_init(&om, 0);
    om.is_ordered = 1;
    store(&om, I(1), I(1));
    store(&om, I(2), I(2));
    // Removing 1 moves 2 down to slot 0 and leaves used at 1, so slot 1 is past the end. A lookup
    // that trusted the cached slot without comparing it with used would return the planted key.
    lookup(&om, I(1), NX_MAP_LOOKUP_REMOVE_IF_FOUND);
    om.table[1].key = I(1);  // pretend garbage that equals the key
    cache_byte(I(1)) = 1;
    EXPECT_EQ(lookup(&om, I(1)), nullptr);
    om.table[1].key = NX_OBJ_NULL;

    for (nx_map_t *m : {&hashed, &ordered, &other, &big, &om}) {
        nx_map_deinit(m);
    }
}

// ---- Values compared by equality ----------------------------------------------------

TEST_F(MapTest, EqualKeysOfDifferentWordsMatch) {
    for (int ordered = 0; ordered < 2; ordered++) {
        nx_map_t m;
        nx_map_init(&m, 0);
        m.is_ordered = ordered;
        nx_obj_t a = new_probe(1, 5), a2 = new_probe(1, 5);
        // All four probes have hash 5, so the hash cannot tell them apart and each lookup depends
        // on the result of the equality call.
        nx_obj_t b = new_probe(2, 5), b2 = new_probe(2, 5);  // same hash, different key
        store(&m, a, I(1));
        store(&m, b, I(2));
        EXPECT_EQ(lookup(&m, a2)->key, a);  // the stored key stays
        EXPECT_EQ(lookup(&m, b2)->value, I(2));
        // Storing through the twin finds the entry of a and replaces its value. The count stays at
        // 2, and the key in the slot is still the first object.
        store(&m, a2, I(3));
        EXPECT_EQ((size_t)m.used, 2u);
        EXPECT_EQ(lookup(&m, a)->value, I(3));
        EXPECT_EQ(lookup(&m, b2, NX_MAP_LOOKUP_REMOVE_IF_FOUND)->value, I(2));
        EXPECT_EQ(lookup(&m, b), nullptr);
        check_map_structure(&m);
        nx_map_deinit(&m);
    }
}

nx_obj_t str_object(const char *text) {
    // Always a new object, never the interned string.
    nx_obj_t o = nx_obj_new_str_copy(&nx_type_str, (const uint8_t *)text, strlen(text));
    // Confirms that the result is a real string object and not a qstr word; with a qstr the tests
    // below would pass by comparing words and prove nothing about comparing text.
    EXPECT_TRUE(nx_obj_is_exact_type(o, &nx_type_str));
    return o;
}

TEST_F(MapTest, StringObjectFindsEqualQstrKey) {
    for (int ordered = 0; ordered < 2; ordered++) {
        SCOPED_TRACE(ordered);
        nx_map_t m;
        nx_map_init(&m, 0);
        m.is_ordered = ordered;
        store(&m, q("hello_world"), I(1));
        store(&m, q("other"), I(2));
        ASSERT_TRUE(m.all_keys_are_qstrs);
        nx_obj_t so = str_object("hello_world");
        nx_map_elem_t *e = lookup(&m, so);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->key, q("hello_world"));
        // Adding through the string object finds the same entry.
        EXPECT_EQ(lookup(&m, so, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND), e);
        EXPECT_EQ((size_t)m.used, 2u);
        EXPECT_TRUE(m.all_keys_are_qstrs);
        EXPECT_EQ(lookup(&m, str_object("absent")), nullptr);
        // A new text added as an object clears the flag and is found by its qstr.
        store(&m, str_object("fresh_text"), I(3));
        EXPECT_FALSE(m.all_keys_are_qstrs);
        ASSERT_NE(lookup(&m, q("fresh_text")), nullptr);
        EXPECT_EQ(lookup(&m, q("fresh_text"))->value, I(3));
        EXPECT_EQ(lookup(&m, str_object("hello_world"), NX_MAP_LOOKUP_REMOVE_IF_FOUND)->value, I(1));
        EXPECT_EQ(lookup(&m, q("hello_world")), nullptr);
        nx_map_deinit(&m);
    }
    // A constant table keyed by qstrs.
    nx_map_elem_t *e = lookup((nx_map_t *)&mixed_rom_map, str_object(""));
    EXPECT_EQ(e, &mixed_rom_map.table[2]);
    // A set.
    nx_set_t s;
    nx_set_init(&s, 0);
    nx_set_lookup(&s, q("member"), NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    nx_set_lookup(&s, I(5), NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // A set returns the member it stores, not the argument, so the answer is the qstr word
    // although a string object was asked for.
    EXPECT_EQ(nx_set_lookup(&s, str_object("member"), NX_MAP_LOOKUP), q("member"));
    EXPECT_EQ(nx_set_lookup(&s, str_object("member"), NX_MAP_LOOKUP_REMOVE_IF_FOUND), q("member"));
    EXPECT_EQ(s.used, 1u);
    nx_set_clear(&s);
}

// ---- Randomised comparison with a reference container --------------------------------

enum KeyMix { KEYS_QSTR, KEYS_INT, KEYS_MIXED };

struct ModelParam {
    bool ordered;
    KeyMix mix;
    // A fixed seed makes the run repeat the same operations, so the step number printed with a
    // failure leads back to the same state.
    uint32_t seed;
};

// Keys of a test run, each with a second word equal to it (the same word for
// qstrs and ints, another probe object with the same id for probes).
struct KeyPool {
    std::vector<nx_obj_t> keys;
    std::vector<nx_obj_t> twins;

    // Fills both lists in step, so index i names a key and its twin. The mixed pool holds 48
    // qstrs, 27 ints and 32 probes, 107 keys in all. The pool is expected to be empty beforehand,
    // since the keys are appended.
    void build(KeyMix mix) {
        if (mix != KEYS_INT) {
            for (int i = 0; i < 48; i++) {
                nx_obj_t k = q(("key_" + std::to_string(i)).c_str());
                keys.push_back(k);
                twins.push_back(k);
            }
        }
        if (mix != KEYS_QSTR) {
            // Clustered values so that they collide in small tables, plus extremes.
            nx_int_t ints[] = {0, 1, 2, 3, 4, 6, 8, 12, 17, 23, 34, 46, 97, 127, 254, 389, -1, -2, -3, -17, -23,
                               -97, 1000, 100000, NX_SMALL_INT_MAX, NX_SMALL_INT_MIN, NX_SMALL_INT_MIN + 1};
            for (nx_int_t v : ints) {
                keys.push_back(I(v));
                twins.push_back(I(v));
            }
        }
        if (mix == KEYS_MIXED) {
            for (int i = 0; i < 32; i++) {
                // Few distinct hashes, some negative: long collision chains.
                nx_int_t hash = (i % 5) - 2;
                keys.push_back(new_probe(i, hash));
                twins.push_back(new_probe(i, hash));
            }
        }
    }
};

// The reference: insertion-ordered entries (order is only checked for ordered maps).
struct MapModel {
    // A plain vector searched from the front. Its order of insertion, with erased entries closed
    // up, is what an ordered map must show slot by slot.
    std::vector<std::pair<uint64_t, nx_obj_t>> entries;  // identity, value
    int find(uint64_t id) const {
        for (size_t i = 0; i < entries.size(); i++) {
            if (entries[i].first == id) {
                return (int)i;
            }
        }
        return -1;
    }
};

// The structure, the count and, for ordered maps, each entry are compared after every step. The
// full pass also looks up each key and its twin; those lookups use and refresh the cache, so they
// are part of the test as well as a check.
void check_map_against_model(nx_map_t *m, const MapModel &model, const KeyPool &pool, bool full) {
    check_map_structure(m);
    ASSERT_EQ((size_t)m->used, model.entries.size());
    if (m->is_ordered) {
        for (size_t i = 0; i < model.entries.size(); i++) {
            ASSERT_EQ(identity(m->table[i].key), model.entries[i].first) << "slot " << i;
            ASSERT_EQ(m->table[i].value, model.entries[i].second) << "slot " << i;
        }
    }
    if (!full) {
        return;
    }
    for (size_t i = 0; i < pool.keys.size(); i++) {
        int at = model.find(identity(pool.keys[i]));
        for (nx_obj_t k : {pool.keys[i], pool.twins[i]}) {
            nx_map_elem_t *e = lookup(m, k);
            if (at < 0) {
                ASSERT_EQ(e, nullptr);
            } else {
                ASSERT_NE(e, nullptr);
                ASSERT_EQ(identity(e->key), model.entries[at].first);
                ASSERT_EQ(e->value, model.entries[at].second);
            }
        }
    }
}

void run_map_model(const ModelParam &p) {
    std::mt19937 rng(p.seed);
    KeyPool pool;
    pool.build(p.mix);
    nx_map_t m;
    nx_map_init(&m, 0);
    m.is_ordered = p.ordered;
    MapModel model;
    nx_int_t next_value = 1;
    const int steps = 6000;
    for (int step = 0; step < steps; step++) {
        SCOPED_TRACE(step);
        size_t ki = rng() % pool.keys.size();
        // Choosing the twin half of the time makes probe keys arrive as a different object from
        // the stored one, so equality is used and not just the comparison of words.
        nx_obj_t k = (rng() & 1) ? pool.keys[ki] : pool.twins[ki];
        uint64_t id = identity(k);
        int at = model.find(id);
        // The share of each operation in a hundred is 40 add, 25 remove, 25 look up, 8 toggle and
        // 1 scramble the cache. The last value clears the map one time in eight and otherwise
        // forces growth.
        unsigned op = rng() % 100;
        if (op < 40) {  // add or overwrite
            nx_map_elem_t *e = lookup(&m, k, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            ASSERT_NE(e, nullptr);
            ASSERT_EQ(identity(e->key), id);
            // The numbers rise and are not reused within a run, so a slot that kept the value of
            // an earlier entry shows up as a mismatch.
            nx_obj_t v = I(next_value++);
            if (at < 0) {
                ASSERT_EQ(e->value, NX_OBJ_NULL);
                // The check comes before the value is written, because a new slot must not show
                // the value of a key that was removed from it earlier.
                ASSERT_EQ(e->key, k);  // a new entry keeps the word it was added with
                model.entries.push_back({id, v});
            } else {
                ASSERT_EQ(e->value, model.entries[at].second);
                model.entries[at].second = v;
            }
            e->value = v;
        } else if (op < 65) {  // remove
            nx_map_elem_t *e = lookup(&m, k, NX_MAP_LOOKUP_REMOVE_IF_FOUND);
            if (at < 0) {
                ASSERT_EQ(e, nullptr);
            } else {
                ASSERT_NE(e, nullptr);
                ASSERT_EQ(e->value, model.entries[at].second);
                ASSERT_FALSE(filled(e->key));
                model.entries.erase(model.entries.begin() + at);
            }
        } else if (op < 90) {  // plain lookup
            nx_map_elem_t *e = lookup(&m, k);
            if (at < 0) {
                ASSERT_EQ(e, nullptr);
            } else {
                ASSERT_NE(e, nullptr);
                ASSERT_EQ(e->value, model.entries[at].second);
            }
        } else if (op < 98) {  // toggle
            nx_map_elem_t *e = lookup(&m, k, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
            ASSERT_NE(e, nullptr);
            if (at < 0) {
                ASSERT_EQ(e->value, NX_OBJ_NULL);
                nx_obj_t v = I(next_value++);
                e->value = v;
                model.entries.push_back({id, v});
            } else {
                ASSERT_EQ(e->value, model.entries[at].second);
                model.entries.erase(model.entries.begin() + at);
            }
        } else if (op < 99) {  // scribble over the cache
            for (size_t i = 0; i < NIMBEX_OPT_MAP_LOOKUP_CACHE_SIZE; i++) {
                NX_STATE_VM(map_lookup_cache)[i] = (uint8_t)rng();
            }
        } else if (rng() % 8 == 0) {  // rarely: start over
            nx_map_clear(&m);
            model.entries.clear();
        } else if (m.alloc < 300) {  // growth never shrinks: keep the table small
            size_t before = m.alloc;
            nx_map_rehash(&m);
            ASSERT_EQ(m.alloc, get_hash_alloc_greater_or_equal_to(before + 1));
        }
        check_map_against_model(&m, model, pool, step % 25 == 0 || step == steps - 1);
        // A fatal assertion inside a helper returns from that helper alone. Without this test the
        // loop would go on with a map and a model that no longer agree and report a failure at
        // each later step.
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
    if (p.mix == KEYS_QSTR) {
        // Only qstr keys: never compared by value, never hashed by the HASH operation.
        EXPECT_EQ(g_hooks.eq_calls, 0u);
        EXPECT_TRUE(m.all_keys_are_qstrs);
    }
    nx_map_deinit(&m);
}

TEST_F(MapTest, ModelHashedQstrKeys) { run_map_model({false, KEYS_QSTR, 1}); }
TEST_F(MapTest, ModelHashedIntKeys) { run_map_model({false, KEYS_INT, 2}); }
TEST_F(MapTest, ModelHashedMixedKeys) { run_map_model({false, KEYS_MIXED, 3}); }
TEST_F(MapTest, ModelHashedMixedKeysOtherSeed) { run_map_model({false, KEYS_MIXED, 4}); }
TEST_F(MapTest, ModelOrderedQstrKeys) { run_map_model({true, KEYS_QSTR, 5}); }
TEST_F(MapTest, ModelOrderedIntKeys) { run_map_model({true, KEYS_INT, 6}); }
TEST_F(MapTest, ModelOrderedMixedKeys) { run_map_model({true, KEYS_MIXED, 7}); }

// Adds of qstrs to a map of qstr keys take a shorter probe than the general
// one; both must put every key in the same slot (the slot order is the
// order a dict iterates in). The twin map is kept on the general path by
// clearing its all-qstrs flag before each step.
TEST_F(MapTest, QstrAddsPlaceKeysAsTheGeneralProbeDoes) {
    std::mt19937 rng(21);
    std::vector<nx_obj_t> keys;
    for (int i = 0; i < 60; i++) {
        keys.push_back(q(("slot_" + std::to_string(i)).c_str()));
    }
    nx_map_t fast, general;
    nx_map_init(&fast, 0);
    nx_map_init(&general, 0);
    for (int step = 0; step < 4000; step++) {
        SCOPED_TRACE(step);
        nx_obj_t k = keys[rng() % keys.size()];
        nx_map_lookup_kind_t kind = rng() % 3 == 0 ? NX_MAP_LOOKUP_REMOVE_IF_FOUND : NX_MAP_LOOKUP_ADD_IF_NOT_FOUND;
        general.all_keys_are_qstrs = 0;
        nx_map_elem_t *a = nx_map_lookup(&fast, k, kind);
        nx_map_elem_t *b = nx_map_lookup(&general, k, kind);
        ASSERT_EQ(a == nullptr, b == nullptr);
        if (a != nullptr && kind == NX_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            ASSERT_EQ(a - fast.table, b - general.table);
            a->value = b->value = I(step);
        }
        ASSERT_EQ(fast.alloc, general.alloc);
        ASSERT_EQ((size_t)fast.used, (size_t)general.used);
        for (size_t i = 0; i < fast.alloc; i++) {
            ASSERT_EQ(fast.table[i].key, general.table[i].key) << "slot " << i;
        }
        if (rng() % 500 == 0) {
            nx_map_clear(&fast);
            nx_map_clear(&general);
        }
    }
    EXPECT_TRUE(fast.all_keys_are_qstrs);
    nx_map_deinit(&fast);
    nx_map_deinit(&general);
}

void check_set_against_model(nx_set_t *s, const std::map<uint64_t, nx_obj_t> &model, const KeyPool &pool,
                             bool full) {
    check_set_structure(s);
    ASSERT_EQ(s->used, model.size());
    if (!full) {
        return;
    }
    for (size_t i = 0; i < pool.keys.size(); i++) {
        auto it = model.find(identity(pool.keys[i]));
        for (nx_obj_t k : {pool.keys[i], pool.twins[i]}) {
            nx_obj_t r = nx_set_lookup(s, k, NX_MAP_LOOKUP);
            // The exact word is expected: if the twin was added first, looking up the key must
            // return the twin. This is why the model keeps the member and not just its identity.
            ASSERT_EQ(r, it == model.end() ? NX_OBJ_NULL : it->second);
        }
    }
}

void run_set_model(const ModelParam &p) {
    std::mt19937 rng(p.seed);
    KeyPool pool;
    pool.build(p.mix);
    nx_set_t s;
    nx_set_init(&s, 0);
    std::map<uint64_t, nx_obj_t> model;  // identity -> stored member
    const int steps = 6000;
    for (int step = 0; step < steps; step++) {
        SCOPED_TRACE(step);
        size_t ki = rng() % pool.keys.size();
        nx_obj_t k = (rng() & 1) ? pool.keys[ki] : pool.twins[ki];
        uint64_t id = identity(k);
        auto it = model.find(id);
        unsigned op = rng() % 100;
        if (op < 40) {
            nx_obj_t r = nx_set_lookup(&s, k, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            if (it == model.end()) {
                ASSERT_EQ(r, k);
                model[id] = k;
            } else {
                ASSERT_EQ(r, it->second);
            }
        } else if (op < 65) {
            nx_obj_t r = nx_set_lookup(&s, k, NX_MAP_LOOKUP_REMOVE_IF_FOUND);
            if (it == model.end()) {
                ASSERT_EQ(r, NX_OBJ_NULL);
            } else {
                ASSERT_EQ(r, it->second);
                model.erase(it);
            }
        } else if (op < 85) {
            nx_obj_t r = nx_set_lookup(&s, k, NX_MAP_LOOKUP);
            ASSERT_EQ(r, it == model.end() ? NX_OBJ_NULL : it->second);
        } else if (op < 93) {
            nx_obj_t r = nx_set_lookup(&s, k, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
            if (it == model.end()) {
                ASSERT_EQ(r, k);
                model[id] = k;
            } else {
                ASSERT_EQ(r, it->second);
                model.erase(it);
            }
        } else if (op < 98) {
            // The member in the lowest filled slot comes out.
            nx_obj_t lowest = NX_OBJ_NULL;
            for (size_t i = 0; i < s.alloc; i++) {
                if (filled(s.table[i])) {
                    lowest = s.table[i];
                    break;
                }
            }
            nx_obj_t r = nx_set_remove_first(&s);
            ASSERT_EQ(r, lowest);
            if (r != NX_OBJ_NULL) {
                ASSERT_EQ(model.erase(identity(r)), 1u);
            } else {
                ASSERT_TRUE(model.empty());
            }
        } else if (op < 99) {
            if (s.alloc < 300) {
                size_t before = s.alloc;
                nx_set_rehash(&s);
                // The next size, or a larger one of as many heap blocks.
                size_t next = get_hash_alloc_greater_or_equal_to(before + 1);
                ASSERT_GE(s.alloc, next);
                ASSERT_EQ((s.alloc * sizeof(nx_obj_t) + 15) / 16, (next * sizeof(nx_obj_t) + 15) / 16);
                ASSERT_EQ(get_hash_alloc_greater_or_equal_to(s.alloc), s.alloc);
            }
        } else {
            nx_set_clear(&s);
            ASSERT_EQ(s.alloc, 0u);
            ASSERT_EQ(s.table, nullptr);
            model.clear();
        }
        check_set_against_model(&s, model, pool, step % 25 == 0 || step == steps - 1);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
    nx_set_clear(&s);
}

TEST_F(MapTest, SetModelQstrMembers) { run_set_model({false, KEYS_QSTR, 11}); }
TEST_F(MapTest, SetModelIntMembers) { run_set_model({false, KEYS_INT, 12}); }
TEST_F(MapTest, SetModelMixedMembers) { run_set_model({false, KEYS_MIXED, 13}); }
TEST_F(MapTest, SetModelMixedMembersOtherSeed) { run_set_model({false, KEYS_MIXED, 14}); }

// ---- Sets: fixed cases --------------------------------------------------------------

TEST_F(MapTest, SetBasics) {
    nx_set_t s;
    nx_set_init(&s, 0);
    EXPECT_EQ(s.table, nullptr);
    EXPECT_EQ(nx_set_lookup(&s, I(1), NX_MAP_LOOKUP), NX_OBJ_NULL);
    EXPECT_EQ(nx_set_lookup(&s, I(1), NX_MAP_LOOKUP_REMOVE_IF_FOUND), NX_OBJ_NULL);
    EXPECT_EQ(nx_set_remove_first(&s), NX_OBJ_NULL);
    EXPECT_EQ(s.alloc, 0u);

    nx_obj_t a = new_probe(1, 0), a2 = new_probe(1, 0);
    // The first table has 4 slots: one heap block, as 2 slots would take.
    EXPECT_EQ(nx_set_lookup(&s, a, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND), a);
    EXPECT_EQ(s.alloc, 4u);
    EXPECT_EQ(nx_set_lookup(&s, a2, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND), a);  // the member already there
    EXPECT_EQ(s.used, 1u);
    EXPECT_EQ(nx_set_lookup(&s, I(1), NX_MAP_LOOKUP_ADD_IF_NOT_FOUND), I(1));
    EXPECT_EQ(nx_set_lookup(&s, I(2), NX_MAP_LOOKUP_ADD_IF_NOT_FOUND), I(2));
    EXPECT_EQ(s.alloc, 4u);
    EXPECT_EQ(nx_set_lookup(&s, a2, NX_MAP_LOOKUP_REMOVE_IF_FOUND), a);
    EXPECT_EQ(s.used, 2u);
    check_set_structure(&s);

    // Growth sequence as for maps, skipping the sizes whose table takes no
    // more heap blocks than a larger one (6 and 8 slots both take two).
    std::vector<size_t> allocs;
    for (nx_int_t i = 10; i < 60; i++) {
        size_t before = s.alloc;
        nx_set_lookup(&s, I(i), NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        if (s.alloc != before) {
            allocs.push_back(s.alloc);
        }
    }
    EXPECT_EQ(allocs, (std::vector<size_t>{8, 12, 17, 23, 29, 37, 47, 59}));
    check_set_structure(&s);
    nx_set_clear(&s);
    EXPECT_EQ(s.alloc, 0u);
    EXPECT_EQ(s.used, 0u);
    EXPECT_EQ(s.table, nullptr);
}

// Taking out the first member has to leave the same marks as removing it by key, because later
// lookups cannot tell the difference. Here 5 has home slot 1 and is pushed past slots 1 and 2 to
// slot 3, so both must stay passable after they are vacated.
TEST_F(MapTest, SetRemoveFirstMarksLikeRemoval) {
    nx_set_t s;
    nx_set_init(&s, 4);
    nx_set_lookup(&s, I(1), NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    nx_set_lookup(&s, I(2), NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    nx_set_lookup(&s, I(5), NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);  // 5 collides with 1: slot 3
    EXPECT_EQ(s.table[3], I(5));
    EXPECT_EQ(nx_set_remove_first(&s), I(1));  // slot 1, next slot filled
    EXPECT_EQ(s.table[1], NX_OBJ_SENTINEL);
    EXPECT_EQ(nx_set_lookup(&s, I(5), NX_MAP_LOOKUP), I(5));  // still reachable through it
    EXPECT_EQ(nx_set_remove_first(&s), I(2));  // slot 2, next slot filled
    EXPECT_EQ(s.table[2], NX_OBJ_SENTINEL);
    EXPECT_EQ(nx_set_remove_first(&s), I(5));  // slot 3, wraps to empty slot 0
    EXPECT_EQ(s.table[3], NX_OBJ_NULL);
    EXPECT_EQ(nx_set_remove_first(&s), NX_OBJ_NULL);
    EXPECT_EQ(s.used, 0u);
    nx_set_clear(&s);
}

// ---- Maps and sets changed by user code during a lookup ---------------------------------

struct MutationCtx {
    // Exactly one of map and set is filled in, and the hooks below pick the container by testing
    // map for null. Which of the other fields are read depends on the hook: count for
    // add_many_ints, key and value for the others that need them.
    nx_map_t *map;
    nx_set_t *set;
    nx_obj_t key;
    nx_obj_t value;
    int count;
};

// The keys start at 1000, clear of the small ints the tests store themselves. Enough of them force
// the table to move several times, so a lookup that is still under way holds a pointer to a table
// no longer in use.
void add_many_ints(void *p) {
    MutationCtx *c = (MutationCtx *)p;
    for (int i = 0; i < c->count; i++) {
        if (c->map) {
            store(c->map, I(1000 + i), I(i));
        } else {
            nx_set_lookup(c->set, I(1000 + i), NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
    }
}

// Leaves the container with no table and zero slots, so the interrupted operation can neither go
// on reading slots nor reduce a hash modulo the slot count.
void clear_it(void *p) {
    MutationCtx *c = (MutationCtx *)p;
    if (c->map) {
        nx_map_clear(c->map);
    } else {
        nx_set_clear(c->set);
    }
}

void remove_key(void *p) {
    MutationCtx *c = (MutationCtx *)p;
    if (c->map) {
        lookup(c->map, c->key, NX_MAP_LOOKUP_REMOVE_IF_FOUND);
    } else {
        nx_set_lookup(c->set, c->key, NX_MAP_LOOKUP_REMOVE_IF_FOUND);
    }
}

void set_value(void *p) {
    MutationCtx *c = (MutationCtx *)p;
    // The key must be present, as the result is used without a test. Called during a growth, this
    // writes to the map as its users see it, and the new table must end up with the written value.
    lookup(c->map, c->key)->value = c->value;
}

// Leaves the map alone but allocates and collects: the table being built
// aside must survive that.
void allocate_and_collect(void *) {
    for (int i = 0; i < 8; i++) {
        m_malloc(64);
    }
    gc_collect();
}

// When this runs while a full map is growing, the added key finds no free slot and starts a second
// growth inside the first.
void add_key(void *p) {
    MutationCtx *c = (MutationCtx *)p;
    if (c->map) {
        store(c->map, c->key, c->value);
    } else {
        nx_set_lookup(c->set, c->key, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
}

// Probes that all hash alike, so every lookup among them compares by value.
std::vector<nx_obj_t> colliding_probes(int n, nx_int_t hash) {
    std::vector<nx_obj_t> v;
    for (int i = 0; i < n; i++) {
        v.push_back(new_probe(i, hash));
    }
    return v;
}

TEST_F(MapTest, EqualityThatChangesTheMapRestartsTheLookup) {
    enum Action { GROW, CLEAR, REMOVE_OTHER, REMOVE_TARGET };
    struct Case {
        bool ordered;
        Action action;
        nx_map_lookup_kind_t kind;
        bool target_present;
    };
    // Two layouts, four actions, three lookup kinds and a present or absent target give 48
    // combinations, each run on a map of its own.
    std::vector<Case> cases;
    for (bool ordered : {false, true}) {
        for (Action a : {GROW, CLEAR, REMOVE_OTHER, REMOVE_TARGET}) {
            for (auto kind : {NX_MAP_LOOKUP, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND, NX_MAP_LOOKUP_REMOVE_IF_FOUND}) {
                for (bool present : {false, true}) {
                    cases.push_back({ordered, a, kind, present});
                }
            }
        }
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "ordered " << c.ordered << " action " << c.action << " kind " << c.kind
                                        << " present " << c.target_present);
        probe_pool_used = 0;
        reset_hooks();
        nx_map_t m;
        nx_map_init(&m, 0);
        m.is_ordered = c.ordered;
        std::vector<nx_obj_t> ps = colliding_probes(6, 7);
        for (size_t i = 0; i < ps.size(); i++) {
            // Probe 4 is the one the lookup asks for. Leaving it out gives the cases where the
            // target is absent from the start.
            if (c.target_present || i != 4) {
                store(&m, ps[i], I(i));
            }
        }
        nx_obj_t target = new_probe(4, 7);  // equal to ps[4], not the same word
        MutationCtx ctx = {&m, nullptr, ps[1], NX_OBJ_NULL, 40};
        if (c.action == REMOVE_TARGET) {
            ctx.key = ps[4];
        }
        g_hooks.ctx = &ctx;
        g_hooks.on_eq = c.action == GROW ? add_many_ints : c.action == CLEAR ? clear_it : remove_key;
        // Armed after the map is filled, because storing colliding probes compares them too and
        // would use up the count. Firing at the second comparison means that the lookup has
        // already passed one key when the map changes.
        g_hooks.eq_countdown = 2;
        // Work out what the map holds once the hook has run.
        std::map<uint64_t, nx_obj_t> expect;
        for (size_t i = 0; i < ps.size(); i++) {
            if (c.target_present || i != 4) {
                expect[identity(ps[i])] = I(i);
            }
        }
        if (c.action == GROW) {
            for (int i = 0; i < ctx.count; i++) {
                expect[identity(I(1000 + i))] = I(i);
            }
        } else if (c.action == CLEAR) {
            expect.clear();
        } else {
            expect.erase(identity(ctx.key));
        }
        // The result is judged against the map as the hook left it, not as it was when the lookup
        // began. A target removed by the hook must not be found, even if the interrupted walk was
        // about to reach it.
        bool present_after = expect.count(identity(target)) > 0;

        nx_map_elem_t *e = lookup(&m, target, c.kind);
        EXPECT_EQ(g_hooks.on_eq, nullptr) << "the hook did not run";
        if (c.kind == NX_MAP_LOOKUP) {
            if (present_after) {
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(e->key, ps[4]);
                EXPECT_EQ(e->value, I(4));
            } else {
                EXPECT_EQ(e, nullptr);
            }
        } else if (c.kind == NX_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(identity(e->key), identity(target));
            if (present_after) {
                EXPECT_EQ(e->value, I(4));
            } else {
                EXPECT_EQ(e->value, NX_OBJ_NULL);
                // Writing through the returned slot and finding the value in the final check shows
                // that the slot belongs to the present table and not to one the hook replaced.
                e->value = I(4);
                expect[identity(target)] = I(4);
            }
        } else {
            if (present_after) {
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(e->value, I(4));
                expect.erase(identity(target));
            } else {
                EXPECT_EQ(e, nullptr);
            }
        }
        reset_hooks();
        check_map_structure(&m);
        ASSERT_EQ((size_t)m.used, expect.size());
        for (size_t i = 0; i < m.alloc; i++) {
            // In an ordered map the slots from used onwards are not entries, so they are left out
            // of the comparison.
            if (filled(m.table[i].key) && (!m.is_ordered || i < m.used)) {
                auto it = expect.find(identity(m.table[i].key));
                ASSERT_NE(it, expect.end());
                EXPECT_EQ(m.table[i].value, it->second);
            }
        }
        nx_map_deinit(&m);
    }
}

TEST_F(MapTest, HashingTheKeyMayChangeTheMap) {
    {
        // An ordered map never hashes.
        nx_map_t m;
        nx_map_init(&m, 0);
        m.is_ordered = 1;
        store(&m, new_probe(1, 1), I(1));
        store(&m, new_probe(2, 1), I(1));
        EXPECT_NE(lookup(&m, new_probe(2, 1)), nullptr);
        EXPECT_EQ(g_hooks.hash_calls, 0u);
        nx_map_deinit(&m);
    }
    {
        for (auto action : {add_many_ints, clear_it}) {
            reset_hooks();
            probe_pool_used = 0;
            nx_map_t m;
            nx_map_init(&m, 0);
            store(&m, I(1), I(1));
            store(&m, I(2), I(2));
            nx_obj_t k = new_probe(9, 1);
            MutationCtx ctx = {&m, nullptr, NX_OBJ_NULL, NX_OBJ_NULL, 30};
            g_hooks.ctx = &ctx;
            g_hooks.on_hash = action;
            // Bound to the new key, so the hook fires while that key is being hashed, and hashing
            // other probes would not set it off.
            g_hooks.hash_target = as_probe(k);
            // The hash is computed before the slot is chosen. A home slot based on the slot count
            // read earlier would be wrong, since the hook grows the table or removes it.
            nx_map_elem_t *e = lookup(&m, k, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            ASSERT_NE(e, nullptr);
            e->value = I(99);
            reset_hooks();
            check_map_structure(&m);
            EXPECT_EQ(lookup(&m, k)->value, I(99));
            // After the clear just the new key is left. Otherwise there are the 2 keys stored
            // first, the 30 added by the hook and the new one, 33 in all.
            EXPECT_EQ((size_t)m.used, action == clear_it ? 1u : 33u);
            nx_map_deinit(&m);
        }
    }
}

TEST_F(MapTest, SetEqualityOrHashThatChangesTheSet) {
    for (auto action : {add_many_ints, clear_it, remove_key}) {
        for (bool in_hash : {false, true}) {
            reset_hooks();
            probe_pool_used = 0;
            nx_set_t s;
            nx_set_init(&s, 0);
            std::vector<nx_obj_t> ps = colliding_probes(5, -3);
            for (nx_obj_t p : ps) {
                nx_set_lookup(&s, p, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            }
            nx_obj_t target = new_probe(4, -3);
            // The key to remove is the first probe, while the target equals the last one. A
            // removal by the hook thus changes the path but leaves the target in the set.
            MutationCtx ctx = {nullptr, &s, ps[0], NX_OBJ_NULL, 40};
            g_hooks.ctx = &ctx;
            if (in_hash) {
                g_hooks.on_hash = action;
                g_hooks.hash_target = as_probe(target);
            } else {
                g_hooks.on_eq = action;
                g_hooks.eq_countdown = 2;
            }
            nx_obj_t r = nx_set_lookup(&s, target, NX_MAP_LOOKUP);
            EXPECT_TRUE(g_hooks.on_eq == nullptr && g_hooks.on_hash == nullptr) << "the hook did not run";
            EXPECT_EQ(r, action == clear_it ? NX_OBJ_NULL : ps[4]);
            reset_hooks();
            check_set_structure(&s);
            // From 5 members the clear leaves 0, the removal leaves 4, and the additions make 5 +
            // 40 = 45. The plain lookup itself adds nothing.
            size_t want = action == clear_it ? 0 : action == remove_key ? 4 : 45;
            EXPECT_EQ(s.used, want);
            nx_set_clear(&s);
        }
    }
}

// ---- Growth with hashing that raises or changes the map --------------------------------

struct AddCtx {
    nx_map_t *map;
    nx_set_t *set;
    nx_obj_t key;
};

// Does one add behind the function and pointer form that nx_test_catch takes, so the same step can
// be run once with the fault and once without it.
void add_one(void *p) {
    AddCtx *c = (AddCtx *)p;
    if (c->map) {
        store(c->map, c->key, I(777));
    } else {
        nx_set_lookup(c->set, c->key, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
}

TEST_F(MapTest, RaisingHashDuringGrowthLosesNothing) {
    // Each of the six keys is made to fail in turn, so the growth is interrupted after every
    // possible number of keys already placed.
    for (size_t victim = 0; victim < 6; victim++) {
        SCOPED_TRACE(victim);
        reset_hooks();
        probe_pool_used = 0;
        nx_map_t m;
        nx_map_init(&m, 6);
        std::vector<nx_obj_t> ps;
        for (int i = 0; i < 6; i++) {
            // The hashes 1, 6, 11, 16, 21 and 26 modulo 6 give six different slots, so the map is
            // filled exactly without a collision.
            ps.push_back(new_probe(i, i * 5 + 1));
            store(&m, ps.back(), I(100 + i));
        }
        ASSERT_EQ(m.alloc, 6u);  // full
        nx_map_elem_t *old_table = m.table;
        std::vector<nx_map_elem_t> snapshot(m.table, m.table + m.alloc);

        // Hashing one of the present keys only happens while the table grows.
        g_hooks.on_hash = raise_token_now;
        g_hooks.hash_target = as_probe(ps[victim]);
        AddCtx ctx = {&m, nullptr, new_probe(50, 3)};
        nx_obj_t exc = nx_test_catch(add_one, &ctx);
        EXPECT_EQ(exc, NX_OBJ_FROM_PTR(&raise_token));
        // The same table must still be in place with the same contents. That holds if growth fills
        // a new table aside and puts it in place once every key has been hashed; replacing it
        // earlier would lose the keys not yet moved.
        EXPECT_EQ(m.table, old_table);
        EXPECT_EQ(m.alloc, 6u);
        EXPECT_EQ((size_t)m.used, 6u);
        for (size_t i = 0; i < m.alloc; i++) {
            EXPECT_EQ(m.table[i].key, snapshot[i].key);
            EXPECT_EQ(m.table[i].value, snapshot[i].value);
        }
        reset_hooks();
        for (int i = 0; i < 6; i++) {
            EXPECT_EQ(lookup(&m, ps[i])->value, I(100 + i));
        }
        // Without the fault the same add succeeds.
        EXPECT_EQ(nx_test_catch(add_one, &ctx), NX_OBJ_NULL);
        EXPECT_EQ(m.alloc, 8u);
        EXPECT_EQ(lookup(&m, ctx.key)->value, I(777));
        check_map_structure(&m);
        nx_map_deinit(&m);
    }

    // The same for a set.
    nx_set_t s;
    nx_set_init(&s, 4);
    std::vector<nx_obj_t> ps = colliding_probes(4, 11);
    for (nx_obj_t p : ps) {
        nx_set_lookup(&s, p, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    nx_obj_t *old_table = s.table;
    std::vector<nx_obj_t> snapshot(s.table, s.table + s.alloc);
    g_hooks.on_hash = raise_token_now;
    g_hooks.hash_target = as_probe(ps[2]);
    // An int key calls no probe code to be hashed, so the exception can come only from hashing the
    // present members during the growth.
    AddCtx ctx = {nullptr, &s, I(5)};
    EXPECT_EQ(nx_test_catch(add_one, &ctx), NX_OBJ_FROM_PTR(&raise_token));
    EXPECT_EQ(s.table, old_table);
    EXPECT_EQ(s.alloc, 4u);
    EXPECT_EQ(s.used, 4u);
    EXPECT_EQ(std::vector<nx_obj_t>(s.table, s.table + s.alloc), snapshot);
    reset_hooks();
    EXPECT_EQ(nx_test_catch(add_one, &ctx), NX_OBJ_NULL);
    EXPECT_EQ(s.used, 5u);
    check_set_structure(&s);
    nx_set_clear(&s);
}

TEST_F(MapTest, ChangesMadeWhileGrowingAreKept) {
    enum Action { SET_VALUE, ADD_KEY, REMOVE_KEY, CLEAR, COLLECT };
    for (Action a : {SET_VALUE, ADD_KEY, REMOVE_KEY, CLEAR, COLLECT}) {
        for (size_t victim : {0u, 3u, 5u}) {
            SCOPED_TRACE(testing::Message() << "action " << a << " victim " << victim);
            reset_hooks();
            probe_pool_used = 0;
            nx_map_t m;
            nx_map_init(&m, 6);
            std::vector<nx_obj_t> ps;
            std::map<uint64_t, nx_obj_t> expect;
            for (int i = 0; i < 6; i++) {
                ps.push_back(new_probe(i, i));
                store(&m, ps.back(), I(100 + i));
                expect[identity(ps.back())] = I(100 + i);
            }
            // The key that is changed lies two places after the victim, wrapping round: victims 0,
            // 3 and 5 give keys 2, 5 and 1. The changes thus fall on both sides of the slot being
            // hashed, on keys already placed in the new table and on keys still waiting.
            MutationCtx ctx = {&m, nullptr, ps[(victim + 2) % 6], I(555), 0};
            if (a == ADD_KEY) {
                ctx.key = q("added_while_growing");
            }
            g_hooks.ctx = &ctx;
            // Indexed by the enum value, so the order of the functions must match the order of the
            // constants in Action.
            void (*const actions[])(void *) = {set_value, add_key, remove_key, clear_it, allocate_and_collect};
            g_hooks.on_hash = actions[a];
            g_hooks.hash_target = as_probe(ps[victim]);
            switch (a) {
                case SET_VALUE:
                case ADD_KEY:
                    expect[identity(ctx.key)] = I(555);
                    break;
                case REMOVE_KEY:
                    expect.erase(identity(ctx.key));
                    break;
                case CLEAR:
                    expect.clear();
                    break;
                case COLLECT:
                    break;
            }
            nx_obj_t newkey = new_probe(77, 2);
            // The map is full, so this add starts the growth during which the hook runs. Whatever
            // the hook did, the new key must be added afterwards, and after a clear it is the sole
            // entry.
            store(&m, newkey, I(1));
            expect[identity(newkey)] = I(1);
            EXPECT_EQ(g_hooks.on_hash, nullptr) << "the hook did not run";
            reset_hooks();
            check_map_structure(&m);
            ASSERT_EQ((size_t)m.used, expect.size());
            // The expectation is kept by identity, so the stored key word is first searched for in
            // the slots. The lookup that follows then checks that this key can also be reached by
            // its hash, not just that it lies somewhere in the table.
            for (auto &kv : expect) {
                nx_obj_t k = NX_OBJ_NULL;
                for (size_t i = 0; i < m.alloc; i++) {
                    if (filled(m.table[i].key) && identity(m.table[i].key) == kv.first) {
                        k = m.table[i].key;
                    }
                }
                ASSERT_NE(k, NX_OBJ_NULL);
                ASSERT_NE(lookup(&m, k), nullptr);
                EXPECT_EQ(lookup(&m, k)->value, kv.second);
            }
            nx_map_deinit(&m);
        }
    }
}

// Clears the map or set (freeing its table), then allocates blocks of the
// table's size until the freed memory is handed out again, and fills that
// block with the spy probe: a growth that went on reading the old table would
// then hash the spy.
struct ReuseCtx {
    nx_map_t *map;
    nx_set_t *set;
    void *chain;      // the other blocks, kept alive from this record on the test's stack
    void *spy_block;  // the freed table's memory, now full of spy words
};

void clear_and_reuse_table(void *p) {
    ReuseCtx *c = (ReuseCtx *)p;
    void *old;
    size_t words;
    if (c->map != NULL) {
        // The address and the size are read first, because clearing the container sets them to
        // null and 0. The address is used afterwards for comparison only.
        old = c->map->table;
        words = c->map->alloc * 2;
        nx_map_clear(c->map);
    } else {
        old = c->set->table;
        words = c->set->alloc;
        nx_set_clear(c->set);
    }
    for (int tries = 0; tries < 10000 && c->spy_block == NULL; tries++) {
        // Requests of the same size as the old table make it likely that the allocator returns its
        // memory. The number of tries is bounded, and the test reports it when the block never
        // came back.
        void **b = (void **)m_malloc(words * sizeof(void *));
        if (b == old) {
            for (size_t i = 0; i < words; i++) {
                // Each word, keys and values alike, becomes a pointer to the spy, so whichever
                // slot of the old table was read, the hash or comparison would be counted.
                b[i] = (void *)&spy_probe;
            }
            c->spy_block = b;
        } else {
            // Linking the block into the chain keeps it reachable. If it were dropped, a
            // collection could free it and the allocator could hand out the same wrong block
            // again.
            b[0] = c->chain;
            c->chain = b;
        }
    }
}

TEST_F(MapTest, GrowthNeverReadsATableFreedByUserCode) {
    for (int use_set = 0; use_set < 2; use_set++) {
        SCOPED_TRACE(use_set ? "set" : "map");
        reset_hooks();
        probe_pool_used = 0;
        nx_map_t m;
        nx_set_t s;
        nx_map_init(&m, 6);
        nx_set_init(&s, 6);
        std::vector<nx_obj_t> ps;
        for (int i = 0; i < 6; i++) {
            ps.push_back(new_probe(i, i));  // slot i: the first slot is hashed first
            if (use_set) {
                nx_set_lookup(&s, ps.back(), NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            } else {
                store(&m, ps.back(), I(i));
            }
        }
        ReuseCtx ctx = {use_set ? nullptr : &m, use_set ? &s : nullptr, nullptr, nullptr};
        g_hooks.ctx = &ctx;
        g_hooks.on_hash = clear_and_reuse_table;
        g_hooks.hash_target = as_probe(ps[0]);
        // The hook empties the container, so the growth has to give up the six old keys; the new
        // key is the single entry that remains.
        nx_obj_t newkey = new_probe(50, 0);
        if (use_set) {
            EXPECT_EQ(nx_set_lookup(&s, newkey, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND), newkey);
            EXPECT_EQ(s.used, 1u);
            check_set_structure(&s);
        } else {
            store(&m, newkey, I(50));
            EXPECT_EQ((size_t)m.used, 1u);
            EXPECT_EQ(lookup(&m, newkey)->value, I(50));
            check_map_structure(&m);
        }
        EXPECT_NE(ctx.spy_block, nullptr) << "the freed table never came back from the allocator";
        // Meaningful together with the check before it: a count of 0 proves something only if the
        // spy words really were in the old table's memory.
        EXPECT_EQ(g_hooks.spy_touches, 0u);
        reset_hooks();
        nx_map_deinit(&m);
        nx_set_clear(&s);
    }
}

// ---- Memory --------------------------------------------------------------------------

void init_huge_map(void *p) {
    nx_map_init((nx_map_t *)p, 0x20000000u);  // 2^29 slots of 8 bytes: the size overflows
}

void init_huge_set(void *p) {
    nx_set_init((nx_set_t *)p, 0x40000000u);  // 2^30 slots of 4 bytes
}

TEST_F(MapTest, OverflowingSizesFailCleanly) {
    nx_map_t m;
    // The map owns a table before the failing call, so the test can see that the fields still
    // describe that table and that it can be released as usual.
    nx_map_init(&m, 2);
    nx_map_elem_t *table = m.table;
    // With a 32-bit size_t, 2^29 times 8 is 2^32 and wraps to 0. A size computed without an
    // overflow check would ask for nothing and appear to succeed, so MemoryError must come from
    // checking the multiplication.
    EXPECT_TRUE(nx_test_exc_is(nx_test_catch(init_huge_map, &m), &nx_type_MemoryError));
    EXPECT_EQ(m.table, table);  // nothing was written before the allocation failed
    EXPECT_EQ(m.alloc, 2u);
    nx_map_deinit(&m);
    nx_set_t s;
    nx_set_init(&s, 0);
    EXPECT_TRUE(nx_test_exc_is(nx_test_catch(init_huge_set, &s), &nx_type_MemoryError));
    EXPECT_EQ(s.alloc, 0u);
}

void add_next_int(void *p) {
    nx_map_t *m = (nx_map_t *)p;
    // Uses the present count as the key, so with no removals the keys are 0, 1, 2 and so on, and
    // the value is the negated key. With 20 entries it adds 20 with the value -20.
    store(m, I(m->used), I(-(nx_int_t)m->used));
}

// Takes every free byte of the heap into a chain of blocks; returns its head.
void **exhaust_heap() {
    void **chain = NULL;
    size_t taken = 0;
    // Going from large blocks to small ones takes the heap quickly at first and then fills the
    // gaps left between them, so that even a small table no longer fits.
    for (size_t size : {4096u, 256u, 16u}) {
        for (;;) {
            // This allocator call reports failure by returning null, so running out ends the loop
            // for this size instead of raising an exception.
            void **b = (void **)m_malloc_maybe(size);
            if (b == NULL) {
                break;
            }
            *b = (void *)chain;
            chain = b;
            taken += size;
            // Stops after 256 MiB, so the test fails with a message instead of running on if the
            // heap does not have a fixed limit.
            if (taken > ((size_t)256 << 20)) {
                ADD_FAILURE() << "the heap never ran out";
                return chain;
            }
        }
    }
    return chain;
}

void release_chain(void **chain) {
    while (chain != NULL) {
        // The link lies in the first word of the block itself, so it has to be read before the
        // block is freed.
        void **next = (void **)*chain;
        m_free(chain);
        chain = next;
    }
}

TEST_F(MapTest, GrowthOutOfMemoryLeavesMapIntact) {
    for (int ordered = 0; ordered < 2; ordered++) {
        SCOPED_TRACE(ordered);
        nx_map_t m;
        nx_map_init(&m, 0);
        m.is_ordered = ordered;
        // Fill the map until the next key grows it: 21 keys in 23 slots
        // hashed (7/8 full), 20 in 20 ordered.
        auto room_left = [&] { return ordered ? m.used < m.alloc : m.used < m.alloc - m.alloc / 8; };
        while (m.used < 20 || room_left()) {
            add_next_int(&m);
        }
        size_t n = m.used;
        ASSERT_EQ(m.alloc, ordered ? 20u : 23u);
        ASSERT_EQ(n, ordered ? 20u : 21u);
        size_t alloc = m.alloc;
        nx_map_elem_t *table = m.table;
        std::vector<nx_map_elem_t> snapshot(m.table, m.table + m.alloc);

        void **chain = exhaust_heap();
        nx_obj_t exc = nx_test_catch(add_next_int, &m);
        EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_MemoryError)) << nx_test_exc_text(exc);
        EXPECT_EQ(m.table, table);
        EXPECT_EQ(m.alloc, alloc);
        EXPECT_EQ((size_t)m.used, n);
        for (size_t i = 0; i < m.alloc; i++) {
            EXPECT_EQ(m.table[i].key, snapshot[i].key);
            EXPECT_EQ(m.table[i].value, snapshot[i].value);
        }
        release_chain(chain);
        for (size_t i = 0; i < n; i++) {
            ASSERT_NE(lookup(&m, I(i)), nullptr);
            EXPECT_EQ(lookup(&m, I(i))->value, I(-(nx_int_t)i));
        }
        EXPECT_EQ(nx_test_catch(add_next_int, &m), NX_OBJ_NULL);
        EXPECT_EQ((size_t)m.used, n + 1);
        check_map_structure(&m);
        nx_map_deinit(&m);
    }
}

}  // namespace
