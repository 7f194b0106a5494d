// Expansion of compressed message texts.
//
// A record is L (one byte) and a bit stream. Each step picks the code table of
// the context class of the last byte written, decodes one canonical prefix
// code and appends its symbol: a byte, a two-byte code point, a dictionary
// word, or (symbol 1 and an 11-bit index) the text of a constant interned
// string. The output goes through a fixed text buffer of exactly L bytes, so
// a record that would expand beyond L raises RuntimeError instead of writing
// past the caller's buffer; the terminator goes into the byte after it.

#include "supervisor/shared/translate/translate.h"

#include "py/nxprint.h"
#include "py/qstr.h"
#include "py/runtime.h"

namespace {

struct bit_reader_t {
    const uint8_t *byte;
    uint8_t mask;  // the next bit to read in *byte
};

inline unsigned int read_bit(bit_reader_t *r) {
    unsigned int bit = (*r->byte & r->mask) != 0;
    r->mask >>= 1;
    if (r->mask == 0) {
        r->mask = 0x80;
        r->byte++;
    }
    return bit;
}

// Context class of the last byte written; none yet counts as a space.
inline unsigned int context_class(const vstr_t *v) {
    if (v->len == 0) {
        return 0;
    }
    uint8_t c = (uint8_t)v->buf[v->len - 1];
    if (c == ' ') {
        return 0;
    }
    if (c >= 'a' && c <= 'z') {
        return 1;
    }
    if (c >= 'A' && c <= 'Z') {
        return 2;
    }
    if (c >= '0' && c <= '9') {
        return 3;
    }
    if (c == '%') {
        return 5;
    }
    if (c >= 0x80) {
        return 6;
    }
    return 4;
}

// A record the generator cannot have made: raise as an overrun of the fixed
// buffer does, with RuntimeError and no message.
NX_NORETURN void malformed_record(void) {
    nx_raise_msg(&nx_type_RuntimeError, nullptr);
}

// One symbol; inside a word, a byte that names another word is appended as
// it is (the generator makes ASCII words only; this bounds the recursion).
void put_symbol(const nx_msg_tables_t *t, vstr_t *vstr, unsigned int symbol, bool in_word) {
    if (symbol < 0x80 || (in_word && symbol < NX_MSG_SYM_WORD_END)) {
        vstr_add_byte(vstr, (uint8_t)symbol);
        return;
    }
    if (symbol >= NX_MSG_SYM_WORD_END) {
        vstr_add_char(vstr, symbol);
        return;
    }
    unsigned int n = symbol - NX_MSG_SYM_WORD_FIRST;
    const uint8_t *word = t->words;
    size_t len = NX_MSG_WORD_MIN_LEN;
    for (unsigned int k = 0; k < NX_MSG_WORD_LEN_COUNT; k++, len++) {
        unsigned int count = t->wlencount[k];
        if (n < count) {
            word += n * len;
            for (size_t i = 0; i < len; i++) {
                put_symbol(t, vstr, word[i], true);
            }
            return;
        }
        n -= count;
        word += count * len;
    }
    // a word number beyond the dictionary appends nothing
}

}  // namespace

size_t decompress_length(const compressed_string *msg) {
    return (size_t)msg->data + 1;
}

void put_utf8_with_tables(const nx_msg_tables_t *tables, vstr_t *vstr, int symbol) {
    put_symbol(tables, vstr, (unsigned int)symbol, false);
}

void put_utf8(vstr_t *vstr, int symbol) {
    put_symbol(&nx_msg_tables, vstr, (unsigned int)symbol, false);
}

char *decompress_with_tables(const nx_msg_tables_t *t, const compressed_string *msg, char *buf) {
    size_t length = msg->data;
    vstr_t v;
    // Capacity L, not L + 1: a record expanding to L + 1 bytes must raise too,
    // or the terminator would land one byte past the buffer.
    vstr_init_fixed_buf(&v, length, buf);
    bit_reader_t r = {msg->tail, 0x80};
    while (v.len < length) {
        unsigned int table = t->class_map[context_class(&v)];
        const uint8_t *lengths = t->lengths + NX_MSG_MAX_CODE_LEN * table;
        // Canonical decoding: codes of each length are consecutive numbers
        // following on from the shorter ones, so one comparison per bit
        // tells whether the code read so far is complete.
        unsigned int count = lengths[0];
        unsigned int limit = count;
        unsigned int code = read_bit(&r);
        unsigned int i = 0;
        while (code >= limit) {
            if (++i == NX_MSG_MAX_CODE_LEN) {
                malformed_record();  // no code of at most 13 bits matches
            }
            code = code * 2 + read_bit(&r);
            limit = limit * 2 + lengths[i];
            count += lengths[i];
        }
        unsigned int symbol = t->values[t->values_offset[table] + count - limit + code];
        size_t before = v.len;
        if (symbol == NX_MSG_SYM_QSTR) {
            qstr q = 0;
            for (unsigned int k = 0; k < NX_MSG_QSTR_INDEX_BITS; k++) {
                q = q * 2 + read_bit(&r);
            }
            // only the constant pools are referenced; a run-time number has
            // no meaning here
            if (q >= NX_QSTRnumber_of) {
                malformed_record();
            }
            size_t qlen;
            const char *text = qstr_data(q, &qlen);
            vstr_add_strn(&v, text, qlen);
        } else {
            put_symbol(t, &v, symbol, false);
        }
        // Every step must add at least one byte, so decoding ends after at
        // most L steps whatever the bits are.
        if (v.len == before) {
            malformed_record();
        }
    }
    buf[length] = '\0';
    return buf;
}

char *decompress(const compressed_string *msg, char *buf) {
    return decompress_with_tables(&nx_msg_tables, msg, buf);
}

void serial_write_compressed(const compressed_string *msg) {
    nx_printf(&nx_plat_print, "%S", msg);
}
