// The FAT module over a RAM disk: formatting, files, names, directories.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>

#include "tests/unit/fat/fat_test_util.h"

namespace {

struct Width {
    const char *name;
    uint8_t fmt;
    uint32_t sectors;
    uint32_t au;
    uint8_t type;
};

// One volume of each FAT width (FAT32 needs 65525 clusters or more).
const Width WIDTHS[] = {
    {"fat12", FM_FAT | FM_SFD, 2048, 0, FS_FAT12},
    {"fat16", FM_FAT | FM_SFD, 20000, 512, FS_FAT16},
    {"fat32", FM_FAT32 | FM_SFD, 70000, 512, FS_FAT32},
};

class FatWidth : public ::testing::TestWithParam<Width> {};

TEST_P(FatWidth, FormatMountWriteReadBack) {
    const Width &w = GetParam();
    TestVol v(w.sectors);
    ASSERT_EQ(v.format(w.fmt, w.au), FR_OK);
    ASSERT_EQ(v.mount(), FR_OK);
    EXPECT_EQ(v.fs.fs_type, w.type);
    uint32_t nfree = 0;
    ASSERT_EQ(f_getfree(&v.fs, &nfree), FR_OK);
    EXPECT_EQ(nfree, v.fs.n_fatent - 2 - (w.type == FS_FAT32 ? 1 : 0));
    // Sizes around sector and cluster edges.
    const size_t sizes[] = {0, 1, 511, 512, 513, 4095, 4096, 4097, 70000};
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; i++) {
        std::string name = "f" + std::to_string(i) + ".bin";
        ASSERT_EQ(write_file(&v.fs, name.c_str(), pattern(sizes[i], (unsigned)i)), FR_OK) << name;
    }
    // Again after a fresh mount: nothing kept in memory only.
    ASSERT_EQ(f_unmount(&v.fs), FR_OK);
    ASSERT_EQ(v.mount(), FR_OK);
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; i++) {
        std::string name = "f" + std::to_string(i) + ".bin";
        FRESULT r;
        EXPECT_EQ(read_file(&v.fs, name.c_str(), &r), pattern(sizes[i], (unsigned)i)) << name;
        EXPECT_EQ(r, FR_OK);
        FILINFO fi;
        ASSERT_EQ(f_stat(&v.fs, name.c_str(), &fi), FR_OK);
        EXPECT_EQ(fi.fsize, sizes[i]);
        EXPECT_EQ(fi.fattrib, AM_ARC);
        EXPECT_EQ(((uint32_t)fi.fdate << 16) | fi.ftime, ramdisk_fattime);
    }
    // Removing everything gives every cluster back.
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; i++) {
        std::string name = "f" + std::to_string(i) + ".bin";
        ASSERT_EQ(f_unlink(&v.fs, name.c_str()), FR_OK);
    }
    uint32_t after = 0;
    ASSERT_EQ(f_getfree(&v.fs, &after), FR_OK);
    EXPECT_EQ(after, nfree);
    f_forget_free(&v.fs);
    ASSERT_EQ(f_getfree(&v.fs, &after), FR_OK);
    EXPECT_EQ(after, nfree);
    EXPECT_FALSE(v.disk.outside);
}

TEST_P(FatWidth, DirectoriesAndNestedPaths) {
    const Width &w = GetParam();
    TestVol v(w.sectors);
    ASSERT_EQ(v.format(w.fmt, w.au), FR_OK);
    ASSERT_EQ(v.mount(), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "a"), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/a/b"), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "a/b/Long Directory Name"), FR_OK);
    EXPECT_EQ(f_mkdir(&v.fs, "a/b"), FR_EXIST);
    EXPECT_EQ(f_mkdir(&v.fs, "x/y"), FR_NO_PATH);
    ASSERT_EQ(write_file(&v.fs, "a/b/Long Directory Name/deep.txt", "deep"), FR_OK);
    EXPECT_EQ(read_file(&v.fs, "/A/B/long directory name/DEEP.TXT"), "deep");
    EXPECT_EQ(read_file(&v.fs, "a\\b\\Long Directory Name\\deep.txt"), "deep");
    EXPECT_EQ(read_file(&v.fs, "a/./b/../b//Long Directory Name/deep.txt"), "deep");
    EXPECT_EQ(list_dir(&v.fs, "a/b"), std::vector<std::string>{"Long Directory Name/"});
    EXPECT_EQ(list_dir(&v.fs, "/"), std::vector<std::string>{"a/"});

    // Current directory, relative paths and getcwd.
    char cwd[100];
    ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/");
    ASSERT_EQ(f_chdir(&v.fs, "a/b/Long Directory Name"), FR_OK);
    ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/a/b/Long Directory Name");
    EXPECT_EQ(f_getcwd(&v.fs, cwd, 10), FR_NOT_ENOUGH_CORE);
    EXPECT_EQ(f_getcwd(&v.fs, cwd, (unsigned)strlen("/a/b/Long Directory Name")), FR_NOT_ENOUGH_CORE);
    EXPECT_EQ(f_getcwd(&v.fs, cwd, (unsigned)strlen("/a/b/Long Directory Name") + 1), FR_OK);
    EXPECT_EQ(read_file(&v.fs, "deep.txt"), "deep");
    EXPECT_EQ(read_file(&v.fs, "../../b/Long Directory Name/deep.txt"), "deep");
    ASSERT_EQ(write_file(&v.fs, "../up.txt", "up"), FR_OK);
    EXPECT_EQ(read_file(&v.fs, "/a/b/up.txt"), "up");
    ASSERT_EQ(f_chdir(&v.fs, ".."), FR_OK);
    ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/a/b");
    ASSERT_EQ(f_chdir(&v.fs, "../../.."), FR_OK);  // ".." of the root is the root
    ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/");
    EXPECT_EQ(f_chdir(&v.fs, "a/b/up.txt"), FR_NO_PATH);
    EXPECT_EQ(f_chdir(&v.fs, "nothere"), FR_NO_PATH);

    // Removal: only empty directories, never the current one.
    EXPECT_EQ(f_unlink(&v.fs, "a/b"), FR_DENIED);
    ASSERT_EQ(f_chdir(&v.fs, "a/b/Long Directory Name"), FR_OK);
    ASSERT_EQ(f_unlink(&v.fs, "deep.txt"), FR_OK);
    EXPECT_EQ(f_unlink(&v.fs, "/a/b/Long Directory Name"), FR_DENIED);
    ASSERT_EQ(f_chdir(&v.fs, "/"), FR_OK);
    EXPECT_EQ(f_unlink(&v.fs, "/a/b/Long Directory Name"), FR_OK);
    EXPECT_EQ(f_unlink(&v.fs, "a/b/up.txt"), FR_OK);
    EXPECT_EQ(f_unlink(&v.fs, "a/b"), FR_OK);
    EXPECT_EQ(f_unlink(&v.fs, "a"), FR_OK);
    EXPECT_EQ(f_unlink(&v.fs, "a"), FR_NO_FILE);
    EXPECT_EQ(f_unlink(&v.fs, "/"), FR_INVALID_NAME);
    EXPECT_TRUE(list_dir(&v.fs, "").empty());
}

TEST_P(FatWidth, DirectoryGrowsPastOneCluster) {
    const Width &w = GetParam();
    TestVol v(w.sectors);
    ASSERT_EQ(v.format(w.fmt, w.au), FR_OK);
    ASSERT_EQ(v.mount(), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "many"), FR_OK);
    std::vector<std::string> want;
    for (int i = 0; i < 150; i++) {
        std::string name = "many/a file with a long name " + std::to_string(i) + ".txt";
        ASSERT_EQ(write_file(&v.fs, name.c_str(), std::to_string(i)), FR_OK) << i;
        want.push_back(name.substr(5));
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(list_dir(&v.fs, "many"), want);
    EXPECT_EQ(read_file(&v.fs, "many/a file with a long name 149.txt"), "149");
    EXPECT_EQ(read_file(&v.fs, "many/a file with a long name 0.txt"), "0");
}

TEST_P(FatWidth, FragmentedFiles) {
    const Width &w = GetParam();
    TestVol v(w.sectors);
    ASSERT_EQ(v.format(w.fmt, w.au), FR_OK);
    ASSERT_EQ(v.mount(), FR_OK);
    // Three files grown in turns, cluster by cluster.
    const char *names[] = {"one", "two", "three"};
    std::string data[3];
    uint32_t bcs = v.fs.csize * 512u;
    for (int round = 0; round < 12; round++) {
        for (int i = 0; i < 3; i++) {
            std::string part = pattern(bcs, (unsigned)(round * 3 + i));
            ASSERT_EQ(write_file(&v.fs, names[i], part, FA_WRITE | FA_OPEN_APPEND), FR_OK);
            data[i] += part;
        }
    }
    // Holes where the second was; a new file fills them and runs on.
    ASSERT_EQ(f_unlink(&v.fs, "two"), FR_OK);
    std::string filler = pattern(bcs * 20 + 17, 99);
    ASSERT_EQ(write_file(&v.fs, "filler", filler), FR_OK);
    ASSERT_EQ(f_unmount(&v.fs), FR_OK);
    ASSERT_EQ(v.mount(), FR_OK);
    EXPECT_EQ(read_file(&v.fs, "one"), data[0]);
    EXPECT_EQ(read_file(&v.fs, "three"), data[2]);
    EXPECT_EQ(read_file(&v.fs, "filler"), filler);
    // Seeks into the fragmented file land on the right bytes.
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "filler", FA_READ), FR_OK);
    for (uint32_t p : {bcs * 19 + 5, 3u, bcs * 7, bcs * 7 - 1, bcs * 20 + 16}) {
        ASSERT_EQ(f_lseek(&f, p), FR_OK);
        char c;
        unsigned n;
        ASSERT_EQ(f_read(&f, &c, 1, &n), FR_OK);
        ASSERT_EQ(n, 1u);
        EXPECT_EQ(c, filler[p]) << p;
    }
    ASSERT_EQ(f_close(&f), FR_OK);
}

INSTANTIATE_TEST_SUITE_P(Widths, FatWidth, ::testing::ValuesIn(WIDTHS),
                         [](const ::testing::TestParamInfo<Width> &i) { return std::string(i.param.name); });

// A small volume (the board's drive is 256 sectors).
struct SmallVol : ::testing::Test {
    TestVol v{256};
    void SetUp() override {
        ASSERT_EQ(v.format(FM_ANY | FM_SFD), FR_OK);
        ASSERT_EQ(v.mount(), FR_OK);
    }
};

// The 8.3 entry, as stored.
std::string short_name(FATFS *fs, const char *path) {
    FILINFO fi;
    if (f_stat(fs, path, &fi) != FR_OK) return "?";
    return fi.altname;
}

TEST_F(SmallVol, ShortAndLongNames) {
    struct Case {
        const char *name;     // created as
        const char *listed;   // what a listing shows
        const char *shortnm;  // its 8.3 name
    };
    const Case cases[] = {
        {"README.TXT", "README.TXT", "README.TXT"},
        {"readme2.txt", "readme2.txt", "README2.TXT"},  // one case per part: case bits, no long name
        {"Mixed.Txt", "Mixed.Txt", "MIXED.TXT"},
        {"a long name.text", "a long name.text", "ALONGN~1.TEX"},
        {"a long name2.text", "a long name2.text", "ALONGN~2.TEX"},
        {".hidden", ".hidden", "HIDDEN~1"},
        {"x+y=z[1].c", "x+y=z[1].c", "X_Y_Z_~1.C"},
        {"many.dots.in.name", "many.dots.in.name", "MANYDO~1.NAM"},
        {"trailing dot.", "trailing dot", "TRAILI~1"},
        {"café.txt", "café.txt", "CAF\xc3\x89.TXT"},  // É is in code page 437
        {"日本語.txt", "日本語.txt", "___~1.TXT"},
        {"emoji \xF0\x9F\x98\x80.txt", "emoji \xF0\x9F\x98\x80.txt", "EMOJI_~1.TXT"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(write_file(&v.fs, c.name, c.name), FR_OK) << c.name;
    }
    for (const Case &c : cases) {
        EXPECT_EQ(read_file(&v.fs, c.listed), c.name) << c.name;
        EXPECT_EQ(short_name(&v.fs, c.listed), c.shortnm) << c.name;
    }
    std::vector<std::string> want;
    for (const Case &c : cases) want.push_back(c.listed);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(list_dir(&v.fs, "/"), want);
    // Names are found whatever their case, also by their short form.
    EXPECT_EQ(read_file(&v.fs, "A LONG NAME.TEXT"), "a long name.text");
    EXPECT_EQ(read_file(&v.fs, "ALONGN~2.TEX"), "a long name2.text");
    EXPECT_EQ(read_file(&v.fs, "CAFÉ.TXT"), "café.txt");
    EXPECT_EQ(write_file(&v.fs, "MIXED.TXT", "x", FA_WRITE | FA_CREATE_NEW), FR_EXIST);
}

TEST_F(SmallVol, NumberedShortNamesPastFour) {
    std::map<std::string, std::string> seen;
    for (int i = 0; i < 12; i++) {
        std::string name = "Program file " + std::to_string(i) + ".py";
        ASSERT_EQ(write_file(&v.fs, name.c_str(), name), FR_OK);
        std::string sn = short_name(&v.fs, name.c_str());
        EXPECT_EQ(seen.count(sn), 0u) << sn;
        seen[sn] = name;
        if (i < 4) {
            EXPECT_EQ(sn, "PROGRA~" + std::to_string(i + 1) + ".PY");
        }
        EXPECT_EQ(sn.find('~') != std::string::npos, true);
    }
    for (auto &kv : seen) EXPECT_EQ(read_file(&v.fs, kv.first.c_str()), kv.second);
}

TEST_F(SmallVol, InvalidNames) {
    const char *bad[] = {"a*b", "what?", "a:b", "<x>", "pipe|", "quote\"", "ctl\x01", "\xff\xfe", "\xc0\xaf", ""};
    for (const char *name : bad) {
        EXPECT_EQ(write_file(&v.fs, name, "x"), FR_INVALID_NAME) << name;
    }
    std::string longest(255, 'n');
    EXPECT_EQ(write_file(&v.fs, longest.c_str(), "ok"), FR_OK);
    EXPECT_EQ(read_file(&v.fs, longest.c_str()), "ok");
    EXPECT_EQ(list_dir(&v.fs, "/"), std::vector<std::string>{longest});
    std::string too_long(256, 'n');
    EXPECT_EQ(write_file(&v.fs, too_long.c_str(), "x"), FR_INVALID_NAME);
    // 255 code units: the 85 three-byte characters of a name fit; one more does not.
    std::string wide;
    for (int i = 0; i < 255; i++) wide += "\xe2\x82\xac";
    EXPECT_EQ(write_file(&v.fs, wide.c_str(), "euro"), FR_OK);
    EXPECT_EQ(read_file(&v.fs, wide.c_str()), "euro");
    EXPECT_EQ(write_file(&v.fs, (wide + "\xe2\x82\xac").c_str(), "x"), FR_INVALID_NAME);
}

TEST_F(SmallVol, OpenModes) {
    FIL f;
    EXPECT_EQ(f_open(&v.fs, &f, "none", FA_READ), FR_NO_FILE);
    EXPECT_EQ(f_open(&v.fs, &f, "nodir/none", FA_READ), FR_NO_PATH);
    ASSERT_EQ(write_file(&v.fs, "f", "hello", FA_WRITE | FA_CREATE_NEW), FR_OK);
    EXPECT_EQ(write_file(&v.fs, "f", "again", FA_WRITE | FA_CREATE_NEW), FR_EXIST);
    ASSERT_EQ(write_file(&v.fs, "f", "HE", FA_WRITE | FA_OPEN_ALWAYS), FR_OK);
    EXPECT_EQ(read_file(&v.fs, "f"), "HEllo");
    ASSERT_EQ(write_file(&v.fs, "f", "!!", FA_WRITE | FA_OPEN_APPEND), FR_OK);
    EXPECT_EQ(read_file(&v.fs, "f"), "HEllo!!");
    ASSERT_EQ(write_file(&v.fs, "f", "new", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    EXPECT_EQ(read_file(&v.fs, "f"), "new");
    ASSERT_EQ(write_file(&v.fs, "g", "", FA_WRITE | FA_OPEN_APPEND), FR_OK);
    EXPECT_EQ(read_file(&v.fs, "g"), "");
    // Reading a write-only file and writing a read-only one are refused.
    ASSERT_EQ(f_open(&v.fs, &f, "f", FA_WRITE), FR_OK);
    char c;
    unsigned n;
    EXPECT_EQ(f_read(&f, &c, 1, &n), FR_DENIED);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_open(&v.fs, &f, "f", FA_READ), FR_OK);
    EXPECT_EQ(f_write(&f, "x", 1, &n), FR_DENIED);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT);
    EXPECT_EQ(f_read(&f, &c, 1, &n), FR_INVALID_OBJECT);
    // A directory is not a file, and cannot be replaced by one.
    ASSERT_EQ(f_mkdir(&v.fs, "d"), FR_OK);
    EXPECT_EQ(f_open(&v.fs, &f, "d", FA_READ), FR_NO_FILE);
    EXPECT_EQ(f_open(&v.fs, &f, "d", FA_WRITE | FA_CREATE_ALWAYS), FR_DENIED);
    EXPECT_EQ(f_open(&v.fs, &f, "/", FA_READ), FR_INVALID_NAME);
    DIR d;
    EXPECT_EQ(f_opendir(&v.fs, &d, "f"), FR_NO_PATH);
}

TEST_F(SmallVol, SeekTruncateAppend) {
    FIL f;
    unsigned n;
    ASSERT_EQ(f_open(&v.fs, &f, "s", FA_READ | FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    std::string data = pattern(3000, 7);
    ASSERT_EQ(f_write(&f, data.data(), (unsigned)data.size(), &n), FR_OK);
    ASSERT_EQ(n, 3000u);
    // Read back at scattered positions.
    const uint32_t at[] = {0, 1, 511, 512, 1023, 1024, 2999, 1500, 3};
    for (uint32_t p : at) {
        ASSERT_EQ(f_lseek(&f, p), FR_OK);
        EXPECT_EQ(f_tell(&f), p);
        char buf[16];
        ASSERT_EQ(f_read(&f, buf, sizeof buf, &n), FR_OK);
        EXPECT_EQ(std::string(buf, n), data.substr(p, 16)) << p;
    }
    // Overwrite in the middle, over a sector edge.
    ASSERT_EQ(f_lseek(&f, 510), FR_OK);
    ASSERT_EQ(f_write(&f, "WXYZ", 4, &n), FR_OK);
    data.replace(510, 4, "WXYZ");
    // Seeking past the end of a writable file grows it with zeros.
    ASSERT_EQ(f_lseek(&f, 5000), FR_OK);
    EXPECT_EQ(f_tell(&f), 5000u);
    EXPECT_EQ(f_size(&f), 5000u);
    ASSERT_EQ(f_write(&f, "end", 3, &n), FR_OK);
    data += std::string(2000, '\0') + "end";
    // Truncate at 2000.
    ASSERT_EQ(f_lseek(&f, 2000), FR_OK);
    ASSERT_EQ(f_truncate(&f), FR_OK);
    EXPECT_EQ(f_size(&f), 2000u);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(read_file(&v.fs, "s"), data.substr(0, 2000));
    // A read-only file stops at its end.
    ASSERT_EQ(f_open(&v.fs, &f, "s", FA_READ), FR_OK);
    ASSERT_EQ(f_lseek(&f, 99999), FR_OK);
    EXPECT_EQ(f_tell(&f), 2000u);
    EXPECT_EQ(f_truncate(&f), FR_DENIED);
    ASSERT_EQ(f_close(&f), FR_OK);
    // Truncate to nothing frees every cluster.
    uint32_t before;
    ASSERT_EQ(f_open(&v.fs, &f, "s", FA_WRITE), FR_OK);
    ASSERT_EQ(f_truncate(&f), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_getfree(&v.fs, &before), FR_OK);
    EXPECT_EQ(before, v.fs.n_fatent - 2);
    EXPECT_EQ(read_file(&v.fs, "s"), "");
}

TEST_F(SmallVol, FastSeekMap) {
    // Fragment a file: interleave it with another, then delete the other.
    FIL a, b;
    unsigned n;
    ASSERT_EQ(f_open(&v.fs, &a, "frag", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_open(&v.fs, &b, "other", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    std::string data = pattern(40 * 512, 3);
    for (int i = 0; i < 40; i++) {
        ASSERT_EQ(f_write(&a, data.data() + i * 512, 512, &n), FR_OK);
        ASSERT_EQ(f_write(&b, data.data(), 512, &n), FR_OK);
    }
    ASSERT_EQ(f_close(&a), FR_OK);
    ASSERT_EQ(f_close(&b), FR_OK);
    ASSERT_EQ(f_unlink(&v.fs, "other"), FR_OK);

    ASSERT_EQ(f_open(&v.fs, &a, "frag", FA_READ), FR_OK);
    uint32_t probe[2] = {2, 0};
    a.cltbl = probe;
    EXPECT_EQ(f_lseek(&a, CREATE_LINKMAP), FR_NOT_ENOUGH_CORE);
    uint32_t need = probe[0];
    EXPECT_EQ(need, 2u + 2 * 40);  // 40 runs of one cluster
    std::vector<uint32_t> map(need);
    map[0] = need;
    a.cltbl = map.data();
    ASSERT_EQ(f_lseek(&a, CREATE_LINKMAP), FR_OK);
    for (uint32_t p : {20000u, 0u, 513u, 10240u, 20479u, 5000u}) {
        uint32_t reads = v.disk.reads;
        ASSERT_EQ(f_lseek(&a, p), FR_OK);
        EXPECT_EQ(v.disk.reads, reads) << "the map is used, not the FAT";
        char buf[8];
        ASSERT_EQ(f_read(&a, buf, sizeof buf, &n), FR_OK);
        EXPECT_EQ(std::string(buf, n), data.substr(p, 8)) << p;
    }
    // Reading across runs with the map in place.
    ASSERT_EQ(f_lseek(&a, 0), FR_OK);
    std::string all(data.size(), 0);
    ASSERT_EQ(f_read(&a, &all[0], (unsigned)all.size(), &n), FR_OK);
    EXPECT_EQ(all, data);
    ASSERT_EQ(f_close(&a), FR_OK);
    // Without a table the call is refused.
    ASSERT_EQ(f_open(&v.fs, &a, "frag", FA_READ), FR_OK);
    EXPECT_EQ(f_lseek(&a, CREATE_LINKMAP), FR_INVALID_PARAMETER);
    ASSERT_EQ(f_close(&a), FR_OK);
}

TEST_F(SmallVol, FullVolumeGivesShortWrite) {
    uint32_t nfree;
    ASSERT_EQ(f_getfree(&v.fs, &nfree), FR_OK);
    FIL f;
    unsigned n;
    ASSERT_EQ(f_open(&v.fs, &f, "big", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    uint32_t cap = nfree * v.fs.csize * 512;
    std::string data = pattern(cap + 1000, 9);
    ASSERT_EQ(f_write(&f, data.data(), (unsigned)data.size(), &n), FR_OK);
    EXPECT_EQ(n, cap);
    ASSERT_EQ(f_write(&f, "x", 1, &n), FR_OK);
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_getfree(&v.fs, &nfree), FR_OK);
    EXPECT_EQ(nfree, 0u);
    EXPECT_EQ(read_file(&v.fs, "big"), data.substr(0, cap));
    // A new file gets no cluster; a directory no space at all.
    EXPECT_EQ(write_file(&v.fs, "more", "data"), FR_DENIED);
    EXPECT_EQ(f_mkdir(&v.fs, "dir"), FR_DENIED);
    // Seeking past the end of a full volume stops where space ran out.
    ASSERT_EQ(f_open(&v.fs, &f, "big", FA_WRITE), FR_OK);
    ASSERT_EQ(f_lseek(&f, cap + 5000), FR_OK);
    EXPECT_EQ(f_tell(&f), cap);
    ASSERT_EQ(f_close(&f), FR_OK);
    // Freeing makes room again.
    ASSERT_EQ(f_unlink(&v.fs, "big"), FR_OK);
    EXPECT_EQ(write_file(&v.fs, "more", "data"), FR_OK);
}

TEST_F(SmallVol, RootDirectoryFull) {
    // 512 root entries on this volume; short names take one each.
    int made = 0;
    FRESULT r = FR_OK;
    for (int i = 0; i < 600 && r == FR_OK; i++) {
        std::string name = "F" + std::to_string(i);
        r = write_file(&v.fs, name.c_str(), "");
        if (r == FR_OK) made++;
    }
    EXPECT_EQ(r, FR_DENIED);
    EXPECT_EQ(made, 512);
    EXPECT_EQ(list_dir(&v.fs, "/").size(), 512u);
}

TEST_F(SmallVol, RenameAndMove) {
    ASSERT_EQ(write_file(&v.fs, "a.txt", "A"), FR_OK);
    ASSERT_EQ(write_file(&v.fs, "b.txt", "B"), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "d"), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "d/sub"), FR_OK);
    EXPECT_EQ(f_rename(&v.fs, "a.txt", "b.txt"), FR_EXIST);
    EXPECT_EQ(f_rename(&v.fs, "none", "x"), FR_NO_FILE);
    EXPECT_EQ(f_rename(&v.fs, "a.txt", "nodir/x"), FR_NO_PATH);
    // The same entry under a new spelling is no collision.
    ASSERT_EQ(f_rename(&v.fs, "a.txt", "A.TXT"), FR_OK);
    EXPECT_EQ(list_dir(&v.fs, "/"), (std::vector<std::string>{"A.TXT", "b.txt", "d/"}));
    ASSERT_EQ(f_rename(&v.fs, "A.TXT", "a.txt"), FR_OK);
    EXPECT_EQ(list_dir(&v.fs, "/"), (std::vector<std::string>{"a.txt", "b.txt", "d/"}));
    ASSERT_EQ(f_rename(&v.fs, "a.txt", "A rather longer name.txt"), FR_OK);
    EXPECT_EQ(read_file(&v.fs, "a rather longer name.TXT"), "A");
    // Into a directory, keeping the data and the time stamp.
    ramdisk_fattime += 1;
    ASSERT_EQ(f_rename(&v.fs, "A rather longer name.txt", "d/sub/moved.txt"), FR_OK);
    EXPECT_EQ(read_file(&v.fs, "d/sub/moved.txt"), "A");
    FILINFO fi;
    ASSERT_EQ(f_stat(&v.fs, "d/sub/moved.txt", &fi), FR_OK);
    EXPECT_EQ(((uint32_t)fi.fdate << 16) | fi.ftime, ramdisk_fattime - 1);
    ramdisk_fattime -= 1;
    // A directory moves with its contents, its ".." follows.
    ASSERT_EQ(f_rename(&v.fs, "d/sub", "sub2"), FR_OK);
    EXPECT_EQ(read_file(&v.fs, "sub2/../sub2/moved.txt"), "A");
    ASSERT_EQ(f_chdir(&v.fs, "sub2"), FR_OK);
    char cwd[64];
    ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/sub2");
    ASSERT_EQ(f_chdir(&v.fs, ".."), FR_OK);
    ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/");
    // Never into its own subtree.
    ASSERT_EQ(f_mkdir(&v.fs, "sub2/inner"), FR_OK);
    EXPECT_EQ(f_rename(&v.fs, "sub2", "sub2/inner/x"), FR_INVALID_NAME);
    EXPECT_EQ(f_rename(&v.fs, "sub2", "sub2/x"), FR_INVALID_NAME);
    EXPECT_EQ(read_file(&v.fs, "sub2/moved.txt"), "A");
}

TEST_F(SmallVol, LabelsAndSerial) {
    char label[34];
    uint32_t vsn = 0;
    ASSERT_EQ(f_getlabel(&v.fs, label, sizeof label, &vsn), FR_OK);
    EXPECT_STREQ(label, "");
    EXPECT_EQ(vsn, 0x1234ABCDu);
    ASSERT_EQ(f_setlabel(&v.fs, "Korvane"), FR_OK);
    ASSERT_EQ(f_getlabel(&v.fs, label, sizeof label, nullptr), FR_OK);
    EXPECT_STREQ(label, "KORVANE");
    ASSERT_EQ(f_setlabel(&v.fs, "MY DRIVE"), FR_OK);
    ASSERT_EQ(f_getlabel(&v.fs, label, sizeof label, nullptr), FR_OK);
    EXPECT_STREQ(label, "MY DRIVE");
    EXPECT_EQ(f_getlabel(&v.fs, label, 4, nullptr), FR_NOT_ENOUGH_CORE);
    for (const char *bad : {"TWELVE CHARS", "a.b", "a*", " lead"}) {
        EXPECT_EQ(f_setlabel(&v.fs, bad), FR_INVALID_NAME) << bad;
    }
    // The label is no file.
    EXPECT_TRUE(list_dir(&v.fs, "/").empty());
    ASSERT_EQ(f_setlabel(&v.fs, ""), FR_OK);
    ASSERT_EQ(f_getlabel(&v.fs, label, sizeof label, nullptr), FR_OK);
    EXPECT_STREQ(label, "");
}

TEST_F(SmallVol, UtimeAndStat) {
    ASSERT_EQ(write_file(&v.fs, "t", "x"), FR_OK);
    FILINFO fi = {};
    fi.fdate = (uint16_t)(((2001 - 1980) << 9) | (2 << 5) | 3);
    fi.ftime = (uint16_t)((4 << 11) | (5 << 5) | 3);
    ASSERT_EQ(f_utime(&v.fs, "t", &fi), FR_OK);
    FILINFO got;
    ASSERT_EQ(f_stat(&v.fs, "T", &got), FR_OK);
    EXPECT_EQ(got.fdate, fi.fdate);
    EXPECT_EQ(got.ftime, fi.ftime);
    EXPECT_EQ(f_stat(&v.fs, "nothere", &got), FR_NO_FILE);
    EXPECT_EQ(f_stat(&v.fs, "", &got), FR_INVALID_NAME);
    EXPECT_EQ(f_utime(&v.fs, "nothere", &fi), FR_NO_FILE);
    ASSERT_EQ(f_mkdir(&v.fs, "dd"), FR_OK);
    ASSERT_EQ(f_stat(&v.fs, "dd", &got), FR_OK);
    EXPECT_EQ(got.fattrib & AM_DIR, AM_DIR);
    EXPECT_EQ(got.fsize, 0u);
}

TEST_F(SmallVol, WriteProtectedDevice) {
    ASSERT_EQ(write_file(&v.fs, "keep", "data"), FR_OK);
    v.disk.status = STA_PROTECT;
    FIL f;
    EXPECT_EQ(f_open(&v.fs, &f, "keep", FA_WRITE), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_open(&v.fs, &f, "new", FA_WRITE | FA_CREATE_NEW), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_unlink(&v.fs, "keep"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_mkdir(&v.fs, "d"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_rename(&v.fs, "keep", "k2"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_setlabel(&v.fs, "X"), FR_WRITE_PROTECTED);
    EXPECT_EQ(v.format(FM_ANY), FR_WRITE_PROTECTED);
    EXPECT_EQ(read_file(&v.fs, "keep"), "data");
    v.disk.status = 0;
    EXPECT_EQ(write_file(&v.fs, "keep", "more"), FR_OK);
}

TEST(FatMkfs, ChoicesAndErrors) {
    struct Case {
        uint32_t sectors;
        uint8_t fmt;
        uint32_t au;
        FRESULT want;
        uint8_t type;
    };
    const Case cases[] = {
        {256, FM_ANY | FM_SFD, 0, FR_OK, FS_FAT12},
        {256, FM_FAT32 | FM_SFD, 0, FR_MKFS_ABORTED, 0},  // too small for FAT32
        {100, FM_ANY | FM_SFD, 0, FR_MKFS_ABORTED, 0},
        {8400, FM_FAT | FM_SFD, 512, FR_OK, FS_FAT16},  // just past the FAT12 limit
        {4132, FM_FAT | FM_SFD, 512, FR_OK, FS_FAT12},  // FAT12 with the end unused
        {8300, FM_FAT | FM_SFD, 512, FR_OK, FS_FAT16},
        {140000, FM_FAT | FM_SFD, 512, FR_MKFS_ABORTED, 0},  // FAT16 cannot number them
        {140000, FM_FAT | FM_SFD, 0, FR_OK, FS_FAT16},  // larger clusters then
        {140000, FM_ANY | FM_SFD, 512, FR_OK, FS_FAT32},
        {256, FM_EXFAT, 0, FR_INVALID_PARAMETER, 0},
        {256, FM_ANY | FM_SFD, 3000, FR_INVALID_PARAMETER, 0},
    };
    for (const Case &c : cases) {
        TestVol v(c.sectors);
        EXPECT_EQ(v.format(c.fmt, c.au), c.want) << c.sectors << " " << (int)c.fmt;
        if (c.want == FR_OK) {
            ASSERT_EQ(v.mount(), FR_OK);
            EXPECT_EQ(v.fs.fs_type, c.type) << c.sectors;
            EXPECT_EQ(write_file(&v.fs, "x", "y"), FR_OK);
        }
    }
    // Alignment of the data area: honoured, within reason.
    for (unsigned align : {8u, 64u}) {
        TestVol a(20000);
        MKFS_PARM opt = {FM_FAT | FM_SFD, 2, align, 0, 0};
        static uint8_t work[512];
        ASSERT_EQ(f_mkfs(&a.fs, &opt, work, sizeof work), FR_OK);
        ASSERT_EQ(a.mount(), FR_OK);
        EXPECT_EQ(a.fs.database % align, 0u) << align;
        EXPECT_EQ(write_file(&a.fs, "x", pattern(9000, 1)), FR_OK);
        EXPECT_EQ(read_file(&a.fs, "x"), pattern(9000, 1));
        ASSERT_EQ(f_unmount(&a.fs), FR_OK);
        if (have_tool("fsck.fat")) {
            std::string img = temp_file("align");
            ASSERT_TRUE(a.save(img));
            int st;
            std::string out = run_cmd("fsck.fat -n " + img, &st);
            EXPECT_EQ(st, 0) << out;
            unlink(img.c_str());
        }
    }
    for (unsigned align : {3u, 65536u}) {
        TestVol a(20000);
        MKFS_PARM opt = {FM_FAT | FM_SFD, 2, align, 0, 0};
        static uint8_t work[512];
        EXPECT_EQ(f_mkfs(&a.fs, &opt, work, sizeof work), FR_INVALID_PARAMETER) << align;
    }
    TestVol v(256);
    uint8_t small[100];
    EXPECT_EQ(f_mkfs(&v.fs, nullptr, small, sizeof small), FR_NOT_ENOUGH_CORE);
    EXPECT_EQ(f_mkfs(nullptr, nullptr, small, sizeof small), FR_INVALID_DRIVE);
}

TEST(FatMkfs, PartitionTable) {
    // Without FM_SFD a partition table comes first; mount finds the volume.
    TestVol v(4096);
    ASSERT_EQ(v.format(FM_ANY), FR_OK);
    EXPECT_EQ(v.sector(0)[510], 0x55);
    EXPECT_EQ(v.sector(0)[446 + 4], 0x01);  // FAT12
    ASSERT_EQ(v.mount(0), FR_OK);
    EXPECT_EQ(v.fs.volbase, 63u);
    ASSERT_EQ(write_file(&v.fs, "p", "q"), FR_OK);
    ASSERT_EQ(v.mount(1), FR_OK);
    EXPECT_EQ(read_file(&v.fs, "p"), "q");
    EXPECT_EQ(v.mount(2), FR_NO_FILESYSTEM);
    // Formatting partition 1 of an existing table leaves the table alone,
    // as the board's drive needs (its sector 0 is made up by the device).
    TestVol b(257);
    uint8_t *mbr = b.sector(0);
    mbr[446 + 4] = 0x06;
    mbr[446 + 8] = 1;
    mbr[446 + 12] = 0;
    mbr[446 + 13] = 1;  // 256 sectors from sector 1
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    std::vector<uint8_t> before(b.img.begin(), b.img.begin() + 512);
    b.fs.part = 1;
    ASSERT_EQ(b.format(FM_ANY), FR_OK);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), b.img.begin()));
    ASSERT_EQ(b.mount(1), FR_OK);
    EXPECT_EQ(b.fs.volbase, 1u);
    EXPECT_EQ(b.fs.volsize, 256u);
    EXPECT_EQ(b.fs.fs_type, FS_FAT12);
    ASSERT_EQ(b.mount(0), FR_OK);  // found by search too
    EXPECT_EQ(b.fs.volbase, 1u);
}

}  // namespace
