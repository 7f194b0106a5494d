// The pairing heap against a model (a list kept in due order), with keys
// on both sides of the 2^29 tick wrap; and the byte ring buffer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "py/pairheap.h"
#include "py/ringbuf.h"
#include "test_support.h"

namespace {

// A node with a tick key (29 bits) and an arrival number.
struct Node {
    nx_pairheap_t ph;
    uint32_t key;
    unsigned seq;
};

// Due before: the 29-bit difference is negative.
bool key_lt(uint32_t a, uint32_t b) {
    return ((a - b) & 0x10000000u) != 0;
}

bool node_lt(nx_pairheap_t *a, nx_pairheap_t *b) {
    return key_lt(((Node *)a)->key, ((Node *)b)->key);
}

// Checks the shape: every child's list ends in its parent, child_last is
// the last of the list, every node is reached once. Returns the count.
size_t check_shape(nx_pairheap_t *n) {
    size_t count = 1;
    nx_pairheap_t *last = nullptr;
    for (nx_pairheap_t *c = n->child; c != nullptr && !((uintptr_t)c & 1); c = c->next) {
        // A child is never due before its parent.
        EXPECT_FALSE(node_lt(c, n));
        count += check_shape(c);
        last = c;
    }
    EXPECT_EQ(n->child_last, last);
    if (last != nullptr) {
        EXPECT_EQ(last->next, (nx_pairheap_t *)((uintptr_t)n | 1));
    }
    return count;
}

// The model: the nodes in due order, equal keys in arrival order.
struct Model {
    uint32_t base;  // every key lies within a quarter period after base
    std::vector<Node *> items;
    void insert(Node *n) {
        auto pos = std::upper_bound(items.begin(), items.end(), n, [this](Node *a, Node *b) {
            return ((a->key - base) & 0x1FFFFFFFu) < ((b->key - base) & 0x1FFFFFFFu);
        });
        items.insert(pos, n);
    }
    void erase(Node *n) {
        items.erase(std::find(items.begin(), items.end(), n));
    }
};

class PairHeapModel : public ::testing::TestWithParam<uint32_t> {};

TEST_P(PairHeapModel, PopsInDueOrderWithEqualKeysFirstInFirstOut) {
    const uint32_t base = GetParam();
    std::mt19937 rng(base ^ 0x5eed);
    std::vector<Node> nodes(300);
    for (unsigned i = 0; i < nodes.size(); ++i) {
        nx_pairheap_init_node(&nodes[i].ph);
    }
    Model model{base, {}};
    nx_pairheap_t *heap = nullptr;
    unsigned seq = 0;
    for (int step = 0; step < 20000; ++step) {
        unsigned op = rng() % 10;
        Node *n = &nodes[rng() % nodes.size()];
        if (op < 5) {
            if (nx_pairheap_is_queued(&n->ph)) {
                continue;  // the caller's check: a queued node is not pushed
            }
            // Few distinct keys, so that equal keys are common.
            n->key = (base + (rng() % 64) * 1000) & 0x1FFFFFFFu;
            n->seq = seq++;
            heap = nx_pairheap_push(node_lt, heap, &n->ph);
            model.insert(n);
        } else if (op < 8) {
            if (model.items.empty()) {
                ASSERT_EQ(heap, nullptr);
                continue;
            }
            Node *want = model.items.front();
            ASSERT_EQ((Node *)heap, want) << "step " << step;
            heap = nx_pairheap_pop(node_lt, heap);
            EXPECT_FALSE(nx_pairheap_is_queued(&want->ph));
            model.erase(want);
        } else {
            bool queued = nx_pairheap_is_queued(&n->ph);
            nx_pairheap_delete_result_t r = nx_pairheap_delete(node_lt, &heap, &n->ph);
            EXPECT_EQ(r, queued ? NX_PAIRHEAP_DELETED : NX_PAIRHEAP_NOT_QUEUED);
            EXPECT_FALSE(nx_pairheap_is_queued(&n->ph));
            if (queued) {
                model.erase(n);
            }
        }
        if (heap != nullptr) {
            ASSERT_EQ(heap->next, NX_PAIRHEAP_ROOT);
            if (step % 97 == 0) {
                ASSERT_EQ(check_shape(heap), model.items.size());
            }
        }
    }
    while (!model.items.empty()) {
        ASSERT_EQ((Node *)heap, model.items.front());
        heap = nx_pairheap_pop(node_lt, heap);
        model.items.erase(model.items.begin());
    }
    EXPECT_EQ(heap, nullptr);
}

// Bases far from the wrap, just before it (keys run over it) and at it.
INSTANTIATE_TEST_SUITE_P(Bases, PairHeapModel,
                         ::testing::Values(0u, 1000u, (1u << 29) - 20000u, (1u << 29) - 1u, 0x1FFF0000u));

TEST(PairHeap, KeysAcrossTheWrapAndDeletingEveryPlace) {
    // Due order: 2^29 - 10 is before 5 (five ticks after the wrap).
    struct {
        std::vector<uint32_t> keys;
        std::vector<uint32_t> order;
    } cases[] = {
        {{100, 50}, {50, 100}},
        {{5, (1u << 29) - 10}, {(1u << 29) - 10, 5}},
        {{0x100, 0x1FFFFFFF, 0, 0x1FFFFF00}, {0x1FFFFF00, 0x1FFFFFFF, 0, 0x100}},
    };
    for (auto &c : cases) {
        std::vector<Node> nodes(c.keys.size());
        nx_pairheap_t *heap = nullptr;
        for (size_t i = 0; i < nodes.size(); ++i) {
            nx_pairheap_init_node(&nodes[i].ph);
            nodes[i].key = c.keys[i];
            heap = nx_pairheap_push(node_lt, heap, &nodes[i].ph);
        }
        for (uint32_t k : c.order) {
            ASSERT_NE(heap, nullptr);
            EXPECT_EQ(((Node *)heap)->key, k);
            heap = nx_pairheap_pop(node_lt, heap);
        }
        EXPECT_EQ(heap, nullptr);
    }
    // Each of eight nodes deleted in turn from a heap of all eight.
    for (int victim = 0; victim < 8; ++victim) {
        Node nodes[8];
        nx_pairheap_t *heap = nullptr;
        for (int i = 0; i < 8; ++i) {
            nx_pairheap_init_node(&nodes[i].ph);
            nodes[i].key = (uint32_t)((i * 5) % 8);
            heap = nx_pairheap_push(node_lt, heap, &nodes[i].ph);
        }
        heap = nx_pairheap_pop(node_lt, heap);  // gives the root children with siblings
        if (nodes[victim].ph.next == nullptr) {
            continue;  // the one popped
        }
        EXPECT_EQ(nx_pairheap_delete(node_lt, &heap, &nodes[victim].ph), NX_PAIRHEAP_DELETED);
        uint32_t last = 0;
        int n = 0;
        while (heap != nullptr) {
            Node *top = (Node *)heap;
            EXPECT_NE(top, &nodes[victim]);
            EXPECT_GE(top->key, last);
            last = top->key;
            heap = nx_pairheap_pop(node_lt, heap);
            ++n;
        }
        EXPECT_EQ(n, 6);
    }
}

TEST(PairHeap, RootOfAnotherHeapIsLeftAlone) {
    Node a{}, b{};
    nx_pairheap_init_node(&a.ph);
    nx_pairheap_init_node(&b.ph);
    a.key = 1;
    b.key = 2;
    nx_pairheap_t *h1 = nx_pairheap_push(node_lt, nullptr, &a.ph);
    nx_pairheap_t *h2 = nx_pairheap_push(node_lt, nullptr, &b.ph);
    EXPECT_TRUE(nx_pairheap_is_queued(&a.ph));
    EXPECT_EQ(nx_pairheap_delete(node_lt, &h1, &b.ph), NX_PAIRHEAP_OTHER_ROOT);
    EXPECT_EQ(h1, &a.ph);
    EXPECT_EQ(h2, &b.ph);
    EXPECT_EQ(b.ph.next, NX_PAIRHEAP_ROOT);
    EXPECT_EQ(nx_pairheap_delete(node_lt, &h1, &a.ph), NX_PAIRHEAP_DELETED);
    EXPECT_EQ(h1, nullptr);
    EXPECT_EQ(nx_pairheap_delete(node_lt, &h1, &a.ph), NX_PAIRHEAP_NOT_QUEUED);
}

// ---- Ring buffer ---------------------------------------------------------------------------

TEST(RingBuf, SizesOutOfRangeAreRefused) {
    uint8_t store[4];
    ringbuf_t r;
    EXPECT_FALSE(ringbuf_init(&r, store, 0));
    EXPECT_EQ(r.size, 0u);
    EXPECT_EQ(ringbuf_put_n(&r, store, 4), 0u);
    EXPECT_EQ(ringbuf_get(&r), -1);
    EXPECT_FALSE(ringbuf_put(&r, 1));
    EXPECT_FALSE(ringbuf_init(&r, store, RINGBUF_SIZE_MAX + 1));
    std::vector<uint8_t> big(RINGBUF_SIZE_MAX);
    EXPECT_TRUE(ringbuf_init(&r, big.data(), big.size()));
    EXPECT_EQ(ringbuf_num_empty(&r), (size_t)RINGBUF_SIZE_MAX);
}

TEST(RingBuf, FullBufferKeepsUnreadData) {
    uint8_t store[4];
    ringbuf_t r;
    ASSERT_TRUE(ringbuf_init(&r, store, sizeof(store)));
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(ringbuf_put_n(&r, abc, 3), 3u);
    const uint8_t more[] = {'d', 'e', 'f'};
    EXPECT_EQ(ringbuf_put_n(&r, more, 3), 1u);  // room for one only
    EXPECT_FALSE(ringbuf_put(&r, 'z'));
    uint8_t out[10];
    EXPECT_EQ(ringbuf_get_n(&r, out, 10), 4u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
    EXPECT_EQ(ringbuf_num_filled(&r), 0u);
}

// Every size from 1 to 40 and some odd larger ones, against a deque model,
// with transfers of every length wrapping at every position.
TEST(RingBuf, MatchesAQueueModelForAnySize) {
    std::vector<size_t> sizes;
    for (size_t s = 1; s <= 40; ++s) {
        sizes.push_back(s);
    }
    for (size_t s : {255u, 256u, 257u, 1000u, 4097u, 65535u}) {
        sizes.push_back(s);
    }
    std::mt19937 rng(7);
    for (size_t size : sizes) {
        std::vector<uint8_t> store(size + 2, 0xEE);
        ringbuf_t r;
        ASSERT_TRUE(ringbuf_init(&r, store.data() + 1, size));
        std::vector<uint8_t> model;
        uint8_t next = 0;
        for (int step = 0; step < 400; ++step) {
            size_t n = rng() % (size + 3);
            switch (rng() % 6) {
                case 0:
                case 1: {
                    std::vector<uint8_t> in(n);
                    for (auto &b : in) {
                        b = next++;
                    }
                    size_t put = ringbuf_put_n(&r, in.data(), n);
                    ASSERT_EQ(put, std::min(n, size - model.size()));
                    model.insert(model.end(), in.begin(), in.begin() + (long)put);
                    break;
                }
                case 2: {
                    std::vector<uint8_t> out(n + 1, 0x55);
                    size_t got = ringbuf_get_n(&r, out.data(), n);
                    ASSERT_EQ(got, std::min(n, model.size()));
                    ASSERT_TRUE(std::equal(out.begin(), out.begin() + (long)got, model.begin()));
                    ASSERT_EQ(out[got], 0x55);  // nothing past the count
                    model.erase(model.begin(), model.begin() + (long)got);
                    break;
                }
                case 3: {
                    size_t d = ringbuf_discard_n(&r, n);
                    ASSERT_EQ(d, std::min(n, model.size()));
                    model.erase(model.begin(), model.begin() + (long)d);
                    break;
                }
                case 4:
                    if (ringbuf_put(&r, next)) {
                        model.push_back(next);
                    } else {
                        ASSERT_EQ(model.size(), size);
                    }
                    ++next;
                    break;
                default: {
                    int b = ringbuf_get(&r);
                    if (model.empty()) {
                        ASSERT_EQ(b, -1);
                    } else {
                        ASSERT_EQ(b, model.front());
                        model.erase(model.begin());
                    }
                    if (step % 50 == 0) {
                        ringbuf_clear(&r);
                        model.clear();
                    }
                }
            }
            ASSERT_EQ(ringbuf_num_filled(&r), model.size());
            ASSERT_EQ(ringbuf_num_empty(&r), size - model.size());
            ASSERT_LT(r.next_read, size);
            ASSERT_LT(r.next_write, size);
        }
        ASSERT_EQ(store.front(), 0xEE) << size;  // no write outside the buffer
        ASSERT_EQ(store.back(), 0xEE) << size;
    }
}

class RingBufHeap : public NxHeapTest {};

TEST_F(RingBufHeap, AllocatedBuffersOfEverySizeInRange) {
    ringbuf_t r;
    EXPECT_FALSE(ringbuf_alloc(&r, 0));
    EXPECT_FALSE(ringbuf_alloc(&r, RINGBUF_SIZE_MAX + 1));
    EXPECT_EQ(r.buf, nullptr);
    for (size_t size : {1u, 3u, 100u, 4096u}) {
        ASSERT_TRUE(ringbuf_alloc(&r, size));
        EXPECT_EQ(ringbuf_num_empty(&r), size);
        std::vector<uint8_t> in(size + 5, 0x42), out(size + 5);
        EXPECT_EQ(ringbuf_put_n(&r, in.data(), in.size()), size);
        gc_collect();  // the owner keeps the block; the bytes are not scanned
        EXPECT_EQ(ringbuf_get_n(&r, out.data(), out.size()), size);
        EXPECT_EQ(out[size - 1], 0x42);
        ringbuf_deinit(&r);
        EXPECT_EQ(r.size, 0u);
        EXPECT_EQ(ringbuf_put_n(&r, in.data(), 1), 0u);
    }
}

}  // namespace
