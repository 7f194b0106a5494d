/*
 * TLSF allocator: two-level segregated fit, bounded-time malloc and free.
 *
 * Block layout (W = sizeof(size_t)):
 *
 *   b + 0    prev_size   span of the previous block; only meaningful while
 *                        that block is free (otherwise it is the last word
 *                        of the previous block's payload)
 *   b + W    size        span of this block | FREE | PREV_FREE
 *   b + 2W   payload     for a free block: next_free, prev_free links
 *   ...
 *   b + span             header of the next block
 *
 * The "span" of a block is the distance from its header to the next
 * block's header, always a multiple of TLSF_ALIGN. A used block owns
 * [b + W, b + span + W): its payload starts at b + 2W and runs into the
 * next header's prev_size word, so usable size = span - W.
 *
 * The pool starts with the first block's header (its prev_size word is
 * never used) and ends with a sentinel: a zero-span block marked used, so
 * that merging never runs off the end and walks know where to stop.
 *
 * Size classes are computed on spans. Spans below SMALL_BLOCK get one list
 * per TLSF_ALIGN step; above it, first level = floor(log2(span)) and second
 * level = the next TLSF_SL_LOG2 bits below the top bit.
 */
#include "tlsf.h"

#include <stdint.h>
#include <string.h>

namespace {

typedef uint32_t bitmap_t;

struct block {
    size_t prev_size;
    size_t size;
    block *next_free;
    block *prev_free;
};

constexpr size_t kWord = sizeof(size_t);
constexpr size_t kAlign = TLSF_ALIGN;
constexpr unsigned kAlignLog2 = 3;
constexpr size_t kFree = 1;
constexpr size_t kPrevFree = 2;
constexpr size_t kFlagMask = kFree | kPrevFree;

constexpr size_t align_up_c(size_t x, size_t a) { return (x + (a - 1)) & ~(a - 1); }

// Payload offset from the header; a used block carries one word of overhead.
constexpr size_t kPayloadOffset = 2 * kWord;
constexpr size_t kUsedOverhead = kWord;
// A free block must hold its links; its trailing prev_size lives in the next header.
constexpr size_t kMinBlock = align_up_c(2 * kWord + 2 * sizeof(block *), kAlign);

constexpr unsigned kSlLog2 = TLSF_SL_LOG2;
constexpr unsigned kSlCount = TLSF_SL_COUNT;
constexpr unsigned kFlShift = kSlLog2 + kAlignLog2;
constexpr size_t kSmallBlock = (size_t)1 << kFlShift;
constexpr unsigned kFlMaxLog2 = TLSF_FL_MAX_LOG2;
constexpr unsigned kFlCount = kFlMaxLog2 - kFlShift + 1;
constexpr size_t kMaxBlock = TLSF_MAX_BLOCK;
// Largest request whose block span still fits kMaxBlock.
constexpr size_t kMaxRequest = kMaxBlock - kUsedOverhead;

static_assert((1u << kAlignLog2) == kAlign, "alignment log2 mismatch");
static_assert(kPayloadOffset % kAlign == 0, "payload must stay aligned");
static_assert(kSlCount <= 32, "second-level bitmap is 32 bits");
static_assert(kFlCount <= 32, "first-level bitmap is 32 bits");
static_assert(kFlMaxLog2 < sizeof(size_t) * 8, "pool size class exceeds size_t");
static_assert(kMinBlock < kSmallBlock, "minimum block must be a small block");

}  // namespace

struct tlsf_control {
    bitmap_t fl_bitmap;
    bitmap_t sl_bitmap[kFlCount];
    block *heads[kFlCount][kSlCount];
    block *first;     // first block of the pool
    block *sentinel;  // zero-span terminator
};

namespace {

constexpr size_t kControlSize = align_up_c(sizeof(tlsf_control), kAlign);

/* ---- bit helpers ---- */

inline unsigned lowest_bit(bitmap_t x) { return (unsigned)__builtin_ctz(x); }

inline unsigned highest_bit_size(size_t x)
{
    if (sizeof(size_t) > sizeof(unsigned long))
        return (unsigned)(sizeof(unsigned long long) * 8 - 1) - (unsigned)__builtin_clzll(x);
    return (unsigned)(sizeof(unsigned long) * 8 - 1) - (unsigned)__builtin_clzl((unsigned long)x);
}

/* ---- block accessors ---- */

inline size_t span_of(const block *b) { return b->size & ~kFlagMask; }
inline bool is_free(const block *b) { return (b->size & kFree) != 0; }
inline bool prev_is_free(const block *b) { return (b->size & kPrevFree) != 0; }
inline void set_span(block *b, size_t span) { b->size = span | (b->size & kFlagMask); }

inline block *next_of(block *b) { return (block *)((char *)b + span_of(b)); }
inline block *prev_of(block *b) { return (block *)((char *)b - b->prev_size); }

inline void *payload_of(block *b) { return (char *)b + kPayloadOffset; }
inline block *block_of(void *p) { return (block *)((char *)p - kPayloadOffset); }

// Mark free and publish the span to the next header (boundary tag).
inline void mark_free(block *b)
{
    b->size |= kFree;
    block *n = next_of(b);
    n->prev_size = span_of(b);
    n->size |= kPrevFree;
}

inline void mark_used(block *b)
{
    b->size &= ~kFree;
    next_of(b)->size &= ~kPrevFree;
}

/* ---- size classes ---- */

// List index of a block with this span.
inline void mapping_insert(size_t span, unsigned *fl, unsigned *sl)
{
    if (span < kSmallBlock) {
        *fl = 0;
        *sl = (unsigned)(span >> kAlignLog2);
    } else {
        unsigned f = highest_bit_size(span);
        *sl = (unsigned)(span >> (f - kSlLog2)) ^ kSlCount;
        *fl = f - kFlShift + 1;
    }
}

// Start of the size class that contains `span` (round down to class granularity).
inline size_t class_floor(size_t span)
{
    if (span < kSmallBlock)
        return span;
    size_t gran = (size_t)1 << (highest_bit_size(span) - kSlLog2);
    return span & ~(gran - 1);
}

/*
 * List index to search for a request of `span`: rounded up to the next
 * class start, so every block in that list (or any later one) is large
 * enough. Returns false if the rounded span falls past the last class.
 * Requires span <= kMaxBlock.
 */
inline bool mapping_search(size_t span, unsigned *fl, unsigned *sl)
{
    if (span >= kSmallBlock)
        span += ((size_t)1 << (highest_bit_size(span) - kSlLog2)) - 1;
    mapping_insert(span, fl, sl);
    return *fl < kFlCount;
}

// Span needed for a request; 0 if the request is 0 or cannot be represented.
inline size_t request_span(size_t size)
{
    if (size == 0 || size > kMaxRequest)
        return 0;
    size_t span = align_up_c(size + kUsedOverhead, kAlign);
    return span < kMinBlock ? kMinBlock : span;
}

/* ---- free lists ---- */

void list_insert(tlsf_control *c, block *b)
{
    unsigned fl, sl;
    mapping_insert(span_of(b), &fl, &sl);
    block *head = c->heads[fl][sl];
    b->prev_free = nullptr;
    b->next_free = head;
    if (head)
        head->prev_free = b;
    c->heads[fl][sl] = b;
    c->fl_bitmap |= (bitmap_t)1 << fl;
    c->sl_bitmap[fl] |= (bitmap_t)1 << sl;
}

void list_remove(tlsf_control *c, block *b)
{
    unsigned fl, sl;
    mapping_insert(span_of(b), &fl, &sl);
    if (b->prev_free)
        b->prev_free->next_free = b->next_free;
    else
        c->heads[fl][sl] = b->next_free;
    if (b->next_free)
        b->next_free->prev_free = b->prev_free;
    if (!c->heads[fl][sl]) {
        c->sl_bitmap[fl] &= ~((bitmap_t)1 << sl);
        if (!c->sl_bitmap[fl])
            c->fl_bitmap &= ~((bitmap_t)1 << fl);
    }
}

// First non-empty list at index (fl, sl) or above; NULL if none.
block *find_suitable(tlsf_control *c, unsigned fl, unsigned sl)
{
    bitmap_t sl_map = c->sl_bitmap[fl] & (~(bitmap_t)0 << sl);
    if (!sl_map) {
        // fl + 1 <= kFlCount <= 32; shifting a 64-bit value keeps fl + 1 == 32 defined.
        bitmap_t fl_map = (bitmap_t)(c->fl_bitmap & (~(uint64_t)0 << (fl + 1)));
        if (!fl_map)
            return nullptr;
        fl = lowest_bit(fl_map);
        sl_map = c->sl_bitmap[fl];
    }
    return c->heads[fl][lowest_bit(sl_map)];
}

/*
 * Cut a used block down to `span`, returning the tail to the pool (merged
 * with a free successor) if it is large enough to be a block of its own.
 * Writes nothing inside the kept part of the block's payload.
 */
void trim_used(tlsf_control *c, block *b, size_t span)
{
    size_t cur = span_of(b);
    if (cur - span < kMinBlock)
        return;
    set_span(b, span);
    block *rest = next_of(b);
    rest->size = cur - span;  // prev (b) used, rest not yet free
    block *after = next_of(rest);
    if (is_free(after)) {
        list_remove(c, after);
        set_span(rest, span_of(rest) + span_of(after));
    }
    mark_free(rest);
    list_insert(c, rest);
}

// The block header for a user pointer, or NULL if it cannot be a used block of this pool.
block *checked_used_block(tlsf_control *c, void *ptr)
{
    if (((uintptr_t)ptr & (kAlign - 1)) != 0)
        return nullptr;
    uintptr_t lo = (uintptr_t)payload_of(c->first);
    uintptr_t hi = (uintptr_t)c->sentinel;
    uintptr_t p = (uintptr_t)ptr;
    if (p < lo || p >= hi)
        return nullptr;
    block *b = block_of(ptr);
    size_t span = span_of(b);
    if (is_free(b) || span < kMinBlock || span > hi - (uintptr_t)b)
        return nullptr;
    return b;
}

struct largest_free {
    size_t size;
    bool any;
};

void note_largest_free(void *, size_t size, int used, void *user)
{
    largest_free *l = (largest_free *)user;
    if (!used && (!l->any || size > l->size)) {
        l->size = size;
        l->any = true;
    }
}

}  // namespace

tlsf_t tlsf_create_with_pool(void *mem, size_t bytes)
{
    if (!mem)
        return nullptr;
    uintptr_t start = (uintptr_t)mem;
    if (start + bytes < start)
        return nullptr;
    uintptr_t aligned = align_up_c(start, kAlign);
    size_t pad = aligned - start;
    if (bytes < pad)
        return nullptr;
    bytes -= pad;
    // Control, then the first header, blocks, and the sentinel's prev_size + size words.
    if (bytes < kControlSize + kMinBlock + 2 * kWord)
        return nullptr;

    tlsf_control *c = (tlsf_control *)aligned;
    memset(c, 0, sizeof(*c));

    size_t pool_bytes = bytes - kControlSize;
    size_t span = (pool_bytes - 2 * kWord) & ~(kAlign - 1);
    if (span > kMaxBlock)
        span = kMaxBlock;

    block *first = (block *)(aligned + kControlSize);
    first->prev_size = 0;
    first->size = span;  // nothing before it: prev counts as used
    block *sentinel = next_of(first);
    sentinel->size = 0;  // zero span, used
    mark_free(first);
    list_insert(c, first);

    c->first = first;
    c->sentinel = sentinel;
    return c;
}

pool_t tlsf_get_pool(tlsf_t t)
{
    return t ? (pool_t)t->first : nullptr;
}

void *tlsf_malloc(tlsf_t t, size_t size)
{
    if (!t)
        return nullptr;
    size_t span = request_span(size);
    if (!span)
        return nullptr;
    unsigned fl, sl;
    if (!mapping_search(span, &fl, &sl))
        return nullptr;
    block *b = find_suitable(t, fl, sl);
    if (!b)
        return nullptr;
    list_remove(t, b);
    mark_used(b);
    trim_used(t, b, span);
    return payload_of(b);
}

void tlsf_free(tlsf_t t, void *ptr)
{
    if (!t || !ptr)
        return;
    block *b = checked_used_block(t, ptr);
    if (!b)
        return;
    if (prev_is_free(b)) {
        block *p = prev_of(b);
        list_remove(t, p);
        set_span(p, span_of(p) + span_of(b));
        b->size |= kFree;  // a stale pointer to b now reads as a double free
        b = p;
    }
    block *n = next_of(b);
    if (is_free(n)) {
        list_remove(t, n);
        set_span(b, span_of(b) + span_of(n));
    }
    mark_free(b);
    list_insert(t, b);
}

void *tlsf_realloc(tlsf_t t, void *ptr, size_t size)
{
    if (!t)
        return nullptr;
    if (!ptr)
        return tlsf_malloc(t, size);
    block *b = checked_used_block(t, ptr);
    if (!b)
        return nullptr;
    if (size == 0) {
        tlsf_free(t, ptr);
        return nullptr;
    }
    size_t want = request_span(size);
    if (!want)
        return nullptr;

    size_t cur = span_of(b);
    if (want <= cur) {
        trim_used(t, b, want);
        return ptr;
    }

    block *n = next_of(b);
    if (is_free(n) && cur + span_of(n) >= want) {
        list_remove(t, n);
        set_span(b, cur + span_of(n));
        next_of(b)->size &= ~kPrevFree;
        trim_used(t, b, want);
        return ptr;
    }

    void *moved = tlsf_malloc(t, size);
    if (!moved)
        return nullptr;
    memcpy(moved, ptr, cur - kUsedOverhead);
    tlsf_free(t, ptr);
    return moved;
}

size_t tlsf_block_size(void *ptr)
{
    if (!ptr)
        return 0;
    return span_of(block_of(ptr)) - kUsedOverhead;
}

size_t tlsf_used_block_size(tlsf_t t, void *ptr)
{
    if (!t || !ptr)
        return 0;
    block *b = checked_used_block(t, ptr);
    return b ? span_of(b) - kUsedOverhead : 0;
}

void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void *user)
{
    if (!pool || !walker)
        return;
    for (block *b = (block *)pool; span_of(b) != 0; b = next_of(b))
        walker(payload_of(b), span_of(b) - kUsedOverhead, is_free(b) ? 0 : 1, user);
}

size_t tlsf_fit_size(tlsf_t t, size_t size)
{
    (void)t;
    if (size < kMinBlock - kUsedOverhead)
        return 0;
    // A block never spans more than kMaxBlock; clamp before adding the header.
    size_t span = size > kMaxBlock - kUsedOverhead ? kMaxBlock : size + kUsedOverhead;
    span &= ~(kAlign - 1);
    return class_floor(span) - kUsedOverhead;
}

size_t tlsf_largest_free_request(tlsf_t t)
{
    if (!t)
        return 0;
    largest_free best = {0, false};
    tlsf_walk_pool(tlsf_get_pool(t), note_largest_free, &best);
    return best.any ? tlsf_fit_size(t, best.size) : 0;
}

int tlsf_check(tlsf_t t)
{
    if (!t)
        return -1;
    tlsf_control *c = t;

    // Physical walk: tiling, flags, boundary tags, no unmerged neighbours.
    size_t free_blocks = 0;
    bool prev_free = false;
    size_t prev_span = 0;
    block *b = c->first;
    uintptr_t end = (uintptr_t)c->sentinel;
    for (;;) {
        if ((uintptr_t)b > end)
            return -2;
        size_t span = span_of(b);
        if (prev_is_free(b) != prev_free)
            return -3;
        if (prev_free && b->prev_size != prev_span)
            return -4;
        if (b == c->sentinel)
            break;
        if (span < kMinBlock || span > kMaxBlock || (span & (kAlign - 1)) != 0)
            return -5;
        if (span > end - (uintptr_t)b)
            return -6;
        if (is_free(b)) {
            if (prev_free)
                return -7;
            free_blocks++;
        }
        prev_free = is_free(b);
        prev_span = span;
        b = next_of(b);
    }
    if (span_of(c->sentinel) != 0 || is_free(c->sentinel))
        return -8;

    // Free lists: bitmaps match, links consistent, each block in its own class.
    size_t listed = 0;
    for (unsigned fl = 0; fl < kFlCount; fl++) {
        bool fl_bit = (c->fl_bitmap >> fl) & 1u;
        if (fl_bit != (c->sl_bitmap[fl] != 0))
            return -9;
        for (unsigned sl = 0; sl < kSlCount; sl++) {
            block *head = c->heads[fl][sl];
            bool sl_bit = (c->sl_bitmap[fl] >> sl) & 1u;
            if (sl_bit != (head != nullptr))
                return -10;
            block *prev = nullptr;
            for (block *f = head; f; prev = f, f = f->next_free) {
                if ((uintptr_t)f < (uintptr_t)c->first || (uintptr_t)f >= end)
                    return -11;
                if (!is_free(f) || f->prev_free != prev)
                    return -12;
                // A listed block must be a real block: its span fits and the tag after it agrees.
                if (span_of(f) < kMinBlock || span_of(f) > end - (uintptr_t)f)
                    return -12;
                if (next_of(f)->prev_size != span_of(f) || !prev_is_free(next_of(f)))
                    return -12;
                unsigned bfl, bsl;
                mapping_insert(span_of(f), &bfl, &bsl);
                if (bfl != fl || bsl != sl)
                    return -13;
                if (++listed > free_blocks)
                    return -14;
            }
        }
    }
    if (c->fl_bitmap >> kFlCount)
        return -9;
    if (listed != free_blocks)
        return -14;
    return 0;
}
