// digitalio.DigitalInOut: argument checking and the Python interface over
// the port's common_hal_digitalio_digitalinout_* operations.
#include "shared-bindings/digitalio/DigitalInOut.h"

#include "shared-bindings/digitalio/DigitalInOutProtocol.h"

#include "py/objfun.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/util/util.h"

static digitalio_digitalinout_obj_t *checked(nx_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = (digitalio_digitalinout_obj_t *)NX_OBJ_TO_PTR(self_in);
    if (common_hal_digitalio_digitalinout_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

static void check_result(digitalinout_result_t result) {
    if (result == DIGITALINOUT_PIN_BUSY) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q in use"), NX_QSTR_Pin);
    }
    if (result == DIGITALINOUT_INVALID_DRIVE_MODE) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("Invalid %q"), NX_QSTR_drive_mode);
    }
}

static digitalio_drive_mode_t validate_drive_mode(nx_obj_t mode) {
    if (mode == NX_OBJ_FROM_PTR(&digitalio_drive_mode_open_drain_obj)) {
        return DRIVE_MODE_OPEN_DRAIN;
    }
    if (mode != NX_OBJ_FROM_PTR(&digitalio_drive_mode_push_pull_obj)) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("Invalid %q"), NX_QSTR_drive_mode);
    }
    return DRIVE_MODE_PUSH_PULL;
}

static digitalio_pull_t validate_pull(nx_obj_t pull) {
    if (pull == nx_const_none) {
        return PULL_NONE;
    }
    if (pull == NX_OBJ_FROM_PTR(&digitalio_pull_up_obj)) {
        return PULL_UP;
    }
    if (pull == NX_OBJ_FROM_PTR(&digitalio_pull_down_obj)) {
        return PULL_DOWN;
    }
    nx_raise_TypeError_varg(NX_ERROR_TEXT("%q must be of type %q or %q, not %q"), NX_QSTR_pull, NX_QSTR_Pull,
                            NX_QSTR_None, nx_obj_get_type_qstr(pull));
}

static nx_obj_t pull_obj(digitalio_pull_t pull) {
    switch (pull) {
        case PULL_UP: return NX_OBJ_FROM_PTR(&digitalio_pull_up_obj);
        case PULL_DOWN: return NX_OBJ_FROM_PTR(&digitalio_pull_down_obj);
        default: return nx_const_none;
    }
}

// DigitalInOut(pin)
static nx_obj_t digitalio_digitalinout_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw,
                                                const nx_obj_t *args) {
    nx_arg_check_num(n_args, n_kw, 1, 1, false);
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(args[0], NX_QSTR_pin);
    digitalio_digitalinout_obj_t *self = nx_obj_malloc_with_finaliser(digitalio_digitalinout_obj_t, type);
    check_result(common_hal_digitalio_digitalinout_construct(self, pin));
    return NX_OBJ_FROM_PTR(self);
}

static nx_obj_t digitalio_digitalinout_deinit(nx_obj_t self_in) {
    common_hal_digitalio_digitalinout_deinit((digitalio_digitalinout_obj_t *)NX_OBJ_TO_PTR(self_in));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(digitalio_digitalinout_deinit_obj, digitalio_digitalinout_deinit);

static nx_obj_t digitalio_digitalinout_enter(nx_obj_t self_in) {
    checked(self_in);
    return self_in;
}
static NX_DEFINE_CONST_FUN_OBJ_1(digitalio_digitalinout_enter_obj, digitalio_digitalinout_enter);

// switch_to_output(value=False, drive_mode=DriveMode.PUSH_PULL)
static nx_obj_t digitalio_digitalinout_switch_to_output(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    enum { ARG_value, ARG_drive_mode };
    static const nx_arg_t allowed[] = {
        {NX_QSTR_value, NX_ARG_BOOL, {.u_bool = false}},
        {NX_QSTR_drive_mode, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_PTR(&digitalio_drive_mode_push_pull_obj)}},
    };
    digitalio_digitalinout_obj_t *self = checked(pos[0]);
    nx_arg_val_t args[NX_ARRAY_SIZE(allowed)];
    nx_arg_parse_all(n_args - 1, pos + 1, kw, NX_ARRAY_SIZE(allowed), allowed, args);
    digitalio_drive_mode_t mode = validate_drive_mode(args[ARG_drive_mode].u_obj);
    check_result(common_hal_digitalio_digitalinout_switch_to_output(self, args[ARG_value].u_bool, mode));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_KW(digitalio_digitalinout_switch_to_output_obj, 1,
                                  digitalio_digitalinout_switch_to_output);

// switch_to_input(pull=None)
static nx_obj_t digitalio_digitalinout_switch_to_input(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    static const nx_arg_t allowed[] = {
        {NX_QSTR_pull, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
    };
    digitalio_digitalinout_obj_t *self = checked(pos[0]);
    nx_arg_val_t args[NX_ARRAY_SIZE(allowed)];
    nx_arg_parse_all(n_args - 1, pos + 1, kw, NX_ARRAY_SIZE(allowed), allowed, args);
    check_result(common_hal_digitalio_digitalinout_switch_to_input(self, validate_pull(args[0].u_obj)));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_KW(digitalio_digitalinout_switch_to_input_obj, 1, digitalio_digitalinout_switch_to_input);

// ---- Properties -------------------------------------------------------------------------

static nx_obj_t digitalio_digitalinout_get_direction(nx_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = checked(self_in);
    return common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT
               ? NX_OBJ_FROM_PTR(&digitalio_direction_output_obj)
               : NX_OBJ_FROM_PTR(&digitalio_direction_input_obj);
}
static NX_DEFINE_CONST_FUN_OBJ_1(digitalio_digitalinout_get_direction_obj, digitalio_digitalinout_get_direction);

static nx_obj_t digitalio_digitalinout_set_direction(nx_obj_t self_in, nx_obj_t value) {
    digitalio_digitalinout_obj_t *self = checked(self_in);
    if (value == NX_OBJ_FROM_PTR(&digitalio_direction_input_obj)) {
        check_result(common_hal_digitalio_digitalinout_switch_to_input(self, PULL_NONE));
    } else if (value == NX_OBJ_FROM_PTR(&digitalio_direction_output_obj)) {
        check_result(common_hal_digitalio_digitalinout_switch_to_output(self, false, DRIVE_MODE_PUSH_PULL));
    } else {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("Invalid %q"), NX_QSTR_direction);
    }
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_2(digitalio_digitalinout_set_direction_obj, digitalio_digitalinout_set_direction);
NX_PROPERTY_GETSET(digitalio_digitalinout_direction_obj, &digitalio_digitalinout_get_direction_obj,
                   &digitalio_digitalinout_set_direction_obj);

static nx_obj_t digitalio_digitalinout_get_value(nx_obj_t self_in) {
    return nx_obj_new_bool(common_hal_digitalio_digitalinout_get_value(checked(self_in)));
}
static NX_DEFINE_CONST_FUN_OBJ_1(digitalio_digitalinout_get_value_obj, digitalio_digitalinout_get_value);

static nx_obj_t digitalio_digitalinout_set_value(nx_obj_t self_in, nx_obj_t value) {
    digitalio_digitalinout_obj_t *self = checked(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        nx_raise_AttributeError(NX_ERROR_TEXT("Cannot set value when direction is input."));
    }
    common_hal_digitalio_digitalinout_set_value(self, nx_obj_is_true(value));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_2(digitalio_digitalinout_set_value_obj, digitalio_digitalinout_set_value);
NX_PROPERTY_GETSET(digitalio_digitalinout_value_obj, &digitalio_digitalinout_get_value_obj,
                   &digitalio_digitalinout_set_value_obj);

static digitalio_digitalinout_obj_t *checked_output(nx_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = checked(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        nx_raise_AttributeError(NX_ERROR_TEXT("Drive mode not used when direction is input."));
    }
    return self;
}

static nx_obj_t digitalio_digitalinout_get_drive_mode(nx_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = checked_output(self_in);
    return common_hal_digitalio_digitalinout_get_drive_mode(self) == DRIVE_MODE_OPEN_DRAIN
               ? NX_OBJ_FROM_PTR(&digitalio_drive_mode_open_drain_obj)
               : NX_OBJ_FROM_PTR(&digitalio_drive_mode_push_pull_obj);
}
static NX_DEFINE_CONST_FUN_OBJ_1(digitalio_digitalinout_get_drive_mode_obj, digitalio_digitalinout_get_drive_mode);

static nx_obj_t digitalio_digitalinout_set_drive_mode(nx_obj_t self_in, nx_obj_t mode) {
    digitalio_digitalinout_obj_t *self = checked_output(self_in);
    check_result(common_hal_digitalio_digitalinout_set_drive_mode(self, validate_drive_mode(mode)));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_2(digitalio_digitalinout_set_drive_mode_obj, digitalio_digitalinout_set_drive_mode);
NX_PROPERTY_GETSET(digitalio_digitalinout_drive_mode_obj, &digitalio_digitalinout_get_drive_mode_obj,
                   &digitalio_digitalinout_set_drive_mode_obj);

static digitalio_digitalinout_obj_t *checked_input(nx_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = checked(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT) {
        nx_raise_AttributeError(NX_ERROR_TEXT("Pull not used when direction is output."));
    }
    return self;
}

static nx_obj_t digitalio_digitalinout_get_pull(nx_obj_t self_in) {
    return pull_obj(common_hal_digitalio_digitalinout_get_pull(checked_input(self_in)));
}
static NX_DEFINE_CONST_FUN_OBJ_1(digitalio_digitalinout_get_pull_obj, digitalio_digitalinout_get_pull);

static nx_obj_t digitalio_digitalinout_set_pull(nx_obj_t self_in, nx_obj_t pull) {
    digitalio_digitalinout_obj_t *self = checked_input(self_in);
    check_result(common_hal_digitalio_digitalinout_set_pull(self, validate_pull(pull)));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_2(digitalio_digitalinout_set_pull_obj, digitalio_digitalinout_set_pull);
NX_PROPERTY_GETSET(digitalio_digitalinout_pull_obj, &digitalio_digitalinout_get_pull_obj,
                   &digitalio_digitalinout_set_pull_obj);

static const nx_rom_map_elem_t digitalio_digitalinout_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_deinit), NX_ROM_PTR(&digitalio_digitalinout_deinit_obj)},
    {NX_ROM_QSTR(NX_QSTR___del__), NX_ROM_PTR(&digitalio_digitalinout_deinit_obj)},
    {NX_ROM_QSTR(NX_QSTR___enter__), NX_ROM_PTR(&digitalio_digitalinout_enter_obj)},
    {NX_ROM_QSTR(NX_QSTR___exit__), NX_ROM_PTR(&util_exit_deinit_obj)},
    {NX_ROM_QSTR(NX_QSTR_switch_to_output), NX_ROM_PTR(&digitalio_digitalinout_switch_to_output_obj)},
    {NX_ROM_QSTR(NX_QSTR_switch_to_input), NX_ROM_PTR(&digitalio_digitalinout_switch_to_input_obj)},
    {NX_ROM_QSTR(NX_QSTR_direction), NX_ROM_PTR(&digitalio_digitalinout_direction_obj)},
    {NX_ROM_QSTR(NX_QSTR_value), NX_ROM_PTR(&digitalio_digitalinout_value_obj)},
    {NX_ROM_QSTR(NX_QSTR_drive_mode), NX_ROM_PTR(&digitalio_digitalinout_drive_mode_obj)},
    {NX_ROM_QSTR(NX_QSTR_pull), NX_ROM_PTR(&digitalio_digitalinout_pull_obj)},
};
static NX_DEFINE_CONST_DICT(digitalio_digitalinout_locals_dict, digitalio_digitalinout_locals_dict_table);

NX_DEFINE_CONST_OBJ_TYPE(digitalio_digitalinout_type, NX_QSTR_DigitalInOut, NX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new,
                         digitalio_digitalinout_make_new, protocol, &digitalio_digitalinout_proto, locals_dict,
                         &digitalio_digitalinout_locals_dict);
