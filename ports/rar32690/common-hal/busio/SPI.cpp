// busio.SPI on the chip's controllers.
#include "shared-bindings/busio/SPI.h"

#include <errno.h>

#include "lib/simchip/rar32690.h"
#include "ports/rar32690/peripherals/rar32690/periph.h"
#include "py/runtime.h"

static uint8_t spi_active;
static mxc_gpio_regs_t *const gpio_ports[5] = {MXC_GPIO0, MXC_GPIO1, MXC_GPIO2, MXC_GPIO3, MXC_GPIO4};
static mxc_spi_regs_t *const spi_blocks[RAR32690_SPI_COUNT] = {MXC_SPI0, MXC_SPI1, MXC_SPI2, MXC_SPI3, MXC_SPI4};

static mxc_spi_regs_t *regs(busio_spi_obj_t *self) {
    return (mxc_spi_regs_t *)self->spi_regs;
}

static int pins_to_spi(const mcu_pin_obj_t *mosi, const mcu_pin_obj_t *miso, const mcu_pin_obj_t *sck) {
    for (int i = 0; i < RAR32690_SPI_COUNT; ++i) {
        const mxc_gpio_cfg_t *m = &spi_maps[i];
        if (gpio_ports[mosi->port] == m->port && gpio_ports[miso->port] == m->port && gpio_ports[sck->port] == m->port &&
            (mosi->mask | miso->mask | sck->mask) == m->mask && mosi->mask != miso->mask && miso->mask != sck->mask &&
            mosi->mask != sck->mask) {
            return i;
        }
    }
    raise_ValueError_invalid_pins();
}

void common_hal_busio_spi_construct(busio_spi_obj_t *self, const mcu_pin_obj_t *sck, const mcu_pin_obj_t *mosi,
                                    const mcu_pin_obj_t *miso) {
    int id = pins_to_spi(mosi, miso, sck);
    if ((spi_active & (1u << id)) != 0) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q in use"), NX_QSTR_SPI);
    }
    mxc_spi_regs_t *spi = spi_blocks[id];
    mxc_spi_pins_t pins = {};
    if (MXC_SPI_Init(spi, MXC_SPI_TYPE_MASTER, MXC_SPI_INTERFACE_STANDARD, 1, 1, 1000000, pins) != E_NO_ERROR) {
        nx_raise_RuntimeError_varg(NX_ERROR_TEXT("%q init failed"), NX_QSTR_SPI);
    }
    const mxc_gpio_cfg_t *map = &spi_maps[id];
    MXC_GPIO_Config(map);
    // The supply of the bus's own three pads only.
    MXC_GPIO_SetVSSEL(map->port, MXC_GPIO_VSSEL_VDDIOH, mosi->mask | miso->mask | sck->mask);
    common_hal_mcu_pin_claim(sck);
    common_hal_mcu_pin_claim(mosi);
    common_hal_mcu_pin_claim(miso);
    self->spi_id = id;
    self->spi_regs = spi;
    self->sck = sck;
    self->mosi = mosi;
    self->miso = miso;
    self->nss = nullptr;
    self->baudrate = MXC_SPI_GetFrequency(spi);
    self->prescaler = 0;
    self->polarity = 0;
    self->phase = 0;
    self->bits = 8;
    self->has_lock = false;
    spi_active |= (uint8_t)(1u << id);
}

bool common_hal_busio_spi_deinited(busio_spi_obj_t *self) {
    return self->sck == nullptr;
}

void common_hal_busio_spi_deinit(busio_spi_obj_t *self) {
    if (common_hal_busio_spi_deinited(self)) {
        return;
    }
    MXC_SPI_Shutdown(regs(self));
    common_hal_reset_pin(self->mosi);
    common_hal_reset_pin(self->miso);
    common_hal_reset_pin(self->sck);
    common_hal_reset_pin(self->nss);
    self->mosi = self->miso = self->sck = self->nss = nullptr;
    self->has_lock = false;
    spi_active &= (uint8_t)~(1u << self->spi_id);
}

void common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                    uint8_t bits) {
    mxc_spi_regs_t *spi = regs(self);
    if (MXC_SPI_SetFrequency(spi, baudrate) != E_NO_ERROR) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q out of range"), NX_QSTR_baudrate);
    }
    if (MXC_SPI_GetFrequency(spi) > baudrate) {
        // The divider rounded the clock up: find the highest request whose
        // clock does not exceed the one asked for.
        uint32_t lo = 1, hi = baudrate;
        while (hi - lo > 1) {
            uint32_t mid = lo + (hi - lo) / 2;
            if (MXC_SPI_SetFrequency(spi, mid) == E_NO_ERROR && MXC_SPI_GetFrequency(spi) <= baudrate) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        if (MXC_SPI_SetFrequency(spi, lo) != E_NO_ERROR || MXC_SPI_GetFrequency(spi) > baudrate) {
            nx_raise_ValueError_varg(NX_ERROR_TEXT("%q out of range"), NX_QSTR_baudrate);
        }
    }
    self->baudrate = MXC_SPI_GetFrequency(spi);
    int r = MXC_SPI_SetDataSize(spi, bits);
    if (r == E_BAD_PARAM) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q out of range"), NX_QSTR_bits);
    }
    if (r != E_NO_ERROR) {
        nx_raise_RuntimeError(NX_ERROR_TEXT("Invalid state"));
    }
    if (MXC_SPI_SetMode(spi, (mxc_spi_clkmode_t)(phase + 2 * polarity)) != E_NO_ERROR) {
        nx_raise_ValueError(NX_ERROR_TEXT("Failed to set SPI Clock Mode"));
    }
    self->polarity = polarity;
    self->phase = phase;
    self->bits = bits;
}

void common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *out, uint8_t *in, size_t len,
                                   uint8_t write_value) {
    if (len == 0) {
        return;
    }
    // Frames above 8 bits take two bytes each: the driver counts frames.
    size_t frames = self->bits > 8 ? len / 2 : len;
    mxc_spi_req_t req = {};
    req.spi = regs(self);
    req.ssIdx = 0;
    req.ssDeassert = 1;
    req.txData = (uint8_t *)out;
    req.rxData = in;
    req.txLen = out != nullptr ? (uint32_t)frames : 0;
    req.rxLen = in != nullptr ? (uint32_t)frames : 0;
    req.txDummyValue = out != nullptr ? 0xFF : write_value;
    if (out == nullptr && in != nullptr) {
        req.txLen = 0;
    }
    if (out == nullptr && in == nullptr) {
        return;
    }
    if (MXC_SPI_MasterTransaction(&req) != E_NO_ERROR) {
        nx_raise_OSError(EIO);
    }
}
