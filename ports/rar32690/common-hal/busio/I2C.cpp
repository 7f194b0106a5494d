// busio.I2C on the chip's controllers: the instance found from the pin
// tables, probes by hand on the controller's flags, transfers through the
// driver's blocking transaction.
#include "shared-bindings/busio/I2C.h"

#include <errno.h>

#include "lib/simchip/rar32690.h"
#include "ports/rar32690/peripherals/rar32690/periph.h"
#include "py/runtime.h"
#include "supervisor/port.h"

// Bit per controller in use (whichever pin table it was found in).
static uint8_t i2c_active;

// A probe's flag waits give up after this long (a bus held by a device).
#define I2C_FLAG_WAIT_MS (100)
// The longest a device may stretch the clock in a transfer.
#define I2C_STRETCH_LIMIT_US (25000)

static mxc_i2c_regs_t *regs(busio_i2c_obj_t *self) {
    return (mxc_i2c_regs_t *)self->i2c_regs;
}

static bool pins_match(const mxc_gpio_cfg_t *map, const mcu_pin_obj_t *a, const mcu_pin_obj_t *b) {
    static mxc_gpio_regs_t *const ports[5] = {MXC_GPIO0, MXC_GPIO1, MXC_GPIO2, MXC_GPIO3, MXC_GPIO4};
    return ports[a->port] == map->port && ports[b->port] == map->port && (a->mask | b->mask) == map->mask &&
           a->mask != b->mask;
}

static int pins_to_i2c(const mcu_pin_obj_t *sda, const mcu_pin_obj_t *scl, const mxc_gpio_cfg_t **map) {
    for (int i = 0; i < RAR32690_I2C_COUNT; ++i) {
        if (pins_match(&i2c_maps[i], sda, scl)) {
            *map = &i2c_maps[i];
            return i;
        }
    }
    for (int i = 0; i < RAR32690_I2C_COUNT; ++i) {
        if (pins_match(&i2c_maps_extra[i], sda, scl)) {
            *map = &i2c_maps_extra[i];
            return i;
        }
    }
    raise_ValueError_invalid_pins();
}

void common_hal_busio_i2c_construct(busio_i2c_obj_t *self, const mcu_pin_obj_t *scl, const mcu_pin_obj_t *sda,
                                    uint32_t frequency, uint32_t timeout) {
    const mxc_gpio_cfg_t *map = nullptr;
    int id = pins_to_i2c(sda, scl, &map);
    if ((i2c_active & (1u << id)) != 0) {
        // The other pin table leads to a controller a live object holds.
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q in use"), NX_QSTR_I2C);
    }
    static mxc_i2c_regs_t *const blocks[RAR32690_I2C_COUNT] = {MXC_I2C0, MXC_I2C1, MXC_I2C2};
    mxc_i2c_regs_t *i2c = blocks[id];
    MXC_I2C_ClearFlags(i2c, 0xFFFFFF, 0xFFFFFF);
    MXC_I2C_Shutdown(i2c);
    if (MXC_I2C_Init(i2c, 1, 0) != E_NO_ERROR) {
        nx_raise_RuntimeError_varg(NX_ERROR_TEXT("%q init failed"), NX_QSTR_I2C);
    }
    MXC_GPIO_Config(map);
    MXC_I2C_SetFrequency(i2c, frequency);
    MXC_I2C_SetTimeout(i2c, I2C_STRETCH_LIMIT_US);
    common_hal_mcu_pin_claim(scl);
    common_hal_mcu_pin_claim(sda);
    self->i2c_id = id;
    self->i2c_regs = i2c;
    self->scl = scl;
    self->sda = sda;
    self->frequency = frequency;
    self->timeout = timeout;
    self->has_lock = false;
    i2c_active |= (uint8_t)(1u << id);
}

bool common_hal_busio_i2c_deinited(busio_i2c_obj_t *self) {
    return self->sda == nullptr;
}

void common_hal_busio_i2c_deinit(busio_i2c_obj_t *self) {
    if (common_hal_busio_i2c_deinited(self)) {
        return;
    }
    MXC_I2C_Shutdown(regs(self));
    common_hal_reset_pin(self->sda);
    common_hal_reset_pin(self->scl);
    self->sda = nullptr;
    self->scl = nullptr;
    self->has_lock = false;
    i2c_active &= (uint8_t)~(1u << self->i2c_id);
}

bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self) {
    if ((regs(self)->status & MXC_F_I2C_STATUS_BUSY) != 0) {
        return false;
    }
    self->has_lock = true;
    return true;
}

bool common_hal_busio_i2c_has_lock(busio_i2c_obj_t *self) {
    return self->has_lock;
}

void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self) {
    self->has_lock = false;
}

// Waits until (reg & mask) != 0 (or == 0 when clear is set), for at most
// I2C_FLAG_WAIT_MS.
static bool wait_flags(sim_live_reg_t *reg, uint32_t mask, bool clear) {
    uint64_t start = port_get_raw_ticks(nullptr);
    for (;;) {
        uint32_t v = *reg;
        if (clear ? (v & mask) == 0 : (v & mask) != 0) {
            return true;
        }
        // Raw ticks are 1/1024 s.
        if (port_get_raw_ticks(nullptr) - start > (uint64_t)I2C_FLAG_WAIT_MS * 1024 / 1000 + 1) {
            return false;
        }
        common_hal_mcu_delay_us(10);
    }
}

bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t address) {
    mxc_i2c_regs_t *i2c = regs(self);
    if ((i2c->ctrl & MXC_F_I2C_CTRL_MST_MODE) == 0) {
        return false;
    }
    MXC_I2C_ClearRXFIFO(i2c);
    MXC_I2C_ClearTXFIFO(i2c);
    MXC_I2C_ClearFlags(i2c, 0xFFFFFF, 0xFFFFFF);
    i2c->fifo = (uint32_t)address << 1;
    MXC_I2C_Start(i2c);
    bool flagged = wait_flags(&i2c->intfl0, MXC_F_I2C_INTFL0_ADDR_ACK | MXC_F_I2C_INTFL0_ADDR_NACK_ERR, false);
    bool ack = flagged && (i2c->intfl0 & MXC_F_I2C_INTFL0_ADDR_ACK) != 0;
    MXC_I2C_Stop(i2c);
    bool idle = wait_flags(&i2c->status, MXC_F_I2C_STATUS_BUSY, true);
    MXC_I2C_ClearFlags(i2c, 0xFFFFFF, 0xFFFFFF);
    if (!flagged || !idle) {
        nx_raise_OSError(EIO);
    }
    return ack;
}

int common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint8_t address, const uint8_t *out, size_t out_len,
                                    uint8_t *in, size_t in_len) {
    mxc_i2c_req_t req = {};
    req.i2c = regs(self);
    req.addr = address;
    req.tx_buf = (unsigned char *)out;
    req.tx_len = (unsigned)out_len;
    req.rx_buf = in;
    req.rx_len = (unsigned)in_len;
    req.restart = 0;
    req.callback = nullptr;
    return MXC_I2C_MasterTransaction(&req) == E_NO_ERROR ? 0 : EIO;
}
