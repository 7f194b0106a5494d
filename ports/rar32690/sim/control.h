// The board simulator's control interface: a Unix socket on which a test or
// a user acts on the board as the physical world would (pins, reset, power,
// time, flash faults, counters). One JSON request per line, one JSON reply
// per request, events pushed to every client. docs/control.md describes
// the protocol.
#pragma once

#include <stdint.h>

#define CONTROL_VERSION (1)

// Opens the socket at path (or takes over the one inherited across a
// reset) and starts serving it. False with a message on stderr when it
// cannot be opened.
bool control_open(const char *path);
// Makes the listening socket and the clients survive a re-exec.
void control_export(void);
// Tells every client the board resets (power_cycle: the power was cut and
// restored) and stops taking requests until the re-exec.
void control_notify_reset(bool power_cycle, uint32_t saved_word);
// Tells every client the board stops for good (event "power_off" or "halt").
void control_notify_end(const char *event, const char *cause);
// Installs the firmware-side handler of requests (after the chip's power-on).
void control_attach_chip(void);
