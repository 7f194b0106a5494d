/*
 * TLSF: two-level segregated fit memory allocator.
 *
 * Bounded-time malloc/free over one memory pool. Free blocks are kept in
 * size-class lists indexed by two levels: the first level is the power of
 * two of the block size, the second level splits each power-of-two range
 * into TLSF_SL_COUNT equal subclasses. Two bitmaps record which lists are
 * non-empty, so finding a suitable list is a couple of bit scans. Freed
 * blocks are merged with free physical neighbours at once.
 *
 * Properties:
 *   - every pointer returned is aligned to TLSF_ALIGN (8) bytes;
 *   - per-block overhead of a used block is one size_t (4 bytes on the
 *     32-bit target);
 *   - tlsf_malloc(0) returns NULL; tlsf_realloc(p, 0) frees p and returns
 *     NULL;
 *   - every size is range-checked before any arithmetic: requests that cannot
 *     be satisfied return NULL, they never wrap around;
 *   - the largest single block is TLSF_MAX_BLOCK bytes; a pool given more
 *     memory than that uses only the first part of it;
 *   - not thread-safe: the caller serialises access.
 *
 * The control structure and the pool both live inside the memory handed to
 * tlsf_create_with_pool(); the allocator keeps no state anywhere else.
 */
#ifndef KORVANE_TLSF_H
#define KORVANE_TLSF_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Alignment of every returned pointer, in bytes. */
#define TLSF_ALIGN 8u

/* Number of second-level subclasses per power of two (log2). */
#define TLSF_SL_LOG2 5u
#define TLSF_SL_COUNT (1u << TLSF_SL_LOG2)

/* Blocks (header included) are strictly smaller than 2^TLSF_FL_MAX_LOG2. */
#define TLSF_FL_MAX_LOG2 30u
#define TLSF_MAX_BLOCK (((size_t)1 << TLSF_FL_MAX_LOG2) - TLSF_ALIGN)

typedef struct tlsf_control *tlsf_t;
typedef void *pool_t;

/*
 * Place the control structure at the start of `mem` (aligned up to
 * TLSF_ALIGN) and make the rest of the `bytes` one pool holding a single
 * free block. Returns NULL if `mem` is NULL, if the range wraps the address
 * space, or if too little is left for the control structure plus one
 * minimum block.
 */
tlsf_t tlsf_create_with_pool(void *mem, size_t bytes);

/* The pool created by tlsf_create_with_pool(); NULL for a NULL handle. */
pool_t tlsf_get_pool(tlsf_t t);

/*
 * Allocate at least `size` bytes, aligned to TLSF_ALIGN. Returns NULL for
 * size 0, for sizes no block can hold, and when no free block is large
 * enough.
 */
void *tlsf_malloc(tlsf_t t, size_t size);

/*
 * Resize the block at `ptr` to at least `size` bytes, keeping its contents
 * up to the smaller of the old and new sizes.
 *   ptr == NULL          -> tlsf_malloc(t, size)
 *   size == 0            -> tlsf_free(t, ptr), returns NULL
 *   shrinking            -> always in place; the freed tail returns to the pool
 *   growing              -> in place if the next block is free and large
 *                           enough, otherwise allocate, copy, free
 *   failure              -> NULL, and the original block is left untouched
 * A `ptr` that is not a live block of this allocator yields NULL.
 */
void *tlsf_realloc(tlsf_t t, void *ptr, size_t size);

/*
 * Return a block to the pool. NULL is ignored, and so are pointers outside
 * the pool, misaligned pointers and blocks already marked free (a double
 * free), so such mistakes do not corrupt the free lists. A pointer into the
 * middle of a live block cannot be told apart in bounded time and must not
 * be passed.
 */
void tlsf_free(tlsf_t t, void *ptr);

/* Usable size of the allocated block at `ptr` (>= the requested size); 0 for NULL. */
size_t tlsf_block_size(void *ptr);
/* Usable size of `ptr` when it is a block in use of `t`, else 0 (a pointer outside the pool, a freed block). */
size_t tlsf_used_block_size(tlsf_t t, void *ptr);

/*
 * Visit every block of the pool in address order. `ptr` is the block's
 * payload address and `size` the payload size (for a free block: the
 * usable size it would have if allocated whole). `used` is 1 for allocated
 * blocks, 0 for free ones.
 */
typedef void (*tlsf_walker)(void *ptr, size_t size, int used, void *user);
void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void *user);

/*
 * Largest request that a free block whose walker size is `size` always
 * satisfies. Requests are rounded up to the start of the next size class
 * before the lists are searched, so this is the start of the block's own
 * class minus the header, which can be up to 1/TLSF_SL_COUNT below `size`.
 * Returns 0 if `size` is below the smallest block.
 */
size_t tlsf_fit_size(tlsf_t t, size_t size);

/*
 * Largest request that one tlsf_malloc() can satisfy right now: the fit
 * size of the largest free block (found by walking the pool). 0 when no
 * block is free.
 */
size_t tlsf_largest_free_request(tlsf_t t);

/*
 * Check the pool and the free lists for consistency. Returns 0 when
 * everything agrees, a negative code identifying the first fault otherwise.
 * Costs time linear in the number of blocks; intended for tests and debug
 * builds.
 */
int tlsf_check(tlsf_t t);

#ifdef __cplusplus
}
#endif

#endif /* KORVANE_TLSF_H */
