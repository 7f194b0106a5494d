// Byte sources for the lexer: the reader over memory and the file hook.
#include "py/reader.h"

#include "py/moderrno.h"
#include "py/runtime.h"

// Supplies source bytes through a reader record that pairs a data pointer with a read and a close
// function. Memory readers keep a cursor in a heap record, which close releases together with a
// buffer they own. File readers come from an opener held in one static variable shared by all
// callers, and that opener has to be installed before a file can be read.
static size_t nx_reader_mem_readbyte(void *data) {
    nx_reader_mem_t *reader = (nx_reader_mem_t *)data;
    if (reader->cur < reader->end) {
        return *reader->cur++;
    }
    return NX_READER_EOF;
}

static void nx_reader_mem_close(void *data) {
    nx_reader_mem_t *reader = (nx_reader_mem_t *)data;
    if (reader->free_len != 0 && reader->free_len != NX_READER_IS_ROM) {
        m_del(char, (char *)reader->beg, reader->free_len);
    }
    // The record goes too, so reader->data must not be used after close.
    m_del_obj(nx_reader_mem_t, reader);
}

void nx_reader_new_mem(nx_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len) {
    nx_reader_mem_t *rm = m_new_obj(nx_reader_mem_t);
    rm->free_len = free_len;
    rm->beg = buf;
    rm->cur = buf;
    rm->end = buf + len;
    reader->data = rm;
    reader->readbyte = nx_reader_mem_readbyte;
    reader->close = nx_reader_mem_close;
}

// Set once by the filesystem layer; constant-initialised to none.
static nx_reader_file_opener_t nx_reader_file_opener = nullptr;

void nx_reader_set_file_opener(nx_reader_file_opener_t opener) {
    nx_reader_file_opener = opener;
}

nx_reader_file_opener_t nx_reader_get_file_opener(void) {
    return nx_reader_file_opener;
}

void nx_reader_new_file(nx_reader_t *reader, qstr filename) {
    // Without an opener every name is reported as a missing file.
    if (nx_reader_file_opener == nullptr) {
        nx_raise_OSError(NX_ENOENT);
    }
    nx_reader_file_opener(reader, filename);
}
