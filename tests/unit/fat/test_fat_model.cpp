// Random file operations, seeded, against an in-memory reference of what
// the volume must hold; checked after every step that reads, after every
// re-mount, and by fsck.fat at the end when it is there.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/unit/fat/fat_test_util.h"

namespace {

const char *const NAMES[] = {
    "a.txt", "B.TXT", "Long name number 1.dat", "long name number 2.dat", "日本語.txt", "emoji😀.bin",
    "x", "many.dots.here.txt", "UPPER LONG NAME.TXT", "café", "Program file 1.py", "Program file 2.py",
    "Program file 3.py", "Program file 4.py", "Program file 5.py", "Program file 6.py",
};
const char *const DIRS[] = {"", "d1/", "d1/Sub Directory/", "D2/"};

// The reference is keyed by the name with ASCII letters in lower case
// (the names above have no other cased letters but é, kept as is).
std::string key(const std::string &p) {
    std::string k = p;
    for (char &c : k) {
        if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
    }
    return k;
}

// The same name with its ASCII letters in a random case.
std::string respell(const std::string &p, std::mt19937 &rng) {
    std::string s = p;
    for (char &c : s) {
        if (isalpha((unsigned char)c) && (rng() & 1)) c = (char)(islower((unsigned char)c) ? toupper(c) : tolower(c));
    }
    return s;
}

struct Model {
    std::map<std::string, std::string> files;  // key -> data
    std::map<std::string, std::string> spelled;  // key -> the name as created
    std::set<std::string> dirs = {""};
};

struct ModelRun {
    TestVol v;
    Model m;
    std::mt19937 rng;
    explicit ModelRun(uint32_t sectors, unsigned seed) : v(sectors), rng(seed) {}

    std::string pick_path() {
        std::string d = DIRS[rng() % 4];
        return d + NAMES[rng() % (sizeof NAMES / sizeof NAMES[0])];
    }
    std::string parent_of(const std::string &p) {
        size_t s = p.rfind('/');
        return s == std::string::npos ? "" : p.substr(0, s + 1);
    }

    void check_all() {
        for (auto &kv : m.files) {
            FRESULT r;
            std::string got = read_file(&v.fs, m.spelled[kv.first].c_str(), &r);
            ASSERT_EQ(r, FR_OK) << kv.first;
            ASSERT_EQ(got.size(), kv.second.size()) << kv.first;
            ASSERT_TRUE(got == kv.second) << kv.first;
        }
        for (const std::string &d : m.dirs) {
            std::vector<std::string> want;
            for (auto &kv : m.files) {
                if (parent_of(kv.first) == d) want.push_back(key(m.spelled[kv.first].substr(d.size())));
            }
            for (const std::string &sub : m.dirs) {
                if (!sub.empty() && parent_of(sub.substr(0, sub.size() - 1)) == d) {
                    want.push_back(key(sub.substr(d.size())));
                }
            }
            std::vector<std::string> got;
            FRESULT r;
            for (const std::string &n : list_dir(&v.fs, d.empty() ? "/" : d.c_str(), &r)) got.push_back(key(n));
            ASSERT_EQ(r, FR_OK) << d;
            std::sort(want.begin(), want.end());
            std::sort(got.begin(), got.end());
            ASSERT_EQ(got, want) << "directory '" << d << "'";
        }
        // The kept free count agrees with a fresh count.
        uint32_t kept, counted;
        ASSERT_EQ(f_getfree(&v.fs, &kept), FR_OK);
        f_forget_free(&v.fs);
        ASSERT_EQ(f_getfree(&v.fs, &counted), FR_OK);
        ASSERT_EQ(kept, counted);
    }

    // Write `data` at `pos` of an open file, as the reference does.
    void model_write(std::string &ref, uint32_t pos, const std::string &data, unsigned done) {
        if (ref.size() < pos) ref.resize(pos, '\0');
        std::string part = data.substr(0, done);
        if (ref.size() < pos + part.size()) ref.resize(pos + part.size());
        ref.replace(pos, part.size(), part);
    }

    void step() {
        int op = (int)(rng() % 100);
        std::string p = pick_path();
        std::string k = key(p);
        bool exists = m.files.count(k) > 0;
        bool parent = m.dirs.count(key(parent_of(p))) > 0;
        bool is_dir = m.dirs.count(k + "/") > 0;
        std::string spelled = exists ? respell(m.spelled[k], rng) : p;
        if (op < 30) {  // create or overwrite, or write into the middle
            FIL f;
            bool fresh = !exists || (rng() % 2);
            uint8_t mode = FA_WRITE | FA_READ | (fresh ? FA_CREATE_ALWAYS : FA_OPEN_EXISTING);
            FRESULT r = f_open(&v.fs, &f, spelled.c_str(), mode);
            if (!parent) {
                ASSERT_EQ(r, FR_NO_PATH) << p;
                return;
            }
            if (is_dir) {
                ASSERT_NE(r, FR_OK);
                return;
            }
            if (r == FR_DENIED && !exists) return;  // directory full
            ASSERT_EQ(r, FR_OK) << p;
            if (!exists) m.spelled[k] = p;
            std::string &ref = m.files[k];
            if (fresh) ref.clear();
            uint32_t pos = 0;
            if (!fresh && (rng() % 2)) {
                pos = (uint32_t)(rng() % (ref.size() + 3000));
                ASSERT_EQ(f_lseek(&f, pos), FR_OK);
                if (f_tell(&f) < pos) pos = f_tell(&f);  // full while growing
                model_write(ref, pos, "", 0);
            }
            size_t n = rng() % 4 == 0 ? rng() % 20000 : rng() % 1500;
            std::string data = pattern(n, (unsigned)rng());
            unsigned bw;
            ASSERT_EQ(f_write(&f, data.data(), (unsigned)n, &bw), FR_OK);
            model_write(ref, pos, data, bw);
            ASSERT_EQ(f_close(&f), FR_OK);
        } else if (op < 40) {  // append
            FIL f;
            FRESULT r = f_open(&v.fs, &f, spelled.c_str(), FA_WRITE | FA_OPEN_APPEND);
            if (!parent) return;
            if (is_dir) return;
            if (r == FR_DENIED && !exists) return;
            ASSERT_EQ(r, FR_OK) << p;
            if (!exists) m.spelled[k] = p;
            std::string data = pattern(rng() % 3000, (unsigned)rng());
            unsigned bw;
            ASSERT_EQ(f_write(&f, data.data(), (unsigned)data.size(), &bw), FR_OK);
            m.files[k] += data.substr(0, bw);
            ASSERT_EQ(f_close(&f), FR_OK);
        } else if (op < 48) {  // truncate
            FIL f;
            FRESULT r = f_open(&v.fs, &f, spelled.c_str(), FA_WRITE);
            if (!exists) {
                ASSERT_NE(r, FR_OK);
                return;
            }
            ASSERT_EQ(r, FR_OK);
            uint32_t at = (uint32_t)(rng() % (m.files[k].size() + 1));
            ASSERT_EQ(f_lseek(&f, at), FR_OK);
            ASSERT_EQ(f_truncate(&f), FR_OK);
            m.files[k].resize(at);
            ASSERT_EQ(f_close(&f), FR_OK);
        } else if (op < 63) {  // read a part
            FIL f;
            FRESULT r = f_open(&v.fs, &f, spelled.c_str(), FA_READ);
            if (!exists) {
                ASSERT_NE(r, FR_OK);
                return;
            }
            ASSERT_EQ(r, FR_OK);
            const std::string &ref = m.files[k];
            uint32_t at = (uint32_t)(rng() % (ref.size() + 10));
            ASSERT_EQ(f_lseek(&f, at), FR_OK);
            std::string buf(rng() % 5000, 0);
            unsigned br;
            ASSERT_EQ(f_read(&f, &buf[0], (unsigned)buf.size(), &br), FR_OK);
            std::string want = at < ref.size() ? ref.substr(at, buf.size()) : "";
            ASSERT_EQ(br, want.size());
            ASSERT_TRUE(buf.substr(0, br) == want) << p << " at " << at;
            ASSERT_EQ(f_close(&f), FR_OK);
        } else if (op < 73) {  // remove
            FRESULT r = f_unlink(&v.fs, spelled.c_str());
            if (exists) {
                ASSERT_EQ(r, FR_OK) << p;
                m.files.erase(k);
                m.spelled.erase(k);
            } else if (!is_dir) {
                ASSERT_NE(r, FR_OK);
            }
        } else if (op < 85) {  // rename
            std::string q = pick_path();
            std::string qk = key(q);
            FRESULT r = f_rename(&v.fs, spelled.c_str(), q.c_str());
            if (!exists) {  // (the names picked are never directories)
                ASSERT_NE(r, FR_OK);
                return;
            }
            bool target = m.files.count(qk) || m.dirs.count(qk + "/");
            bool qparent = m.dirs.count(key(parent_of(q))) > 0;
            if (qk == k) {
                ASSERT_EQ(r, FR_OK);
                m.spelled[k] = q;
            } else if (!qparent) {
                ASSERT_EQ(r, FR_NO_PATH);
            } else if (target) {
                ASSERT_EQ(r, FR_EXIST);
            } else if (r == FR_DENIED) {
                // the target directory is full
            } else {
                ASSERT_EQ(r, FR_OK) << p << " -> " << q;
                m.files[qk] = m.files[k];
                m.spelled[qk] = q;
                m.files.erase(k);
                m.spelled.erase(k);
            }
        } else if (op < 90) {  // make or remove a directory
            std::string d = DIRS[1 + rng() % 3];
            std::string dk = key(d);
            std::string name = d.substr(0, d.size() - 1);
            if (m.dirs.count(dk)) {
                bool empty = true;
                for (auto &kv : m.files) empty = empty && kv.first.compare(0, dk.size(), dk) != 0;
                for (auto &s : m.dirs) empty = empty && (s == dk || s.compare(0, dk.size(), dk) != 0);
                FRESULT r = f_unlink(&v.fs, respell(name, rng).c_str());
                if (empty) {
                    ASSERT_EQ(r, FR_OK) << d;
                    m.dirs.erase(dk);
                } else {
                    ASSERT_EQ(r, FR_DENIED) << d;
                }
            } else {
                FRESULT r = f_mkdir(&v.fs, name.c_str());
                if (m.files.count(key(name))) {
                    ASSERT_EQ(r, FR_EXIST);
                } else if (!m.dirs.count(key(parent_of(name)))) {
                    ASSERT_EQ(r, FR_NO_PATH);
                } else if (r != FR_DENIED) {
                    ASSERT_EQ(r, FR_OK) << d;
                    m.dirs.insert(dk);
                }
            }
        } else if (op < 95) {  // re-mount: nothing lives only in memory
            ASSERT_EQ(f_unmount(&v.fs), FR_OK);
            ASSERT_EQ(v.mount(), FR_OK);
            check_all();
        } else {
            check_all();
        }
    }
};

struct ModelCase {
    const char *name;
    uint32_t sectors;
    uint8_t fmt;
    uint32_t au;
    unsigned seed;
    int steps;
};

class FatModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(FatModel, RandomOperationsMatchTheReference) {
    const ModelCase &c = GetParam();
    ModelRun run(c.sectors, c.seed);
    ASSERT_EQ(run.v.format(c.fmt, c.au, 2), FR_OK);
    ASSERT_EQ(run.v.mount(), FR_OK);
    for (int i = 0; i < c.steps; i++) {
        run.step();
        if (::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "step " << i << " of seed " << c.seed;
            return;
        }
    }
    run.check_all();
    ASSERT_EQ(f_unmount(&run.v.fs), FR_OK);
    EXPECT_FALSE(run.v.disk.outside);
    if (have_tool("fsck.fat")) {
        std::string img = temp_file(c.name);
        ASSERT_TRUE(run.v.save(img));
        int st;
        std::string out = run_cmd("fsck.fat -n " + img, &st);
        EXPECT_EQ(st, 0) << out;
        unlink(img.c_str());
    }
}

const ModelCase MODEL_CASES[] = {
    // Small volumes fill up: short writes and full directories are part of it.
    {"fat12_small_1", 300, FM_FAT | FM_SFD, 0, 1, 3000},
    {"fat12_small_2", 300, FM_FAT | FM_SFD, 1024, 2, 3000},
    {"fat12_roomy", 4000, FM_FAT | FM_SFD, 2048, 3, 3000},
    {"fat16", 12000, FM_FAT | FM_SFD, 512, 4, 2500},
    {"fat32", 70000, FM_FAT32 | FM_SFD, 512, 5, 2000},
};

INSTANTIATE_TEST_SUITE_P(Seeds, FatModel, ::testing::ValuesIn(MODEL_CASES),
                         [](const ::testing::TestParamInfo<ModelCase> &i) { return std::string(i.param.name); });

}  // namespace
