// Compressed message texts. Every user-visible message is a compressed_string
// record in the read-only image, named in code as NX_ERROR_TEXT("text") and
// expanded only when it is printed or made into an exception. The records and
// the decoder tables are generated at build time (tools/make_compressed.py)
// from all the texts the sources use.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/misc.h"

// One message: the length of the expanded text, then a stream of prefix
// codes read most significant bit first (the last byte is padded).
struct compressed_string {
    uint8_t data;    // L: bytes of the expanded UTF-8 text, terminator excluded
    uint8_t tail[];  // the bit stream
};

// Context classes of the last byte written; each class is coded with the
// code table class_map[class].
#define NX_MSG_CLASS_COUNT (7)
// Codes are 1 to 13 bits long; lengths holds 13 counts per code table.
#define NX_MSG_MAX_CODE_LEN (13)
// Symbol 1 is followed by an 11-bit index of a constant interned string.
#define NX_MSG_SYM_QSTR (1)
#define NX_MSG_QSTR_INDEX_BITS (11)
// Symbols 128-236 are dictionary words 0-108, of 2 to 11 bytes.
#define NX_MSG_SYM_WORD_FIRST (128)
#define NX_MSG_SYM_WORD_END (237)
#define NX_MSG_WORD_MIN_LEN (2)
#define NX_MSG_WORD_LEN_COUNT (10)

// Decoder tables, generated with the records.
typedef struct _nx_msg_tables_t {
    const uint8_t *class_map;       // NX_MSG_CLASS_COUNT entries: context class -> code table
    const uint8_t *lengths;         // per code table, the number of codes of each length 1..13
    const uint16_t *values_offset;  // per code table, its first entry in values; then the total
    const uint8_t *values;          // symbols of each table in canonical code order
    const uint8_t *wlencount;       // number of words of each length 2..11
    const uint8_t *words;           // the words, grouped by increasing length, concatenated
    uint8_t n_tables;               // code tables
} nx_msg_tables_t;

// Plain text of a record; the table nx_msg_plain (nx_msg_count entries, in
// the order of nx_msg_table) is generated for the tests only.
typedef struct _nx_msg_plain_t {
    const struct compressed_string *msg;
    const char *text;
    size_t len;   // bytes of text
    size_t size;  // bytes of the record, length byte included
} nx_msg_plain_t;

extern const nx_msg_tables_t nx_msg_tables;
extern const nx_msg_plain_t nx_msg_plain[];

// Declares the records nx_msg_<n>, nx_msg_table and nx_msg_index().
#include "genhdr/compressed.generated.h"

// The record of a message text, as a constant expression (usable in
// constant-initialised tables). A text that is not in the generated message
// set is a compile error: the generator must run again.
#define NX_ERROR_TEXT(s) (nx_msg_table[nx_msg_index(s)])

// Bytes needed to expand msg: L + 1 (the terminator included).
size_t decompress_length(const compressed_string *msg);
// Writes the text of msg and a terminating zero into buf, which holds at
// least decompress_length(msg) bytes; returns buf. A malformed record raises
// RuntimeError instead of writing past the L + 1 bytes.
char *decompress(const compressed_string *msg, char *buf);
// Appends one symbol other than the qstr escape: a code point or a dictionary word.
void put_utf8(vstr_t *vstr, int symbol);
// Prints msg to the console.
void serial_write_compressed(const compressed_string *msg);

// The same over explicit tables (the functions above use nx_msg_tables).
char *decompress_with_tables(const nx_msg_tables_t *tables, const compressed_string *msg, char *buf);
void put_utf8_with_tables(const nx_msg_tables_t *tables, vstr_t *vstr, int symbol);
