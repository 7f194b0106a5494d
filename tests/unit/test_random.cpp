// The random generator's seeding: from the hardware random source on the
// first draw, from the ticks when the source fails, never once a program
// has seeded; and its state carrying on from one instance to the next.
#include <vector>

#include "py/nxhal.h"
#include "shared-bindings/random/__init__.h"
#include "shared-module/random/__init__.h"
#include "test_support.h"

namespace {

// What the fake source was asked for, and whether it gives bytes.
size_t source_calls;
size_t source_len;
bool source_works;

bool fake_source(uint8_t *buffer, size_t length) {
    source_calls++;
    source_len = length;
    for (size_t i = 0; i < length; ++i) {
        buffer[i] = (uint8_t)(i + 1);  // 01 02 03 04: the pad 0x04030201
    }
    return source_works;
}

class RandomTest : public NxHeapTest {
protected:
    void SetUp() override {
        NxHeapTest::SetUp();
        saved = shared_modules_random_state;
        // The state at power-up.
        shared_modules_random_state = {0, 69, 233, 0, false};
        source_calls = 0;
        source_len = 0;
        source_works = true;
        nx_test_platform.urandom = fake_source;
    }
    void TearDown() override {
        shared_modules_random_state = saved;
        NxHeapTest::TearDown();
    }
    // The first draws after seed(seed).
    static std::vector<nx_uint_t> seeded_draws(nx_uint_t seed, size_t n) {
        shared_modules_random_seed(seed);
        return draws(n);
    }
    static std::vector<nx_uint_t> draws(size_t n) {
        std::vector<nx_uint_t> out;
        for (size_t i = 0; i < n; ++i) {
            out.push_back(shared_modules_random_getrandbits(32));
        }
        return out;
    }
    shared_modules_random_state_t saved;
};

TEST_F(RandomTest, FirstDrawTakesItsPadFromTheRandomSource) {
    std::vector<nx_uint_t> first = draws(3);
    EXPECT_EQ(source_calls, 1u);
    EXPECT_EQ(source_len, 4u);
    // The four bytes in memory order, as seed() would set them.
    EXPECT_EQ(first, seeded_draws(0x04030201, 3));
    EXPECT_EQ(source_calls, 1u);
}

TEST_F(RandomTest, FailingSourceFallsBackToTheTicks) {
    source_works = false;
    uint32_t before = supervisor_ticks_ms32();
    nx_uint_t first = shared_modules_random_getrandbits(32);
    uint32_t after = supervisor_ticks_ms32();
    EXPECT_EQ(source_calls, 1u);
    bool found = false;
    for (uint32_t t = before; !found && t - before <= after - before; ++t) {
        found = seeded_draws(t, 1)[0] == first;
    }
    EXPECT_TRUE(found) << "no tick count from " << before << " to " << after << " gives " << first;
}

TEST_F(RandomTest, SeedingFirstLeavesTheSourceAlone) {
    std::vector<nx_uint_t> a = seeded_draws(5, 4);
    // getrandbits(0), randrange of one value: answers without a draw or
    // with one, never a look at the source.
    EXPECT_EQ(shared_modules_random_getrandbits(0), 0u);
    EXPECT_EQ(shared_modules_random_randrange(7, 8, 1), 7);
    EXPECT_EQ(source_calls, 0u);
    EXPECT_EQ(seeded_draws(5, 4), a);
}

TEST_F(RandomTest, TheDefaultTestSourceRepeats) {
    nx_test_platform.urandom = NULL;
    std::vector<nx_uint_t> first = draws(2);
    EXPECT_EQ(first, seeded_draws(0xA6A7A4A5, 2));  // bytes A5 A4 A7 A6
}

TEST_F(RandomTest, SequenceCarriesOnIntoTheNextInstance) {
    std::vector<nx_uint_t> expected = seeded_draws(42, 4);
    shared_modules_random_seed(42);
    std::vector<nx_uint_t> got = draws(2);
    nx_test_vm_deinit();
    nx_test_vm_init(64 * 1024);
    nx_test_platform.urandom = fake_source;
    std::vector<nx_uint_t> later = draws(2);
    got.insert(got.end(), later.begin(), later.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(source_calls, 0u);
}

}  // namespace
