// The chip's three I2C controllers and the devices on their buses. A
// transfer moves on the simulator's clock: nine bit times per byte at the
// programmed frequency, plus whatever clock stretching a device does. Polled
// status bits come up once their time has passed; a poll in virtual time
// waits for them by moving the clock (as the processor's busy loop would
// have spent that time).
#include <string.h>

#include "lib/simchip/sim_chip.h"

mxc_i2c_regs_t sim_i2c_blocks[MXC_I2C_INSTANCES];

namespace {

struct device_t {
    bool used;
    sim_i2c_device_t cfg;
    uint8_t mem[256];
    uint8_t pointer;
    bool pointer_set;       // the first written byte of this transfer set the pointer
    unsigned written;       // data bytes written in this transfer
    int64_t busy_until_ns;  // the EEPROM's write cycle
};

struct controller_t {
    unsigned hz;
    int64_t busy_until_ns;   // BUSY reads set until then
    int64_t flags_at_ns;     // pending flags appear then
    uint32_t pending_flags;
};

device_t devices[SIM_I2C_MAX_DEVICES];
controller_t controllers[MXC_I2C_INSTANCES];

int index_of(const mxc_i2c_regs_t *i2c) {
    if (i2c < &sim_i2c_blocks[0] || i2c >= &sim_i2c_blocks[MXC_I2C_INSTANCES]) {
        return -1;
    }
    return (int)(i2c - &sim_i2c_blocks[0]);
}

device_t *find(unsigned bus, unsigned address) {
    for (device_t &d : devices) {
        if (d.used && d.cfg.bus == bus && d.cfg.address == address) {
            return &d;
        }
    }
    return nullptr;
}

int64_t bit_ns(unsigned bus) {
    unsigned hz = controllers[bus].hz ? controllers[bus].hz : 100000;
    return 1000000000LL / hz;
}

// Moves the clock up to t in virtual time (a waiting poll); in real time
// the clock gets there by itself.
void wait_until(int64_t t) {
    int64_t now = sim_clock_now_ns();
    if (t > now && sim_clock_mode() == SIM_TIME_VIRTUAL) {
        sim_clock_advance_ns(t - now);
    }
}

void refresh(unsigned bus) {
    mxc_i2c_regs_t *r = &sim_i2c_blocks[bus];
    controller_t *c = &controllers[bus];
    int64_t now = sim_clock_now_ns();
    if (c->pending_flags != 0 && now < c->flags_at_ns) {
        wait_until(c->flags_at_ns);
        now = sim_clock_now_ns();
    }
    if (c->pending_flags != 0 && now >= c->flags_at_ns) {
        r->intfl0.v |= c->pending_flags;
        c->pending_flags = 0;
    }
    if ((r->status.v & MXC_F_I2C_STATUS_BUSY) != 0) {
        wait_until(c->busy_until_ns);
        if (sim_clock_now_ns() >= c->busy_until_ns && c->pending_flags == 0) {
            r->status.v &= ~MXC_F_I2C_STATUS_BUSY;
        }
    }
}

void refresh0() { refresh(0); }
void refresh1() { refresh(1); }
void refresh2() { refresh(2); }

// ---- Device behaviour ------------------------------------------------------------------------

// The address phase: true when the device acknowledges.
bool dev_address(device_t *d) {
    if (d == nullptr || d->cfg.nack == SIM_I2C_NACK_ADDRESS) {
        return false;
    }
    if (d->busy_until_ns > sim_clock_now_ns()) {
        return false;  // in its write cycle
    }
    return true;
}

bool dev_write(device_t *d, uint8_t byte) {
    if (!d->pointer_set) {
        d->pointer = byte;
        d->pointer_set = true;
        return true;
    }
    if (d->cfg.nack == SIM_I2C_NACK_DATA && d->written >= d->cfg.nack_after) {
        return false;
    }
    d->mem[d->pointer] = byte;
    ++d->written;
    if (d->cfg.kind == SIM_I2C_EEPROM) {
        // The address counter rolls over within the 8-byte page.
        d->pointer = (uint8_t)((d->pointer & ~7u) | ((d->pointer + 1u) & 7u));
    } else {
        ++d->pointer;
    }
    return true;
}

uint8_t dev_read(device_t *d) {
    return d->mem[d->pointer++];
}

void dev_stop(device_t *d) {
    if (d->cfg.kind == SIM_I2C_EEPROM && d->written > 0) {
        d->busy_until_ns = sim_clock_now_ns() + (int64_t)d->cfg.write_ms * 1000000;
    }
    d->pointer_set = false;
    d->written = 0;
}

// Spends one byte's time on the bus with the device's stretch: false when
// the stretch outlasts the controller's timeout (the controller gives up
// after the timeout).
bool byte_time(unsigned bus, device_t *d) {
    int64_t t = 9 * bit_ns(bus);
    unsigned limit = sim_i2c_blocks[bus].timeout.v;
    if (d != nullptr && d->cfg.stretch_us != 0) {
        if (limit != 0 && d->cfg.stretch_us > limit) {
            sim_clock_advance_ns((int64_t)limit * 1000);
            return false;
        }
        t += (int64_t)d->cfg.stretch_us * 1000;
    }
    sim_clock_advance_ns(t);
    return true;
}

}  // namespace

void sim_i2c_power_on(void) {
    static const sim_refresh_fn_t fns[MXC_I2C_INSTANCES] = {refresh0, refresh1, refresh2};
    for (unsigned i = 0; i < MXC_I2C_INSTANCES; ++i) {
        memset(&sim_i2c_blocks[i], 0, sizeof(sim_i2c_blocks[i]));
        sim_i2c_blocks[i].status.refresh = fns[i];
        sim_i2c_blocks[i].intfl0.refresh = fns[i];
        controllers[i] = controller_t{};
    }
}

bool sim_i2c_attach(const sim_i2c_device_t *dev) {
    if (dev->bus >= MXC_I2C_INSTANCES || dev->address > 127 || find(dev->bus, dev->address) != nullptr) {
        return false;
    }
    for (device_t &d : devices) {
        if (!d.used) {
            d = device_t{};
            d.used = true;
            d.cfg = *dev;
            memcpy(d.mem, dev->data, sizeof(d.mem));
            return true;
        }
    }
    return false;
}

bool sim_i2c_detach(unsigned bus, unsigned address) {
    device_t *d = find(bus, address);
    if (d == nullptr) {
        return false;
    }
    d->used = false;
    return true;
}

void sim_i2c_detach_all(void) {
    for (device_t &d : devices) {
        d.used = false;
    }
}

bool sim_i2c_peek(unsigned bus, unsigned address, uint8_t out[256]) {
    device_t *d = find(bus, address);
    if (d == nullptr) {
        return false;
    }
    memcpy(out, d->mem, sizeof(d->mem));
    return true;
}

// ---- Driver calls --------------------------------------------------------------------------------

int MXC_I2C_Init(mxc_i2c_regs_t *i2c, int masterMode, unsigned int slaveAddr) {
    (void)slaveAddr;
    int i = index_of(i2c);
    if (i < 0) {
        return E_NULL_PTR;
    }
    if (!masterMode) {
        return E_BAD_PARAM;  // the target mode is not modelled
    }
    i2c->ctrl = MXC_F_I2C_CTRL_EN | MXC_F_I2C_CTRL_MST_MODE;
    controllers[i].hz = 100000;
    return E_NO_ERROR;
}

int MXC_I2C_Shutdown(mxc_i2c_regs_t *i2c) {
    int i = index_of(i2c);
    if (i < 0) {
        return E_NULL_PTR;
    }
    i2c->ctrl = 0;
    i2c->status.v = 0;
    i2c->intfl0.v = 0;
    controllers[i].pending_flags = 0;
    return E_NO_ERROR;
}

int MXC_I2C_SetFrequency(mxc_i2c_regs_t *i2c, unsigned int hz) {
    int i = index_of(i2c);
    if (i < 0 || hz == 0) {
        return E_BAD_PARAM;
    }
    // The controller reaches 1 MHz at most.
    controllers[i].hz = hz > 1000000 ? 1000000 : hz;
    return (int)controllers[i].hz;
}

unsigned int MXC_I2C_GetFrequency(mxc_i2c_regs_t *i2c) {
    int i = index_of(i2c);
    return i < 0 ? 0 : controllers[i].hz;
}

void MXC_I2C_SetTimeout(mxc_i2c_regs_t *i2c, unsigned int us) {
    if (index_of(i2c) >= 0) {
        i2c->timeout = us;
    }
}

void MXC_I2C_ClearFlags(mxc_i2c_regs_t *i2c, unsigned int flags0, unsigned int flags1) {
    int i = index_of(i2c);
    if (i < 0) {
        return;
    }
    i2c->intfl0.v &= ~flags0;
    i2c->intfl1 = i2c->intfl1 & ~flags1;
}

void MXC_I2C_ClearRXFIFO(mxc_i2c_regs_t *i2c) {
    (void)i2c;
}

void MXC_I2C_ClearTXFIFO(mxc_i2c_regs_t *i2c) {
    if (index_of(i2c) >= 0) {
        i2c->fifo = 0;
    }
}

// A start with the address byte in the FIFO: the address phase runs, and
// ADDR_ACK or ADDR_NACK_ERR comes up ten bit times later.
int MXC_I2C_Start(mxc_i2c_regs_t *i2c) {
    int i = index_of(i2c);
    if (i < 0) {
        return E_NULL_PTR;
    }
    if ((i2c->ctrl & MXC_F_I2C_CTRL_EN) == 0) {
        return E_BAD_STATE;
    }
    controller_t *c = &controllers[i];
    unsigned addr = (i2c->fifo >> 1) & 0x7Fu;
    device_t *d = find((unsigned)i, addr);
    bool ack = dev_address(d);
    c->flags_at_ns = sim_clock_now_ns() + 10 * bit_ns((unsigned)i);
    c->busy_until_ns = c->flags_at_ns;
    c->pending_flags = ack ? MXC_F_I2C_INTFL0_ADDR_ACK : MXC_F_I2C_INTFL0_ADDR_NACK_ERR;
    i2c->status.v |= MXC_F_I2C_STATUS_BUSY;
    return E_NO_ERROR;
}

int MXC_I2C_Stop(mxc_i2c_regs_t *i2c) {
    int i = index_of(i2c);
    if (i < 0) {
        return E_NULL_PTR;
    }
    controller_t *c = &controllers[i];
    int64_t from = c->busy_until_ns > sim_clock_now_ns() ? c->busy_until_ns : sim_clock_now_ns();
    c->busy_until_ns = from + bit_ns((unsigned)i);
    if ((i2c->status.v & MXC_F_I2C_STATUS_BUSY) == 0 && c->pending_flags == 0) {
        i2c->status.v |= MXC_F_I2C_STATUS_BUSY;
    }
    device_t *d = find((unsigned)i, (i2c->fifo >> 1) & 0x7Fu);
    if (d != nullptr) {
        dev_stop(d);
    }
    return E_NO_ERROR;
}

int MXC_I2C_MasterTransaction(mxc_i2c_req_t *req) {
    if (req == nullptr) {
        return E_NULL_PTR;
    }
    int i = index_of(req->i2c);
    if (i < 0 || req->addr > 127 || (req->tx_len > 0 && req->tx_buf == nullptr) ||
        (req->rx_len > 0 && req->rx_buf == nullptr)) {
        return E_BAD_PARAM;
    }
    if ((req->i2c->ctrl & MXC_F_I2C_CTRL_EN) == 0) {
        return E_BAD_STATE;
    }
    unsigned bus = (unsigned)i;
    device_t *d = find(bus, req->addr);
    int result = E_NO_ERROR;
    sim_clock_advance_ns(bit_ns(bus));  // start
    if (req->tx_len > 0 || req->rx_len == 0) {
        if (!byte_time(bus, d)) {
            result = E_TIME_OUT;
        } else if (!dev_address(d)) {
            result = E_COMM_ERR;
        }
        for (unsigned n = 0; result == E_NO_ERROR && n < req->tx_len; ++n) {
            if (!byte_time(bus, d)) {
                result = E_TIME_OUT;
            } else if (!dev_write(d, req->tx_buf[n])) {
                result = E_COMM_ERR;
            }
        }
    }
    if (result == E_NO_ERROR && req->rx_len > 0) {
        sim_clock_advance_ns(bit_ns(bus));  // (repeated) start
        if (!byte_time(bus, d)) {
            result = E_TIME_OUT;
        } else if (!dev_address(d)) {
            result = E_COMM_ERR;
        }
        for (unsigned n = 0; result == E_NO_ERROR && n < req->rx_len; ++n) {
            if (!byte_time(bus, d)) {
                result = E_TIME_OUT;
            } else {
                req->rx_buf[n] = dev_read(d);
            }
        }
    }
    sim_clock_advance_ns(bit_ns(bus));  // stop
    if (d != nullptr) {
        dev_stop(d);
    }
    req->i2c->intfl0.v |= result == E_NO_ERROR ? MXC_F_I2C_INTFL0_DONE
                          : result == E_TIME_OUT ? MXC_F_I2C_INTFL0_TO_ERR
                                                 : MXC_F_I2C_INTFL0_DATA_ERR;
    if (req->callback != nullptr) {
        req->callback(req, result);
    }
    return result;
}
