// Hash maps and hash sets.
//
// nx_map_t is an open-addressed table. Two variants are
// chosen by flags: ordered maps keep their entries in insertion order in slots
// 0..used-1 and are searched linearly (constant tables, OrderedDict); fixed
// maps are constant tables in the read-only image that can only be read. In a
// hash table a key of NX_OBJ_NULL marks an empty slot and NX_OBJ_SENTINEL a
// deleted one. nx_set_t uses the same probing over a table of single words.
//
// Probing starts at the key's hash modulo the slot count. Small tables (below
// DOUBLE_HASH_MIN_ALLOC slots) then step one slot at a time. Larger tables step
// by a stride taken from a scramble of the hash (double hashing): integers
// hash to themselves, so a run of consecutive integer keys fills a run of
// consecutive slots, and one-slot steps made every miss whose home fell in the
// run walk all of it. A stride is coprime with the slot count, so a probe
// still visits every slot before it returns to its start.
//
// Hashing a key other than a qstr or a small int, comparing keys by value, and
// allocating (a collection runs finalisers) may all run user code, and that
// code may change the very map being searched: add to it, remove from it, grow
// it or clear it. After every such call the lookup checks that the table it
// is walking is still the map's table, with the same size and count, and that
// the slot it compared still holds the same key; otherwise it starts again.
// Growth builds the new table aside and installs it only when it is complete
// and consistent with the map, so an exception raised midway (a failing
// __hash__, MemoryError) leaves the map as it was.

#include <assert.h>

#include "py/gc.h"
#include "py/misc.h"
#include "py/nxstate.h"
#include "py/obj.h"
#include "py/objstr.h"
#include "py/qstr.h"

// The shared empty map: ordered and fixed, so nothing can be added to it.
const nx_map_t nx_const_empty_map = NX_CONST_MAP_INIT(0, NULL);

// Slot counts of hash tables: small even sizes, then primes growing by
// roughly 1.25 to 1.5 times per step.
static constexpr uint16_t hash_allocation_sizes[] = {
    0, 2, 4, 6, 8, 10, 12,  // +2
    17, 23, 29, 37, 47, 59, 73,  // *1.25
    97, 127, 167, 223, 293, 389, 521, 691, 919, 1223, 1627, 2161,  // *1.33
    3229, 4831, 7243, 10861, 16273, 24407, 36607, 54907,  // *1.5
};

size_t get_hash_alloc_greater_or_equal_to(size_t x) {
    for (size_t i = 0; i < NX_ARRAY_SIZE(hash_allocation_sizes); i++) {
        if (hash_allocation_sizes[i] >= x) {
            return hash_allocation_sizes[i];
        }
    }
    // Beyond the table: grow by half and keep the count odd. A sum that
    // overflows gives SIZE_MAX, whose allocation then fails cleanly.
    return nx_size_add(x, x / 2) | 1;
}

// ---- Helpers shared by maps and sets ------------------------------------------

static inline bool key_is_marker(nx_obj_t key) {
    return key == NX_OBJ_NULL || key == NX_OBJ_SENTINEL;
}

// Hash of a key as an unsigned word: the pool hash of a qstr, a small int's
// own value, otherwise the HASH operation (which may run user code).
static size_t key_hash(nx_obj_t key) {
    if (nx_obj_is_qstr(key)) {
        return qstr_hash_fast(NX_OBJ_QSTR_VALUE(key));
    }
    if (nx_obj_is_small_int(key)) {
        return (size_t)NX_OBJ_SMALL_INT_VALUE(key);
    }
    nx_obj_t h = nx_obj_hash(key);
    assert(nx_obj_is_small_int(h));
    return (size_t)NX_OBJ_SMALL_INT_VALUE(h);
}

// Two different words that are each a small int or a qstr never compare
// equal (distinct qstrs are distinct strings, and an int never equals a str),
// so such pairs are settled without calling the equality operation.
static inline bool keys_differ_without_compare(nx_obj_t a, nx_obj_t b) {
    return (nx_obj_is_small_int(a) || nx_obj_is_qstr(a)) && (nx_obj_is_small_int(b) || nx_obj_is_qstr(b));
}

// Keys that are equal hash alike. A stored key that is a string (interned,
// or a str or bytes object whose hash is known) and whose hash differs from
// the searched key's cannot equal it, so the comparison is skipped.
static inline bool stored_hash_differs(nx_obj_t k, size_t hash) {
    if (nx_obj_is_qstr(k)) {
        return qstr_hash_fast(NX_OBJ_QSTR_VALUE(k)) != hash;
    }
    if (nx_obj_is_obj(k)) {
        const nx_obj_type_t *t = ((const nx_obj_base_t *)NX_OBJ_TO_PTR(k))->type;
        if (t == &nx_type_str || t == &nx_type_bytes) {
            size_t h = ((const nx_obj_str_t *)NX_OBJ_TO_PTR(k))->hash;
            return h != 0 && h != hash;
        }
    }
    return false;
}

// Tables from this many slots on probe with a hash-derived stride.
#define DOUBLE_HASH_MIN_ALLOC 17

static size_t gcd_of(size_t a, size_t b) {
    while (b != 0) {
        size_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// The primes of the size table need no coprimality check. They are told
// apart by their residues modulo PRIME_RESIDUE_MOD, which are all distinct
// (checked when the table is built), so the test is one division by a
// constant and one comparison.
#define PRIME_RESIDUE_MOD 157
#define FIRST_PRIME_SIZE_INDEX 7  // 17, the first prime entry

struct prime_by_residue_t {
    uint16_t size[PRIME_RESIDUE_MOD];
};

static constexpr prime_by_residue_t make_prime_by_residue(void) {
    prime_by_residue_t t = {};
    for (size_t i = FIRST_PRIME_SIZE_INDEX; i < NX_ARRAY_SIZE(hash_allocation_sizes); i++) {
        uint16_t p = hash_allocation_sizes[i];
        if (t.size[p % PRIME_RESIDUE_MOD] != 0) {
            t.size[0] = 1;  // a clash: fails the check below
        }
        t.size[p % PRIME_RESIDUE_MOD] = p;
    }
    return t;
}

static constexpr prime_by_residue_t prime_by_residue = make_prime_by_residue();
static_assert(prime_by_residue.size[0] == 0, "prime table sizes must have distinct residues");

static inline bool is_table_prime(size_t alloc) {
    return prime_by_residue.size[alloc % PRIME_RESIDUE_MOD] == alloc;
}

// Step between probes for a key of this hash: 1 in small tables, otherwise
// a value in 1..alloc-1 from a scramble of the hash, lowered until it is
// coprime with alloc (1 always is). Equal keys hash alike, so they share it.
size_t nx_map_probe_stride(size_t hash, size_t alloc) {
    if (alloc < DOUBLE_HASH_MIN_ALLOC) {
        return 1;
    }
    uint32_t mix = (uint32_t)hash * 2654435761u;
    mix ^= mix >> 15;
    // mix scaled into 0..alloc-2 by a multiplication instead of a division
    size_t stride = 1 + (size_t)(((uint64_t)mix * (alloc - 1)) >> 32);
    if (!is_table_prime(alloc)) {
        while (gcd_of(alloc, stride) != 1) {
            stride--;
        }
    }
    return stride;
}

// hash modulo alloc, without the division when hash is already below it
// (qstr hashes are 16 bits wide, so in large tables it often is).
//
// Below 256 slots the remainder comes from a multiplication by a reciprocal
// (floor(2^32 / alloc)): the quotient it gives is the true one or one less,
// so one correction makes it exact.
struct small_mod_table_t {
    uint32_t reciprocal[256];
};

static constexpr small_mod_table_t make_small_mod_table(void) {
    small_mod_table_t t = {};
    for (uint32_t d = 2; d < 256; d++) {
        t.reciprocal[d] = (uint32_t)((uint64_t(1) << 32) / d);
    }
    return t;
}
static constexpr small_mod_table_t small_mod_table = make_small_mod_table();

static inline size_t home_slot(size_t hash, size_t alloc) {
    if (hash < alloc) {
        return hash;
    }
    if (alloc < 256 && hash <= UINT32_MAX) {
        if (alloc == 1) {
            return 0;
        }
        uint32_t q = (uint32_t)(((uint64_t)(uint32_t)hash * small_mod_table.reciprocal[alloc]) >> 32);
        size_t r = (size_t)((uint32_t)hash - q * (uint32_t)alloc);
        return r >= alloc ? r - alloc : r;
    }
    return hash % alloc;
}

static inline size_t probe_advance(size_t pos, size_t stride, size_t alloc) {
    pos += stride;
    return pos >= alloc ? pos - alloc : pos;
}

// Marking for a slot being removed from a hash table. It may become empty
// when no probe can run through it to another key: the table is left with
// no key at all; or the table steps one slot at a time and the next slot is
// empty (any probe through this slot would stop there), or it has a single
// slot. Otherwise it is marked deleted.
static inline nx_obj_t removed_slot_marker(size_t used_after, size_t alloc, bool next_is_empty) {
    if (used_after == 0 || (alloc < DOUBLE_HASH_MIN_ALLOC && (next_is_empty || alloc == 1))) {
        return NX_OBJ_NULL;
    }
    return NX_OBJ_SENTINEL;
}

static inline uint8_t *lookup_cache_entry(nx_obj_t key) {
    return nx_map_lookup_cache_entry(key);
}

// ---- The probe of hash maps and sets ------------------------------------------

// A slot's key: a map slot holds a key and its value, a set slot the key.
static inline nx_obj_t slot_key(const nx_map_elem_t *slot) {
    return slot->key;
}
static inline nx_obj_t slot_key(const nx_obj_t *slot) {
    return *slot;
}

// The first empty slot on a key's probe, for placing a key known to be
// absent into a table that has an empty slot.
template <class Slot>
static size_t probe_first_empty(const Slot *table, size_t hash, size_t alloc) {
    size_t pos = home_slot(hash, alloc);
    if (slot_key(&table[pos]) != NX_OBJ_NULL) {
        size_t stride = nx_map_probe_stride(hash, alloc);
        do {
            pos = probe_advance(pos, stride, alloc);
        } while (slot_key(&table[pos]) != NX_OBJ_NULL);
    }
    return pos;
}

// True while the map or set still has the table, size and count that a
// caller took before running code that might have changed it.
template <class Table, class Slot>
static inline bool table_unchanged(const Table *t, const Slot *table, size_t alloc, size_t used) {
    return t->table == table && t->alloc == alloc && t->used == used;
}

typedef enum {
    PROBE_FOUND,  // the key is at *pos
    PROBE_ABSENT,  // not there; *avail is the first deleted or empty slot on the probe
    PROBE_FULL,  // not there, and every slot probed holds a key
    PROBE_RESTART,  // a comparison ran code that changed the table: look again
} probe_outcome_t;

// Walks key's probe through the hash table of a map or set (t, whose
// table, alloc and used the caller read), from its home slot by the stride
// of its hash. Keys are compared by value (nx_obj_equal, which may run user
// code) when by_value, else by identity.
template <class Table, class Slot>
static inline probe_outcome_t probe_hashed(const Table *t, Slot *table, size_t alloc, size_t used, nx_obj_t key,
                                           size_t hash, bool by_value, size_t *pos_out, Slot **avail_out) {
    size_t start = home_slot(hash, alloc);
    size_t pos = start;
    size_t stride = 0;  // computed on the first step
    Slot *avail = NULL;  // first deleted slot on the probe
    for (;;) {
        nx_obj_t k = slot_key(&table[pos]);
        if (k == NX_OBJ_NULL) {
            *avail_out = avail != NULL ? avail : &table[pos];
            return PROBE_ABSENT;
        }
        if (k == NX_OBJ_SENTINEL) {
            if (avail == NULL) {
                avail = &table[pos];
            }
        } else if (k == key) {
            *pos_out = pos;
            return PROBE_FOUND;
        } else if (by_value && !keys_differ_without_compare(k, key) && !stored_hash_differs(k, hash)) {
            bool eq = nx_obj_equal(k, key);
            if (!table_unchanged(t, table, alloc, used) || slot_key(&table[pos]) != k) {
                return PROBE_RESTART;
            }
            if (eq) {
                *pos_out = pos;
                return PROBE_FOUND;
            }
        }
        if (stride == 0) {
            stride = nx_map_probe_stride(hash, alloc);
        }
        pos = probe_advance(pos, stride, alloc);
        if (pos == start) {
            // every slot probed, none empty
            *avail_out = avail;
            return avail != NULL ? PROBE_ABSENT : PROBE_FULL;
        }
    }
}

// ---- Maps -------------------------------------------------------------------

void nx_map_init(nx_map_t *map, size_t n) {
    nx_map_elem_t *table = NULL;
    if (n > 0) {
        table = m_new0(nx_map_elem_t, n);
    }
    map->alloc = n;
    map->table = table;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->is_ordered = 0;
}

void nx_map_init_fixed_table(nx_map_t *map, size_t n, const nx_rom_map_elem_t *table) {
    map->alloc = n;
    map->used = n;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 1;
    map->is_ordered = 1;
    map->table = (nx_map_elem_t *)(const void *)table;
}

nx_map_t *nx_map_new(size_t n) {
    nx_map_t *map = m_new_obj(nx_map_t);
    nx_map_init(map, n);
    return map;
}

void nx_map_deinit(nx_map_t *map) {
    if (!map->is_fixed && map->table != NULL) {
        m_del(nx_map_elem_t, map->table, map->alloc);
    }
    map->table = NULL;
    map->alloc = 0;
    map->used = 0;
}

void nx_map_free(nx_map_t *map) {
    nx_map_deinit(map);
    m_del_obj(nx_map_t, map);
}

void nx_map_clear(nx_map_t *map) {
    if (!map->is_fixed && map->table != NULL) {
        m_del(nx_map_elem_t, map->table, map->alloc);
    }
    map->alloc = 0;
    map->used = 0;
    map->table = NULL;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
}

// Grows an ordered map to new_alloc slots, keeping its entries in order.
// Returns false (map untouched) if the allocation ran code that changed it.
static bool map_grow_ordered(nx_map_t *map, size_t new_alloc) {
    nx_map_elem_t *old_table = map->table;
    size_t old_alloc = map->alloc;
    size_t used = map->used;
    assert(new_alloc > old_alloc);
    if (old_table != NULL) {
        // Growing in place never collects, so nothing else can run.
        nx_map_elem_t *t = m_renew_maybe(nx_map_elem_t, old_table, old_alloc, new_alloc, false);
        if (t != NULL) {
            memset(&t[old_alloc], 0, (new_alloc - old_alloc) * sizeof(nx_map_elem_t));
            map->alloc = new_alloc;
            return true;
        }
    }
    // Moving: a fresh table rather than a moving resize, because the
    // allocation may collect, and a finaliser could free or change the old
    // table while a resize still had to copy from it.
    nx_map_elem_t *new_table = m_new0(nx_map_elem_t, new_alloc);
    if (!table_unchanged(map, old_table, old_alloc, used)) {
        m_del(nx_map_elem_t, new_table, new_alloc);
        return false;
    }
    if (used > 0) {
        memcpy(new_table, old_table, used * sizeof(nx_map_elem_t));
    }
    map->table = new_table;
    map->alloc = new_alloc;
    if (old_table != NULL) {
        m_del(nx_map_elem_t, old_table, old_alloc);
    }
    return true;
}

// Grows a hash map to the next table size. The keys are hashed into a new
// table that only this function knows about; while they are placed, each
// new slot's value holds the index of the key's old slot. Only when all are
// placed are the values copied across and each key checked against its old
// slot, so the new table reflects the map exactly as it is at the moment it
// is installed. Keys of a map are distinct, so placing them needs no
// comparisons, only hashing.
// Returns false, map untouched, if code run by hashing or allocating changed
// the map (the caller looks at it afresh). An exception leaves it untouched.
static bool map_grow_hashed(nx_map_t *map) {
    nx_map_elem_t *old_table = map->table;
    size_t old_alloc = map->alloc;
    size_t new_alloc = get_hash_alloc_greater_or_equal_to(nx_size_add(old_alloc, 1));
    nx_map_elem_t *new_table = m_new0(nx_map_elem_t, new_alloc);
    if (map->table != old_table || map->alloc != old_alloc) {
        goto changed;
    }
    {
        size_t placed = 0;
        bool all_qstrs = true;
        for (size_t i = 0; i < old_alloc; i++) {
            nx_obj_t key = old_table[i].key;
            if (key_is_marker(key)) {
                continue;
            }
            size_t hash = key_hash(key);
            if (map->table != old_table || map->alloc != old_alloc) {
                goto changed;  // the old table may be gone: read nothing more from it
            }
            size_t pos = probe_first_empty(new_table, hash, new_alloc);
            new_table[pos].key = key;
            new_table[pos].value = NX_OBJ_NEW_SMALL_INT(i);
            placed++;
            if (!nx_obj_is_qstr(key)) {
                all_qstrs = false;
            }
        }
        if (placed != map->used) {
            goto changed;
        }
        for (size_t j = 0; j < new_alloc; j++) {
            nx_obj_t key = new_table[j].key;
            if (key == NX_OBJ_NULL) {
                continue;
            }
            size_t i = (size_t)NX_OBJ_SMALL_INT_VALUE(new_table[j].value);
            if (old_table[i].key != key) {
                goto changed;
            }
            new_table[j].value = old_table[i].value;
        }
        map->table = new_table;
        map->alloc = new_alloc;
        map->all_keys_are_qstrs = all_qstrs;
        if (old_table != NULL) {
            m_del(nx_map_elem_t, old_table, old_alloc);
        }
        return true;
    }
changed:
    m_del(nx_map_elem_t, new_table, new_alloc);
    return false;
}

static bool map_grow(nx_map_t *map) {
    if (!map->is_ordered) {
        return map_grow_hashed(map);
    }
    if (!map_grow_ordered(map, get_hash_alloc_greater_or_equal_to(nx_size_add(map->alloc, 1)))) {
        return false;
    }
    // As for a hash map, growth recomputes the all-qstrs flag.
    bool all_qstrs = true;
    for (size_t i = 0; i < map->used; i++) {
        all_qstrs = all_qstrs && nx_obj_is_qstr(map->table[i].key);
    }
    map->all_keys_are_qstrs = all_qstrs;
    return true;
}

void nx_map_rehash(nx_map_t *map) {
    assert(!map->is_fixed);
    if (map->is_fixed) {
        return;
    }
    // Repeats only when code run by hashing changed the map meanwhile.
    while (!map_grow(map)) {
    }
}

static nx_map_elem_t *map_lookup_ordered(nx_map_t *map, nx_obj_t key, nx_map_lookup_kind_t kind, bool by_value) {
    for (;;) {
        nx_map_elem_t *table = map->table;
        size_t alloc = map->alloc;
        size_t used = map->used;
        size_t i = 0;
        bool restart = false;
        for (; i < used; i++) {
            nx_obj_t k = table[i].key;
            if (k == key) {
                break;
            }
            if (by_value && !keys_differ_without_compare(k, key)) {
                bool eq = nx_obj_equal(k, key);
                if (!table_unchanged(map, table, alloc, used) || table[i].key != k) {
                    restart = true;
                    break;
                }
                if (eq) {
                    break;
                }
            }
        }
        if (restart) {
            continue;
        }
        if (i < used) {
            *lookup_cache_entry(key) = (uint8_t)i;
            if (kind & NX_MAP_LOOKUP_REMOVE_IF_FOUND) {
                // Close the gap; the freed last slot carries the removed value.
                nx_obj_t value = table[i].value;
                memmove(&table[i], &table[i + 1], (used - 1 - i) * sizeof(nx_map_elem_t));
                map->used = used - 1;
                table[used - 1].key = NX_OBJ_NULL;
                table[used - 1].value = value;
                return &table[used - 1];
            }
            return &table[i];
        }
        if (!(kind & NX_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
            return NULL;
        }
        if (used == alloc) {
            if (!map_grow_ordered(map, nx_size_add(alloc, 4))) {
                continue;  // growing ran code that changed the map: look again
            }
            table = map->table;
        }
        nx_map_elem_t *slot = &table[used];
        if (map->is_watched) {
            nx_global_names_changed();
        }
        map->used = used + 1;
        slot->key = key;
        slot->value = NX_OBJ_NULL;
        if (!nx_obj_is_qstr(key)) {
            map->all_keys_are_qstrs = 0;
        }
        return slot;
    }
}

// Puts a key known to be absent into a hash table with a free slot.
static nx_map_elem_t *map_insert_new(nx_map_t *map, nx_map_elem_t *slot, nx_obj_t key) {
    if (map->is_watched) {
        nx_global_names_changed();
    }
    map->used++;
    slot->key = key;
    slot->value = NX_OBJ_NULL;
    if (!nx_obj_is_qstr(key)) {
        map->all_keys_are_qstrs = 0;
    }
    return slot;
}

// A hash table of DOUBLE_HASH_MIN_ALLOC slots or more grows before a new
// key would fill more than 7/8 of it: a probe for an absent key walks about
// 1 / (1 - load) slots, and so without room every add and every miss would
// walk most of a nearly full table.
static inline bool table_needs_room(size_t used, size_t alloc) {
    return alloc >= DOUBLE_HASH_MIN_ALLOC && used >= alloc - alloc / 8;
}

static nx_map_elem_t *map_lookup_hashed(nx_map_t *map, nx_obj_t key, nx_map_lookup_kind_t kind, bool by_value) {
    const bool adding = (kind & NX_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    const bool removing = (kind & NX_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;
    size_t hash = 0;
    bool have_hash = false;
    for (;;) {
        if (map->alloc == 0) {
            if (!adding) {
                return NULL;
            }
            map_grow_hashed(map);
            continue;
        }
        if (!have_hash) {
            hash = key_hash(key);
            have_hash = true;
            continue;  // hashing may have run code that changed the map
        }
        nx_map_elem_t *table = map->table;
        size_t alloc = map->alloc;
        size_t used = map->used;
        size_t pos;
        nx_map_elem_t *avail;
        switch (probe_hashed(map, table, alloc, used, key, hash, by_value, &pos, &avail)) {
            case PROBE_FOUND: {
                *lookup_cache_entry(key) = (uint8_t)pos;
                nx_map_elem_t *slot = &table[pos];
                if (removing) {
                    map->used = used - 1;
                    slot->key =
                        removed_slot_marker(used - 1, alloc, table[probe_advance(pos, 1, alloc)].key == NX_OBJ_NULL);
                }
                return slot;
            }
            case PROBE_ABSENT:
                if (!adding) {
                    return NULL;
                }
                // Code run by a comparison may have refilled the deleted slot.
                if (!key_is_marker(avail->key)) {
                    continue;
                }
                if (!table_needs_room(used, alloc)) {
                    return map_insert_new(map, avail, key);
                }
                [[fallthrough]];
            case PROBE_FULL:
                if (!adding) {
                    return NULL;
                }
                if (map_grow_hashed(map)) {
                    // The map is as it was, only larger: the key is still
                    // absent, so it goes into the first empty slot.
                    table = map->table;
                    alloc = map->alloc;
                    pos = probe_first_empty(table, hash, alloc);
                    return map_insert_new(map, &table[pos], key);
                }
                continue;
            case PROBE_RESTART:
                continue;
        }
    }
}

// An instance of a user class: its own __eq__ may make it equal a string.
static inline bool is_user_instance(nx_obj_t key) {
    return nx_obj_is_obj(key) && nx_obj_is_instance_type(((const nx_obj_base_t *)NX_OBJ_TO_PTR(key))->type);
}

// A plain lookup of a qstr in a hash map whose keys are all qstrs (names in
// globals, instances and classes): keys compare as words, no code can run,
// so the probe needs none of the checks of the general loop.
static nx_map_elem_t *map_find_qstr(nx_map_t *map, nx_obj_t key) {
    size_t alloc = map->alloc;
    if (alloc == 0) {
        return NULL;
    }
    nx_map_elem_t *table = map->table;
    if (alloc < DOUBLE_HASH_MIN_ALLOC) {
        // A key is in at most one slot: a small table is read whole, with
        // no hash, which costs less than a probe when the key is absent
        // (an attribute of the class looked for in an instance's table).
        for (size_t pos = 0; pos < alloc; pos++) {
            if (table[pos].key == key) {
                *lookup_cache_entry(key) = (uint8_t)pos;
                return &table[pos];
            }
        }
        return NULL;
    }
    size_t hash = qstr_hash_fast(NX_OBJ_QSTR_VALUE(key));
    size_t start = home_slot(hash, alloc);
    size_t pos = start;
    size_t stride = 0;
    for (;;) {
        nx_obj_t k = table[pos].key;
        if (k == key) {
            *lookup_cache_entry(key) = (uint8_t)pos;
            return &table[pos];
        }
        if (k == NX_OBJ_NULL) {
            return NULL;
        }
        if (stride == 0) {
            stride = nx_map_probe_stride(hash, alloc);
        }
        pos = probe_advance(pos, stride, alloc);
        if (pos == start) {
            return NULL;
        }
    }
}

// An add of a qstr to a hash map whose keys are all qstrs (attribute and
// global stores): the probe of map_find_qstr, and when the key is absent it
// goes where the general loop puts it (the first deleted slot of the probe,
// else the empty slot that ends it, else into the grown table). Only the
// growth runs other code, and map_grow_hashed looks after that.
static nx_map_elem_t *map_add_qstr(nx_map_t *map, nx_obj_t key) {
    size_t hash = qstr_hash_fast(NX_OBJ_QSTR_VALUE(key));
    for (;;) {
        size_t alloc = map->alloc;
        if (alloc == 0) {
            map_grow_hashed(map);
            continue;
        }
        nx_map_elem_t *table = map->table;
        size_t start = home_slot(hash, alloc);
        size_t pos = start;
        size_t stride = 0;
        nx_map_elem_t *avail = NULL;
        for (;;) {
            nx_obj_t k = table[pos].key;
            if (k == key) {
                *lookup_cache_entry(key) = (uint8_t)pos;
                return &table[pos];
            }
            if (k == NX_OBJ_NULL) {
                if (table_needs_room(map->used, alloc)) {
                    break;
                }
                return map_insert_new(map, avail != NULL ? avail : &table[pos], key);
            }
            if (k == NX_OBJ_SENTINEL && avail == NULL) {
                avail = &table[pos];
            }
            if (stride == 0) {
                stride = nx_map_probe_stride(hash, alloc);
            }
            pos = probe_advance(pos, stride, alloc);
            if (pos == start) {
                break;
            }
        }
        if (avail != NULL && !table_needs_room(map->used, alloc)) {
            return map_insert_new(map, avail, key);
        }
        if (map_grow_hashed(map)) {
            table = map->table;
            pos = probe_first_empty(table, hash, map->alloc);
            return map_insert_new(map, &table[pos], key);
        }
    }
}

nx_map_elem_t *nx_map_lookup(nx_map_t *map, nx_obj_t key, nx_map_lookup_kind_t kind) {
    // A fixed map can only be read.
    if (map->is_fixed) {
        assert(kind == NX_MAP_LOOKUP);
        kind = NX_MAP_LOOKUP;
    }
    // The two markers are never keys.
    if (key_is_marker(key)) {
        assert(kind == NX_MAP_LOOKUP);
        return NULL;
    }

    // The cache is a hint: the slot where this word was last found in any map.
    if (!(kind & NX_MAP_LOOKUP_REMOVE_IF_FOUND) && map->alloc > 0) {
        size_t pos = home_slot(*lookup_cache_entry(key), map->alloc);
        if ((!map->is_ordered || pos < map->used) && map->table[pos].key == key) {
            return &map->table[pos];
        }
    }

    // How to compare: words only when every key and this key are qstrs.
    bool by_value = true;
    if (map->all_keys_are_qstrs) {
        if (nx_obj_is_qstr(key)) {
            by_value = false;
        } else if (!map->is_fixed && !nx_obj_is_exact_type(key, &nx_type_str) && !is_user_instance(key) &&
                   !(kind & NX_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
            // Only qstr keys are present, and nothing else can equal one
            // (an instance of a user class, a str subclass among them, may:
            // it is compared). A fixed map's flag is set whatever its keys
            // are, so it is never trusted to reject a key.
            return NULL;
        }
    }

    if (map->is_ordered) {
        return map_lookup_ordered(map, key, kind, by_value);
    }
    if (!by_value && kind == NX_MAP_LOOKUP) {
        return map_find_qstr(map, key);
    }
    if (!by_value && kind == NX_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        return map_add_qstr(map, key);
    }
    return map_lookup_hashed(map, key, kind, by_value);
}

// ---- Sets -------------------------------------------------------------------

void nx_set_init(nx_set_t *set, size_t n) {
    nx_obj_t *table = NULL;
    if (n > 0) {
        table = m_new0(nx_obj_t, n);
    }
    set->alloc = n;
    set->used = 0;
    set->table = table;
}

void nx_set_clear(nx_set_t *set) {
    if (set->table != NULL) {
        m_del(nx_obj_t, set->table, set->alloc);
    }
    set->alloc = 0;
    set->used = 0;
    set->table = NULL;
}

static inline size_t set_table_blocks(size_t alloc) {
    return (nx_size_mul_add(alloc, sizeof(nx_obj_t), BYTES_PER_BLOCK - 1)) / BYTES_PER_BLOCK;
}

// The slot count a set grows to: the next size of the table, or a later
// one whose table takes no more heap blocks (a set's slots are one word,
// so 2 and 4 slots, or 6 and 8, cost the same).
static size_t set_grown_alloc(size_t old_alloc) {
    size_t a = get_hash_alloc_greater_or_equal_to(nx_size_add(old_alloc, 1));
    while (a < SIZE_MAX / 2) {
        size_t next = get_hash_alloc_greater_or_equal_to(a + 1);
        if (set_table_blocks(next) > set_table_blocks(a)) {
            break;
        }
        a = next;
    }
    return a;
}

// Grows a set into a new table built aside, as for maps. Returns false, set
// untouched, if code run by hashing or allocating changed the set.
static bool set_grow(nx_set_t *set) {
    nx_obj_t *old_table = set->table;
    size_t old_alloc = set->alloc;
    size_t used = set->used;
    size_t new_alloc = set_grown_alloc(old_alloc);
    nx_obj_t *new_table = m_new0(nx_obj_t, new_alloc);
    size_t placed = 0;
    if (!table_unchanged(set, old_table, old_alloc, used)) {
        goto changed;
    }
    for (size_t i = 0; i < old_alloc; i++) {
        nx_obj_t key = old_table[i];
        if (key_is_marker(key)) {
            continue;
        }
        size_t hash = key_hash(key);
        if (!table_unchanged(set, old_table, old_alloc, used) || old_table[i] != key) {
            goto changed;
        }
        new_table[probe_first_empty(new_table, hash, new_alloc)] = key;
        placed++;
    }
    if (placed != used) {
        goto changed;
    }
    set->table = new_table;
    set->alloc = new_alloc;
    if (old_table != NULL) {
        m_del(nx_obj_t, old_table, old_alloc);
    }
    return true;
changed:
    m_del(nx_obj_t, new_table, new_alloc);
    return false;
}

void nx_set_rehash(nx_set_t *set) {
    while (!set_grow(set)) {
    }
}

static inline void set_mark_removed(nx_set_t *set, size_t pos) {
    set->used--;
    set->table[pos] = removed_slot_marker(set->used, set->alloc, set->table[probe_advance(pos, 1, set->alloc)] == NX_OBJ_NULL);
}

static nx_obj_t set_insert_new(nx_set_t *set, nx_obj_t *slot, nx_obj_t key) {
    set->used++;
    *slot = key;
    return key;
}

nx_obj_t nx_set_lookup(nx_set_t *set, nx_obj_t key, nx_map_lookup_kind_t kind) {
    const bool adding = (kind & NX_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    const bool removing = (kind & NX_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;
    assert(!key_is_marker(key) || !adding);
    if (key_is_marker(key)) {
        return NX_OBJ_NULL;
    }
    size_t hash = 0;
    bool have_hash = false;
    for (;;) {
        if (set->alloc == 0) {
            if (!adding) {
                return NX_OBJ_NULL;
            }
            set_grow(set);
            continue;
        }
        if (!have_hash) {
            hash = key_hash(key);
            have_hash = true;
            continue;  // hashing may have run code that changed the set
        }
        nx_obj_t *table = set->table;
        size_t alloc = set->alloc;
        size_t used = set->used;
        size_t pos;
        nx_obj_t *avail;
        switch (probe_hashed(set, table, alloc, used, key, hash, true, &pos, &avail)) {
            case PROBE_FOUND: {
                nx_obj_t member = table[pos];
                if (removing) {
                    set_mark_removed(set, pos);
                }
                return member;
            }
            case PROBE_ABSENT:
                if (!adding) {
                    return NX_OBJ_NULL;
                }
                // Code run by a comparison may have refilled the deleted slot.
                if (!key_is_marker(*avail)) {
                    continue;
                }
                if (!table_needs_room(used, alloc)) {
                    return set_insert_new(set, avail, key);
                }
                [[fallthrough]];
            case PROBE_FULL:
                if (!adding) {
                    return NX_OBJ_NULL;
                }
                if (set_grow(set)) {
                    table = set->table;
                    alloc = set->alloc;
                    pos = probe_first_empty(table, hash, alloc);
                    return set_insert_new(set, &table[pos], key);
                }
                continue;
            case PROBE_RESTART:
                continue;
        }
    }
}

nx_obj_t nx_set_remove_first(nx_set_t *set) {
    for (size_t pos = 0; pos < set->alloc; pos++) {
        if (NX_SET_SLOT_IS_FILLED(set, pos)) {
            nx_obj_t member = set->table[pos];
            set_mark_removed(set, pos);
            return member;
        }
    }
    return NX_OBJ_NULL;
}
