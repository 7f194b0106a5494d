// Helpers of the FAT module's tests: a volume on a RAM disk, whole-file
// reads and writes, listings, and the host's FAT tools.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "lib/fat/fat.h"
#include "tests/unit/fat/ramdisk.h"

struct TestVol {
    std::vector<uint8_t> img;
    RamDisk disk;
    FATFS fs;

    explicit TestVol(uint32_t sectors);
    // Replace the image (same size or not) and reset the disk over it.
    void set_image(const std::vector<uint8_t> &bytes);
    FRESULT format(uint8_t fmt, uint32_t au_size = 0, uint8_t n_fat = 0, unsigned n_root = 0);
    FRESULT mount(uint8_t part = 0);
    bool load(const std::string &path);
    bool save(const std::string &path) const;
    uint8_t *sector(uint32_t n) { return img.data() + (size_t)n * 512; }
};

// The whole file, or "" with *res set.
std::string read_file(FATFS *fs, const char *path, FRESULT *res = nullptr);
FRESULT write_file(FATFS *fs, const char *path, const std::string &data,
                   uint8_t mode = FA_WRITE | FA_CREATE_ALWAYS);
// Names in a directory, sorted; directories end in '/'.
std::vector<std::string> list_dir(FATFS *fs, const char *path, FRESULT *res = nullptr);
// Bytes that differ from file to file and position to position.
std::string pattern(size_t n, unsigned seed);

bool have_tool(const char *name);
// Run a shell command; its standard output, and the exit status in *status.
std::string run_cmd(const std::string &cmd, int *status = nullptr);
std::string temp_file(const char *tag);
