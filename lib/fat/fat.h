// The board's FAT module: FAT12, FAT16 and FAT32 volumes on 512-byte
// sectors, long names (UTF-8 at this interface, code page 437 short names),
// volume labels, relative paths with a current directory per volume, a
// cluster map for fast seeks, and a table of open objects that keeps two
// writers (or a writer and a remove) off one file. exFAT is not supported.
//
// This header is the module's only door. A volume is a FATFS record the
// caller owns: it sets `drv` (handed back to the disk callbacks of
// lib/fat/diskio.h) and `part`, then calls f_mount. Every other call takes
// the volume record (or a FIL or DIR bound to it) and a path inside that
// volume. Paths use '/' (or '\\'); a leading '/' starts at the root, any
// other path at the volume's current directory; "." and ".." work.
//
// The volume's contents are never trusted: a damaged or crafted volume
// gives FR_NO_FILESYSTEM or FR_INT_ERR, never a read or write outside the
// device, a loop that does not end, or cross-linked clusters.
//
// The module keeps no state of its own outside the records; it is not
// re-entrant (one call at a time per volume) and allocates nothing.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lib/fat/diskio.h"

typedef uint32_t FSIZE_t;  // file sizes and offsets (no exFAT: 32 bits)

#define FAT_SECTOR_SIZE 512
#define FAT_MAX_LFN 255  // UTF-16 code units of a long name
// Bytes of a name as UTF-8: 255 code units need at most 3 bytes each.
#define FAT_NAME_BUF (FAT_MAX_LFN * 3 + 1)
// Open files and directories per volume.
#define FAT_OPEN_MAX 16

typedef enum {
    FR_OK = 0,                // done
    FR_DISK_ERR = 1,          // a disk callback failed
    FR_INT_ERR = 2,           // the volume's structures are damaged
    FR_NOT_READY = 3,         // the device does not work
    FR_NO_FILE = 4,           // no such file
    FR_NO_PATH = 5,           // no such directory on the way
    FR_INVALID_NAME = 6,      // the path is not valid
    FR_DENIED = 7,            // not allowed (full volume, full directory,
                              // read-only entry, directory not empty)
    FR_EXIST = 8,             // the name exists already
    FR_INVALID_OBJECT = 9,    // the FIL/DIR is not open, or its volume changed
    FR_WRITE_PROTECTED = 10,  // the device is write-protected
    FR_INVALID_DRIVE = 11,    // no volume record
    FR_NOT_ENABLED = 12,      // the volume is not mounted
    FR_NO_FILESYSTEM = 13,    // no valid FAT volume
    FR_MKFS_ABORTED = 14,     // f_mkfs: the asked format does not fit
    FR_TIMEOUT = 15,          // (not produced)
    FR_LOCKED = 16,           // the object is open
    FR_NOT_ENOUGH_CORE = 17,  // a caller's buffer or table is too small
    FR_TOO_MANY_OPEN_FILES = 18,  // the open-object table is full
    FR_INVALID_PARAMETER = 19,    // bad argument
} FRESULT;

// FAT types (FATFS::fs_type).
#define FS_FAT12 1
#define FS_FAT16 2
#define FS_FAT32 3

// Attribute bits.
#define AM_RDO 0x01  // read-only
#define AM_HID 0x02  // hidden
#define AM_SYS 0x04  // system
#define AM_VOL 0x08  // volume label (internal)
#define AM_DIR 0x10  // directory
#define AM_ARC 0x20  // archive

// f_open modes.
#define FA_READ 0x01
#define FA_WRITE 0x02
#define FA_OPEN_EXISTING 0x00
#define FA_CREATE_NEW 0x04
#define FA_CREATE_ALWAYS 0x08
#define FA_OPEN_ALWAYS 0x10
#define FA_OPEN_APPEND 0x30

// f_mkfs formats.
#define FM_FAT 0x01    // FAT12 or FAT16, whichever the size gives
#define FM_FAT32 0x02  // FAT32
#define FM_EXFAT 0x04  // not supported: alone it gives FR_INVALID_PARAMETER
#define FM_ANY 0x07    // FAT12/16 when it fits, else FAT32
#define FM_SFD 0x08    // no partition table: the volume starts at sector 0

// f_lseek offset that builds the fast-seek cluster map (below).
#define CREATE_LINKMAP ((FSIZE_t)0xFFFFFFFF)

// One entry of the open-object table.
typedef struct {
    uint32_t key_clust;  // files: start cluster of the directory holding the
                         // entry; directories: their own start cluster
    uint32_t key_ofs;    // files: byte offset of the entry in it;
                         // directories: 0xFFFFFFFF
    uint16_t readers;    // opens for reading
    uint8_t writer;      // 1: open for writing (then readers is 0)
    uint8_t used;
    void *obj;           // the FIL (for f_syncfs) or DIR
} FAT_OPENOBJ;

// The volume record. Fields below the marked line are the module's.
typedef struct FATFS {
    void *drv;      // the caller's device, passed to the disk callbacks
    uint8_t part;   // 0: sector 0 holds the volume, or else the first FAT
                    // partition of its partition table; 1..4: that entry
    // ---- set by f_mount
    uint8_t fs_type;   // 0 (not mounted) or FS_FAT12/16/32
    uint8_t n_fats;    // 1 or 2
    uint8_t wflag;     // the window holds data not yet written
    uint8_t fsi_flag;  // bit 0: FSInfo to be written; bit 7: no FSInfo
    uint8_t ro;        // the device reported STA_PROTECT
    uint16_t id;       // changes at every mount: stale FIL/DIR are refused
    uint16_t csize;    // sectors per cluster
    uint16_t n_rootdir;  // root entries (FAT12/16)
    uint32_t n_fatent;   // clusters + 2: valid clusters are 2..n_fatent-1
    uint32_t fsize;      // sectors per FAT
    uint32_t last_clst;  // hint: the cluster allocated last
    uint32_t free_clst;  // free clusters, 0xFFFFFFFF when not known
    uint32_t cdir;       // current directory (0: root)
    LBA_t n_sectors;     // sectors of the device
    LBA_t volbase;       // first sector of the volume
    LBA_t fatbase;       // first sector of the first FAT
    LBA_t dirbase;       // root: first sector (FAT12/16), cluster (FAT32)
    LBA_t database;      // first sector of cluster 2
    LBA_t volsize;       // sectors of the volume
    LBA_t fsi_sector;    // FSInfo sector (FAT32)
    LBA_t winsect;       // sector held in win[], 0xFFFFFFFF: none
    FAT_OPENOBJ open[FAT_OPEN_MAX];
    uint16_t lfnbuf[FAT_MAX_LFN + 1];  // working buffer of one long name
    uint8_t win[FAT_SECTOR_SIZE];      // the one sector window
} FATFS;

// An open file. It must stay where f_open put it until f_close (the
// open-object table keeps its address, for f_syncfs).
typedef struct {
    FATFS *fs;       // volume (null: not open)
    uint16_t id;     // the volume's id at open
    uint8_t flag;    // FA_READ, FA_WRITE, and internal bits
    uint8_t err;     // sticky error: the file refuses further work
    uint8_t attr;    // attributes of its entry
    uint8_t lockid;  // its slot in the open-object table
    FSIZE_t fptr;    // position
    FSIZE_t obj_size;  // size
    uint32_t sclust;   // first cluster (0: none yet)
    uint32_t clust;    // cluster of the position (0 at offset 0)
    LBA_t sect;        // sector of the position (0: not set)
    uint32_t dir_clust;  // start cluster of the directory holding its entry
    LBA_t dir_sect;      // sector of its entry
    uint16_t dir_ofs;    // byte offset of its entry in that sector
    // Fast-seek cluster map, or null. Built by f_lseek(fp, CREATE_LINKMAP)
    // into the caller's table: cltbl[0] is the table's length in words;
    // then pairs (clusters in the run, first cluster), ended by a 0. A
    // table too small gives FR_NOT_ENOUGH_CORE with the needed length in
    // cltbl[0]; a 2-word table is the way to ask for it. With a map, seeks
    // (and reads) find clusters without walking the FAT.
    uint32_t *cltbl;
} FIL;

// An open directory.
typedef struct {
    FATFS *fs;
    uint16_t id;
    uint8_t lockid;
    uint8_t pad;
    uint32_t sclust;  // start cluster (0: root of FAT12/16)
    uint32_t clust;   // current cluster
    LBA_t sect;       // current sector (0: end)
    uint32_t dptr;    // byte offset of the current entry
    uint32_t blk_ofs;  // offset of the first entry of the last found name
} DIR;

// What f_stat and f_readdir give.
typedef struct {
    FSIZE_t fsize;   // size
    uint16_t fdate;  // FAT date: bits 15-9 year - 1980, 8-5 month, 4-0 day
    uint16_t ftime;  // FAT time: bits 15-11 hour, 10-5 minute, 4-0 second/2
    uint8_t fattrib; // attribute bits
    char altname[13];          // short name (8.3), UTF-8
    char fname[FAT_NAME_BUF];  // name as UTF-8 ("" at the end of a listing)
} FILINFO;

// f_mkfs options.
typedef struct {
    uint8_t fmt;       // FM_ bits
    uint8_t n_fat;     // FATs: 1 or 2 (0: 1)
    unsigned align;    // data area alignment in sectors (0: 1)
    unsigned n_root;   // root entries for FAT12/16 (0: 512)
    uint32_t au_size;  // cluster size in bytes, a power of two (0: by size)
} MKFS_PARM;

// ---- volumes
// Read and check the boot sector and mount the volume (a volume already
// mounted is written back first; its open objects become invalid).
FRESULT f_mount(FATFS *fs);
// Write what is held back (window, FSInfo) and mark the volume unmounted;
// files and directories still open become invalid.
FRESULT f_unmount(FATFS *fs);
// Format the volume's device (or its partition `part`, which must exist in
// the partition table). `work` is a buffer of at least 512 bytes. The
// volume is left unmounted.
FRESULT f_mkfs(FATFS *fs, const MKFS_PARM *opt, void *work, unsigned len);
// Free clusters (counted once, then kept up to date).
FRESULT f_getfree(FATFS *fs, uint32_t *nclst);
// Label as UTF-8 (up to 11 code page 437 characters: 34 bytes with the
// terminator) and serial number; either may be null.
FRESULT f_getlabel(FATFS *fs, char *label, unsigned len, uint32_t *vsn);
// Set the label ("" removes it). Invalid characters give FR_INVALID_NAME.
FRESULT f_setlabel(FATFS *fs, const char *label);
// Write every open file's entry, the window and FSInfo, then CTRL_SYNC.
FRESULT f_syncfs(FATFS *fs);
// Open files and directories.
unsigned f_open_count(const FATFS *fs);

// Hooks for a device that another writer (a USB host) shares.
// Sectors first..first+count-1 were changed behind the module's back: the
// window is dropped if it holds one, free-cluster hints if the FATs or
// FSInfo were touched.
void f_sector_written(FATFS *fs, LBA_t first, unsigned count);
// Forget the free-cluster count and the allocation hint.
void f_forget_free(FATFS *fs);
// Drop the window (unwritten changes are lost) and free-cluster info and
// mount afresh from the boot sector; open objects become invalid.
FRESULT f_remount(FATFS *fs);

// ---- files
FRESULT f_open(FATFS *fs, FIL *fp, const char *path, uint8_t mode);
FRESULT f_close(FIL *fp);
FRESULT f_read(FIL *fp, void *buf, unsigned btr, unsigned *br);
// Fewer bytes than asked (*bw < btw) with FR_OK: the volume is full.
FRESULT f_write(FIL *fp, const void *buf, unsigned btw, unsigned *bw);
// Move to `ofs`; beyond the end of a file open for writing the file grows,
// filled with zero bytes (on a full volume the position stops where the
// space ran out: check f_tell); beyond the end of a file open only for
// reading the position stops at the end.
FRESULT f_lseek(FIL *fp, FSIZE_t ofs);
// Cut the file at the position.
FRESULT f_truncate(FIL *fp);
FRESULT f_sync(FIL *fp);
static inline FSIZE_t f_size(const FIL *fp) { return fp->obj_size; }
static inline FSIZE_t f_tell(const FIL *fp) { return fp->fptr; }
static inline int f_eof(const FIL *fp) { return fp->fptr >= fp->obj_size; }
static inline int f_error(const FIL *fp) { return fp->err; }

// ---- directories
FRESULT f_opendir(FATFS *fs, DIR *dp, const char *path);
// Next entry ("." and ".." and the label are skipped); an empty fname at
// the end. A null fno rewinds.
FRESULT f_readdir(DIR *dp, FILINFO *fno);
FRESULT f_closedir(DIR *dp);

// ---- names
FRESULT f_stat(FATFS *fs, const char *path, FILINFO *fno);
// Remove a file or an empty directory. Open: FR_LOCKED; the current
// directory: FR_DENIED; read-only: FR_DENIED.
FRESULT f_unlink(FATFS *fs, const char *path);
// Rename or move. `path_new` naming the same entry as `path_old` (same
// name, or a change of case) is a rename, not a collision; moving a
// directory into its own subtree gives FR_INVALID_NAME; an open file
// gives FR_LOCKED.
FRESULT f_rename(FATFS *fs, const char *path_old, const char *path_new);
FRESULT f_mkdir(FATFS *fs, const char *path);
FRESULT f_chdir(FATFS *fs, const char *path);
// The current directory as an absolute path ("/" at the root); a buffer
// too small gives FR_NOT_ENOUGH_CORE.
FRESULT f_getcwd(FATFS *fs, char *buf, unsigned len);
// Set the entry's time stamp from fno->fdate and fno->ftime.
FRESULT f_utime(FATFS *fs, const char *path, const FILINFO *fno);
