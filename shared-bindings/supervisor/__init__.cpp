// The supervisor module: the program's window onto the run loop (why this
// run started, safe mode, reloads, the next code file, the last error,
// settings, the USB identity and the terminal title).
#include <string.h>

#include "py/nxprint.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-module/supervisor/__init__.h"
#include "supervisor/shared/instance.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/usb.h"

// ---- Enumerations ------------------------------------------------------------------------

typedef struct _kv_enum_obj_t {
    nx_obj_base_t base;
    int16_t value;
    int16_t name;
} kv_enum_obj_t;

// The first member of type whose value is value, or None.
static nx_obj_t kv_enum_find(const nx_obj_type_t *type, int value) {
    const nx_obj_dict_t *dict = (const nx_obj_dict_t *)NX_OBJ_TYPE_GET_SLOT(type, locals_dict);
    for (size_t i = 0; i < dict->map.alloc; ++i) {
        nx_obj_t member = dict->map.table[i].value;
        if (nx_obj_is_obj(member) && ((const kv_enum_obj_t *)NX_OBJ_TO_PTR(member))->value == value) {
            return member;
        }
    }
    return nx_const_none;
}

static void supervisor_enum_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    const kv_enum_obj_t *self = (const kv_enum_obj_t *)NX_OBJ_TO_PTR(self_in);
    nx_printf(print, "%q.%q.%q", (unsigned)NX_QSTR_supervisor, (unsigned)nx_obj_get_type_qstr(self_in),
              (unsigned)self->name);
}

extern const nx_obj_type_t supervisor_run_reason_type;
extern const nx_obj_type_t supervisor_safe_mode_reason_type;

#define RUN_REASON_MEMBER(value, name, qstr_name) \
    static const kv_enum_obj_t run_reason_##name = {{&supervisor_run_reason_type}, value, qstr_name};
RUN_REASON_MEMBER(0, STARTUP, NX_QSTR_STARTUP)
RUN_REASON_MEMBER(1, AUTO_RELOAD, NX_QSTR_AUTO_RELOAD)
RUN_REASON_MEMBER(2, SUPERVISOR_RELOAD, NX_QSTR_SUPERVISOR_RELOAD)
RUN_REASON_MEMBER(3, REPL_RELOAD, NX_QSTR_REPL_RELOAD)

static const nx_rom_map_elem_t run_reason_locals_table[] = {
    {NX_ROM_QSTR(NX_QSTR_STARTUP), NX_ROM_PTR(&run_reason_STARTUP)},
    {NX_ROM_QSTR(NX_QSTR_AUTO_RELOAD), NX_ROM_PTR(&run_reason_AUTO_RELOAD)},
    {NX_ROM_QSTR(NX_QSTR_SUPERVISOR_RELOAD), NX_ROM_PTR(&run_reason_SUPERVISOR_RELOAD)},
    {NX_ROM_QSTR(NX_QSTR_REPL_RELOAD), NX_ROM_PTR(&run_reason_REPL_RELOAD)},
};
static NX_DEFINE_CONST_DICT(run_reason_locals, run_reason_locals_table);
NX_DEFINE_CONST_OBJ_TYPE(supervisor_run_reason_type, NX_QSTR_RunReason, NX_TYPE_FLAG_NONE, print,
                         supervisor_enum_print, locals_dict, &run_reason_locals);

// Every reason but the manual one and the safemode file's error.
#define SAFE_MODE_MEMBER(value, name, qstr_name) \
    static const kv_enum_obj_t safe_mode_##name = {{&supervisor_safe_mode_reason_type}, value, qstr_name};
SAFE_MODE_MEMBER(0, NONE, NX_QSTR_NONE)
SAFE_MODE_MEMBER(1, BROWNOUT, NX_QSTR_BROWNOUT)
SAFE_MODE_MEMBER(2, FLASH_WRITE_FAIL, NX_QSTR_FLASH_WRITE_FAIL)
SAFE_MODE_MEMBER(3, GC_ALLOC_OUTSIDE_VM, NX_QSTR_GC_ALLOC_OUTSIDE_VM)
SAFE_MODE_MEMBER(4, HARD_FAULT, NX_QSTR_HARD_FAULT)
SAFE_MODE_MEMBER(5, INTERRUPT_ERROR, NX_QSTR_INTERRUPT_ERROR)
SAFE_MODE_MEMBER(6, LVGL_OUT_OF_MEMORY, NX_QSTR_LVGL_OUT_OF_MEMORY)
SAFE_MODE_MEMBER(8, NLR_JUMP_FAIL, NX_QSTR_NLR_JUMP_FAIL)
SAFE_MODE_MEMBER(9, NO_KORVANE, NX_QSTR_NO_KORVANE)
SAFE_MODE_MEMBER(10, NO_HEAP, NX_QSTR_NO_HEAP)
SAFE_MODE_MEMBER(11, PROGRAMMATIC, NX_QSTR_PROGRAMMATIC)
SAFE_MODE_MEMBER(13, SDK_FATAL_ERROR, NX_QSTR_SDK_FATAL_ERROR)
SAFE_MODE_MEMBER(14, STACK_OVERFLOW, NX_QSTR_STACK_OVERFLOW)
SAFE_MODE_MEMBER(15, USB_BOOT_DEVICE_NOT_INTERFACE_ZERO, NX_QSTR_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO)
SAFE_MODE_MEMBER(16, USB_TOO_MANY_ENDPOINTS, NX_QSTR_USB_TOO_MANY_ENDPOINTS)
SAFE_MODE_MEMBER(17, USB_TOO_MANY_INTERFACE_NAMES, NX_QSTR_USB_TOO_MANY_INTERFACE_NAMES)
SAFE_MODE_MEMBER(18, USER, NX_QSTR_USER)
SAFE_MODE_MEMBER(19, WATCHDOG, NX_QSTR_WATCHDOG)

static const nx_rom_map_elem_t safe_mode_reason_locals_table[] = {
    {NX_ROM_QSTR(NX_QSTR_NONE), NX_ROM_PTR(&safe_mode_NONE)},
    {NX_ROM_QSTR(NX_QSTR_BROWNOUT), NX_ROM_PTR(&safe_mode_BROWNOUT)},
    {NX_ROM_QSTR(NX_QSTR_FLASH_WRITE_FAIL), NX_ROM_PTR(&safe_mode_FLASH_WRITE_FAIL)},
    {NX_ROM_QSTR(NX_QSTR_GC_ALLOC_OUTSIDE_VM), NX_ROM_PTR(&safe_mode_GC_ALLOC_OUTSIDE_VM)},
    {NX_ROM_QSTR(NX_QSTR_HARD_FAULT), NX_ROM_PTR(&safe_mode_HARD_FAULT)},
    {NX_ROM_QSTR(NX_QSTR_INTERRUPT_ERROR), NX_ROM_PTR(&safe_mode_INTERRUPT_ERROR)},
    {NX_ROM_QSTR(NX_QSTR_LVGL_OUT_OF_MEMORY), NX_ROM_PTR(&safe_mode_LVGL_OUT_OF_MEMORY)},
    {NX_ROM_QSTR(NX_QSTR_NLR_JUMP_FAIL), NX_ROM_PTR(&safe_mode_NLR_JUMP_FAIL)},
    {NX_ROM_QSTR(NX_QSTR_NO_KORVANE), NX_ROM_PTR(&safe_mode_NO_KORVANE)},
    {NX_ROM_QSTR(NX_QSTR_NO_HEAP), NX_ROM_PTR(&safe_mode_NO_HEAP)},
    {NX_ROM_QSTR(NX_QSTR_PROGRAMMATIC), NX_ROM_PTR(&safe_mode_PROGRAMMATIC)},
    {NX_ROM_QSTR(NX_QSTR_SDK_FATAL_ERROR), NX_ROM_PTR(&safe_mode_SDK_FATAL_ERROR)},
    {NX_ROM_QSTR(NX_QSTR_STACK_OVERFLOW), NX_ROM_PTR(&safe_mode_STACK_OVERFLOW)},
    {NX_ROM_QSTR(NX_QSTR_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO), NX_ROM_PTR(&safe_mode_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO)},
    {NX_ROM_QSTR(NX_QSTR_USB_TOO_MANY_ENDPOINTS), NX_ROM_PTR(&safe_mode_USB_TOO_MANY_ENDPOINTS)},
    {NX_ROM_QSTR(NX_QSTR_USB_TOO_MANY_INTERFACE_NAMES), NX_ROM_PTR(&safe_mode_USB_TOO_MANY_INTERFACE_NAMES)},
    {NX_ROM_QSTR(NX_QSTR_USER), NX_ROM_PTR(&safe_mode_USER)},
    {NX_ROM_QSTR(NX_QSTR_WATCHDOG), NX_ROM_PTR(&safe_mode_WATCHDOG)},
};
static NX_DEFINE_CONST_DICT(safe_mode_reason_locals, safe_mode_reason_locals_table);
NX_DEFINE_CONST_OBJ_TYPE(supervisor_safe_mode_reason_type, NX_QSTR_SafeModeReason, NX_TYPE_FLAG_NONE, print,
                         supervisor_enum_print, locals_dict, &safe_mode_reason_locals);

// ---- supervisor.runtime -----------------------------------------------------------------------

static nx_obj_t runtime_get_usb_connected(nx_obj_t self) {
    (void)self;
    return nx_obj_new_bool(usb_connected());
}
static NX_DEFINE_CONST_FUN_OBJ_1(runtime_get_usb_connected_obj, runtime_get_usb_connected);
static NX_PROPERTY_GETTER(runtime_usb_connected_obj, &runtime_get_usb_connected_obj);

static nx_obj_t runtime_get_serial_connected(nx_obj_t self) {
    (void)self;
    return nx_obj_new_bool(serial_connected());
}
static NX_DEFINE_CONST_FUN_OBJ_1(runtime_get_serial_connected_obj, runtime_get_serial_connected);
static NX_PROPERTY_GETTER(runtime_serial_connected_obj, &runtime_get_serial_connected_obj);

static nx_obj_t runtime_get_serial_bytes_available(nx_obj_t self) {
    (void)self;
    return NX_OBJ_NEW_SMALL_INT((nx_int_t)serial_bytes_available());
}
static NX_DEFINE_CONST_FUN_OBJ_1(runtime_get_serial_bytes_available_obj, runtime_get_serial_bytes_available);
static NX_PROPERTY_GETTER(runtime_serial_bytes_available_obj, &runtime_get_serial_bytes_available_obj);

static nx_obj_t runtime_get_run_reason(nx_obj_t self) {
    (void)self;
    return kv_enum_find(&supervisor_run_reason_type, supervisor_get_run_reason());
}
static NX_DEFINE_CONST_FUN_OBJ_1(runtime_get_run_reason_obj, runtime_get_run_reason);
static NX_PROPERTY_GETTER(runtime_run_reason_obj, &runtime_get_run_reason_obj);

static nx_obj_t runtime_get_safe_mode_reason(nx_obj_t self) {
    (void)self;
    return kv_enum_find(&supervisor_safe_mode_reason_type, get_safe_mode());
}
static NX_DEFINE_CONST_FUN_OBJ_1(runtime_get_safe_mode_reason_obj, runtime_get_safe_mode_reason);
static NX_PROPERTY_GETTER(runtime_safe_mode_reason_obj, &runtime_get_safe_mode_reason_obj);

static nx_obj_t runtime_get_autoreload(nx_obj_t self) {
    (void)self;
    return nx_obj_new_bool(autoreload_is_enabled());
}
static NX_DEFINE_CONST_FUN_OBJ_1(runtime_get_autoreload_obj, runtime_get_autoreload);
static nx_obj_t runtime_set_autoreload(nx_obj_t self, nx_obj_t value) {
    (void)self;
    if (nx_obj_is_true(value)) {
        autoreload_enable();
    } else {
        autoreload_disable();
    }
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_2(runtime_set_autoreload_obj, runtime_set_autoreload);
static NX_PROPERTY_GETSET(runtime_autoreload_obj, &runtime_get_autoreload_obj, &runtime_set_autoreload_obj);

static nx_obj_t runtime_get_ble_workflow(nx_obj_t self) {
    (void)self;
    return nx_const_false;
}
static NX_DEFINE_CONST_FUN_OBJ_1(runtime_get_ble_workflow_obj, runtime_get_ble_workflow);
static nx_obj_t runtime_set_ble_workflow(nx_obj_t self, nx_obj_t value) {
    (void)self;
    (void)value;
    nx_raise_NotImplementedError(NULL);
}
static NX_DEFINE_CONST_FUN_OBJ_2(runtime_set_ble_workflow_obj, runtime_set_ble_workflow);
static NX_PROPERTY_GETSET(runtime_ble_workflow_obj, &runtime_get_ble_workflow_obj, &runtime_set_ble_workflow_obj);

static nx_obj_t runtime_get_rgb_status_brightness(nx_obj_t self) {
    (void)self;
    return NX_OBJ_NEW_SMALL_INT(get_status_brightness());
}
static NX_DEFINE_CONST_FUN_OBJ_1(runtime_get_rgb_status_brightness_obj, runtime_get_rgb_status_brightness);
static nx_obj_t runtime_set_rgb_status_brightness(nx_obj_t self, nx_obj_t value) {
    (void)self;
    nx_int_t level = nx_arg_validate_int_range(nx_obj_get_int(value), 0, 255, NX_QSTR_brightness);
    set_status_brightness((uint8_t)level);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_2(runtime_set_rgb_status_brightness_obj, runtime_set_rgb_status_brightness);
static NX_PROPERTY_GETSET(runtime_rgb_status_brightness_obj, &runtime_get_rgb_status_brightness_obj,
                          &runtime_set_rgb_status_brightness_obj);

static nx_obj_t runtime_get_none(nx_obj_t self) {
    (void)self;
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(runtime_get_none_obj, runtime_get_none);
static NX_PROPERTY_GETTER(runtime_audio_obj, &runtime_get_none_obj);

static const nx_rom_map_elem_t runtime_locals_table[] = {
    {NX_ROM_QSTR(NX_QSTR_usb_connected), NX_ROM_PTR(&runtime_usb_connected_obj)},
    {NX_ROM_QSTR(NX_QSTR_serial_connected), NX_ROM_PTR(&runtime_serial_connected_obj)},
    {NX_ROM_QSTR(NX_QSTR_serial_bytes_available), NX_ROM_PTR(&runtime_serial_bytes_available_obj)},
    {NX_ROM_QSTR(NX_QSTR_run_reason), NX_ROM_PTR(&runtime_run_reason_obj)},
    {NX_ROM_QSTR(NX_QSTR_safe_mode_reason), NX_ROM_PTR(&runtime_safe_mode_reason_obj)},
    {NX_ROM_QSTR(NX_QSTR_autoreload), NX_ROM_PTR(&runtime_autoreload_obj)},
    {NX_ROM_QSTR(NX_QSTR_ble_workflow), NX_ROM_PTR(&runtime_ble_workflow_obj)},
    {NX_ROM_QSTR(NX_QSTR_rgb_status_brightness), NX_ROM_PTR(&runtime_rgb_status_brightness_obj)},
    {NX_ROM_QSTR(NX_QSTR_display), NX_ROM_NONE},
    {NX_ROM_QSTR(NX_QSTR_audio), NX_ROM_PTR(&runtime_audio_obj)},
};
static NX_DEFINE_CONST_DICT(runtime_locals, runtime_locals_table);
NX_DEFINE_CONST_OBJ_TYPE(supervisor_runtime_type, NX_QSTR_Runtime, NX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, locals_dict,
                         &runtime_locals);
static const nx_obj_base_t supervisor_runtime_obj = {&supervisor_runtime_type};

// ---- supervisor.status_bar --------------------------------------------------------------------

static nx_obj_t status_bar_get_console(nx_obj_t self) {
    return nx_obj_new_bool(
        shared_module_supervisor_status_bar_get_console((supervisor_status_bar_obj_t *)NX_OBJ_TO_PTR(self)));
}
static NX_DEFINE_CONST_FUN_OBJ_1(status_bar_get_console_obj, status_bar_get_console);
static nx_obj_t status_bar_set_console(nx_obj_t self, nx_obj_t value) {
    shared_module_supervisor_status_bar_set_console((supervisor_status_bar_obj_t *)NX_OBJ_TO_PTR(self),
                                                    nx_obj_is_true(value));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_2(status_bar_set_console_obj, status_bar_set_console);
static NX_PROPERTY_GETSET(status_bar_console_obj, &status_bar_get_console_obj, &status_bar_set_console_obj);

static nx_obj_t status_bar_get_display(nx_obj_t self) {
    (void)self;
    nx_raise_NotImplementedError(NULL);
}
static NX_DEFINE_CONST_FUN_OBJ_1(status_bar_get_display_obj, status_bar_get_display);
static nx_obj_t status_bar_set_display(nx_obj_t self, nx_obj_t value) {
    (void)self;
    (void)value;
    nx_raise_NotImplementedError(NULL);
}
static NX_DEFINE_CONST_FUN_OBJ_2(status_bar_set_display_obj, status_bar_set_display);
static NX_PROPERTY_GETSET(status_bar_display_obj, &status_bar_get_display_obj, &status_bar_set_display_obj);

static const nx_rom_map_elem_t status_bar_locals_table[] = {
    {NX_ROM_QSTR(NX_QSTR_console), NX_ROM_PTR(&status_bar_console_obj)},
    {NX_ROM_QSTR(NX_QSTR_display), NX_ROM_PTR(&status_bar_display_obj)},
};
static NX_DEFINE_CONST_DICT(status_bar_locals, status_bar_locals_table);
extern const nx_obj_type_t supervisor_status_bar_type;
NX_DEFINE_CONST_OBJ_TYPE(supervisor_status_bar_type, NX_QSTR_Status_Bar, NX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         locals_dict, &status_bar_locals);

// ---- Functions ----------------------------------------------------------------------------

static nx_obj_t supervisor_reload(void) {
    reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_0(supervisor_reload_obj, supervisor_reload);

static nx_obj_t supervisor_ticks_ms(void) {
    uint32_t ticks = ((uint32_t)supervisor_ticks_ms64() + 0x1FFF0000u) & 0x1FFFFFFFu;
    return NX_OBJ_NEW_SMALL_INT((nx_int_t)ticks);
}
static NX_DEFINE_CONST_FUN_OBJ_0(supervisor_ticks_ms_obj, supervisor_ticks_ms);

static nx_obj_t supervisor_get_previous_traceback(void) {
    // A copy on this instance's heap: the stored text is replaced when an
    // instance ends, and no str may outlive the memory it reads.
    if (prev_traceback_string == NULL || prev_traceback_string[0] == '\0') {
        return nx_const_none;
    }
    return nx_obj_new_str(prev_traceback_string, strlen(prev_traceback_string));
}
static NX_DEFINE_CONST_FUN_OBJ_0(supervisor_get_previous_traceback_obj, supervisor_get_previous_traceback);

static nx_obj_t supervisor_get_setting(size_t n_args, const nx_obj_t *args) {
    const char *key = nx_obj_str_get_str(args[0]);
    nx_obj_t value;
    settings_err_t err = settings_get_obj(key, &value);
    if (err == SETTINGS_OK) {
        return value;
    }
    if (err == SETTINGS_ERR_OPEN || err == SETTINGS_ERR_NOT_FOUND) {
        return n_args > 1 ? args[1] : nx_const_none;
    }
    nx_raise_ValueError_varg(NX_ERROR_TEXT("Invalid %q"), (unsigned)NX_QSTR_value);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(supervisor_get_setting_obj, 1, 2, supervisor_get_setting);

static nx_obj_t supervisor_reset_terminal(nx_obj_t x_pixels, nx_obj_t y_pixels) {
    (void)x_pixels;
    (void)y_pixels;
    nx_raise_NotImplementedError(NULL);
}
static NX_DEFINE_CONST_FUN_OBJ_2(supervisor_reset_terminal_obj, supervisor_reset_terminal);

// A name argument: its bytes (str or any read buffer) checked to 126 bytes.
static const uint8_t *usb_name(nx_obj_t obj, qstr arg_name, size_t *len) {
    if (obj == nx_const_none) {
        *len = 0;
        return NULL;
    }
    nx_buffer_info_t info;
    nx_get_buffer_raise(obj, &info, NX_BUFFER_READ);
    nx_arg_validate_length_max(info.len, USB_IDENTIFICATION_NAME_MAX, arg_name);
    *len = info.len;
    return (const uint8_t *)info.buf;
}

static nx_obj_t supervisor_set_usb_identification(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    enum { ARG_manufacturer, ARG_product, ARG_vid, ARG_pid };
    static const nx_arg_t allowed[] = {
        {NX_QSTR_manufacturer, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_product, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_vid, NX_ARG_INT, {.u_int = -1}},
        {NX_QSTR_pid, NX_ARG_INT, {.u_int = -1}},
    };
    nx_arg_val_t vals[NX_ARRAY_SIZE(allowed)];
    nx_arg_parse_all(n_args, pos, kw, NX_ARRAY_SIZE(allowed), allowed, vals);
    nx_int_t vid = nx_arg_validate_int_range(vals[ARG_vid].u_int, -1, 0xFFFF, NX_QSTR_vid);
    nx_int_t pid = nx_arg_validate_int_range(vals[ARG_pid].u_int, -1, 0xFFFF, NX_QSTR_pid);
    size_t manufacturer_len, product_len;
    const uint8_t *manufacturer = usb_name(vals[ARG_manufacturer].u_obj, NX_QSTR_manufacturer, &manufacturer_len);
    const uint8_t *product = usb_name(vals[ARG_product].u_obj, NX_QSTR_product, &product_len);
    shared_module_supervisor_set_usb_identification(vid, pid, manufacturer, manufacturer_len, product, product_len);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_usb_identification_obj, 0, supervisor_set_usb_identification);

// A str (or subclass) as its text, None as NULL; anything else a TypeError.
static const char *str_or_none(nx_obj_t obj, qstr arg_name) {
    if (obj == nx_const_none) {
        return NULL;
    }
    if (!nx_obj_is_str(obj)) {
        nx_raise_TypeError_varg(NX_ERROR_TEXT("%q must be of type %q or %q, not %q"), (unsigned)arg_name,
                                (unsigned)NX_QSTR_str, (unsigned)NX_QSTR_None, (unsigned)nx_obj_get_type_qstr(obj));
    }
    return nx_obj_str_get_str(obj);
}

static nx_obj_t supervisor_set_next_code_file(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    enum {
        ARG_filename,
        ARG_working_directory,
        ARG_reload_on_success,
        ARG_reload_on_error,
        ARG_sticky_on_success,
        ARG_sticky_on_error,
        ARG_sticky_on_reload
    };
    static const nx_arg_t allowed[] = {
        {NX_QSTR_filename, NX_ARG_OBJ | NX_ARG_REQUIRED, {.u_obj = NX_OBJ_NULL}},
        {NX_QSTR_working_directory, NX_ARG_OBJ | NX_ARG_KW_ONLY, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_reload_on_success, NX_ARG_BOOL | NX_ARG_KW_ONLY, {.u_bool = false}},
        {NX_QSTR_reload_on_error, NX_ARG_BOOL | NX_ARG_KW_ONLY, {.u_bool = false}},
        {NX_QSTR_sticky_on_success, NX_ARG_BOOL | NX_ARG_KW_ONLY, {.u_bool = false}},
        {NX_QSTR_sticky_on_error, NX_ARG_BOOL | NX_ARG_KW_ONLY, {.u_bool = false}},
        {NX_QSTR_sticky_on_reload, NX_ARG_BOOL | NX_ARG_KW_ONLY, {.u_bool = false}},
    };
    nx_arg_val_t vals[NX_ARRAY_SIZE(allowed)];
    nx_arg_parse_all(n_args, pos, kw, NX_ARRAY_SIZE(allowed), allowed, vals);
    const char *filename = str_or_none(vals[ARG_filename].u_obj, NX_QSTR_filename);
    const char *working_directory = str_or_none(vals[ARG_working_directory].u_obj, NX_QSTR_working_directory);
    uint8_t options = 0;
    if (vals[ARG_reload_on_success].u_bool) {
        options |= SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS;
    }
    if (vals[ARG_reload_on_error].u_bool) {
        options |= SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR;
    }
    if (vals[ARG_sticky_on_success].u_bool) {
        options |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS;
    }
    if (vals[ARG_sticky_on_error].u_bool) {
        options |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR;
    }
    if (vals[ARG_sticky_on_reload].u_bool) {
        options |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
    }
    shared_module_supervisor_set_next_code_file(filename, working_directory, options);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_next_code_file_obj, 1, supervisor_set_next_code_file);

static const nx_rom_map_elem_t supervisor_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_supervisor)},
    {NX_ROM_QSTR(NX_QSTR_runtime), NX_ROM_PTR(&supervisor_runtime_obj)},
    {NX_ROM_QSTR(NX_QSTR_reload), NX_ROM_PTR(&supervisor_reload_obj)},
    {NX_ROM_QSTR(NX_QSTR_RunReason), NX_ROM_PTR(&supervisor_run_reason_type)},
    {NX_ROM_QSTR(NX_QSTR_SafeModeReason), NX_ROM_PTR(&supervisor_safe_mode_reason_type)},
    {NX_ROM_QSTR(NX_QSTR_set_next_code_file), NX_ROM_PTR(&supervisor_set_next_code_file_obj)},
    {NX_ROM_QSTR(NX_QSTR_ticks_ms), NX_ROM_PTR(&supervisor_ticks_ms_obj)},
    {NX_ROM_QSTR(NX_QSTR_get_previous_traceback), NX_ROM_PTR(&supervisor_get_previous_traceback_obj)},
    {NX_ROM_QSTR(NX_QSTR_get_setting), NX_ROM_PTR(&supervisor_get_setting_obj)},
    {NX_ROM_QSTR(NX_QSTR_reset_terminal), NX_ROM_PTR(&supervisor_reset_terminal_obj)},
    {NX_ROM_QSTR(NX_QSTR_set_usb_identification), NX_ROM_PTR(&supervisor_set_usb_identification_obj)},
    {NX_ROM_QSTR(NX_QSTR_status_bar), NX_ROM_PTR(&shared_module_supervisor_status_bar_obj)},
};
static NX_DEFINE_CONST_DICT(supervisor_module_globals, supervisor_module_globals_table);

const nx_obj_module_t nx_module_supervisor = {{&nx_type_module}, (nx_obj_dict_t *)&supervisor_module_globals};
NX_REGISTER_MODULE(builtin, 22, supervisor, nx_module_supervisor);
