// The console: the byte stream of the REPL and of all output, over its
// carriers (the USB console channel once it exists, the board's and the
// port's serial hooks). Bytes are unsigned from end to end.
#pragma once

#include <stddef.h>
#include <stdint.h>

void serial_early_init(void);
void serial_init(void);
bool serial_connected(void);
size_t serial_bytes_available(void);
// One byte; 255 when nothing was available (ask serial_bytes_available).
uint8_t serial_read(void);
size_t serial_write_substring(const char *text, size_t length);
void serial_write(const char *text);
bool serial_display_write_disable(bool disabled);

// The port's carrier.
void port_serial_early_init(void);
void port_serial_init(void);
bool port_serial_connected(void);
uint8_t port_serial_read(void);
size_t port_serial_bytes_available(void);
void port_serial_write_substring(const char *text, size_t length);
