// The controller-driver interface: what the device stack needs from a USB
// device controller, and the events a controller reports. A chip's
// controller driver (or the simulated one) fills one usb_dcd_t and hands it
// to tud_init; the stack calls nothing else of it.
//
// Transfers: one transfer at a time per endpoint. An IN transfer of len
// bytes goes out as packets of the endpoint's size (no zero-length packet is
// added: the stack asks for one as a transfer of its own). An OUT transfer
// completes when len bytes have arrived or a short packet ended it; the
// length reported is what arrived. The buffer belongs to the controller
// until the completion event.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef enum {
    USB_SPEED_FULL = 0,
    USB_SPEED_HIGH = 1,
} usb_speed_t;

typedef enum {
    USB_XFER_OK = 0,
    USB_XFER_STALLED,
    USB_XFER_FAILED,
} usb_xfer_result_t;

typedef struct {
    void (*init)(void);
    // The interrupt half: takes what the controller signalled and reports it
    // through the usbd_event_* functions below. Runs in interrupt context.
    void (*int_handler)(void);
    // Masks and unmasks the controller's interrupt (the stack's event queue
    // is shared with the interrupt half).
    void (*int_disable)(void);
    void (*int_enable)(void);
    void (*set_address)(uint8_t address);
    // ep_desc: a 7-byte endpoint descriptor (address, attributes, packet
    // size as served to the host).
    bool (*ep_open)(const uint8_t *ep_desc);
    void (*ep_close)(uint8_t ep_addr);
    // Closes every endpoint but the control endpoint.
    void (*ep_close_all)(void);
    bool (*xfer)(uint8_t ep_addr, uint8_t *buf, uint16_t len);
    // A stall ends any transfer in progress on the endpoint without a
    // completion event.
    void (*stall)(uint8_t ep_addr);
    void (*clear_stall)(uint8_t ep_addr);
    void (*connect)(void);
    void (*disconnect)(void);
    void (*remote_wakeup)(void);
} usb_dcd_t;

// Events, reported by the controller driver (interrupt context, or the
// stack's own thread with the controller's interrupt masked).
void usbd_event_bus_reset(usb_speed_t speed);
void usbd_event_setup(const uint8_t setup[8]);
void usbd_event_xfer_complete(uint8_t ep_addr, usb_xfer_result_t result, uint32_t len);
void usbd_event_suspend(void);
void usbd_event_resume(void);
// The cable was pulled (or the host session ended).
void usbd_event_unplugged(void);
