// The supervisor module's state: the status-bar switches, the next-code
// request and the USB identification. All of it lives outside the
// interpreter heap and survives instances.
#pragma once

#include <stdint.h>

#include "py/obj.h"

typedef struct _supervisor_status_bar_obj_t {
    nx_obj_base_t base;
    bool console;
    bool display;
    bool updated;
} supervisor_status_bar_obj_t;

extern supervisor_status_bar_obj_t shared_module_supervisor_status_bar_obj;
void shared_module_supervisor_status_bar_init(supervisor_status_bar_obj_t *self);
void shared_module_supervisor_status_bar_updated(supervisor_status_bar_obj_t *self);
bool shared_module_supervisor_status_bar_get_console(supervisor_status_bar_obj_t *self);
void shared_module_supervisor_status_bar_set_console(supervisor_status_bar_obj_t *self, bool enabled);

// The next-code request: one outer-allocator block holding the record and
// its strings.
#define SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS (0x01)
#define SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR (0x02)
#define SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS (0x04)
#define SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR (0x08)
#define SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD (0x10)
#define SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET (0x20)

// The longest absolute name a request may carry (the run loop copies it into
// a buffer of its own before running it).
#define SUPERVISOR_NEXT_CODE_NAME_MAX (255)

typedef struct _supervisor_next_code_info_t {
    uint8_t options;
    const char *working_directory;  // absolute, or NULL: the run starts in "/"
    const char *filename;           // absolute, or "" for the usual code files
} supervisor_next_code_info_t;

extern supervisor_next_code_info_t *next_code_configuration;

// Checks and stores a request (raises before anything changes when a name
// does not exist). filename NULL stands for the empty name.
void shared_module_supervisor_set_next_code_file(const char *filename, const char *working_directory,
                                                 uint8_t options);
// Drops the pending request.
void shared_module_supervisor_clear_next_code(void);

// What the USB device announces is the USB layer's record
// (custom_usb_identification, read when USB starts, once per power-up).
#define USB_IDENTIFICATION_NAME_MAX (126)
// vid/pid -1: the default; a NULL name: the default. The caller has checked
// the ranges and lengths.
void shared_module_supervisor_set_usb_identification(nx_int_t vid, nx_int_t pid, const uint8_t *manufacturer,
                                                     size_t manufacturer_len, const uint8_t *product,
                                                     size_t product_len);
