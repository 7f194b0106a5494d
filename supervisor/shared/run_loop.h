// The board's boot and run loop: start-up, the safemode and boot files, the
// code file, the wait for a key, the REPL and the soft reboot, each program
// in a fresh interpreter instance.
#pragma once

#include <stddef.h>

// Runs the board until the loop stops (an exit code the loop does not
// restart on, or the console's input ended); returns 0.
int supervisor_main(void);

// The console write every output of the runtime goes through: copies into
// the boot output while boot.py's output is captured, then writes to the
// consoles.
void supervisor_console_write(const char *str, size_t len);

// The port's console input has ended for good (the simulator's stdin
// closed): the loop stops instead of waiting for a key.
bool port_console_input_ended(void);

// Starts the USB device and the console once the boot file has chosen the
// USB configuration (the simulator: the USB cable when one was asked for).
void port_workflow_start(void);
