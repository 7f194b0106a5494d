// busio.SPI: a hardware SPI controller as a bus with a lock.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"
#include "shared-bindings/microcontroller/Pin.h"

typedef struct {
    nx_obj_base_t base;
    int spi_id;
    void *spi_regs;
    const mcu_pin_obj_t *sck;  // null once deinitialised
    const mcu_pin_obj_t *mosi;
    const mcu_pin_obj_t *miso;
    const mcu_pin_obj_t *nss;
    uint32_t baudrate;  // the clock achieved
    uint16_t prescaler;
    uint8_t polarity;
    uint8_t phase;
    uint8_t bits;
    bool has_lock;
} busio_spi_obj_t;

extern const nx_obj_type_t busio_spi_type;

void common_hal_busio_spi_construct(busio_spi_obj_t *self, const mcu_pin_obj_t *sck, const mcu_pin_obj_t *mosi,
                                    const mcu_pin_obj_t *miso);
void common_hal_busio_spi_deinit(busio_spi_obj_t *self);
bool common_hal_busio_spi_deinited(busio_spi_obj_t *self);
// Raises on a bad setting.
void common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                    uint8_t bits);
// Full duplex over len bytes: out (or write_value per frame when null)
// sent, in (when not null) received. Raises OSError(5) on failure.
void common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *out, uint8_t *in, size_t len,
                                   uint8_t write_value);
