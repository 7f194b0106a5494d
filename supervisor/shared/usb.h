// The board's USB device: the functions the boot file chose, their
// descriptors, and the servicing of the device stack (lib/usb).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lib/usb/usb_device.h"

#define USB_VID (0x0456)
#define USB_PID (0x003D)
#define USB_MANUFACTURER "Durovu Vovovav, Inc."
#define USB_PRODUCT "RAR32690 VoDad"
#define USB_INTERFACE_NAME_PREFIX "Korvane "

#define USB_NUM_ENDPOINT_PAIRS (12)
#define USB_NUM_IN_ENDPOINTS (12)
#define USB_NUM_OUT_ENDPOINTS (12)
#define MAX_INTERFACE_STRINGS (16)
// Custom interface names: at most 126 bytes, so a string descriptor's
// length (2 + 2 x characters) fits its one byte.
#define USB_INTERFACE_NAME_MAX (126)

typedef struct {
    uint16_t vid;
    uint16_t pid;
    char manufacturer_name[128];
    char product_name[128];
} usb_identification_t;

// Set by supervisor.set_usb_identification(); NULL: the defaults.
extern usb_identification_t *custom_usb_identification;

typedef struct {
    size_t current_interface;
    size_t current_endpoint;
    size_t num_in_endpoints;
    size_t num_out_endpoints;
} descriptor_counts_t;

// Every function's enable flag back to its default (before the boot file).
void usb_set_defaults(void);
// Builds the descriptors and starts the device stack, once per start-up.
void usb_init(void);
// True once usb_init has run: the functions offered are fixed from then on.
bool usb_inited(void);
void usb_mark_inited(void);
bool usb_build_descriptors(const usb_identification_t *identification);
void usb_add_interface_name(uint8_t index, const char *custom_name, const char *default_suffix);
void usb_add_interface_string(uint8_t index, const char *text);
void usb_background(void);
void usb_background_schedule(void);
void usb_irq_handler(int instance);
bool usb_connected(void);
void usb_disconnect(void);

// The built descriptors (NULL before usb_build_descriptors succeeded).
const uint8_t *usb_device_descriptor(void);
const uint8_t *usb_configuration_descriptor(void);
const uint8_t *usb_string_descriptor(uint8_t index);
// Serves other device and configuration descriptors (tests, other hosts
// of the stack); the strings stay the built ones.
void usb_set_descriptors(const uint8_t *device, const uint8_t *configuration);

// The chip's USB controller (the port's controller driver).
const usb_dcd_t *port_usb_dcd(void);
