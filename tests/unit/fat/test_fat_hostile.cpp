// Damaged and crafted volumes: the module refuses them or reports
// FR_INT_ERR, and never reads or writes outside the device or hangs.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/unit/fat/fat_test_util.h"

namespace {

void put16(uint8_t *p, uint16_t v) { p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); }
void put32(uint8_t *p, uint32_t v) { put16(p, (uint16_t)v); put16(p + 2, (uint16_t)(v >> 16)); }

// A FAT12 volume with a few files, made by the module.
std::vector<uint8_t> base_image(uint8_t fmt = FM_FAT | FM_SFD, uint32_t sectors = 2048, uint32_t au = 0) {
    TestVol v(sectors);
    EXPECT_EQ(v.format(fmt, au), FR_OK);
    EXPECT_EQ(v.mount(), FR_OK);
    EXPECT_EQ(write_file(&v.fs, "SHORT.TXT", "short"), FR_OK);
    EXPECT_EQ(write_file(&v.fs, "A long file name.txt", pattern(5000, 1)), FR_OK);
    EXPECT_EQ(f_mkdir(&v.fs, "SUB"), FR_OK);
    EXPECT_EQ(write_file(&v.fs, "SUB/INNER.TXT", "inner"), FR_OK);
    EXPECT_EQ(f_unmount(&v.fs), FR_OK);
    return v.img;
}

// The 32-byte entry whose 11-byte name is `sfn` in the root directory.
uint8_t *root_entry(TestVol &v, const char *sfn) {
    for (uint32_t s = v.fs.dirbase; s < v.fs.database; s++) {
        for (int i = 0; i < 512; i += 32) {
            if (memcmp(v.sector(s) + i, sfn, 11) == 0) return v.sector(s) + i;
        }
    }
    return nullptr;
}

// Every operation on the volume; none may crash or leave the device.
void exercise(TestVol &v) {
    FILINFO fi;
    DIR d;
    if (f_opendir(&v.fs, &d, "/") == FR_OK) {
        for (int i = 0; i < 100 && f_readdir(&d, &fi) == FR_OK && fi.fname[0]; i++) {
        }
        f_closedir(&d);
    }
    for (const char *p : {"SHORT.TXT", "A long file name.txt", "SUB/INNER.TXT", "SUB/x/y"}) {
        read_file(&v.fs, p);
        f_stat(&v.fs, p, &fi);
    }
    write_file(&v.fs, "SUB/new file.txt", pattern(3000, 9));
    write_file(&v.fs, "A long file name.txt", "x", FA_WRITE | FA_OPEN_APPEND);
    f_mkdir(&v.fs, "SUB/newdir");
    f_rename(&v.fs, "SHORT.TXT", "SUB/moved.txt");
    f_unlink(&v.fs, "SUB/INNER.TXT");
    f_unlink(&v.fs, "A long file name.txt");
    uint32_t n;
    f_getfree(&v.fs, &n);
    char label[34];
    f_getlabel(&v.fs, label, sizeof label, &n);
    f_chdir(&v.fs, "SUB");
    char cwd[64];
    f_getcwd(&v.fs, cwd, sizeof cwd);
    f_unmount(&v.fs);
    EXPECT_FALSE(v.disk.outside);
}

TEST(FatHostile, BootSectorFields) {
    struct Case {
        const char *what;
        std::function<void(uint8_t *)> patch;
    };
    const Case cases[] = {
        {"sector size 1024", [](uint8_t *b) { put16(b + 11, 1024); }},
        {"sector size 0", [](uint8_t *b) { put16(b + 11, 0); }},
        {"no sectors per cluster", [](uint8_t *b) { b[13] = 0; }},
        {"3 sectors per cluster", [](uint8_t *b) { b[13] = 3; }},
        {"no reserved sectors", [](uint8_t *b) { put16(b + 14, 0); }},
        {"no FAT", [](uint8_t *b) { b[16] = 0; }},
        {"three FATs", [](uint8_t *b) { b[16] = 3; }},
        {"no root entries", [](uint8_t *b) { put16(b + 17, 0); }},
        {"root entries not whole sectors", [](uint8_t *b) { put16(b + 17, 520); }},
        {"more sectors than the device", [](uint8_t *b) { put16(b + 19, 4000); }},
        {"more sectors (32-bit) than the device", [](uint8_t *b) { put16(b + 19, 0); put32(b + 32, 0xFFFFFFF0); }},
        {"no sectors", [](uint8_t *b) { put16(b + 19, 0); put32(b + 32, 0); }},
        {"FAT of size 0", [](uint8_t *b) { put16(b + 22, 0); put32(b + 36, 0); }},
        {"FAT too small for the clusters", [](uint8_t *b) { put16(b + 22, 1); }},
        {"system area past the end", [](uint8_t *b) { put16(b + 14, 0xFFFF); }},
        {"bad jump", [](uint8_t *b) { b[0] = 0; }},
        {"huge FAT", [](uint8_t *b) { put16(b + 22, 0); put32(b + 36, 0x80000000); }},
    };
    std::vector<uint8_t> img = base_image();
    for (const Case &c : cases) {
        TestVol v(1);
        v.set_image(img);
        c.patch(v.sector(0));
        EXPECT_EQ(v.mount(), FR_NO_FILESYSTEM) << c.what;
        EXPECT_FALSE(v.disk.outside) << c.what;
    }
}

TEST(FatHostile, Fat32BootSector) {
    std::vector<uint8_t> img = base_image(FM_FAT32 | FM_SFD, 70000, 512);
    struct Case {
        const char *what;
        std::function<void(uint8_t *)> patch;
        FRESULT want;
    };
    const Case cases[] = {
        {"root cluster 0", [](uint8_t *b) { put32(b + 44, 0); }, FR_NO_FILESYSTEM},
        {"root cluster past the end", [](uint8_t *b) { put32(b + 44, 0x0FFFFFF0); }, FR_NO_FILESYSTEM},
        {"version 1", [](uint8_t *b) { put16(b + 42, 1); }, FR_NO_FILESYSTEM},
        {"root entries on FAT32", [](uint8_t *b) { put16(b + 17, 16); }, FR_NO_FILESYSTEM},
        // FSInfo is only a hint: a lying one changes nothing that matters.
        {"FSInfo past the reserved area", [](uint8_t *b) { put16(b + 48, 0x7000); }, FR_OK},
    };
    for (const Case &c : cases) {
        TestVol v(1);
        v.set_image(img);
        c.patch(v.sector(0));
        EXPECT_EQ(v.mount(), c.want) << c.what;
        if (c.want == FR_OK) exercise(v);
        EXPECT_FALSE(v.disk.outside) << c.what;
    }
    // A free count of zero and a next-free hint out of range.
    TestVol v(1);
    v.set_image(img);
    put32(v.sector(1) + 488, 0);
    put32(v.sector(1) + 492, 0xFFFFFFF0);
    ASSERT_EQ(v.mount(), FR_OK);
    uint32_t nfree;
    ASSERT_EQ(f_getfree(&v.fs, &nfree), FR_OK);
    EXPECT_GT(nfree, 60000u);  // counted, not believed
    EXPECT_EQ(write_file(&v.fs, "still room", "yes"), FR_OK);
}

TEST(FatHostile, PartitionTables) {
    std::vector<uint8_t> img = base_image();
    struct Case {
        const char *what;
        uint32_t start, size;
        uint8_t type;
    };
    const Case cases[] = {
        {"starts past the device", 0x10000, 100, 0x06},
        {"starts at the last sector", 2047 + 64, 100, 0x06},
        {"empty type", 64, 100, 0x00},
    };
    for (const Case &c : cases) {
        TestVol v(2048 + 64);
        memcpy(v.sector(64), img.data(), img.size() - 64 * 512);
        uint8_t *mbr = v.sector(0);
        mbr[446 + 4] = c.type;
        put32(mbr + 446 + 8, c.start);
        put32(mbr + 446 + 12, c.size);
        mbr[510] = 0x55;
        mbr[511] = 0xAA;
        EXPECT_EQ(v.mount(), FR_NO_FILESYSTEM) << c.what;
        EXPECT_EQ(v.mount(1), FR_NO_FILESYSTEM) << c.what;
        EXPECT_FALSE(v.disk.outside) << c.what;
    }
    TestVol v(1);
    v.set_image(img);
    EXPECT_EQ(v.mount(5), FR_NO_FILESYSTEM);  // a volume in sector 0 has no partition 5
}

// Change FAT12 entry `c` of both FATs.
void set_fat12(TestVol &v, uint32_t c, uint32_t val) {
    for (int f = 0; f < v.fs.n_fats; f++) {
        uint8_t *fat = v.sector(v.fs.fatbase + f * v.fs.fsize);
        uint32_t bc = c + c / 2;
        if (c & 1) {
            fat[bc] = (uint8_t)((fat[bc] & 0x0F) | (val << 4));
            fat[bc + 1] = (uint8_t)(val >> 4);
        } else {
            fat[bc] = (uint8_t)val;
            fat[bc + 1] = (uint8_t)((fat[bc + 1] & 0xF0) | ((val >> 8) & 0x0F));
        }
    }
}

uint32_t first_cluster(uint8_t *e) { return e[26] | (e[27] << 8); }

TEST(FatHostile, ChainsThatLoopOrLeave) {
    std::vector<uint8_t> img = base_image();
    struct Case {
        const char *what;
        int link;           // what the long file's second cluster points to (-1: its first)
        FRESULT read_want;  // reading the whole file
    };
    const Case cases[] = {
        {"loop back to the start", -1, FR_OK},  // bounded by the size
        {"past the last cluster", 0xFEF, FR_INT_ERR},
        {"to cluster 1", 1, FR_INT_ERR},
        {"to a free cluster", 0, FR_INT_ERR},
        {"end of chain too early", 0xFFF, FR_INT_ERR},
    };
    for (const Case &c : cases) {
        TestVol v(1);
        v.set_image(img);
        ASSERT_EQ(v.mount(), FR_OK);
        uint8_t *e = root_entry(v, "ALONGF~1TXT");
        ASSERT_NE(e, nullptr);
        uint32_t c0 = first_cluster(e);
        // 5000 bytes in 512-byte clusters: ten clusters from c0.
        set_fat12(v, c0 + 1, c.link < 0 ? c0 : (uint32_t)c.link);
        ASSERT_EQ(f_remount(&v.fs), FR_OK);
        FRESULT r;
        read_file(&v.fs, "A long file name.txt", &r);
        EXPECT_EQ(r, c.read_want) << c.what;
        // Seeking and mapping the chain stop too.
        FIL f;
        ASSERT_EQ(f_open(&v.fs, &f, "A long file name.txt", FA_READ), FR_OK);
        std::vector<uint32_t> map(64);
        map[0] = 64;
        f.cltbl = map.data();
        FRESULT m = f_lseek(&f, CREATE_LINKMAP);
        EXPECT_TRUE(m == FR_OK || m == FR_INT_ERR) << c.what;
        f.cltbl = nullptr;
        f_close(&f);
        ASSERT_EQ(f_open(&v.fs, &f, "A long file name.txt", FA_READ), FR_OK);
        f_lseek(&f, 4999);
        f_close(&f);
        exercise(v);
        EXPECT_FALSE(v.disk.outside) << c.what;
    }
}

TEST(FatHostile, DirectoryChainLoops) {
    std::vector<uint8_t> img = base_image();
    TestVol v(1);
    v.set_image(img);
    ASSERT_EQ(v.mount(), FR_OK);
    uint8_t *e = root_entry(v, "SUB        ");
    ASSERT_NE(e, nullptr);
    uint32_t c = first_cluster(e);
    set_fat12(v, c, c);  // the directory's only cluster links to itself
    ASSERT_EQ(f_remount(&v.fs), FR_OK);
    // Fill it so that lookups must walk to the end: they stop at the
    // largest directory there can be.
    for (int i = 2; i < 16; i++) memcpy(v.sector(v.fs.database + (c - 2)) + i * 32, "FILLER  TXT\x20", 12);
    FRESULT r;
    read_file(&v.fs, "SUB/none", &r);
    EXPECT_EQ(r, FR_NO_FILE);
    auto names = list_dir(&v.fs, "SUB", &r);
    EXPECT_EQ(r, FR_OK);
    exercise(v);
}

TEST(FatHostile, BadDirectoryEntries) {
    std::vector<uint8_t> img = base_image();
    struct Case {
        const char *what;
        std::function<void(TestVol &)> patch;
        std::vector<std::string> want;  // the root's listing
    };
    auto lfn_of = [](TestVol &v) { return root_entry(v, "ALONGF~1TXT") - 32; };  // its last long entry (ord 1)
    const std::vector<std::string> normal = {"A long file name.txt", "SHORT.TXT", "SUB/"};
    const std::vector<std::string> short_only = {"ALONGF~1.TXT", "SHORT.TXT", "SUB/"};
    const Case cases[] = {
        {"nothing changed", [](TestVol &) {}, normal},
        {"slash in a short name", [](TestVol &v) { root_entry(v, "SHORT   TXT")[2] = '/'; }, {"A long file name.txt", "SUB/"}},
        {"control character in a short name", [](TestVol &v) { root_entry(v, "SHORT   TXT")[0] = 0x01; }, {"A long file name.txt", "SUB/"}},
        {"space first", [](TestVol &v) { root_entry(v, "SHORT   TXT")[0] = ' '; }, {"A long file name.txt", "SUB/"}},
        {"long name checksum wrong", [&](TestVol &v) { lfn_of(v)[13] ^= 1; lfn_of(v)[-32 + 13] ^= 1; }, short_only},
        {"long name order wrong", [&](TestVol &v) { lfn_of(v)[0] = 3; }, short_only},
        {"long name order too large", [&](TestVol &v) { lfn_of(v)[-32] = 0x40 | 25; }, short_only},
        {"slash in a long name", [&](TestVol &v) { put16(lfn_of(v) + 1, '/'); }, short_only},
        {"NUL inside a long name", [&](TestVol &v) { put16(lfn_of(v) + 3, 0); }, short_only},
        {"long name entry with a cluster", [&](TestVol &v) { put16(lfn_of(v) + 26, 5); }, short_only},
        {"lone surrogate in a long name", [&](TestVol &v) { put16(lfn_of(v) + 1, 0xD800); }, {"SHORT.TXT", "SUB/", "\xEF\xBF\xBD long file name.txt"}},
        {"orphan long entry", [&](TestVol &v) { memset(root_entry(v, "ALONGF~1TXT"), 0xE5, 1); }, {"SHORT.TXT", "SUB/"}},
    };
    for (const Case &c : cases) {
        TestVol v(1);
        v.set_image(img);
        ASSERT_EQ(v.mount(), FR_OK);
        c.patch(v);
        ASSERT_EQ(f_remount(&v.fs), FR_OK);
        EXPECT_EQ(list_dir(&v.fs, "/"), c.want) << c.what;
        exercise(v);
        EXPECT_FALSE(v.disk.outside) << c.what;
    }
}

TEST(FatHostile, EntriesPointingAnywhere) {
    std::vector<uint8_t> img = base_image();
    struct Case {
        const char *what;
        const char *sfn;
        uint32_t cluster;
        uint32_t size;
        const char *open_path;
        FRESULT want;
    };
    const Case cases[] = {
        {"file cluster past the end", "SHORT   TXT", 0xFEF, 5, "SHORT.TXT", FR_INT_ERR},
        {"file cluster 1", "SHORT   TXT", 1, 5, "SHORT.TXT", FR_INT_ERR},
        {"file with size but no cluster", "SHORT   TXT", 0, 5, "SHORT.TXT", FR_INT_ERR},
        {"size larger than the chain", "SHORT   TXT", 0xFFFF, 0x7FFFFFFF, "SHORT.TXT", FR_INT_ERR},
        {"directory at cluster 0", "SUB        ", 0, 0, "SUB/INNER.TXT", FR_INT_ERR},
        {"directory past the end", "SUB        ", 0xFF0, 0, "SUB/INNER.TXT", FR_INT_ERR},
    };
    for (const Case &c : cases) {
        TestVol v(1);
        v.set_image(img);
        ASSERT_EQ(v.mount(), FR_OK);
        uint8_t *e = root_entry(v, c.sfn);
        ASSERT_NE(e, nullptr);
        if (c.cluster != 0xFFFF) put16(e + 26, (uint16_t)c.cluster);
        put32(e + 28, c.size);
        ASSERT_EQ(f_remount(&v.fs), FR_OK);
        FRESULT r;
        read_file(&v.fs, c.open_path, &r);
        EXPECT_EQ(r, c.want) << c.what;
        exercise(v);
        EXPECT_FALSE(v.disk.outside) << c.what;
    }
}

TEST(FatHostile, ParentLinksThatLie) {
    std::vector<uint8_t> img = base_image();
    TestVol v(1);
    v.set_image(img);
    ASSERT_EQ(v.mount(), FR_OK);
    uint8_t *e = root_entry(v, "SUB        ");
    uint32_t c = first_cluster(e);
    uint8_t *dotdot = v.sector(v.fs.database + (c - 2)) + 32;
    ASSERT_EQ(memcmp(dotdot, "..         ", 11), 0);
    put16(dotdot + 26, (uint16_t)c);  // ".." of SUB is SUB itself
    ASSERT_EQ(f_remount(&v.fs), FR_OK);
    ASSERT_EQ(f_chdir(&v.fs, "SUB"), FR_OK);
    char cwd[64];
    EXPECT_NE(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);  // a loop, not a hang
    EXPECT_EQ(f_rename(&v.fs, "/SHORT.TXT", "INNER2.TXT"), FR_OK);
    ASSERT_EQ(f_chdir(&v.fs, "/"), FR_OK);
    EXPECT_NE(f_rename(&v.fs, "SUB", "SUB/INNER"), FR_OK);
    put16(dotdot + 26, 0xFF0);  // ".." out of range
    ASSERT_EQ(f_remount(&v.fs), FR_OK);
    FRESULT r;
    read_file(&v.fs, "SUB/../SHORT.TXT", &r);
    EXPECT_EQ(r, FR_INT_ERR);
    exercise(v);
}

}  // namespace
