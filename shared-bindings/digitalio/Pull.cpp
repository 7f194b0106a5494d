// digitalio.Pull: UP, DOWN (no pull is None).
#include "shared-bindings/digitalio/DigitalInOut.h"

KV_ENUM_MEMBER(digitalio_pull_up_obj, digitalio_pull_type, PULL_UP, NX_QSTR_UP);
KV_ENUM_MEMBER(digitalio_pull_down_obj, digitalio_pull_type, PULL_DOWN, NX_QSTR_DOWN);

static const nx_rom_map_elem_t digitalio_pull_locals_dict_table[] = {
    KV_ENUM_ENTRY(NX_QSTR_UP, digitalio_pull_up_obj),
    KV_ENUM_ENTRY(NX_QSTR_DOWN, digitalio_pull_down_obj),
};
KV_ENUM_TYPE(digitalio_pull_type, NX_QSTR_digitalio, NX_QSTR_Pull, digitalio_pull_locals_dict_table);
