// The DigitalInOut protocol: the native record, and the fall-back to
// Python calls for objects that only behave like a DigitalInOut.
#include "shared-bindings/digitalio/DigitalInOutProtocol.h"

#include "py/nlr.h"
#include "py/runtime.h"
#include "supervisor/port.h"

// ---- The native record ------------------------------------------------------------------

static digitalio_digitalinout_obj_t *native(nx_obj_t self) {
    return (digitalio_digitalinout_obj_t *)NX_OBJ_TO_PTR(self);
}

static void proto_deinit(nx_obj_t self) {
    common_hal_digitalio_digitalinout_deinit(native(self));
}
static bool proto_deinited(nx_obj_t self) {
    return common_hal_digitalio_digitalinout_deinited(native(self));
}
static digitalinout_result_t proto_switch_to_input(nx_obj_t self, digitalio_pull_t pull) {
    return common_hal_digitalio_digitalinout_switch_to_input(native(self), pull);
}
static digitalinout_result_t proto_switch_to_output(nx_obj_t self, bool value, digitalio_drive_mode_t mode) {
    return common_hal_digitalio_digitalinout_switch_to_output(native(self), value, mode);
}
static digitalio_direction_t proto_get_direction(nx_obj_t self) {
    return common_hal_digitalio_digitalinout_get_direction(native(self));
}
static void proto_set_value(nx_obj_t self, bool value) {
    common_hal_digitalio_digitalinout_set_value(native(self), value);
}
static bool proto_get_value(nx_obj_t self) {
    return common_hal_digitalio_digitalinout_get_value(native(self));
}
static digitalinout_result_t proto_set_drive_mode(nx_obj_t self, digitalio_drive_mode_t mode) {
    return common_hal_digitalio_digitalinout_set_drive_mode(native(self), mode);
}
static digitalio_drive_mode_t proto_get_drive_mode(nx_obj_t self) {
    return common_hal_digitalio_digitalinout_get_drive_mode(native(self));
}

const digitalinout_p_t digitalio_digitalinout_proto = {
    NX_QSTR_DigitalInOut,  proto_deinit,    proto_deinited,       proto_switch_to_input,
    proto_switch_to_output, proto_get_direction, proto_set_value, proto_get_value,
    proto_set_drive_mode,  proto_get_drive_mode, NULL,            NULL,
};

// The record of obj's type when it is this protocol's, else null.
static const digitalinout_p_t *protocol_of(nx_obj_t obj) {
    if (!nx_obj_is_obj(obj) || obj == NX_OBJ_NULL) {
        return NULL;
    }
    const nx_obj_type_t *type = nx_obj_get_type(obj);
    if (!NX_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        return NULL;
    }
    const digitalinout_p_t *p = (const digitalinout_p_t *)NX_OBJ_TYPE_GET_SLOT(type, protocol);
    return p->name == NX_QSTR_DigitalInOut ? p : NULL;
}

// ---- Python objects that behave like one ------------------------------------------------

// The bound method or attribute; null when missing (errors the object
// raises while being looked up are swallowed).
static bool has_member(nx_obj_t obj, qstr name) {
    nx_obj_t dest[2];
    nx_load_method_protected(obj, name, dest, true);
    return dest[0] != NX_OBJ_NULL;
}

nx_obj_t digitalinout_protocol_from_pin(nx_obj_t obj, qstr arg_name, bool allow_none, bool use_port_allocation,
                                        bool *owns_pin) {
    *owns_pin = false;
    if (obj == nx_const_none && allow_none) {
        return obj;
    }
    if (nx_obj_is_exact_type(obj, &mcu_pin_type)) {
        const mcu_pin_obj_t *pin = validate_obj_is_free_pin(obj, arg_name);
        digitalio_digitalinout_obj_t *d;
        if (use_port_allocation) {
            d = (digitalio_digitalinout_obj_t *)port_malloc(sizeof(*d), false);
            if (d == NULL) {
                nx_raise_ValueError_varg(NX_ERROR_TEXT("%q init failed"), arg_name);
            }
            d->base.type = &digitalio_digitalinout_type;
        } else {
            d = nx_obj_malloc_with_finaliser(digitalio_digitalinout_obj_t, &digitalio_digitalinout_type);
        }
        if (common_hal_digitalio_digitalinout_construct(d, pin) != DIGITALINOUT_OK) {
            common_hal_digitalio_digitalinout_deinit(d);
            if (use_port_allocation) {
                port_free(d);
            }
            nx_raise_ValueError_varg(NX_ERROR_TEXT("%q init failed"), arg_name);
        }
        *owns_pin = true;
        return NX_OBJ_FROM_PTR(d);
    }
    if (protocol_of(obj) != NULL) {
        return obj;
    }
    static const uint16_t methods[] = {NX_QSTR_deinit, NX_QSTR_switch_to_input, NX_QSTR_switch_to_output};
    static const uint16_t attributes[] = {NX_QSTR_deinited, NX_QSTR_direction, NX_QSTR_value, NX_QSTR_drive_mode,
                                          NX_QSTR_pull};
    for (uint16_t m : methods) {
        if (!has_member(obj, m)) {
            nx_raise_TypeError_varg(NX_ERROR_TEXT("%q object missing '%q' method"), nx_obj_get_type_qstr(obj), m);
        }
    }
    for (uint16_t a : attributes) {
        if (!has_member(obj, a)) {
            nx_raise_TypeError_varg(NX_ERROR_TEXT("%q object missing '%q' attribute"), nx_obj_get_type_qstr(obj),
                                    a);
        }
    }
    return obj;
}

void digitalinout_protocol_deinit(nx_obj_t obj) {
    const digitalinout_p_t *p = protocol_of(obj);
    if (p != NULL) {
        p->deinit(obj);
        return;
    }
    nx_obj_t dest[2];
    nx_load_method(obj, NX_QSTR_deinit, dest);
    nx_call_method_n_kw(0, 0, dest);
}

static nx_obj_t pull_obj(digitalio_pull_t pull) {
    switch (pull) {
        case PULL_UP: return NX_OBJ_FROM_PTR(&digitalio_pull_up_obj);
        case PULL_DOWN: return NX_OBJ_FROM_PTR(&digitalio_pull_down_obj);
        default: return nx_const_none;
    }
}

digitalinout_result_t digitalinout_protocol_switch_to_input(nx_obj_t obj, digitalio_pull_t pull) {
    const digitalinout_p_t *p = protocol_of(obj);
    if (p != NULL) {
        return p->switch_to_input(obj, pull);
    }
    nx_obj_t dest[3];
    nx_load_method_maybe(obj, NX_QSTR_switch_to_input, dest);
    if (dest[0] == NX_OBJ_NULL) {
        return DIGITALINOUT_PIN_BUSY;
    }
    dest[2] = pull_obj(pull);
    nx_call_method_n_kw(1, 0, dest);
    return DIGITALINOUT_OK;
}

void digitalinout_protocol_switch_to_output(nx_obj_t obj, bool value, digitalio_drive_mode_t drive_mode) {
    const digitalinout_p_t *p = protocol_of(obj);
    if (p != NULL) {
        p->switch_to_output(obj, value, drive_mode);
        return;
    }
    nx_obj_t dest[4];
    nx_load_method_maybe(obj, NX_QSTR_switch_to_output, dest);
    if (dest[0] == NX_OBJ_NULL) {
        nx_raise_TypeError(NX_ERROR_TEXT("object does not support DigitalInOut protocol"));
    }
    dest[2] = nx_obj_new_bool(value);
    dest[3] = drive_mode == DRIVE_MODE_OPEN_DRAIN ? NX_OBJ_FROM_PTR(&digitalio_drive_mode_open_drain_obj)
                                                  : NX_OBJ_FROM_PTR(&digitalio_drive_mode_push_pull_obj);
    nx_call_method_n_kw(2, 0, dest);
}

void digitalinout_protocol_set_value(nx_obj_t obj, bool value) {
    const digitalinout_p_t *p = protocol_of(obj);
    if (p != NULL) {
        p->set_value(obj, value);
        return;
    }
    nx_store_attr(obj, NX_QSTR_value, nx_obj_new_bool(value));
}

bool digitalinout_protocol_get_value(nx_obj_t obj) {
    const digitalinout_p_t *p = protocol_of(obj);
    if (p != NULL) {
        return p->get_value(obj);
    }
    return nx_obj_is_true(nx_load_attr(obj, NX_QSTR_value));
}
