// Unit tests for the TLSF outer allocator (lib/tlsf).

#include "lib/tlsf/tlsf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <sys/mman.h>

namespace {

// Per-block overhead of a used block, as documented in tlsf.h.
constexpr size_t kOverhead = sizeof(size_t);
// Width of the guard zone on each side. A stray write further away than this can go unnoticed.
constexpr size_t kGuard = 64;
constexpr unsigned char kGuardByte = 0xA5;

// A buffer surrounded by guard bytes, with a chosen misalignment.
class Arena {
public:
    // The 32 spare bytes pay for the shift of the start address: up to 15 bytes of rounding plus
    // the misalignment. With a misalignment of 7 at most 22 bytes go, which leaves at least 74
    // guard bytes behind the buffer.
    explicit Arena(size_t bytes, size_t misalign = 0) : raw_(bytes + 2 * kGuard + 32, kGuardByte), bytes_(bytes)
    {
        uintptr_t base = reinterpret_cast<uintptr_t>(raw_.data()) + kGuard;
        // Rounds up to a multiple of 16, so 0x1008 becomes 0x1010. Adding the misalignment to this
        // base gives an exact offset wherever the vector was placed.
        base = (base + 15) & ~uintptr_t(15);
        mem_ = reinterpret_cast<unsigned char *>(base) + misalign;
        // Filling with a nonzero pattern exposes an allocator that assumes fresh memory is zero.
        std::memset(mem_, 0xCC, bytes_);
    }
    unsigned char *mem() { return mem_; }
    size_t bytes() const { return bytes_; }
    // Compares integers, because p may lie outside the buffer, where ordering raw pointers is not
    // defined. A range that ends exactly at the buffer's end still counts as inside.
    bool contains(const void *p, size_t n) const
    {
        auto a = reinterpret_cast<uintptr_t>(p);
        auto lo = reinterpret_cast<uintptr_t>(mem_);
        return a >= lo && a + n <= lo + bytes_;
    }
    // Scans everything around the buffer, including the bytes skipped for alignment, so writes
    // before and after it are both found.
    bool guards_intact() const
    {
        const unsigned char *lo = raw_.data();
        const unsigned char *hi = raw_.data() + raw_.size();
        for (const unsigned char *p = lo; p < mem_; p++)
            if (*p != kGuardByte)
                return false;
        for (const unsigned char *p = mem_ + bytes_; p < hi; p++)
            if (*p != kGuardByte)
                return false;
        return true;
    }

private:
    // Owns the storage that mem_ points into, so it must keep its size for the life of the arena.
    std::vector<unsigned char> raw_;
    unsigned char *mem_;
    size_t bytes_;
};

// One block as the pool walker reports it. The size is the payload without the header word.
struct Walked {
    unsigned char *ptr;
    size_t size;
    bool used;
};

// Callback for tlsf_walk_pool; user must point to a vector of Walked, to which blocks are added in
// the order of the walk.
void collect(void *ptr, size_t size, int used, void *user)
{
    static_cast<std::vector<Walked> *>(user)->push_back({static_cast<unsigned char *>(ptr), size, used != 0});
}

std::vector<Walked> walk(tlsf_t t)
{
    std::vector<Walked> blocks;
    tlsf_walk_pool(tlsf_get_pool(t), collect, &blocks);
    return blocks;
}

// Total span of the pool as seen by the walker; invariant under any operation.
size_t total_span(const std::vector<Walked> &blocks)
{
    // Counting one header per block makes the sum independent of splits and merges. With 8-byte
    // headers, blocks of 24 and 200 give 32 + 208 = 240, and merged into one block of 232 they
    // again give 240.
    size_t sum = 0;
    for (const Walked &b : blocks)
        sum += b.size + kOverhead;
    return sum;
}

// Size of the single free block of a fresh pool.
size_t sole_free_size(tlsf_t t)
{
    // Doubles as a check that everything was merged: more than one block, or a used one, records a
    // failure. Tests compare its result before and after their work to show that no byte was lost.
    std::vector<Walked> blocks = walk(t);
    EXPECT_EQ(blocks.size(), 1u);
    EXPECT_FALSE(blocks.empty() || blocks[0].used);
    return blocks.empty() ? 0 : blocks[0].size;
}

// Writes a pattern that depends on the tag and the position, so data from another block or copied
// to a shifted place is noticed. The i >> 8 term is needed because i * 7 alone repeats every 256
// bytes.
void fill(void *p, size_t n, unsigned tag)
{
    auto *b = static_cast<unsigned char *>(p);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<unsigned char>(tag * 131u + i * 7u + (i >> 8));
}

// Must use the same formula as fill. Checking fewer bytes than were filled is fine, since each
// byte depends on its own index and the tag alone.
bool holds(const void *p, size_t n, unsigned tag)
{
    auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; i++)
        if (b[i] != static_cast<unsigned char>(tag * 131u + i * 7u + (i >> 8)))
            return false;
    return true;
}

// Smallest usable block size (what a 1-byte request gets).
size_t min_usable()
{
    // Asks the allocator itself in a throwaway pool, so the tests follow whatever minimum it uses.
    Arena a(16384);
    tlsf_t t = tlsf_create_with_pool(a.mem(), a.bytes());
    return tlsf_block_size(tlsf_malloc(t, 1));
}

}  // namespace

// Covers a null address and ranges too small for the control structure. Each must give a null
// handle, because callers have no other sign of failure.
TEST(Tlsf, CreateRejectsUnusableMemory)
{
    Arena a(8192);
    EXPECT_EQ(tlsf_create_with_pool(nullptr, 1 << 20), nullptr);
    for (size_t bytes : {size_t(0), size_t(1), size_t(7), size_t(16), size_t(100), size_t(1000)})
        EXPECT_EQ(tlsf_create_with_pool(a.mem(), bytes), nullptr) << bytes;
    // Fewer bytes than the alignment padding.
    EXPECT_EQ(tlsf_create_with_pool(a.mem() + 1, 3), nullptr);
    // A range that wraps the address space is refused before anything is written.
    EXPECT_EQ(tlsf_create_with_pool(reinterpret_cast<void *>(UINTPTR_MAX - 63), 4096), nullptr);
    // A refused range must not cause writes outside the buffer either.
    EXPECT_TRUE(a.guards_intact());
}

TEST(Tlsf, SmallestPoolHoldsExactlyOneMinimumBlock)
{
    Arena a(8192);
    size_t smallest = 0;
    // Walks up byte by byte, so the first accepted length is the true minimum. Each accepted call
    // builds a pool in the arena, which is why the pool is created again below from the found
    // length.
    for (size_t n = 0; n <= a.bytes(); n++) {
        if (tlsf_create_with_pool(a.mem(), n)) {
            smallest = n;
            break;
        }
    }
    ASSERT_GT(smallest, 0u);
    // The control structure is a few bitmaps plus TLSF_SL_COUNT list heads per power of two.
    EXPECT_LT(smallest, 1024 * sizeof(void *) + 1024) << "control structure unexpectedly large";

    tlsf_t t = tlsf_create_with_pool(a.mem(), smallest);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(tlsf_check(t), 0);
    size_t s = sole_free_size(t);
    // With the shortest accepted memory, the single free block is exactly as large as the block a
    // 1-byte request gets.
    EXPECT_EQ(s, min_usable());
    void *p = tlsf_malloc(t, s);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(a.contains(p, s));
    std::memset(p, 0x5A, s);
    // The one block is taken and no remainder could be split off, so even the smallest request has
    // to fail.
    EXPECT_EQ(tlsf_malloc(t, 1), nullptr);
    tlsf_free(t, p);
    EXPECT_EQ(tlsf_check(t), 0);
    // The pool is empty again, so this fails on size alone and not because the block is in use.
    EXPECT_EQ(tlsf_malloc(t, s + 1), nullptr);
    EXPECT_TRUE(a.guards_intact());
}

TEST(Tlsf, CreateAlignsMisalignedMemoryAndStaysInsideIt)
{
    for (size_t misalign = 0; misalign < TLSF_ALIGN; misalign++) {
        // Two of the lengths are not multiples of the alignment, so the pool end has to be rounded
        // down as well as its start rounded up.
        for (size_t bytes : {size_t(8195), size_t(9000), size_t(65536 + 3)}) {
            SCOPED_TRACE(testing::Message() << "misalign " << misalign << " bytes " << bytes);
            Arena a(bytes, misalign);
            tlsf_t t = tlsf_create_with_pool(a.mem(), a.bytes());
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(t) % TLSF_ALIGN, 0u);
            // The handle points into the supplied memory, so the allocator keeps its control data
            // there.
            EXPECT_TRUE(a.contains(t, 1));
            EXPECT_EQ(tlsf_check(t), 0);

            size_t s = sole_free_size(t);
            // Only the control structure and a few words of block framing are lost.
            EXPECT_GT(s + 1024 * sizeof(void *) + 1024, bytes);
            // Take every byte the pool has and write all of it.
            std::vector<void *> ptrs;
            // Drains the pool in steps. Asking for the size of the free block could fail, because
            // requests are rounded up to a size class; the largest guaranteed request succeeds and
            // leaves a rest for the next round, until 0 means nothing usable is left.
            for (size_t rest = tlsf_largest_free_request(t); rest; rest = tlsf_largest_free_request(t)) {
                void *p = tlsf_malloc(t, rest);
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % TLSF_ALIGN, 0u);
                EXPECT_TRUE(a.contains(p, tlsf_block_size(p)));
                // Writing the full usable size, not just the request, shows through the check
                // below that the reported size covers no header or neighbour.
                std::memset(p, 0x3C, tlsf_block_size(p));
                ptrs.push_back(p);
            }
            EXPECT_EQ(tlsf_check(t), 0);
            for (void *p : ptrs)
                tlsf_free(t, p);
            EXPECT_EQ(tlsf_check(t), 0);
            // After all frees the single block has its first size again, so neither misalignment
            // nor the splits lost any space.
            EXPECT_EQ(sole_free_size(t), s);
            EXPECT_TRUE(a.guards_intact());
        }
    }
}

TEST(Tlsf, AllocationsAreAlignedDisjointAndLargeEnough)
{
    Arena a(1 << 20);
    tlsf_t t = tlsf_create_with_pool(a.mem(), a.bytes());
    ASSERT_NE(t, nullptr);
    const size_t initial = sole_free_size(t);
    const size_t min = min_usable();

    std::vector<size_t> sizes;
    // Every small size is tried, followed by sizes on both sides of a power of two and two large
    // ones. Together they need about 359,000 payload bytes, which fits the 1 MiB arena with room
    // for headers.
    for (size_t s = 1; s <= 600; s++)
        sizes.push_back(s);
    for (size_t s : {1000u, 4095u, 4096u, 4097u, 65535u, 100000u})
        sizes.push_back(s);

    std::vector<void *> ptrs;
    unsigned tag = 0;
    for (size_t s : sizes) {
        void *p = tlsf_malloc(t, s);
        ASSERT_NE(p, nullptr) << s;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % TLSF_ALIGN, 0u) << s;
        size_t got = tlsf_block_size(p);
        EXPECT_GE(got, s);
        // Waste stays below one alignment step, counted from the request or from the minimum block
        // if that is larger.
        EXPECT_LT(got, std::max(s, min) + TLSF_ALIGN) << "request " << s << " wasted space";
        EXPECT_TRUE(a.contains(p, got));
        // Each block gets its own tag, equal to its index, and is filled to its usable end before
        // the next allocation. The later check uses the index to recompute the pattern.
        fill(p, got, tag++);
        ptrs.push_back(p);
    }
    EXPECT_EQ(tlsf_check(t), 0);
    // Writing every usable byte of every block disturbed no other block.
    for (size_t i = 0; i < ptrs.size(); i++)
        EXPECT_TRUE(holds(ptrs[i], tlsf_block_size(ptrs[i]), unsigned(i))) << i;
    for (void *p : ptrs)
        tlsf_free(t, p);
    EXPECT_EQ(tlsf_check(t), 0);
    EXPECT_EQ(sole_free_size(t), initial);
    EXPECT_TRUE(a.guards_intact());
}

TEST(Tlsf, ZeroSizesAndNullPointers)
{
    Arena a(16384);
    tlsf_t t = tlsf_create_with_pool(a.mem(), a.bytes());
    ASSERT_NE(t, nullptr);
    const size_t initial = sole_free_size(t);

    // A request for zero bytes gives null and takes no block, as the size comparison at the end of
    // this part confirms.
    EXPECT_EQ(tlsf_malloc(t, 0), nullptr);
    tlsf_free(t, nullptr);
    EXPECT_EQ(tlsf_block_size(nullptr), 0u);
    EXPECT_EQ(tlsf_realloc(t, nullptr, 0), nullptr);

    void *p = tlsf_realloc(t, nullptr, 40);  // behaves as malloc
    ASSERT_NE(p, nullptr);
    EXPECT_GE(tlsf_block_size(p), 40u);
    EXPECT_EQ(tlsf_realloc(t, p, 0), nullptr);  // behaves as free
    EXPECT_EQ(tlsf_check(t), 0);
    EXPECT_EQ(sole_free_size(t), initial);

    // Null handles are harmless.
    EXPECT_EQ(tlsf_malloc(nullptr, 8), nullptr);
    EXPECT_EQ(tlsf_realloc(nullptr, nullptr, 8), nullptr);
    EXPECT_EQ(tlsf_get_pool(nullptr), nullptr);
    EXPECT_EQ(tlsf_largest_free_request(nullptr), 0u);
    // The check function returns 0 for a sound pool, so a null handle has to count as an error and
    // not as an empty success.
    EXPECT_NE(tlsf_check(nullptr), 0);
    tlsf_free(nullptr, p);
    // The callback would write through the null user pointer, so this also shows that it is not
    // called without a pool.
    tlsf_walk_pool(nullptr, collect, nullptr);
}

TEST(Tlsf, FreeingInAnyOrderCoalescesBackToOneBlock)
{
    // The orders cover merging with the previous block, with the next, with both and with neither.
    // In {0, 2, 4, 1, 3, 5} the first three frees find used neighbours; then freeing 1 joins
    // blocks 0 and 2.
    const std::vector<std::vector<int>> orders = {
        {0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}, {0, 2, 4, 1, 3, 5}, {1, 3, 5, 0, 2, 4},
        {2, 3, 1, 4, 0, 5}, {5, 0, 4, 1, 3, 2}, {3, 0, 5, 2, 4, 1},
    };
    // Mixes tiny and large requests so that the blocks fall into distant size classes, and merged
    // blocks have to move between free lists.
    const size_t sizes[6] = {24, 200, 1, 3000, 64, 777};
    for (const auto &order : orders) {
        SCOPED_TRACE(testing::Message() << "order starting " << order[0] << order[1] << order[2]);
        Arena a(32768);
        tlsf_t t = tlsf_create_with_pool(a.mem(), a.bytes());
        ASSERT_NE(t, nullptr);
        const size_t initial = sole_free_size(t);
        const size_t span = total_span(walk(t));
        void *p[6];
        for (int i = 0; i < 6; i++) {
            p[i] = tlsf_malloc(t, sizes[i]);
            ASSERT_NE(p[i], nullptr);
            fill(p[i], sizes[i], unsigned(i));
        }
        bool freed[6] = {};
        for (int idx : order) {
            tlsf_free(t, p[idx]);
            freed[idx] = true;
            ASSERT_EQ(tlsf_check(t), 0);  // also rejects two adjacent free blocks
            // Free blocks may change in number and size, but the headers and payloads must still
            // add up to the whole pool.
            EXPECT_EQ(total_span(walk(t)), span);
            for (int j = 0; j < 6; j++) {
                // Blocks that are still in use must keep their contents while their neighbours are
                // merged around them.
                if (!freed[j]) {
                    EXPECT_TRUE(holds(p[j], sizes[j], unsigned(j))) << j;
                }
            }
        }
        EXPECT_EQ(sole_free_size(t), initial);
    }
}

TEST(Tlsf, FreeMergesWithBothNeighbours)
{
    Arena a(32768);
    tlsf_t t = tlsf_create_with_pool(a.mem(), a.bytes());
    ASSERT_NE(t, nullptr);
    auto *x = static_cast<unsigned char *>(tlsf_malloc(t, 100));
    auto *y = static_cast<unsigned char *>(tlsf_malloc(t, 200));
    auto *z = static_cast<unsigned char *>(tlsf_malloc(t, 300));
    // The fence separates z from the unused rest of the pool. Without it, freeing z would merge
    // with that rest and the block counts below would differ.
    auto *fence = static_cast<unsigned char *>(tlsf_malloc(t, 16));
    ASSERT_TRUE(x && y && z && fence);
    const size_t sx = tlsf_block_size(x), sy = tlsf_block_size(y), sz = tlsf_block_size(z);

    tlsf_free(t, x);
    tlsf_free(t, z);
    std::vector<Walked> w = walk(t);
    // In address order: x free, y used, z free, the fence used, and the rest free.
    ASSERT_EQ(w.size(), 5u);
    EXPECT_FALSE(w[0].used);
    EXPECT_TRUE(w[1].used);
    EXPECT_FALSE(w[2].used);
    EXPECT_TRUE(w[3].used);
    EXPECT_FALSE(w[4].used);

    tlsf_free(t, y);  // previous and next are both free
    w = walk(t);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_FALSE(w[0].used);
    EXPECT_EQ(w[0].ptr, x);
    // Three blocks become one, so the two headers between them turn into payload and are added to
    // the three sizes.
    EXPECT_EQ(w[0].size, sx + sy + sz + 2 * kOverhead);
    EXPECT_TRUE(w[1].used);
    EXPECT_EQ(w[1].ptr, fence);
    EXPECT_EQ(tlsf_check(t), 0);

    // The merged block serves the largest request its size class guarantees.
    void *big = tlsf_malloc(t, tlsf_fit_size(t, w[0].size));
    // Getting x back proves that the merged block is registered under its new size, not just
    // rewritten in its header.
    EXPECT_EQ(big, x);
    EXPECT_EQ(tlsf_check(t), 0);
}

TEST(Tlsf, WalkReportsEveryBlockInAddressOrder)
{
    Arena a(65536);
    tlsf_t t = tlsf_create_with_pool(a.mem(), a.bytes());
    ASSERT_NE(t, nullptr);
    const size_t span = total_span(walk(t));

    const size_t sizes[] = {8, 13, 256, 1024, 50, 4000};
    void *p[6];
    for (int i = 0; i < 6; i++)
        ASSERT_NE(p[i] = tlsf_malloc(t, sizes[i]), nullptr);
    tlsf_free(t, p[1]);
    tlsf_free(t, p[4]);

    // Six allocations and the unused tail make seven blocks. The two freed ones have used
    // neighbours, so they stay separate and no entry disappears.
    const bool expect_used[] = {true, false, true, true, false, true, false};
    std::vector<Walked> w = walk(t);
    ASSERT_EQ(w.size(), 7u);
    for (size_t i = 0; i < w.size(); i++) {
        EXPECT_EQ(w[i].used, expect_used[i]) << i;
        // Freed blocks are compared too: freeing without a merge leaves the address and the size
        // as they were.
        if (i < 6) {
            EXPECT_EQ(w[i].ptr, p[i]) << i;
            EXPECT_EQ(w[i].size, tlsf_block_size(p[i])) << i;
        }
        if (i + 1 < w.size()) {  // blocks tile the pool with one word of header between them
            EXPECT_EQ(w[i].ptr + w[i].size + kOverhead, w[i + 1].ptr) << i;
        }
        EXPECT_TRUE(a.contains(w[i].ptr, w[i].size));
    }
    // Allocating and freeing must not change the sum taken before the first allocation.
    EXPECT_EQ(total_span(w), span);

    // A null walker is accepted.
    tlsf_walk_pool(tlsf_get_pool(t), nullptr, nullptr);
}

TEST(Tlsf, ExhaustionReturnsNullAndRecovers)
{
    // Chunk spans are size-class starts, so a freed chunk is found again by the same request.
    for (size_t chunk : {size_t(1), size_t(64), size_t(1000)}) {
        SCOPED_TRACE(chunk);
        Arena a(32768);
        tlsf_t t = tlsf_create_with_pool(a.mem(), a.bytes());
        ASSERT_NE(t, nullptr);
        const size_t initial = sole_free_size(t);
        std::vector<void *> ptrs;
        // Allocates until the first failure, so the length of the list is found and not assumed.
        for (;;) {
            void *p = tlsf_malloc(t, chunk);
            if (!p)
                break;
            ASSERT_TRUE(a.contains(p, tlsf_block_size(p)));
            ptrs.push_back(p);
            // Stops an endless loop if allocation never failed: every block takes at least one
            // byte, so the count cannot reach the arena size.
            ASSERT_LT(ptrs.size(), a.bytes());
        }
        // The pool really is used up: what is left cannot hold the chunk.
        EXPECT_LT(tlsf_largest_free_request(t), chunk);
        // Accounts for the space: the chunks with their headers, plus an allowance for one
        // unusable rest and rounding, must exceed the first free size. It fails if the allocator
        // gave up while much memory was left.
        EXPECT_GT(ptrs.size() * (tlsf_block_size(ptrs[0]) + kOverhead) + 2 * (chunk + 2 * kOverhead + 16),
                  initial);
        EXPECT_EQ(tlsf_check(t), 0);

        void *mid = ptrs[ptrs.size() / 2];
        tlsf_free(t, mid);
        // The freed chunk is the one hole that can serve the request, so the same address must
        // come back. The request after it finds the pool full again.
        EXPECT_EQ(tlsf_malloc(t, chunk), mid);
        EXPECT_EQ(tlsf_malloc(t, chunk), nullptr);
        for (void *p : ptrs)
            tlsf_free(t, p);
        EXPECT_EQ(tlsf_check(t), 0);
        EXPECT_EQ(sole_free_size(t), initial);
        EXPECT_TRUE(a.guards_intact());
    }
}

TEST(Tlsf, OversizedRequestsFailWithoutWrapping)
{
    Arena a(65536);
    tlsf_t t = tlsf_create_with_pool(a.mem(), a.bytes());
    ASSERT_NE(t, nullptr);
    const size_t initial = sole_free_size(t);
    // This block gives realloc a valid target and acts as a witness: its size and contents must
    // survive each refused request.
    void *keep = tlsf_malloc(t, 300);
    ASSERT_NE(keep, nullptr);
    fill(keep, 300, 9);
    const size_t keep_size = tlsf_block_size(keep);

    // Near SIZE_MAX, adding the header or rounding up would wrap to a small number and seem to
    // fit. For example, SIZE_MAX - kOverhead + 1 plus the header is 0. The later values are
    // representable but exceed the block limit or this pool.
    const size_t huge[] = {
        SIZE_MAX,
        SIZE_MAX - 1,
        SIZE_MAX - kOverhead,
        SIZE_MAX - kOverhead + 1,
        SIZE_MAX - TLSF_ALIGN,
        SIZE_MAX / 2 + 1,
        SIZE_MAX / 2,
        size_t(1) << (sizeof(size_t) * 8 - 1),
        TLSF_MAX_BLOCK,
        TLSF_MAX_BLOCK - kOverhead + 1,
        TLSF_MAX_BLOCK - kOverhead,
        size_t(1) << TLSF_FL_MAX_LOG2,
        a.bytes(),
        initial + 1,  // one more than the pool ever had free
    };
    for (size_t size : huge) {
        EXPECT_EQ(tlsf_malloc(t, size), nullptr) << size;
        EXPECT_EQ(tlsf_realloc(t, keep, size), nullptr) << size;
        EXPECT_EQ(tlsf_block_size(keep), keep_size);
        EXPECT_TRUE(holds(keep, 300, 9));
        ASSERT_EQ(tlsf_check(t), 0) << size;
        // Fit size of an impossible block stays within what a block can be.
        size_t fit = tlsf_fit_size(t, size);
        EXPECT_LE(fit, TLSF_MAX_BLOCK) << size;
        // The guaranteed request can be smaller than the block it is computed for, but not larger.
        EXPECT_LE(fit, size) << size;
    }
    tlsf_free(t, keep);
    EXPECT_EQ(sole_free_size(t), initial);
    EXPECT_TRUE(a.guards_intact());
}

TEST(Tlsf, ReallocShrinksInPlaceAndReturnsTheTail)
{
    struct Case {
        size_t from, to;
    };
    // A tail of exactly one minimum block is the smallest that is split off.
    const size_t min_block = min_usable() + kOverhead;
    // The last two cases lie on the two sides of the split limit: the first cuts off exactly one
    // minimum block, while one more byte kept leaves a tail that is too small.
    const Case cases[] = {
        {1000, 100}, {1000, 999}, {1000, 990}, {1000, 1},    {64, 56},
        {64, 8},     {5000, 4000}, {300, 300}, {1000, 1000 - min_block}, {1000, 1000 - min_block + 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        Arena a(32768);
        tlsf_t t = tlsf_create_with_pool(a.mem(), a.bytes());
        ASSERT_NE(t, nullptr);
        const size_t initial = sole_free_size(t);
        void *p = tlsf_malloc(t, c.from);
        void *fence = tlsf_malloc(t, 16);  // the tail must become its own free block
        ASSERT_TRUE(p && fence);
        const size_t before = tlsf_block_size(p);
        fill(p, c.from, 3);

        // Shrinking must not move the block, whether or not a tail is split off, so the old
        // pointer stays valid.
        void *q = tlsf_realloc(t, p, c.to);
        EXPECT_EQ(q, p);
        EXPECT_TRUE(holds(p, c.to, 3));
        size_t after = tlsf_block_size(p);
        EXPECT_GE(after, c.to);
        EXPECT_LE(after, before);
        ASSERT_EQ(tlsf_check(t), 0);
        // The tail is split off only if it can be a block of its own.
        const size_t trimmed = std::max(((c.to + kOverhead + TLSF_ALIGN - 1) & ~size_t(TLSF_ALIGN - 1)) - kOverhead,
                                        min_usable());
        // The tail needs its own header as well as a minimum payload, otherwise the block keeps
        // its old size.
        const bool splits = before - trimmed >= min_usable() + kOverhead;
        std::vector<Walked> w = walk(t);
        if (splits) {
            EXPECT_EQ(after, trimmed);
            // The four blocks are p, the tail, the fence and the rest of the pool. Without a split
            // the tail is missing and three remain.
            ASSERT_EQ(w.size(), 4u);
            EXPECT_FALSE(w[1].used);  // the cut-off tail, right after p
            EXPECT_EQ(w[1].size + kOverhead, before - after);
        } else {
            EXPECT_EQ(after, before);
            EXPECT_EQ(w.size(), 3u);
        }
        tlsf_free(t, fence);
        tlsf_free(t, p);
        EXPECT_EQ(sole_free_size(t), initial);
    }
}

TEST(Tlsf, ShrinkTailMergesWithFreeNeighbour)
{
    Arena a(32768);
    tlsf_t t = tlsf_create_with_pool(a.mem(), a.bytes());
    ASSERT_NE(t, nullptr);
    void *p = tlsf_malloc(t, 1000);
    void *n = tlsf_malloc(t, 500);
    void *fence = tlsf_malloc(t, 16);
    ASSERT_TRUE(p && n && fence);
    const size_t sp = tlsf_block_size(p), sn = tlsf_block_size(n);
    // With n free and the fence in use, there is a lone free block right behind p for the tail to
    // join.
    tlsf_free(t, n);
    fill(p, 100, 4);
    ASSERT_EQ(tlsf_realloc(t, p, 100), p);
    EXPECT_TRUE(holds(p, 100, 4));
    ASSERT_EQ(tlsf_check(t), 0);
    std::vector<Walked> w = walk(t);
    ASSERT_EQ(w.size(), 4u);
    EXPECT_FALSE(w[1].used);
    // No header is added or subtracted here: the tail needs a new one, but the header of n is
    // absorbed in the merge, and the two cancel out.
    EXPECT_EQ(w[1].size, sp + sn - tlsf_block_size(p));
    EXPECT_EQ(w[2].ptr, fence);
}

TEST(Tlsf, ReallocGrowsInPlaceIntoFreeNeighbour)
{
    Arena a(32768);
    // Each round builds a new pool over the same arena, which discards all blocks of the round
    // before.
    for (int variant = 0; variant < 3; variant++) {
        SCOPED_TRACE(variant);
        tlsf_t t = tlsf_create_with_pool(a.mem(), a.bytes());
        ASSERT_NE(t, nullptr);
        void *p = tlsf_malloc(t, 100);
        void *n = tlsf_malloc(t, 400);
        void *fence = tlsf_malloc(t, 16);
        ASSERT_TRUE(p && n && fence);
        fill(fence, 16, 7);
        const size_t sp = tlsf_block_size(p), sn = tlsf_block_size(n);
        // Taking in the whole neighbour gains its payload and also its header, which is no longer
        // needed.
        const size_t combined = sp + sn + kOverhead;
        tlsf_free(t, n);
        fill(p, sp, 5);

        // 0: part of the neighbour, 1: all of it, 2: one byte more than both (must move).
        const size_t want = variant == 0 ? sp + 150 : variant == 1 ? combined : combined + 1;
        void *q = tlsf_realloc(t, p, want);
        ASSERT_NE(q, nullptr);
        // All bytes of the old usable size are checked, because the caller may have written beyond
        // the size it first asked for.
        EXPECT_TRUE(holds(q, sp, 5));
        EXPECT_GE(tlsf_block_size(q), want);
        EXPECT_TRUE(holds(fence, 16, 7));
        ASSERT_EQ(tlsf_check(t), 0);
        std::vector<Walked> w = walk(t);
        if (variant == 0) {
            EXPECT_EQ(q, p);
            ASSERT_EQ(w.size(), 4u);
            EXPECT_FALSE(w[1].used);  // the rest of the neighbour stays free
            EXPECT_EQ(w[2].ptr, fence);
        } else if (variant == 1) {
            EXPECT_EQ(q, p);
            // The neighbour is used up completely, so no free block may remain between p and the
            // fence.
            EXPECT_EQ(tlsf_block_size(q), combined);
            ASSERT_EQ(w.size(), 3u);
            EXPECT_EQ(w[1].ptr, fence);
        } else {
            EXPECT_NE(q, p);
            ASSERT_EQ(w.size(), 4u);
            EXPECT_FALSE(w[0].used);  // old place, merged with the neighbour
            EXPECT_EQ(w[0].size, combined);
        }
    }
}

TEST(Tlsf, ReallocMovesWhenNeighbourIsUsedAndKeepsContents)
{
    Arena a(32768);
    tlsf_t t = tlsf_create_with_pool(a.mem(), a.bytes());
    ASSERT_NE(t, nullptr);
    const size_t initial = sole_free_size(t);
    void *p = tlsf_malloc(t, 200);
    // Blocks growth in place, so the realloc has to allocate, copy and free.
    void *fence = tlsf_malloc(t, 40);
    ASSERT_TRUE(p && fence);
    const size_t sp = tlsf_block_size(p);
    fill(p, sp, 11);
    fill(fence, 40, 12);

    void *q = tlsf_realloc(t, p, 5000);
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    // The copy has to cover the old usable size and not just the 200 bytes requested.
    EXPECT_TRUE(holds(q, sp, 11));
    EXPECT_TRUE(holds(fence, 40, 12));
    EXPECT_GE(tlsf_block_size(q), 5000u);
    ASSERT_EQ(tlsf_check(t), 0);
    std::vector<Walked> w = walk(t);
    // At least the old place, the fence and q exist; an unused rest may follow.
    ASSERT_GE(w.size(), 3u);
    EXPECT_EQ(w[0].ptr, p);
    EXPECT_FALSE(w[0].used);  // the old block went back to the pool

    tlsf_free(t, q);
    tlsf_free(t, fence);
    EXPECT_EQ(sole_free_size(t), initial);
}

TEST(Tlsf, ReallocFailureLeavesBlockUntouched)
{
    Arena a(8192);
    tlsf_t t = tlsf_create_with_pool(a.mem(), a.bytes());
    ASSERT_NE(t, nullptr);
    void *p = tlsf_malloc(t, 500);
    void *fence = tlsf_malloc(t, 16);
    ASSERT_TRUE(p && fence);
    fill(p, 500, 21);
    const size_t size = tlsf_block_size(p);
    // The full layout is recorded, since a failed realloc must not split, merge or resize any
    // block.
    const std::vector<Walked> before = walk(t);

    // Representable, but larger than anything free, and the neighbour is used.
    EXPECT_EQ(tlsf_realloc(t, p, 6000), nullptr);
    EXPECT_TRUE(holds(p, 500, 21));
    EXPECT_EQ(tlsf_block_size(p), size);
    EXPECT_EQ(tlsf_check(t), 0);
    const std::vector<Walked> after = walk(t);
    ASSERT_EQ(after.size(), before.size());
    // Comparing address, size and state of every block also catches a change that keeps the
    // contents of p intact.
    for (size_t i = 0; i < after.size(); i++) {
        EXPECT_EQ(after[i].ptr, before[i].ptr);
        EXPECT_EQ(after[i].size, before[i].size);
        EXPECT_EQ(after[i].used, before[i].used);
    }
}

TEST(Tlsf, InvalidAndRepeatedFreesAreIgnored)
{
    Arena a(32768);
    tlsf_t t = tlsf_create_with_pool(a.mem(), a.bytes());
    ASSERT_NE(t, nullptr);
    auto *x = static_cast<unsigned char *>(tlsf_malloc(t, 64));
    auto *y = static_cast<unsigned char *>(tlsf_malloc(t, 64));
    auto *z = static_cast<unsigned char *>(tlsf_malloc(t, 64));
    auto *fence = static_cast<unsigned char *>(tlsf_malloc(t, 64));
    ASSERT_TRUE(x && y && z && fence);
    fill(fence, 64, 1);

    // An array on the machine stack is certain to lie outside the arena's buffer.
    unsigned char outside[64] = {};
    tlsf_free(t, outside + 8);               // not in the pool
    tlsf_free(t, x + 1);                     // misaligned
    tlsf_free(t, a.mem() + a.bytes() + 64);  // past the pool end
    EXPECT_EQ(tlsf_check(t), 0);
    EXPECT_EQ(tlsf_realloc(t, outside + 8, 10), nullptr);

    tlsf_free(t, y);
    // The first free already marked y as free, and the second one must notice this instead of
    // linking it into a list twice.
    tlsf_free(t, y);  // plain double free
    EXPECT_EQ(tlsf_check(t), 0);
    tlsf_free(t, z);  // merges into y
    // z now lies inside the larger free block that starts at y, so its old header no longer
    // belongs to a block. The free has to be ignored all the same.
    tlsf_free(t, z);  // double free of a block absorbed by its predecessor
    tlsf_free(t, y);
    EXPECT_EQ(tlsf_check(t), 0);
    EXPECT_EQ(tlsf_realloc(t, y, 10), nullptr);  // a freed block cannot be resized

    std::vector<Walked> w = walk(t);
    // The blocks are x, the merged y and z, the fence and the rest. A repeated free that had taken
    // effect would change this count or the states.
    ASSERT_EQ(w.size(), 4u);
    EXPECT_TRUE(w[0].used);
    EXPECT_FALSE(w[1].used);
    EXPECT_TRUE(w[2].used);
    EXPECT_TRUE(holds(fence, 64, 1));
}

TEST(Tlsf, PointersOutsideThePoolAreNotTouched)
{
    // The pool occupies the middle of the arena; fake used-block headers sit on both sides.
    Arena a(65536);
    // Leaves 16384 bytes of arena on each side of the 32768-byte pool, so the fake blocks lie in
    // readable memory that the pool does not own.
    unsigned char *pool_mem = a.mem() + 16384;
    tlsf_t t = tlsf_create_with_pool(pool_mem, 32768);
    ASSERT_NE(t, nullptr);
    void *live = tlsf_malloc(t, 100);
    ASSERT_NE(live, nullptr);
    const std::vector<Walked> before = walk(t);

    // One header lies before the pool, one well behind it and one exactly at its end, where an
    // off-by-one range check would fail.
    unsigned char *fakes[] = {a.mem() + 1024, pool_mem + 32768 + 1024, pool_mem + 32768};
    for (unsigned char *hdr : fakes) {
        // The header looks valid on purpose: a check of the header alone would accept it, so the
        // refusal has to come from the address.
        size_t words[2] = {0, 64};  // prev_size, size: a plausible used block of 64 bytes
        std::memcpy(hdr, words, sizeof(words));
        std::memset(hdr + sizeof(words), 0x77, 64);
        void *ptr = hdr + sizeof(words);
        tlsf_free(t, ptr);
        EXPECT_EQ(tlsf_realloc(t, ptr, 16), nullptr);
        // The two sizes ask for a shrink and a growth, which take different paths, and neither may
        // write to the fake block.
        EXPECT_EQ(tlsf_realloc(t, ptr, 200), nullptr);
        EXPECT_EQ(std::memcmp(hdr, words, sizeof(words)), 0);
        for (size_t i = 0; i < 64; i++)
            ASSERT_EQ(hdr[sizeof(words) + i], 0x77);
    }
    EXPECT_EQ(tlsf_check(t), 0);
    const std::vector<Walked> after = walk(t);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); i++) {
        EXPECT_EQ(after[i].ptr, before[i].ptr);
        EXPECT_EQ(after[i].size, before[i].size);
        EXPECT_EQ(after[i].used, before[i].used);
    }
}

TEST(Tlsf, CheckDetectsCorruptedHeaders)
{
    // Header layout: [prev_size][size | free=1 | prev_free=2] then the payload;
    // a free block keeps its list links at the start of the payload.
    struct Corruption {
        const char *what;
        int target;      // 0: used block, 1: free block, 2: used block after the free one
        int word;        // word offset from the payload (-1 size, -2 prev_size, 0 next link)
        // Flipping bits with xor lets the same operation do the damage and undo it.
        size_t xor_mask;
    };
    const Corruption cases[] = {
        {"used block marked free", 0, -1, 1},
        {"used block grows", 0, -1, TLSF_ALIGN},
        {"used block size garbled", 0, -1, size_t(TLSF_ALIGN) << 4},
        {"prev-free bit lost", 2, -1, 2},
        {"prev-free bit on a used neighbour", 0, -1, 2},
        {"boundary tag wrong", 2, -2, TLSF_ALIGN},
        {"free block marked used", 1, -1, 1},
        {"free list link broken", 1, 0, TLSF_ALIGN},
        {"free list back link broken", 1, 1, TLSF_ALIGN},
        {"free block resized", 1, -1, TLSF_ALIGN << 3},
    };
    for (const Corruption &c : cases) {
        SCOPED_TRACE(c.what);
        Arena a(16384);
        tlsf_t t = tlsf_create_with_pool(a.mem(), a.bytes());
        ASSERT_NE(t, nullptr);
        // Six neighbouring blocks give each target a known surrounding: p0 is used, p1 becomes
        // free, and p2 is the used block that records the size of p1 and the fact that it is free.
        void *p0 = tlsf_malloc(t, 100);
        void *p1 = tlsf_malloc(t, 200);
        void *p2 = tlsf_malloc(t, 300);
        void *p3 = tlsf_malloc(t, 64);
        void *p4 = tlsf_malloc(t, 64);
        void *p5 = tlsf_malloc(t, 64);
        ASSERT_TRUE(p0 && p1 && p2 && p3 && p4 && p5);
        tlsf_free(t, p1);
        tlsf_free(t, p4);  // a second free block, so both list links are in use
        ASSERT_EQ(tlsf_check(t), 0);
        void *target = c.target == 0 ? p0 : c.target == 1 ? p1 : p2;
        size_t *word = reinterpret_cast<size_t *>(target) + c.word;
        // Words from 0 upwards are list links, which are pointers, so they are stepped by pointer
        // size. The negative words are header fields of type size_t.
        if (c.word >= 0)
            word = reinterpret_cast<size_t *>(reinterpret_cast<void **>(target) + c.word);
        *word ^= c.xor_mask;
        EXPECT_NE(tlsf_check(t), 0);
        *word ^= c.xor_mask;
        // Once the bits are restored the check passes again, so it was reacting to the damage and
        // had not changed the pool itself.
        EXPECT_EQ(tlsf_check(t), 0);
    }
}

// Make a pool whose only free block has the given walker size, with used
// blocks on both sides of it when `fenced` is set.
struct SoleFree {
    // Stays null when the requested layout could not be built, which callers assert against before
    // using the pool.
    tlsf_t t = nullptr;
    size_t size = 0;
};

// Builds the layout in one of two ways. Unfenced, the pool's length is cut so that the whole pool
// is one block of the wanted size; fenced, the block sits between used blocks and all other space
// is taken.
SoleFree sole_free_block(Arena &a, size_t size, bool fenced)
{
    SoleFree r;
    tlsf_t t = tlsf_create_with_pool(a.mem(), a.bytes());
    if (!t)
        return r;
    const size_t pool = sole_free_size(t);
    if (!fenced) {
        // Recreate with the length that leaves exactly `size` bytes.
        if (pool < size)
            return r;
        // The free block shrinks by as much as the memory does. If the full arena gives 8000 and
        // 5000 is wanted, the pool is created 3000 bytes shorter.
        t = tlsf_create_with_pool(a.mem(), a.bytes() - (pool - size));
        r.t = t;
        r.size = t ? sole_free_size(t) : 0;
        return r;
    }
    void *before = tlsf_malloc(t, 16);
    void *target = tlsf_malloc(t, size);
    void *after = tlsf_malloc(t, 16);
    // An allocation may be rounded up, so a size the allocator cannot produce exactly counts as
    // failure instead of testing a different size.
    if (!before || !target || !after || tlsf_block_size(target) != size)
        return r;
    // Use up the rest of the pool: every free block yields to its fit size.
    for (size_t rest = tlsf_largest_free_request(t); rest; rest = tlsf_largest_free_request(t))
        if (!tlsf_malloc(t, rest))
            return r;
    // Freed last, after the rest is used up and while both neighbours are in use, so it cannot
    // merge and is the one free block.
    tlsf_free(t, target);
    r.t = t;
    r.size = size;
    return r;
}

// Compares the computed guarantee with what malloc does: a request of the fit size must succeed
// and one more byte must fail.
TEST(Tlsf, FitSizeIsTheLargestRequestASoleFreeBlockSatisfies)
{
    const size_t min = min_usable();
    std::vector<size_t> sizes;
    // Every size up to 64 KiB (sizes step by the alignment)...
    for (size_t s = min; s <= 65536; s += TLSF_ALIGN)
        sizes.push_back(s);
    // ...and around every size-class boundary above it.
    for (size_t top = size_t(1) << 16; top < (size_t(1) << 22); top <<= 1)
        for (size_t j = 0; j < TLSF_SL_COUNT; j++)
            for (long d : {-16L, -8L, 0L, 8L, 16L}) {
                // Classes divide the size including the header, so the header is taken off to get
                // the walker size. A negative offset converted to size_t wraps, and the addition
                // wraps back to the intended value.
                size_t s = top + j * (top / TLSF_SL_COUNT) + size_t(d) - kOverhead;
                sizes.push_back(s);
            }

    // Room for the largest tested block, just under or around 4 MiB, with 8192 bytes more for the
    // control structure and headers.
    Arena a((size_t(1) << 22) + 8192);
    size_t checked = 0;
    for (size_t s : sizes) {
        SoleFree f = sole_free_block(a, s, false);
        ASSERT_NE(f.t, nullptr) << s;
        ASSERT_EQ(f.size, s);
        size_t fit = tlsf_fit_size(f.t, s);
        ASSERT_GT(fit, 0u);
        ASSERT_LE(fit, s);
        // Classes are 1/TLSF_SL_COUNT of a power of two wide, so little is lost.
        ASSERT_GE(fit + (s + kOverhead) / TLSF_SL_COUNT, s) << s;
        // Below this limit each aligned size has a class of its own, so rounding up to a class
        // loses nothing.
        if (s + kOverhead < TLSF_ALIGN * TLSF_SL_COUNT) {
            ASSERT_EQ(fit, s) << "small classes are exact";
        }
        // With a single free block, the query over the whole pool and the computation from its
        // size must agree.
        ASSERT_EQ(tlsf_largest_free_request(f.t), fit);

        void *p = tlsf_malloc(f.t, fit);
        ASSERT_NE(p, nullptr) << "size " << s << " fit " << fit;
        // The block has to be whole again before the next request, or that request would fail for
        // the wrong reason.
        tlsf_free(f.t, p);
        ASSERT_EQ(tlsf_malloc(f.t, fit + 1), nullptr) << "size " << s << " fit " << fit << " not maximal";
        ASSERT_EQ(tlsf_check(f.t), 0);
        checked++;
    }
    EXPECT_EQ(checked, sizes.size());
    EXPECT_TRUE(a.guards_intact());
}

TEST(Tlsf, FitSizeHoldsForAFencedBlockInsideThePool)
{
    // One arena serves all sizes, since each call of sole_free_block builds a new pool in it.
    Arena a(1 << 18);
    // Walker sizes of real blocks: a multiple of the alignment, less the header word.
    std::vector<size_t> sizes;
    for (size_t s = min_usable(); s < 600; s += TLSF_ALIGN)
        sizes.push_back(s);
    // Growing by an eighth gives steps of 600, 675, 759 and so on, which covers the range up to
    // 150000 with few sizes and still visits several places within each power of two.
    for (size_t span = 600; span < 150000; span = span * 9 / 8) {
        // Rounds down to the alignment; the header is taken off when the size is stored, since it
        // is the whole block that has to be aligned.
        size_t base = span & ~size_t(TLSF_ALIGN - 1);
        for (size_t d : {size_t(0), size_t(TLSF_ALIGN), size_t(2 * TLSF_ALIGN)})
            sizes.push_back(base + d - kOverhead);
    }
    for (size_t s : sizes) {
        SCOPED_TRACE(s);
        SoleFree f = sole_free_block(a, s, true);
        ASSERT_NE(f.t, nullptr);
        ASSERT_EQ(tlsf_check(f.t), 0);
        std::vector<Walked> w = walk(f.t);  // fence, free target, fence, used-up rest
        ASSERT_GE(w.size(), 4u);
        ASSERT_FALSE(w[1].used);
        ASSERT_EQ(w[1].size, s);
        // A second free block could answer the requests below and hide a wrong fit size.
        ASSERT_EQ(std::count_if(w.begin(), w.end(), [](const Walked &b) { return !b.used; }), 1);
        size_t fit = tlsf_fit_size(f.t, f.size);
        ASSERT_EQ(tlsf_largest_free_request(f.t), fit);
        void *p = tlsf_malloc(f.t, fit);
        ASSERT_NE(p, nullptr);
        tlsf_free(f.t, p);
        ASSERT_EQ(tlsf_malloc(f.t, fit + 1), nullptr);
        ASSERT_EQ(tlsf_check(f.t), 0);
    }
}

TEST(Tlsf, FitSizeEdgeCases)
{
    Arena a(16384);
    tlsf_t t = tlsf_create_with_pool(a.mem(), a.bytes());
    const size_t min = min_usable();
    // No block can be smaller than the minimum, so such sizes guarantee nothing and give 0.
    for (size_t s = 0; s < min; s++)
        EXPECT_EQ(tlsf_fit_size(t, s), 0u) << s;
    EXPECT_EQ(tlsf_fit_size(t, min), min);
    // Monotonic: a bigger block never guarantees less.
    size_t last = 0;
    // A step of 3 also reaches sizes that are not aligned, which the walker would not report but
    // the function must handle.
    for (size_t s = 0; s < 200000; s += 3) {
        size_t fit = tlsf_fit_size(t, s);
        ASSERT_GE(fit, last) << s;
        ASSERT_LE(fit, s);
        last = fit;
    }
    EXPECT_LE(tlsf_fit_size(t, SIZE_MAX), TLSF_MAX_BLOCK);
    // Together with the line above this pins the answer for an impossible size near the block
    // limit, so neither 0 nor a wrapped small value would pass.
    EXPECT_GT(tlsf_fit_size(t, SIZE_MAX), TLSF_MAX_BLOCK / 2);
}

TEST(Tlsf, LargestFreeRequestFollowsTheBiggestFreeBlock)
{
    Arena a(1 << 16);
    tlsf_t t = tlsf_create_with_pool(a.mem(), a.bytes());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(tlsf_largest_free_request(t), tlsf_fit_size(t, sole_free_size(t)));

    // Free holes of different sizes separated by used blocks; the tail is used up.
    const size_t holes[] = {300, 5000, 12, 9000, 700};
    std::vector<void *> hole_ptrs;
    for (size_t h : holes) {
        hole_ptrs.push_back(tlsf_malloc(t, h));
        // A used block after each hole keeps neighbouring holes from merging when they are freed.
        ASSERT_NE(tlsf_malloc(t, 16), nullptr);
    }
    for (size_t rest = tlsf_largest_free_request(t); rest; rest = tlsf_largest_free_request(t))
        ASSERT_NE(tlsf_malloc(t, rest), nullptr);
    // If any free block were left, it could be larger than the holes or merge with one of them.
    for (const Walked &b : walk(t))
        ASSERT_TRUE(b.used);
    for (void *p : hole_ptrs)
        tlsf_free(t, p);

    size_t biggest = 0;
    for (const Walked &b : walk(t))
        if (!b.used)
            biggest = std::max(biggest, b.size);
    EXPECT_EQ(biggest, tlsf_block_size(hole_ptrs[3]));
    const size_t largest = tlsf_largest_free_request(t);
    EXPECT_EQ(largest, tlsf_fit_size(t, biggest));
    // Rounding to size classes costs at most one part in TLSF_SL_COUNT of the size.
    EXPECT_GE(largest, 9000u - 9000u / TLSF_SL_COUNT);

    EXPECT_EQ(tlsf_malloc(t, largest + 1), nullptr);
    void *p = tlsf_malloc(t, largest);
    // Only the 9000-byte hole is large enough, so the allocation has to return its address.
    EXPECT_EQ(p, hole_ptrs[3]);
    tlsf_free(t, p);
    EXPECT_EQ(tlsf_check(t), 0);
}

TEST(Tlsf, PoolLargerThanTheBiggestBlockIsCapped)
{
    // Exceeds the largest block by 64 MiB, so the surplus cannot be covered by one block and must
    // be left out.
    const size_t len = TLSF_MAX_BLOCK + (size_t(64) << 20);
    // Without reserved backing store, only pages that are touched need memory. The test relies on
    // the allocator writing just its headers.
    void *mem = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mem == MAP_FAILED)
        GTEST_SKIP() << "cannot reserve address space for a maximum-size pool";
    tlsf_t t = tlsf_create_with_pool(mem, len);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(tlsf_check(t), 0);
    const size_t s = sole_free_size(t);
    // The limit applies to the block with its header, hence the subtraction.
    EXPECT_EQ(s, TLSF_MAX_BLOCK - kOverhead);
    const size_t fit = tlsf_fit_size(t, s);
    EXPECT_EQ(tlsf_largest_free_request(t), fit);
    EXPECT_EQ(tlsf_malloc(t, fit + 1), nullptr);
    // The request equals the free block's payload, yet it is refused: the search rounds up to a
    // class whose blocks are all large enough, and this block lies in a lower one.
    EXPECT_EQ(tlsf_malloc(t, s), nullptr);
    void *p = tlsf_malloc(t, fit);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(tlsf_check(t), 0);
    tlsf_free(t, p);
    EXPECT_EQ(sole_free_size(t), s);
    EXPECT_EQ(tlsf_check(t), 0);
    // All allocator data lives inside the mapping, so the handle becomes invalid here and no
    // separate teardown is needed.
    munmap(mem, len);
}

// Runs a long mix of operations and compares the allocator with a simple list of live blocks. The
// list is the reference for which blocks exist, where they are and what they contain.
TEST(Tlsf, RandomisedModel)
{
    struct Live {
        unsigned char *ptr;
        size_t size;  // bytes whose contents are tracked
        unsigned tag;
    };
    Arena a(256 * 1024);
    tlsf_t t = tlsf_create_with_pool(a.mem(), a.bytes());
    ASSERT_NE(t, nullptr);
    const size_t initial = sole_free_size(t);
    const size_t span = total_span(walk(t));

    // A fixed seed together with a generator whose output the standard defines makes each run the
    // same, so the step number in a failure message can be reproduced.
    std::mt19937 rng(0x6b6f7276u);
    // Chooses 1 to 64 bytes in 60% of the cases, 65 to 2064 in 30%, 2048 to 32047 in 8% and 30000
    // to 149999 in 2%. The large ones are needed to make the 256 KiB pool run out. Zero is not
    // produced.
    auto pick_size = [&]() -> size_t {
        unsigned r = rng() % 100;
        if (r < 60)
            return 1 + rng() % 64;
        if (r < 90)
            return 65 + rng() % 2000;
        if (r < 98)
            return 2048 + rng() % 30000;
        return 30000 + rng() % 120000;
    };

    std::vector<Live> live;
    unsigned next_tag = 1;
    size_t mallocs_failed = 0, moved = 0, in_place = 0;

    // Compares the whole pool with the list. A failed assertion in here leaves just this lambda,
    // so the loop has to ask HasFatalFailure afterwards.
    auto verify_all = [&]() {
        std::vector<Live> sorted = live;
        // Sorting by address puts neighbours next to each other for the overlap test and matches
        // the order of the pool walk.
        std::sort(sorted.begin(), sorted.end(), [](const Live &x, const Live &y) { return x.ptr < y.ptr; });
        for (size_t i = 0; i < sorted.size(); i++) {
            const Live &l = sorted[i];
            size_t usable = tlsf_block_size(l.ptr);
            ASSERT_GE(usable, l.size);
            ASSERT_TRUE(a.contains(l.ptr, usable));
            ASSERT_TRUE(holds(l.ptr, l.size, l.tag)) << "block " << i << " lost its contents";
            if (i + 1 < sorted.size()) {  // a used block owns one header word before its payload
                ASSERT_LE(l.ptr + usable, sorted[i + 1].ptr - kOverhead) << "blocks overlap";
            }
        }
        // The walk sees exactly the live blocks as used.
        size_t used = 0;
        for (const Walked &b : walk(t))
            if (b.used) {
                // The n-th used block of the walk must be the n-th live block, so an extra,
                // missing or moved block is noticed.
                ASSERT_TRUE(used < sorted.size() && sorted[used].ptr == b.ptr);
                used++;
            }
        ASSERT_EQ(used, sorted.size());
        ASSERT_EQ(total_span(walk(t)), span);
    };

    for (int step = 0; step < 40000; step++) {
        unsigned op = rng() % 100;
        // About 45% of the steps allocate, 30% free and 25% resize. An empty list forces an
        // allocation, since the other branches take an index modulo its size.
        if (op < 45 || live.empty()) {
            size_t size = pick_size();
            // Must be read before the allocation, which changes the free blocks. The assertion
            // then demands success and failure in exactly the predicted cases.
            size_t largest = tlsf_largest_free_request(t);
            auto *p = static_cast<unsigned char *>(tlsf_malloc(t, size));
            // malloc succeeds exactly when the largest free block guarantees the request.
            ASSERT_EQ(p != nullptr, size <= largest) << "step " << step << " size " << size;
            if (p) {
                ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % TLSF_ALIGN, 0u);
                unsigned tag = next_tag++;
                fill(p, size, tag);
                live.push_back({p, size, tag});
            } else {
                mallocs_failed++;
            }
        } else if (op < 75) {
            size_t i = rng() % live.size();
            ASSERT_TRUE(holds(live[i].ptr, live[i].size, live[i].tag));
            tlsf_free(t, live[i].ptr);
            // Overwriting the entry with the last one removes it without shifting the others; the
            // order of the list has no meaning.
            live[i] = live.back();
            live.pop_back();
        } else {
            size_t i = rng() % live.size();
            Live &l = live[i];
            size_t old_usable = tlsf_block_size(l.ptr);
            // About one resize in fifty asks for 0 bytes, which frees the block and returns null.
            // That null must be told apart from a failure, so the size is tested first below.
            size_t size = rng() % 50 == 0 ? 0 : pick_size();
            auto *q = static_cast<unsigned char *>(tlsf_realloc(t, l.ptr, size));
            if (size == 0) {
                ASSERT_EQ(q, nullptr);
                live[i] = live.back();
                live.pop_back();
            } else if (!q) {
                // A request within the old usable size needs no new memory, so null is acceptable
                // for growth alone.
                ASSERT_GT(size, old_usable) << "a shrink cannot fail";
                ASSERT_TRUE(holds(l.ptr, l.size, l.tag)) << "failed realloc damaged the block";
            } else {
                if (size <= old_usable) {
                    ASSERT_EQ(q, l.ptr) << "shrinks stay in place";
                }
                (q == l.ptr ? in_place : moved)++;
                // Growth keeps all tracked bytes and shrinking keeps those that still fit: from
                // 500 to 200 it is 200, from 200 to 500 it is also 200.
                size_t kept = std::min(l.size, size);
                ASSERT_TRUE(holds(q, kept, l.tag)) << "step " << step;
                l.ptr = q;
                // A new tag and a full refill make the bytes gained by growth part of the tracked
                // contents and keep them distinct from the old data.
                l.tag = next_tag++;
                l.size = size;
                fill(q, size, l.tag);
            }
        }
        ASSERT_EQ(tlsf_check(t), 0) << "step " << step;
        // The structural check runs in every step, but comparing all contents is far more work and
        // runs in one step out of 64.
        if (step % 64 == 0) {
            verify_all();
            if (HasFatalFailure())
                return;
        }
    }
    // Covers the steps after the last periodic comparison.
    verify_all();
    // The run exercised failures as well as both kinds of realloc.
    EXPECT_GT(mallocs_failed, 0u);
    EXPECT_GT(moved, 0u);
    EXPECT_GT(in_place, 0u);

    // Freeing everything that the list still holds must lead back to one block of the first size,
    // so any leak in 40000 steps shows up here.
    for (const Live &l : live)
        tlsf_free(t, l.ptr);
    EXPECT_EQ(tlsf_check(t), 0);
    EXPECT_EQ(sole_free_size(t), initial);
    EXPECT_TRUE(a.guards_intact());
}
