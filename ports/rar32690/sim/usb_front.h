// The simulator's USB cable: the command-line options that export the
// board over USB/IP, and the stand-in drive that the host sees over mass
// storage until the flash drive exists.
#pragma once

// Takes the USB option at argv[i]: the arguments it used (1 or 2), 0 when
// argv[i] is not a USB option, -1 (message on stderr) when it is wrong.
int usb_front_option(int argc, char **argv, int i);
extern const char usb_front_help[];
// Opens the listening socket (or takes it over across a reset); false with
// a message when it cannot.
bool usb_front_open(void);
// Before the simulator's re-exec.
void usb_front_export(void);
// On the firmware's thread after the console: starts the USB device when
// the board is exported.
void usb_front_start(void);
