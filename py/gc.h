// The garbage-collected heap: conservative, non-moving mark and sweep over
// one or more areas of 16-byte blocks.
#pragma once

#include "py/nxstate.h"

#define BYTES_PER_BLOCK (16)
#define BLOCKS_PER_ATB (4)
#define BLOCKS_PER_FTB (8)
#define BLOCKS_PER_CTB (8)

#define GC_COLLECT_FLAG (1)
#define GC_LOCK_DEPTH_SHIFT (1)

#define GC_ALLOC_FLAG_HAS_FINALISER (1)
#define GC_ALLOC_FLAG_DO_NOT_COLLECT (2)
// The allocation does not add an area when the heap has no room.
#define GC_ALLOC_FLAG_NO_GROW (4)

// The smallest area that holds blocks, whatever the alignment of its start:
// the tables and the four blocks of one allocation-table byte. A smaller
// area is empty (every allocation then grows the heap by a new area).
#define GC_AREA_MIN_BYTES (BLOCKS_PER_ATB * BYTES_PER_BLOCK + 2 * BYTES_PER_BLOCK)

void gc_init(void *start, void *end);
void gc_deinit(void);

void gc_lock(void);
void gc_unlock(void);
bool gc_is_locked(void);

void gc_collect(void);
void gc_collect_start(void);
void gc_collect_root(void **ptrs, size_t len);
void gc_collect_ptr(void *ptr);
void gc_collect_end(void);
// The roots every collection uses besides the machine stack: the state
// record's root range (interned-string chunk fields included), the value
// stack, and the lists native code keeps outside the heap.
void gc_collect_root_set(void);
// Scans the machine stack and the callee-saved registers.
void gc_helper_collect_regs_and_stack(void);

void gc_sweep_all(void);

void *gc_alloc(size_t n_bytes, unsigned int alloc_flags);
void gc_free(void *ptr);
size_t gc_nbytes(const void *ptr);
void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move);
bool gc_ptr_on_heap(const void *ptr);
bool gc_alloc_possible(void);
size_t gc_get_max_new_split(void);
// Bytes that no allocation can reach: the whole RAM of the outer allocator,
// from which every area comes. Lets long computations whose result could
// never be held fail before they start.
size_t gc_ram_bytes(void);

typedef struct _gc_info_t {
    size_t total;
    size_t used;
    size_t free;
    size_t max_free;
    size_t num_1block;
    size_t num_2block;
    size_t max_block;
    size_t max_new_split;
} gc_info_t;

void gc_info(gc_info_t *info);
// Number of heap areas (for tests and statistics).
size_t gc_area_count(void);
