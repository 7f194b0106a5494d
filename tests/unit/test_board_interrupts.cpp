// The chip port's nesting interrupt mask (the running board's, which the
// unit tests' own platform replaces): compiled here under other names.
#include <gtest/gtest.h>

#include "lib/simchip/sim_chip.h"

#define common_hal_mcu_disable_interrupts board_mcu_disable_interrupts
#define common_hal_mcu_enable_interrupts board_mcu_enable_interrupts
#define port_interrupt_nesting board_interrupt_nesting
#define cpu_interrupt_active board_cpu_interrupt_active
#define reset_port board_reset_port
#include "ports/rar32690/supervisor/interrupts.cpp"

namespace {

int handler_runs;
void count_handler(void) {
    ++handler_runs;
}

class BoardInterruptsTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim_chip_power_on();
        board_reset_port();
        handler_runs = 0;
        NVIC_SetVector(GPIO0_IRQn, count_handler);
        NVIC_EnableIRQ(GPIO0_IRQn);
    }
    void TearDown() override { sim_chip_power_on(); }
};

TEST_F(BoardInterruptsTest, NestedMaskingUnmasksAtTheOutermostEnable) {
    board_mcu_disable_interrupts();
    board_mcu_disable_interrupts();
    sim_irq_set_pending(GPIO0_IRQn);
    board_mcu_enable_interrupts();
    EXPECT_EQ(board_interrupt_nesting(), 1u);
    EXPECT_EQ(__get_PRIMASK(), 1u);
    EXPECT_EQ(handler_runs, 0);  // still masked
    board_mcu_enable_interrupts();
    EXPECT_EQ(board_interrupt_nesting(), 0u);
    EXPECT_EQ(__get_PRIMASK(), 0u);
    EXPECT_EQ(handler_runs, 1);  // taken at the unmask
}

TEST_F(BoardInterruptsTest, TearDownUnmasksAProgramThatEndedMasked) {
    for (int depth = 1; depth <= 3; ++depth) {
        SCOPED_TRACE(depth);
        handler_runs = 0;
        for (int i = 0; i < depth; ++i) {
            board_mcu_disable_interrupts();
        }
        sim_irq_set_pending(GPIO0_IRQn);
        EXPECT_EQ(handler_runs, 0);
        board_reset_port();  // the program's end
        EXPECT_EQ(board_interrupt_nesting(), 0u);
        EXPECT_EQ(__get_PRIMASK(), 0u);
        EXPECT_EQ(handler_runs, 1);
        // the next program's pairs balance from zero
        board_mcu_disable_interrupts();
        board_mcu_enable_interrupts();
        EXPECT_EQ(board_interrupt_nesting(), 0u);
        sim_irq_set_pending(GPIO0_IRQn);
        sim_irq_dispatch();
        EXPECT_EQ(handler_runs, 2);
    }
}

TEST_F(BoardInterruptsTest, HandlersSeeThemselvesActive) {
    static bool seen;
    seen = false;
    NVIC_SetVector(GPIO0_IRQn, [] { seen = board_cpu_interrupt_active(); });
    EXPECT_FALSE(board_cpu_interrupt_active());
    sim_irq_set_pending(GPIO0_IRQn);
    sim_irq_dispatch();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(board_cpu_interrupt_active());
}

}  // namespace
