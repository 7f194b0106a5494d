// digitalio.DriveMode: PUSH_PULL, OPEN_DRAIN.
#include "shared-bindings/digitalio/DigitalInOut.h"

KV_ENUM_MEMBER(digitalio_drive_mode_push_pull_obj, digitalio_drive_mode_type, DRIVE_MODE_PUSH_PULL, NX_QSTR_PUSH_PULL);
KV_ENUM_MEMBER(digitalio_drive_mode_open_drain_obj, digitalio_drive_mode_type, DRIVE_MODE_OPEN_DRAIN, NX_QSTR_OPEN_DRAIN);

static const nx_rom_map_elem_t digitalio_drive_mode_locals_dict_table[] = {
    KV_ENUM_ENTRY(NX_QSTR_PUSH_PULL, digitalio_drive_mode_push_pull_obj),
    KV_ENUM_ENTRY(NX_QSTR_OPEN_DRAIN, digitalio_drive_mode_open_drain_obj),
};
KV_ENUM_TYPE(digitalio_drive_mode_type, NX_QSTR_digitalio, NX_QSTR_DriveMode, digitalio_drive_mode_locals_dict_table);
