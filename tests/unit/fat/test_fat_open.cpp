// The open-object table, and the hooks for a device another writer shares.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "tests/unit/fat/fat_test_util.h"

namespace {

struct OpenVol : ::testing::Test {
    TestVol v{2048};
    void SetUp() override {
        ASSERT_EQ(v.format(FM_ANY | FM_SFD), FR_OK);
        ASSERT_EQ(v.mount(), FR_OK);
        ASSERT_EQ(write_file(&v.fs, "f.txt", "contents"), FR_OK);
        ASSERT_EQ(f_mkdir(&v.fs, "d"), FR_OK);
    }
};

TEST_F(OpenVol, OneWriterOrManyReaders) {
    struct Case {
        uint8_t first, second;
        FRESULT want;
    };
    const Case cases[] = {
        {FA_READ, FA_READ, FR_OK},
        {FA_READ, FA_WRITE, FR_LOCKED},
        {FA_WRITE, FA_READ, FR_LOCKED},
        {FA_WRITE, FA_WRITE, FR_LOCKED},
        {FA_READ, FA_WRITE | FA_CREATE_ALWAYS, FR_LOCKED},  // no truncating under a reader
        {FA_WRITE, FA_WRITE | FA_OPEN_APPEND, FR_LOCKED},
    };
    for (const Case &c : cases) {
        FIL a, b;
        ASSERT_EQ(f_open(&v.fs, &a, "f.txt", c.first), FR_OK);
        EXPECT_EQ(f_open(&v.fs, &b, "F.TXT", c.second), c.want) << (int)c.first << "/" << (int)c.second;
        if (c.want == FR_OK) {
            ASSERT_EQ(f_close(&b), FR_OK);
        }
        ASSERT_EQ(f_close(&a), FR_OK);
        EXPECT_EQ(f_open_count(&v.fs), 0u);
    }
    EXPECT_EQ(read_file(&v.fs, "f.txt"), "contents");
}

TEST_F(OpenVol, OpenFilesCannotBeRemovedOrRenamed) {
    for (uint8_t mode : {FA_READ, FA_WRITE}) {
        FIL a;
        ASSERT_EQ(f_open(&v.fs, &a, "f.txt", mode), FR_OK);
        EXPECT_EQ(f_unlink(&v.fs, "f.txt"), FR_LOCKED);
        EXPECT_EQ(f_rename(&v.fs, "f.txt", "g.txt"), FR_LOCKED);
        EXPECT_EQ(f_rename(&v.fs, "f.txt", "d/f.txt"), FR_LOCKED);
        // Other files are not held up.
        ASSERT_EQ(write_file(&v.fs, "other", "x"), FR_OK);
        ASSERT_EQ(f_rename(&v.fs, "other", "other2"), FR_OK);
        ASSERT_EQ(f_unlink(&v.fs, "other2"), FR_OK);
        ASSERT_EQ(f_close(&a), FR_OK);
    }
    EXPECT_EQ(read_file(&v.fs, "f.txt"), "contents");
    // A directory being listed cannot be removed.
    DIR d;
    ASSERT_EQ(f_opendir(&v.fs, &d, "d"), FR_OK);
    EXPECT_EQ(f_unlink(&v.fs, "d"), FR_LOCKED);
    ASSERT_EQ(f_closedir(&d), FR_OK);
    EXPECT_EQ(f_unlink(&v.fs, "d"), FR_OK);
}

TEST_F(OpenVol, TableLimit) {
    std::vector<FIL> files(FAT_OPEN_MAX + 1);
    for (int i = 0; i < FAT_OPEN_MAX; i++) {
        std::string name = "n" + std::to_string(i);
        ASSERT_EQ(f_open(&v.fs, &files[i], name.c_str(), FA_WRITE | FA_CREATE_NEW), FR_OK) << i;
    }
    EXPECT_EQ(f_open_count(&v.fs), (unsigned)FAT_OPEN_MAX);
    // At the limit nothing new opens, and nothing is created on the way.
    EXPECT_EQ(f_open(&v.fs, &files[FAT_OPEN_MAX], "extra", FA_WRITE | FA_CREATE_NEW), FR_TOO_MANY_OPEN_FILES);
    EXPECT_EQ(f_open(&v.fs, &files[FAT_OPEN_MAX], "f.txt", FA_READ), FR_TOO_MANY_OPEN_FILES);
    DIR d;
    EXPECT_EQ(f_opendir(&v.fs, &d, "/"), FR_TOO_MANY_OPEN_FILES);
    FILINFO fi;
    EXPECT_EQ(f_stat(&v.fs, "extra", &fi), FR_NO_FILE);
    // A second reader of an open file needs no new slot... but a writer
    // holds its file alone.
    ASSERT_EQ(f_close(&files[0]), FR_OK);
    ASSERT_EQ(f_open(&v.fs, &files[0], "f.txt", FA_READ), FR_OK);
    EXPECT_EQ(f_open(&v.fs, &files[FAT_OPEN_MAX], "f.txt", FA_READ), FR_OK);
    ASSERT_EQ(f_close(&files[FAT_OPEN_MAX]), FR_OK);
    for (int i = 0; i < FAT_OPEN_MAX; i++) ASSERT_EQ(f_close(&files[i]), FR_OK);
    EXPECT_EQ(f_open_count(&v.fs), 0u);
}

TEST_F(OpenVol, StaleOrCopiedRecordsAreRefused) {
    for (uint8_t mode : {FA_READ, FA_WRITE}) {
        FIL a, b, copy;
        ASSERT_EQ(f_open(&v.fs, &a, "f.txt", mode), FR_OK);
        copy = a;
        ASSERT_EQ(f_close(&a), FR_OK);
        // The slot is free now; another file takes it.
        ASSERT_EQ(f_open(&v.fs, &b, "other", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
        unsigned n;
        EXPECT_EQ(f_write(&copy, "x", 1, &n), FR_INVALID_OBJECT);
        EXPECT_EQ(f_close(&copy), FR_INVALID_OBJECT);
        EXPECT_EQ(f_close(&a), FR_INVALID_OBJECT);
        EXPECT_EQ(f_open_count(&v.fs), 1u);  // b still holds its file
        EXPECT_EQ(f_unlink(&v.fs, "other"), FR_LOCKED);
        ASSERT_EQ(f_close(&b), FR_OK);
        ASSERT_EQ(f_unlink(&v.fs, "other"), FR_OK);
    }
    DIR d, dcopy;
    ASSERT_EQ(f_opendir(&v.fs, &d, "/"), FR_OK);
    dcopy = d;
    ASSERT_EQ(f_closedir(&d), FR_OK);
    EXPECT_EQ(f_closedir(&dcopy), FR_INVALID_OBJECT);
    EXPECT_EQ(f_open_count(&v.fs), 0u);
}

TEST_F(OpenVol, SyncfsWritesOpenFiles) {
    FIL a;
    unsigned n;
    ASSERT_EQ(f_open(&v.fs, &a, "open.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_write(&a, "pending", 7, &n), FR_OK);
    ASSERT_EQ(f_syncfs(&v.fs), FR_OK);
    // What is on the disk now, read by a second volume record.
    TestVol copy(1);
    copy.set_image(v.img);
    ASSERT_EQ(copy.mount(), FR_OK);
    EXPECT_EQ(read_file(&copy.fs, "open.txt"), "pending");
    ASSERT_EQ(f_close(&a), FR_OK);
}

TEST_F(OpenVol, UnmountAndRemountInvalidateOpenObjects) {
    FIL a;
    DIR d;
    ASSERT_EQ(f_open(&v.fs, &a, "f.txt", FA_READ), FR_OK);
    ASSERT_EQ(f_opendir(&v.fs, &d, "/"), FR_OK);
    ASSERT_EQ(f_remount(&v.fs), FR_OK);
    char buf[4];
    unsigned n;
    EXPECT_EQ(f_read(&a, buf, 4, &n), FR_INVALID_OBJECT);
    FILINFO fi;
    EXPECT_EQ(f_readdir(&d, &fi), FR_INVALID_OBJECT);
    EXPECT_EQ(f_open_count(&v.fs), 0u);
    ASSERT_EQ(f_unmount(&v.fs), FR_OK);
    EXPECT_EQ(f_open(&v.fs, &a, "f.txt", FA_READ), FR_NOT_ENABLED);
    EXPECT_EQ(f_stat(&v.fs, "f.txt", &fi), FR_NOT_ENABLED);
}

// Another writer (a USB host) changes the disk behind the module.
TEST_F(OpenVol, SharedDeviceHooks) {
    ASSERT_EQ(read_file(&v.fs, "f.txt"), "contents");  // the window holds something now
    uint32_t nfree;
    ASSERT_EQ(f_getfree(&v.fs, &nfree), FR_OK);
    // The other writer adds a file; made on a copy so the bytes are real.
    TestVol other(1);
    other.set_image(v.img);
    ASSERT_EQ(other.mount(), FR_OK);
    ASSERT_EQ(write_file(&other.fs, "host.txt", pattern(3000, 1)), FR_OK);
    ASSERT_EQ(f_unmount(&other.fs), FR_OK);
    // Sector by sector, as its writes arrive, each reported to the module.
    for (uint32_t s = 0; s < v.disk.sectors; s++) {
        if (memcmp(v.sector(s), other.sector(s), 512) != 0) {
            memcpy(v.sector(s), other.sector(s), 512);
            f_sector_written(&v.fs, s, 1);
        }
    }
    EXPECT_EQ(read_file(&v.fs, "host.txt"), pattern(3000, 1));
    uint32_t after;
    ASSERT_EQ(f_getfree(&v.fs, &after), FR_OK);
    EXPECT_EQ(after, nfree - (3000 + v.fs.csize * 512 - 1) / (v.fs.csize * 512));
    // Writing goes on without cross-linking the host's clusters.
    ASSERT_EQ(write_file(&v.fs, "mine.txt", pattern(5000, 2)), FR_OK);
    EXPECT_EQ(read_file(&v.fs, "host.txt"), pattern(3000, 1));

    // A reformat by the host with another geometry: re-mount reads it.
    TestVol fresh(2048);
    ASSERT_EQ(fresh.format(FM_ANY | FM_SFD, 2048), FR_OK);
    ASSERT_EQ(fresh.mount(), FR_OK);
    ASSERT_EQ(write_file(&fresh.fs, "new.txt", "new volume"), FR_OK);
    ASSERT_EQ(f_unmount(&fresh.fs), FR_OK);
    memcpy(v.img.data(), fresh.img.data(), v.img.size());
    ASSERT_EQ(f_remount(&v.fs), FR_OK);
    EXPECT_EQ(v.fs.csize, 4);
    EXPECT_EQ(read_file(&v.fs, "new.txt"), "new volume");
    FILINFO fi;
    EXPECT_EQ(f_stat(&v.fs, "f.txt", &fi), FR_NO_FILE);
}

TEST_F(OpenVol, DiskErrorsReachTheCaller) {
    FIL a;
    ASSERT_EQ(write_file(&v.fs, "big", pattern(20000, 3)), FR_OK);
    ASSERT_EQ(f_remount(&v.fs), FR_OK);
    // Every read fails: mount and lookups report the disk.
    v.disk.fail_read = v.fs.database + 5;
    ASSERT_EQ(f_open(&v.fs, &a, "big", FA_READ), FR_OK);
    std::string buf(20000, 0);
    unsigned n;
    EXPECT_EQ(f_read(&a, &buf[0], 20000, &n), FR_DISK_ERR);
    EXPECT_EQ(f_read(&a, &buf[0], 1, &n), FR_DISK_ERR);  // the file stays failed
    ASSERT_EQ(f_close(&a), FR_OK);
    v.disk.fail_read = -1;
    v.disk.writes_left = 0;
    EXPECT_NE(write_file(&v.fs, "w", pattern(3000, 1)), FR_OK);
    v.disk.writes_left = 0xFFFFFFFF;
    v.disk.status = STA_NOINIT;
    EXPECT_EQ(f_remount(&v.fs), FR_NOT_READY);
    v.disk.status = 0;
    v.disk.sector_size = 4096;
    EXPECT_EQ(f_mount(&v.fs), FR_DISK_ERR);  // only 512-byte sectors
    v.disk.sector_size = 512;
    EXPECT_EQ(f_mount(&v.fs), FR_OK);
    EXPECT_EQ(read_file(&v.fs, "big"), pattern(20000, 3));
}

}  // namespace
