#include "tests/unit/fat/fat_test_util.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

TestVol::TestVol(uint32_t sectors) : img((size_t)sectors * 512, 0) {
    ramdisk_init(&disk, img.data(), sectors);
    memset(&fs, 0, sizeof fs);
    fs.drv = &disk;
}

void TestVol::set_image(const std::vector<uint8_t> &bytes) {
    img = bytes;
    img.resize((bytes.size() + 511) / 512 * 512);
    ramdisk_init(&disk, img.data(), (uint32_t)(img.size() / 512));
    fs.drv = &disk;
}

FRESULT TestVol::format(uint8_t fmt, uint32_t au_size, uint8_t n_fat, unsigned n_root) {
    MKFS_PARM opt = {fmt, n_fat, 0, n_root, au_size};
    static uint8_t work[4096];
    return f_mkfs(&fs, &opt, work, sizeof work);
}

FRESULT TestVol::mount(uint8_t part) {
    fs.part = part;
    return f_mount(&fs);
}

bool TestVol::load(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    fclose(f);
    set_image(bytes);
    return true;
}

bool TestVol::save(const std::string &path) const {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(img.data(), 1, img.size(), f) == img.size();
    return fclose(f) == 0 && ok;
}

std::string read_file(FATFS *fs, const char *path, FRESULT *res) {
    FIL f;
    FRESULT r = f_open(fs, &f, path, FA_READ);
    std::string out;
    if (r == FR_OK) {
        char buf[1000];
        for (;;) {
            unsigned br;
            r = f_read(&f, buf, sizeof buf, &br);
            if (r != FR_OK || br == 0) break;
            out.append(buf, br);
        }
        FRESULT rc = f_close(&f);
        if (r == FR_OK) r = rc;
    }
    if (res) *res = r;
    return r == FR_OK ? out : std::string();
}

FRESULT write_file(FATFS *fs, const char *path, const std::string &data, uint8_t mode) {
    FIL f;
    FRESULT r = f_open(fs, &f, path, mode);
    if (r != FR_OK) return r;
    unsigned bw = 0;
    r = f_write(&f, data.data(), (unsigned)data.size(), &bw);
    FRESULT rc = f_close(&f);
    if (r == FR_OK && bw != data.size()) r = FR_DENIED;
    return r != FR_OK ? r : rc;
}

std::vector<std::string> list_dir(FATFS *fs, const char *path, FRESULT *res) {
    std::vector<std::string> names;
    DIR d;
    FRESULT r = f_opendir(fs, &d, path);
    if (r == FR_OK) {
        static FILINFO fi;
        for (;;) {
            r = f_readdir(&d, &fi);
            if (r != FR_OK || fi.fname[0] == 0) break;
            names.push_back(std::string(fi.fname) + ((fi.fattrib & AM_DIR) ? "/" : ""));
        }
        f_closedir(&d);
    }
    std::sort(names.begin(), names.end());
    if (res) *res = r;
    return names;
}

std::string pattern(size_t n, unsigned seed) {
    std::string s(n, 0);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        s[i] = (char)(x >> 16);
    }
    return s;
}

bool have_tool(const char *name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1 || test -x /usr/sbin/" + name;
    return system(cmd.c_str()) == 0;
}

std::string run_cmd(const std::string &cmd, int *status) {
    std::string full = "PATH=$PATH:/usr/sbin:/sbin LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 " + cmd + " 2>&1";
    FILE *p = popen(full.c_str(), "r");
    std::string out;
    if (!p) {
        if (status) *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = pclose(p);
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

std::string temp_file(const char *tag) {
    const char *dir = getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/fat_test_" + std::to_string(getpid()) + "_" + tag + ".img";
}
