// The simulated board's console: bytes the firmware sends to the serial
// console go to the host's standard output, or to a capture installed by a
// test.
#pragma once

#include <stddef.h>

typedef void (*sim_console_capture_t)(const char *str, size_t len);

void sim_console_write(const char *str, size_t len);
void sim_console_set_capture(sim_console_capture_t capture);
