// busio.I2C: a hardware I2C controller as a bus with a lock.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"
#include "shared-bindings/microcontroller/Pin.h"

typedef struct {
    nx_obj_base_t base;
    int i2c_id;
    void *i2c_regs;
    const mcu_pin_obj_t *scl;
    const mcu_pin_obj_t *sda;  // null once deinitialised
    uint32_t frequency;
    uint32_t timeout;
    bool has_lock;
} busio_i2c_obj_t;

extern const nx_obj_type_t busio_i2c_type;

// The port layer. Errors raise; transfers return 0 or an errno value.
void common_hal_busio_i2c_construct(busio_i2c_obj_t *self, const mcu_pin_obj_t *scl, const mcu_pin_obj_t *sda,
                                    uint32_t frequency, uint32_t timeout);
void common_hal_busio_i2c_deinit(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_deinited(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_has_lock(busio_i2c_obj_t *self);
void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self);
// Raises OSError(5) when the controller's flags never come up.
bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t address);
int common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint8_t address, const uint8_t *out, size_t out_len,
                                    uint8_t *in, size_t in_len);
