// The devices wired to the simulated board: read from a wiring file (TOML
// or JSON, `korvane --wiring FILE`) or given one by one through the control
// interface. Both go through the same per-key settings.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lib/simchip/sim_chip.h"
#include "ports/rar32690/sim/json_lite.h"

typedef enum { WIRING_INT, WIRING_STR, WIRING_BOOL, WIRING_LIST } wiring_kind_t;
#define WIRING_LIST_MAX (256)
typedef struct {
    wiring_kind_t kind;
    int64_t integer;  // WIRING_INT, WIRING_BOOL
    const char *str;  // WIRING_STR (not NUL-terminated)
    size_t len;
    int64_t list[WIRING_LIST_MAX];  // WIRING_LIST of integers
    size_t count;
} wiring_value_t;

// A device's settings before it is attached: defaults first, then one key
// at a time (false with the reason in err), then attached.
typedef enum { WIRING_I2C, WIRING_SPI, WIRING_TOUCH, WIRING_PIN, WIRING_ONEWIRE } wiring_bus_t;
typedef struct {
    wiring_bus_t bus_kind;
    sim_i2c_device_t i2c;
    sim_spi_device_t spi;
    // A touch pad or an outside pull/drive on one pad.
    int port, pad;  // -1: not given
    unsigned base, extra;
    sim_pad_drive_t outside;
    uint8_t serial[6];   // a 1-Wire thermometer's serial number
    int temperature_mc;  // and its temperature in thousandths of a degree
} wiring_device_t;
// "P<port>_<pad>" of an existing pad.
bool wiring_parse_pin(const char *s, size_t len, int *port, int *pad);
void wiring_defaults(wiring_device_t *dev, wiring_bus_t bus_kind);
bool wiring_set(wiring_device_t *dev, const char *key, const wiring_value_t *value, char *err, size_t err_size);
bool wiring_attach(const wiring_device_t *dev, char *err, size_t err_size);

// A JSON value as a setting (integers, strings, booleans, integer arrays).
bool wiring_value_from_json(const json_t *j, wiring_value_t *v);

// Reads a wiring file and attaches its devices; false with "FILE:LINE: why"
// in err.
bool wiring_load(const char *path, char *err, size_t err_size);
