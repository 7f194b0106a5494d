// Which pads are in use, and putting a pad back in its reset state.
#include "lib/simchip/rar32690.h"
#include "shared-bindings/microcontroller/Pin.h"

static mxc_gpio_regs_t *const gpio_ports[5] = {MXC_GPIO0, MXC_GPIO1, MXC_GPIO2, MXC_GPIO3, MXC_GPIO4};
// Bit set: the pad is claimed by some driver object.
static uint32_t claimed_pins[5];

void common_hal_mcu_pin_claim(const mcu_pin_obj_t *pin) {
    if (pin != NULL) {
        claimed_pins[pin->port] |= pin->mask;
    }
}

bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin) {
    return pin == NULL || (claimed_pins[pin->port] & pin->mask) == 0;
}

void common_hal_reset_pin(const mcu_pin_obj_t *pin) {
    if (pin != NULL) {
        reset_pin_number(pin->port, (uint8_t)mcu_pin_pad(pin));
    }
}

void reset_pin_number(uint8_t port, uint8_t pad) {
    if (port > 4 || pad > 31) {
        return;
    }
    mxc_gpio_regs_t *g = gpio_ports[port];
    uint32_t b = 1u << pad;
    // The pad's reset state as the chip leaves it: function select cleared
    // (en0/en1/en2), input enabled, no pull, output enable set, no interrupt.
    g->en0_set = b;
    g->en0_clr = b;
    g->en1_clr = b;
    g->en2_clr = b;
    g->inen |= b;
    g->padctrl0 &= ~b;
    g->padctrl1 &= ~b;
    g->outen |= b;
    g->inten &= ~b;
    if (port == 4 && pad < 2) {
        // Port 4's pads are switched by the MCR, not by its GPIO block: the
        // output is released (and pulls off) there, or a freed PB0 would go
        // on driving.
        uint32_t shift = pad * 4;
        MXC_MCR->gpio4_ctrl = (MXC_MCR->gpio4_ctrl & ~(MXC_F_MCR_GPIO4_CTRL_P40_OE << shift)) |
                              (MXC_F_MCR_GPIO4_CTRL_P40_PE << shift);
        MXC_MCR->outen &= ~b;
    }
    claimed_pins[port] &= ~b;
}

void reset_all_pins(void) {
    for (unsigned port = 0; port < 5; ++port) {
        claimed_pins[port] = 0;
    }
}
