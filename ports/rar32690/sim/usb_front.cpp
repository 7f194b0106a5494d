// The simulator's USB options and the RAM disk behind mass storage.
#include "ports/rar32690/sim/usb_front.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lib/simchip/sim_usb.h"
#include "supervisor/shared/usb.h"
#include "supervisor/shared/usb_msc.h"

const char usb_front_help[] =
    "  --usbip [PORT]      export the board over USB/IP on 127.0.0.1:PORT (default 3240);\n"
    "                      `usbip --tcp-port PORT list -r 127.0.0.1` shows it\n"
    "  --usb-speed high|full  the bus speed the host offers (default high)\n"
    "  --usb-ramdisk N     a RAM disk of N 512-byte blocks as the USB drive (default 257)\n";

namespace {

bool exported;
int port = 3240;
uint32_t ram_blocks = 257;
uint8_t *ram;

uint32_t ram_count(void *) {
    return ram_blocks;
}

bool ram_read(void *, uint8_t *buf, uint32_t lba, uint32_t count) {
    if ((uint64_t)lba + count > ram_blocks) {
        abort();  // the drive is never asked for a block outside it
    }
    memcpy(buf, ram + (size_t)lba * 512, (size_t)count * 512);
    return true;
}

bool ram_write(void *, const uint8_t *buf, uint32_t lba, uint32_t count) {
    if ((uint64_t)lba + count > ram_blocks) {
        abort();
    }
    memcpy(ram + (size_t)lba * 512, buf, (size_t)count * 512);
    return true;
}

bool ram_sync(void *) {
    return true;
}

uint32_t ram_fat_start(void *) {
    return 1;
}

const usb_msc_blockdev_t ram_disk = {
    nullptr, ram_count, ram_read, ram_write, ram_sync, nullptr, nullptr, nullptr, ram_fat_start, nullptr,
};

}  // namespace

int usb_front_option(int argc, char **argv, int i) {
    const char *a = argv[i];
    const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (strcmp(a, "--usbip") == 0) {
        exported = true;
        if (v != nullptr && v[0] >= '0' && v[0] <= '9') {
            char *end;
            long p = strtol(v, &end, 10);
            if (*end != '\0' || p <= 0 || p > 65535) {
                fprintf(stderr, "korvane: bad USB/IP port '%s'\n", v);
                return -1;
            }
            port = (int)p;
            return 2;
        }
        return 1;
    }
    if (strcmp(a, "--usb-speed") == 0) {
        if (v != nullptr && strcmp(v, "high") == 0) {
            sim_usb_set_high_speed(true);
        } else if (v != nullptr && strcmp(v, "full") == 0) {
            sim_usb_set_high_speed(false);
        } else {
            fprintf(stderr, "korvane: --usb-speed is high or full\n");
            return -1;
        }
        return 2;
    }
    if (strcmp(a, "--usb-ramdisk") == 0) {
        char *end = nullptr;
        long n = v != nullptr ? strtol(v, &end, 10) : 0;
        if (v == nullptr || *end != '\0' || n < 0 || n > 65536) {
            fprintf(stderr, "korvane: --usb-ramdisk takes 0 to 65536 blocks\n");
            return -1;
        }
        ram_blocks = (uint32_t)n;
        return 2;
    }
    return 0;
}

bool usb_front_open(void) {
    if (!exported) {
        return true;
    }
    if (!sim_usbip_listen(port)) {
        fprintf(stderr, "korvane: USB/IP port %d: %s\n", port, strerror(errno));
        return false;
    }
    return true;
}

void usb_front_export(void) {
    if (exported) {
        sim_usbip_export();
    }
}

void usb_front_start(void) {
    if (!exported) {
        return;
    }
    if (ram_blocks > 0) {
        ram = (uint8_t *)calloc(ram_blocks, 512);
        if (ram != nullptr) {
            usb_msc_set_drive(&ram_disk);
        }
    }
    usb_init();
}
