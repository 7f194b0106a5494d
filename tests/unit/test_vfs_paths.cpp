// Path lookup through the mount table and the absolute form of paths, on
// mount records of their own (no filesystem is called).
#include <string>

#include "extmod/vfs.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/os/__init__.h"
#include "test_support.h"

namespace {

class VfsPathTest : public NxHeapTest {
protected:
    void SetUp() override {
        NxHeapTest::SetUp();
        root = {"/", 1, nx_const_none, nullptr};
        sd = {"/sd", 3, nx_const_none, &root};
        deep = {"/sd/deep", 8, nx_const_none, &sd};
        NX_STATE_VM(vfs_mount_table) = &deep;
        NX_STATE_VM(vfs_cur) = &root;
    }
    // The mount's point (or ROOT/NONE) and the inner path, as one text.
    std::string lookup(const char *path) {
        const char *inner = nullptr;
        nx_vfs_mount_t *m = nx_vfs_lookup_path(path, &inner);
        if (m == NX_VFS_ROOT) {
            return "ROOT";
        }
        if (m == NX_VFS_NONE) {
            return "NONE";
        }
        return std::string(m->str) + " " + inner;
    }
    nx_vfs_mount_t root, sd, deep;
};

TEST_F(VfsPathTest, PathsResolveToTheLongestMountPoint) {
    const struct {
        const char *path, *want;
    } cases[] = {
        {"/sd/a.txt", "/sd /a.txt"},
        {"/sd", "/sd /"},
        {"/sd/", "/sd /"},
        {"/sdx/a", "/ /sdx/a"},
        {"/sd/deep/x", "/sd/deep /x"},
        {"/sd/deeper", "/sd /deeper"},
        {"/", "ROOT"},
        {"/lib/a.py", "/ /lib/a.py"},
        {"rel/a.py", "/ rel/a.py"},  // relative to the current mount, unchanged
    };
    for (const auto &c : cases) {
        EXPECT_EQ(lookup(c.path), c.want) << c.path;
    }
    // Without a root mount: paths outside every mount belong to none, and
    // a relative path with the virtual root current is searched from it.
    sd.next = nullptr;
    NX_STATE_VM(vfs_cur) = NX_VFS_ROOT;
    EXPECT_EQ(lookup("/lib"), "NONE");
    EXPECT_EQ(lookup("sd/a"), "/sd /a");
    EXPECT_EQ(lookup(""), "ROOT");
}

TEST_F(VfsPathTest, AbsolutePathsResolveDotDotInPlace) {
    std::string many_up = "/";
    for (int i = 0; i < 1000; ++i) {
        many_up += "../";
    }
    std::string deep_and_back = "";
    for (int i = 0; i < 1000; ++i) {
        deep_and_back += "d/";
    }
    for (int i = 0; i < 999; ++i) {
        deep_and_back += "../";
    }
    const struct {
        const char *cwd, *path, *want;
    } cases[] = {
        {nullptr, "a", "/a"},
        {nullptr, "/a/../b", "/b"},
        {nullptr, "/..", "/"},
        {nullptr, "/a/b/..", "/a/"},
        {nullptr, "/../a/b/c/d", "/a/b/c/d"},
        {nullptr, "/a/./b/../c", "/a/c"},
        {nullptr, "/a//b/..", "/a//"},
        {nullptr, "/a/./b", "/a/./b"},  // no "..": kept as written
        {"/lib", "x", "/lib/x"},
        {"/lib", "..", "/"},
        {"/lib", "../../..", "/"},
        {"/", "x/..", "/"},
        {nullptr, "/a/..b/c", "/a/..b/c"},
        {nullptr, many_up.c_str(), "/"},
        {"/", deep_and_back.c_str(), "/d/"},
    };
    for (const auto &c : cases) {
        NX_STATE_VM(cwd_path) = (nx_obj_t)c.cwd;
        EXPECT_EQ(std::string(common_hal_os_path_abspath(c.path)), c.want) << c.cwd << " " << c.path;
    }
    NX_STATE_VM(cwd_path) = NX_OBJ_NULL;
}

TEST_F(VfsPathTest, EmbeddedNulIsRefused) {
    nx_obj_t path = nx_obj_new_str("/a\0b", 4);
    nx_obj_t exc = nx_test_catch_call([&] { nx_vfs_path_text(path, nullptr); });
    EXPECT_EQ(nx_test_exc_text(exc), "ValueError: embedded null byte");
}

}  // namespace
