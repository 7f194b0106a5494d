// The board simulator's terminal console: the host end of the port's serial
// carrier. One front end per run: the process's own terminal (stdio), a
// pseudo-terminal for picocom or screen (pty), or a Unix socket (unix).
// Bytes pass unchanged both ways.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Opens the front end described by choice ("stdio", "pty", "pty:LINK",
// "unix:PATH"); prints how to reach it. False (message on stderr) when it
// cannot be opened. Across a reset the front end inherited from the
// previous run is taken over instead.
bool console_front_open(const char *choice);
// Descriptors and settings to carry across a re-exec, as environment text.
void console_front_export(void);
// Restores the terminal (every exit path calls it).
void console_front_restore(void);
// True when someone is there: always for stdio; a client holding the pty
// open; a client attached to the socket.
bool console_front_connected(void);
// Writes to the client; drops the rest when the client goes away.
void console_front_write(const uint8_t *data, size_t len);
// Bytes received and not yet taken (filled by the front end's thread).
size_t console_front_rx_available(void);
bool console_front_rx_take(uint8_t *byte);
// True when the input has ended for good (stdio at end of file).
bool console_front_rx_ended(void);

// What the escape key and the front ends ask the simulator for.
[[noreturn]] void sim_front_reset(bool power_cycle);
[[noreturn]] void sim_front_exit(int status);
// Cuts the power for good (cause: what the control clients are told).
[[noreturn]] void sim_front_power_off(const char *cause);
