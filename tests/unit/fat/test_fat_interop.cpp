// Volumes exchanged with Debian's FAT tools: what the module writes,
// mtools reads and fsck.fat finds clean; what mkfs.fat and mcopy write,
// the module reads. Skipped when the tools are missing.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>

#include "tests/unit/fat/fat_test_util.h"

namespace {

bool tools_present() {
    return have_tool("mkfs.fat") && have_tool("fsck.fat") && have_tool("mcopy") && have_tool("mdir") &&
           have_tool("mmd") && have_tool("mlabel");
}

#define NEED_TOOLS()                                                                  \
    if (!tools_present()) {                                                           \
        GTEST_SKIP() << "mtools or dosfstools missing (mkfs.fat, fsck.fat, mcopy, mdir, mmd, mlabel)"; \
    }

std::string slurp(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

void spit(const std::string &path, const std::string &data) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

// Files of the exchange: path -> contents (directories end in '/').
std::map<std::string, std::string> sample_tree() {
    return {
        {"/README.TXT", "plain short name\n"},
        {"/lower.txt", "lower case short name"},
        {"/A Long File Name.text", pattern(5000, 1)},
        {"/café.txt", "code page 437 letter"},
        {"/日本語のファイル.txt", "no short form"},
        {"/docs/", ""},
        {"/docs/Nested Directory/", ""},
        {"/docs/Nested Directory/deep file.bin", pattern(70000, 2)},
        {"/docs/empty", ""},
        {"/docs/name with spaces and.many.dots", "dots"},
        {"/Program file 1.py", "1"},
        {"/Program file 2.py", "2"},
        {"/Program file 3.py", "3"},
        {"/Program file 4.py", "4"},
        {"/Program file 5.py", "5"},
        {"/Program file 6.py", "6"},
    };
}

struct Width {
    const char *name;
    int bits;
    uint32_t sectors;
    uint8_t fmt;
    uint32_t au;
};
const Width WIDTHS[] = {
    {"fat12", 12, 2880, FM_FAT | FM_SFD, 0},
    {"fat16", 16, 16384, FM_FAT | FM_SFD, 1024},
    {"fat32", 32, 72000, FM_FAT32 | FM_SFD, 512},
};

class FatInterop : public ::testing::TestWithParam<Width> {};

TEST_P(FatInterop, ModuleWritesToolsRead) {
    NEED_TOOLS();
    const Width &w = GetParam();
    TestVol v(w.sectors);
    ASSERT_EQ(v.format(w.fmt, w.au, 2), FR_OK);
    ASSERT_EQ(v.mount(), FR_OK);
    auto tree = sample_tree();
    for (auto &kv : tree) {
        if (kv.first.back() == '/') {
            ASSERT_EQ(f_mkdir(&v.fs, kv.first.substr(0, kv.first.size() - 1).c_str()), FR_OK) << kv.first;
        } else {
            ASSERT_EQ(write_file(&v.fs, kv.first.c_str(), kv.second), FR_OK) << kv.first;
        }
    }
    // Churn: a removed file, a renamed one, a truncated one.
    ASSERT_EQ(write_file(&v.fs, "/gone.txt", pattern(3000, 5)), FR_OK);
    ASSERT_EQ(f_unlink(&v.fs, "/gone.txt"), FR_OK);
    ASSERT_EQ(write_file(&v.fs, "/before rename.txt", "renamed"), FR_OK);
    ASSERT_EQ(f_rename(&v.fs, "/before rename.txt", "/docs/After Rename.txt"), FR_OK);
    tree["/docs/After Rename.txt"] = "renamed";
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "/A Long File Name.text", FA_WRITE), FR_OK);
    ASSERT_EQ(f_lseek(&f, 1234), FR_OK);
    ASSERT_EQ(f_truncate(&f), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    tree["/A Long File Name.text"].resize(1234);
    ASSERT_EQ(f_setlabel(&v.fs, "KORVANE"), FR_OK);
    ASSERT_EQ(f_unmount(&v.fs), FR_OK);

    std::string img = temp_file(w.name);
    ASSERT_TRUE(v.save(img));
    int st;
    std::string out = run_cmd("fsck.fat -n " + img, &st);
    EXPECT_EQ(st, 0) << out;
    EXPECT_EQ(out.find("differ"), std::string::npos) << out;
    EXPECT_EQ(out.find("Free cluster summary"), std::string::npos) << out;
    out = run_cmd("mlabel -s -i " + img + " ::", &st);
    EXPECT_NE(out.find("KORVANE"), std::string::npos) << out;
    // Every name, as mtools lists it, and every file's bytes.
    out = run_cmd("mdir -/ -b -i " + img + " ::/", &st);
    ASSERT_EQ(st, 0) << out;
    for (auto &kv : tree) {
        std::string p = "::" + kv.first;
        EXPECT_NE(out.find(p + "\n"), std::string::npos) << p << " not in\n" << out;
        if (kv.first.back() == '/') continue;
        std::string dst = img + ".out";
        unlink(dst.c_str());
        std::string o2 = run_cmd("mcopy -n -i " + img + " '" + p + "' " + dst, &st);
        ASSERT_EQ(st, 0) << o2;
        EXPECT_EQ(slurp(dst), kv.second) << kv.first;
        unlink(dst.c_str());
    }
    unlink(img.c_str());
}

TEST_P(FatInterop, ToolsWriteModuleReads) {
    NEED_TOOLS();
    const Width &w = GetParam();
    std::string img = temp_file(w.name);
    std::string dir = img + ".d";
    unlink(img.c_str());
    int st;
    std::string out = run_cmd("mkfs.fat -F " + std::to_string(w.bits) + (w.bits != 12 ? " -s 1" : "") +
                                  " -n TOOLVOL -C " + img + " " + std::to_string(w.sectors / 2),
                              &st);
    ASSERT_EQ(st, 0) << out;
    ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
    auto tree = sample_tree();
    for (auto &kv : tree) {
        std::string p = "::" + kv.first;
        if (kv.first.back() == '/') {
            out = run_cmd("mmd -i " + img + " '" + p.substr(0, p.size() - 1) + "'", &st);
        } else {
            spit(dir + "/src", kv.second);
            out = run_cmd("mcopy -i " + img + " " + dir + "/src '" + p + "'", &st);
        }
        ASSERT_EQ(st, 0) << kv.first << ": " << out;
    }
    TestVol v(1);
    ASSERT_TRUE(v.load(img));
    ASSERT_EQ(v.mount(), FR_OK);
    EXPECT_EQ(v.fs.fs_type, w.bits == 12 ? FS_FAT12 : w.bits == 16 ? FS_FAT16 : FS_FAT32);
    char label[34];
    ASSERT_EQ(f_getlabel(&v.fs, label, sizeof label, nullptr), FR_OK);
    EXPECT_STREQ(label, "TOOLVOL");
    for (auto &kv : tree) {
        if (kv.first.back() == '/') {
            FILINFO fi;
            ASSERT_EQ(f_stat(&v.fs, kv.first.substr(0, kv.first.size() - 1).c_str(), &fi), FR_OK) << kv.first;
            EXPECT_TRUE(fi.fattrib & AM_DIR);
            continue;
        }
        FRESULT r;
        EXPECT_EQ(read_file(&v.fs, kv.first.c_str(), &r), kv.second) << kv.first;
        EXPECT_EQ(r, FR_OK) << kv.first;
    }
    auto root = list_dir(&v.fs, "/");
    std::vector<std::string> want;
    for (auto &kv : tree) {
        std::string rest = kv.first.substr(1);
        size_t slash = rest.find('/');
        if (slash == std::string::npos || slash == rest.size() - 1) want.push_back(rest);
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(root, want);
    // The module then works on the tools' volume, and fsck.fat agrees.
    uint32_t nfree;
    ASSERT_EQ(f_getfree(&v.fs, &nfree), FR_OK);
    ASSERT_EQ(write_file(&v.fs, "/docs/added by module.txt", pattern(9000, 4)), FR_OK);
    ASSERT_EQ(f_unlink(&v.fs, "/Program file 3.py"), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/docs/Nested Directory/more"), FR_OK);
    ASSERT_EQ(f_unmount(&v.fs), FR_OK);
    ASSERT_TRUE(v.save(img));
    out = run_cmd("fsck.fat -n " + img, &st);
    EXPECT_EQ(st, 0) << out;
    std::string dst = dir + "/back";
    out = run_cmd("mcopy -n -i " + img + " '::/docs/added by module.txt' " + dst, &st);
    EXPECT_EQ(st, 0) << out;
    EXPECT_EQ(slurp(dst), pattern(9000, 4));
    ASSERT_EQ(system(("rm -rf " + dir + " " + img).c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(Widths, FatInterop, ::testing::ValuesIn(WIDTHS),
                         [](const ::testing::TestParamInfo<Width> &i) { return std::string(i.param.name); });

}  // namespace

namespace {

// The board's drive: 257 blocks, block 0 a partition table whose one
// entry covers blocks 1-256; formatted inside the partition.
TEST(FatInteropDrive, BoardDriveLayout) {
    NEED_TOOLS();
    TestVol v(257);
    uint8_t *mbr = v.sector(0);
    mbr[446 + 4] = 0x06;
    mbr[446 + 8] = 1;
    mbr[446 + 13] = 1;
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    v.fs.part = 1;
    ASSERT_EQ(v.format(FM_ANY), FR_OK);
    ASSERT_EQ(v.mount(1), FR_OK);
    ASSERT_EQ(f_setlabel(&v.fs, "KORVANE"), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/.fseventsd"), FR_OK);
    for (const char *p : {"/.fseventsd/no_log", "/.metadata_never_index", "/.Trashes", "/.Trash-1000", "/settings.toml"}) {
        ASSERT_EQ(write_file(&v.fs, p, ""), FR_OK) << p;
    }
    ASSERT_EQ(write_file(&v.fs, "/code.py", "print(\"Hello World!\")\n"), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/lib"), FR_OK);
    ASSERT_EQ(f_unmount(&v.fs), FR_OK);
    // The partition alone, as a host sees it.
    TestVol part(256);
    memcpy(part.img.data(), v.sector(1), 256 * 512);
    std::string img = temp_file("drive");
    ASSERT_TRUE(part.save(img));
    int st;
    std::string out = run_cmd("fsck.fat -n " + img, &st);
    EXPECT_EQ(st, 0) << out;
    out = run_cmd("mdir -/ -b -i " + img + " ::/", &st);
    for (const char *p : {"::/.fseventsd/no_log", "::/.metadata_never_index", "::/.Trashes", "::/.Trash-1000",
                          "::/settings.toml", "::/code.py", "::/lib/"}) {
        EXPECT_NE(out.find(std::string(p) + "\n"), std::string::npos) << p << " not in\n" << out;
    }
    out = run_cmd("mtype -i " + img + " ::/code.py", &st);
    EXPECT_EQ(out, "print(\"Hello World!\")\n");
    out = run_cmd("mlabel -s -i " + img + " ::", &st);
    EXPECT_NE(out.find("KORVANE"), std::string::npos) << out;
    unlink(img.c_str());
}

}  // namespace

namespace {

// FAT32 keeps a free count in its FSInfo sector: after the module's writes
// fsck.fat finds it right, whether it was known at mount or not.
TEST(FatInteropDrive, Fat32FreeCountStaysTrue) {
    NEED_TOOLS();
    for (bool known : {true, false}) {
        TestVol v(72000);
        ASSERT_EQ(v.format(FM_FAT32 | FM_SFD, 512, 2), FR_OK);
        if (!known) memset(v.sector(1) + 488, 0xFF, 4);  // "not known"
        ASSERT_EQ(v.mount(), FR_OK);
        ASSERT_EQ(write_file(&v.fs, "a file.bin", pattern(100000, 1)), FR_OK);
        ASSERT_EQ(f_mkdir(&v.fs, "dir"), FR_OK);
        ASSERT_EQ(write_file(&v.fs, "dir/b", pattern(3000, 2)), FR_OK);
        ASSERT_EQ(f_unlink(&v.fs, "dir/b"), FR_OK);
        ASSERT_EQ(f_unmount(&v.fs), FR_OK);
        std::string img = temp_file(known ? "fsi_known" : "fsi_unknown");
        ASSERT_TRUE(v.save(img));
        int st;
        std::string out = run_cmd("fsck.fat -n " + img, &st);
        EXPECT_EQ(st, 0) << out;
        EXPECT_EQ(out.find("Free cluster summary"), std::string::npos) << out;
        unlink(img.c_str());
    }
}

}  // namespace
