// The chip's five SPI controllers and the device on each one's target
// select 0. A transfer takes its frames' bit times at the divided clock on
// the simulator's clock. The target select stays asserted between
// transactions that ask for it, so a device's command runs on.
#include <stdlib.h>
#include <string.h>

#include "lib/simchip/sim_chip.h"

mxc_spi_regs_t sim_spi_blocks[MXC_SPI_INSTANCES];

namespace {

struct device_t {
    bool used;
    sim_spi_device_t cfg;
    uint8_t *mem;  // the flash's contents
    // The command in progress while the target select is asserted.
    bool selected;
    uint32_t index;
    uint8_t cmd;
    uint32_t addr;
    bool write_enabled;
};

struct controller_t {
    unsigned bits;
    unsigned mode;
};

device_t devices[MXC_SPI_INSTANCES];
controller_t controllers[MXC_SPI_INSTANCES];

int index_of(const mxc_spi_regs_t *spi) {
    if (spi < &sim_spi_blocks[0] || spi >= &sim_spi_blocks[MXC_SPI_INSTANCES]) {
        return -1;
    }
    return (int)(spi - &sim_spi_blocks[0]);
}

unsigned hz_of(const mxc_spi_regs_t *spi) {
    uint32_t d = spi->clkctrl;
    return d == 0 ? 0 : MXC_SPI_PERIPH_CLOCK / (2 * d);
}

void deselect(device_t *d) {
    if (!d->selected) {
        return;
    }
    d->selected = false;
    if (d->cfg.kind != SIM_SPI_FLASH) {
        return;
    }
    if (d->cmd == 0x20 && d->index >= 4 && d->write_enabled) {
        memset(d->mem + (d->addr & (d->cfg.size - 1) & ~0xFFFu), 0xFF, 4096);
    } else if ((d->cmd == 0xC7 || d->cmd == 0x60) && d->write_enabled) {
        memset(d->mem, 0xFF, d->cfg.size);
    }
    if (d->cmd == 0x06) {
        d->write_enabled = true;
    } else if (d->cmd == 0x04 || d->cmd == 0x02 || d->cmd == 0x20 || d->cmd == 0xC7 || d->cmd == 0x60) {
        d->write_enabled = false;
    }
}

uint8_t flash_byte(device_t *d, uint8_t in) {
    uint32_t i = d->index++;
    if (i == 0) {
        d->cmd = in;
        d->addr = 0;
        return 0xFF;
    }
    uint32_t mask = d->cfg.size - 1;
    switch (d->cmd) {
        case 0x9F:
            return i <= 3 ? d->cfg.jedec_id[i - 1] : 0xFF;
        case 0x05:
            return d->write_enabled ? 0x02 : 0x00;
        case 0x03:
        case 0x0B:
        case 0x02:
        case 0x20:
            if (i <= 3) {
                d->addr = (d->addr << 8) | in;
                return 0xFF;
            }
            if (d->cmd == 0x03 || (d->cmd == 0x0B && i >= 5)) {
                return d->mem[d->addr++ & mask];
            }
            if (d->cmd == 0x02 && d->write_enabled) {
                // Programming only clears bits, and wraps within the 256-byte page.
                uint32_t a = d->addr & mask;
                d->mem[a] &= in;
                d->addr = (d->addr & ~0xFFu) | ((d->addr + 1) & 0xFFu);
            }
            return 0xFF;
        default:
            return 0xFF;
    }
}

uint16_t exchange(unsigned bus, uint16_t out) {
    device_t *d = &devices[bus];
    controller_t *c = &controllers[bus];
    uint16_t frame_mask = (uint16_t)((1u << c->bits) - 1);
    if (!d->used) {
        return frame_mask;  // MISO floats high
    }
    if (d->cfg.kind == SIM_SPI_LOOPBACK) {
        return out & frame_mask;
    }
    bool sampled = (c->mode == 0 || c->mode == 3) &&
                   (d->cfg.max_hz == 0 || hz_of(&sim_spi_blocks[bus]) <= d->cfg.max_hz);
    d->selected = true;
    if (!sampled) {
        // The device reads on the other edge (or cannot follow the clock):
        // what it takes in is noise, and it answers nothing.
        d->index = 1;
        d->cmd = 0;
        return frame_mask;
    }
    return flash_byte(d, (uint8_t)out);
}

}  // namespace

void sim_spi_power_on(void) {
    for (unsigned i = 0; i < MXC_SPI_INSTANCES; ++i) {
        memset(&sim_spi_blocks[i], 0, sizeof(sim_spi_blocks[i]));
        controllers[i] = controller_t{8, 0};
        if (devices[i].used) {
            devices[i].selected = false;
            devices[i].index = 0;
            devices[i].write_enabled = false;
        }
    }
}

bool sim_spi_attach(const sim_spi_device_t *dev) {
    if (dev->bus >= MXC_SPI_INSTANCES || devices[dev->bus].used) {
        return false;
    }
    device_t *d = &devices[dev->bus];
    *d = device_t{};
    d->cfg = *dev;
    if (dev->kind == SIM_SPI_FLASH) {
        if (dev->size < 4096 || dev->size > (16u << 20) || (dev->size & (dev->size - 1)) != 0) {
            return false;
        }
        d->mem = (uint8_t *)malloc(dev->size);
        if (d->mem == nullptr) {
            return false;
        }
        memset(d->mem, 0xFF, dev->size);
    }
    d->used = true;
    return true;
}

bool sim_spi_detach(unsigned bus) {
    if (bus >= MXC_SPI_INSTANCES || !devices[bus].used) {
        return false;
    }
    free(devices[bus].mem);
    devices[bus] = device_t{};
    return true;
}

bool sim_spi_peek(unsigned bus, uint32_t offset, uint8_t *out, uint32_t len) {
    if (bus >= MXC_SPI_INSTANCES || !devices[bus].used || devices[bus].cfg.kind != SIM_SPI_FLASH ||
        offset > devices[bus].cfg.size || len > devices[bus].cfg.size - offset) {
        return false;
    }
    memcpy(out, devices[bus].mem + offset, len);
    return true;
}

// ---- Driver calls --------------------------------------------------------------------------------

int MXC_SPI_Init(mxc_spi_regs_t *spi, mxc_spi_type_t controller_target, mxc_spi_interface_t if_mode, int numTargets,
                 uint8_t ts_active_pol_mask, uint32_t freq, mxc_spi_pins_t pins) {
    (void)ts_active_pol_mask;
    (void)pins;
    int i = index_of(spi);
    if (i < 0) {
        return E_NULL_PTR;
    }
    if (controller_target != MXC_SPI_TYPE_MASTER || if_mode != MXC_SPI_INTERFACE_STANDARD || numTargets < 1) {
        return E_BAD_PARAM;  // only the controller on a standard bus is modelled
    }
    spi->ctrl0 = MXC_F_SPI_CTRL0_EN | MXC_F_SPI_CTRL0_MST_MODE;
    controllers[i] = controller_t{8, 0};
    spi->ctrl2 = 8;
    return MXC_SPI_SetFrequency(spi, freq);
}

int MXC_SPI_Shutdown(mxc_spi_regs_t *spi) {
    int i = index_of(spi);
    if (i < 0) {
        return E_NULL_PTR;
    }
    deselect(&devices[i]);
    spi->ctrl0 = 0;
    return E_NO_ERROR;
}

int MXC_SPI_SetFrequency(mxc_spi_regs_t *spi, unsigned int hz) {
    if (index_of(spi) < 0) {
        return E_NULL_PTR;
    }
    const unsigned max_d = 65535;
    if (hz == 0 || hz < MXC_SPI_PERIPH_CLOCK / (2 * max_d) + 1) {
        return E_BAD_PARAM;
    }
    // The divider is rounded down, so the clock may come out above the
    // request (60 MHz / 2 / 4 = 7.5 MHz for a request of 7 MHz).
    uint32_t d = MXC_SPI_PERIPH_CLOCK / (2u * hz);
    if (d == 0) {
        d = 1;
    }
    spi->clkctrl = d;
    return E_NO_ERROR;
}

unsigned int MXC_SPI_GetFrequency(mxc_spi_regs_t *spi) {
    return index_of(spi) < 0 ? 0 : hz_of(spi);
}

int MXC_SPI_SetDataSize(mxc_spi_regs_t *spi, int dataSize) {
    int i = index_of(spi);
    if (i < 0) {
        return E_NULL_PTR;
    }
    if (dataSize < 1 || dataSize > 16) {
        return E_BAD_PARAM;
    }
    if ((spi->ctrl0 & MXC_F_SPI_CTRL0_EN) == 0) {
        return E_BAD_STATE;
    }
    controllers[i].bits = (unsigned)dataSize;
    spi->ctrl2 = (uint32_t)dataSize;
    return E_NO_ERROR;
}

int MXC_SPI_SetMode(mxc_spi_regs_t *spi, mxc_spi_clkmode_t spiMode) {
    int i = index_of(spi);
    if (i < 0 || (unsigned)spiMode > 3) {
        return E_BAD_PARAM;
    }
    controllers[i].mode = (unsigned)spiMode;
    return E_NO_ERROR;
}

int MXC_SPI_MasterTransaction(mxc_spi_req_t *req) {
    if (req == nullptr) {
        return E_NULL_PTR;
    }
    int i = index_of(req->spi);
    if (i < 0 || (req->txLen > 0 && req->txData == nullptr) || (req->rxLen > 0 && req->rxData == nullptr)) {
        return E_BAD_PARAM;
    }
    if ((req->spi->ctrl0 & MXC_F_SPI_CTRL0_EN) == 0) {
        return E_BAD_STATE;
    }
    unsigned bus = (unsigned)i;
    controller_t *c = &controllers[bus];
    bool wide = c->bits > 8;
    uint32_t frames = req->txLen > req->rxLen ? req->txLen : req->rxLen;
    for (uint32_t n = 0; n < frames; ++n) {
        uint16_t out = req->txDummyValue;
        if (n < req->txLen) {
            out = wide ? (uint16_t)(req->txData[2 * n] | (req->txData[2 * n + 1] << 8)) : req->txData[n];
        }
        uint16_t in = exchange(bus, out);
        if (n < req->rxLen) {
            if (wide) {
                req->rxData[2 * n] = (uint8_t)in;
                req->rxData[2 * n + 1] = (uint8_t)(in >> 8);
            } else {
                req->rxData[n] = (uint8_t)in;
            }
        }
    }
    req->txCnt = req->txLen;
    req->rxCnt = req->rxLen;
    unsigned hz = hz_of(req->spi);
    if (hz != 0) {
        sim_clock_advance_ns((int64_t)frames * c->bits * 1000000000LL / hz);
    }
    if (req->ssDeassert) {
        deselect(&devices[bus]);
        devices[bus].index = 0;
    }
    if (req->completeCB != nullptr) {
        req->completeCB(req, E_NO_ERROR);
    }
    return E_NO_ERROR;
}
