// The port's serial carrier: the simulator's terminal console. Received
// bytes come in through the console interrupt, whose handler scans them for
// the interrupt character (Ctrl-C stops a running program even while it
// never reads the console).
#include "lib/simchip/rar32690.h"
#include "ports/rar32690/sim/console_front.h"
#include "py/scheduler.h"
#include "supervisor/shared/interrupts.h"
#include "supervisor/shared/run_loop.h"
#include "supervisor/shared/serial.h"

namespace {

constexpr uint32_t RX_SIZE = 1024;
uint8_t rx_buf[RX_SIZE];
uint32_t rx_head;
uint32_t rx_tail;

void console_rx_handler(void) {
    uint8_t b;
    while (console_front_rx_take(&b)) {
        if (nx_interrupt_char >= 0 && b == (uint8_t)nx_interrupt_char) {
            // What was typed ahead of Ctrl-C is dropped with it.
            rx_tail = rx_head;
            nx_sched_keyboard_interrupt();
            continue;
        }
        if (rx_head - rx_tail < RX_SIZE) {
            rx_buf[rx_head++ % RX_SIZE] = b;
        }
    }
}

}  // namespace

void port_serial_early_init(void) {
    NVIC_SetVector(UART0_IRQn, console_rx_handler);
    NVIC_SetPriority(UART0_IRQn, 1);
    NVIC_EnableIRQ(UART0_IRQn);
}

void port_serial_init(void) {
}

bool port_serial_connected(void) {
    return console_front_connected();
}

size_t port_serial_bytes_available(void) {
    return rx_head - rx_tail;
}

uint8_t port_serial_read(void) {
    common_hal_mcu_disable_interrupts();
    uint8_t b = 255;
    if (rx_head != rx_tail) {
        b = rx_buf[rx_tail++ % RX_SIZE];
    }
    common_hal_mcu_enable_interrupts();
    return b;
}

bool port_console_input_ended(void) {
    return console_front_rx_ended() && rx_head == rx_tail;
}

void port_serial_write_substring(const char *text, size_t length) {
    console_front_write((const uint8_t *)text, length);
}
