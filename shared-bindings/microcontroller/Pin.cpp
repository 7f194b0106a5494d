// The Pin type: printing by board name and the validation every hardware
// module applies to the pins it is given.
#include "shared-bindings/microcontroller/Pin.h"

#include "py/nxprint.h"
#include "py/runtime.h"
#include "shared-bindings/board/__init__.h"

qstr mcu_pin_board_name(const mcu_pin_obj_t *pin) {
    const nx_map_t *map = &board_module_globals.map;
    for (size_t i = 0; i < map->used; ++i) {
        if (map->table[i].value == NX_OBJ_FROM_PTR(pin)) {
            return NX_OBJ_QSTR_VALUE(map->table[i].key);
        }
    }
    return NX_QSTR_Pin;
}

static void mcu_pin_print(const nx_print_t *print, nx_obj_t self, nx_print_kind_t kind) {
    (void)kind;
    nx_printf(print, "%q.%q", NX_QSTR_board, mcu_pin_board_name((const mcu_pin_obj_t *)NX_OBJ_TO_PTR(self)));
}

NX_DEFINE_CONST_OBJ_TYPE(mcu_pin_type, NX_QSTR_Pin, NX_TYPE_FLAG_NONE, print, mcu_pin_print);

const mcu_pin_obj_t *validate_obj_is_pin(nx_obj_t obj, qstr arg_name) {
    nx_arg_validate_type(obj, &mcu_pin_type, arg_name);
    return (const mcu_pin_obj_t *)NX_OBJ_TO_PTR(obj);
}

const mcu_pin_obj_t *validate_obj_is_free_pin(nx_obj_t obj, qstr arg_name) {
    const mcu_pin_obj_t *pin = validate_obj_is_pin(obj, arg_name);
    if (!common_hal_mcu_pin_is_free(pin)) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q in use"), mcu_pin_board_name(pin));
    }
    return pin;
}

const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(nx_obj_t obj, qstr arg_name) {
    if (obj == nx_const_none) {
        return NULL;
    }
    return validate_obj_is_free_pin(obj, arg_name);
}

void raise_ValueError_invalid_pins(void) {
    nx_raise_ValueError_varg(NX_ERROR_TEXT("Invalid %q"), NX_QSTR_pins);
}
