// The usb_cdc module: which USB serial channels the boot file offers, their
// names, and the channel objects (console, data).
#include "shared-module/usb_cdc/__init__.h"

#include <string.h>

#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/usb_cdc/Serial.h"

#ifndef NX_REGISTER_MODULE
#define NX_REGISTER_MODULE(table, position, name, obj)
#endif

static nx_obj_t usb_cdc_enable(size_t n_args, const nx_obj_t *args, nx_map_t *kw_args) {
    enum { ARG_console, ARG_data };
    static const nx_arg_t allowed[] = {
        {NX_QSTR_console, NX_ARG_KW_ONLY | NX_ARG_BOOL, {.u_bool = true}},
        {NX_QSTR_data, NX_ARG_KW_ONLY | NX_ARG_BOOL, {.u_bool = false}},
    };
    nx_arg_val_t vals[2];
    nx_arg_parse_all(n_args, args, kw_args, 2, allowed, vals);
    if (!common_hal_usb_cdc_enable(vals[ARG_console].u_bool, vals[ARG_data].u_bool)) {
        nx_raise_RuntimeError(NX_ERROR_TEXT("Cannot change USB devices now"));
    }
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_KW(usb_cdc_enable_obj, 0, usb_cdc_enable);

static nx_obj_t usb_cdc_disable(void) {
    if (!common_hal_usb_cdc_disable()) {
        nx_raise_RuntimeError(NX_ERROR_TEXT("Cannot change USB devices now"));
    }
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_0(usb_cdc_disable_obj, usb_cdc_disable);

static nx_obj_t usb_cdc_set_names(size_t n_args, const nx_obj_t *args, nx_map_t *kw_args) {
    static const nx_arg_t allowed[] = {
        {NX_QSTR_console_control_interface_name, NX_ARG_KW_ONLY | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_console_data_interface_name, NX_ARG_KW_ONLY | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_data_control_interface_name, NX_ARG_KW_ONLY | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_data_data_interface_name, NX_ARG_KW_ONLY | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
    };
    nx_arg_val_t vals[4];
    nx_arg_parse_all(n_args, args, kw_args, 4, allowed, vals);
    // Every name is checked before any is stored.
    nx_buffer_info_t info[4];
    for (unsigned i = 0; i < 4; ++i) {
        if (vals[i].u_obj != nx_const_none) {
            nx_get_buffer_raise(vals[i].u_obj, &info[i], NX_BUFFER_READ);
            nx_arg_validate_length_range(info[i].len, 1, USB_INTERFACE_NAME_MAX, allowed[i].qst);
        }
    }
    for (unsigned i = 0; i < 4; ++i) {
        if (vals[i].u_obj != nx_const_none &&
            !usb_cdc_set_name(i, (const uint8_t *)info[i].buf, info[i].len)) {
            m_malloc_fail(128);
        }
    }
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_KW(usb_cdc_set_names_obj, 0, usb_cdc_set_names);

// The module's table lives in RAM: console and data follow the channel set.
static nx_rom_map_elem_t usb_cdc_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_usb_cdc)},
    {NX_ROM_QSTR(NX_QSTR_Serial), NX_ROM_PTR(&usb_cdc_serial_type)},
    {NX_ROM_QSTR(NX_QSTR_console), NX_ROM_PTR(&usb_cdc_console_obj)},
    {NX_ROM_QSTR(NX_QSTR_data), NX_ROM_NONE},
    {NX_ROM_QSTR(NX_QSTR_disable), NX_ROM_PTR(&usb_cdc_disable_obj)},
    {NX_ROM_QSTR(NX_QSTR_enable), NX_ROM_PTR(&usb_cdc_enable_obj)},
    {NX_ROM_QSTR(NX_QSTR_set_names), NX_ROM_PTR(&usb_cdc_set_names_obj)},
};
static nx_obj_dict_t usb_cdc_module_globals = {
    {&nx_type_dict},
    NX_CONST_MAP_INIT(NX_ARRAY_SIZE(usb_cdc_module_globals_table), usb_cdc_module_globals_table),
};

void shared_bindings_usb_cdc_update(void) {
    usb_cdc_module_globals_table[2].value =
        usb_cdc_console_enabled() ? NX_OBJ_FROM_PTR(&usb_cdc_console_obj) : nx_const_none;
    usb_cdc_module_globals_table[3].value =
        usb_cdc_data_enabled() ? NX_OBJ_FROM_PTR(&usb_cdc_data_obj) : nx_const_none;
}

extern const nx_obj_module_t nx_module_usb_cdc;
const nx_obj_module_t nx_module_usb_cdc = {{&nx_type_module}, &usb_cdc_module_globals};

NX_REGISTER_MODULE(builtin, 37, usb_cdc, nx_module_usb_cdc);
