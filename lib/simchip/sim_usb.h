// The simulated chip's USB device controller and its cable: the controller
// moves data between the endpoints the firmware's driver opens and the
// transfer requests (URBs) of a host, and the cable is a USB/IP server on a
// loopback TCP port, so that a Linux PC (vhci-hcd and `usbip attach`) or a
// test host enumerates the board.
//
// Threads: the server's threads only queue what the host sent and raise
// USB_IRQn; everything else runs on the firmware's thread, in the
// controller's interrupt half (sim_usb_irq) or in the driver's calls.
#pragma once

#include <stddef.h>
#include <stdint.h>

// ---- The cable (simulator front end, control interface) --------------------------------

// Listens on 127.0.0.1:port (a socket carried over from before a reset is
// taken over instead). False with errno set when it cannot.
bool sim_usbip_listen(int port);
// Keeps the listening socket open across the simulator's re-exec; an
// attached session is closed by it, so the host sees the device leave.
void sim_usbip_export(void);
// The bus speed offered to the device (high by default).
void sim_usb_set_high_speed(bool high);
// Plugging and pulling the cable, and the host suspending and resuming the
// bus. A pulled cable ends the host's session.
void sim_usb_cable(bool plugged);
void sim_usb_bus_suspend(void);
void sim_usb_bus_resume(void);
// State for tests and the control interface.
bool sim_usb_session_active(void);
bool sim_usb_bus_suspended(void);

// ---- The controller (the port's controller driver) -------------------------------------

typedef struct {
    void (*bus_reset)(bool high_speed);
    void (*setup)(const uint8_t setup[8]);
    // result: 0 done, 1 stalled
    void (*xfer_complete)(uint8_t ep_addr, int result, uint32_t len);
    void (*suspend)(void);
    void (*resume)(void);
    void (*unplugged)(void);
} sim_usb_events_t;

void sim_usb_init(const sim_usb_events_t *events);
// The interrupt half: takes the host's requests, moves data, reports events.
void sim_usb_irq(void);
void sim_usb_set_address(uint8_t address);
bool sim_usb_ep_open(uint8_t ep_addr, uint8_t type, uint16_t max_packet);
void sim_usb_ep_close(uint8_t ep_addr);
void sim_usb_ep_close_all(void);
bool sim_usb_xfer(uint8_t ep_addr, uint8_t *buf, uint16_t len);
void sim_usb_stall(uint8_t ep_addr);
void sim_usb_clear_stall(uint8_t ep_addr);
// The pull-up: a connected device on a plugged cable sees a bus reset.
void sim_usb_connect(void);
void sim_usb_disconnect(void);
void sim_usb_remote_wakeup(void);
