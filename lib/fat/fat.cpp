// The FAT module (see fat.h). Layout of what is on the disk:
//   boot sector (BPB) at the volume's first sector, reserved sectors, the
//   FATs, the fixed root directory (FAT12/16), then the clusters from 2 on.
// Every number read from the disk is checked before it is used to find a
// sector; every walk along a chain or through a directory has a bound.
#include "lib/fat/fat.h"

#include <string.h>

namespace {

// ---- little-endian fields

inline uint16_t ld16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t ld32(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline void st16(uint8_t *p, uint16_t v) { p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); }
inline void st32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); p[2] = (uint8_t)(v >> 16); p[3] = (uint8_t)(v >> 24);
}

const uint32_t SS = FAT_SECTOR_SIZE;
const LBA_t NO_SECTOR = 0xFFFFFFFF;
const uint32_t MAX_FAT12 = 4084;        // most clusters of each type
const uint32_t MAX_FAT16 = 65524;
const uint32_t MAX_FAT32 = 0x0FFFFFF5;
const uint32_t MAX_DIR = 0x200000;      // bytes of a directory (65536 entries)
const uint32_t BAD_CLUSTER = 1;         // "internal error" result of the FAT walkers
const uint32_t DISK_FAIL = 0xFFFFFFFF;  // "disk error" result of the FAT walkers

// Boot sector fields.
enum {
    BS_JmpBoot = 0, BS_OEMName = 3, BPB_BytsPerSec = 11, BPB_SecPerClus = 13,
    BPB_RsvdSecCnt = 14, BPB_NumFATs = 16, BPB_RootEntCnt = 17, BPB_TotSec16 = 19,
    BPB_Media = 21, BPB_FATSz16 = 22, BPB_SecPerTrk = 24, BPB_NumHeads = 26,
    BPB_HiddSec = 28, BPB_TotSec32 = 32, BS_DrvNum = 36, BS_BootSig = 38, BS_VolID = 39,
    BS_VolLab = 43, BS_FilSysType = 54, BPB_FATSz32 = 36, BPB_ExtFlags32 = 40,
    BPB_FSVer32 = 42, BPB_RootClus32 = 44, BPB_FSInfo32 = 48, BPB_BkBootSec32 = 50,
    BS_DrvNum32 = 64, BS_BootSig32 = 66, BS_VolID32 = 67, BS_VolLab32 = 71,
    BS_FilSysType32 = 82, BS_55AA = 510,
    FSI_LeadSig = 0, FSI_StrucSig = 484, FSI_Free_Count = 488, FSI_Nxt_Free = 492,
    MBR_Table = 446,
};
// Directory entry fields.
enum {
    DIR_Name = 0, DIR_Attr = 11, DIR_NTres = 12, DIR_CrtTime10 = 13, DIR_CrtTime = 14,
    DIR_CrtDate = 16, DIR_LstAccDate = 18, DIR_FstClusHI = 20, DIR_ModTime = 22,
    DIR_ModDate = 24, DIR_FstClusLO = 26, DIR_FileSize = 28,
    LDIR_Ord = 0, LDIR_Attr = 11, LDIR_Type = 12, LDIR_Chksum = 13, LDIR_FstClusLO = 26,
    SZDIRE = 32,
};
const uint8_t AM_LFN = 0x0F;
const uint8_t AM_MASK = 0x3F;
const uint8_t DDEM = 0xE5;  // deleted entry
const uint8_t RDDEM = 0x05; // a name starting with 0xE5, as stored
const uint8_t LLEF = 0x40;  // last long-name entry
const uint8_t NT_BODY = 0x08, NT_EXT = 0x10;  // lower-case parts of a short name

// Name status (fn[11]).
const uint8_t NS_LOSS = 0x01;   // the short name lost characters: needs ~N
const uint8_t NS_LFN = 0x02;    // needs a long name
const uint8_t NS_LAST = 0x04;   // last segment of the path
const uint8_t NS_BODY = 0x08;   // body is lower case
const uint8_t NS_EXT = 0x10;    // extension is lower case
const uint8_t NS_DOT = 0x20;    // "." or ".."
const uint8_t NS_NOLFN = 0x40;  // compare short names only
const uint8_t NS_NONAME = 0x80; // the path names a directory itself, no entry

// Internal file flags.
const uint8_t FA_MODIFIED = 0x40;
const uint8_t FA_DIRTY = 0x80;

// Bytes of the 13 name characters in a long-name entry.
const uint8_t LFN_OFS[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Code page 437, 0x80..0xFF, as Unicode.
const uint16_t CP437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

uint16_t oem_to_uni(uint8_t c) { return c < 0x80 ? c : CP437[c - 0x80]; }

// Unicode to code page 437; 0 when there is none.
uint8_t uni_to_oem(uint16_t wc) {
    if (wc < 0x80) {
        return (uint8_t)wc;
    }
    for (unsigned i = 0; i < 128; i++) {
        if (CP437[i] == wc) {
            return (uint8_t)(0x80 + i);
        }
    }
    return 0;
}

// Simple upper-casing: ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic.
uint16_t wtoupper(uint16_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') ? (uint16_t)(c - 0x20) : c;
    }
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return (uint16_t)(c - 0x20);
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x137 && (c & 1)) return (uint16_t)(c - 1);
    if (c >= 0x139 && c <= 0x148 && !(c & 1)) return (uint16_t)(c - 1);
    if (c >= 0x14A && c <= 0x177 && (c & 1)) return (uint16_t)(c - 1);
    if (c == 0x17A || c == 0x17C || c == 0x17E) return (uint16_t)(c - 1);
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return (uint16_t)(c - 0x20);
    if (c >= 0x430 && c <= 0x44F) return (uint16_t)(c - 0x20);
    if (c >= 0x450 && c <= 0x45F) return (uint16_t)(c - 0x50);
    return c;
}

uint16_t wtolower(uint16_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? (uint16_t)(c + 0x20) : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return (uint16_t)(c + 0x20);
    if (c == 0x178) return 0xFF;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return (uint16_t)(c + 0x20);
    if (c >= 0x410 && c <= 0x42F) return (uint16_t)(c + 0x20);
    if (c >= 0x400 && c <= 0x40F) return (uint16_t)(c + 0x50);
    if (c >= 0x100 && c <= 0x17E && wtoupper((uint16_t)(c + 1)) == c) return (uint16_t)(c + 1);
    return c;
}

// ---- the disk, bounded by the device's size

bool range_ok(const FATFS *fs, LBA_t sect, unsigned count) {
    return count <= fs->n_sectors && sect <= fs->n_sectors - count;
}

FRESULT disk_rd(FATFS *fs, uint8_t *buf, LBA_t sect, unsigned count) {
    if (!range_ok(fs, sect, count)) {
        return FR_INT_ERR;
    }
    return disk_read(fs->drv, buf, sect, count) == RES_OK ? FR_OK : FR_DISK_ERR;
}

FRESULT disk_wr(FATFS *fs, const uint8_t *buf, LBA_t sect, unsigned count) {
    if (!range_ok(fs, sect, count)) {
        return FR_INT_ERR;
    }
    DRESULT r = disk_write(fs->drv, buf, sect, count);
    return r == RES_OK ? FR_OK : r == RES_WRPRT ? FR_WRITE_PROTECTED : FR_DISK_ERR;
}

// Write the window back (and its copy in the second FAT).
FRESULT sync_window(FATFS *fs) {
    if (!fs->wflag) {
        return FR_OK;
    }
    FRESULT res = disk_wr(fs, fs->win, fs->winsect, 1);
    if (res != FR_OK) {
        return res;
    }
    fs->wflag = 0;
    if (fs->n_fats == 2 && fs->winsect >= fs->fatbase && fs->winsect - fs->fatbase < fs->fsize) {
        res = disk_wr(fs, fs->win, fs->winsect + fs->fsize, 1);
    }
    return res;
}

FRESULT move_window(FATFS *fs, LBA_t sect) {
    if (sect == fs->winsect) {
        return FR_OK;
    }
    FRESULT res = sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    res = disk_rd(fs, fs->win, sect, 1);
    fs->winsect = res == FR_OK ? sect : NO_SECTOR;
    return res;
}

uint32_t get_fat(FATFS *fs, uint32_t c);

// Count the free clusters (once per mount: FSInfo's count is only a hint).
FRESULT count_free(FATFS *fs) {
    if (fs->fsi_flag & 0x02) return FR_OK;
    uint32_t n = 0;
    for (uint32_t c = 2; c < fs->n_fatent; c++) {
        uint32_t v = get_fat(fs, c);
        if (v == 0xFFFFFFFF) return FR_DISK_ERR;
        if (v == 0) n++;
    }
    if (fs->free_clst != n) fs->fsi_flag |= 0x01;
    fs->free_clst = n;
    fs->fsi_flag |= 0x02;
    return FR_OK;
}

// Write the window and FSInfo, then flush the device.
FRESULT sync_fs(FATFS *fs) {
    FRESULT res = sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    if (fs->fs_type == FS_FAT32 && (fs->fsi_flag & 0x81) == 0x01 && fs->free_clst == 0xFFFFFFFF) {
        // An unknown count would be written as unknown; checkers want it.
        res = count_free(fs);
        if (res != FR_OK) return res;
    }
    if (fs->fs_type == FS_FAT32 && (fs->fsi_flag & 0x81) == 0x01) {
        res = move_window(fs, fs->fsi_sector);
        if (res != FR_OK) {
            return res;
        }
        // Only the counts change; the signatures were checked at mount.
        st32(fs->win + FSI_Free_Count, fs->free_clst);
        st32(fs->win + FSI_Nxt_Free, fs->last_clst);
        fs->wflag = 1;
        res = sync_window(fs);
        if (res != FR_OK) {
            return res;
        }
        fs->fsi_flag &= (uint8_t)~0x01;
    }
    return disk_ioctl(fs->drv, CTRL_SYNC, nullptr) == RES_OK ? FR_OK : FR_DISK_ERR;
}

inline bool clust_ok(const FATFS *fs, uint32_t c) { return c >= 2 && c < fs->n_fatent; }

LBA_t clst2sect(const FATFS *fs, uint32_t c) { return fs->database + (LBA_t)(c - 2) * fs->csize; }

// ---- the FAT

// The entry of cluster `c`: its value, BAD_CLUSTER for a cluster out of
// range, DISK_FAIL when the disk failed.
uint32_t get_fat(FATFS *fs, uint32_t c) {
    if (!clust_ok(fs, c)) {
        return BAD_CLUSTER;
    }
    switch (fs->fs_type) {
    case FS_FAT12: {
        uint32_t bc = c + c / 2;
        if (move_window(fs, fs->fatbase + bc / SS) != FR_OK) return DISK_FAIL;
        uint32_t v = fs->win[bc % SS];
        bc++;
        if (move_window(fs, fs->fatbase + bc / SS) != FR_OK) return DISK_FAIL;
        v |= (uint32_t)fs->win[bc % SS] << 8;
        return (c & 1) ? v >> 4 : v & 0xFFF;
    }
    case FS_FAT16:
        if (move_window(fs, fs->fatbase + c / (SS / 2)) != FR_OK) return DISK_FAIL;
        return ld16(fs->win + c * 2 % SS);
    default:
        if (move_window(fs, fs->fatbase + c / (SS / 4)) != FR_OK) return DISK_FAIL;
        return ld32(fs->win + c * 4 % SS) & 0x0FFFFFFF;
    }
}

// The end-of-chain test for a value get_fat returned: anything that is not
// a valid next cluster ends the chain (free, reserved, bad or end marks).
inline bool is_eoc(const FATFS *fs, uint32_t v) { return v >= fs->n_fatent; }

FRESULT put_fat(FATFS *fs, uint32_t c, uint32_t val) {
    if (!clust_ok(fs, c)) {
        return FR_INT_ERR;
    }
    FRESULT res;
    switch (fs->fs_type) {
    case FS_FAT12: {
        uint32_t bc = c + c / 2;
        res = move_window(fs, fs->fatbase + bc / SS);
        if (res != FR_OK) return res;
        uint8_t *p = fs->win + bc % SS;
        *p = (c & 1) ? (uint8_t)((*p & 0x0F) | ((val << 4) & 0xF0)) : (uint8_t)val;
        fs->wflag = 1;
        bc++;
        res = move_window(fs, fs->fatbase + bc / SS);
        if (res != FR_OK) return res;
        p = fs->win + bc % SS;
        *p = (c & 1) ? (uint8_t)(val >> 4) : (uint8_t)((*p & 0xF0) | ((val >> 8) & 0x0F));
        fs->wflag = 1;
        return FR_OK;
    }
    case FS_FAT16:
        res = move_window(fs, fs->fatbase + c / (SS / 2));
        if (res != FR_OK) return res;
        st16(fs->win + c * 2 % SS, (uint16_t)val);
        fs->wflag = 1;
        return FR_OK;
    default: {
        res = move_window(fs, fs->fatbase + c / (SS / 4));
        if (res != FR_OK) return res;
        uint8_t *p = fs->win + c * 4 % SS;
        st32(p, (val & 0x0FFFFFFF) | (ld32(p) & 0xF0000000));
        fs->wflag = 1;
        return FR_OK;
    }
    }
}

uint32_t eoc_mark(const FATFS *fs) {
    return fs->fs_type == FS_FAT12 ? 0xFFF : fs->fs_type == FS_FAT16 ? 0xFFFF : 0x0FFFFFFF;
}

// Free the chain from `c` on; with `prev` the chain ends at `prev`. Walks
// at most n_fatent clusters (a loop meets a cluster it freed and stops).
FRESULT remove_chain(FATFS *fs, uint32_t c, uint32_t prev) {
    if (!clust_ok(fs, c)) {
        return FR_INT_ERR;
    }
    FRESULT res;
    if (prev != 0) {
        res = put_fat(fs, prev, eoc_mark(fs));
        if (res != FR_OK) return res;
    }
    for (uint32_t steps = 0; steps < fs->n_fatent; steps++) {
        uint32_t nxt = get_fat(fs, c);
        if (nxt == DISK_FAIL) return FR_DISK_ERR;
        if (nxt == BAD_CLUSTER) return FR_INT_ERR;
        res = put_fat(fs, c, 0);
        if (res != FR_OK) return res;
        if (nxt != 0 && fs->free_clst < fs->n_fatent - 2) fs->free_clst++;
        fs->fsi_flag |= 0x01;
        if (nxt == 0 || is_eoc(fs, nxt) || nxt == 1) {
            return FR_OK;
        }
        c = nxt;
    }
    return FR_INT_ERR;
}

// Stretch the chain after `c` (0: start a chain). Returns the next cluster
// (the existing one if the chain goes on), 0 when the volume is full,
// BAD_CLUSTER or DISK_FAIL.
uint32_t create_chain(FATFS *fs, uint32_t c) {
    if (c != 0) {
        uint32_t v = get_fat(fs, c);
        if (v == BAD_CLUSTER || v == DISK_FAIL) return v;
        if (v == 0) return BAD_CLUSTER;  // a chain running into a free cluster
        if (clust_ok(fs, v)) return v;
    }
    uint32_t scl = fs->last_clst;
    if (!clust_ok(fs, scl)) scl = 2;
    uint32_t ncl = scl;
    for (uint32_t n = 0;; n++) {
        if (n >= fs->n_fatent - 2) return 0;
        ncl++;
        if (ncl >= fs->n_fatent) ncl = 2;
        uint32_t v = get_fat(fs, ncl);
        if (v == DISK_FAIL || v == BAD_CLUSTER) return v;
        if (v == 0) break;
    }
    if (put_fat(fs, ncl, eoc_mark(fs)) != FR_OK) return DISK_FAIL;
    if (c != 0 && put_fat(fs, c, ncl) != FR_OK) return DISK_FAIL;
    fs->last_clst = ncl;
    if (fs->free_clst != 0xFFFFFFFF && fs->free_clst != 0) fs->free_clst--;
    fs->fsi_flag |= 0x01;
    return ncl;
}

// Fill a cluster with zeros (new directory space).
FRESULT clear_cluster(FATFS *fs, uint32_t c) {
    FRESULT res = sync_window(fs);
    if (res != FR_OK) return res;
    memset(fs->win, 0, SS);
    LBA_t s = clst2sect(fs, c);
    for (unsigned i = 0; i < fs->csize; i++) {
        fs->winsect = s + i;
        res = disk_wr(fs, fs->win, s + i, 1);
        if (res != FR_OK) {
            fs->winsect = NO_SECTOR;
            return res;
        }
    }
    return FR_OK;
}

// ---- the open-object table

int lock_find(const FATFS *fs, uint32_t kc, uint32_t ko) {
    for (int i = 0; i < FAT_OPEN_MAX; i++) {
        const FAT_OPENOBJ &o = fs->open[i];
        if (o.used && o.key_clust == kc && o.key_ofs == ko) return i;
    }
    return -1;
}

int lock_free_slot(const FATFS *fs) {
    for (int i = 0; i < FAT_OPEN_MAX; i++) {
        if (!fs->open[i].used) return i;
    }
    return -1;
}

// May the object be opened (for writing: `write`)?
FRESULT lock_check(const FATFS *fs, uint32_t kc, uint32_t ko, bool write) {
    int i = lock_find(fs, kc, ko);
    if (i >= 0) {
        return (write || fs->open[i].writer) ? FR_LOCKED : FR_OK;
    }
    return lock_free_slot(fs) < 0 ? FR_TOO_MANY_OPEN_FILES : FR_OK;
}

int lock_take(FATFS *fs, uint32_t kc, uint32_t ko, bool write, void *obj) {
    int i = lock_find(fs, kc, ko);
    if (i < 0) {
        i = lock_free_slot(fs);
        if (i < 0) return -1;
        FAT_OPENOBJ &o = fs->open[i];
        o.used = 1;
        o.key_clust = kc;
        o.key_ofs = ko;
        o.readers = 0;
        o.writer = 0;
        o.obj = nullptr;
    }
    FAT_OPENOBJ &o = fs->open[i];
    if (write) {
        o.writer = 1;
        o.obj = obj;
    } else {
        o.readers++;
    }
    return i;
}

void lock_release(FATFS *fs, unsigned i, bool write) {
    if (i >= FAT_OPEN_MAX || !fs->open[i].used) return;
    FAT_OPENOBJ &o = fs->open[i];
    if (write) {
        o.writer = 0;
        o.obj = nullptr;
    } else if (o.readers > 0) {
        o.readers--;
    }
    if (!o.writer && o.readers == 0) o.used = 0;
}

bool is_locked(const FATFS *fs, uint32_t kc, uint32_t ko) { return lock_find(fs, kc, ko) >= 0; }

// ---- directories

struct DJ {
    FATFS *fs;
    uint32_t sclust;   // 0: the root
    uint32_t clust;    // current cluster (0 in a fixed root)
    LBA_t sect;        // current sector, 0 at the end
    uint32_t dptr;     // byte offset of the current entry
    uint32_t blk_ofs;  // offset of the first long-name entry, or 0xFFFFFFFF
    uint8_t fn[12];    // short name of the path segment, then its status
    bool lfn_ok;       // dir_read: lfnbuf holds the entry's long name
};

uint8_t *dj_ent(DJ *dj) { return dj->fs->win + dj->dptr % SS; }

uint32_t root_clust(const FATFS *fs) { return fs->fs_type == FS_FAT32 ? fs->dirbase : 0; }

// Position at entry offset `ofs`.
FRESULT dir_sdi(DJ *dj, uint32_t ofs) {
    FATFS *fs = dj->fs;
    if (ofs >= MAX_DIR || ofs % SZDIRE) return FR_INT_ERR;
    dj->dptr = ofs;
    uint32_t c = dj->sclust != 0 ? dj->sclust : root_clust(fs);
    if (c == 0) {  // fixed root
        if (ofs / SZDIRE >= fs->n_rootdir) return FR_INT_ERR;
        dj->clust = 0;
        dj->sect = fs->dirbase + ofs / SS;
        return FR_OK;
    }
    uint32_t bcs = (uint32_t)fs->csize * SS;
    for (uint32_t n = ofs / bcs; n > 0; n--) {
        if (!clust_ok(fs, c)) return FR_INT_ERR;
        uint32_t v = get_fat(fs, c);
        if (v == DISK_FAIL) return FR_DISK_ERR;
        if (!clust_ok(fs, v)) return FR_INT_ERR;
        c = v;
    }
    if (!clust_ok(fs, c)) return FR_INT_ERR;
    dj->clust = c;
    dj->sect = clst2sect(fs, c) + (ofs % bcs) / SS;
    return FR_OK;
}

// Move to the next entry. FR_NO_FILE at the end of the directory; with
// `stretch` the directory grows by a cleared cluster instead (FR_DENIED
// when it cannot).
FRESULT dir_next(DJ *dj, bool stretch) {
    FATFS *fs = dj->fs;
    uint32_t ofs = dj->dptr + SZDIRE;
    if (dj->sect == 0) return FR_NO_FILE;
    if (ofs >= MAX_DIR) {
        dj->sect = 0;
        return FR_NO_FILE;
    }
    if (ofs % SS == 0) {
        if (dj->clust == 0) {
            if (ofs / SZDIRE >= fs->n_rootdir) {
                dj->sect = 0;
                return FR_NO_FILE;
            }
            dj->sect++;
        } else if ((ofs / SS) % fs->csize == 0) {
            uint32_t c = get_fat(fs, dj->clust);
            if (c == DISK_FAIL) return FR_DISK_ERR;
            if (c <= 1) return FR_INT_ERR;
            if (is_eoc(fs, c)) {
                if (!stretch) {
                    dj->sect = 0;
                    return FR_NO_FILE;
                }
                c = create_chain(fs, dj->clust);
                if (c == 0) return FR_DENIED;
                if (c == DISK_FAIL) return FR_DISK_ERR;
                if (c == BAD_CLUSTER) return FR_INT_ERR;
                FRESULT res = clear_cluster(fs, c);
                if (res != FR_OK) return res;
            }
            dj->clust = c;
            dj->sect = clst2sect(fs, c);
        } else {
            dj->sect++;
        }
    }
    dj->dptr = ofs;
    return FR_OK;
}

// Find `n` free entries in a row, growing the directory if needed; the
// position ends on the last of them.
FRESULT dir_alloc(DJ *dj, unsigned n) {
    FRESULT res = dir_sdi(dj, 0);
    if (res != FR_OK) return res;
    unsigned run = 0;
    for (;;) {
        res = move_window(dj->fs, dj->sect);
        if (res != FR_OK) return res;
        uint8_t c = dj_ent(dj)[DIR_Name];
        if (c == DDEM || c == 0) {
            if (++run == n) return FR_OK;
        } else {
            run = 0;
        }
        res = dir_next(dj, true);
        if (res == FR_NO_FILE) return FR_DENIED;
        if (res != FR_OK) return res;
    }
}

uint32_t ld_clust(const FATFS *fs, const uint8_t *e) {
    uint32_t c = ld16(e + DIR_FstClusLO);
    if (fs->fs_type == FS_FAT32) c |= (uint32_t)ld16(e + DIR_FstClusHI) << 16;
    return c;
}

void st_clust(const FATFS *fs, uint8_t *e, uint32_t c) {
    st16(e + DIR_FstClusLO, (uint16_t)c);
    if (fs->fs_type == FS_FAT32) st16(e + DIR_FstClusHI, (uint16_t)(c >> 16));
}

uint8_t sum_sfn(const uint8_t *e) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; i++) sum = (uint8_t)(((sum & 1) << 7) + (sum >> 1) + e[i]);
    return sum;
}

bool sfn_char_ok(uint8_t c) {
    if (c < 0x20 || c == 0x7F) return false;
    return strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

// Is the short entry a name one may show and find (not damaged)?
bool sfn_valid(const uint8_t *e) {
    if (e[0] == ' ') return false;
    for (int i = 0; i < 11; i++) {
        uint8_t c = e[i];
        if (i == 0 && c == RDDEM) continue;
        if (!sfn_char_ok(c)) return false;
    }
    return true;
}

bool is_dot_entry(const uint8_t *e) {
    return e[0] == '.' && (e[1] == ' ' || e[1] == '.') && memcmp(e + 2, "         ", 9) == 0;
}

// Store the characters of a long-name entry into lfnbuf. False when the
// entry does not fit or holds characters a name cannot have.
bool pick_lfn(uint16_t *buf, const uint8_t *e) {
    unsigned ord = e[LDIR_Ord] & 0x3F;
    if (ord < 1 || ord > 20 || ld16(e + LDIR_FstClusLO) != 0) return false;
    unsigned i = (ord - 1) * 13;
    bool ended = false;
    for (unsigned k = 0; k < 13; k++, i++) {
        uint16_t wc = ld16(e + LFN_OFS[k]);
        if (ended) continue;
        if (wc == 0) {
            if (!(e[LDIR_Ord] & LLEF) || i == 0) return false;
            if (i > FAT_MAX_LFN) return false;
            buf[i] = 0;
            ended = true;
            continue;
        }
        if (i >= FAT_MAX_LFN || wc < 0x20 || wc == '/' || wc == '\\') return false;
        buf[i] = wc;
    }
    if ((e[LDIR_Ord] & LLEF) && !ended) {
        if (i > FAT_MAX_LFN) return false;
        buf[i] = 0;
    }
    return true;
}

// Does the long-name entry match `name` (case ignored)?
bool cmp_lfn(const uint16_t *name, const uint8_t *e) {
    unsigned ord = e[LDIR_Ord] & 0x3F;
    if (ord < 1 || ord > 20 || ld16(e + LDIR_FstClusLO) != 0) return false;
    unsigned i = (ord - 1) * 13;
    uint16_t uc = 1;
    for (unsigned k = 0; k < 13; k++) {
        uint16_t wc = ld16(e + LFN_OFS[k]);
        if (uc != 0) {
            if (i > FAT_MAX_LFN || wtoupper(wc) != wtoupper(name[i])) return false;
            i++;
            uc = wc;
        }
    }
    if ((e[LDIR_Ord] & LLEF) && uc != 0 && (i > FAT_MAX_LFN || name[i] != 0)) return false;
    return true;
}

// Read on from the current entry to the next live one (label entries when
// `vol`, else files and directories), assembling its long name.
FRESULT dir_read(DJ *dj, bool vol) {
    FATFS *fs = dj->fs;
    uint8_t ord = 0xFF, sum = 0xFF;
    dj->lfn_ok = false;
    while (dj->sect != 0) {
        FRESULT res = move_window(fs, dj->sect);
        if (res != FR_OK) return res;
        uint8_t *e = dj_ent(dj);
        uint8_t c = e[DIR_Name];
        if (c == 0) {
            dj->sect = 0;
            return FR_NO_FILE;
        }
        uint8_t a = e[DIR_Attr] & AM_MASK;
        if (c == DDEM) {
            ord = 0xFF;
        } else if (a == AM_LFN) {
            if (c & LLEF) {
                sum = e[LDIR_Chksum];
                c &= (uint8_t)~LLEF;
                ord = c;
                dj->blk_ofs = dj->dptr;
            }
            ord = (c == ord && sum == e[LDIR_Chksum] && pick_lfn(fs->lfnbuf, e)) ? (uint8_t)(ord - 1) : 0xFF;
        } else if ((vol && (a & ~AM_ARC) == AM_VOL) || (!vol && !(a & AM_VOL) && sfn_valid(e) && !is_dot_entry(e))) {
            dj->lfn_ok = !vol && ord == 0 && sum == sum_sfn(e);
            if (!dj->lfn_ok) dj->blk_ofs = 0xFFFFFFFF;
            return FR_OK;
        } else {
            ord = 0xFF;
        }
        res = dir_next(dj, false);
        if (res != FR_OK) return res;
    }
    return FR_NO_FILE;
}

// Find the entry named by fn (and lfnbuf, for long names) from the start.
FRESULT dir_find(DJ *dj) {
    FATFS *fs = dj->fs;
    FRESULT res = dir_sdi(dj, 0);
    if (res != FR_OK) return res;
    uint8_t ord = 0xFF, sum = 0xFF;
    dj->blk_ofs = 0xFFFFFFFF;
    for (;;) {
        res = move_window(fs, dj->sect);
        if (res != FR_OK) return res;
        uint8_t *e = dj_ent(dj);
        uint8_t c = e[DIR_Name];
        if (c == 0) return FR_NO_FILE;
        uint8_t a = e[DIR_Attr] & AM_MASK;
        if (c == DDEM || ((a & AM_VOL) && a != AM_LFN)) {
            ord = 0xFF;
            dj->blk_ofs = 0xFFFFFFFF;
        } else if (a == AM_LFN) {
            if (!(dj->fn[11] & NS_NOLFN)) {
                if (c & LLEF) {
                    sum = e[LDIR_Chksum];
                    c &= (uint8_t)~LLEF;
                    ord = c;
                    dj->blk_ofs = dj->dptr;
                }
                ord = (c == ord && sum == e[LDIR_Chksum] && cmp_lfn(fs->lfnbuf, e)) ? (uint8_t)(ord - 1) : 0xFF;
            }
        } else {
            if (sfn_valid(e) && !is_dot_entry(e)) {
                if (ord == 0 && sum == sum_sfn(e)) return FR_OK;
                if (!(dj->fn[11] & NS_LOSS)) {
                    bool same = true;
                    for (int i = 0; i < 11 && same; i++) {
                        uint8_t x = e[i];
                        if (i == 0 && x == RDDEM) x = DDEM;
                        if (x >= 'a' && x <= 'z') x = (uint8_t)(x - 0x20);
                        uint8_t y = dj->fn[i] == RDDEM && i == 0 ? DDEM : dj->fn[i];
                        same = x == y;
                    }
                    if (same) return FR_OK;
                }
            }
            ord = 0xFF;
            dj->blk_ofs = 0xFFFFFFFF;
        }
        res = dir_next(dj, false);
        if (res != FR_OK) return res;
    }
}

// Rebuild lfnbuf for the entry the position is on (after dir_find).
void load_lfn(DJ *dj) {
    dj->lfn_ok = false;
    if (dj->blk_ofs == 0xFFFFFFFF) return;
    DJ t = *dj;
    if (dir_sdi(&t, dj->blk_ofs) != FR_OK) return;
    t.blk_ofs = 0xFFFFFFFF;
    if (dir_read(&t, false) == FR_OK && t.dptr == dj->dptr) dj->lfn_ok = t.lfn_ok;
}

size_t lfn_len(const uint16_t *s) {
    size_t n = 0;
    while (n <= FAT_MAX_LFN && s[n]) n++;
    return n;
}

// ---- UTF-8

// UTF-16 to UTF-8; lone surrogates become U+FFFD. Returns the bytes
// written (not counting the terminator), or -1 when `len` is too small.
int utf16_to_utf8(const uint16_t *s, size_t n, char *out, size_t len) {
    size_t o = 0;
    for (size_t i = 0; i < n; i++) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            i++;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        uint8_t b[4];
        size_t k;
        if (cp < 0x80) { b[0] = (uint8_t)cp; k = 1; }
        else if (cp < 0x800) { b[0] = (uint8_t)(0xC0 | (cp >> 6)); b[1] = (uint8_t)(0x80 | (cp & 0x3F)); k = 2; }
        else if (cp < 0x10000) { b[0] = (uint8_t)(0xE0 | (cp >> 12)); b[1] = (uint8_t)(0x80 | ((cp >> 6) & 0x3F)); b[2] = (uint8_t)(0x80 | (cp & 0x3F)); k = 3; }
        else { b[0] = (uint8_t)(0xF0 | (cp >> 18)); b[1] = (uint8_t)(0x80 | ((cp >> 12) & 0x3F)); b[2] = (uint8_t)(0x80 | ((cp >> 6) & 0x3F)); b[3] = (uint8_t)(0x80 | (cp & 0x3F)); k = 4; }
        if (o + k + 1 > len) return -1;
        memcpy(out + o, b, k);
        o += k;
    }
    if (o + 1 > len) return -1;
    out[o] = 0;
    return (int)o;
}

// One code point from UTF-8 at *pp; 0xFFFFFFFF for a bad sequence.
uint32_t utf8_next(const char **pp) {
    const uint8_t *p = (const uint8_t *)*pp;
    uint32_t c = *p++;
    unsigned n;
    uint32_t min;
    if (c < 0x80) { *pp = (const char *)p; return c; }
    if ((c & 0xE0) == 0xC0) { n = 1; c &= 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { n = 2; c &= 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { n = 3; c &= 0x07; min = 0x10000; }
    else return 0xFFFFFFFF;
    for (unsigned i = 0; i < n; i++) {
        if ((*p & 0xC0) != 0x80) return 0xFFFFFFFF;
        c = (c << 6) | (*p++ & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFFFFFF;
    *pp = (const char *)p;
    return c;
}

inline bool is_sep(char c) { return c == '/' || c == '\\'; }

// ---- names

// Parse one segment of the path into lfnbuf and dj->fn; *path moves past
// it and its separators.
FRESULT create_name(DJ *dj, const char **path) {
    FATFS *fs = dj->fs;
    uint16_t *lfn = fs->lfnbuf;
    const char *p = *path;
    size_t di = 0;
    for (;;) {
        if (*p == 0 || is_sep(*p)) break;
        uint32_t cp = utf8_next(&p);
        if (cp == 0xFFFFFFFF) return FR_INVALID_NAME;
        if (cp < 0x20 || (cp < 0x80 && strchr("\"*:<>?|\x7F", (int)cp))) return FR_INVALID_NAME;
        if (cp >= 0x10000) {
            if (di + 2 > FAT_MAX_LFN) return FR_INVALID_NAME;
            lfn[di++] = (uint16_t)(0xD800 + ((cp - 0x10000) >> 10));
            lfn[di++] = (uint16_t)(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            if (di + 1 > FAT_MAX_LFN) return FR_INVALID_NAME;
            lfn[di++] = (uint16_t)cp;
        }
    }
    while (is_sep(*p)) p++;
    *path = p;
    uint8_t last = *p == 0 ? NS_LAST : 0;

    memset(dj->fn, ' ', 11);
    if ((di == 1 && lfn[0] == '.') || (di == 2 && lfn[0] == '.' && lfn[1] == '.')) {
        lfn[di] = 0;
        for (size_t i = 0; i < di; i++) dj->fn[i] = '.';
        dj->fn[11] = (uint8_t)(last | NS_DOT);
        return FR_OK;
    }
    // Trailing spaces and dots are not part of a name.
    while (di > 0 && (lfn[di - 1] == ' ' || lfn[di - 1] == '.')) di--;
    lfn[di] = 0;
    if (di == 0) return FR_INVALID_NAME;

    // The short name: body before the last dot, extension after it.
    size_t si = 0;
    while (si < di && (lfn[si] == ' ' || lfn[si] == '.')) si++;
    uint8_t cf = 0;
    if (si > 0) cf |= NS_LOSS | NS_LFN;
    size_t dot = di;
    while (dot > si && lfn[dot - 1] != '.') dot--;
    size_t body_end = dot > si ? dot - 1 : di;
    uint8_t b = 0;  // bit 0/1: body has lower/upper; bit 2/3: extension
    for (int part = 0; part < 2; part++) {
        size_t k = part == 0 ? si : body_end + 1;
        size_t end = part == 0 ? body_end : di;
        unsigned i = part == 0 ? 0 : 8, lim = part == 0 ? 8 : 11;
        for (; k < end; k++) {
            uint16_t wc = lfn[k];
            if (wc == ' ' || wc == '.') {
                cf |= NS_LOSS | NS_LFN;
                continue;
            }
            if (i >= lim) {
                cf |= NS_LOSS | NS_LFN;
                break;
            }
            uint8_t oc;
            if (wc >= 0x80) {
                cf |= NS_LFN;  // non-ASCII names keep their exact form
                oc = uni_to_oem(wtoupper(wc));
                if (oc == 0) {
                    oc = '_';
                    cf |= NS_LOSS;
                }
            } else if (strchr("+,;=[]", wc)) {
                oc = '_';
                cf |= NS_LOSS | NS_LFN;
            } else {
                oc = (uint8_t)wc;
                if (oc >= 'A' && oc <= 'Z') b |= (uint8_t)(2 << (part * 2));
                if (oc >= 'a' && oc <= 'z') {
                    b |= (uint8_t)(1 << (part * 2));
                    oc = (uint8_t)(oc - 0x20);
                }
            }
            dj->fn[i++] = oc;
        }
        if (body_end >= di) break;
    }
    if (dj->fn[0] == DDEM) dj->fn[0] = RDDEM;
    if (dj->fn[0] == ' ') {  // nothing usable: all lost
        dj->fn[0] = '_';
        cf |= NS_LOSS | NS_LFN;
    }
    // Mixed case in a part needs the long name; one case per part is kept
    // in the entry's case bits.
    if ((b & 0x0C) == 0x0C || (b & 0x03) == 0x03) cf |= NS_LFN;
    if (!(cf & NS_LFN)) {
        if (b & 0x01) cf |= NS_BODY;
        if (b & 0x04) cf |= NS_EXT;
    }
    dj->fn[11] = (uint8_t)(cf | last);
    return FR_OK;
}

// Short name of an entry as text (8.3, case bits applied when `cased`).
void sfn_text(const uint8_t *e, char *out, size_t len, bool cased) {
    uint16_t w[13];
    size_t n = 0;
    for (int i = 0; i < 11; i++) {
        uint8_t c = e[i];
        if (c == ' ') continue;
        if (i == 8) w[n++] = '.';
        if (i == 0 && c == RDDEM) c = DDEM;
        uint16_t wc = oem_to_uni(c);
        if (cased && (e[DIR_NTres] & (i >= 8 ? NT_EXT : NT_BODY))) wc = wtolower(wc);
        w[n++] = wc;
    }
    if (utf16_to_utf8(w, n, out, len) < 0 && len > 0) out[0] = 0;
}

void get_fileinfo(DJ *dj, FILINFO *fno) {
    uint8_t *e = dj_ent(dj);
    fno->fattrib = e[DIR_Attr] & AM_MASK;
    fno->fsize = (fno->fattrib & AM_DIR) ? 0 : ld32(e + DIR_FileSize);
    fno->ftime = ld16(e + DIR_ModTime);
    fno->fdate = ld16(e + DIR_ModDate);
    sfn_text(e, fno->altname, sizeof fno->altname, false);
    if (dj->lfn_ok && utf16_to_utf8(dj->fs->lfnbuf, lfn_len(dj->fs->lfnbuf), fno->fname, sizeof fno->fname) >= 0) {
        return;
    }
    sfn_text(e, fno->fname, sizeof fno->fname, true);
}

// A numbered short name: BODY~N for N up to 4, then two characters, a
// hash of the long name and ~K.
void gen_numname(uint8_t *dst, const uint8_t *src, const uint16_t *lfn, unsigned seq) {
    memcpy(dst, src, 11);
    char tail[12];
    size_t tl = 0;
    unsigned k = seq;
    if (seq > 4) {
        uint16_t h = 0;
        for (size_t i = 0; lfn[i] && i <= FAT_MAX_LFN; i++) h = (uint16_t)(h * 37 + lfn[i] + (h >> 11));
        h = (uint16_t)(h ^ (seq - 4) / 9 * 0x9E37);
        size_t j = 0;
        while (j < 2 && dst[j] != ' ') j++;
        for (int s = 12; s >= 0; s -= 4) dst[j++] = (uint8_t)"0123456789ABCDEF"[(h >> s) & 15];
        while (j < 8) dst[j++] = ' ';
        k = (seq - 5) % 9 + 1;
    }
    char num[12];
    size_t nl = 0;
    do {
        num[nl++] = (char)('0' + k % 10);
        k /= 10;
    } while (k);
    tail[tl++] = '~';
    while (nl) tail[tl++] = num[--nl];
    size_t j = 0;
    while (j < 8 && dst[j] != ' ') j++;
    if (j > 8 - tl) j = 8 - tl;
    for (size_t t = 0; t < tl; t++) dst[j++] = (uint8_t)tail[t];
    while (j < 8) dst[j++] = ' ';
}

// Create the entry (long name entries and short entry) for the name in
// dj->fn and lfnbuf; the position ends on the short entry, cleared but
// for name, case bits and attribute 0.
FRESULT dir_register(DJ *dj) {
    FATFS *fs = dj->fs;
    if (dj->fn[11] & (NS_DOT | NS_NONAME)) return FR_INVALID_NAME;
    size_t len = lfn_len(fs->lfnbuf);
    uint8_t ns = dj->fn[11];
    uint8_t sn[11];
    memcpy(sn, dj->fn, 11);
    if (ns & NS_LOSS) {
        unsigned seq;
        for (seq = 1; seq < 1000; seq++) {
            gen_numname(dj->fn, sn, fs->lfnbuf, seq);
            dj->fn[11] = NS_NOLFN;
            FRESULT res = dir_find(dj);
            if (res == FR_NO_FILE) break;
            if (res != FR_OK) return res;
        }
        if (seq == 1000) return FR_DENIED;
        memcpy(sn, dj->fn, 11);
    }
    dj->fn[11] = ns;
    bool need_lfn = (ns & (NS_LFN | NS_LOSS)) != 0;
    unsigned n_ent = need_lfn ? (unsigned)((len + 12) / 13 + 1) : 1;
    FRESULT res = dir_alloc(dj, n_ent);
    if (res != FR_OK) return res;
    if (n_ent > 1) {
        uint8_t sum = sum_sfn(sn);
        res = dir_sdi(dj, dj->dptr - (n_ent - 1) * SZDIRE);
        if (res != FR_OK) return res;
        for (unsigned ord = n_ent - 1; ord >= 1; ord--) {
            res = move_window(fs, dj->sect);
            if (res != FR_OK) return res;
            uint8_t *e = dj_ent(dj);
            memset(e, 0, SZDIRE);
            e[LDIR_Ord] = (uint8_t)(ord | (ord == n_ent - 1 ? LLEF : 0));
            e[LDIR_Attr] = AM_LFN;
            e[LDIR_Chksum] = sum;
            size_t i = (ord - 1) * 13;
            for (unsigned k = 0; k < 13; k++, i++) {
                st16(e + LFN_OFS[k], i < len ? fs->lfnbuf[i] : i == len ? 0 : 0xFFFF);
            }
            fs->wflag = 1;
            res = dir_next(dj, false);
            if (res != FR_OK) return res;
        }
    }
    res = move_window(fs, dj->sect);
    if (res != FR_OK) return res;
    uint8_t *e = dj_ent(dj);
    memset(e, 0, SZDIRE);
    memcpy(e + DIR_Name, sn, 11);
    if (!need_lfn) e[DIR_NTres] = (uint8_t)(((ns & NS_BODY) ? NT_BODY : 0) | ((ns & NS_EXT) ? NT_EXT : 0));
    fs->wflag = 1;
    return FR_OK;
}

// Mark the entry the position is on (and its long name) deleted.
FRESULT dir_remove(DJ *dj) {
    FATFS *fs = dj->fs;
    uint32_t last = dj->dptr;
    FRESULT res = FR_OK;
    if (dj->blk_ofs != 0xFFFFFFFF && dj->blk_ofs < last) {
        res = dir_sdi(dj, dj->blk_ofs);
        while (res == FR_OK) {
            res = move_window(fs, dj->sect);
            if (res != FR_OK) break;
            dj_ent(dj)[DIR_Name] = DDEM;
            fs->wflag = 1;
            if (dj->dptr >= last) break;
            res = dir_next(dj, false);
        }
        if (res == FR_NO_FILE) res = FR_INT_ERR;
        return res;
    }
    res = move_window(fs, dj->sect);
    if (res == FR_OK) {
        dj_ent(dj)[DIR_Name] = DDEM;
        fs->wflag = 1;
    }
    return res;
}

// Start cluster of a directory entry as a directory: 0 for the root.
FRESULT dir_target(const FATFS *fs, const uint8_t *e, uint32_t *out, bool dot) {
    uint32_t c = ld_clust(fs, e);
    if (c == 0 && dot) {
        *out = 0;
        return FR_OK;
    }
    if (!clust_ok(fs, c)) return FR_INT_ERR;
    *out = (fs->fs_type == FS_FAT32 && c == fs->dirbase) ? 0 : c;
    return FR_OK;
}

// Parent of directory `c` (from its ".." entry).
FRESULT dir_parent(FATFS *fs, uint32_t c, uint32_t *parent) {
    if (c == 0) {
        *parent = 0;
        return FR_OK;
    }
    DJ dj;
    dj.fs = fs;
    dj.sclust = c;
    FRESULT res = dir_sdi(&dj, SZDIRE);
    if (res != FR_OK) return res;
    res = move_window(fs, dj.sect);
    if (res != FR_OK) return res;
    uint8_t *e = dj_ent(&dj);
    if (memcmp(e, "..         ", 11) != 0 || !(e[DIR_Attr] & AM_DIR)) return FR_INT_ERR;
    return dir_target(fs, e, parent, true);
}

// Follow the path. On success either the position is on the entry the
// last segment names (fn[11] without NS_NONAME), or the path names the
// directory dj->sclust itself (NS_NONAME).
FRESULT follow_path(DJ *dj, const char *path) {
    FATFS *fs = dj->fs;
    if (is_sep(*path)) {
        dj->sclust = 0;
    } else {
        dj->sclust = fs->cdir;
    }
    while (is_sep(*path)) path++;
    dj->blk_ofs = 0xFFFFFFFF;
    dj->lfn_ok = false;
    if (*path == 0) {
        dj->fn[11] = NS_NONAME;
        return dir_sdi(dj, 0);
    }
    for (;;) {
        FRESULT res = create_name(dj, &path);
        if (res != FR_OK) return res;
        uint8_t ns = dj->fn[11];
        if (ns & NS_DOT) {
            if (dj->fn[1] == '.') {
                uint32_t p;
                res = dir_parent(fs, dj->sclust, &p);
                if (res != FR_OK) return res;
                dj->sclust = p;
            }
            if (ns & NS_LAST) {
                dj->fn[11] = NS_NONAME;
                return dir_sdi(dj, 0);
            }
            continue;
        }
        res = dir_find(dj);
        if (res != FR_OK) {
            if (res == FR_NO_FILE && !(ns & NS_LAST)) res = FR_NO_PATH;
            dj->fn[11] = ns;
            return res;
        }
        dj->fn[11] = ns;
        if (ns & NS_LAST) return FR_OK;
        uint8_t *e = dj_ent(dj);
        if (!(e[DIR_Attr] & AM_DIR)) return FR_NO_PATH;
        uint32_t c;
        res = dir_target(fs, e, &c, false);
        if (res != FR_OK) return res;
        dj->sclust = c;
    }
}

// ---- mounting

// What sector `s` holds: 0 a FAT boot sector, 1 a partition table (or
// other signed sector), 2 neither, 3 the disk failed.
int check_fs(FATFS *fs, LBA_t s) {
    fs->wflag = 0;
    fs->winsect = NO_SECTOR;
    if (move_window(fs, s) != FR_OK) return 3;
    const uint8_t *w = fs->win;
    bool sig = ld16(w + BS_55AA) == 0xAA55;
    uint8_t j = w[BS_JmpBoot];
    if ((j == 0xEB || j == 0xE9 || j == 0xE8) && ld16(w + BPB_BytsPerSec) == SS) {
        uint8_t spc = w[BPB_SecPerClus];
        if (spc != 0 && (spc & (spc - 1)) == 0 && ld16(w + BPB_RsvdSecCnt) != 0 &&
            (w[BPB_NumFATs] == 1 || w[BPB_NumFATs] == 2)) {
            return 0;
        }
    }
    return sig ? 1 : 2;
}

FRESULT disk_status(FATFS *fs, bool init) {
    DSTATUS st = 0;
    if (disk_ioctl(fs->drv, init ? IOCTL_INIT : IOCTL_STATUS, &st) != RES_OK) return FR_NOT_READY;
    if (st & (STA_NOINIT | STA_NODISK)) return FR_NOT_READY;
    fs->ro = (st & STA_PROTECT) ? 1 : 0;
    return FR_OK;
}

FRESULT device_size(FATFS *fs, LBA_t *n) {
    uint16_t ss = 0;
    if (disk_ioctl(fs->drv, GET_SECTOR_SIZE, &ss) != RES_OK || ss != SS) return FR_DISK_ERR;
    *n = 0;
    if (disk_ioctl(fs->drv, GET_SECTOR_COUNT, n) != RES_OK) return FR_DISK_ERR;
    return *n == 0 ? FR_NOT_READY : FR_OK;
}

FRESULT mount_volume(FATFS *fs) {
    uint16_t id = (uint16_t)(fs->id + 1);
    memset(&fs->fs_type, 0, sizeof *fs - offsetof(FATFS, fs_type));
    fs->id = id;
    fs->winsect = NO_SECTOR;
    fs->free_clst = 0xFFFFFFFF;
    FRESULT res = disk_status(fs, true);
    if (res != FR_OK) return res;
    res = device_size(fs, &fs->n_sectors);
    if (res != FR_OK) return res;

    // Find the volume: sector 0, or a partition of the table there.
    LBA_t bsect = 0;
    int fmt = check_fs(fs, 0);
    if (fmt == 3) return FR_DISK_ERR;
    if (fs->part != 0 || fmt != 0) {
        if (fmt != 1) return FR_NO_FILESYSTEM;
        if (fs->part > 4) return FR_INVALID_DRIVE;
        LBA_t starts[4];
        for (int i = 0; i < 4; i++) {
            const uint8_t *pe = fs->win + MBR_Table + 16 * i;
            starts[i] = pe[4] != 0 ? ld32(pe + 8) : 0;
        }
        fmt = 2;
        for (int i = fs->part ? fs->part - 1 : 0; i < 4; i++) {
            bsect = starts[i];
            if (bsect != 0 && bsect < fs->n_sectors) {
                fmt = check_fs(fs, bsect);
                if (fmt == 3) return FR_DISK_ERR;
                if (fmt == 0) break;
            }
            if (fs->part) break;
        }
        if (fmt != 0) return FR_NO_FILESYSTEM;
    }

    // Check the BPB.
    const uint8_t *w = fs->win;
    uint32_t fasize = ld16(w + BPB_FATSz16);
    if (fasize == 0) fasize = ld32(w + BPB_FATSz32);
    uint32_t nfats = w[BPB_NumFATs];
    uint32_t csize = w[BPB_SecPerClus];
    uint32_t nrsv = ld16(w + BPB_RsvdSecCnt);
    uint32_t nroot = ld16(w + BPB_RootEntCnt);
    uint32_t tsect = ld16(w + BPB_TotSec16);
    if (tsect == 0) tsect = ld32(w + BPB_TotSec32);
    if (fasize == 0 || nroot % (SS / SZDIRE) != 0 || tsect == 0) return FR_NO_FILESYSTEM;
    if (tsect > fs->n_sectors - bsect) return FR_NO_FILESYSTEM;  // larger than the device
    uint64_t sysect = (uint64_t)nrsv + (uint64_t)fasize * nfats + nroot / (SS / SZDIRE);
    if (sysect >= tsect) return FR_NO_FILESYSTEM;
    uint32_t nclst = (uint32_t)((tsect - sysect) / csize);
    if (nclst == 0 || nclst > MAX_FAT32) return FR_NO_FILESYSTEM;
    uint8_t type = nclst <= MAX_FAT12 ? FS_FAT12 : nclst <= MAX_FAT16 ? FS_FAT16 : FS_FAT32;
    fs->n_fatent = nclst + 2;
    uint64_t need;
    if (type == FS_FAT32) {
        if (ld16(w + BPB_FSVer32) != 0 || nroot != 0 || ld16(w + BPB_FATSz16) != 0) return FR_NO_FILESYSTEM;
        fs->dirbase = ld32(w + BPB_RootClus32);
        if (!clust_ok(fs, fs->dirbase)) return FR_NO_FILESYSTEM;
        need = (uint64_t)fs->n_fatent * 4;
    } else {
        if (nroot == 0) return FR_NO_FILESYSTEM;
        need = type == FS_FAT16 ? (uint64_t)fs->n_fatent * 2 : ((uint64_t)fs->n_fatent * 3 + 1) / 2;
    }
    if ((uint64_t)fasize * SS < need) return FR_NO_FILESYSTEM;
    fs->fs_type = 0;  // set once everything is in place
    fs->n_fats = (uint8_t)nfats;
    fs->csize = (uint16_t)csize;
    fs->n_rootdir = (uint16_t)nroot;
    fs->fsize = fasize;
    fs->volbase = bsect;
    fs->volsize = tsect;
    fs->fatbase = bsect + nrsv;
    fs->database = bsect + (LBA_t)sysect;
    if (type != FS_FAT32) fs->dirbase = fs->fatbase + fasize * nfats;
    fs->last_clst = 0xFFFFFFFF;
    fs->fsi_flag = 0x80;
    if (type == FS_FAT32) {
        uint32_t fsi = ld16(w + BPB_FSInfo32);
        if (fsi >= 1 && fsi < nrsv) {
            fs->fsi_sector = bsect + fsi;
            if (move_window(fs, fs->fsi_sector) == FR_OK && ld32(fs->win + FSI_LeadSig) == 0x41615252 &&
                ld32(fs->win + FSI_StrucSig) == 0x61417272 && ld32(fs->win + BS_55AA - 2) == 0xAA550000) {
                fs->fsi_flag = 0;
                uint32_t fc = ld32(fs->win + FSI_Free_Count);
                uint32_t nx = ld32(fs->win + FSI_Nxt_Free);
                if (fc <= nclst) fs->free_clst = fc;
                if (clust_ok(fs, nx)) fs->last_clst = nx;
            }
        }
    }
    fs->fs_type = type;
    fs->cdir = 0;
    return FR_OK;
}

FRESULT check_mounted(FATFS *fs) {
    if (fs == nullptr) return FR_INVALID_DRIVE;
    return fs->fs_type == 0 ? FR_NOT_ENABLED : FR_OK;
}

// Mounted and writable now (the device may have become protected).
FRESULT check_writable(FATFS *fs) {
    FRESULT res = check_mounted(fs);
    if (res != FR_OK) return res;
    res = disk_status(fs, false);
    if (res != FR_OK) return res;
    return fs->ro ? FR_WRITE_PROTECTED : FR_OK;
}

FRESULT validate_fil(FIL *fp) {
    if (fp == nullptr || fp->fs == nullptr || fp->fs->fs_type == 0 || fp->fs->id != fp->id) return FR_INVALID_OBJECT;
    // Its slot in the open table must still be its own (a copied or stale
    // record must not close another file's slot).
    const FAT_OPENOBJ *o = fp->lockid < FAT_OPEN_MAX ? &fp->fs->open[fp->lockid] : nullptr;
    if (o == nullptr || !o->used || o->key_clust != fp->dir_clust) return FR_INVALID_OBJECT;
    if ((fp->flag & FA_WRITE) ? o->obj != fp : o->readers == 0) return FR_INVALID_OBJECT;
    return FR_OK;
}

FRESULT validate_dir(DIR *dp) {
    if (dp == nullptr || dp->fs == nullptr || dp->fs->fs_type == 0 || dp->fs->id != dp->id) return FR_INVALID_OBJECT;
    if (dp->lockid >= FAT_OPEN_MAX || !dp->fs->open[dp->lockid].used || dp->fs->open[dp->lockid].readers == 0) {
        return FR_INVALID_OBJECT;
    }
    return FR_OK;
}

void init_dj(DJ *dj, FATFS *fs) {
    memset(dj, 0, sizeof *dj);
    dj->fs = fs;
    dj->blk_ofs = 0xFFFFFFFF;
}

void set_times(uint8_t *e, uint32_t tm, bool created) {
    if (created) {
        st16(e + DIR_CrtTime, (uint16_t)tm);
        st16(e + DIR_CrtDate, (uint16_t)(tm >> 16));
    }
    st16(e + DIR_ModTime, (uint16_t)tm);
    st16(e + DIR_ModDate, (uint16_t)(tm >> 16));
    st16(e + DIR_LstAccDate, (uint16_t)(tm >> 16));
}

}  // namespace

// ==== volumes

FRESULT f_mount(FATFS *fs) {
    if (fs == nullptr) return FR_INVALID_DRIVE;
    if (fs->fs_type != 0) {
        sync_fs(fs);
    }
    FRESULT res = mount_volume(fs);
    if (res != FR_OK) fs->fs_type = 0;
    return res;
}

FRESULT f_remount(FATFS *fs) {
    if (fs == nullptr) return FR_INVALID_DRIVE;
    fs->wflag = 0;
    FRESULT res = mount_volume(fs);
    if (res != FR_OK) fs->fs_type = 0;
    return res;
}

FRESULT f_unmount(FATFS *fs) {
    FRESULT res = check_mounted(fs);
    if (res != FR_OK) return res;
    res = f_syncfs(fs);
    fs->fs_type = 0;
    fs->id++;
    memset(fs->open, 0, sizeof fs->open);
    return res;
}

void f_forget_free(FATFS *fs) {
    if (fs == nullptr) return;
    fs->free_clst = 0xFFFFFFFF;
    fs->last_clst = 0xFFFFFFFF;
    fs->fsi_flag &= (uint8_t)~0x02;
}

void f_sector_written(FATFS *fs, LBA_t first, unsigned count) {
    if (fs == nullptr || fs->fs_type == 0 || count == 0) return;
    LBA_t end = first + count;  // exclusive
    if (fs->winsect != NO_SECTOR && fs->winsect >= first && fs->winsect < end) {
        fs->winsect = NO_SECTOR;
        fs->wflag = 0;
    }
    LBA_t fat_end = fs->fatbase + fs->fsize * fs->n_fats;
    bool fsi = fs->fs_type == FS_FAT32 && fs->fsi_sector >= first && fs->fsi_sector < end;
    if (fsi || (first < fat_end && end > fs->fatbase)) f_forget_free(fs);
}

unsigned f_open_count(const FATFS *fs) {
    unsigned n = 0;
    if (fs == nullptr) return 0;
    for (const FAT_OPENOBJ &o : fs->open) {
        if (o.used) n += o.readers + o.writer;
    }
    return n;
}

FRESULT f_getfree(FATFS *fs, uint32_t *nclst) {
    FRESULT res = check_mounted(fs);
    if (res != FR_OK) return res;
    res = count_free(fs);
    if (res != FR_OK) return res;
    if (nclst) *nclst = fs->free_clst;
    return FR_OK;
}

FRESULT f_syncfs(FATFS *fs) {
    FRESULT res = check_mounted(fs);
    if (res != FR_OK) return res;
    FRESULT first = FR_OK;
    for (FAT_OPENOBJ &o : fs->open) {
        if (o.used && o.writer && o.obj && ((FIL *)o.obj)->fs == fs) {
            res = f_sync((FIL *)o.obj);
            if (res != FR_OK && first == FR_OK) first = res;
        }
    }
    res = sync_fs(fs);
    return first != FR_OK ? first : res;
}

// ==== files

FRESULT f_open(FATFS *fs, FIL *fp, const char *path, uint8_t mode) {
    if (fp == nullptr || path == nullptr) return FR_INVALID_OBJECT;
    fp->fs = nullptr;
    mode &= FA_READ | FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS | FA_OPEN_APPEND;
    bool writes = (mode & (FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS)) != 0;
    FRESULT res = writes ? check_writable(fs) : check_mounted(fs);
    if (res != FR_OK) return res;
    DJ dj;
    init_dj(&dj, fs);
    res = follow_path(&dj, path);
    if (res == FR_OK && (dj.fn[11] & NS_NONAME)) res = FR_INVALID_NAME;
    bool created = false;
    uint32_t tm = 0;
    if (mode & (FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW)) {
        if (res == FR_NO_FILE) {
            if (lock_free_slot(fs) < 0) return FR_TOO_MANY_OPEN_FILES;
            res = dir_register(&dj);
            if (res != FR_OK) return res;
            created = true;
            mode |= FA_CREATE_ALWAYS;
        } else if (res == FR_OK) {
            uint8_t *e = dj_ent(&dj);
            if (e[DIR_Attr] & (AM_RDO | AM_DIR)) return FR_DENIED;
            if (mode & FA_CREATE_NEW) return FR_EXIST;
        } else {
            return res;
        }
        if (mode & FA_CREATE_ALWAYS) {
            if (!created) {
                res = lock_check(fs, dj.sclust, dj.dptr, true);
                if (res != FR_OK) return res;
            }
            res = move_window(fs, dj.sect);
            if (res != FR_OK) return res;
            uint8_t *e = dj_ent(&dj);
            uint32_t cl = created ? 0 : ld_clust(fs, e);
            tm = get_fattime();
            set_times(e, tm, true);
            e[DIR_Attr] = AM_ARC;
            st_clust(fs, e, 0);
            st32(e + DIR_FileSize, 0);
            fs->wflag = 1;
            if (cl != 0) {
                LBA_t sc = fs->winsect;
                res = remove_chain(fs, cl, 0);
                if (res != FR_OK) return res;
                fs->last_clst = cl - 1;
                res = move_window(fs, sc);
                if (res != FR_OK) return res;
            }
        }
    } else {
        if (res != FR_OK) return res;
        uint8_t *e = dj_ent(&dj);
        if (e[DIR_Attr] & AM_DIR) return FR_NO_FILE;
        if ((mode & FA_WRITE) && (e[DIR_Attr] & AM_RDO)) return FR_DENIED;
    }
    bool wr = (mode & FA_WRITE) != 0;
    res = lock_check(fs, dj.sclust, dj.dptr, wr);
    if (res != FR_OK) return res;
    res = move_window(fs, dj.sect);
    if (res != FR_OK) return res;
    uint8_t *e = dj_ent(&dj);
    uint32_t sclust = ld_clust(fs, e);
    uint32_t size = ld32(e + DIR_FileSize);
    if ((sclust != 0 && !clust_ok(fs, sclust)) || (sclust == 0 && size != 0)) return FR_INT_ERR;
    memset(fp, 0, sizeof *fp);
    fp->attr = e[DIR_Attr];
    fp->sclust = sclust;
    fp->obj_size = size;
    fp->dir_clust = dj.sclust;
    fp->dir_sect = dj.sect;
    fp->dir_ofs = (uint16_t)(dj.dptr % SS);
    fp->flag = (uint8_t)(mode & (FA_READ | FA_WRITE));
    if (mode & FA_CREATE_ALWAYS) fp->flag |= FA_MODIFIED;
    int slot = lock_take(fs, dj.sclust, dj.dptr, wr, fp);
    if (slot < 0) return FR_TOO_MANY_OPEN_FILES;
    fp->lockid = (uint8_t)slot;
    fp->fs = fs;
    fp->id = fs->id;
    (void)tm;
    if ((mode & FA_OPEN_APPEND) == FA_OPEN_APPEND && size > 0) {
        res = f_lseek(fp, size);
        if (res != FR_OK) {
            lock_release(fs, fp->lockid, wr);
            fp->fs = nullptr;
            return res;
        }
    }
    return FR_OK;
}

namespace {

// Cluster holding byte `ofs` by the fast-seek map; 0 when the map does not
// reach it.
uint32_t clmt_clust(const FIL *fp, FSIZE_t ofs) {
    const uint32_t *tbl = fp->cltbl + 1;
    uint32_t bcs = (uint32_t)fp->fs->csize * SS;
    uint32_t cl = ofs / bcs;
    uint32_t words = fp->cltbl[0];
    for (uint32_t i = 1; i + 1 < words; i += 2, tbl += 2) {
        uint32_t ncl = tbl[0];
        if (ncl == 0) return 0;
        if (cl < ncl) return tbl[1] + cl;
        cl -= ncl;
    }
    return 0;
}

// The cluster after fp->clust for the position (reading: follow the chain;
// writing: stretch it). 0: the volume is full.
FRESULT next_clust(FIL *fp, bool stretch, uint32_t *out) {
    FATFS *fs = fp->fs;
    uint32_t c;
    if (fp->fptr == 0) {
        c = fp->sclust;
        if (c == 0) {
            if (!stretch) return FR_INT_ERR;
            c = create_chain(fs, 0);
            if (c != 0 && c != BAD_CLUSTER && c != DISK_FAIL) {
                fp->sclust = c;
                fp->flag |= FA_MODIFIED;
            }
        }
    } else {
        c = fp->cltbl ? clmt_clust(fp, fp->fptr) : 0;
        if (c == 0) c = stretch ? create_chain(fs, fp->clust) : get_fat(fs, fp->clust);
    }
    if (c == DISK_FAIL) return FR_DISK_ERR;
    if (c == 0 && stretch) {
        *out = 0;
        return FR_OK;
    }
    if (!clust_ok(fs, c)) return FR_INT_ERR;
    *out = c;
    return FR_OK;
}

FRESULT file_fail(FIL *fp, FRESULT res) {
    fp->err = (uint8_t)res;
    return res;
}

FRESULT write_zeros(FIL *fp, FSIZE_t n);

}  // namespace

FRESULT f_read(FIL *fp, void *buf, unsigned btr, unsigned *br) {
    if (br) *br = 0;
    FRESULT res = validate_fil(fp);
    if (res != FR_OK) return res;
    if (fp->err) return (FRESULT)fp->err;
    if (!(fp->flag & FA_READ)) return FR_DENIED;
    if (br == nullptr || (buf == nullptr && btr)) return FR_INVALID_PARAMETER;
    FATFS *fs = fp->fs;
    uint8_t *out = (uint8_t *)buf;
    FSIZE_t remain = fp->obj_size > fp->fptr ? fp->obj_size - fp->fptr : 0;
    if (btr > remain) btr = remain;
    uint32_t bcs = (uint32_t)fs->csize * SS;
    while (btr > 0) {
        if (fp->fptr % bcs == 0) {
            uint32_t c;
            res = next_clust(fp, false, &c);
            if (res != FR_OK) return file_fail(fp, res);
            fp->clust = c;
        }
        uint32_t csect = (fp->fptr / SS) & (fs->csize - 1);
        LBA_t sect = clst2sect(fs, fp->clust) + csect;
        unsigned n;
        if (fp->fptr % SS == 0 && btr >= SS) {
            unsigned cc = btr / SS;
            if (csect + cc > fs->csize) cc = fs->csize - csect;
            res = disk_rd(fs, out, sect, cc);
            if (res != FR_OK) return file_fail(fp, res);
            if (fs->wflag && fs->winsect >= sect && fs->winsect - sect < cc) {
                memcpy(out + (fs->winsect - sect) * SS, fs->win, SS);
            }
            n = cc * SS;
        } else {
            res = move_window(fs, sect);
            if (res != FR_OK) return file_fail(fp, res);
            uint32_t o = fp->fptr % SS;
            n = SS - o;
            if (n > btr) n = btr;
            memcpy(out, fs->win + o, n);
        }
        fp->fptr += n;
        out += n;
        *br += n;
        btr -= n;
        fp->sect = sect;
    }
    return FR_OK;
}

FRESULT f_write(FIL *fp, const void *buf, unsigned btw, unsigned *bw) {
    if (bw) *bw = 0;
    FRESULT res = validate_fil(fp);
    if (res != FR_OK) return res;
    if (fp->err) return (FRESULT)fp->err;
    if (!(fp->flag & FA_WRITE)) return FR_DENIED;
    if (bw == nullptr || (buf == nullptr && btw)) return FR_INVALID_PARAMETER;
    FATFS *fs = fp->fs;
    const uint8_t *in = (const uint8_t *)buf;
    if ((FSIZE_t)(fp->fptr + btw) < fp->fptr) btw = (unsigned)(0xFFFFFFFF - fp->fptr);
    uint32_t bcs = (uint32_t)fs->csize * SS;
    while (btw > 0) {
        if (fp->fptr % bcs == 0) {
            uint32_t c;
            res = next_clust(fp, true, &c);
            if (res != FR_OK) return file_fail(fp, res);
            if (c == 0) break;  // full
            fp->clust = c;
        }
        uint32_t csect = (fp->fptr / SS) & (fs->csize - 1);
        LBA_t sect = clst2sect(fs, fp->clust) + csect;
        unsigned n;
        if (fp->fptr % SS == 0 && btw >= SS) {
            unsigned cc = btw / SS;
            if (csect + cc > fs->csize) cc = fs->csize - csect;
            res = disk_wr(fs, in, sect, cc);
            if (res != FR_OK) return file_fail(fp, res);
            if (fs->winsect >= sect && fs->winsect - sect < cc) {
                memcpy(fs->win, in + (fs->winsect - sect) * SS, SS);
                fs->wflag = 0;
            }
            n = cc * SS;
        } else {
            // A sector wholly past the end need not be read first.
            uint32_t o = fp->fptr % SS;
            if (o == 0 && fp->fptr >= fp->obj_size && fs->winsect != sect) {
                res = sync_window(fs);
                if (res != FR_OK) return file_fail(fp, res);
                memset(fs->win, 0, SS);
                fs->winsect = sect;
            } else {
                res = move_window(fs, sect);
                if (res != FR_OK) return file_fail(fp, res);
            }
            n = SS - o;
            if (n > btw) n = btw;
            memcpy(fs->win + o, in, n);
            fs->wflag = 1;
        }
        fp->fptr += n;
        in += n;
        *bw += n;
        btw -= n;
        fp->sect = sect;
        if (fp->fptr > fp->obj_size) fp->obj_size = fp->fptr;
        fp->flag |= FA_MODIFIED;
    }
    return FR_OK;
}

FRESULT f_sync(FIL *fp) {
    FRESULT res = validate_fil(fp);
    if (res != FR_OK) return res;
    if (!(fp->flag & FA_MODIFIED)) return FR_OK;
    FATFS *fs = fp->fs;
    res = move_window(fs, fp->dir_sect);
    if (res != FR_OK) return file_fail(fp, res);
    uint8_t *e = fs->win + fp->dir_ofs;
    e[DIR_Attr] |= AM_ARC;
    st_clust(fs, e, fp->sclust);
    st32(e + DIR_FileSize, fp->obj_size);
    set_times(e, get_fattime(), false);
    fs->wflag = 1;
    res = sync_fs(fs);
    if (res == FR_OK) fp->flag &= (uint8_t)~FA_MODIFIED;
    return res;
}

FRESULT f_close(FIL *fp) {
    FRESULT res = validate_fil(fp);
    if (res != FR_OK) return res;
    if (fp->flag & FA_WRITE) res = f_sync(fp);
    lock_release(fp->fs, fp->lockid, (fp->flag & FA_WRITE) != 0);
    fp->fs = nullptr;
    return res;
}

FRESULT f_lseek(FIL *fp, FSIZE_t ofs) {
    FRESULT res = validate_fil(fp);
    if (res != FR_OK) return res;
    if (fp->err) return (FRESULT)fp->err;
    FATFS *fs = fp->fs;
    uint32_t bcs = (uint32_t)fs->csize * SS;
    if (ofs == CREATE_LINKMAP) {
        if (fp->cltbl == nullptr) return FR_INVALID_PARAMETER;
        uint32_t *tbl = fp->cltbl;
        uint32_t tlen = tbl[0];
        uint32_t ulen = 2;
        uint32_t need = (fp->obj_size + bcs - 1) / bcs;  // clusters the size covers
        uint32_t cl = fp->sclust;
        uint32_t *t = tbl + 1;
        uint32_t done = 0;
        if (need > 0 && !clust_ok(fs, cl)) return file_fail(fp, FR_INT_ERR);
        while (done < need) {
            uint32_t start = cl, ncl = 0;
            for (;;) {
                ncl++;
                done++;
                if (done >= need) break;
                uint32_t nx = get_fat(fs, cl);
                if (nx == DISK_FAIL) return file_fail(fp, FR_DISK_ERR);
                if (!clust_ok(fs, nx)) return file_fail(fp, FR_INT_ERR);  // chain shorter than the size
                bool run = nx == cl + 1;
                cl = nx;
                if (!run) break;
            }
            ulen += 2;
            if (ulen <= tlen) {
                *t++ = ncl;
                *t++ = start;
            }
        }
        tbl[0] = ulen;
        if (ulen > tlen) return FR_NOT_ENOUGH_CORE;  // also a table of fewer than 2 words
        *t = 0;
        return FR_OK;
    }
    FSIZE_t target = ofs;
    if (ofs > fp->obj_size) ofs = fp->obj_size;  // growing is done by writing zeros below
    FSIZE_t ifptr = fp->fptr;
    fp->fptr = 0;
    if (ofs > 0) {
        uint32_t c;
        if (fp->cltbl && (c = clmt_clust(fp, ofs - 1)) != 0 && clust_ok(fs, c)) {
            fp->clust = c;
            fp->fptr = ofs;
        } else {
            FSIZE_t pos;
            if (ifptr > 0 && (ofs - 1) / bcs >= (ifptr - 1) / bcs) {
                pos = (ifptr - 1) / bcs * bcs;
                c = fp->clust;
            } else {
                c = fp->sclust;
                pos = 0;
            }
            if (!clust_ok(fs, c)) return file_fail(fp, FR_INT_ERR);
            while (ofs - pos > bcs) {
                uint32_t nx = get_fat(fs, c);
                if (nx == DISK_FAIL) return file_fail(fp, FR_DISK_ERR);
                if (!clust_ok(fs, nx)) return file_fail(fp, FR_INT_ERR);
                c = nx;
                pos += bcs;
            }
            fp->clust = c;
            fp->fptr = ofs;
        }
    }
    if (target > ofs && (fp->flag & FA_WRITE)) {
        return write_zeros(fp, target - ofs);
    }
    return FR_OK;
}

namespace {

FRESULT write_zeros(FIL *fp, FSIZE_t n) {
    static const uint8_t zeros[FAT_SECTOR_SIZE] = {};
    while (n > 0) {
        unsigned k = n > SS ? SS : (unsigned)n;
        unsigned bw;
        FRESULT res = f_write(fp, zeros, k, &bw);
        if (res != FR_OK) return res;
        if (bw < k) return FR_OK;  // full: the position shows how far it got
        n -= k;
    }
    return FR_OK;
}

}  // namespace

FRESULT f_truncate(FIL *fp) {
    FRESULT res = validate_fil(fp);
    if (res != FR_OK) return res;
    if (fp->err) return (FRESULT)fp->err;
    if (!(fp->flag & FA_WRITE)) return FR_DENIED;
    if (fp->fptr >= fp->obj_size) return FR_OK;
    FATFS *fs = fp->fs;
    if (fp->fptr == 0) {
        if (fp->sclust != 0) {
            res = remove_chain(fs, fp->sclust, 0);
            fp->sclust = 0;
        }
    } else {
        uint32_t nx = get_fat(fs, fp->clust);
        if (nx == DISK_FAIL) res = FR_DISK_ERR;
        else if (nx == BAD_CLUSTER) res = FR_INT_ERR;
        else if (clust_ok(fs, nx)) res = remove_chain(fs, nx, fp->clust);
    }
    if (res != FR_OK) return file_fail(fp, res);
    if (fp->cltbl && fp->cltbl[0] >= 2) fp->cltbl[1] = 0;  // the map may name freed clusters
    fp->obj_size = fp->fptr;
    fp->flag |= FA_MODIFIED;
    return FR_OK;
}

// ==== directories

FRESULT f_opendir(FATFS *fs, DIR *dp, const char *path) {
    if (dp == nullptr || path == nullptr) return FR_INVALID_OBJECT;
    dp->fs = nullptr;
    FRESULT res = check_mounted(fs);
    if (res != FR_OK) return res;
    DJ dj;
    init_dj(&dj, fs);
    res = follow_path(&dj, path);
    if (res == FR_NO_FILE) res = FR_NO_PATH;
    if (res != FR_OK) return res;
    uint32_t c = dj.sclust;
    if (!(dj.fn[11] & NS_NONAME)) {
        uint8_t *e = dj_ent(&dj);
        if (!(e[DIR_Attr] & AM_DIR)) return FR_NO_PATH;
        res = dir_target(fs, e, &c, false);
        if (res != FR_OK) return res;
    }
    dj.sclust = c;
    res = dir_sdi(&dj, 0);
    if (res != FR_OK) return res;
    int slot = lock_take(fs, c, 0xFFFFFFFF, false, dp);
    if (slot < 0) return FR_TOO_MANY_OPEN_FILES;
    dp->fs = fs;
    dp->id = fs->id;
    dp->lockid = (uint8_t)slot;
    dp->sclust = c;
    dp->clust = dj.clust;
    dp->sect = dj.sect;
    dp->dptr = 0;
    dp->blk_ofs = 0xFFFFFFFF;
    return FR_OK;
}

FRESULT f_readdir(DIR *dp, FILINFO *fno) {
    FRESULT res = validate_dir(dp);
    if (res != FR_OK) return res;
    DJ dj;
    init_dj(&dj, dp->fs);
    dj.sclust = dp->sclust;
    if (fno == nullptr) {
        res = dir_sdi(&dj, 0);
    } else {
        dj.clust = dp->clust;
        dj.sect = dp->sect;
        dj.dptr = dp->dptr;
        res = dir_read(&dj, false);
        if (res == FR_NO_FILE) {
            fno->fname[0] = 0;
            fno->altname[0] = 0;
            dj.sect = 0;
            res = FR_OK;
        } else if (res == FR_OK) {
            get_fileinfo(&dj, fno);
            res = dir_next(&dj, false);
            if (res == FR_NO_FILE) res = FR_OK;
        }
    }
    if (res == FR_OK) {
        dp->clust = dj.clust;
        dp->sect = dj.sect;
        dp->dptr = dj.dptr;
    }
    return res;
}

FRESULT f_closedir(DIR *dp) {
    FRESULT res = validate_dir(dp);
    if (res != FR_OK) return res;
    lock_release(dp->fs, dp->lockid, false);
    dp->fs = nullptr;
    return FR_OK;
}

// ==== names

FRESULT f_stat(FATFS *fs, const char *path, FILINFO *fno) {
    FRESULT res = check_mounted(fs);
    if (res != FR_OK) return res;
    if (path == nullptr) return FR_INVALID_NAME;
    DJ dj;
    init_dj(&dj, fs);
    res = follow_path(&dj, path);
    if (res != FR_OK) return res;
    if (dj.fn[11] & NS_NONAME) return FR_INVALID_NAME;
    if (fno) {
        load_lfn(&dj);
        res = move_window(fs, dj.sect);
        if (res != FR_OK) return res;
        get_fileinfo(&dj, fno);
    }
    return FR_OK;
}

namespace {

// Is directory `c` empty (no live entry but the dot entries)?
FRESULT dir_empty(FATFS *fs, uint32_t c) {
    DJ dj;
    init_dj(&dj, fs);
    dj.sclust = c;
    FRESULT res = dir_sdi(&dj, 0);
    if (res != FR_OK) return res;
    for (;;) {
        res = move_window(fs, dj.sect);
        if (res != FR_OK) return res;
        uint8_t *e = dj_ent(&dj);
        if (e[0] == 0) return FR_OK;
        if (e[0] != DDEM && (e[DIR_Attr] & AM_MASK) != AM_LFN && !is_dot_entry(e)) return FR_DENIED;
        res = dir_next(&dj, false);
        if (res == FR_NO_FILE) return FR_OK;
        if (res != FR_OK) return res;
    }
}

}  // namespace

FRESULT f_unlink(FATFS *fs, const char *path) {
    FRESULT res = check_writable(fs);
    if (res != FR_OK) return res;
    if (path == nullptr) return FR_INVALID_NAME;
    DJ dj;
    init_dj(&dj, fs);
    res = follow_path(&dj, path);
    if (res != FR_OK) return res;
    if (dj.fn[11] & NS_NONAME) return FR_INVALID_NAME;
    if (is_locked(fs, dj.sclust, dj.dptr)) return FR_LOCKED;
    uint8_t *e = dj_ent(&dj);
    if (e[DIR_Attr] & AM_RDO) return FR_DENIED;
    uint32_t c = ld_clust(fs, e);
    if (e[DIR_Attr] & AM_DIR) {
        uint32_t dc;
        res = dir_target(fs, e, &dc, false);
        if (res != FR_OK) return res;
        if (dc == fs->cdir || dc == 0) return FR_DENIED;
        if (is_locked(fs, dc, 0xFFFFFFFF)) return FR_LOCKED;
        res = dir_empty(fs, dc);
        if (res != FR_OK) return res;
    }
    res = dir_remove(&dj);
    if (res != FR_OK) return res;
    if (clust_ok(fs, c)) {  // an entry with a bad cluster number only goes
        res = remove_chain(fs, c, 0);
        if (res != FR_OK) return res;
    }
    return sync_fs(fs);
}

FRESULT f_mkdir(FATFS *fs, const char *path) {
    FRESULT res = check_writable(fs);
    if (res != FR_OK) return res;
    if (path == nullptr) return FR_INVALID_NAME;
    DJ dj;
    init_dj(&dj, fs);
    res = follow_path(&dj, path);
    if (res == FR_OK) return (dj.fn[11] & NS_NONAME) ? FR_INVALID_NAME : FR_EXIST;
    if (res != FR_NO_FILE) return res;
    uint32_t dcl = create_chain(fs, 0);
    if (dcl == 0) return FR_DENIED;
    if (dcl == DISK_FAIL) return FR_DISK_ERR;
    if (dcl == BAD_CLUSTER) return FR_INT_ERR;
    uint32_t tm = get_fattime();
    res = clear_cluster(fs, dcl);
    if (res == FR_OK) {
        // The first sector holds "." and "..".
        res = move_window(fs, clst2sect(fs, dcl));
    }
    if (res == FR_OK) {
        uint8_t *e = fs->win;
        memset(e, ' ', 11);
        e[0] = '.';
        e[DIR_Attr] = AM_DIR;
        set_times(e, tm, true);
        st_clust(fs, e, dcl);
        memcpy(e + SZDIRE, e, SZDIRE);
        e[SZDIRE + 1] = '.';
        st_clust(fs, e + SZDIRE, dj.sclust);
        fs->wflag = 1;
        res = dir_register(&dj);
    }
    if (res == FR_OK) {
        res = move_window(fs, dj.sect);
    }
    if (res == FR_OK) {
        uint8_t *e = dj_ent(&dj);
        set_times(e, tm, true);
        st_clust(fs, e, dcl);
        e[DIR_Attr] = AM_DIR;
        fs->wflag = 1;
        return sync_fs(fs);
    }
    remove_chain(fs, dcl, 0);
    return res;
}

FRESULT f_rename(FATFS *fs, const char *path_old, const char *path_new) {
    FRESULT res = check_writable(fs);
    if (res != FR_OK) return res;
    if (path_old == nullptr || path_new == nullptr) return FR_INVALID_NAME;
    DJ djo;
    init_dj(&djo, fs);
    res = follow_path(&djo, path_old);
    if (res != FR_OK) return res;
    if (djo.fn[11] & NS_NONAME) return FR_INVALID_NAME;
    if (is_locked(fs, djo.sclust, djo.dptr)) return FR_LOCKED;
    uint8_t buf[SZDIRE];
    memcpy(buf, dj_ent(&djo), SZDIRE);
    bool is_dir = (buf[DIR_Attr] & AM_DIR) != 0;
    uint32_t moved = 0;
    if (is_dir) {
        res = dir_target(fs, buf, &moved, false);
        if (res != FR_OK) return res;
    }
    DJ djn;
    init_dj(&djn, fs);
    res = follow_path(&djn, path_new);
    if (res == FR_OK) {
        if (djn.fn[11] & NS_NONAME) return FR_INVALID_NAME;
        if (!(djn.sclust == djo.sclust && djn.dptr == djo.dptr)) return FR_EXIST;
        res = FR_NO_FILE;  // the same entry: a new spelling of its name
    }
    if (res != FR_NO_FILE) return res;
    if (is_dir) {
        // The new parent must not be the directory or inside it.
        uint32_t c = djn.sclust;
        for (unsigned depth = 0; c != 0; depth++) {
            if (c == moved || depth > 4096) return FR_INVALID_NAME;
            res = dir_parent(fs, c, &c);
            if (res != FR_OK) return res;
        }
    }
    res = dir_register(&djn);
    if (res != FR_OK) return res;
    res = move_window(fs, djn.sect);
    if (res != FR_OK) return res;
    uint8_t *e = dj_ent(&djn);
    uint8_t nt = e[DIR_NTres];
    memcpy(e + DIR_Attr, buf + DIR_Attr, SZDIRE - DIR_Attr);
    e[DIR_NTres] = (uint8_t)((buf[DIR_NTres] & ~(NT_BODY | NT_EXT)) | nt);
    if (!(e[DIR_Attr] & AM_DIR)) e[DIR_Attr] |= AM_ARC;
    fs->wflag = 1;
    if (is_dir && djn.sclust != djo.sclust) {
        DJ dd;
        init_dj(&dd, fs);
        dd.sclust = moved;
        res = dir_sdi(&dd, SZDIRE);
        if (res == FR_OK) res = move_window(fs, dd.sect);
        if (res != FR_OK) return res;
        uint8_t *de = dj_ent(&dd);
        if (memcmp(de, "..         ", 11) == 0) {
            st_clust(fs, de, djn.sclust);
            fs->wflag = 1;
        }
    }
    // The old entry did not move: registering only fills free entries.
    res = dir_remove(&djo);
    if (res != FR_OK) return res;
    return sync_fs(fs);
}

FRESULT f_chdir(FATFS *fs, const char *path) {
    FRESULT res = check_mounted(fs);
    if (res != FR_OK) return res;
    if (path == nullptr) return FR_INVALID_NAME;
    DJ dj;
    init_dj(&dj, fs);
    res = follow_path(&dj, path);
    if (res == FR_NO_FILE) res = FR_NO_PATH;
    if (res != FR_OK) return res;
    uint32_t c = dj.sclust;
    if (!(dj.fn[11] & NS_NONAME)) {
        uint8_t *e = dj_ent(&dj);
        if (!(e[DIR_Attr] & AM_DIR)) return FR_NO_PATH;
        res = dir_target(fs, e, &c, false);
        if (res != FR_OK) return res;
    }
    fs->cdir = c;
    return FR_OK;
}

FRESULT f_getcwd(FATFS *fs, char *buf, unsigned len) {
    FRESULT res = check_mounted(fs);
    if (res != FR_OK) return res;
    if (buf == nullptr || len == 0) return FR_NOT_ENOUGH_CORE;
    // Build the path backwards from the end of the buffer.
    unsigned pos = len - 1;
    buf[pos] = 0;
    uint32_t c = fs->cdir;
    char name[FAT_NAME_BUF];
    for (unsigned depth = 0; c != 0; depth++) {
        if (depth > 4096) return FR_INT_ERR;
        uint32_t parent;
        res = dir_parent(fs, c, &parent);
        if (res != FR_OK) return res;
        DJ dj;
        init_dj(&dj, fs);
        dj.sclust = parent;
        res = dir_sdi(&dj, 0);
        if (res != FR_OK) return res;
        bool found = false;
        for (;;) {
            res = dir_read(&dj, false);
            if (res == FR_NO_FILE) break;
            if (res != FR_OK) return res;
            uint8_t *e = dj_ent(&dj);
            if ((e[DIR_Attr] & AM_DIR) && ld_clust(fs, e) == c) {
                if (!(dj.lfn_ok && utf16_to_utf8(fs->lfnbuf, lfn_len(fs->lfnbuf), name, sizeof name) >= 0)) {
                    sfn_text(e, name, sizeof name, true);
                }
                found = true;
                break;
            }
            res = dir_next(&dj, false);
            if (res == FR_NO_FILE) break;
            if (res != FR_OK) return res;
        }
        if (!found) return FR_INT_ERR;
        unsigned n = (unsigned)strlen(name);
        if (n + 1 > pos) return FR_NOT_ENOUGH_CORE;
        pos -= n;
        memcpy(buf + pos, name, n);
        buf[--pos] = '/';
        c = parent;
    }
    if (pos == len - 1) {
        if (len < 2) return FR_NOT_ENOUGH_CORE;
        buf[0] = '/';
        buf[1] = 0;
        return FR_OK;
    }
    memmove(buf, buf + pos, len - pos);
    return FR_OK;
}

FRESULT f_utime(FATFS *fs, const char *path, const FILINFO *fno) {
    FRESULT res = check_writable(fs);
    if (res != FR_OK) return res;
    if (path == nullptr || fno == nullptr) return FR_INVALID_PARAMETER;
    DJ dj;
    init_dj(&dj, fs);
    res = follow_path(&dj, path);
    if (res != FR_OK) return res;
    if (dj.fn[11] & NS_NONAME) return FR_INVALID_NAME;
    uint8_t *e = dj_ent(&dj);
    st16(e + DIR_ModTime, fno->ftime);
    st16(e + DIR_ModDate, fno->fdate);
    fs->wflag = 1;
    return sync_fs(fs);
}

namespace {

// The label entry of the root, if there is one (position on it).
FRESULT find_label(FATFS *fs, DJ *dj) {
    init_dj(dj, fs);
    FRESULT res = dir_sdi(dj, 0);
    if (res != FR_OK) return res;
    return dir_read(dj, true);
}

LBA_t label_field(const FATFS *fs) { return fs->fs_type == FS_FAT32 ? BS_VolLab32 : BS_VolLab; }

}  // namespace

FRESULT f_getlabel(FATFS *fs, char *label, unsigned len, uint32_t *vsn) {
    FRESULT res = check_mounted(fs);
    if (res != FR_OK) return res;
    if (label) {
        if (len == 0) return FR_NOT_ENOUGH_CORE;
        DJ dj;
        res = find_label(fs, &dj);
        label[0] = 0;
        if (res == FR_OK) {
            const uint8_t *e = dj_ent(&dj);
            uint16_t w[11];
            size_t n = 0;
            for (int i = 0; i < 11; i++) w[n++] = oem_to_uni(i == 0 && e[0] == RDDEM ? DDEM : e[i]);
            while (n > 0 && w[n - 1] == ' ') n--;
            if (utf16_to_utf8(w, n, label, len) < 0) return FR_NOT_ENOUGH_CORE;
        } else if (res != FR_NO_FILE) {
            return res;
        }
    }
    if (vsn) {
        res = move_window(fs, fs->volbase);
        if (res != FR_OK) return res;
        *vsn = ld32(fs->win + (fs->fs_type == FS_FAT32 ? BS_VolID32 : BS_VolID));
    }
    return FR_OK;
}

FRESULT f_setlabel(FATFS *fs, const char *label) {
    FRESULT res = check_writable(fs);
    if (res != FR_OK) return res;
    if (label == nullptr) return FR_INVALID_NAME;
    uint8_t vn[11];
    memset(vn, ' ', 11);
    unsigned n = 0;
    const char *p = label;
    while (*p) {
        uint32_t cp = utf8_next(&p);
        if (cp == 0xFFFFFFFF || cp > 0xFFFF) return FR_INVALID_NAME;
        uint8_t oc = uni_to_oem(wtoupper((uint16_t)cp));
        if (oc == 0 || (oc < 0x80 && (!sfn_char_ok(oc) || oc == '.')) || n >= 11) return FR_INVALID_NAME;
        vn[n++] = oc;
    }
    while (n > 0 && vn[n - 1] == ' ') n--;
    if (n > 0 && vn[0] == ' ') return FR_INVALID_NAME;
    if (vn[0] == DDEM) vn[0] = RDDEM;
    DJ dj;
    res = find_label(fs, &dj);
    if (res == FR_OK) {
        uint8_t *e = dj_ent(&dj);
        if (n == 0) {
            e[DIR_Name] = DDEM;
        } else {
            memcpy(e, vn, 11);
            set_times(e, get_fattime(), false);
        }
        fs->wflag = 1;
    } else if (res == FR_NO_FILE) {
        if (n > 0) {
            init_dj(&dj, fs);
            res = dir_alloc(&dj, 1);
            if (res != FR_OK) return res;
            uint8_t *e = dj_ent(&dj);
            memset(e, 0, SZDIRE);
            memcpy(e, vn, 11);
            e[DIR_Attr] = AM_VOL;
            set_times(e, get_fattime(), false);
            fs->wflag = 1;
        }
    } else {
        return res;
    }
    // The boot sector keeps a copy, which checkers compare.
    res = move_window(fs, fs->volbase);
    if (res != FR_OK) return res;
    if (fs->win[fs->fs_type == FS_FAT32 ? BS_BootSig32 : BS_BootSig] == 0x29) {
        LBA_t backup = fs->fs_type == FS_FAT32 ? ld16(fs->win + BPB_BkBootSec32) : 0;
        for (int copy = 0; copy < 2; copy++) {
            if (n == 0) memcpy(fs->win + label_field(fs), "NO NAME    ", 11);
            else memcpy(fs->win + label_field(fs), vn, 11);
            fs->wflag = 1;
            // FAT32 keeps a backup of the boot sector in the reserved area.
            if (copy == 1 || backup == 0 || fs->volbase + backup >= fs->fatbase) break;
            res = move_window(fs, fs->volbase + backup);
            if (res != FR_OK) return res;
            if (ld16(fs->win + BS_55AA) != 0xAA55) break;
        }
    }
    return sync_fs(fs);
}

// ==== formatting

FRESULT f_mkfs(FATFS *fs, const MKFS_PARM *opt, void *work, unsigned len) {
    if (fs == nullptr) return FR_INVALID_DRIVE;
    if (work == nullptr || len < SS) return FR_NOT_ENOUGH_CORE;
    DSTATUS st = 0;
    if (disk_ioctl(fs->drv, IOCTL_INIT, &st) != RES_OK || (st & (STA_NOINIT | STA_NODISK))) return FR_NOT_READY;
    if (st & STA_PROTECT) return FR_WRITE_PROTECTED;
    LBA_t n_dev;
    FRESULT res = device_size(fs, &n_dev);
    if (res != FR_OK) return res;
    MKFS_PARM defaults = {FM_ANY, 0, 0, 0, 0};
    if (opt == nullptr) opt = &defaults;
    uint8_t fmt = opt->fmt & FM_ANY;
    if (fmt == 0 || fmt == FM_EXFAT) return FR_INVALID_PARAMETER;
    uint32_t n_fat = opt->n_fat == 0 ? 1 : opt->n_fat;
    if (n_fat > 2) return FR_INVALID_PARAMETER;
    uint32_t align = opt->align == 0 ? 1 : opt->align;
    if ((align & (align - 1)) || align > 32768) return FR_INVALID_PARAMETER;
    uint32_t n_root = opt->n_root == 0 ? 512 : opt->n_root;
    if (n_root > 0x7FF0 || n_root % 16) return FR_INVALID_PARAMETER;
    uint32_t au = opt->au_size;
    if (au & (au - 1)) return FR_INVALID_PARAMETER;
    au /= SS;
    if (opt->au_size != 0 && (au == 0 || au > 128)) return FR_INVALID_PARAMETER;
    uint8_t *buf = (uint8_t *)work;
    unsigned buf_sects = len / SS;
    // From here on the old volume is gone.
    fs->fs_type = 0;
    fs->id++;
    memset(fs->open, 0, sizeof fs->open);
    fs->n_sectors = n_dev;
    fs->winsect = NO_SECTOR;
    fs->wflag = 0;

    // The volume's place: the whole device, a new partition, or one that exists.
    LBA_t b_vol, sz_vol;
    bool make_table = false;
    if (fs->part != 0) {
        if (fs->part > 4) return FR_INVALID_DRIVE;
        res = disk_rd(fs, buf, 0, 1);
        if (res != FR_OK) return res;
        const uint8_t *pe = buf + MBR_Table + 16 * (fs->part - 1);
        if (ld16(buf + BS_55AA) != 0xAA55 || pe[4] == 0) return FR_MKFS_ABORTED;
        b_vol = ld32(pe + 8);
        sz_vol = ld32(pe + 12);
        if (b_vol == 0 || b_vol >= fs->n_sectors || sz_vol > fs->n_sectors - b_vol) return FR_MKFS_ABORTED;
    } else if (opt->fmt & FM_SFD) {
        b_vol = 0;
        sz_vol = fs->n_sectors;
    } else {
        b_vol = fs->n_sectors >= 0x20000 ? 2048 : 63;
        if (fs->n_sectors <= b_vol) return FR_MKFS_ABORTED;
        sz_vol = fs->n_sectors - b_vol;
        make_table = true;
    }
    if (sz_vol < 128) return FR_MKFS_ABORTED;

    // Choose the type and the cluster size, and lay out the volume.
    uint8_t type = 0;
    uint32_t pau = 0, sz_rsv = 0, sz_fat = 0, sz_dir = 0, n_clst = 0;
    LBA_t tsect = sz_vol;
    bool try32 = (fmt & FM_FAT32) && (!(fmt & FM_FAT) || sz_vol >= 0x100000);
    for (int attempt = 0; attempt < 2 && type == 0; attempt++, try32 = !try32) {
        if (try32 ? !(fmt & FM_FAT32) : !(fmt & FM_FAT)) continue;
        if (try32) {
            pau = au;
            if (pau == 0) {
                pau = sz_vol < 0x20000 ? 1 : sz_vol < 0x1000000 ? 8 : sz_vol < 0x2000000 ? 16 : sz_vol < 0x4000000 ? 32 : 64;
            }
            for (;;) {
                sz_rsv = 32;
                sz_dir = 0;
                uint32_t est = (sz_vol - sz_rsv) / pau;
                sz_fat = (uint32_t)((((uint64_t)est + 2) * 4 + SS - 1) / SS);
                uint32_t pad = (uint32_t)((align - ((uint64_t)b_vol + sz_rsv + (uint64_t)sz_fat * n_fat) % align) % align);
                sz_rsv += pad;
                if ((uint64_t)sz_rsv + (uint64_t)sz_fat * n_fat >= sz_vol) {
                    n_clst = 0;
                } else {
                    n_clst = (uint32_t)((sz_vol - sz_rsv - (uint64_t)sz_fat * n_fat) / pau);
                }
                if (n_clst > MAX_FAT16 && n_clst <= MAX_FAT32) {
                    type = FS_FAT32;
                    break;
                }
                if (n_clst > MAX_FAT32 && au == 0 && pau < 128) {
                    pau <<= 1;
                    continue;
                }
                if (n_clst <= MAX_FAT16 && au == 0 && pau > 1) {
                    pau >>= 1;
                    continue;
                }
                break;
            }
        } else {
            pau = au;
            if (pau == 0) {
                pau = 1;
                while (sz_vol / pau > 32768 && pau < 128) pau <<= 1;
            }
            for (;;) {
                sz_rsv = 1;
                sz_dir = n_root * SZDIRE / SS;
                if (sz_rsv + sz_dir + 2 * n_fat >= sz_vol) break;
                uint32_t est = (sz_vol - sz_rsv - sz_dir) / pau;
                uint32_t fat_n[2], clst_n[2], rsv_n[2];
                for (int t = 0; t < 2; t++) {  // 0: FAT12 layout, 1: FAT16
                    uint64_t e2 = (uint64_t)est + 2;
                    uint32_t f = (uint32_t)(t == 0 ? ((e2 * 3 + 1) / 2 + SS - 1) / SS : (e2 * 2 + SS - 1) / SS);
                    // The padding that aligns the data area goes into the reserved sectors.
                    uint32_t pad = (uint32_t)((align - ((uint64_t)b_vol + 1 + (uint64_t)f * n_fat + sz_dir) % align) % align);
                    rsv_n[t] = 1 + pad;
                    uint64_t sys = (uint64_t)rsv_n[t] + (uint64_t)f * n_fat + sz_dir;
                    fat_n[t] = f;
                    clst_n[t] = sys >= sz_vol ? 0 : (uint32_t)((sz_vol - sys) / pau);
                }
                if (clst_n[1] > MAX_FAT16) {
                    if (au == 0 && pau < 128) {
                        pau <<= 1;
                        continue;
                    }
                    break;
                }
                if (clst_n[1] > MAX_FAT12) {
                    type = FS_FAT16;
                    sz_fat = fat_n[1];
                    sz_rsv = rsv_n[1];
                    n_clst = clst_n[1];
                } else {
                    // FAT12; a layout holding more clusters than FAT12 can
                    // number leaves the end of the volume unused.
                    type = FS_FAT12;
                    sz_fat = fat_n[0];
                    sz_rsv = rsv_n[0];
                    n_clst = clst_n[0];
                    if (n_clst > MAX_FAT12) {
                        n_clst = MAX_FAT12;
                        tsect = sz_rsv + sz_fat * n_fat + sz_dir + n_clst * pau;
                    }
                }
                break;
            }
        }
    }
    if (type == 0 || n_clst < 16) return FR_MKFS_ABORTED;
    if (type == FS_FAT32) tsect = sz_vol;

    // Boot sector.
    uint32_t vsn = make_volid();
    memset(buf, 0, SS);
    memcpy(buf + BS_JmpBoot, type == FS_FAT32 ? "\xEB\x58\x90" "MSDOS5.0" : "\xEB\x3C\x90" "MSDOS5.0", 11);
    st16(buf + BPB_BytsPerSec, SS);
    buf[BPB_SecPerClus] = (uint8_t)pau;
    st16(buf + BPB_RsvdSecCnt, (uint16_t)sz_rsv);
    buf[BPB_NumFATs] = (uint8_t)n_fat;
    st16(buf + BPB_RootEntCnt, (uint16_t)(type == FS_FAT32 ? 0 : n_root));
    if (tsect < 0x10000 && type != FS_FAT32) st16(buf + BPB_TotSec16, (uint16_t)tsect);
    else st32(buf + BPB_TotSec32, tsect);
    buf[BPB_Media] = 0xF8;
    st16(buf + BPB_SecPerTrk, 63);
    st16(buf + BPB_NumHeads, 255);
    st32(buf + BPB_HiddSec, b_vol);
    if (type == FS_FAT32) {
        st32(buf + BPB_FATSz32, sz_fat);
        st32(buf + BPB_RootClus32, 2);
        st16(buf + BPB_FSInfo32, 1);
        st16(buf + BPB_BkBootSec32, 6);
        buf[BS_DrvNum32] = 0x80;
        buf[BS_BootSig32] = 0x29;
        st32(buf + BS_VolID32, vsn);
        memcpy(buf + BS_VolLab32, "NO NAME    FAT32   ", 19);
    } else {
        st16(buf + BPB_FATSz16, (uint16_t)sz_fat);
        buf[BS_DrvNum] = 0x80;
        buf[BS_BootSig] = 0x29;
        st32(buf + BS_VolID, vsn);
        memcpy(buf + BS_VolLab, type == FS_FAT12 ? "NO NAME    FAT12   " : "NO NAME    FAT16   ", 19);
    }
    st16(buf + BS_55AA, 0xAA55);
    res = disk_wr(fs, buf, b_vol, 1);
    if (res != FR_OK) return res;
    if (type == FS_FAT32) {
        res = disk_wr(fs, buf, b_vol + 6, 1);
        if (res != FR_OK) return res;
        memset(buf, 0, SS);
        st32(buf + FSI_LeadSig, 0x41615252);
        st32(buf + FSI_StrucSig, 0x61417272);
        st32(buf + FSI_Free_Count, n_clst - 1);
        st32(buf + FSI_Nxt_Free, 2);
        st32(buf + BS_55AA - 2, 0xAA550000);
        res = disk_wr(fs, buf, b_vol + 7, 1);
        if (res == FR_OK) res = disk_wr(fs, buf, b_vol + 1, 1);
        if (res != FR_OK) return res;
    }

    // FATs, then the root directory, all zero but the first FAT entries.
    LBA_t sect = b_vol + sz_rsv;
    for (uint32_t i = 0; i < n_fat; i++) {
        memset(buf, 0, (size_t)buf_sects * SS);
        if (type == FS_FAT32) {
            st32(buf + 0, 0x0FFFFFF8);
            st32(buf + 4, 0x0FFFFFFF);
            st32(buf + 8, 0x0FFFFFFF);
        } else {
            st32(buf, type == FS_FAT12 ? 0x00FFFFF8 : 0xFFFFFFF8);
        }
        uint32_t left = sz_fat;
        while (left > 0) {
            unsigned k = left > buf_sects ? buf_sects : left;
            res = disk_wr(fs, buf, sect, k);
            if (res != FR_OK) return res;
            memset(buf, 0, SS);
            sect += k;
            left -= k;
        }
    }
    memset(buf, 0, (size_t)buf_sects * SS);
    uint32_t left = type == FS_FAT32 ? pau : sz_dir;
    while (left > 0) {
        unsigned k = left > buf_sects ? buf_sects : left;
        res = disk_wr(fs, buf, sect, k);
        if (res != FR_OK) return res;
        sect += k;
        left -= k;
    }

    if (make_table) {
        memset(buf, 0, SS);
        uint8_t *pe = buf + MBR_Table;
        pe[0] = 0x00;
        pe[1] = 0xFE; pe[2] = 0xFF; pe[3] = 0xFF;
        pe[4] = type == FS_FAT32 ? 0x0C : type == FS_FAT12 ? 0x01 : tsect < 0x10000 ? 0x04 : 0x06;
        pe[5] = 0xFE; pe[6] = 0xFF; pe[7] = 0xFF;
        st32(pe + 8, b_vol);
        st32(pe + 12, sz_vol);
        st16(buf + BS_55AA, 0xAA55);
        res = disk_wr(fs, buf, 0, 1);
        if (res != FR_OK) return res;
    }
    return disk_ioctl(fs->drv, CTRL_SYNC, nullptr) == RES_OK ? FR_OK : FR_DISK_ERR;
}
