// The collector: block accounting, reachability, finalisers, heap growth
// and give-back, resizing, and a randomised model test.
#include <random>
#include <vector>

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "supervisor/port.h"
#include "test_support.h"

namespace {

// A pointer kept where the collector cannot see it. Each get() recomputes
// the address, so no copy of it lingers in a register across a collection.
struct Hidden {
    volatile uintptr_t bits;
    explicit Hidden(const void *p) : bits((uintptr_t)p ^ 0x5a5a5a5au) {}
    Hidden(const Hidden &o) : bits(o.bits) {}
    __attribute__((noinline)) void *get() const {
        uintptr_t b = bits;
        __asm__ volatile("" : "+r"(b));
        return (void *)(b ^ 0x5a5a5a5au);
    }
};

// Overwrites dead stack below the caller, so stale copies of pointers do
// not keep objects alive.
__attribute__((noinline)) void clear_stack() {
    volatile char buf[16384];
    for (size_t i = 0; i < sizeof(buf); i++) {
        buf[i] = 0;
    }
}

// Clears the dead stack of earlier calls from the caller's frame, then
// collects.
#define collect()      \
    do {               \
        clear_stack(); \
        gc_collect();  \
    } while (0)

// A collection from the root set alone (state record, value stack): shows
// what the heap's own pointers keep alive, free of stale machine-stack words.
void collect_roots_only() {
    gc_collect_start();
    gc_collect_root_set();
    gc_collect_end();
}

bool is_live(const void *p) {
    return gc_nbytes(p) != 0;
}

// A root slot the collector scans: an entry of the __main__ dict.
nx_obj_t root_dict() {
    if (NX_STATE_VM(dict_main) == NULL) {
        NX_STATE_VM(dict_main) = (nx_obj_dict_t *)NX_OBJ_TO_PTR(nx_obj_new_dict(0));
    }
    return NX_OBJ_FROM_PTR(NX_STATE_VM(dict_main));
}
void set_root(int slot, nx_obj_t value) {
    nx_obj_dict_store(root_dict(), NX_OBJ_NEW_SMALL_INT(slot), value);
}
nx_obj_t get_root(int slot) {
    return nx_obj_dict_get(root_dict(), NX_OBJ_NEW_SMALL_INT(slot));
}

// An object with a finaliser whose behaviour the test chooses.
struct fin_obj_t {
    nx_obj_base_t base;
    nx_obj_t ref;
    int action;
};
enum { FIN_NOTHING, FIN_RAISE, FIN_COLLECT, FIN_ALLOC };
int finalised_count;

nx_obj_t fin_del(nx_obj_t self_in) {
    fin_obj_t *self = (fin_obj_t *)NX_OBJ_TO_PTR(self_in);
    finalised_count++;
    switch (self->action) {
        case FIN_RAISE:
            nx_raise_ValueError(NX_ERROR_TEXT("name too long"));
        case FIN_COLLECT:
            gc_collect();
            break;
        case FIN_ALLOC:
            m_malloc(16);
            break;
    }
    return nx_const_none;
}
NX_DEFINE_CONST_FUN_OBJ_1(fin_del_obj, fin_del);
const nx_rom_map_elem_t fin_locals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___del__), NX_ROM_PTR(&fin_del_obj)},
};
NX_DEFINE_CONST_DICT(fin_locals, fin_locals_table);
NX_DEFINE_CONST_OBJ_TYPE(fin_type, NX_QSTR_object, NX_TYPE_FLAG_NONE, locals_dict, &fin_locals);

__attribute__((noinline)) Hidden make_fin(int action, nx_obj_t ref) {
    fin_obj_t *o = nx_obj_malloc_with_finaliser(fin_obj_t, &fin_type);
    o->ref = ref;
    o->action = action;
    return Hidden(o);
}

class GcTest : public NxHeapTest {};

TEST_F(GcTest, BlockCountsFollowSize) {
    struct {
        size_t bytes, blocks;
    } cases[] = {{1, 1}, {16, 1}, {17, 2}, {32, 2}, {33, 3}, {100, 7}};
    for (auto &c : cases) {
        void *p = gc_alloc(c.bytes, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(gc_nbytes(p), c.blocks * 16) << c.bytes;
        EXPECT_EQ((uintptr_t)p % 16, 0u);
    }
    EXPECT_EQ(gc_alloc(0, 0), nullptr);
}

// Any first area, down to none at all, sets up without a failed check: one
// of GC_AREA_MIN_BYTES or more holds blocks wherever it starts; a smaller
// one may be empty, and allocations then grow the heap by a new area.
TEST_F(GcTest, TinyFirstAreas) {
    gc_deinit();  // the fixture's heap; cleanup after the test finds none
    uint8_t *buf = (uint8_t *)port_malloc(256, false);
    ASSERT_NE(buf, nullptr);
    for (size_t offset = 0; offset < BYTES_PER_BLOCK; offset++) {
        for (size_t size = 0; size <= GC_AREA_MIN_BYTES + 2 * BYTES_PER_BLOCK; size++) {
            gc_init(buf + offset, buf + offset + size);
            gc_info_t info;
            gc_info(&info);
            if (size >= GC_AREA_MIN_BYTES) {
                EXPECT_GE(info.total, BLOCKS_PER_ATB * BYTES_PER_BLOCK) << offset << " " << size;
            }
            EXPECT_LE(info.total, size) << offset << " " << size;
            void *p = gc_alloc(24, 0);
            ASSERT_NE(p, nullptr) << offset << " " << size;
            EXPECT_GE(gc_nbytes(p), 24u);
            gc_deinit();
        }
    }
    port_free(buf);
}

TEST_F(GcTest, AllocationsComeBackZeroed) {
    uint8_t *p = (uint8_t *)gc_alloc(64, 0);
    memset(p, 0xff, 64);
    gc_free(p);
    uint8_t *q = (uint8_t *)gc_alloc(64, 0);
    for (int i = 0; i < 64; i++) {
        ASSERT_EQ(q[i], 0) << i;
    }
    // Growth in place zeroes the added blocks too.
    memset(q, 0xee, 64);
    uint8_t *r = (uint8_t *)gc_alloc(32, 0);
    gc_free(r);
    q = (uint8_t *)gc_realloc(q, 64, false);
    uint8_t *s = (uint8_t *)gc_realloc(q, 96, false);
    if (s != nullptr) {
        for (int i = 64; i < 96; i++) {
            ASSERT_EQ(s[i], 0) << i;
        }
    }
}

TEST_F(GcTest, DeepNestingSurvivesCollection) {
    // 200 nested lists: deeper than the 64-entry mark stack.
    nx_obj_t outer = nx_obj_new_list(0, NULL);
    set_root(0, outer);
    nx_obj_t cur = outer;
    for (int i = 0; i < 200; i++) {
        nx_obj_t inner = nx_obj_new_list(0, NULL);
        nx_obj_list_append(cur, NX_OBJ_NEW_SMALL_INT(i));
        nx_obj_list_append(cur, inner);
        cur = inner;
    }
    cur = NX_OBJ_NULL;
    collect();
    // Fill the heap with garbage so that anything wrongly freed is reused.
    for (int i = 0; i < 200; i++) {
        uint8_t *junk = (uint8_t *)m_malloc_maybe(48);
        if (junk != nullptr) {
            memset(junk, 0x77, 48);
        }
    }
    nx_obj_t l = get_root(0);
    for (int i = 0; i < 200; i++) {
        size_t len;
        nx_obj_t *items;
        nx_obj_list_get(l, &len, &items);
        ASSERT_EQ(len, 2u) << i;
        ASSERT_EQ(items[0], NX_OBJ_NEW_SMALL_INT(i));
        l = items[1];
        ASSERT_TRUE(nx_obj_is_exact_type(l, &nx_type_list));
    }
}

TEST_F(GcTest, WideObjectsAreMarkedWithoutOverflow) {
    // A list of many lists, each holding objects of its own: scanning the
    // outer list fills the mark stack many times over; the scan resumes where
    // it stopped, so nothing is left for a rescan, and everything survives.
    nx_obj_t outer = nx_obj_new_list(0, NULL);
    set_root(0, outer);
    for (int i = 0; i < 800; i++) {
        nx_obj_t inner = nx_obj_new_list(0, NULL);
        for (int j = 0; j < 3; j++) {
            nx_obj_list_append(inner, nx_obj_new_list(0, NULL));
        }
        nx_obj_list_append(outer, inner);
    }
    clear_stack();
    gc_collect_start();
    gc_collect_root_set();
    EXPECT_EQ(NX_STATE_MEM(gc_stack_overflow), 0);
    gc_collect_end();
    size_t len;
    nx_obj_t *items;
    nx_obj_list_get(get_root(0), &len, &items);
    ASSERT_EQ(len, 800u);
    for (size_t i = 0; i < len; i++) {
        size_t n;
        nx_obj_t *inner;
        nx_obj_list_get(items[i], &n, &inner);
        ASSERT_EQ(n, 3u);
        for (size_t j = 0; j < n; j++) {
            ASSERT_TRUE(is_live(NX_OBJ_TO_PTR(inner[j])));
        }
    }
}

TEST_F(GcTest, InteriorPointerDoesNotKeepAlive) {
    // The holder is rooted first; the target is referenced only through a
    // pointer to its second word.
    uintptr_t *holder = (uintptr_t *)m_malloc(16);
    set_root(1, NX_OBJ_FROM_PTR(holder));
    Hidden h = [&] {
        uint8_t *p = (uint8_t *)m_malloc(32);
        holder[0] = (uintptr_t)p + 4;
        return Hidden(p);
    }();
    holder = nullptr;
    collect_roots_only();
    EXPECT_FALSE(is_live(h.get()));
}

TEST_F(GcTest, HeadPointerKeepsAliveAndUnscannedBufferDoesNot) {
    uintptr_t *scanned = (uintptr_t *)m_malloc(16);
    set_root(1, NX_OBJ_FROM_PTR(scanned));
    uintptr_t *raw = (uintptr_t *)m_malloc_without_collect(16);
    set_root(2, NX_OBJ_FROM_PTR(raw));
    Hidden target = [&] {
        void *p = m_malloc(32);
        scanned[0] = (uintptr_t)p;
        return Hidden(p);
    }();
    Hidden target2 = [&] {
        void *p = m_malloc(32);
        raw[0] = (uintptr_t)p;
        return Hidden(p);
    }();
    scanned = raw = nullptr;
    collect_roots_only();
    EXPECT_TRUE(is_live(target.get()));
    EXPECT_FALSE(is_live(target2.get()));
}

__attribute__((noinline)) void check_stack_root_survives() {
    volatile uintptr_t local = (uintptr_t)m_malloc(48);
    memset((void *)local, 0x3c, 48);
    gc_collect();
    for (int i = 0; i < 100; i++) {
        memset(m_malloc(48), 0x11, 48);
    }
    EXPECT_TRUE(is_live((void *)local));
    EXPECT_EQ(((uint8_t *)local)[47], 0x3c);
}

TEST_F(GcTest, MachineStackIsARoot) {
    check_stack_root_survives();
}

TEST_F(GcTest, RaisingFinaliserIsReportedAndObjectFreed) {
    finalised_count = 0;
    Hidden h = make_fin(FIN_RAISE, NX_OBJ_NULL);
    nx_test_console_capture_start();
    collect_roots_only();
    std::string out = nx_test_console_capture_stop();
    EXPECT_EQ(finalised_count, 1);
    EXPECT_NE(out.find("ValueError"), std::string::npos) << out;
    EXPECT_FALSE(is_live(h.get()));
    // The collection completed: the heap is usable.
    EXPECT_NE(m_malloc(64), nullptr);
}

TEST_F(GcTest, FinaliserRunsOnceAndCannotAllocateOrCollect) {
    finalised_count = 0;
    Hidden a = make_fin(FIN_COLLECT, NX_OBJ_NULL);
    Hidden b = make_fin(FIN_ALLOC, NX_OBJ_NULL);
    nx_test_console_capture_start();
    collect_roots_only();
    std::string out = nx_test_console_capture_stop();
    EXPECT_EQ(finalised_count, 2);
    EXPECT_NE(out.find("MemoryError"), std::string::npos) << out;
    EXPECT_FALSE(is_live(a.get()));
    EXPECT_FALSE(is_live(b.get()));
    collect();
    EXPECT_EQ(finalised_count, 2);
}

// A finaliser that stores an object reachable only from the dying object
// into a live list: that object must survive, not dangle.
nx_obj_t store_del(nx_obj_t self_in) {
    fin_obj_t *self = (fin_obj_t *)NX_OBJ_TO_PTR(self_in);
    nx_obj_list_append(get_root(0), self->ref);
    return nx_const_none;
}
NX_DEFINE_CONST_FUN_OBJ_1(store_del_obj, store_del);
const nx_rom_map_elem_t store_locals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___del__), NX_ROM_PTR(&store_del_obj)},
};
NX_DEFINE_CONST_DICT(store_locals, store_locals_table);
NX_DEFINE_CONST_OBJ_TYPE(store_type, NX_QSTR_object, NX_TYPE_FLAG_NONE, locals_dict, &store_locals);

TEST_F(GcTest, FinaliserStoringDeadObjectLeavesNoDanglingPointer) {
    // The live list has room, so the finaliser does not need to allocate.
    nx_obj_t live = nx_obj_new_list(0, NULL);
    set_root(0, live);
    Hidden h = [] {
        nx_obj_t payload = nx_obj_new_list(3, NULL);
        fin_obj_t *o = nx_obj_malloc_with_finaliser(fin_obj_t, &store_type);
        o->ref = payload;
        return Hidden(o);
    }();
    (void)h;
    collect_roots_only();
    size_t len;
    nx_obj_t *items;
    nx_obj_list_get(get_root(0), &len, &items);
    ASSERT_EQ(len, 1u);
    nx_obj_t payload = items[0];
    EXPECT_TRUE(is_live(NX_OBJ_TO_PTR(payload)));
    EXPECT_TRUE(nx_obj_is_exact_type(payload, &nx_type_list));
    // And it stays valid across more allocation and collections.
    for (int i = 0; i < 50; i++) {
        memset(m_malloc(32), 0x66, 32);
    }
    collect();
    EXPECT_TRUE(nx_obj_is_exact_type(payload, &nx_type_list));
    EXPECT_EQ(nx_obj_len(payload), NX_OBJ_NEW_SMALL_INT(3));
}

TEST_F(GcTest, ReallocInPlaceAndShrink) {
    void *p = gc_alloc(32, 0);
    void *grown = gc_realloc(p, 64, false);
    EXPECT_EQ(grown, p);  // free blocks follow
    void *blocker = gc_alloc(16, 0);
    (void)blocker;
    void *shrunk = gc_realloc(p, 16, false);
    EXPECT_EQ(shrunk, p);
    EXPECT_EQ(gc_nbytes(p), 16u);
    // Growing into a used neighbour without moving fails and keeps p.
    void *q = gc_alloc(16, 0);
    void *r = gc_alloc(16, 0);
    (void)r;
    EXPECT_EQ(gc_realloc(q, 48, false), nullptr);
    EXPECT_EQ(gc_nbytes(q), 16u);
    // With moving allowed the contents come along.
    memset(q, 0x42, 16);
    uint8_t *moved = (uint8_t *)gc_realloc(q, 48, true);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved[15], 0x42);
    EXPECT_EQ(moved[16], 0);
}

TEST_F(GcTest, NestedCollectRequestIsIgnored) {
    gc_collect_start();
    gc_collect();  // must return at once
    gc_collect_end();
    EXPECT_FALSE(gc_is_locked());
}

TEST_F(GcTest, LockedHeapRefusesAllocation) {
    gc_lock();
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    nx_obj_t exc = nx_test_catch_call([] { m_malloc(16); });
    gc_unlock();
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_MemoryError));
    EXPECT_NE(gc_alloc(16, 0), nullptr);
}

TEST_F(GcTest, MemoryErrorNamesTheSize) {
    nx_obj_t exc = nx_test_catch_call([] { m_malloc(10 * 1024 * 1024); });
    EXPECT_EQ(nx_test_exc_text(exc), "MemoryError: memory allocation failed, allocating 10485760 bytes");
}

class GcSmallHeapTest : public NxHeapTest {
protected:
    size_t heap_bytes() const override {
        return 8192;
    }
};

TEST_F(GcSmallHeapTest, DisabledAutoCollectGrowsHeapAndGivesAreaBack) {
    EXPECT_EQ(gc_area_count(), 1u);
    gc_info_t before;
    gc_info(&before);
    NX_STATE_MEM(gc_auto_collect_enabled) = 0;
    // Allocate garbage until the first area cannot hold more.
    for (int i = 0; i < 600; i++) {
        ASSERT_NE(m_malloc(16), nullptr);
    }
    EXPECT_GE(gc_area_count(), 2u);
    gc_info_t grown;
    gc_info(&grown);
    EXPECT_GT(grown.total, before.total);
    // An explicit collection still collects; the emptied areas go back.
    NX_STATE_MEM(gc_auto_collect_enabled) = 1;
    collect_roots_only();
    EXPECT_EQ(gc_area_count(), 1u);
    gc_info_t after;
    gc_info(&after);
    EXPECT_EQ(after.total, before.total);
}

TEST_F(GcSmallHeapTest, FullHeapCollectsBeforeGrowing) {
    gc_info_t info;
    for (int i = 0; i < 400; i++) {
        ASSERT_NE(m_malloc(16), nullptr);
    }
    // The first area's 8 KB hold this much: no collection, no growth yet.
    EXPECT_EQ(gc_area_count(), 1u);
    for (int i = 0; i < 40000; i++) {
        ASSERT_NE(m_malloc(16), nullptr);
    }
    // 640 KB of garbage later the heap is only as large as a small heap
    // grows to (64 KB, in areas that double it): collections reclaimed the
    // garbage, and growth stopped once the heap was past 64 KB.
    gc_info(&info);
    EXPECT_LT(info.total, 160u * 1024);
    // (The stress build collects before every allocation: garbage never
    // fills its heap, which so never grows here.)
    if (!NIMBEX_GC_STRESS) {
        EXPECT_GE(info.total, 64u * 1024 - 4096);
    }
}

// Live data kept in a list until it takes the given share of the first
// area, then garbage allocated: the heap grows only when a collection
// leaves less than a quarter of it free.
static size_t areas_after_garbage_with_live_share(unsigned percent) {
    nx_obj_t keep = nx_obj_new_list(0, NULL);
    set_root(0, keep);
    gc_info_t info;
    gc_info(&info);
    size_t total = info.total;
    for (;;) {
        gc_info(&info);
        if (info.used * 100 >= total * percent) {
            break;
        }
        nx_obj_list_append(get_root(0), NX_OBJ_FROM_PTR(m_malloc(48)));
    }
    for (int i = 0; i < 20000; i++) {
        m_malloc(16);
    }
    return gc_area_count();
}

class GcMidHeapTest : public NxHeapTest {
protected:
    size_t heap_bytes() const override {
        return 96 * 1024;
    }
};

TEST_F(GcMidHeapTest, HalfLiveHeapCollectsWithoutGrowing) {
    EXPECT_EQ(areas_after_garbage_with_live_share(50), 1u);
}

TEST_F(GcMidHeapTest, MostlyLiveHeapGrowsAfterACollection) {
    if (NIMBEX_GC_STRESS) {
        GTEST_SKIP() << "collections before every allocation: garbage never fills the heap";
    }
    EXPECT_EQ(areas_after_garbage_with_live_share(85), 2u);
}

TEST_F(GcSmallHeapTest, NewAreaIsAboutAsLargeAsTheHeap) {
    gc_info_t before;
    gc_info(&before);
    nx_obj_t keep = nx_obj_new_list(0, NULL);
    set_root(0, keep);
    while (gc_area_count() == 1) {
        nx_obj_list_append(get_root(0), NX_OBJ_FROM_PTR(m_malloc(64)));
    }
    gc_info_t after;
    gc_info(&after);
    size_t added = after.total - before.total;
    EXPECT_GE(added, before.total * 3 / 4);
}

// Where a plain first-fit search (from the search hints of the single-block
// case, every block counted) puts n_blocks, or null when no area has room.
uint8_t *first_fit(size_t n_blocks) {
    for (nx_state_mem_area_t *a = NX_STATE_MEM(gc_last_free_area); a != NULL; a = a->next) {
        size_t run = 0;
        size_t n = a->gc_alloc_table_byte_len * BLOCKS_PER_ATB;
        for (size_t b = a->gc_last_free_atb_index * BLOCKS_PER_ATB; b < n; b++) {
            unsigned kind = (a->gc_alloc_table_start[b / BLOCKS_PER_ATB] >> (2 * (b % BLOCKS_PER_ATB))) & 3;
            run = kind == 0 ? run + 1 : 0;
            if (run == n_blocks) {
                return a->gc_pool_start + (b + 1 - n_blocks) * 16;
            }
        }
    }
    return nullptr;
}

TEST_F(GcTest, AllocationPlacementIsFirstFit) {
    // The search hints for allocations of several blocks only skip ground:
    // every allocation lands where a first-fit search from the start would
    // put it, whatever mix of sizes, frees and resizes came before. The
    // mixes cover every length class of the hints, single blocks among them.
    struct Mix {
        unsigned seed;
        size_t small_max, large_max;  // bytes; one request in four is large
        int steps, period;            // a sweep with nothing held every period steps
    };
    static const Mix mixes[] = {
        {77, 80, 2000, 6000, 1500},
        {5, 16, 260, 6000, 1500},
        {9, 300, 6000, 3000, 300},
        {31, 120, 16 * 300, 3000, 400},
    };
    NX_STATE_MEM(gc_auto_collect_enabled) = 0;
    for (const Mix &mix : mixes) {
        SCOPED_TRACE("seed " + std::to_string(mix.seed));
        std::mt19937 rng(mix.seed);
        std::vector<void *> live;
        for (int step = 0; step < mix.steps; step++) {
            unsigned op = rng() % 4;
            if (op <= 1 || live.empty()) {
                size_t size = rng() % 4 == 0 ? 1 + rng() % mix.large_max : 1 + rng() % mix.small_max;
                uint8_t *expect = first_fit((size + 15) / 16);
                void *p = gc_alloc(size, GC_ALLOC_FLAG_DO_NOT_COLLECT);
                ASSERT_NE(p, nullptr);
                if (expect != nullptr) {
                    ASSERT_EQ(p, expect) << "step " << step << ", " << size << " bytes";
                }
                live.push_back(p);
            } else if (op == 2) {
                size_t k = rng() % live.size();
                gc_free(live[k]);
                live.erase(live.begin() + (long)k);
            } else {
                size_t k = rng() % live.size();
                void *p = gc_realloc(live[k], 1 + rng() % 600, true);
                ASSERT_NE(p, nullptr);
                live[k] = p;
            }
            if (step % mix.period == mix.period - 1) {
                // A sweep with nothing held frees everything and resets the hints.
                collect_roots_only();
                live.clear();
            }
        }
        collect_roots_only();
    }
}

TEST_F(GcTest, RandomisedModel) {
    // The blocks are held only by the test's own vector, which the collector
    // does not see: automatic collection stays off, so a full heap grows.
    NX_STATE_MEM(gc_auto_collect_enabled) = 0;
    std::mt19937 rng(1234);
    struct Live {
        uint8_t *p;
        size_t size;
        uint8_t fill;
    };
    std::vector<Live> live;
    auto check = [&](const Live &l) {
        for (size_t i = 0; i < l.size; i++) {
            if (l.p[i] != l.fill) {
                return false;
            }
        }
        return true;
    };
    for (int step = 0; step < 3000; step++) {
        unsigned op = rng() % 3;
        if (op == 0 || live.empty()) {
            size_t size = 1 + rng() % 200;
            uint8_t *p = (uint8_t *)gc_alloc(size, GC_ALLOC_FLAG_DO_NOT_COLLECT);
            if (p == nullptr) {
                continue;
            }
            uint8_t fill = (uint8_t)(1 + rng() % 250);
            memset(p, fill, size);
            live.push_back({p, size, fill});
        } else if (op == 1) {
            size_t k = rng() % live.size();
            ASSERT_TRUE(check(live[k])) << step;
            gc_free(live[k].p);
            live.erase(live.begin() + (long)k);
        } else {
            size_t k = rng() % live.size();
            size_t size = 1 + rng() % 300;
            uint8_t *p = (uint8_t *)gc_realloc(live[k].p, size, true);
            if (p == nullptr) {
                continue;
            }
            size_t keep = size < live[k].size ? size : live[k].size;
            for (size_t i = 0; i < keep; i++) {
                ASSERT_EQ(p[i], live[k].fill) << step;
            }
            memset(p, live[k].fill, size);
            live[k].p = p;
            live[k].size = size;
        }
        if (step % 100 == 0) {
            // No two live blocks overlap.
            for (size_t i = 0; i < live.size(); i++) {
                for (size_t j = i + 1; j < live.size(); j++) {
                    bool apart = live[i].p + gc_nbytes(live[i].p) <= live[j].p ||
                                 live[j].p + gc_nbytes(live[j].p) <= live[i].p;
                    ASSERT_TRUE(apart) << step;
                }
                ASSERT_GE(gc_nbytes(live[i].p), live[i].size);
            }
        }
    }
    for (auto &l : live) {
        ASSERT_TRUE(check(l));
    }
}

using GcDeathTest = GcTest;

TEST_F(GcDeathTest, AllocationAfterDeinitIsOutsideTheVm) {
    gc_deinit();
    EXPECT_FALSE(gc_alloc_possible());
    // Safe mode with the reason "heap allocation outside the VM" (3).
    EXPECT_EXIT(gc_alloc(16, 0), ::testing::ExitedWithCode(3), "saved word 0xad0003af");
    // Set the heap up again for the fixture's tear-down.
    nx_test_vm_init(64 * 1024);
}

}  // namespace
