// Which pads each bus instance uses: one entry per instance, its index the
// instance number.
#pragma once

#include "lib/simchip/rar32690.h"

#define RAR32690_I2C_COUNT (3)
extern const mxc_gpio_cfg_t i2c_maps[RAR32690_I2C_COUNT];
// The second pin choice of each I2C instance.
extern const mxc_gpio_cfg_t i2c_maps_extra[RAR32690_I2C_COUNT];

#define RAR32690_SPI_COUNT (5)
extern const mxc_gpio_cfg_t spi_maps[RAR32690_SPI_COUNT];
