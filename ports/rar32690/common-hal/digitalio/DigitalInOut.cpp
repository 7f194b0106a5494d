// DigitalInOut on the chip: ports 0-3 through their GPIO blocks, port 4's
// two pads through the MCR's gpio4_ctrl (data out, output enable, pull
// disable and input bits per pad) and its alternate-function enables.
#include "lib/simchip/rar32690.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

static mxc_gpio_regs_t *const gpio_ports[5] = {MXC_GPIO0, MXC_GPIO1, MXC_GPIO2, MXC_GPIO3, MXC_GPIO4};
// Pads held in open-drain mode, per port.
static uint32_t open_drain_pads[5];

static mxc_gpio_regs_t *regs_of(const digitalio_digitalinout_obj_t *self) {
    return gpio_ports[self->pin->port];
}

// Port 4: the pad's bit of a gpio4_ctrl field given for pad 0.
static uint32_t p4_bit(const digitalio_digitalinout_obj_t *self, uint32_t pad0_bit) {
    return mcu_pin_pad(self->pin) == 0 ? pad0_bit : pad0_bit << 4;
}

static bool is_port4(const digitalio_digitalinout_obj_t *self) {
    return self->pin->port == 4;
}

static void set_open_drain(digitalio_digitalinout_obj_t *self, bool open_drain) {
    self->open_drain = open_drain;
    if (open_drain) {
        open_drain_pads[self->pin->port] |= self->pin->mask;
    } else {
        open_drain_pads[self->pin->port] &= ~self->pin->mask;
    }
}

bool common_hal_digitalio_pad_is_open_drain(unsigned port, unsigned pad) {
    return port < 5 && pad < 32 && (open_drain_pads[port] >> pad & 1) != 0;
}

static void p4_output_enable(digitalio_digitalinout_obj_t *self, bool on) {
    if (on) {
        MXC_MCR->gpio4_ctrl |= p4_bit(self, MXC_F_MCR_GPIO4_CTRL_P40_OE);
    } else {
        MXC_MCR->gpio4_ctrl &= ~p4_bit(self, MXC_F_MCR_GPIO4_CTRL_P40_OE);
    }
    MXC_MCR->outen &= ~self->pin->mask;  // GPIO, not the alternate function
}

digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin) {
    common_hal_mcu_pin_claim(pin);
    self->pin = pin;
    set_open_drain(self, false);
    self->vssel = MXC_GPIO_VSSEL_VDDIOH;
    const mxc_gpio_cfg_t cfg = {gpio_ports[pin->port], pin->mask,         MXC_GPIO_FUNC_IN,
                                MXC_GPIO_PAD_NONE,     MXC_GPIO_VSSEL_VDDIOH, MXC_GPIO_DRVSTR_0};
    MXC_GPIO_Config(&cfg);
    if (is_port4(self)) {
        // Port 4's pads are not switched by the GPIO block: made an input
        // without pull here, whatever an earlier owner left.
        p4_output_enable(self, false);
        MXC_MCR->gpio4_ctrl |= p4_bit(self, MXC_F_MCR_GPIO4_CTRL_P40_PE);
    }
    return DIGITALINOUT_OK;
}

bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self) {
    return self->pin == NULL;
}

void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self) {
    if (self->pin == NULL) {
        return;
    }
    set_open_drain(self, false);
    reset_pin_number(self->pin->port, (uint8_t)mcu_pin_pad(self->pin));
    self->pin = NULL;
}

// The pad as a GPIO input; the open-drain flag is left as it is (the
// open-drain release uses this too).
static digitalinout_result_t make_input(digitalio_digitalinout_obj_t *self, digitalio_pull_t pull) {
    if (is_port4(self)) {
        p4_output_enable(self, false);
    } else if (MXC_GPIO_RevA_SetAF(regs_of(self), MXC_GPIO_FUNC_IN, self->pin->mask) != E_NO_ERROR) {
        return DIGITALINOUT_PIN_BUSY;
    }
    return common_hal_digitalio_digitalinout_set_pull(self, pull);
}

static void make_output(digitalio_digitalinout_obj_t *self) {
    if (is_port4(self)) {
        p4_output_enable(self, true);
    } else {
        MXC_GPIO_RevA_SetAF(regs_of(self), MXC_GPIO_FUNC_OUT, self->pin->mask);
    }
}

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull) {
    // An input is no longer open drain: direction reads INPUT and the
    // pull applies.
    set_open_drain(self, false);
    return make_input(self, pull);
}

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self,
                                                                         bool value,
                                                                         digitalio_drive_mode_t drive_mode) {
    set_open_drain(self, drive_mode == DRIVE_MODE_OPEN_DRAIN);
    make_output(self);
    common_hal_digitalio_digitalinout_set_value(self, value);
    return DIGITALINOUT_OK;
}

digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self) {
    if (self->open_drain) {
        return DIRECTION_OUTPUT;
    }
    if (is_port4(self)) {
        return (MXC_MCR->gpio4_ctrl & p4_bit(self, MXC_F_MCR_GPIO4_CTRL_P40_OE)) ? DIRECTION_OUTPUT
                                                                                   : DIRECTION_INPUT;
    }
    mxc_gpio_regs_t *g = regs_of(self);
    uint32_t m = self->pin->mask;
    return (g->en0 & m) && (g->outen & m) ? DIRECTION_OUTPUT : DIRECTION_INPUT;
}

void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value) {
    mxc_gpio_regs_t *g = regs_of(self);
    MXC_GPIO_SetVSSEL(g, (mxc_gpio_vssel_t)self->vssel, self->pin->mask);
    if (self->open_drain) {
        if (value) {
            make_input(self, PULL_NONE);  // released: the line floats or is pulled from outside
        } else {
            make_output(self);
            MXC_GPIO_OutClr(g, self->pin->mask);
        }
        return;
    }
    if (common_hal_digitalio_digitalinout_get_direction(self) != DIRECTION_OUTPUT) {
        return;
    }
    if (value) {
        MXC_GPIO_OutSet(g, self->pin->mask);
    } else {
        MXC_GPIO_OutClr(g, self->pin->mask);
    }
}

bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self) {
    mxc_gpio_regs_t *g = regs_of(self);
    if (!self->open_drain && common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT) {
        return MXC_GPIO_OutGet(g, self->pin->mask) != 0;
    }
    if (!self->open_drain && is_port4(self)) {
        return (MXC_MCR->gpio4_ctrl & p4_bit(self, MXC_F_MCR_GPIO4_CTRL_P40_IN)) != 0;
    }
    return MXC_GPIO_InGet(g, self->pin->mask) != 0;
}

digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                       digitalio_drive_mode_t drive_mode) {
    bool value = common_hal_digitalio_digitalinout_get_value(self);
    return common_hal_digitalio_digitalinout_switch_to_output(self, value, drive_mode);
}

digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self) {
    return self->open_drain ? DRIVE_MODE_OPEN_DRAIN : DRIVE_MODE_PUSH_PULL;
}

digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull) {
    if (is_port4(self)) {
        uint32_t pe = p4_bit(self, MXC_F_MCR_GPIO4_CTRL_P40_PE);
        uint32_t d = p4_bit(self, MXC_F_MCR_GPIO4_CTRL_P40_DO);
        switch (pull) {
            case PULL_UP: MXC_MCR->gpio4_ctrl = (MXC_MCR->gpio4_ctrl & ~pe) | d; break;
            case PULL_DOWN: MXC_MCR->gpio4_ctrl &= ~(pe | d); break;
            case PULL_NONE: MXC_MCR->gpio4_ctrl |= pe; break;
        }
        return DIGITALINOUT_OK;
    }
    mxc_gpio_regs_t *g = regs_of(self);
    uint32_t m = self->pin->mask;
    if (!(g->en0 & m) || (g->outen & m)) {
        return DIGITALINOUT_PIN_BUSY;  // not a GPIO input
    }
    switch (pull) {
        case PULL_UP:
            g->padctrl0 |= m;
            g->padctrl1 &= ~m;
            g->ps &= ~m;
            break;
        case PULL_DOWN:
            g->padctrl0 &= ~m;
            g->padctrl1 |= m;
            g->ps &= ~m;
            break;
        case PULL_NONE:
            g->padctrl0 &= ~m;
            g->padctrl1 &= ~m;
            break;
    }
    return DIGITALINOUT_OK;
}

digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self) {
    if (is_port4(self)) {
        uint32_t ctrl = MXC_MCR->gpio4_ctrl;
        if (ctrl & p4_bit(self, MXC_F_MCR_GPIO4_CTRL_P40_PE)) {
            return PULL_NONE;
        }
        return (ctrl & p4_bit(self, MXC_F_MCR_GPIO4_CTRL_P40_DO)) ? PULL_UP : PULL_DOWN;
    }
    mxc_gpio_regs_t *g = regs_of(self);
    uint32_t m = self->pin->mask;
    bool p0 = (g->padctrl0 & m) != 0;
    bool p1 = (g->padctrl1 & m) != 0;
    if (p0 && !p1) {
        return PULL_UP;
    }
    if (!p0 && p1) {
        return PULL_DOWN;
    }
    return PULL_NONE;
}
