// touchio.TouchIn: argument checking and the Python interface.
#include "shared-bindings/touchio/TouchIn.h"

#include "py/objfun.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/util/util.h"

static touchio_touchin_obj_t *checked(nx_obj_t self_in) {
    touchio_touchin_obj_t *self = (touchio_touchin_obj_t *)NX_OBJ_TO_PTR(self_in);
    if (common_hal_touchio_touchin_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// TouchIn(pin, pull=None)
static nx_obj_t touchio_touchin_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *all) {
    enum { ARG_pin, ARG_pull };
    static const nx_arg_t allowed[] = {
        {NX_QSTR_pin, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_obj = nx_const_none}},
        {NX_QSTR_pull, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
    };
    nx_arg_val_t args[NX_ARRAY_SIZE(allowed)];
    nx_arg_parse_all_kw_array(n_args, n_kw, all, NX_ARRAY_SIZE(allowed), allowed, args);
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(args[ARG_pin].u_obj, NX_QSTR_pin);
    nx_obj_t p = args[ARG_pull].u_obj;
    digitalio_pull_t pull = PULL_NONE;
    if (p == NX_OBJ_FROM_PTR(&digitalio_pull_up_obj)) {
        pull = PULL_UP;
    } else if (p == NX_OBJ_FROM_PTR(&digitalio_pull_down_obj)) {
        pull = PULL_DOWN;
    } else if (p != nx_const_none) {
        nx_raise_TypeError_varg(NX_ERROR_TEXT("%q must be of type %q or %q, not %q"), NX_QSTR_pull, NX_QSTR_Pull,
                                NX_QSTR_None, nx_obj_get_type_qstr(p));
    }
    touchio_touchin_obj_t *self = nx_obj_malloc_with_finaliser(touchio_touchin_obj_t, type);
    self->pin.pin = nullptr;
    common_hal_touchio_touchin_construct(self, pin, pull);
    return NX_OBJ_FROM_PTR(self);
}

static nx_obj_t touchio_touchin_deinit(nx_obj_t self_in) {
    common_hal_touchio_touchin_deinit((touchio_touchin_obj_t *)NX_OBJ_TO_PTR(self_in));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(touchio_touchin_deinit_obj, touchio_touchin_deinit);

static nx_obj_t touchio_touchin_enter(nx_obj_t self_in) {
    checked(self_in);
    return self_in;
}
static NX_DEFINE_CONST_FUN_OBJ_1(touchio_touchin_enter_obj, touchio_touchin_enter);

static nx_obj_t touchio_touchin_get_value(nx_obj_t self_in) {
    return nx_obj_new_bool(common_hal_touchio_touchin_get_value(checked(self_in)));
}
static NX_DEFINE_CONST_FUN_OBJ_1(touchio_touchin_get_value_obj, touchio_touchin_get_value);
NX_PROPERTY_GETTER(touchio_touchin_value_obj, &touchio_touchin_get_value_obj);

static nx_obj_t touchio_touchin_get_raw_value(nx_obj_t self_in) {
    return NX_OBJ_NEW_SMALL_INT(common_hal_touchio_touchin_get_raw_value(checked(self_in)));
}
static NX_DEFINE_CONST_FUN_OBJ_1(touchio_touchin_get_raw_value_obj, touchio_touchin_get_raw_value);
NX_PROPERTY_GETTER(touchio_touchin_raw_value_obj, &touchio_touchin_get_raw_value_obj);

static nx_obj_t touchio_touchin_get_threshold(nx_obj_t self_in) {
    return NX_OBJ_NEW_SMALL_INT(checked(self_in)->threshold);
}
static NX_DEFINE_CONST_FUN_OBJ_1(touchio_touchin_get_threshold_obj, touchio_touchin_get_threshold);

static nx_obj_t touchio_touchin_set_threshold(nx_obj_t self_in, nx_obj_t value) {
    touchio_touchin_obj_t *self = checked(self_in);
    nx_int_t t = nx_obj_get_int(value);
    if (t < 0 || t > 65535) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q must be %d-%d"), NX_QSTR_threshold, 0, 65535);
    }
    self->threshold = (uint16_t)t;
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_2(touchio_touchin_set_threshold_obj, touchio_touchin_set_threshold);
NX_PROPERTY_GETSET(touchio_touchin_threshold_obj, &touchio_touchin_get_threshold_obj,
                   &touchio_touchin_set_threshold_obj);

static const nx_rom_map_elem_t touchio_touchin_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_deinit), NX_ROM_PTR(&touchio_touchin_deinit_obj)},
    {NX_ROM_QSTR(NX_QSTR___del__), NX_ROM_PTR(&touchio_touchin_deinit_obj)},
    {NX_ROM_QSTR(NX_QSTR___enter__), NX_ROM_PTR(&touchio_touchin_enter_obj)},
    {NX_ROM_QSTR(NX_QSTR___exit__), NX_ROM_PTR(&util_exit_deinit_obj)},
    {NX_ROM_QSTR(NX_QSTR_value), NX_ROM_PTR(&touchio_touchin_value_obj)},
    {NX_ROM_QSTR(NX_QSTR_raw_value), NX_ROM_PTR(&touchio_touchin_raw_value_obj)},
    {NX_ROM_QSTR(NX_QSTR_threshold), NX_ROM_PTR(&touchio_touchin_threshold_obj)},
};
static NX_DEFINE_CONST_DICT(touchio_touchin_locals_dict, touchio_touchin_locals_dict_table);

NX_DEFINE_CONST_OBJ_TYPE(touchio_touchin_type, NX_QSTR_TouchIn, NX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new,
                         touchio_touchin_make_new, locals_dict, &touchio_touchin_locals_dict);
