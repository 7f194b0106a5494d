// The bus instances' pads (port, pad mask, function, pull, supply).
#include "ports/rar32690/peripherals/rar32690/periph.h"

const mxc_gpio_cfg_t i2c_maps[RAR32690_I2C_COUNT] = {
    {MXC_GPIO2, (1u << 7) | (1u << 8), MXC_GPIO_FUNC_ALT1, MXC_GPIO_PAD_NONE, MXC_GPIO_VSSEL_VDDIO, MXC_GPIO_DRVSTR_0},
    {MXC_GPIO0, (1u << 11) | (1u << 12), MXC_GPIO_FUNC_ALT1, MXC_GPIO_PAD_NONE, MXC_GPIO_VSSEL_VDDIO,
     MXC_GPIO_DRVSTR_0},
    {MXC_GPIO1, (1u << 7) | (1u << 8), MXC_GPIO_FUNC_ALT3, MXC_GPIO_PAD_NONE, MXC_GPIO_VSSEL_VDDIOH,
     MXC_GPIO_DRVSTR_0},
};

const mxc_gpio_cfg_t i2c_maps_extra[RAR32690_I2C_COUNT] = {
    {MXC_GPIO0, (1u << 30) | (1u << 31), MXC_GPIO_FUNC_ALT1, MXC_GPIO_PAD_PULL_UP, MXC_GPIO_VSSEL_VDDIOH,
     MXC_GPIO_DRVSTR_0},
    {MXC_GPIO2, (1u << 17) | (1u << 18), MXC_GPIO_FUNC_ALT1, MXC_GPIO_PAD_PULL_UP, MXC_GPIO_VSSEL_VDDIOH,
     MXC_GPIO_DRVSTR_0},
    {MXC_GPIO0, (1u << 13) | (1u << 14), MXC_GPIO_FUNC_ALT3, MXC_GPIO_PAD_NONE, MXC_GPIO_VSSEL_VDDIO,
     MXC_GPIO_DRVSTR_0},
};
