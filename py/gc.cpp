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

#define AT_FREE (0)
#define AT_HEAD (1)
#define AT_TAIL (2)
#define AT_MARK (3)

#define WORDS_PER_BLOCK (BYTES_PER_BLOCK / sizeof(uintptr_t))
#define FREED_POISON (0xa5)

#define AREA_RECORD_SIZE 44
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
    area->gc_multi_free_block = 0;
    area->gc_multi_free_len = 0;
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
        size_t last = area->gc_last_used_block;
        for (size_t block = 0; block <= last && block < area_num_blocks(area); block++) {
            if (block % BLOCKS_PER_FTB == 0 && area->gc_finaliser_table_start[block / BLOCKS_PER_FTB] == 0) {
                block += BLOCKS_PER_FTB - 1;  // no finaliser in this byte
                continue;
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
    }
    return ran;
}

static void gc_sweep(void) {
    nx_state_mem_area_t *prev = NULL;
    nx_state_mem_area_t *area = &NX_STATE_MEM(area);
    while (area != NULL) {
        nx_state_mem_area_t *next = area->next;
        size_t last = area->gc_last_used_block;
        size_t n = area_num_blocks(area);
        size_t last_in_use = 0;
        bool any_in_use = false;
        bool free_tail = false;
        for (size_t block = 0; block <= last && block < n; block++) {
            // Whole ATB bytes of one kind, when the byte lies within the range.
            if (block % BLOCKS_PER_ATB == 0 && block + BLOCKS_PER_ATB - 1 <= last) {
                uint8_t *a = &area->gc_alloc_table_start[block / BLOCKS_PER_ATB];
                if (*a == 0) {
                    free_tail = false;
                    block += BLOCKS_PER_ATB - 1;
                    continue;
                }
                if (*a == ATB_ALL_TAILS) {
                    if (free_tail) {
                        *a = 0;
                        poison_blocks(block_ptr(area, block), BLOCKS_PER_ATB);
                    } else {
                        last_in_use = block + BLOCKS_PER_ATB - 1;
                    }
                    block += BLOCKS_PER_ATB - 1;
                    continue;
                }
                if (*a == ATB_ALL_MARKS) {
                    *a = ATB_ALL_HEADS;
                    free_tail = false;
                    any_in_use = true;
                    last_in_use = block + BLOCKS_PER_ATB - 1;
                    block += BLOCKS_PER_ATB - 1;
                    continue;
                }
            }
            switch (atb_get_kind(area, block)) {
                case AT_HEAD:
                    ftb_clear(area, block);
                    atb_set_kind(area, block, AT_FREE);
                    poison_blocks(block_ptr(area, block), 1);
                    free_tail = true;
                    break;
                case AT_TAIL:
                    if (free_tail) {
                        atb_set_kind(area, block, AT_FREE);
                        poison_blocks(block_ptr(area, block), 1);
                    } else {
                        last_in_use = block;
                    }
                    break;
                case AT_MARK:
                    atb_set_kind(area, block, AT_HEAD);
                    free_tail = false;
                    any_in_use = true;
                    last_in_use = block;
                    break;
                default:
                    free_tail = false;
                    break;
            }
        }
        area->gc_last_used_block = last_in_use;
        area->gc_last_free_atb_index = 0;
        area->gc_multi_free_len = 0;
        if (prev != NULL && !any_in_use) {
            // An extra area with nothing left in it goes back.
            prev->next = next;
            port_free(area);
        } else {
            prev = area;
        }
        area = next;
    }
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

// Where a search for at least gc_multi_free_len blocks may begin: the
// hint's block, moved back to the start of a free run that reaches it (that
// run is shorter than the hint's length, so the walk is short).
static size_t multi_block_search_start(const nx_state_mem_area_t *area) {
    size_t s = area->gc_multi_free_block;
    size_t floor = area->gc_last_free_atb_index * BLOCKS_PER_ATB;
    while (s > floor && atb_get_kind(area, s - 1) == AT_FREE) {
        s--;
    }
    return s;
}

// Freeing blocks from block on may lengthen free runs before the hint.
static inline void forget_multi_hint_from(nx_state_mem_area_t *area, size_t block) {
    if (block < area->gc_multi_free_block) {
        area->gc_multi_free_len = 0;
    }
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

    bool collected = !NX_STATE_MEM(gc_auto_collect_enabled);
    bool added = false;
#if NIMBEX_GC_STRESS
    if (!collected) {
        gc_collect();
        collected = true;
    }
#endif

    nx_state_mem_area_t *area;
    size_t end_block;
    for (;;) {
        bool found = false;
        for (area = NX_STATE_MEM(gc_last_free_area); area != NULL; area = area->next) {
            size_t run = 0;
            size_t atb_len = area->gc_alloc_table_byte_len;
            size_t first = area->gc_last_free_atb_index;
            if (n_blocks > 1 && area->gc_multi_free_len != 0 && n_blocks >= area->gc_multi_free_len) {
                // No run long enough lies wholly before the hint's block: start
                // at the free run that reaches it, so the block found is the
                // one a search from the start would find.
                size_t s = multi_block_search_start(area);
                if (s / BLOCKS_PER_ATB > first) {
                    first = s / BLOCKS_PER_ATB;
                    // Count the blocks of the first byte from s on.
                    for (size_t b = s; b % BLOCKS_PER_ATB != 0 && b < area_num_blocks(area) && !found; b++) {
                        if (atb_get_kind(area, b) == AT_FREE) {
                            if (++run >= n_blocks) {
                                end_block = b;
                                found = true;
                            }
                        } else {
                            run = 0;
                        }
                    }
                    if (s % BLOCKS_PER_ATB != 0) {
                        first++;
                    }
                }
            }
            for (size_t i = first; i < atb_len && !found; i++) {
                uint8_t a = area->gc_alloc_table_start[i];
                // Whole bytes first: four free blocks, or none free.
                if (a == 0 && run + BLOCKS_PER_ATB < n_blocks) {
                    run += BLOCKS_PER_ATB;
                    continue;
                }
                if (((a | (a >> 1)) & 0x55) == 0x55) {
                    run = 0;
                    continue;
                }
                for (unsigned j = 0; j < BLOCKS_PER_ATB; j++) {
                    if (((a >> (2 * j)) & 3) == AT_FREE) {
                        if (++run >= n_blocks) {
                            end_block = i * BLOCKS_PER_ATB + j;
                            found = true;
                            break;
                        }
                    } else {
                        run = 0;
                    }
                }
            }
            if (found) {
                break;
            }
            if (n_blocks == 1) {
                // Full for single blocks until something here is freed.
                area->gc_last_free_atb_index = atb_len;
            } else {
                // No run of n_blocks anywhere in this area.
                area->gc_multi_free_block = area_num_blocks(area);
                area->gc_multi_free_len = n_blocks;
            }
        }
        if (found) {
            break;
        }
        if (!collected) {
            gc_collect();
            collected = true;
            continue;
        }
        if (!added && gc_try_add_heap(n_blocks)) {
            added = true;
            continue;
        }
        return NULL;
    }

    size_t start_block = end_block - n_blocks + 1;
    if (n_blocks == 1) {
        NX_STATE_MEM(gc_last_free_area) = area;
        area->gc_last_free_atb_index = (end_block + 1) / BLOCKS_PER_ATB;
    } else {
        // The first run of n_blocks ends here: none lies wholly before.
        area->gc_multi_free_block = end_block + 1;
        area->gc_multi_free_len = n_blocks;
    }
    if (end_block > area->gc_last_used_block) {
        area->gc_last_used_block = end_block;
    }
    atb_set_kind(area, start_block, AT_HEAD);
    uint8_t *ret = block_ptr(area, start_block);
    if (n_blocks == 1) {
        // The common case, without calls: one head, four zero words.
        uintptr_t *w = (uintptr_t *)ret;
        for (size_t k = 0; k < WORDS_PER_BLOCK; k++) {
            w[k] = 0;
        }
    } else {
        set_tails(area, start_block + 1, end_block + 1);
        memset(ret, 0, n_blocks * BYTES_PER_BLOCK);
        if (n_blocks >= NIMBEX_GC_LARGE_BLOCKS) {
            NX_STATE_MEM(gc_large_allocs)++;
        }
    }
    if (alloc_flags & GC_ALLOC_FLAG_HAS_FINALISER) {
        ((nx_obj_base_t *)ret)->type = NULL;
        ftb_set(area, start_block);
    }
    if (alloc_flags & GC_ALLOC_FLAG_DO_NOT_COLLECT) {
        ctb_clear(area, start_block);
    } else {
        ctb_set(area, start_block);
    }
    return ret;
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
    forget_multi_hint_from(area, block);
    size_t n = area_num_blocks(area);
    do {
        atb_set_kind(area, block, AT_FREE);
        poison_blocks(block_ptr(area, block), 1);
        block++;
    } while (block < n && atb_get_kind(area, block) == AT_TAIL);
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
        forget_multi_hint_from(area, block + new_blocks);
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
