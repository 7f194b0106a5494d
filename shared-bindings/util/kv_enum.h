// Enumeration classes of the firmware: constant member objects of a type
// with only a print slot and a table of its members (no constructor).
#pragma once

#include <stdint.h>

#include "py/obj.h"

typedef struct {
    nx_obj_base_t base;  // the enumeration class
    int16_t value;
    int16_t name;  // qstr of the member's name
} kv_enum_obj_t;

// The first member of type's table (in table order) whose value is value;
// None when there is none.
nx_obj_t kv_enum_find(const nx_obj_type_t *type, int value);
// The member's value; self must be a member of type (TypeError naming
// arg_name otherwise).
int kv_enum_value(nx_obj_t self, const nx_obj_type_t *type, qstr arg_name);
// Prints "module.Class.MEMBER"; kind is ignored.
void kv_enum_obj_print_helper(qstr module, const nx_print_t *print, nx_obj_t self, nx_print_kind_t kind);
// Prints "module.Outer.Class.MEMBER", for classes nested in a class
// (busio.UART.Parity.EVEN).
void kv_enum_obj_print_helper_nested(qstr module, qstr outer, const nx_print_t *print, nx_obj_t self,
                                     nx_print_kind_t kind);

// Interned names are given whole (NX_QSTR_...), so the build's scan sees them.
// A member object: KV_ENUM_MEMBER(digitalio_direction_input_obj, digitalio_direction_type, 0, NX_QSTR_INPUT).
#define KV_ENUM_MEMBER(obj_name, type_name, member_value, member_qstr) \
    const kv_enum_obj_t obj_name = {{&type_name}, (member_value), (int16_t)(member_qstr)}
#define KV_ENUM_ENTRY(member_qstr, obj_name) {NX_ROM_QSTR(member_qstr), NX_ROM_PTR(&obj_name)}

// The class over a table of KV_ENUM_ENTRY lines, printing its members as
// module.Class.MEMBER.
#define KV_ENUM_TYPE(type_name, module_qstr, class_qstr, table_name)                                  \
    static void type_name##_print(const nx_print_t *print, nx_obj_t self, nx_print_kind_t kind) {     \
        kv_enum_obj_print_helper(module_qstr, print, self, kind);                                    \
    }                                                                                                 \
    static NX_DEFINE_CONST_DICT(type_name##_locals_dict, table_name);                                \
    NX_DEFINE_CONST_OBJ_TYPE(type_name, class_qstr, NX_TYPE_FLAG_NONE, print, type_name##_print, locals_dict, \
                             &type_name##_locals_dict)
