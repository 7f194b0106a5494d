// Fuzz driver for the FAT module over damaged volumes. An input names one
// of three volumes the driver builds at start-up with the module itself
// (a FAT12 drive behind a partition table like the board's, a FAT16 and a
// FAT32 volume, each holding nested directories, long names and files) and
// a list of patches laid over its metadata:
//   byte 0: volume (mod 3); byte 1: bit 0 shrinks the device to the count
//   in bytes 2-3 (mod its size), bit 1 mounts by partition search;
//   then patches: 3 bytes offset (little-endian, mod the span of the
//   volume's system area and first directories), 1 byte length (mod 16, +1),
//   that many bytes.
// The driver mounts the patched volume and does everything to it: walks
// and reads every file, stats, writes, grows and truncates files, makes and
// removes directories, renames, labels, fast-seek maps, re-mounts. It must
// finish without a crash, a sanitizer report, a hang (5 s of processor
// time), or any request outside the device.
//
// The loop around it is tools/fuzz/fuzz_loop.h's; it keeps inputs whose
// outcome (volume, mount result, what the walk met) is new.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lib/fat/fat.h"
#include "tests/unit/fat/ramdisk.h"
#include "tools/fuzz/fuzz_loop.h"

namespace {

struct Template {
    uint32_t sectors;
    uint8_t *image;  // pristine
    uint32_t span;   // bytes the patches reach
};

Template templates[3];
uint8_t *work_image;
uint32_t work_sectors;
uint8_t mkfs_buf[4096];
FATFS fs;
RamDisk disk;
uint32_t outcome;  // a hash of what the run met

[[noreturn]] void failure(const char *what) {
    fprintf(stderr, "fuzz_fat: %s\n", what);
    abort();
}

void note(uint32_t v) { outcome = (outcome ^ v) * 16777619u; }

FRESULT put_file(const char *path, uint32_t size, uint32_t seed) {
    FIL f;
    FRESULT r = f_open(&fs, &f, path, FA_WRITE | FA_CREATE_ALWAYS);
    if (r != FR_OK) return r;
    uint8_t buf[512];
    uint32_t x = seed;
    for (uint32_t done = 0; done < size;) {
        unsigned n = size - done > sizeof buf ? sizeof buf : size - done;
        for (unsigned i = 0; i < n; i++) buf[i] = (uint8_t)((x = x * 1103515245u + 12345u) >> 16);
        unsigned bw;
        r = f_write(&f, buf, n, &bw);
        if (r != FR_OK || bw < n) break;
        done += n;
    }
    FRESULT rc = f_close(&f);
    return r != FR_OK ? r : rc;
}

void build_template(Template *t, uint32_t sectors, uint8_t fmt, uint32_t au, bool table) {
    t->sectors = sectors;
    t->image = (uint8_t *)calloc(sectors, 512);
    ramdisk_init(&disk, t->image, sectors);
    memset(&fs, 0, sizeof fs);
    fs.drv = &disk;
    if (table) {
        uint8_t *mbr = t->image;
        mbr[446 + 4] = 0x06;
        mbr[446 + 8] = 1;
        uint32_t n = sectors - 1;
        memcpy(mbr + 446 + 12, &n, 4);
        mbr[510] = 0x55;
        mbr[511] = 0xAA;
        fs.part = 1;
    }
    MKFS_PARM opt = {fmt, 2, 0, 0, au};
    if (f_mkfs(&fs, &opt, mkfs_buf, sizeof mkfs_buf) != FR_OK || f_mount(&fs) != FR_OK) failure("template");
    f_setlabel(&fs, "FUZZ");
    f_mkdir(&fs, "lib");
    f_mkdir(&fs, "lib/A Long Directory");
    f_mkdir(&fs, "lib/A Long Directory/deeper");
    put_file("code.py", 700, 1);
    put_file("README.TXT", 40, 2);
    put_file("lib/module with a long name.py", 3000, 3);
    put_file("lib/A Long Directory/café.bin", 1500, 4);
    put_file("lib/A Long Directory/deeper/日本語.txt", 10, 5);
    for (int i = 0; i < 6; i++) {
        char name[40];
        snprintf(name, sizeof name, "lib/Numbered file %d.txt", i);
        put_file(name, 100u * i, 10u + i);
    }
    if (f_unmount(&fs) != FR_OK) failure("template unmount");
    // The boot sector, FATs, root and the first clusters of directories.
    t->span = (fs.database + 16u * fs.csize) * 512u;
}

void walk(const char *dir, int depth) {
    if (depth > 6) return;
    DIR d;
    FRESULT r = f_opendir(&fs, &d, dir);
    note(0x100 + r);
    if (r != FR_OK) return;
    static FILINFO fi;
    char path[1024];
    for (int n = 0; n < 300; n++) {
        r = f_readdir(&d, &fi);
        if (r != FR_OK || fi.fname[0] == 0) break;
        if (strlen(fi.fname) >= sizeof fi.fname) failure("name not terminated");
        snprintf(path, sizeof path, "%s/%s", dir, fi.fname);
        if (fi.fattrib & AM_DIR) {
            walk(path, depth + 1);
            continue;
        }
        FIL f;
        r = f_open(&fs, &f, path, FA_READ);
        note(0x200 + r);
        if (r != FR_OK) continue;
        static uint8_t buf[4096];
        unsigned br;
        for (int k = 0; k < 64; k++) {
            r = f_read(&f, buf, sizeof buf, &br);
            if (r != FR_OK || br == 0) break;
        }
        note(0x300 + r);
        uint32_t probe[2] = {2, 0};
        f.cltbl = probe;
        r = f_lseek(&f, CREATE_LINKMAP);
        static uint32_t map[64];
        if (r == FR_NOT_ENOUGH_CORE && probe[0] <= 64) {
            map[0] = 64;
            f.cltbl = map;
            r = f_lseek(&f, CREATE_LINKMAP);
        }
        if (r != FR_OK) f.cltbl = nullptr;
        f_lseek(&f, f_size(&f) / 2);
        f_read(&f, buf, 100, &br);
        f.cltbl = nullptr;
        f_close(&f);
    }
    f_closedir(&d);
}

void exercise() {
    walk("", 0);
    FILINFO fi;
    note(0x400 + f_stat(&fs, "lib/A Long Directory/café.bin", &fi));
    note(0x500 + put_file("lib/A Long Directory/new file.txt", 2500, 7));
    note(0x600 + put_file("grown", 9000, 8));
    FIL f;
    if (f_open(&fs, &f, "code.py", FA_READ | FA_WRITE | FA_OPEN_APPEND) == FR_OK) {
        unsigned bw;
        f_write(&f, "appended", 8, &bw);
        f_lseek(&f, 20000);
        f_lseek(&f, 100);
        f_truncate(&f);
        f_close(&f);
    }
    note(0x700 + f_mkdir(&fs, "lib/A Long Directory/deeper/new dir"));
    note(0x800 + f_rename(&fs, "README.TXT", "lib/A Long Directory/deeper/readme moved.txt"));
    note(0x900 + f_rename(&fs, "lib/A Long Directory", "lib/A Long Directory/deeper/x"));
    note(0xA00 + f_unlink(&fs, "lib/module with a long name.py"));
    note(0xB00 + f_unlink(&fs, "lib/A Long Directory/deeper/日本語.txt"));
    uint32_t n;
    note(0xC00 + f_getfree(&fs, &n));
    char label[34];
    note(0xD00 + f_getlabel(&fs, label, sizeof label, &n));
    f_setlabel(&fs, "RELABEL");
    if (f_chdir(&fs, "lib/A Long Directory/deeper") == FR_OK) {
        char cwd[128];
        note(0xE00 + f_getcwd(&fs, cwd, sizeof cwd));
        f_chdir(&fs, "/");
    }
    for (int i = 0; i < 6; i++) {
        char name[40];
        snprintf(name, sizeof name, "lib/Numbered file %d.txt", i);
        f_unlink(&fs, name);
    }
    f_syncfs(&fs);
    // What was written must mount and walk again.
    note(0xF00 + f_remount(&fs));
    if (fs.fs_type) walk("", 0);
    f_unmount(&fs);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    build_template(&templates[0], 257, FM_ANY, 0, true);
    build_template(&templates[1], 8400, FM_FAT | FM_SFD, 512, false);
    build_template(&templates[2], 70000, FM_FAT32 | FM_SFD, 512, false);
    work_image = (uint8_t *)malloc((size_t)70000 * 512);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    outcome = 2166136261u;
    note(size > 0 ? data[0] % 3 : 0);
    const Template &t = templates[size > 0 ? data[0] % 3 : 0];
    uint8_t flags = size > 1 ? data[1] : 0;
    work_sectors = t.sectors;
    if ((flags & 1) && size > 3) {
        work_sectors = (uint32_t)(data[2] | (data[3] << 8)) % t.sectors + 1;
    }
    memcpy(work_image, t.image, (size_t)t.sectors * 512);
    size_t pos = size > 4 ? 4 : size;
    while (pos + 4 <= size) {
        uint32_t ofs = (uint32_t)(data[pos] | (data[pos + 1] << 8) | (data[pos + 2] << 16)) % t.span;
        size_t len = data[pos + 3] % 16 + 1;
        pos += 4;
        for (size_t i = 0; i < len && pos < size && ofs + i < t.span; i++) work_image[ofs + i] = data[pos++];
    }
    ramdisk_init(&disk, work_image, work_sectors);
    memset(&fs, 0, sizeof fs);
    fs.drv = &disk;
    fs.part = (flags & 2) ? 0 : (&t == &templates[0] ? 1 : 0);
    FRESULT r = f_mount(&fs);
    note(r);
    if (r == FR_OK) exercise();
    if (disk.outside) failure("a request reached outside the device");
    return 0;
}

namespace {

// Mutations of the patch list: new patches (most often), changed bytes,
// flipped bits, dropped or spliced ranges, another volume or flag.
void mutate(fuzz_buf_t *b, const fuzz_buf_t *other) {
    if (b->len < 4) {
        memset(b->data + b->len, 0, 4 - b->len);
        b->len = 4;
    }
    size_t n = 1 + fuzz_rand() % 4;
    for (size_t k = 0; k < n; ++k) {
        switch (fuzz_rand() % 8) {
            case 0:
            case 1:
            case 2: {  // append a patch
                if (b->len + 4 + 16 > fuzz_target.max_len) break;
                uint8_t *p = b->data + b->len;
                uint32_t ofs = fuzz_rand();
                // Most patches land in the first sectors: boot sector, FATs, root.
                if (fuzz_rand() % 2) ofs %= 4096;
                p[0] = (uint8_t)ofs;
                p[1] = (uint8_t)(ofs >> 8);
                p[2] = (uint8_t)(ofs >> 16);
                uint8_t len = (uint8_t)(fuzz_rand() % 4);
                p[3] = len;
                static const uint8_t interesting[] = {0x00, 0xff, 0x7f, 0x80, 0x01, 0x02, 0x0f, 0xe5, 0x40, 0x41, 0x10};
                for (unsigned i = 0; i <= len; i++) {
                    p[4 + i] = fuzz_rand() % 2 ? interesting[fuzz_rand() % sizeof interesting] : (uint8_t)fuzz_rand();
                }
                b->len += 4 + len + 1;
                break;
            }
            case 3:  // flip a bit
                b->data[fuzz_rand() % b->len] ^= (uint8_t)(1u << (fuzz_rand() % 8));
                break;
            case 4:  // set a byte
                if (b->len > 4) b->data[4 + fuzz_rand() % (b->len - 4)] = (uint8_t)fuzz_rand();
                break;
            case 5:  // drop the tail
                if (b->len > 4) b->len = 4 + fuzz_rand() % (b->len - 4);
                break;
            case 6:  // volume and flags
                b->data[0] = (uint8_t)(fuzz_rand() % 3);
                b->data[1] = (uint8_t)(fuzz_rand() % 8 == 0 ? fuzz_rand() : 0);
                b->data[2] = (uint8_t)fuzz_rand();
                b->data[3] = (uint8_t)fuzz_rand();
                break;
            default:  // splice in another input's patches
                if (other->len > 4 && b->len + other->len - 4 <= fuzz_target.max_len) {
                    memcpy(b->data + b->len, other->data + 4, other->len - 4);
                    b->len += other->len - 4;
                }
                break;
        }
    }
}

uint32_t outcome_key(void) {
    return outcome;
}

// Each volume untouched.
const fuzz_text_t seeds[] = {
    {"\0\0\0\0", 4},
    {"\1\0\0\0", 4},
    {"\2\0\0\0", 4},
};

}  // namespace

const fuzz_target_t fuzz_target = {
    "fuzz_fat", 4096, 4, seeds, sizeof(seeds) / sizeof(seeds[0]), NULL, 0, mutate, outcome_key, NULL, 5, NULL,
};
