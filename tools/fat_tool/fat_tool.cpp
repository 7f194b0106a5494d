// Developer tool: the board's FAT module over an image file.
//   fat_tool IMAGE[@@OFFSET] ls [PATH]      list a directory
//   fat_tool IMAGE[@@OFFSET] tree           every file and directory, with sizes
//   fat_tool IMAGE[@@OFFSET] cat PATH       a file's bytes to standard output
//   fat_tool IMAGE[@@OFFSET] put FILE PATH  copy a host file in
//   fat_tool IMAGE[@@OFFSET] mkdir PATH | rm PATH | label [TEXT]
//   fat_tool IMAGE[@@OFFSET] mkfs SECTORS   format (FM_ANY, no partition table)
// OFFSET is in bytes (the drive sits at @@3014656 in the flash file); the
// volume is the image from there on (mkfs: SECTORS sectors of it). Exit
// status 0 on success, 1 with the module's result code printed otherwise.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "lib/fat/fat.h"
#include "tests/unit/fat/ramdisk.h"

namespace {

const char *const RESULT_NAMES[] = {
    "FR_OK", "FR_DISK_ERR", "FR_INT_ERR", "FR_NOT_READY", "FR_NO_FILE", "FR_NO_PATH", "FR_INVALID_NAME",
    "FR_DENIED", "FR_EXIST", "FR_INVALID_OBJECT", "FR_WRITE_PROTECTED", "FR_INVALID_DRIVE", "FR_NOT_ENABLED",
    "FR_NO_FILESYSTEM", "FR_MKFS_ABORTED", "FR_TIMEOUT", "FR_LOCKED", "FR_NOT_ENOUGH_CORE",
    "FR_TOO_MANY_OPEN_FILES", "FR_INVALID_PARAMETER",
};

int fail(const char *what, FRESULT r) {
    fprintf(stderr, "fat_tool: %s: %s\n", what, (unsigned)r < 20 ? RESULT_NAMES[r] : "?");
    return 1;
}

FRESULT tree(FATFS *fs, const std::string &dir, int depth) {
    if (depth > 64) return FR_INT_ERR;
    DIR d;
    FRESULT r = f_opendir(fs, &d, dir.empty() ? "/" : dir.c_str());
    if (r != FR_OK) return r;
    static FILINFO fi;
    std::vector<std::string> subdirs;
    while ((r = f_readdir(&d, &fi)) == FR_OK && fi.fname[0]) {
        std::string p = dir + "/" + fi.fname;
        if (fi.fattrib & AM_DIR) {
            printf("%s/\n", p.c_str());
            subdirs.push_back(p);
        } else {
            printf("%s %u\n", p.c_str(), (unsigned)fi.fsize);
        }
    }
    f_closedir(&d);
    for (const std::string &s : subdirs) {
        FRESULT rs = tree(fs, s, depth + 1);
        if (rs != FR_OK) return rs;
    }
    return r;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: fat_tool IMAGE[@@OFFSET] ls|tree|cat|put|mkdir|rm|label|mkfs ...\n");
        return 2;
    }
    std::string image = argv[1];
    long offset = 0;
    size_t at = image.find("@@");
    if (at != std::string::npos) {
        offset = atol(image.c_str() + at + 2);
        image.resize(at);
    }
    std::string cmd = argv[2];
    std::vector<uint8_t> bytes;
    FILE *f = fopen(image.c_str(), "rb");
    if (f) {
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
        fclose(f);
    } else if (cmd != "mkfs") {
        perror(image.c_str());
        return 2;
    }
    if (cmd == "mkfs") {
        if (argc < 4) return 2;
        size_t need = (size_t)offset + (size_t)atol(argv[3]) * 512;
        if (bytes.size() < need) bytes.resize(need, 0);
    }
    if ((size_t)offset > bytes.size()) {
        fprintf(stderr, "fat_tool: offset past the image\n");
        return 2;
    }
    size_t vol_bytes = cmd == "mkfs" ? (size_t)atol(argv[3]) * 512 : (bytes.size() - offset) / 512 * 512;
    RamDisk disk;
    ramdisk_init(&disk, bytes.data() + offset, (uint32_t)(vol_bytes / 512));
    static FATFS fs;
    fs.drv = &disk;
    bool changed = false;
    FRESULT r;
    if (cmd == "mkfs") {
        static uint8_t work[4096];
        MKFS_PARM opt = {FM_ANY | FM_SFD, 0, 0, 0, 0};
        r = f_mkfs(&fs, &opt, work, sizeof work);
        if (r != FR_OK) return fail("mkfs", r);
        changed = true;
    } else {
        r = f_mount(&fs);
        if (r != FR_OK) return fail("mount", r);
        const char *path = argc > 3 ? argv[3] : "/";
        if (cmd == "ls") {
            DIR d;
            r = f_opendir(&fs, &d, path);
            if (r != FR_OK) return fail(path, r);
            static FILINFO fi;
            while ((r = f_readdir(&d, &fi)) == FR_OK && fi.fname[0]) {
                printf("%s%s %u\n", fi.fname, (fi.fattrib & AM_DIR) ? "/" : "", (unsigned)fi.fsize);
            }
            f_closedir(&d);
        } else if (cmd == "tree") {
            r = tree(&fs, "", 0);
        } else if (cmd == "cat") {
            FIL fp;
            r = f_open(&fs, &fp, path, FA_READ);
            if (r != FR_OK) return fail(path, r);
            char buf[4096];
            unsigned br;
            while ((r = f_read(&fp, buf, sizeof buf, &br)) == FR_OK && br > 0) fwrite(buf, 1, br, stdout);
            f_close(&fp);
        } else if (cmd == "put" && argc > 4) {
            FILE *in = fopen(argv[3], "rb");
            if (!in) {
                perror(argv[3]);
                return 2;
            }
            FIL fp;
            r = f_open(&fs, &fp, argv[4], FA_WRITE | FA_CREATE_ALWAYS);
            if (r != FR_OK) return fail(argv[4], r);
            char buf[4096];
            size_t n;
            while (r == FR_OK && (n = fread(buf, 1, sizeof buf, in)) > 0) {
                unsigned bw;
                r = f_write(&fp, buf, (unsigned)n, &bw);
                if (r == FR_OK && bw < n) r = FR_DENIED;
            }
            fclose(in);
            FRESULT rc = f_close(&fp);
            if (r == FR_OK) r = rc;
            changed = true;
        } else if (cmd == "mkdir" && argc > 3) {
            r = f_mkdir(&fs, path);
            changed = true;
        } else if (cmd == "rm" && argc > 3) {
            r = f_unlink(&fs, path);
            changed = true;
        } else if (cmd == "label") {
            if (argc > 3) {
                r = f_setlabel(&fs, argv[3]);
                changed = true;
            } else {
                char label[34];
                r = f_getlabel(&fs, label, sizeof label, nullptr);
                if (r == FR_OK) printf("%s\n", label);
            }
        } else {
            fprintf(stderr, "fat_tool: unknown command %s\n", cmd.c_str());
            return 2;
        }
        if (r != FR_OK) return fail(cmd.c_str(), r);
        r = f_unmount(&fs);
        if (r != FR_OK) return fail("unmount", r);
    }
    if (changed) {
        f = fopen(image.c_str(), "wb");
        if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
            perror(image.c_str());
            return 2;
        }
    }
    return 0;
}
