// The chip port on the simulated chip (ticks from the real-time counter,
// timed wake-ups, idling, the RTC interrupt) and the background work queue.
#include <vector>

#include "lib/simchip/sim_chip.h"
#include "py/gc.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "test_support.h"

namespace {

class PortTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim_clock_set_mode(SIM_TIME_VIRTUAL);
        sim_chip_power_on();
        ASSERT_EQ(port_init(), SAFE_MODE_NONE);
    }
    void TearDown() override {
        sim_chip_power_on();
        sim_clock_set_mode(SIM_TIME_REAL);
    }
};

constexpr int64_t kCountNs = 1000000000 / 4096;  // one sub-second count, rounded down

TEST_F(PortTest, TicksFollowTheCounter) {
    uint8_t sub = 99;
    EXPECT_EQ(port_get_raw_ticks(&sub), 0u);
    EXPECT_EQ(sub, 0);
    struct {
        int64_t advance_ns;
        uint64_t ticks;
        uint8_t subticks;
    } steps[] = {
        {kCountNs + 1, 0, 8},        // one count: a quarter tick
        {2 * kCountNs + 1, 0, 24},   // three counts
        {kCountNs + 1, 1, 0},        // four counts: one tick
        {1000000000 - 4 * kCountNs, 1024, 0},  // a second's counts: 1024 ticks
    };
    for (const auto &s : steps) {
        sim_clock_advance_ns(s.advance_ns);
        EXPECT_EQ(port_get_raw_ticks(&sub), s.ticks);
        EXPECT_EQ(sub, s.subticks);
        EXPECT_LT(sub, 32);
    }
    // The milliseconds the core sees come from the same counter elsewhere;
    // here the retry loop gets past busy answers.
    sim_rtc_set_busy_every(2);
    EXPECT_EQ(port_get_raw_ticks(nullptr), 1024u);
    sim_rtc_set_busy_every(0);
}

TEST_F(PortTest, WakeUpAfterTicksIsArmedOnTheSubsecondAlarm) {
    struct {
        uint32_t ticks;
        int64_t counts;
    } cases[] = {
        {1, 4},
        {0, 4},  // at least one tick
        {1024, 4096},
        // Longer than the 32-bit alarm holds: clamped, not wrapped short.
        {0xFFFFFFFFu, (int64_t)(0xFFFFFFFFu / 4) * 4},
    };
    for (const auto &c : cases) {
        int64_t now = sim_clock_now_ns();
        port_interrupt_after_ticks(c.ticks);
        int64_t at = sim_rtc_next_alarm_ns();
        EXPECT_NEAR((double)(at - now), (double)c.counts * 1e9 / 4096, 1e9 / 4096) << c.ticks;
        EXPECT_NE(MXC_RTC->ctrl & MXC_F_RTC_CTRL_SSEC_ALARM_IE, 0u);
    }
}

TEST_F(PortTest, IdleSleepsToTheAlarmAndTheHandlerClearsEveryFlag) {
    port_interrupt_after_ticks(512);
    port_idle_until_interrupt();  // virtual time: jumps to the alarm
    EXPECT_EQ(port_get_raw_ticks(nullptr), 512u);
    // The alarm's interrupt came with the counter's ready flag: both are
    // cleared, and the level interrupt does not storm.
    EXPECT_EQ(sim_irq_storms(), 0u);
    EXPECT_EQ(MXC_RTC_GetFlags() & MXC_RTC_INT_FL_SHORT, 0);
    // The tick hooks leave the counter running: it is the only time base.
    port_disable_tick();
    sim_clock_advance_ns(1000000000);
    EXPECT_EQ(port_get_raw_ticks(nullptr), 512u + 1024u);
}

// ---- Background work ----------------------------------------------------------------------------

std::vector<int> ran;
background_callback_t cb_a, cb_b, cb_self;

void record(const void *data) {
    ran.push_back((int)(intptr_t)data);
}

void add_b(const void *data) {
    record(data);
    background_callback_add(&cb_b, record, (const void *)2);
}

// Queues itself again from inside its run, the first two times.
int self_runs;
void requeue_self(const void *data) {
    record(data);
    if (++self_runs <= 2) {
        background_callback_add_core(&cb_self);
    }
}

class BackgroundTest : public NxHeapTest {
protected:
    void SetUp() override {
        NxHeapTest::SetUp();
        ran.clear();
        self_runs = 0;
        cb_a = cb_b = cb_self = background_callback_t{};
    }
    void TearDown() override {
        background_callback_reset();
        background_callback_heap_ready();
        for (int i = 0; i < 4 && background_callback_pending(); ++i) {
            background_callback_run_all();
        }
        EXPECT_FALSE(background_callback_pending());
        NxHeapTest::TearDown();
    }
};

TEST_F(BackgroundTest, QueuedOnceAndLaterAdditionsWaitForTheNextDrain) {
    background_callback_add(&cb_a, record, (const void *)1);
    background_callback_add(&cb_a, record, (const void *)1);
    background_callback_run_all();
    EXPECT_EQ(ran, std::vector<int>{1});
    ran.clear();
    background_callback_add(&cb_a, add_b, (const void *)1);
    background_callback_add(&cb_self, requeue_self, (const void *)3);
    background_callback_run_all();
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    background_callback_run_all();
    EXPECT_EQ(ran, (std::vector<int>{1, 3, 2, 3}));
    EXPECT_EQ(nx_test_interrupt_mask_depth(), 0u);
}

TEST_F(BackgroundTest, CallbacksOnTheHeapGoAtTearDown) {
    // Held in volatile locals, which the collector finds on the stack: the
    // queue's links are not roots.
    background_callback_t *volatile on_heap = (background_callback_t *)m_malloc(sizeof(background_callback_t));
    background_callback_add(on_heap, record, (const void *)7);
    background_callback_add(&cb_a, record, (const void *)1);
    void *volatile heap_data = m_malloc(16);
    background_callback_add(&cb_b, record, heap_data);
    background_callback_reset();
    // Until the next heap is ready, heap callbacks are refused.
    background_callback_add(&cb_self, record, heap_data);
    background_callback_run_all();
    EXPECT_EQ(ran, std::vector<int>{1});
    EXPECT_NE(on_heap, nullptr);
    background_callback_heap_ready();
}

TEST_F(BackgroundTest, NoHeapMeansNothingIsOnIt) {
    nx_test_vm_deinit();
    // Between instances: the heap question answers false safely.
    EXPECT_FALSE(gc_ptr_on_heap(&cb_a));
    background_callback_reset();
    background_callback_add(&cb_a, record, (const void *)5);
    background_callback_run_all();
    EXPECT_EQ(ran, std::vector<int>{5});
    nx_test_vm_init(64 * 1024);
    background_callback_heap_ready();
}

}  // namespace
