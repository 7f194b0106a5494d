// What the device core and its class drivers share (not for the firmware).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lib/usb/usb_device.h"

#define USB_DESC_DEVICE (1)
#define USB_DESC_CONFIGURATION (2)
#define USB_DESC_STRING (3)
#define USB_DESC_INTERFACE (4)
#define USB_DESC_ENDPOINT (5)
#define USB_DESC_DEVICE_QUALIFIER (6)
#define USB_DESC_OTHER_SPEED_CONFIGURATION (7)
#define USB_DESC_INTERFACE_ASSOCIATION (11)
#define USB_DESC_CS_INTERFACE (0x24)
#define USB_DESC_CS_ENDPOINT (0x25)
#define USB_DESC_HID (0x21)
#define USB_DESC_HID_REPORT (0x22)

#define USB_DIR_IN (0x80)

typedef struct {
    uint8_t bmRequestType;
    uint8_t bRequest;
    uint16_t wValue;
    uint16_t wIndex;
    uint16_t wLength;
} usb_setup_t;

#define USB_REQ_TYPE(s) (((s)->bmRequestType >> 5) & 3)  // 0 standard, 1 class, 2 vendor
#define USB_REQ_RECIPIENT(s) ((s)->bmRequestType & 0x1f)  // 0 device, 1 interface, 2 endpoint
#define USB_REQ_IN(s) (((s)->bmRequestType & USB_DIR_IN) != 0)

typedef enum { CONTROL_STAGE_SETUP, CONTROL_STAGE_DATA } control_stage_t;

typedef struct {
    const char *name;
    void (*init)(void);
    // Bus reset, unplugging or the configuration's end: endpoints are gone.
    void (*reset)(void);
    // Takes the interface descriptor at desc (and what belongs to it, up to
    // len bytes); returns the bytes it took, 0 when it is not its interface.
    uint16_t (*open)(const uint8_t *desc, uint16_t len);
    // A class or interface request for one of its interfaces or endpoints.
    // SETUP stage: answer with usbd_control_xfer/usbd_control_status, or
    // return false to stall. DATA stage (OUT data received into the control
    // buffer): return false to stall, true for the status stage.
    bool (*control)(control_stage_t stage, const usb_setup_t *setup, const uint8_t *data);
    void (*xfer_cb)(uint8_t ep_addr, usb_xfer_result_t result, uint32_t len);
    // The host cleared a halt of one of its endpoints.
    void (*halt_cleared)(uint8_t ep_addr);
    // Pending work (a busy callback to ask again); NULL: none.
    void (*poll)(void);
} usbd_class_driver_t;

extern const usbd_class_driver_t usbd_cdc_driver;
extern const usbd_class_driver_t usbd_msc_driver;
extern const usbd_class_driver_t usbd_hid_driver;
extern const usbd_class_driver_t usbd_midi_driver;

// For the class drivers.
bool usbd_edpt_open(const uint8_t *ep_desc);
bool usbd_edpt_xfer(uint8_t ep_addr, uint8_t *buf, uint16_t len);
bool usbd_edpt_busy(uint8_t ep_addr);
void usbd_edpt_stall(uint8_t ep_addr);
bool usbd_edpt_stalled(uint8_t ep_addr);
uint16_t usbd_edpt_packet_size(uint8_t ep_addr);
// Answers the control request: IN data (at most wLength of it is sent) or
// OUT data into the control buffer (len must be wLength).
bool usbd_control_xfer(const usb_setup_t *setup, const void *data, uint16_t len);
bool usbd_control_status(const usb_setup_t *setup);
// Marks that a driver has work for its poll hook on the next task pass.
void usbd_defer_poll(void);
// Critical section against the interrupt half.
void usbd_int_lock(void);
void usbd_int_unlock(void);

static inline uint16_t usb_get16(const uint8_t *p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}
static inline uint32_t usb_get32be(const uint8_t *p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}
static inline void usb_put32be(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}
static inline void usb_put32le(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}
