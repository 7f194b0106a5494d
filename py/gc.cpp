// The garbage-collected heap: conservative, non-moving mark and sweep.
//
// Each area holds an allocation table (2 bits a block: free, head, tail,
// mark), a finaliser table and a collect table (1 bit a block each) and the
// pool of 16-byte blocks. Further areas come from the outer allocator when an
// allocation fails even after a collection, and go back when a sweep finds
// them empty.
#include "py/gc.h"

#include "py/runtime.h"
#include "py/scheduler.h"
#include "py/stackctrl.h"

#define AT_FREE (0)
#define AT_HEAD (1)
#define AT_TAIL (2)
#define AT_MARK (3)

#define WORDS_PER_BLOCK (BYTES_PER_BLOCK / sizeof(uintptr_t))
#define FREED_POISON (0xa5)

#define AREA_RECORD_SIZE (48 + 4 * NIMBEX_GC_MULTI_HINTS)
static_assert(sizeof(nx_state_mem_area_t) == AREA_RECORD_SIZE, "area record size is part of the growth formula");

// ---- Table access -------------------------------------------------------------

static inline unsigned atb_get_kind(const nx_state_mem_area_t *area, size_t block) {
    return (area->gc_alloc_table_start[block / BLOCKS_PER_ATB] >> (2 * (block % BLOCKS_PER_ATB))) & 3;
}
static inline void atb_set_kind(nx_state_mem_area_t *area, size_t block, unsigned kind) {
    uint8_t *b = &area->gc_alloc_table_start[block / BLOCKS_PER_ATB];
    unsigned shift = 2 * (block % BLOCKS_PER_ATB);
    *b = (uint8_t)((*b & ~(3u << shift)) | (kind << shift));
}
static inline bool ftb_get(const nx_state_mem_area_t *area, size_t block) {
    return (area->gc_finaliser_table_start[block / BLOCKS_PER_FTB] >> (block % BLOCKS_PER_FTB)) & 1;
}
static inline void ftb_set(nx_state_mem_area_t *area, size_t block) {
    area->gc_finaliser_table_start[block / BLOCKS_PER_FTB] |= (uint8_t)(1u << (block % BLOCKS_PER_FTB));
}
static inline void ftb_clear(nx_state_mem_area_t *area, size_t block) {
    area->gc_finaliser_table_start[block / BLOCKS_PER_FTB] &= (uint8_t)~(1u << (block % BLOCKS_PER_FTB));
}
static inline bool ctb_get(const nx_state_mem_area_t *area, size_t block) {
    return (area->gc_collect_table_start[block / BLOCKS_PER_CTB] >> (block % BLOCKS_PER_CTB)) & 1;
}
static inline void ctb_set(nx_state_mem_area_t *area, size_t block) {
    area->gc_collect_table_start[block / BLOCKS_PER_CTB] |= (uint8_t)(1u << (block % BLOCKS_PER_CTB));
}
static inline void ctb_clear(nx_state_mem_area_t *area, size_t block) {
    area->gc_collect_table_start[block / BLOCKS_PER_CTB] &= (uint8_t)~(1u << (block % BLOCKS_PER_CTB));
}

static inline size_t area_num_blocks(const nx_state_mem_area_t *area) {
    return area->gc_alloc_table_byte_len * BLOCKS_PER_ATB;
}
static inline uint8_t *block_ptr(const nx_state_mem_area_t *area, size_t block) {
    return area->gc_pool_start + block * BYTES_PER_BLOCK;
}
static inline size_t block_of(const nx_state_mem_area_t *area, const void *ptr) {
    return (size_t)((const uint8_t *)ptr - area->gc_pool_start) / BYTES_PER_BLOCK;
}
static inline bool area_holds(const nx_state_mem_area_t *area, const void *ptr) {
    return (const uint8_t *)ptr >= area->gc_pool_start && (const uint8_t *)ptr < area->gc_pool_end;
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "table words hold their bytes' blocks from the low end");

// Four table bytes at once (the address is a multiple of 4).
static inline uint32_t table_word(const uint8_t *p) {
    uint32_t w;
    memcpy(&w, p, sizeof(w));
    return w;
}
static inline void set_table_word(uint8_t *p, uint32_t w) {
    memcpy(p, &w, sizeof(w));
}
static inline bool word_aligned(const uint8_t *p) {
    return ((uintptr_t)p & 3) == 0;
}
// A bit at the low bit of each 2-bit field of an ATB word (or byte) whose
// block is free.
static inline uint32_t atb_free_fields(uint32_t w) {
    return ~(w | (w >> 1)) & 0x55555555u;
}

// Length classes of the search hints for several blocks: 2 to 7 blocks one
// by one, then two classes an octave (8, 12, 16, 24, 32, ...). A request for
// n blocks starts from the hint of the longest class length that is at
// most n.
#define MULTI_HINT_EXACT (6)  // classes of lengths 2 to 7
static_assert(NIMBEX_GC_MULTI_HINTS > MULTI_HINT_EXACT && (NIMBEX_GC_MULTI_HINTS - MULTI_HINT_EXACT) % 2 == 0,
              "whole octaves of classes");

typedef struct _multi_hint_lens_t {
    uint16_t len[NIMBEX_GC_MULTI_HINTS];
} multi_hint_lens_t;

static constexpr multi_hint_lens_t make_multi_hint_lens() {
    multi_hint_lens_t t = {};
    for (unsigned k = 0; k < NIMBEX_GC_MULTI_HINTS; k++) {
        unsigned j = k - MULTI_HINT_EXACT;
        t.len[k] = (uint16_t)(k < MULTI_HINT_EXACT ? k + 2 : (2 + j % 2) << (j / 2 + 2));
    }
    return t;
}
static constexpr multi_hint_lens_t multi_hint_lens = make_multi_hint_lens();

static inline size_t multi_hint_len(unsigned k) {
    return multi_hint_lens.len[k];
}

static inline unsigned multi_hint_class(size_t n_blocks) {
    if (n_blocks < 8) {
        return (unsigned)n_blocks - 2;
    }
    unsigned octave = 31 - (unsigned)__builtin_clz((unsigned)n_blocks);  // 2^octave <= n < 2^(octave + 1)
    unsigned k = MULTI_HINT_EXACT + 2 * (octave - 3) + (unsigned)((n_blocks >> (octave - 1)) & 1);
    return k < NIMBEX_GC_MULTI_HINTS ? k : NIMBEX_GC_MULTI_HINTS - 1;
}

static void forget_multi_hints(nx_state_mem_area_t *area) {
    for (unsigned k = 0; k < NIMBEX_GC_MULTI_HINTS; k++) {
        area->gc_multi_free_block[k] = 0;
    }
    area->gc_multi_freed_min = SIZE_MAX;
    area->gc_max_free_run = SIZE_MAX;
}

// Blocks from block on became free: a run they join may start before any
// hint past them, but no longer run that lies wholly before block is new.
// The hints are lowered to it when next read or written.
static inline void multi_hints_freed_from(nx_state_mem_area_t *area, size_t block) {
    if (block < area->gc_multi_freed_min) {
        area->gc_multi_freed_min = block;
    }
}

// Brings the hints up to date with the blocks freed since.
static void multi_hints_apply_freed(nx_state_mem_area_t *area) {
    size_t m = area->gc_multi_freed_min;
    if (m == SIZE_MAX) {
        return;
    }
    for (unsigned k = 0; k < NIMBEX_GC_MULTI_HINTS; k++) {
        if (area->gc_multi_free_block[k] > m) {
            area->gc_multi_free_block[k] = m;
        }
    }
    area->gc_multi_freed_min = SIZE_MAX;
}

// Free blocks next to the run [block, end), counted away from it on one
// side (after: above end, else below block), whole table bytes where they
// are all free; stops once limit is reached.
static size_t free_run_beside(const nx_state_mem_area_t *area, size_t block, size_t end, bool after, size_t limit) {
    const uint8_t *atb = area->gc_alloc_table_start;
    size_t nb = area_num_blocks(area);
    size_t n = 0;
    if (after) {
        for (size_t b = end; n < limit && b < nb;) {
            if (b % BLOCKS_PER_ATB == 0 && b + BLOCKS_PER_ATB <= nb && atb[b / BLOCKS_PER_ATB] == 0) {
                n += BLOCKS_PER_ATB;
                b += BLOCKS_PER_ATB;
            } else if (atb_get_kind(area, b) == AT_FREE) {
                n++;
                b++;
            } else {
                break;
            }
        }
    } else {
        for (size_t b = block; n < limit && b > 0;) {  // the blocks below b
            if (b % BLOCKS_PER_ATB == 0 && atb[b / BLOCKS_PER_ATB - 1] == 0) {
                n += BLOCKS_PER_ATB;
                b -= BLOCKS_PER_ATB;
            } else if (atb_get_kind(area, b - 1) == AT_FREE) {
                n++;
                b--;
            } else {
                break;
            }
        }
    }
    return n;
}

// Free blocks a freed allocation's neighbours are measured over, each side.
#define FREED_RUN_MEASURE (256)

// The blocks [block, block + len) were just freed: the longest run may now
// be the one they joined. The bound stays known when that run is measured
// within a few table bytes on each side, else it is dropped.
static void max_free_run_freed(nx_state_mem_area_t *area, size_t block, size_t len) {
    size_t bound = area->gc_max_free_run;
    if (bound == SIZE_MAX) {
        return;
    }
    size_t left = free_run_beside(area, block, block + len, false, FREED_RUN_MEASURE);
    size_t right = free_run_beside(area, block, block + len, true, FREED_RUN_MEASURE);
    if (left >= FREED_RUN_MEASURE || right >= FREED_RUN_MEASURE) {
        area->gc_max_free_run = SIZE_MAX;
    } else if (left + len + right > bound) {
        area->gc_max_free_run = left + len + right;
    }
}

static nx_state_mem_area_t *area_of(const void *ptr) {
    for (nx_state_mem_area_t *area = &NX_STATE_MEM(area); area != NULL; area = area->next) {
        if (area_holds(area, ptr)) {
            return area;
        }
    }
    return NULL;
}

static inline void poison_blocks(uint8_t *p, size_t n_blocks) {
#if NIMBEX_GC_STRESS
    memset(p, FREED_POISON, n_blocks * BYTES_PER_BLOCK);
#else
    (void)p;
    (void)n_blocks;
#endif
}

// ---- Areas --------------------------------------------------------------------

static void gc_setup_area(nx_state_mem_area_t *area, void *start, void *end) {
    uint8_t *s = (uint8_t *)start;
    uintptr_t e_addr = (uintptr_t)end & ~(uintptr_t)(BYTES_PER_BLOCK - 1);
    // Rounding the end down can take it below a tiny area's start.
    uint8_t *e = e_addr > (uintptr_t)s ? (uint8_t *)e_addr : s;
    size_t total = (size_t)(e - s);
    // One ATB byte costs 1 byte of ATB, half a byte each of FTB and CTB and
    // 64 bytes of pool: 66 bytes. One byte is kept as a gap, and an odd
    // count rounds the FTB and the CTB up by half a byte each.
    size_t atb_len = total > 1 ? (total - 1) / 66 : 0;
    if (atb_len > 0 && atb_len * 66 + 1 + (atb_len & 1) > total) {
        atb_len--;
    }
    if (atb_len == 0) {
        e = s;  // too small for one table byte's blocks: an empty area
    }
    size_t ftb_len = (atb_len * BLOCKS_PER_ATB + BLOCKS_PER_FTB - 1) / BLOCKS_PER_FTB;
    area->gc_alloc_table_start = s;
    area->gc_alloc_table_byte_len = atb_len;
    area->gc_finaliser_table_start = s + atb_len + (atb_len > 0 ? 1 : 0);
    area->gc_collect_table_start = area->gc_finaliser_table_start + ftb_len;
    area->gc_pool_start = e - atb_len * BLOCKS_PER_ATB * BYTES_PER_BLOCK;
    area->gc_pool_end = e;
    NX_ASSERT(area->gc_pool_start >= area->gc_collect_table_start + ftb_len);
    memset(s, 0, (size_t)(area->gc_collect_table_start + ftb_len - s));
    area->gc_last_free_atb_index = 0;
    area->gc_last_used_block = 0;
    area->gc_may_have_finalisers = 0;
    forget_multi_hints(area);
    area->next = NULL;
}

static void update_pool_bounds(void) {
    nx_state_mem_area_t *area = &NX_STATE_MEM(area);
    NX_STATE_MEM(area_pool_min) = area->gc_pool_start;
    NX_STATE_MEM(area_pool_max) = area->gc_pool_end;
    for (area = area->next; area != NULL; area = area->next) {
        if (area->gc_pool_start < NX_STATE_MEM(area_pool_min)) {
            NX_STATE_MEM(area_pool_min) = area->gc_pool_start;
        }
        if (area->gc_pool_end > NX_STATE_MEM(area_pool_max)) {
            NX_STATE_MEM(area_pool_max) = area->gc_pool_end;
        }
    }
}

void gc_init(void *start, void *end) {
    gc_setup_area(&NX_STATE_MEM(area), start, end);
    update_pool_bounds();
    NX_STATE_MEM(gc_stack_overflow) = 0;
    NX_STATE_MEM(gc_auto_collect_enabled) = 1;
    NX_STATE_MEM(gc_last_free_area) = &NX_STATE_MEM(area);
    NX_STATE_THREAD(gc_lock_depth) = 0;
}

bool gc_alloc_possible(void) {
    return NX_STATE_MEM(area).gc_pool_start != NULL;
}

size_t gc_area_count(void) {
    size_t n = 0;
    if (!gc_alloc_possible()) {
        return 0;
    }
    for (nx_state_mem_area_t *area = &NX_STATE_MEM(area); area != NULL; area = area->next) {
        n++;
    }
    return n;
}

// Bytes of outer-allocator memory that hold an area of at least b blocks.
static size_t area_bytes_for_blocks(size_t b) {
    b = (b + BLOCKS_PER_ATB - 1) & ~(size_t)(BLOCKS_PER_ATB - 1);
    // The record itself and 32 bytes of alignment slack.
    size_t n = nx_size_mul_add(b, BYTES_PER_BLOCK, b / 4 + 2 * ((b + 7) / 8) + AREA_RECORD_SIZE + 32);
    return n == SIZE_MAX ? n : n & ~(size_t)(BYTES_PER_BLOCK - 1);
}

static bool gc_try_add_heap(size_t n_blocks) {
    size_t needed = area_bytes_for_blocks(n_blocks);
    size_t avail = gc_get_max_new_split();
    if (needed > avail) {
        return false;
    }
    size_t total_blocks = 0;
    for (nx_state_mem_area_t *area = &NX_STATE_MEM(area); area != NULL; area = area->next) {
        total_blocks += area_num_blocks(area);
    }
    size_t want = area_bytes_for_blocks(total_blocks);
    size_t size = want > needed ? want : needed;
    if (size > avail) {
        size = avail;
    }
    void *block;
    for (;;) {
        block = port_malloc(size, false);
        if (block != NULL) {
            break;
        }
        if (size <= needed) {
            return false;
        }
        size = size / 2 > needed ? size / 2 : needed;
    }
    nx_state_mem_area_t *area = (nx_state_mem_area_t *)block;
    gc_setup_area(area, area + 1, (uint8_t *)block + size);
    nx_state_mem_area_t *last = &NX_STATE_MEM(area);
    while (last->next != NULL) {
        last = last->next;
    }
    last->next = area;
    update_pool_bounds();
    return true;
}

size_t gc_get_max_new_split(void) {
    return port_heap_get_largest_free_size();
}

size_t gc_ram_bytes(void) {
    return (size_t)((const uint8_t *)port_heap_get_top() - (const uint8_t *)port_heap_get_bottom());
}

// ---- Locking --------------------------------------------------------------------

void gc_lock(void) {
    NX_STATE_THREAD(gc_lock_depth) += (1 << GC_LOCK_DEPTH_SHIFT);
}

void gc_unlock(void) {
    NX_STATE_THREAD(gc_lock_depth) -= (1 << GC_LOCK_DEPTH_SHIFT);
}

bool gc_is_locked(void) {
    return NX_STATE_THREAD(gc_lock_depth) != 0;
}

// ---- Marking ----------------------------------------------------------------------

// ATB bytes whose four blocks are all of one kind.
#define ATB_ALL_TAILS (0xaa)
#define ATB_ALL_MARKS (0xff)
#define ATB_ALL_HEADS (0x55)

// True when some block of the ATB byte a is marked.
static inline bool atb_byte_has_mark(uint8_t a) {
    return ((a & (a >> 1)) & 0x55) != 0;
}

// Blocks of the allocation headed at block: the head and its tails, taking
// whole ATB bytes of tails at a time.
static inline size_t count_blocks(const nx_state_mem_area_t *area, size_t block) {
    size_t limit = area_num_blocks(area);
    size_t b = block + 1;
    while (b < limit && b % BLOCKS_PER_ATB != 0) {
        if (atb_get_kind(area, b) != AT_TAIL) {
            return b - block;
        }
        b++;
    }
    while (b + BLOCKS_PER_ATB <= limit && area->gc_alloc_table_start[b / BLOCKS_PER_ATB] == ATB_ALL_TAILS) {
        b += BLOCKS_PER_ATB;
    }
    while (b < limit && atb_get_kind(area, b) == AT_TAIL) {
        b++;
    }
    return b - block;
}

static void gc_mark_subtree(nx_state_mem_area_t *area, size_t block);

// Marks the allocation that ptr heads, if it is an unmarked head.
NX_NO_SANITIZE_ADDRESS static inline void gc_mark_candidate(void *ptr) {
    uint8_t *p = (uint8_t *)ptr;
    if (p < NX_STATE_MEM(area_pool_min) || p >= NX_STATE_MEM(area_pool_max) ||
        ((uintptr_t)p & (BYTES_PER_BLOCK - 1)) != 0) {
        return;
    }
    nx_state_mem_area_t *area = area_of(p);
    if (area == NULL) {
        return;
    }
    size_t block = block_of(area, p);
    if (atb_get_kind(area, block) == AT_HEAD) {
        atb_set_kind(area, block, AT_MARK);
        gc_mark_subtree(area, block);
    }
}

// Heads one block pushes before the rest of its scan waits for them.
#define GC_MARK_BATCH 8

// Depth-first scan of block and everything it reaches, with a fixed stack
// of (area, block, resume) entries. A block pushes the unmarked heads it
// holds, GC_MARK_BATCH at a time: then the rest of the block is put back
// beneath them, to be scanned from the word it stopped at once they are
// done. A block holding many pointers (a long list) so never fills the
// stack, and nested ones leave room for each other. Only when the stack is
// full and none of the entries above are the block's own children (no
// progress would be made) is a head marked without being scanned and the
// overflow noted; those are reached by rescanning the marked blocks.
//
// A resume entry names the block that holds the next word to scan (a tail
// of the allocation) and records end_block * WORDS_PER_BLOCK + word, where
// end_block is one past the allocation's last block; a fresh entry has 0.
NX_NO_SANITIZE_ADDRESS static void gc_mark_subtree(nx_state_mem_area_t *area, size_t block) {
    size_t *const block_stack = NX_STATE_MEM(gc_block_stack);
    nx_state_mem_area_t **const area_stack = NX_STATE_MEM(gc_area_stack);
    size_t *const resume_stack = NX_STATE_MEM(gc_resume_stack);
    size_t sp = 0;
    size_t resume = 0;
    for (;;) {
        size_t end_block = 0;
        size_t first_word = 0;
        if (resume != 0) {
            end_block = resume / WORDS_PER_BLOCK;
            first_word = resume % WORDS_PER_BLOCK;
        } else if (ctb_get(area, block)) {
            end_block = block + count_blocks(area, block);
        }
        if (end_block != 0) {
            size_t n_words = (end_block - block) * WORDS_PER_BLOCK;
            void **words = (void **)block_ptr(area, block);
            size_t base = sp;  // entries from here up are this block's children
            for (size_t i = first_word; i < n_words; i++) {
                uint8_t *p = (uint8_t *)words[i];
                if (p < NX_STATE_MEM(area_pool_min) || p >= NX_STATE_MEM(area_pool_max) ||
                    ((uintptr_t)p & (BYTES_PER_BLOCK - 1)) != 0) {
                    continue;
                }
                nx_state_mem_area_t *a = area_holds(area, p) ? area : area_of(p);
                if (a == NULL) {
                    continue;
                }
                size_t b = block_of(a, p);
                if (atb_get_kind(a, b) != AT_HEAD) {
                    continue;
                }
                if (sp < NIMBEX_ALLOC_GC_STACK_SIZE - 1 && sp - base < GC_MARK_BATCH) {
                    atb_set_kind(a, b, AT_MARK);
                    block_stack[sp] = b;
                    area_stack[sp] = a;
                    resume_stack[sp] = 0;
                    sp++;
                } else if (sp > base) {
                    // A batch pushed (or the stack full): this block goes on
                    // from word i after its children.
                    memmove(&block_stack[base + 1], &block_stack[base], (sp - base) * sizeof(block_stack[0]));
                    memmove(&area_stack[base + 1], &area_stack[base], (sp - base) * sizeof(area_stack[0]));
                    memmove(&resume_stack[base + 1], &resume_stack[base], (sp - base) * sizeof(resume_stack[0]));
                    block_stack[base] = block + i / WORDS_PER_BLOCK;
                    area_stack[base] = area;
                    resume_stack[base] = end_block * WORDS_PER_BLOCK + i % WORDS_PER_BLOCK;
                    sp++;
                    break;
                } else {
                    atb_set_kind(a, b, AT_MARK);
                    NX_STATE_MEM(gc_stack_overflow) = 1;
                }
            }
        }
        if (sp == 0) {
            return;
        }
        sp--;
        block = block_stack[sp];
        area = area_stack[sp];
        resume = resume_stack[sp];
    }
}

// Rescans every marked block (reaching blocks whose scan was dropped when
// the mark stack was full) until nothing new is marked.
static void gc_rescan_marked(void) {
    do {
        NX_STATE_MEM(gc_stack_overflow) = 0;
        for (nx_state_mem_area_t *area = &NX_STATE_MEM(area); area != NULL; area = area->next) {
            size_t last = area->gc_last_used_block;
            for (size_t block = 0; block <= last && block < area_num_blocks(area); block++) {
                if (block % BLOCKS_PER_ATB == 0 &&
                    !atb_byte_has_mark(area->gc_alloc_table_start[block / BLOCKS_PER_ATB])) {
                    block += BLOCKS_PER_ATB - 1;  // no marked block in this byte
                    continue;
                }
                if (atb_get_kind(area, block) == AT_MARK) {
                    gc_mark_subtree(area, block);
                }
            }
        }
    } while (NX_STATE_MEM(gc_stack_overflow));
}

NX_NO_SANITIZE_ADDRESS void gc_collect_root(void **ptrs, size_t len) {
    for (size_t i = 0; i < len; i++) {
        gc_mark_candidate(ptrs[i]);
    }
}

void gc_collect_ptr(void *ptr) {
    gc_mark_candidate(ptr);
}

// ---- Collection ---------------------------------------------------------------------

void gc_collect_start(void) {
    NX_ASSERT((NX_STATE_THREAD(gc_lock_depth) & GC_COLLECT_FLAG) == 0);
    NX_STATE_THREAD(gc_lock_depth) |= GC_COLLECT_FLAG;
    NX_STATE_MEM(gc_stack_overflow) = 0;
}

void gc_collect_root_set(void) {
    // The state record from dict_locals through the interned-string chunk
    // fields (the current chunk is reachable only from there).
    void **start = (void **)&NX_STATE_THREAD(dict_locals);
    void **end = (void **)(&NX_STATE_VM(qstr_last_used) + 1);
    gc_collect_root(start, (size_t)(end - start));
    // The used part of the value stack.
    if (NX_STATE_THREAD(pystack_start) != NULL) {
        gc_collect_root((void **)NX_STATE_THREAD(pystack_start),
                        (size_t)(NX_STATE_THREAD(pystack_cur) - NX_STATE_THREAD(pystack_start)) / sizeof(void *));
    }
    port_gc_collect();
    atexit_gc_collect();
}

#if defined(__i386__)
NX_NO_SANITIZE_ADDRESS __attribute__((noinline)) void gc_helper_collect_regs_and_stack(void) {
    // Callee-saved registers go into scanned stack memory first.
    uintptr_t regs[10];
    __asm__ volatile(
        "movl %%ebx, 0(%0)\n"
        "movl %%esi, 4(%0)\n"
        "movl %%edi, 8(%0)\n"
        "movl %%ebp, 12(%0)\n"
        "movl %%esp, 16(%0)\n"
        :
        : "r"(regs)
        : "memory");
    void **sp = (void **)regs;
    void **top = (void **)NX_STATE_THREAD(stack_top);
    if (top > sp) {
        gc_collect_root(sp, (size_t)(top - sp));
    }
}
#elif defined(__thumb2__)
NX_NO_SANITIZE_ADDRESS __attribute__((noinline)) void gc_helper_collect_regs_and_stack(void) {
    // Callee-saved r4-r11 and s16-s31 (the compiler may keep a pointer in a
    // floating-point register) go into scanned stack memory first.
    uintptr_t regs[24];
    __asm__ volatile(
        "str r4, [%0, #0]\n"
        "str r5, [%0, #4]\n"
        "str r6, [%0, #8]\n"
        "str r7, [%0, #12]\n"
        "str r8, [%0, #16]\n"
        "str r9, [%0, #20]\n"
        "str r10, [%0, #24]\n"
        "str r11, [%0, #28]\n"
        "add r12, %0, #32\n"
        "vstmia r12, {s16-s31}\n"
        :
        : "r"(regs)
        : "r12", "memory");
    void **sp = (void **)regs;
    void **top = (void **)NX_STATE_THREAD(stack_top);
    if (top > sp) {
        gc_collect_root(sp, (size_t)(top - sp));
    }
}
#else
#error "register scan not implemented for this architecture"
#endif

// Looks up __del__. Nothing may unwind through a collection: an interrupt
// met here is raised at the next check instead.
static __attribute__((noinline)) void load_finaliser(nx_obj_base_t *obj, nx_obj_t *dest) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nx_load_method_protected(NX_OBJ_FROM_PTR(obj), NX_QSTR___del__, dest, true);
        nlr_pop();
    } else {
        nx_sched_exception_if_idle((nx_obj_t)nlr.ret_val);
        dest[0] = NX_OBJ_NULL;
        dest[1] = NX_OBJ_NULL;
    }
}

static bool gc_run_finalisers(void) {
    bool ran = false;
    for (nx_state_mem_area_t *area = &NX_STATE_MEM(area); area != NULL; area = area->next) {
        NX_ASSERT(area->gc_last_used_block <= area_num_blocks(area));
        if (!area->gc_may_have_finalisers) {
            continue;  // no allocation here had a finaliser since the table was last seen clear
        }
        size_t last = area->gc_last_used_block;
        const uint8_t *ftb = area->gc_finaliser_table_start;
        bool any_bit = false;
        for (size_t block = 0; block <= last && block < area_num_blocks(area); block++) {
            if (block % BLOCKS_PER_FTB == 0) {
                // No finaliser in a whole word (32 blocks) or byte: skip it.
                const uint8_t *p = ftb + block / BLOCKS_PER_FTB;
                if (word_aligned(p) && block + 4 * BLOCKS_PER_FTB <= area_num_blocks(area) && table_word(p) == 0) {
                    block += 4 * BLOCKS_PER_FTB - 1;
                    continue;
                }
                if (*p == 0) {
                    block += BLOCKS_PER_FTB - 1;
                    continue;
                }
                any_bit = true;
            }
            if (!ftb_get(area, block) || atb_get_kind(area, block) != AT_HEAD) {
                continue;
            }
            nx_obj_base_t *obj = (nx_obj_base_t *)block_ptr(area, block);
            ftb_clear(area, block);
            if (obj->type != NULL) {
                nx_obj_t dest[2];
                load_finaliser(obj, dest);
                if (dest[0] != NX_OBJ_NULL) {
                    ran = true;
                    nx_call_function_1_protected(dest[0], dest[1] != NX_OBJ_NULL ? dest[1] : NX_OBJ_FROM_PTR(obj));
                }
            }
        }
        if (!any_bit) {
            area->gc_may_have_finalisers = 0;
        }
    }
    return ran;
}

// The free runs a sweep leaves, in block order: they set the area's search
// hints to where a search from the start would begin.
typedef struct _sweep_runs_t {
    size_t start;       // first block of the current run
    size_t longest;     // the longest run so far
    bool in_run;
    unsigned next_k;    // hints below this class are set
    size_t first_free;  // SIZE_MAX while none was seen
    size_t free_total;  // blocks in the runs ended so far
} sweep_runs_t;

// Free and total blocks over all areas after the last sweep (free is
// SIZE_MAX until a sweep has counted them): read by an allocation right
// after the collection it ran.
static size_t swept_free_blocks = SIZE_MAX, swept_total_blocks;

static inline void sweep_free(sweep_runs_t *r, size_t block) {
    if (!r->in_run) {
        r->in_run = true;
        r->start = block;
        if (r->first_free == SIZE_MAX) {
            r->first_free = block;
        }
    }
}

static inline void sweep_used(nx_state_mem_area_t *area, sweep_runs_t *r, size_t block) {
    if (r->in_run) {
        // Hint lengths grow with the class: the first run long enough for
        // a class is at or after the first one for a shorter class.
        size_t len = block - r->start;
        r->free_total += len;
        if (len > r->longest) {
            r->longest = len;
        }
        while (r->next_k < NIMBEX_GC_MULTI_HINTS && multi_hint_len(r->next_k) <= len) {
            area->gc_multi_free_block[r->next_k++] = r->start;
        }
        r->in_run = false;
    }
}

// What a sweep makes of one ATB byte (four blocks), for each state of the
// allocation before it (a head freed: its tails go too): the new byte, the
// state after it, which heads were freed and which blocks stay in use.
#define SWEEP_FREE_TAIL_OUT (1u << 8)
#define SWEEP_FREED_HEADS_SHIFT (9)
#define SWEEP_IN_USE_SHIFT (13)

typedef struct _sweep_table_t {
    uint32_t e[2][256];
} sweep_table_t;

static constexpr sweep_table_t make_sweep_table() {
    sweep_table_t t = {};
    for (unsigned ft = 0; ft < 2; ft++) {
        for (unsigned byte = 0; byte < 256; byte++) {
            bool free_tail = ft != 0;
            unsigned out = 0, freed_heads = 0, in_use = 0;
            for (unsigned j = 0; j < BLOCKS_PER_ATB; j++) {
                unsigned kind = (byte >> (2 * j)) & 3, now = AT_FREE;
                if (kind == AT_HEAD) {
                    freed_heads |= 1u << j;
                    free_tail = true;
                } else if (kind == AT_TAIL) {
                    if (!free_tail) {
                        now = AT_TAIL;
                    }
                } else if (kind == AT_MARK) {
                    now = AT_HEAD;
                    free_tail = false;
                } else {
                    free_tail = false;
                }
                if (now != AT_FREE) {
                    in_use |= 1u << j;
                }
                out |= now << (2 * j);
            }
            t.e[ft][byte] = out | (free_tail ? SWEEP_FREE_TAIL_OUT : 0) | (freed_heads << SWEEP_FREED_HEADS_SHIFT) |
                            (in_use << SWEEP_IN_USE_SHIFT);
        }
    }
    return t;
}
static constexpr sweep_table_t sweep_table = make_sweep_table();

static void gc_sweep(void) {
    size_t free_blocks = 0, total_blocks = 0;
    nx_state_mem_area_t *prev = NULL;
    nx_state_mem_area_t *area = &NX_STATE_MEM(area);
    while (area != NULL) {
        nx_state_mem_area_t *next = area->next;
        size_t last = area->gc_last_used_block;
        size_t n = area_num_blocks(area);
        size_t end = last + 1 < n ? last + 1 : n;
        uint8_t *atb = area->gc_alloc_table_start;
        uint8_t *ftb = area->gc_finaliser_table_start;
        size_t last_in_use = 0;
        bool any_in_use = false;
        bool free_tail = false;
        sweep_runs_t runs = {0, 0, false, 0, SIZE_MAX, 0};
        size_t block = 0;
        while (block < end) {
            uint8_t *a = &atb[block / BLOCKS_PER_ATB];
            // Whole words (16 blocks) of one kind.
            if (block % BLOCKS_PER_ATB == 0 && block + 16 <= end && word_aligned(a)) {
                uint32_t w = table_word(a);
                if (w == 0) {
                    free_tail = false;
                    sweep_free(&runs, block);
                    block += 16;
                    continue;
                }
                if (w == 0xaaaaaaaau) {
                    if (free_tail) {
                        set_table_word(a, 0);
                        poison_blocks(block_ptr(area, block), 16);
                        sweep_free(&runs, block);
                    } else {
                        last_in_use = block + 16 - 1;
                        sweep_used(area, &runs, block);
                    }
                    block += 16;
                    continue;
                }
                if (w == 0xffffffffu) {
                    set_table_word(a, 0x55555555u);
                    free_tail = false;
                    any_in_use = true;
                    last_in_use = block + 16 - 1;
                    sweep_used(area, &runs, block);
                    block += 16;
                    continue;
                }
            }
            if (block % BLOCKS_PER_ATB == 0 && block + BLOCKS_PER_ATB <= end) {
                // A whole byte through the table.
                uint32_t e = sweep_table.e[free_tail][*a];
                uint8_t old = *a;
                *a = (uint8_t)e;
                free_tail = (e & SWEEP_FREE_TAIL_OUT) != 0;
                unsigned freed_heads = (e >> SWEEP_FREED_HEADS_SHIFT) & 0xf;
                unsigned in_use = (e >> SWEEP_IN_USE_SHIFT) & 0xf;
                if (freed_heads != 0) {
                    ftb[block / BLOCKS_PER_FTB] &= (uint8_t)~(freed_heads << (block % BLOCKS_PER_FTB));
                }
#if NIMBEX_GC_STRESS
                for (unsigned j = 0; j < BLOCKS_PER_ATB; j++) {
                    if (((old >> (2 * j)) & 3) != AT_FREE && ((e >> (2 * j)) & 3) == AT_FREE) {
                        poison_blocks(block_ptr(area, block + j), 1);
                    }
                }
#else
                (void)old;
#endif
                if (in_use == 0) {
                    sweep_free(&runs, block);
                } else {
                    // Blocks that stay are marks made heads again, or tails of those.
                    any_in_use = true;
                    last_in_use = block + 31 - (size_t)__builtin_clz(in_use);
                    if (in_use == 0xf) {
                        sweep_used(area, &runs, block);
                    } else {
                        for (unsigned j = 0; j < BLOCKS_PER_ATB; j++) {
                            if (in_use & (1u << j)) {
                                sweep_used(area, &runs, block + j);
                            } else {
                                sweep_free(&runs, block + j);
                            }
                        }
                    }
                }
                block += BLOCKS_PER_ATB;
                continue;
            }
            switch (atb_get_kind(area, block)) {
                case AT_HEAD:
                    ftb_clear(area, block);
                    atb_set_kind(area, block, AT_FREE);
                    poison_blocks(block_ptr(area, block), 1);
                    free_tail = true;
                    sweep_free(&runs, block);
                    break;
                case AT_TAIL:
                    if (free_tail) {
                        atb_set_kind(area, block, AT_FREE);
                        poison_blocks(block_ptr(area, block), 1);
                        sweep_free(&runs, block);
                    } else {
                        last_in_use = block;
                        sweep_used(area, &runs, block);
                    }
                    break;
                case AT_MARK:
                    atb_set_kind(area, block, AT_HEAD);
                    free_tail = false;
                    any_in_use = true;
                    last_in_use = block;
                    sweep_used(area, &runs, block);
                    break;
                default:
                    free_tail = false;
                    sweep_free(&runs, block);
                    break;
            }
            block++;
        }
        // Blocks past the last one that was in use are free.
        if (last + 1 < n) {
            sweep_free(&runs, last + 1);
        }
        if (runs.in_run) {
            sweep_used(area, &runs, n);
        }
        while (runs.next_k < NIMBEX_GC_MULTI_HINTS) {
            area->gc_multi_free_block[runs.next_k++] = n;
        }
        area->gc_multi_freed_min = SIZE_MAX;
        area->gc_max_free_run = runs.longest;
        area->gc_last_used_block = last_in_use;
        // Searches for one block may start at the first free one: none lies before.
        area->gc_last_free_atb_index =
            runs.first_free == SIZE_MAX ? area->gc_alloc_table_byte_len : runs.first_free / BLOCKS_PER_ATB;
        if (prev != NULL && !any_in_use) {
            // An extra area with nothing left in it goes back.
            prev->next = next;
            port_free(area);
        } else {
            prev = area;
            free_blocks += runs.free_total;
            total_blocks += n;
        }
        area = next;
    }
    swept_free_blocks = free_blocks;
    swept_total_blocks = total_blocks;
    update_pool_bounds();
    NX_STATE_MEM(gc_last_free_area) = &NX_STATE_MEM(area);
}

void gc_collect_end(void) {
    if (NX_STATE_MEM(gc_stack_overflow)) {
        gc_rescan_marked();
    }
    if (gc_run_finalisers()) {
        // A finaliser may have stored a dead object into a live one: mark
        // again from the roots and the marked blocks, so nothing reachable
        // is freed.
        gc_collect_root_set();
        gc_rescan_marked();
    }
    gc_sweep();
    NX_STATE_THREAD(gc_lock_depth) &= ~GC_COLLECT_FLAG;
}

void gc_collect(void) {
    // A finaliser that asks for a collection while one runs gets nothing.
    if (NX_STATE_THREAD(gc_lock_depth) & GC_COLLECT_FLAG) {
        return;
    }
    if (!gc_alloc_possible()) {
        return;
    }
    // A machine stack that overran its limit has written into the red zone
    // below it: stop before the heap under it is trusted again.
    assert_stack_red_zone_ok();
    gc_collect_start();
    gc_collect_root_set();
    gc_helper_collect_regs_and_stack();
    gc_collect_end();
}

void gc_sweep_all(void) {
    gc_collect_start();
    gc_collect_end();
}

void gc_deinit(void) {
    if (!gc_alloc_possible()) {
        return;
    }
    // Run every finaliser and free everything: a collection with no roots.
    NX_STATE_THREAD(gc_lock_depth) = 0;
    gc_sweep_all();
    nx_state_mem_area_t *area = NX_STATE_MEM(area).next;
    while (area != NULL) {
        nx_state_mem_area_t *next = area->next;
        port_free(area);
        area = next;
    }
    memset(&NX_STATE_MEM(area), 0, sizeof(NX_STATE_MEM(area)));
    NX_STATE_MEM(area_pool_min) = NULL;
    NX_STATE_MEM(area_pool_max) = NULL;
    // Any later allocation is one made outside an interpreter instance.
    NX_STATE_MEM(gc_last_free_area) = NULL;
}

// ---- Allocation -----------------------------------------------------------------------

// Marks blocks [from, to) as tails, whole ATB bytes at a time where possible.
static void set_tails(nx_state_mem_area_t *area, size_t from, size_t to) {
    size_t b = from;
    while (b < to && b % BLOCKS_PER_ATB != 0) {
        atb_set_kind(area, b++, AT_TAIL);
    }
    if (b + BLOCKS_PER_ATB <= to) {
        size_t whole = (to - b) / BLOCKS_PER_ATB;
        memset(&area->gc_alloc_table_start[b / BLOCKS_PER_ATB], ATB_ALL_TAILS, whole);
        b += whole * BLOCKS_PER_ATB;
    }
    while (b < to) {
        atb_set_kind(area, b++, AT_TAIL);
    }
}

// The first free block at or after the area's single-block hint, whole
// table words at a time; false when there is none.
static bool find_free_block(const nx_state_mem_area_t *area, size_t *found) {
    const uint8_t *atb = area->gc_alloc_table_start;
    size_t atb_len = area->gc_alloc_table_byte_len;
    for (size_t i = area->gc_last_free_atb_index; i < atb_len;) {
        uint32_t free;
        size_t blocks;
        if (word_aligned(atb + i) && i + 4 <= atb_len) {
            free = atb_free_fields(table_word(atb + i));
            blocks = 16;
        } else {
            free = atb_free_fields(atb[i]) & 0x55;
            blocks = BLOCKS_PER_ATB;
        }
        if (free != 0) {
            *found = i * BLOCKS_PER_ATB + (unsigned)__builtin_ctz(free) / 2;
            return true;
        }
        i += blocks / BLOCKS_PER_ATB;
    }
    return false;
}

// The first run of n_blocks (2 or more) free blocks in the area at or after
// the single-block hint, as a plain block-by-block first-fit search from
// there would find it; false when there is none. The run ends at *found.
// The search starts from the hint of the request's length class, moved
// back to the start of a free run that reaches it, and goes over whole
// table words and bytes that are all free or all in use. It leaves the
// hints of its class and of the longer ones past the ground it covered.
// The free runs a search passes over before the one it takes.
#define RUNS_SEEN_MAX (8)
typedef struct _runs_seen_t {
    size_t class_len;
    size_t first_long;  // start of the first run of class_len or more (SIZE_MAX: none)
    size_t longest;
    unsigned count;     // runs recorded; RUNS_SEEN_MAX + 1 once some were not
    size_t start[RUNS_SEEN_MAX], len[RUNS_SEEN_MAX];
} runs_seen_t;

static inline void run_passed(runs_seen_t *r, size_t start, size_t len) {
    if (len == 0) {
        return;
    }
    if (len >= r->class_len && r->first_long == SIZE_MAX) {
        r->first_long = start;
    }
    if (len > r->longest) {
        r->longest = len;
    }
    if (r->count < RUNS_SEEN_MAX) {
        r->start[r->count] = start;
        r->len[r->count] = len;
        r->count++;
    } else {
        r->count = RUNS_SEEN_MAX + 1;
    }
}

// Blocks the quick look of find_free_run covers.
#define FIRST_FIT_QUICK_BLOCKS (48)

static bool find_free_run(nx_state_mem_area_t *area, size_t n_blocks, size_t *found) {
    const uint8_t *atb = area->gc_alloc_table_start;
    size_t nb = area_num_blocks(area);
    size_t floor = area->gc_last_free_atb_index * BLOCKS_PER_ATB;  // no free block before it
    if (n_blocks > area->gc_max_free_run) {
        return false;
    }
    multi_hints_apply_freed(area);
    unsigned k0 = multi_hint_class(n_blocks);
    size_t class_len = multi_hint_len(k0);
    size_t b = area->gc_multi_free_block[k0];
    if (b >= nb) {
        return false;  // every run, the one at the end too, is shorter than the class
    }
    if (b < floor) {
        b = floor;
    }
    // Back to the start of the free run that reaches b.
    while (b > floor) {
        if (b % BLOCKS_PER_ATB == 0 && b - floor >= BLOCKS_PER_ATB && atb[b / BLOCKS_PER_ATB - 1] == 0) {
            b -= BLOCKS_PER_ATB;
        } else if (atb_get_kind(area, b - 1) == AT_FREE) {
            b--;
        } else {
            break;
        }
    }
    const size_t scan_start = b;
    // The first fit usually lies within a few table words of the start: look
    // there block by block first, without the bookkeeping below. It finds
    // the run the full search would (the same start, the first run long
    // enough), and taking a run never makes a hint wrong, so they stay.
    {
        size_t lim = b + FIRST_FIT_QUICK_BLOCKS < nb ? b + FIRST_FIT_QUICK_BLOCKS : nb;
        size_t quick_run = 0;
        for (size_t c = b; c < lim; c++) {
            if (c > area->gc_last_used_block) {
                if (quick_run + (nb - c) >= n_blocks) {
                    *found = c + (n_blocks - quick_run) - 1;
                    return true;
                }
                break;
            }
            if (atb_get_kind(area, c) == AT_FREE) {
                if (++quick_run >= n_blocks) {
                    *found = c;
                    return true;
                }
            } else {
                quick_run = 0;
            }
        }
    }
    runs_seen_t seen;
    seen.class_len = class_len;
    seen.first_long = SIZE_MAX;
    seen.longest = 0;
    seen.count = 0;
    size_t run = 0;
    bool ok = false;
    const size_t last_used = area->gc_last_used_block;
    while (b < nb) {
        if (b > last_used) {
            // Every block from here to the end of the area is free.
            if (run + (nb - b) >= n_blocks) {
                *found = b + (n_blocks - run) - 1;
                ok = true;
                break;
            }
            run += nb - b;
            b = nb;
            break;
        }
        // Whole words, then whole bytes, of blocks all free or all in use.
        size_t step = 0;
        uint32_t free = 0, all = 0;
        if (b % BLOCKS_PER_ATB == 0) {
            const uint8_t *p = atb + b / BLOCKS_PER_ATB;
            if (word_aligned(p) && b + 16 <= nb) {
                free = atb_free_fields(table_word(p));
                all = 0x55555555u;
                step = 16;
            }
            if ((step == 0 || (free != 0 && free != all)) && b + BLOCKS_PER_ATB <= nb) {
                free = atb_free_fields(*p) & 0x55u;
                all = 0x55u;
                step = BLOCKS_PER_ATB;
            }
        }
        if (step != 0 && free == all) {
            if (run + step >= n_blocks) {
                *found = b + (n_blocks - run) - 1;
                ok = true;
                break;
            }
            run += step;
            b += step;
            continue;
        }
        if (step != 0 && free == 0) {
            run_passed(&seen, b - run, run);
            run = 0;
            b += step;
            continue;
        }
        if (atb_get_kind(area, b) == AT_FREE) {
            if (++run >= n_blocks) {
                *found = b;
                ok = true;
                break;
            }
        } else {
            run_passed(&seen, b - run, run);
            run = 0;
        }
        b++;
    }
    // Every run wholly before `after` is shorter than n_blocks: the run found
    // is taken now, and none was long enough before it.
    size_t after = ok ? *found + 1 : nb;
    if (!ok) {
        run_passed(&seen, nb - run, run);  // the run at the end of the area
        // The runs before the search's start are shorter than the class.
        size_t longest = seen.longest > class_len - 1 ? seen.longest : class_len - 1;
        if (longest < area->gc_max_free_run) {
            area->gc_max_free_run = longest;
        }
    }
    // A shorter class whose hint lies in the ground covered goes to the first
    // run of its length there, when every run passed over was recorded; the
    // class's own hint to the first run of its length passed over; longer
    // classes past the ground covered.
    size_t *hints = area->gc_multi_free_block;
    if (seen.count <= RUNS_SEEN_MAX) {
        for (unsigned k = 0; k < k0; k++) {
            size_t h = hints[k];
            if ((h > floor ? h : floor) < scan_start || h >= after) {
                continue;
            }
            size_t len = multi_hint_len(k), nh = after;
            for (unsigned i = 0; i < seen.count; i++) {
                if (seen.len[i] >= len && seen.start[i] + seen.len[i] > h) {
                    nh = seen.start[i];
                    break;
                }
            }
            if (h < nh) {
                hints[k] = nh;
            }
        }
    }
    unsigned k = k0;
    if (class_len < n_blocks) {
        hints[k0] = seen.first_long != SIZE_MAX ? seen.first_long : after;
        k++;
    }
    for (; k < NIMBEX_GC_MULTI_HINTS; k++) {
        if (hints[k] < after) {
            hints[k] = after;
        }
    }
    return ok;
}

// A heap smaller than this grows after a collection rather than
// collecting again soon.
#define GC_GROW_BELOW_BYTES (64 * 1024)

// The collection of an allocation. One that left less than a quarter of
// the heap free would soon be followed by another over the same live data,
// and one of a heap smaller than GC_GROW_BELOW_BYTES costs mostly the scan
// of the roots (the stacks): the heap grows now (when the board's RAM
// allows), so the time spent collecting stays in proportion to the
// allocating. True when an area was added.
// It grows so only while the new area (as large as the heap) would take
// at most a quarter of the largest block the outer allocator has, which so
// stays for the large allocations a program may make later.
static bool collect_for_alloc(size_t n_blocks, unsigned int alloc_flags) {
    swept_free_blocks = SIZE_MAX;
    gc_collect();
    if (swept_free_blocks == SIZE_MAX || (alloc_flags & GC_ALLOC_FLAG_NO_GROW) ||
        (swept_free_blocks >= swept_total_blocks / 4 && swept_total_blocks >= GC_GROW_BELOW_BYTES / BYTES_PER_BLOCK)) {
        return false;
    }
    if (area_bytes_for_blocks(swept_total_blocks) > gc_get_max_new_split() / 4) {
        return false;
    }
    return gc_try_add_heap(n_blocks);
}

void *gc_alloc(size_t n_bytes, unsigned int alloc_flags) {
    size_t n_blocks = n_bytes > SIZE_MAX - (BYTES_PER_BLOCK - 1) ? 0 : (n_bytes + BYTES_PER_BLOCK - 1) / BYTES_PER_BLOCK;
    if (n_bytes > 0 && n_blocks == 0) {
        return NULL;  // too large to describe
    }
    if (n_blocks == 0) {
        return NULL;
    }
    if (NX_STATE_MEM(gc_last_free_area) == NULL) {
        reset_into_safe_mode(SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
    }
    if (NX_STATE_THREAD(gc_lock_depth) != 0) {
        return NULL;
    }
#if NIMBEX_STACK_RED_ZONE_CHECK_ALLOC
    assert_stack_red_zone_ok();
#endif

    bool collected = !NX_STATE_MEM(gc_auto_collect_enabled);
    bool added = false;
    nx_state_mem_area_t *area;
    size_t end_block;
    for (;;) {
        bool found = false;
        for (area = NX_STATE_MEM(gc_last_free_area); area != NULL; area = area->next) {
            if (n_blocks == 1) {
                found = find_free_block(area, &end_block);
                if (!found) {
                    // Full for single blocks until something here is freed.
                    area->gc_last_free_atb_index = area->gc_alloc_table_byte_len;
                }
            } else {
                found = find_free_run(area, n_blocks, &end_block);
            }
            if (found) {
                break;
            }
        }
        if (found) {
#if NIMBEX_GC_STRESS
            if (!collected) {
                // The stress build collects before every allocation, and
                // searches again; the heap grows only as when it is full.
                gc_collect();
                collected = true;
                continue;
            }
#endif
            break;
        }
        if (!collected) {
            added = collect_for_alloc(n_blocks, alloc_flags);
            collected = true;
            continue;
        }
        if (!added && !(alloc_flags & GC_ALLOC_FLAG_NO_GROW) && gc_try_add_heap(n_blocks)) {
            added = true;
            continue;
        }
        return NULL;
    }

    size_t start_block = end_block - n_blocks + 1;
    if (end_block > area->gc_last_used_block) {
        area->gc_last_used_block = end_block;
    }
    uint8_t *ret = block_ptr(area, start_block);
    if (n_blocks == 1) {
        NX_STATE_MEM(gc_last_free_area) = area;
        area->gc_last_free_atb_index = (end_block + 1) / BLOCKS_PER_ATB;
        atb_set_kind(area, start_block, AT_HEAD);
        // The common case, without calls: one head, four zero words.
        uintptr_t *w = (uintptr_t *)ret;
        for (size_t k = 0; k < WORDS_PER_BLOCK; k++) {
            w[k] = 0;
        }
    } else {
        atb_set_kind(area, start_block, AT_HEAD);
        set_tails(area, start_block + 1, end_block + 1);
        memset(ret, 0, n_blocks * BYTES_PER_BLOCK);
        if (n_blocks >= NIMBEX_GC_LARGE_BLOCKS) {
            NX_STATE_MEM(gc_large_allocs)++;
        }
    }
    if (alloc_flags & GC_ALLOC_FLAG_HAS_FINALISER) {
        ((nx_obj_base_t *)ret)->type = NULL;
        ftb_set(area, start_block);
        area->gc_may_have_finalisers = 1;
    }
    if (alloc_flags & GC_ALLOC_FLAG_DO_NOT_COLLECT) {
        ctb_clear(area, start_block);
    } else {
        ctb_set(area, start_block);
    }
    return ret;
}

// Sets the blocks of the allocation headed at block free: the head and its
// tails, whole table bytes of tails at a time. Returns their number.
static size_t free_blocks(nx_state_mem_area_t *area, size_t block) {
    size_t n = area_num_blocks(area);
    uint8_t *atb = area->gc_alloc_table_start;
    size_t b = block;
    do {
        atb_set_kind(area, b, AT_FREE);
        poison_blocks(block_ptr(area, b), 1);
        b++;
    } while (b < n && b % BLOCKS_PER_ATB != 0 && atb_get_kind(area, b) == AT_TAIL);
    if (b % BLOCKS_PER_ATB == 0) {
        size_t whole = 0;
        while (b + (whole + 1) * BLOCKS_PER_ATB <= n && atb[b / BLOCKS_PER_ATB + whole] == ATB_ALL_TAILS) {
            whole++;
        }
        if (whole != 0) {
            memset(atb + b / BLOCKS_PER_ATB, 0, whole);
            poison_blocks(block_ptr(area, b), whole * BLOCKS_PER_ATB);
            b += whole * BLOCKS_PER_ATB;
        }
        while (b < n && atb_get_kind(area, b) == AT_TAIL) {
            atb_set_kind(area, b, AT_FREE);
            poison_blocks(block_ptr(area, b), 1);
            b++;
        }
    }
    return b - block;
}

void gc_free(void *ptr) {
    // Freeing is allowed during a collection (only the collect flag set).
    if (NX_STATE_THREAD(gc_lock_depth) >= (1 << GC_LOCK_DEPTH_SHIFT) || ptr == NULL) {
        return;
    }
    nx_state_mem_area_t *area = area_of(ptr);
    NX_ASSERT(area != NULL);
    size_t block = block_of(area, ptr);
    unsigned kind = atb_get_kind(area, block);
    NX_ASSERT(kind == AT_HEAD || (kind == AT_MARK && (NX_STATE_THREAD(gc_lock_depth) & GC_COLLECT_FLAG)));
    ftb_clear(area, block);
    if (area != NX_STATE_MEM(gc_last_free_area)) {
        NX_STATE_MEM(gc_last_free_area) = &NX_STATE_MEM(area);
    }
    if (block / BLOCKS_PER_ATB < area->gc_last_free_atb_index) {
        area->gc_last_free_atb_index = block / BLOCKS_PER_ATB;
    }
    multi_hints_freed_from(area, block);
    max_free_run_freed(area, block, free_blocks(area, block));
}

size_t gc_nbytes(const void *ptr) {
    nx_state_mem_area_t *area = area_of(ptr);
    if (area == NULL || ((uintptr_t)ptr & (BYTES_PER_BLOCK - 1)) != 0) {
        return 0;
    }
    size_t block = block_of(area, ptr);
    unsigned kind = atb_get_kind(area, block);
    if (kind != AT_HEAD && kind != AT_MARK) {
        return 0;
    }
    size_t n = area_num_blocks(area), len = 1;
    while (block + len < n && atb_get_kind(area, block + len) == AT_TAIL) {
        len++;
    }
    return len * BYTES_PER_BLOCK;
}

void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move) {
    if (ptr == NULL) {
        return gc_alloc(n_bytes, 0);
    }
    if (n_bytes == 0) {
        gc_free(ptr);
        return NULL;
    }
    if (NX_STATE_THREAD(gc_lock_depth) != 0) {
        return NULL;
    }
    nx_state_mem_area_t *area = area_of(ptr);
    NX_ASSERT(area != NULL);
    size_t block = block_of(area, ptr);
    NX_ASSERT(atb_get_kind(area, block) == AT_HEAD);

    size_t new_blocks = n_bytes > SIZE_MAX - (BYTES_PER_BLOCK - 1) ? SIZE_MAX : (n_bytes + BYTES_PER_BLOCK - 1) / BYTES_PER_BLOCK;
    size_t n = area_num_blocks(area);
    size_t cur_blocks = 1;
    while (block + cur_blocks < n && atb_get_kind(area, block + cur_blocks) == AT_TAIL) {
        cur_blocks++;
    }
    size_t free_after = 0;
    for (size_t b = block + cur_blocks; b < n && cur_blocks + free_after < new_blocks; b++) {
        if (atb_get_kind(area, b) != AT_FREE) {
            break;
        }
        free_after++;
    }

    if (new_blocks == cur_blocks) {
        return ptr;
    }
    if (new_blocks < cur_blocks) {
        for (size_t b = block + new_blocks; b < block + cur_blocks; b++) {
            atb_set_kind(area, b, AT_FREE);
            poison_blocks(block_ptr(area, b), 1);
        }
        if (area != NX_STATE_MEM(gc_last_free_area)) {
            NX_STATE_MEM(gc_last_free_area) = &NX_STATE_MEM(area);
        }
        if ((block + new_blocks) / BLOCKS_PER_ATB < area->gc_last_free_atb_index) {
            area->gc_last_free_atb_index = (block + new_blocks) / BLOCKS_PER_ATB;
        }
        multi_hints_freed_from(area, block + new_blocks);
        max_free_run_freed(area, block + new_blocks, cur_blocks - new_blocks);
        return ptr;
    }
    if (cur_blocks + free_after >= new_blocks) {
        for (size_t b = block + cur_blocks; b < block + new_blocks; b++) {
            NX_ASSERT(atb_get_kind(area, b) == AT_FREE);
        }
        set_tails(area, block + cur_blocks, block + new_blocks);
        if (new_blocks >= NIMBEX_GC_LARGE_BLOCKS) {
            NX_STATE_MEM(gc_large_allocs)++;
        }
        if (block + new_blocks - 1 > area->gc_last_used_block) {
            area->gc_last_used_block = block + new_blocks - 1;
        }
        memset(block_ptr(area, block + cur_blocks), 0, (new_blocks - cur_blocks) * BYTES_PER_BLOCK);
        return ptr;
    }
    if (!allow_move) {
        return NULL;
    }
    unsigned flags = 0;
    if (ftb_get(area, block)) {
        flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!ctb_get(area, block)) {
        flags |= GC_ALLOC_FLAG_DO_NOT_COLLECT;
    }
    void *new_ptr = gc_alloc(n_bytes, flags);
    if (new_ptr == NULL) {
        return NULL;
    }
    memcpy(new_ptr, ptr, cur_blocks * BYTES_PER_BLOCK);
    gc_free(ptr);
    return new_ptr;
}

bool gc_ptr_on_heap(const void *ptr) {
    return gc_alloc_possible() && area_of(ptr) != NULL;
}

void gc_info(gc_info_t *info) {
    memset(info, 0, sizeof(*info));
    if (!gc_alloc_possible()) {
        info->max_new_split = gc_get_max_new_split();
        return;
    }
    size_t max_free_run = 0;
    for (nx_state_mem_area_t *area = &NX_STATE_MEM(area); area != NULL; area = area->next) {
        size_t n = area_num_blocks(area);
        info->total += (size_t)(area->gc_pool_end - area->gc_pool_start);
        size_t run_free = 0, len = 0;
        bool in_alloc = false;
        for (size_t b = 0; b <= n; b++) {
            unsigned kind = b < n ? atb_get_kind(area, b) : AT_FREE;
            if (kind != AT_TAIL && in_alloc) {
                if (len == 1) {
                    info->num_1block++;
                } else if (len == 2) {
                    info->num_2block++;
                }
                if (len > info->max_block) {
                    info->max_block = len;
                }
                in_alloc = false;
            }
            if (b == n) {
                break;
            }
            if (kind == AT_FREE) {
                run_free++;
                if (run_free > max_free_run) {
                    max_free_run = run_free;
                }
                info->free += BYTES_PER_BLOCK;
            } else {
                run_free = 0;
                info->used += BYTES_PER_BLOCK;
                if (kind == AT_HEAD || kind == AT_MARK) {
                    in_alloc = true;
                    len = 1;
                } else {
                    len++;
                }
            }
        }
    }
    info->max_free = max_free_run;
    info->max_new_split = gc_get_max_new_split();
}
