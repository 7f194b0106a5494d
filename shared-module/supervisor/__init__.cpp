// The supervisor module's state.
#include "shared-module/supervisor/__init__.h"

#include <string.h>

#include "py/runtime.h"
#include "shared-bindings/os/__init__.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/usb.h"

extern const nx_obj_type_t supervisor_status_bar_type;

supervisor_status_bar_obj_t shared_module_supervisor_status_bar_obj = {{&supervisor_status_bar_type}, true, true,
                                                                      false};
supervisor_next_code_info_t *next_code_configuration;

// Programs without the board's USB device (the PC tools) have no host.
__attribute__((weak)) bool usb_connected(void) {
    return false;
}

void shared_module_supervisor_status_bar_init(supervisor_status_bar_obj_t *self) {
    self->console = true;
    self->display = true;
    self->updated = false;
}

void shared_module_supervisor_status_bar_updated(supervisor_status_bar_obj_t *self) {
    self->updated = true;
}

bool shared_module_supervisor_status_bar_get_console(supervisor_status_bar_obj_t *self) {
    return self->console;
}

void shared_module_supervisor_status_bar_set_console(supervisor_status_bar_obj_t *self, bool enabled) {
    if (self->console == enabled) {
        return;
    }
    if (self->updated) {
        supervisor_status_bar_clear();
    }
    self->console = enabled;
    supervisor_status_bar_update();
}

void shared_module_supervisor_clear_next_code(void) {
    if (next_code_configuration != NULL) {
        port_free(next_code_configuration);
        next_code_configuration = NULL;
    }
}

// True when stat of the absolute path raises nothing.
static bool next_code_path_exists(const char *abs) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        common_hal_os_stat(abs);
        nlr_pop();
        return true;
    }
    return false;
}

// base and name joined and made absolute (on the heap).
static const char *absolute_against(const char *base, const char *name) {
    if (name[0] == '/' || name[0] == '\0') {
        return name[0] == '\0' ? base : common_hal_os_path_abspath(name);
    }
    size_t base_len = strlen(base), name_len = strlen(name);
    char *joined = (char *)m_malloc(base_len + name_len + 2);
    memcpy(joined, base, base_len);
    size_t n = base_len;
    if (n == 0 || joined[n - 1] != '/') {
        joined[n++] = '/';
    }
    memcpy(joined + n, name, name_len + 1);
    return common_hal_os_path_abspath(joined);
}

void shared_module_supervisor_set_next_code_file(const char *filename, const char *working_directory,
                                                 uint8_t options) {
    if (filename == NULL) {
        filename = "";
    }
    // The directory the next run resolves the name in: the given one (made
    // absolute now), else "/", where every run starts. The name is checked
    // and stored against that same directory.
    const char *dir = NULL;
    if (working_directory != NULL && working_directory[0] != '\0') {
        dir = common_hal_os_path_abspath(working_directory);
        if (!next_code_path_exists(dir)) {
            nx_raise_ValueError_varg(NX_ERROR_TEXT("Invalid %q"), (unsigned)NX_QSTR_working_directory);
        }
    }
    const char *name = filename;
    if (name[0] != '\0') {
        name = absolute_against(dir != NULL ? dir : "/", filename);
        if (!next_code_path_exists(name)) {
            nx_raise_ValueError(NX_ERROR_TEXT("File not found"));
        }
    }
    size_t name_len = strlen(name);
    size_t dir_len = dir != NULL ? strlen(dir) : 0;
    if (name_len > SUPERVISOR_NEXT_CODE_NAME_MAX || dir_len > SUPERVISOR_NEXT_CODE_NAME_MAX) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q length must be <= %d"), (unsigned)NX_QSTR_filename,
                                 SUPERVISOR_NEXT_CODE_NAME_MAX);
    }
    shared_module_supervisor_clear_next_code();
    if (options == 0 && name_len == 0) {
        return;
    }
    size_t size = sizeof(supervisor_next_code_info_t) + name_len + 1 + (dir != NULL ? dir_len + 1 : 0);
    uint8_t *block = (uint8_t *)port_malloc(size, false);
    if (block == NULL) {
        m_malloc_fail(size);
    }
    supervisor_next_code_info_t *info = (supervisor_next_code_info_t *)block;
    char *text = (char *)(block + sizeof(supervisor_next_code_info_t));
    memcpy(text, name, name_len + 1);
    info->filename = text;
    info->working_directory = NULL;
    if (dir != NULL) {
        char *d = text + name_len + 1;
        memcpy(d, dir, dir_len + 1);
        info->working_directory = d;
    }
    info->options = options | SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    next_code_configuration = info;
}

static void copy_name(char *dst, const uint8_t *src, size_t len, const char *fallback) {
    if (src == NULL) {
        strcpy(dst, fallback);
        return;
    }
    memcpy(dst, src, len);
    dst[len] = '\0';
}

void shared_module_supervisor_set_usb_identification(nx_int_t vid, nx_int_t pid, const uint8_t *manufacturer,
                                                     size_t manufacturer_len, const uint8_t *product,
                                                     size_t product_len) {
    if (custom_usb_identification == NULL) {
        custom_usb_identification = (usb_identification_t *)port_malloc(sizeof(usb_identification_t), false);
        if (custom_usb_identification == NULL) {
            m_malloc_fail(sizeof(usb_identification_t));
        }
    }
    usb_identification_t *id = custom_usb_identification;
    id->vid = vid == -1 ? USB_VID : (uint16_t)vid;
    id->pid = pid == -1 ? USB_PID : (uint16_t)pid;
    copy_name(id->manufacturer_name, manufacturer, manufacturer_len, USB_MANUFACTURER);
    copy_name(id->product_name, product, product_len, USB_PRODUCT);
}
