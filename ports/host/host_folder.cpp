// A host folder playing the drive for the PC programs.
#include "ports/host/host_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "py/misc.h"
#include "py/moderrno.h"
#include "py/reader.h"
#include "py/runtime.h"

namespace {

int folder_fd = AT_FDCWD;

const char *path_in_folder(const char *path) {
    while (path[0] == '/') {
        ++path;
    }
    return path[0] != '\0' ? path : ".";
}

}  // namespace

bool host_folder_set(const char *dir) {
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    if (folder_fd != AT_FDCWD) {
        close(folder_fd);
    }
    folder_fd = fd;
    return true;
}

nx_import_stat_t host_folder_stat(const char *path) {
    struct stat st;
    if (fstatat(folder_fd, path_in_folder(path), &st, 0) != 0) {
        return NX_IMPORT_STAT_NO_EXIST;
    }
    if (S_ISDIR(st.st_mode)) {
        return NX_IMPORT_STAT_DIR;
    }
    return S_ISREG(st.st_mode) ? NX_IMPORT_STAT_FILE : NX_IMPORT_STAT_NO_EXIST;
}

bool host_folder_read_file(const char *path, bool in_folder, char **buf_out, size_t *len_out, size_t *alloc_out) {
    int dir_fd = in_folder ? folder_fd : AT_FDCWD;
    if (in_folder) {
        path = path_in_folder(path);
    }
    struct stat st;
    if (fstatat(dir_fd, path, &st, 0) != 0) {
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : ENOENT;
        return false;
    }
    // Allocated before the file is opened: a MemoryError leaves nothing open.
    size_t alloc = (size_t)st.st_size + 1;
    char *buf = (char *)m_malloc_without_collect(alloc);
    int fd = openat(dir_fd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_free(buf);
        return false;
    }
    size_t len = 0;
    while (len + 1 < alloc) {
        ssize_t n = read(fd, buf + len, alloc - 1 - len);
        if (n <= 0) {
            break;
        }
        len += (size_t)n;
    }
    close(fd);
    *buf_out = buf;
    *len_out = len;
    *alloc_out = alloc;
    return true;
}

void host_folder_new_reader(nx_reader_t *reader, qstr filename) {
    char *buf;
    size_t len, alloc;
    if (!host_folder_read_file(qstr_str(filename), true, &buf, &len, &alloc)) {
        nx_raise_OSError(NX_ENOENT);
    }
    nx_reader_new_mem(reader, (const uint8_t *)buf, len, alloc);
}
