// The chip's true random-number generator behind the firmware's random
// source (os.urandom, the seeding of random).
#include "lib/simchip/rar32690.h"
#include "py/nxhal.h"

bool common_hal_os_urandom(uint8_t *buffer, size_t length) {
    return MXC_TRNG_Random(buffer, (uint32_t)length) == E_NO_ERROR;
}
