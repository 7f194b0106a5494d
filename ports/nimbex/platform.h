// The PC platform of nimbex and the developer tools (ports/nimbex/platform.cpp):
// the console on the host's standard streams (the board's "\r\n" back to
// "\n"), files from a folder of the host (ports/host/host_folder.h), ticks from the host's clock, and
// the terminal's Ctrl-C delivered the way the board delivers an interrupt.
// The firmware runs on the simulated RAR32690's memory (its port supplies
// the machine stack and the reset).
#pragma once

#include <stddef.h>


// Writes out console output still held back (a carriage return waiting for
// its newline) and flushes the host's standard output.
void host_console_flush(void);

// A print sink onto the host's standard error, with the console's "\r\n"
// turned back into "\n" (data is unused).
void host_stderr_strn(void *data, const char *str, size_t len);

// Delivers the terminal's SIGINT as a keyboard interrupt (the pending
// exception) while an interrupt character is set, that is while user code
// runs; at other times SIGINT ends the process as usual.
void host_sigint_install(void);
