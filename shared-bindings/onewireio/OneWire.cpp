// onewireio.OneWire: argument checking and the Python interface.
#include "shared-bindings/onewireio/OneWire.h"

#include "py/objfun.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/util/util.h"

static onewireio_onewire_obj_t *checked(nx_obj_t self_in) {
    onewireio_onewire_obj_t *self = (onewireio_onewire_obj_t *)NX_OBJ_TO_PTR(self_in);
    if (common_hal_onewireio_onewire_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// OneWire(pin)
static nx_obj_t onewireio_onewire_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw,
                                           const nx_obj_t *all) {
    static const nx_arg_t allowed[] = {
        {NX_QSTR_pin, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_obj = nx_const_none}},
    };
    nx_arg_val_t args[NX_ARRAY_SIZE(allowed)];
    nx_arg_parse_all_kw_array(n_args, n_kw, all, NX_ARRAY_SIZE(allowed), allowed, args);
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(args[0].u_obj, NX_QSTR_pin);
    onewireio_onewire_obj_t *self = nx_obj_malloc_with_finaliser(onewireio_onewire_obj_t, type);
    self->pin.pin = nullptr;
    common_hal_onewireio_onewire_construct(self, pin);
    return NX_OBJ_FROM_PTR(self);
}

static nx_obj_t onewireio_onewire_deinit(nx_obj_t self_in) {
    common_hal_onewireio_onewire_deinit((onewireio_onewire_obj_t *)NX_OBJ_TO_PTR(self_in));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(onewireio_onewire_deinit_obj, onewireio_onewire_deinit);

static nx_obj_t onewireio_onewire_enter(nx_obj_t self_in) {
    checked(self_in);
    return self_in;
}
static NX_DEFINE_CONST_FUN_OBJ_1(onewireio_onewire_enter_obj, onewireio_onewire_enter);

static nx_obj_t onewireio_onewire_reset(nx_obj_t self_in) {
    return nx_obj_new_bool(common_hal_onewireio_onewire_reset(checked(self_in)));
}
static NX_DEFINE_CONST_FUN_OBJ_1(onewireio_onewire_reset_obj, onewireio_onewire_reset);

static nx_obj_t onewireio_onewire_read_bit(nx_obj_t self_in) {
    return nx_obj_new_bool(common_hal_onewireio_onewire_read_bit(checked(self_in)));
}
static NX_DEFINE_CONST_FUN_OBJ_1(onewireio_onewire_read_bit_obj, onewireio_onewire_read_bit);

static nx_obj_t onewireio_onewire_write_bit(nx_obj_t self_in, nx_obj_t bit) {
    common_hal_onewireio_onewire_write_bit(checked(self_in), nx_obj_is_true(bit));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_2(onewireio_onewire_write_bit_obj, onewireio_onewire_write_bit);

static const nx_rom_map_elem_t onewireio_onewire_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_deinit), NX_ROM_PTR(&onewireio_onewire_deinit_obj)},
    {NX_ROM_QSTR(NX_QSTR___del__), NX_ROM_PTR(&onewireio_onewire_deinit_obj)},
    {NX_ROM_QSTR(NX_QSTR___enter__), NX_ROM_PTR(&onewireio_onewire_enter_obj)},
    {NX_ROM_QSTR(NX_QSTR___exit__), NX_ROM_PTR(&util_exit_deinit_obj)},
    {NX_ROM_QSTR(NX_QSTR_reset), NX_ROM_PTR(&onewireio_onewire_reset_obj)},
    {NX_ROM_QSTR(NX_QSTR_read_bit), NX_ROM_PTR(&onewireio_onewire_read_bit_obj)},
    {NX_ROM_QSTR(NX_QSTR_write_bit), NX_ROM_PTR(&onewireio_onewire_write_bit_obj)},
};
static NX_DEFINE_CONST_DICT(onewireio_onewire_locals_dict, onewireio_onewire_locals_dict_table);

NX_DEFINE_CONST_OBJ_TYPE(onewireio_onewire_type, NX_QSTR_OneWire, NX_TYPE_FLAG_NONE, make_new,
                         onewireio_onewire_make_new, locals_dict, &onewireio_onewire_locals_dict);
