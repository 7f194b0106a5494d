// microcontroller.RunMode: what the next reset starts.
#include "shared-bindings/microcontroller/__init__.h"

KV_ENUM_MEMBER(mcu_runmode_uf2_obj, mcu_runmode_type, RUNMODE_UF2, NX_QSTR_UF2);
KV_ENUM_MEMBER(mcu_runmode_normal_obj, mcu_runmode_type, RUNMODE_NORMAL, NX_QSTR_NORMAL);
KV_ENUM_MEMBER(mcu_runmode_safe_mode_obj, mcu_runmode_type, RUNMODE_SAFE_MODE, NX_QSTR_SAFE_MODE);
KV_ENUM_MEMBER(mcu_runmode_bootloader_obj, mcu_runmode_type, RUNMODE_BOOTLOADER, NX_QSTR_BOOTLOADER);

static const nx_rom_map_elem_t mcu_runmode_locals_dict_table[] = {
    KV_ENUM_ENTRY(NX_QSTR_UF2, mcu_runmode_uf2_obj),
    KV_ENUM_ENTRY(NX_QSTR_NORMAL, mcu_runmode_normal_obj),
    KV_ENUM_ENTRY(NX_QSTR_SAFE_MODE, mcu_runmode_safe_mode_obj),
    KV_ENUM_ENTRY(NX_QSTR_BOOTLOADER, mcu_runmode_bootloader_obj),
};
KV_ENUM_TYPE(mcu_runmode_type, NX_QSTR_microcontroller, NX_QSTR_RunMode, mcu_runmode_locals_dict_table);
