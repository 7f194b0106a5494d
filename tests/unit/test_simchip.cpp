// The simulated chip: clock, interrupt dispatch, real-time counter, GPIO
// pads, random numbers, serial number and the flash controller.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "lib/simchip/sim_chip.h"

namespace {

class SimChipTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim_clock_set_mode(SIM_TIME_VIRTUAL);
        sim_chip_power_on();
        sim_rtc_set_busy_every(0);
        calls.clear();
    }
    void TearDown() override {
        sim_chip_power_on();
        sim_clock_set_mode(SIM_TIME_REAL);
    }

public:
    static std::vector<int> calls;
};
std::vector<int> SimChipTest::calls;

// ---- Clock -------------------------------------------------------------------------------

TEST_F(SimChipTest, VirtualClockMovesOnlyByDelaysAndJumps) {
    int64_t t0 = sim_clock_now_ns();
    usleep(2000);
    EXPECT_EQ(sim_clock_now_ns(), t0);
    MXC_Delay(1500);
    EXPECT_EQ(sim_clock_now_ns(), t0 + 1500000);
    // Idle with an armed alarm and nothing else: the clock jumps to it.
    MXC_RTC_Init(0, 0);
    MXC_RTC_SetSubsecondAlarm(0xFFFFF000u);  // 4096 counts: one second
    MXC_RTC_EnableInt(MXC_RTC_INT_EN_SHORT);
    MXC_RTC_Start();
    int64_t start = sim_clock_now_ns();
    int64_t alarm = sim_rtc_next_alarm_ns();
    EXPECT_EQ(alarm, start + 1000000000);
    sim_idle_wait(-1);
    EXPECT_EQ(sim_clock_now_ns(), alarm);
    EXPECT_NE(MXC_RTC_GetFlags() & MXC_RTC_INT_FL_SHORT, 0);
}

void ignore_irq(void) {
}

TEST_F(SimChipTest, InterruptsThatCannotBeTakenDoNotEndTheIdleWait) {
    // The RTC's alarm flag stays set while its handler cannot run.
    NVIC_SetVector(RTC_IRQn, ignore_irq);
    NVIC_EnableIRQ(RTC_IRQn);
    MXC_RTC_Init(0, 0);
    MXC_RTC_SetSubsecondAlarm(0xFFFFF000u);
    MXC_RTC_EnableInt(MXC_RTC_INT_EN_SHORT);
    MXC_RTC_Start();
    int64_t t0 = sim_clock_now_ns();
    __disable_irq();  // the program's mask
    __disable_irq();  // the idle step's own
    sim_idle_wait(-1);
    int64_t first = sim_clock_now_ns();
    EXPECT_EQ(first, t0 + 1000000000);
    EXPECT_NE(MXC_RTC_GetFlags() & MXC_RTC_INT_FL_SHORT, 0);
    // pending but masked below the idle step: the wait goes on to the next alarm
    MXC_RTC_SetSubsecondAlarm(0u - 400u);
    sim_idle_wait(-1);
    EXPECT_GT(sim_clock_now_ns(), first);
    // the program unmasks: with only the idle step's mask left, a pending
    // interrupt ends the wait at once
    __enable_irq();
    int64_t now = sim_clock_now_ns();
    sim_irq_set_pending(RTC_IRQn);
    sim_idle_wait(-1);
    EXPECT_EQ(sim_clock_now_ns(), now);
    __enable_irq();
}

TEST_F(SimChipTest, RealClockFollowsTheHostAndKeepsItsValueAcrossModes) {
    sim_clock_set_mode(SIM_TIME_REAL);
    int64_t t0 = sim_clock_now_ns();
    usleep(20000);
    int64_t t1 = sim_clock_now_ns();
    EXPECT_GE(t1 - t0, 20000000);
    EXPECT_LT(t1 - t0, 2000000000);
    MXC_Delay(1000000);  // a delay adds to real time without sleeping
    EXPECT_GE(sim_clock_now_ns() - t1, 1000000000);
    int64_t before = sim_clock_now_ns();
    sim_clock_set_mode(SIM_TIME_VIRTUAL);
    int64_t after = sim_clock_now_ns();
    EXPECT_GE(after, before);
    EXPECT_LT(after - before, 100000000);
}

// ---- Interrupt dispatch ----------------------------------------------------------------------

void record_usb(void) { SimChipTest::calls.push_back(USB_IRQn); }
void record_uart(void) { SimChipTest::calls.push_back(UART0_IRQn); }
void record_trng(void) { SimChipTest::calls.push_back(TRNG_IRQn); }
void nested_probe(void) {
    // A dispatch point inside a handler runs nothing: handlers never nest.
    SimChipTest::calls.push_back(100 + (int)sim_irq_dispatch());
    SimChipTest::calls.push_back(sim_irq_in_handler() && (SCB->ICSR & SCB_ICSR_VECTACTIVE_Msk) != 0 ? 1 : 0);
}

TEST_F(SimChipTest, HandlersRunByPriorityOnlyWhenEnabledAndUnmasked) {
    NVIC_SetVector(USB_IRQn, record_usb);
    NVIC_SetVector(UART0_IRQn, record_uart);
    NVIC_SetVector(TRNG_IRQn, record_trng);
    NVIC_SetPriority(USB_IRQn, 2);
    NVIC_SetPriority(UART0_IRQn, 1);
    NVIC_SetPriority(TRNG_IRQn, 1);
    NVIC_EnableIRQ(USB_IRQn);
    NVIC_EnableIRQ(UART0_IRQn);
    sim_irq_set_pending(USB_IRQn);
    sim_irq_set_pending(UART0_IRQn);
    sim_irq_set_pending(TRNG_IRQn);  // not enabled: stays pending
    EXPECT_EQ(sim_irq_dispatch(), 2u);
    EXPECT_EQ(calls, (std::vector<int>{UART0_IRQn, USB_IRQn}));
    calls.clear();
    NVIC_EnableIRQ(TRNG_IRQn);
    sim_irq_set_pending(UART0_IRQn);
    sim_irq_dispatch();
    // Equal priorities: the lower number first.
    EXPECT_EQ(calls, (std::vector<int>{TRNG_IRQn, UART0_IRQn}));
}

TEST_F(SimChipTest, MaskNestsAndTheOutermostUnmaskDispatches) {
    NVIC_SetVector(USB_IRQn, record_usb);
    NVIC_EnableIRQ(USB_IRQn);
    __disable_irq();
    MXC_SYS_Crit_Enter();
    sim_irq_set_pending(USB_IRQn);
    EXPECT_EQ(__get_PRIMASK(), 1u);
    EXPECT_EQ(sim_irq_dispatch(), 0u);
    MXC_Delay(10);  // interrupt points inside the masked section run nothing
    MXC_SYS_Crit_Exit();
    EXPECT_TRUE(calls.empty());
    __enable_irq();
    EXPECT_EQ(calls, (std::vector<int>{USB_IRQn}));
    EXPECT_EQ(__get_PRIMASK(), 0u);
    // Clearing the mask outright, at any depth.
    calls.clear();
    __disable_irq();
    __disable_irq();
    sim_irq_set_pending(USB_IRQn);
    __set_PRIMASK(0);
    EXPECT_EQ(calls, (std::vector<int>{USB_IRQn}));
}

TEST_F(SimChipTest, HandlersDoNotNest) {
    NVIC_SetVector(USB_IRQn, nested_probe);
    NVIC_SetVector(UART0_IRQn, record_uart);
    NVIC_EnableIRQ(USB_IRQn);
    NVIC_EnableIRQ(UART0_IRQn);
    NVIC_SetPriority(UART0_IRQn, 5);
    sim_irq_set_pending(USB_IRQn);
    sim_irq_set_pending(UART0_IRQn);
    sim_irq_dispatch();
    EXPECT_EQ(calls, (std::vector<int>{100, 1, UART0_IRQn}));
    EXPECT_FALSE(sim_irq_in_handler());
}

// ---- Real-time counter ----------------------------------------------------------------------

int rtc_runs;
// The handler as first written: flags cleared only when exactly one is set.
void rtc_handler_exact_only(void) {
    ++rtc_runs;
    int flags = MXC_RTC_GetFlags();
    if (flags == MXC_RTC_INT_FL_READY || flags == MXC_RTC_INT_FL_LONG || flags == MXC_RTC_INT_FL_SHORT) {
        MXC_RTC_ClearFlags(flags);
    }
}
// Every flag read is cleared.
void rtc_handler_clear_read(void) {
    ++rtc_runs;
    MXC_RTC_ClearFlags(MXC_RTC_GetFlags());
}

void start_rtc_with_second_alarm(void) {
    MXC_RTC_Init(0, 0);
    MXC_RTC_DisableInt(MXC_RTC_INT_EN_SHORT);
    MXC_RTC_SetSubsecondAlarm(0xFFFFF000u);
    MXC_RTC_EnableInt(MXC_RTC_INT_EN_SHORT);
    MXC_RTC_Start();
}

TEST_F(SimChipTest, CounterAndReadyFlagFollowTime) {
    start_rtc_with_second_alarm();
    uint32_t sec, ssec;
    ASSERT_EQ(MXC_RTC_GetTime(&sec, &ssec), E_NO_ERROR);
    EXPECT_EQ(sec, 0u);
    EXPECT_EQ(ssec, 0u);
    EXPECT_EQ(MXC_RTC_GetFlags(), 0);
    MXC_Delay(2500000);  // 2.5 s
    MXC_RTC_GetTime(&sec, &ssec);
    EXPECT_EQ(sec, 2u);
    EXPECT_EQ(ssec, 2048u);
    // The counter moved, and the one-second alarm came due: both flags.
    EXPECT_EQ(MXC_RTC_GetFlags(), MXC_RTC_INT_FL_READY | MXC_RTC_INT_FL_SHORT);
    MXC_RTC_ClearFlags(MXC_RTC_INT_FL_READY);
    EXPECT_EQ(MXC_RTC_GetFlags(), MXC_RTC_INT_FL_SHORT);
    MXC_Delay(300);  // one more count: ready again
    EXPECT_EQ(MXC_RTC_GetFlags() & MXC_RTC_INT_FL_READY, MXC_RTC_INT_FL_READY);
    // Stopped, the counter holds; the control register shows it.
    MXC_RTC_Stop();
    EXPECT_EQ(MXC_RTC->ctrl & MXC_F_RTC_CTRL_EN, 0u);
    MXC_Delay(5000000);
    MXC_RTC_GetTime(&sec, &ssec);
    EXPECT_EQ(sec, 2u);
    // The oscillator's ready bit follows its enable.
    EXPECT_EQ(MXC_GCR->clkctrl & MXC_F_GCR_CLKCTRL_ERTCO_RDY, 0u);
    MXC_GCR->clkctrl |= MXC_F_GCR_CLKCTRL_ERTCO_EN;
    EXPECT_NE(MXC_GCR->clkctrl & MXC_F_GCR_CLKCTRL_ERTCO_RDY, 0u);
}

TEST_F(SimChipTest, ReadyWithAlarmStormsUnlessEveryReadFlagIsCleared) {
    struct Case {
        sim_isr_t handler;
        bool storms;
    } cases[] = {{rtc_handler_exact_only, true}, {rtc_handler_clear_read, false}};
    for (const Case &c : cases) {
        sim_chip_power_on();
        rtc_runs = 0;
        NVIC_SetVector(RTC_IRQn, c.handler);
        NVIC_EnableIRQ(RTC_IRQn);
        start_rtc_with_second_alarm();
        MXC_Delay(1000000);  // alarm due, and the counter moved: RDY | SSEC
        EXPECT_EQ(sim_irq_storms() > 0, c.storms);
        EXPECT_EQ(rtc_runs >= (int)SIM_IRQ_STORM_LIMIT, c.storms) << rtc_runs;
        if (!c.storms) {
            EXPECT_EQ(rtc_runs, 1);
        }
    }
}

TEST_F(SimChipTest, BusyAnswersComeAndGo) {
    start_rtc_with_second_alarm();
    sim_rtc_set_busy_every(3);
    int busy = 0, ok = 0;
    for (int i = 0; i < 9; ++i) {
        uint32_t sec, ssec;
        (MXC_RTC_GetTime(&sec, &ssec) == E_BUSY ? busy : ok)++;
    }
    EXPECT_EQ(busy, 3);
    EXPECT_EQ(ok, 6);
}

TEST_F(SimChipTest, SubsecondAlarmFiresAfterItsCount) {
    start_rtc_with_second_alarm();
    MXC_RTC_SetSubsecondAlarm(0u - 4u);  // 4 counts
    MXC_Delay(976);                       // just under 4 counts (976.5 us)
    EXPECT_EQ(MXC_RTC_GetFlags() & MXC_RTC_INT_FL_SHORT, 0);
    MXC_Delay(1);
    EXPECT_NE(MXC_RTC_GetFlags() & MXC_RTC_INT_FL_SHORT, 0);
}

// ---- GPIO pads ----------------------------------------------------------------------------------

TEST_F(SimChipTest, PadLevelsFromOutputPullAndOutside) {
    mxc_gpio_regs_t *g = MXC_GPIO1;
    uint32_t b = 1u << 7;
    mxc_gpio_cfg_t cfg = {g, b, MXC_GPIO_FUNC_IN, MXC_GPIO_PAD_NONE, MXC_GPIO_VSSEL_VDDIOH, MXC_GPIO_DRVSTR_0};
    MXC_GPIO_Config(&cfg);
    EXPECT_EQ(MXC_GPIO_InGet(g, b), 0u);
    sim_gpio_set_external(1, 7, SIM_PAD_HIGH);
    EXPECT_EQ(MXC_GPIO_InGet(g, b), b);
    sim_gpio_set_external(1, 7, SIM_PAD_FLOAT);
    g->padctrl0 |= b;  // pull-up
    EXPECT_EQ(MXC_GPIO_InGet(g, b), b);
    sim_gpio_set_external(1, 7, SIM_PAD_LOW);  // a strong drive beats the pull
    EXPECT_EQ(MXC_GPIO_InGet(g, b), 0u);
    MXC_GPIO_RevA_SetAF(g, MXC_GPIO_FUNC_OUT, b);
    MXC_GPIO_OutSet(g, b);
    EXPECT_TRUE(sim_gpio_driven(1, 7));
    EXPECT_EQ(sim_gpio_level(1, 7), 1);
    EXPECT_EQ(MXC_GPIO_OutGet(g, b), b);
    // Write-1-to-set/clear companions change their register.
    g->en0_clr = b;
    EXPECT_EQ(g->en0 & b, 0u);
    EXPECT_FALSE(sim_gpio_driven(1, 7));
    g->en0_set = b;
    EXPECT_EQ(g->en0 & b, b);
    EXPECT_EQ((uint32_t)g->en0_set, 0u);
}

TEST_F(SimChipTest, PortFourPadsLiveInTheMcr) {
    MXC_MCR->gpio4_ctrl |= MXC_F_MCR_GPIO4_CTRL_P41_OE | MXC_F_MCR_GPIO4_CTRL_P41_DO;
    EXPECT_EQ(sim_gpio_level(4, 1), 1);
    // The driver's output and input calls on port 4 reach the MCR's bits:
    // pad 1's data out is bit 4, its input bit 7.
    MXC_GPIO_OutClr(MXC_GPIO4, 1u << 1);
    EXPECT_EQ(sim_gpio_level(4, 1), 0);
    EXPECT_EQ(MXC_MCR->gpio4_ctrl & MXC_F_MCR_GPIO4_CTRL_P41_DO, 0u);
    EXPECT_EQ(MXC_GPIO_OutGet(MXC_GPIO4, 3u), 0u);
    EXPECT_EQ(MXC_GPIO_InGet(MXC_GPIO4, 1u << 1), 0u);
    MXC_GPIO_OutSet(MXC_GPIO4, 1u << 1);
    EXPECT_EQ(sim_gpio_level(4, 1), 1);
    EXPECT_EQ(MXC_GPIO_OutGet(MXC_GPIO4, 3u), 1u << 1);
    EXPECT_EQ(MXC_GPIO_InGet(MXC_GPIO4, 3u), 1u << 1);
    EXPECT_EQ(MXC_GPIO_InGet(MXC_GPIO4, 1u), 0u);
    // An input: pull enabled (PE clear) with DO choosing up or down.
    MXC_MCR->gpio4_ctrl &= ~(MXC_F_MCR_GPIO4_CTRL_P40_OE | MXC_F_MCR_GPIO4_CTRL_P40_PE);
    MXC_MCR->gpio4_ctrl |= MXC_F_MCR_GPIO4_CTRL_P40_DO;
    EXPECT_NE(MXC_MCR->gpio4_ctrl & MXC_F_MCR_GPIO4_CTRL_P40_IN, 0u);
    MXC_MCR->gpio4_ctrl &= ~MXC_F_MCR_GPIO4_CTRL_P40_DO;
    EXPECT_EQ(MXC_MCR->gpio4_ctrl & MXC_F_MCR_GPIO4_CTRL_P40_IN, 0u);
    sim_gpio_set_external(4, 0, SIM_PAD_HIGH);
    EXPECT_NE(MXC_MCR->gpio4_ctrl & MXC_F_MCR_GPIO4_CTRL_P40_IN, 0u);
}

// ---- TRNG and serial number --------------------------------------------------------------------

TEST_F(SimChipTest, RandomBytesSeededAreRepeatable) {
    uint8_t a[32], b[32], c[32];
    sim_trng_seed(42);
    ASSERT_EQ(MXC_TRNG_Random(a, sizeof(a)), E_NO_ERROR);
    sim_trng_seed(42);
    MXC_TRNG_Random(b, sizeof(b));
    EXPECT_EQ(memcmp(a, b, sizeof(a)), 0);
    sim_trng_unseed();
    ASSERT_EQ(MXC_TRNG_Random(c, sizeof(c)), E_NO_ERROR);
    EXPECT_NE(memcmp(a, c, sizeof(a)), 0);
    EXPECT_EQ(MXC_TRNG_Random(nullptr, 4), E_NULL_PTR);
}

TEST_F(SimChipTest, SerialNumberIsTheConfiguredOne) {
    const uint8_t want[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint8_t got[12] = {};
    sim_set_uid(want);
    ASSERT_EQ(MXC_SYS_GetUSN(got, nullptr), E_NO_ERROR);
    EXPECT_EQ(memcmp(got, want, 12), 0);
}

// ---- Flash ---------------------------------------------------------------------------------------

class SimFlashTest : public SimChipTest {
protected:
    void SetUp() override {
        SimChipTest::SetUp();
        snprintf(path, sizeof(path), "/tmp/simflash-%d-XXXXXX", (int)getpid());
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        unlink(path);  // opened as missing: created erased
        ASSERT_TRUE(sim_flash_open(path));
    }
    void TearDown() override {
        sim_flash_close();
        unlink(path);
        SimChipTest::TearDown();
    }
    // What the file holds, read past the controller.
    uint8_t file_byte(uint32_t offset) {
        int fd = open(path, O_RDONLY);
        uint8_t b = 0;
        EXPECT_EQ(pread(fd, &b, 1, offset), 1);
        close(fd);
        return b;
    }
    char path[128];
};

constexpr uint32_t kPage = MXC_FLASH_PAGE_SIZE;
constexpr uint32_t kBase = MXC_FLASH_MEM_BASE;

TEST_F(SimFlashTest, ErasedProgrammedAndReadAsTheControllerDoes) {
    uint8_t buf[16];
    MXC_FLC_Read(kBase + MXC_FLASH_MEM_SIZE - 16, buf, 16);
    for (uint8_t b : buf) {
        EXPECT_EQ(b, 0xFF);
    }
    const uint8_t data[4] = {0x12, 0xF0, 0x00, 0xFF};
    ASSERT_EQ(MXC_FLC_Write(kBase + kPage + 8, 4, data), E_NO_ERROR);
    // Each completed program is in the file before the call returns.
    EXPECT_EQ(file_byte(kPage + 8), 0x12);
    MXC_FLC_Read(kBase + kPage + 8, buf, 4);
    EXPECT_EQ(memcmp(buf, data, 4), 0);
    // Clearing more bits is fine; setting one back is a controller error
    // and changes nothing.
    const uint8_t fewer[1] = {0x10};
    EXPECT_EQ(MXC_FLC_Write(kBase + kPage + 8, 1, fewer), E_NO_ERROR);
    const uint8_t more[2] = {0x00, 0xF1};
    EXPECT_EQ(MXC_FLC_Write(kBase + kPage + 8, 2, more), E_BAD_STATE);
    EXPECT_EQ(file_byte(kPage + 8), 0x10);
    EXPECT_EQ(file_byte(kPage + 9), 0xF0);
    // Erase: the whole page back to 0xFF, counted per page.
    EXPECT_EQ(sim_flash_erase_count(1), 0u);
    ASSERT_EQ(MXC_FLC_PageErase(kBase + kPage + 100), E_NO_ERROR);
    EXPECT_EQ(file_byte(kPage + 8), 0xFF);
    EXPECT_EQ(sim_flash_erase_count(1), 1u);
    EXPECT_EQ(sim_flash_erase_count(0), 0u);
    // Outside the flash: refused.
    EXPECT_EQ(MXC_FLC_PageErase(kBase + MXC_FLASH_MEM_SIZE), E_BAD_PARAM);
    EXPECT_EQ(MXC_FLC_Write(kBase + MXC_FLASH_MEM_SIZE - 2, 4, data), E_BAD_PARAM);
    EXPECT_EQ(MXC_FLC_PageErase(kBase - 1), E_BAD_PARAM);
}

TEST_F(SimFlashTest, ContentsPersistAcrossReopening) {
    const uint8_t data[3] = {1, 2, 3};
    ASSERT_EQ(MXC_FLC_Write(kBase + 5 * kPage, 3, data), E_NO_ERROR);
    sim_flash_close();
    ASSERT_TRUE(sim_flash_open(path));
    uint8_t buf[3];
    MXC_FLC_Read(kBase + 5 * kPage, buf, 3);
    EXPECT_EQ(memcmp(buf, data, 3), 0);
}

int power_cuts;
void count_power_cut(void) { ++power_cuts; }

TEST_F(SimFlashTest, InjectedFaultsHitTheNextOperationOnly) {
    const uint8_t data[1] = {0};
    sim_flash_inject(SIM_FLASH_FAULT_ERASE);
    EXPECT_EQ(MXC_FLC_PageErase(kBase), E_BAD_STATE);
    EXPECT_EQ(sim_flash_erase_count(0), 0u);
    EXPECT_EQ(MXC_FLC_PageErase(kBase), E_NO_ERROR);
    sim_flash_inject(SIM_FLASH_FAULT_PROGRAM);
    EXPECT_EQ(MXC_FLC_Write(kBase, 1, data), E_BAD_STATE);
    EXPECT_EQ(file_byte(0), 0xFF);
    EXPECT_EQ(MXC_FLC_Write(kBase, 1, data), E_NO_ERROR);
    // A power cut comes after the erase has reached the file.
    power_cuts = 0;
    sim_flash_set_power_cut_handler(count_power_cut);
    sim_flash_inject(SIM_FLASH_FAULT_POWER_CUT);
    EXPECT_EQ(MXC_FLC_PageErase(kBase), E_NO_ERROR);
    EXPECT_EQ(power_cuts, 1);
    EXPECT_EQ(file_byte(0), 0xFF);
    MXC_FLC_PageErase(kBase);
    EXPECT_EQ(power_cuts, 1);
    EXPECT_EQ(sim_flash_erase_count(0), 3u);
    sim_flash_set_power_cut_handler(nullptr);
}

}  // namespace
