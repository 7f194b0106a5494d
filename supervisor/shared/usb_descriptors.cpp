// The device, configuration and string descriptors of the functions the
// boot file chose, built once per start-up in outer-allocator memory.
#include <string.h>

#include <initializer_list>

#include "lib/simchip/rar32690.h"
#include "py/nxhal.h"
#include "shared-module/usb_cdc/__init__.h"
#include "supervisor/shared/usb.h"
#include "supervisor/shared/usb_msc.h"

usb_identification_t *custom_usb_identification;

namespace {

const uint8_t device_template[18] = {
    0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0, 0, 0, 0, 0x00, 0x01, 0x01, 0x02, 0x03, 0x01,
};
const uint8_t language_descriptor[4] = {0x04, 0x03, 0x09, 0x04};

uint8_t *device_descriptor;
uint8_t *configuration_descriptor;
const uint8_t *collected_interface_strings[MAX_INTERFACE_STRINGS + 1];
const char *interface_texts[MAX_INTERFACE_STRINGS + 1];
uint32_t prefixed_interface_strings;
uint8_t current_interface_string;
size_t collected_interface_strings_length;
char serial_number_hex_string[25];

}  // namespace

void usb_add_interface_name(uint8_t index, const char *custom_name, const char *default_suffix) {
    if (index > MAX_INTERFACE_STRINGS) {
        reset_into_safe_mode(SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES);
    }
    const char *text = custom_name;
    if (text == nullptr) {
        prefixed_interface_strings |= 1u << index;
        collected_interface_strings_length += strlen(USB_INTERFACE_NAME_PREFIX);
        text = default_suffix;
    }
    interface_texts[index] = text;
    collected_interface_strings_length += strlen(text);
}

void usb_add_interface_string(uint8_t index, const char *text) {
    if (index > MAX_INTERFACE_STRINGS) {
        reset_into_safe_mode(SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES);
    }
    interface_texts[index] = text;
    collected_interface_strings_length += strlen(text);
}

bool usb_build_descriptors(const usb_identification_t *id) {
    uint8_t uid[12] = {};
    MXC_SYS_GetUSN(uid, nullptr);
    static const char hex[] = "0123456789ABCDEF";
    for (int i = 0; i < 12; ++i) {
        serial_number_hex_string[2 * i] = hex[uid[i] >> 4];
        serial_number_hex_string[2 * i + 1] = hex[uid[i] & 15];
    }
    serial_number_hex_string[24] = '\0';

    prefixed_interface_strings = 0;
    current_interface_string = 1;
    collected_interface_strings_length = 0;
    memset(interface_texts, 0, sizeof(interface_texts));

    device_descriptor = (uint8_t *)port_malloc(sizeof(device_template), false);
    if (device_descriptor == nullptr) {
        return false;
    }
    memcpy(device_descriptor, device_template, sizeof(device_template));
    device_descriptor[8] = (uint8_t)id->vid;
    device_descriptor[9] = (uint8_t)(id->vid >> 8);
    device_descriptor[10] = (uint8_t)id->pid;
    device_descriptor[11] = (uint8_t)(id->pid >> 8);
    usb_add_interface_string(current_interface_string++, id->manufacturer_name);
    usb_add_interface_string(current_interface_string++, id->product_name);
    usb_add_interface_string(current_interface_string++, serial_number_hex_string);

    size_t total = 9;
    if (usb_cdc_console_enabled()) {
        total += usb_cdc_descriptor_length();
    }
    if (usb_cdc_data_enabled()) {
        total += usb_cdc_descriptor_length();
    }
    if (usb_msc_enabled()) {
        total += usb_msc_descriptor_length();
    }
    // HID and MIDI blocks join here once their modules exist.
    configuration_descriptor = (uint8_t *)port_malloc(total, false);
    if (configuration_descriptor == nullptr) {
        return false;
    }
    uint8_t *p = configuration_descriptor;
    const uint8_t header[9] = {0x09, 0x02, (uint8_t)total, (uint8_t)(total >> 8), 0, 0x01, 0x00, 0xA0, 50};
    memcpy(p, header, 9);
    p += 9;
    descriptor_counts_t counts = {0, 1, 1, 1};
    if (usb_cdc_console_enabled()) {
        p += usb_cdc_add_descriptor(p, &counts, &current_interface_string, true);
    }
    if (usb_cdc_data_enabled()) {
        p += usb_cdc_add_descriptor(p, &counts, &current_interface_string, false);
    }
    if (usb_msc_enabled()) {
        p += usb_msc_add_descriptor(p, &counts, &current_interface_string);
    }
    configuration_descriptor[4] = (uint8_t)counts.current_interface;
    if (counts.current_endpoint > USB_NUM_ENDPOINT_PAIRS || counts.num_in_endpoints > USB_NUM_IN_ENDPOINTS ||
        counts.num_out_endpoints > USB_NUM_OUT_ENDPOINTS) {
        reset_into_safe_mode(SAFE_MODE_USB_TOO_MANY_ENDPOINTS);
    }

    size_t bytes = 2 * (collected_interface_strings_length + current_interface_string);
    uint8_t *strings = (uint8_t *)port_malloc(bytes, false);
    if (strings == nullptr) {
        return false;
    }
    collected_interface_strings[0] = language_descriptor;
    uint8_t *s = strings;
    for (uint8_t i = 1; i < current_interface_string; ++i) {
        const char *prefix = (prefixed_interface_strings & (1u << i)) ? USB_INTERFACE_NAME_PREFIX : "";
        size_t n = strlen(prefix) + strlen(interface_texts[i]);
        if (n > USB_INTERFACE_NAME_MAX) {
            n = USB_INTERFACE_NAME_MAX;  // bLength is one byte
        }
        collected_interface_strings[i] = s;
        s[0] = (uint8_t)(2 + 2 * n);
        s[1] = 0x03;
        uint8_t *w = s + 2;
        for (const char *t : {prefix, interface_texts[i]}) {
            for (; *t != '\0' && w < s + 2 + 2 * n; ++t) {
                *w++ = (uint8_t)*t;
                *w++ = 0;
            }
        }
        s = w;
    }
    for (uint8_t i = current_interface_string; i <= MAX_INTERFACE_STRINGS; ++i) {
        collected_interface_strings[i] = nullptr;
    }
    return true;
}

const uint8_t *usb_device_descriptor(void) {
    return device_descriptor;
}

const uint8_t *usb_configuration_descriptor(void) {
    return configuration_descriptor;
}

const uint8_t *usb_string_descriptor(uint8_t index) {
    return index <= MAX_INTERFACE_STRINGS ? collected_interface_strings[index] : nullptr;
}

static bool usb_started;

bool usb_inited(void) {
    return usb_started;
}

void usb_mark_inited(void) {
    usb_started = true;
}

void usb_set_descriptors(const uint8_t *device, const uint8_t *configuration) {
    device_descriptor = (uint8_t *)device;
    configuration_descriptor = (uint8_t *)configuration;
}

// ---- Device callbacks ------------------------------------------------------------------------

const uint8_t *tud_descriptor_device_cb(void) {
    return device_descriptor;
}

const uint8_t *tud_descriptor_configuration_cb(uint8_t index) {
    (void)index;  // one configuration, whatever the index
    return configuration_descriptor;
}

const uint8_t *tud_descriptor_string_cb(uint8_t index, uint16_t langid) {
    (void)langid;
    return usb_string_descriptor(index);
}

void tud_mount_cb(void) {
    usb_msc_mount();
}

void tud_umount_cb(void) {
    usb_msc_umount();
}
