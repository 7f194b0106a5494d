// The QEMU Cortex-M4 port's own calls.
#pragma once

#include <stdint.h>

// Ends QEMU with the status (semihosting).
[[noreturn]] void qemu_m4_exit(int status);
