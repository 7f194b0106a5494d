// The drive's block device and the flash layer under it, on the simulated
// flash: the synthetic partition table, the bounds of both layers, page
// rewrites and the retry of a failed erase or program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <vector>

#include "lib/simchip/rar32690.h"
#include "lib/simchip/sim_chip.h"
#include "supervisor/shared/flash.h"

namespace {

constexpr uint32_t kBlock = 512;
constexpr uint32_t kDrivePage = (KORVANE_INTERNAL_FLASH_FILESYSTEM_START_ADDR - MXC_FLASH_MEM_BASE) / MXC_FLASH_PAGE_SIZE;

class FlashBlockdevTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim_chip_power_on();
        snprintf(path, sizeof(path), "/tmp/flashbd-%d-XXXXXX", (int)getpid());
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        unlink(path);
        ASSERT_TRUE(sim_flash_open(path));
    }
    void TearDown() override {
        sim_flash_close();
        unlink(path);
        sim_chip_power_on();
    }
    static std::vector<uint8_t> pattern(uint32_t blocks, uint8_t seed) {
        std::vector<uint8_t> v(blocks * kBlock);
        for (size_t i = 0; i < v.size(); ++i) {
            v[i] = (uint8_t)(seed + i * 7 + i / 512);
        }
        return v;
    }
    uint32_t drive_erases() {
        uint32_t n = 0;
        for (uint32_t p = 0; p < 8; ++p) {
            n += sim_flash_erase_count(kDrivePage + p);
        }
        return n;
    }
    char path[128];
};

TEST_F(FlashBlockdevTest, BlockZeroIsThePartitionTable) {
    std::vector<uint8_t> first = pattern(1, 3);
    ASSERT_EQ(supervisor_flash_write_blocks(first.data(), 0, 1), 0u);
    std::vector<uint8_t> buf(2 * kBlock, 0xAA);
    ASSERT_EQ(flash_read_blocks(nullptr, buf.data(), 0, 2), 0u);
    for (int i = 0; i < 446; ++i) {
        ASSERT_EQ(buf[i], 0) << i;
    }
    const uint8_t entry[16] = {0x00, 0xFF, 0xFF, 0xFF, 0x06, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(0, memcmp(buf.data() + 446, entry, 16));
    for (int i = 462; i < 510; ++i) {
        ASSERT_EQ(buf[i], 0) << i;
    }
    EXPECT_EQ(buf[510], 0x55);
    EXPECT_EQ(buf[511], 0xAA);
    // The table is followed by the first flash block.
    EXPECT_EQ(0, memcmp(buf.data() + kBlock, first.data(), kBlock));
    uint32_t out = 1;
    EXPECT_TRUE(flash_ioctl(nullptr, NX_BLOCKDEV_IOCTL_BLOCK_COUNT, 0, &out));
    EXPECT_EQ(out, 257u);
    EXPECT_TRUE(flash_ioctl(nullptr, NX_BLOCKDEV_IOCTL_BLOCK_SIZE, 0, &out));
    EXPECT_EQ(out, 512u);
    EXPECT_FALSE(flash_ioctl(nullptr, NX_BLOCKDEV_IOCTL_BLOCK_ERASE, 0, &out));
}

TEST_F(FlashBlockdevTest, ReadsAndWritesStayInsideTheDrive) {
    // (first block, count, accepted) for the block device's view (block 0
    // the table, 1-256 the flash) and for the flash layer (0-255).
    struct Case {
        uint32_t block, count;
        bool ok;
    };
    const Case device[] = {
        {256, 1, true}, {256, 2, false}, {257, 1, false}, {0, 257, true},    {0, 258, false},
        {1, 256, true}, {1, 257, false}, {200, 57, true}, {200, 58, false}, {0xFFFFFFFFu, 2, false},
    };
    std::vector<uint8_t> buf(258 * kBlock);
    for (const Case &c : device) {
        EXPECT_EQ(flash_read_blocks(nullptr, buf.data(), c.block, c.count) == 0, c.ok) << c.block << "+" << c.count;
    }
    for (const Case &c : device) {
        if (c.block == 0) {
            continue;  // writes at block 0 are the next test's
        }
        std::vector<uint8_t> data = pattern(c.count < 258 ? c.count : 1, 9);
        if (c.count > 258) {
            continue;
        }
        EXPECT_EQ(flash_write_blocks(nullptr, data.data(), c.block, c.count) == 0, c.ok)
            << c.block << "+" << c.count;
    }
    const Case layer[] = {
        {255, 1, true}, {255, 2, false}, {256, 1, false}, {0, 256, true}, {0, 257, false}, {1, 0xFFFFFFFFu, false},
    };
    for (const Case &c : layer) {
        EXPECT_EQ(supervisor_flash_read_blocks(buf.data(), c.block, c.count) == 0, c.ok) << c.block << "+" << c.count;
    }
    // The last sector of the drive reads back what was written there.
    std::vector<uint8_t> last = pattern(1, 77);
    ASSERT_EQ(flash_write_blocks(nullptr, last.data(), 256, 1), 0u);
    ASSERT_EQ(flash_read_blocks(nullptr, buf.data(), 256, 1), 0u);
    EXPECT_EQ(0, memcmp(buf.data(), last.data(), kBlock));
    // Nothing outside the drive region was touched.
    for (uint32_t p = 0; p < kDrivePage; ++p) {
        ASSERT_EQ(sim_flash_erase_count(p), 0u) << p;
    }
}

TEST_F(FlashBlockdevTest, BlockZeroWritesAloneAreDropped) {
    std::vector<uint8_t> before(2 * kBlock), after(2 * kBlock);
    ASSERT_EQ(flash_read_blocks(nullptr, before.data(), 0, 2), 0u);
    std::vector<uint8_t> junk = pattern(2, 1);
    EXPECT_EQ(flash_write_blocks(nullptr, junk.data(), 0, 1), 0u);
    EXPECT_NE(flash_write_blocks(nullptr, junk.data(), 0, 2), 0u);
    ASSERT_EQ(flash_read_blocks(nullptr, after.data(), 0, 2), 0u);
    EXPECT_EQ(before, after);
    EXPECT_EQ(drive_erases(), 0u);
}

TEST_F(FlashBlockdevTest, PagesAreErasedOnlyWhenTheChangeNeedsIt) {
    // Blocks 30-34 cross from the first page into the second.
    std::vector<uint8_t> data = pattern(5, 5), back(5 * kBlock);
    ASSERT_EQ(supervisor_flash_write_blocks(data.data(), 30, 5), 0u);
    EXPECT_EQ(drive_erases(), 0u);  // erased flash: programmed in place
    ASSERT_EQ(supervisor_flash_read_blocks(back.data(), 30, 5), 0u);
    EXPECT_EQ(data, back);
    ASSERT_EQ(supervisor_flash_write_blocks(data.data(), 30, 5), 0u);
    EXPECT_EQ(drive_erases(), 0u);  // unchanged: left alone
    std::vector<uint8_t> other = pattern(5, 6);
    ASSERT_EQ(supervisor_flash_write_blocks(other.data(), 30, 5), 0u);
    EXPECT_EQ(sim_flash_erase_count(kDrivePage), 1u);
    EXPECT_EQ(sim_flash_erase_count(kDrivePage + 1), 1u);
    ASSERT_EQ(supervisor_flash_read_blocks(back.data(), 30, 5), 0u);
    EXPECT_EQ(other, back);
    // The rest of the first page survived the rewrite.
    std::vector<uint8_t> block0(kBlock);
    ASSERT_EQ(supervisor_flash_read_blocks(block0.data(), 0, 1), 0u);
    EXPECT_EQ(block0, std::vector<uint8_t>(kBlock, 0xFF));
}

TEST_F(FlashBlockdevTest, OneFailedEraseOrProgramIsRetried) {
    std::vector<uint8_t> keep = pattern(1, 40), data = pattern(2, 41), back(3 * kBlock);
    ASSERT_EQ(supervisor_flash_write_blocks(keep.data(), 0, 1), 0u);
    ASSERT_EQ(supervisor_flash_write_blocks(data.data(), 1, 2), 0u);
    // A failed erase is not counted; a failed program is retried with a
    // fresh erase.
    const struct {
        sim_flash_fault_t fault;
        uint32_t erases;
    } cases[] = {{SIM_FLASH_FAULT_ERASE, 1}, {SIM_FLASH_FAULT_PROGRAM, 2}};
    for (const auto &c : cases) {
        sim_flash_fault_t fault = c.fault;
        data[0] ^= 0xFF;  // a change that needs an erase
        uint32_t erases = drive_erases();
        sim_flash_inject(fault);
        ASSERT_EQ(supervisor_flash_write_blocks(data.data(), 1, 2), 0u) << fault;
        EXPECT_EQ(drive_erases() - erases, c.erases) << fault;
        ASSERT_EQ(supervisor_flash_read_blocks(back.data(), 0, 3), 0u);
        EXPECT_EQ(0, memcmp(back.data(), keep.data(), kBlock)) << fault;
        EXPECT_EQ(0, memcmp(back.data() + kBlock, data.data(), 2 * kBlock)) << fault;
    }
}

}  // namespace
