// DEFLATE decoding: block headers, stored blocks, fixed and dynamic prefix
// codes, back-references into the output, and the wrappers' headers and
// check values.
#include "lib/inflate/inflate.h"

#include <string.h>

namespace {

enum {
    MODE_HEADER,   // wrapper header not parsed yet
    MODE_BLOCK,    // at a block header
    MODE_STORED,   // copying a stored block
    MODE_CODES,    // decoding a compressed block
    MODE_TRAILER,  // after the final block: check values
    MODE_DONE,
    MODE_ERROR,
};

// A stage either moves to another mode (CONTINUE) or returns a status.
const int CONTINUE = 100;

const unsigned FAST_SIZE = 1u << INFLATE_FAST_BITS;
const unsigned MAX_CODE_BITS = 15;

// Length symbols 257..285: base length and extra bits.
const uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Distance symbols 0..29: base distance and extra bits.
const uint16_t dist_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Order in which a dynamic header gives the code-length code's lengths.
const uint8_t code_length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// ---- Bit input ------------------------------------------------------------------------

// Tops the bit buffer up with whole bytes while they fit and input remains.
inline void fill(inflate_t *s) {
    while (s->nbits <= 24 && s->in_pos < s->in_len) {
        s->bits |= (uint32_t)s->in[s->in_pos++] << s->nbits;
        s->nbits += 8;
    }
}

// Drops n (< 32) buffered bits.
inline void drop(inflate_t *s, unsigned n) {
    s->bits >>= n;
    s->nbits -= n;
}

// The next n (<= 16) bits, false when the input ends first.
inline bool get_bits(inflate_t *s, unsigned n, uint32_t *value) {
    if (s->nbits < n) {
        fill(s);
        if (s->nbits < n) {
            return false;
        }
    }
    *value = s->bits & ((1u << n) - 1);
    drop(s, n);
    return true;
}

// ---- Prefix codes ---------------------------------------------------------------------

// Builds h from the code lengths (each 0..15) of symbols 0..n-1. False when
// the lengths over-subscribe the code, or leave it incomplete (except for a
// code with no symbols or a single one-bit code, which the format allows;
// bits that form no code are then an error when decoded).
bool build_code(inflate_huffman_t *h, const uint8_t *lengths, unsigned n) {
    memset(h->count, 0, sizeof(h->count));
    for (unsigned i = 0; i < n; ++i) {
        h->count[lengths[i]]++;
    }
    h->count[0] = 0;
    int left = 1;
    unsigned used = 0;
    for (unsigned len = 1; len <= MAX_CODE_BITS; ++len) {
        left = 2 * left - h->count[len];
        if (left < 0) {
            return false;
        }
        used += h->count[len];
    }
    if (left > 0 && used > 1) {
        return false;
    }
    if (left > 0 && used == 1 && h->count[1] != 1) {
        return false;
    }
    uint16_t next[MAX_CODE_BITS + 2];
    next[1] = 0;
    for (unsigned len = 1; len <= MAX_CODE_BITS; ++len) {
        next[len + 1] = (uint16_t)(next[len] + h->count[len]);
    }
    for (unsigned i = 0; i < n; ++i) {
        if (lengths[i] != 0) {
            h->symbol[next[lengths[i]]++] = (uint16_t)i;
        }
    }
    // Codes of up to INFLATE_FAST_BITS bits go in the lookup table, indexed
    // by their bits as they arrive (first code bit lowest), once for every
    // value of the bits after them.
    memset(h->fast, 0, sizeof(h->fast));
    unsigned code = 0, k = 0;
    for (unsigned len = 1; len <= INFLATE_FAST_BITS; ++len) {
        for (unsigned c = 0; c < h->count[len]; ++c, ++code, ++k) {
            unsigned rev = 0;
            for (unsigned b = 0; b < len; ++b) {
                rev |= ((code >> b) & 1u) << (len - 1 - b);
            }
            uint16_t entry = (uint16_t)(h->symbol[k] << 4 | len);
            for (unsigned j = rev; j < FAST_SIZE; j += 1u << len) {
                h->fast[j] = entry;
            }
        }
        code <<= 1;
    }
    return true;
}

// The next symbol of code h, its code length in *len, leaving its bits in
// the buffer; -1 when the bits form no code or the input ends inside it.
int peek_symbol(inflate_t *s, const inflate_huffman_t *h, unsigned *len) {
    fill(s);
    uint16_t entry = h->fast[s->bits & (FAST_SIZE - 1)];
    if (entry != 0) {
        unsigned l = entry & 15u;
        if (l > s->nbits) {
            return -1;
        }
        *len = l;
        return entry >> 4;
    }
    // A longer code: walk the lengths. At each length the codes form a
    // consecutive run starting at first; the bits read so far (code) are
    // never below it.
    unsigned code = 0, first = 0, index = 0;
    for (unsigned l = 1; l <= MAX_CODE_BITS; ++l) {
        if (l > s->nbits) {
            return -1;
        }
        code |= (s->bits >> (l - 1)) & 1u;
        unsigned count = h->count[l];
        if (code - first < count) {
            *len = l;
            return h->symbol[index + code - first];
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

// Reads one symbol and consumes it; -1 as for peek_symbol.
inline int read_symbol(inflate_t *s, const inflate_huffman_t *h) {
    unsigned len;
    int sym = peek_symbol(s, h, &len);
    if (sym >= 0) {
        drop(s, len);
    }
    return sym;
}

void build_fixed_codes(inflate_t *s) {
    uint8_t lengths[288];
    memset(lengths, 8, 144);
    memset(lengths + 144, 9, 112);
    memset(lengths + 256, 7, 24);
    memset(lengths + 280, 8, 8);
    build_code(&s->lit, lengths, 288);
    memset(lengths, 5, 32);
    build_code(&s->dist, lengths, 32);
}

// The code-length code and the two codes of a dynamic block header.
int read_dynamic_codes(inflate_t *s) {
    uint32_t hlit, hdist, hclen;
    if (!get_bits(s, 5, &hlit) || !get_bits(s, 5, &hdist) || !get_bits(s, 4, &hclen)) {
        return INFLATE_DATA_ERROR;
    }
    hlit += 257;
    hdist += 1;
    hclen += 4;
    if (hlit > 286 || hdist > 30) {
        return INFLATE_DATA_ERROR;
    }
    uint8_t lengths[286 + 30];
    memset(lengths, 0, 19);
    for (unsigned i = 0; i < hclen; ++i) {
        uint32_t v;
        if (!get_bits(s, 3, &v)) {
            return INFLATE_DATA_ERROR;
        }
        lengths[code_length_order[i]] = (uint8_t)v;
    }
    if (!build_code(&s->lit, lengths, 19)) {
        return INFLATE_DATA_ERROR;
    }
    unsigned total = hlit + hdist;
    for (unsigned i = 0; i < total;) {
        int sym = read_symbol(s, &s->lit);
        if (sym < 0) {
            return INFLATE_DATA_ERROR;
        }
        if (sym < 16) {
            lengths[i++] = (uint8_t)sym;
            continue;
        }
        uint8_t value = 0;
        uint32_t extra;
        unsigned repeat;
        if (sym == 16) {
            // Repeats the previous length, so there must be one.
            if (i == 0 || !get_bits(s, 2, &extra)) {
                return INFLATE_DATA_ERROR;
            }
            value = lengths[i - 1];
            repeat = 3 + extra;
        } else if (sym == 17) {
            if (!get_bits(s, 3, &extra)) {
                return INFLATE_DATA_ERROR;
            }
            repeat = 3 + extra;
        } else {
            if (!get_bits(s, 7, &extra)) {
                return INFLATE_DATA_ERROR;
            }
            repeat = 11 + extra;
        }
        if (repeat > total - i) {
            return INFLATE_DATA_ERROR;
        }
        memset(lengths + i, value, repeat);
        i += repeat;
    }
    // A block without an end-of-block code could never end.
    if (lengths[256] == 0) {
        return INFLATE_DATA_ERROR;
    }
    if (!build_code(&s->lit, lengths, hlit) || !build_code(&s->dist, lengths + hlit, hdist)) {
        return INFLATE_DATA_ERROR;
    }
    return CONTINUE;
}

// ---- Stages ------------------------------------------------------------------------------

int block_header(inflate_t *s) {
    uint32_t v;
    if (!get_bits(s, 3, &v)) {
        return INFLATE_DATA_ERROR;
    }
    s->last_block = v & 1;
    switch (v >> 1) {
        case 0: {
            // Stored: skip to the byte boundary, then LEN and its complement.
            drop(s, s->nbits & 7);
            uint32_t len, nlen;
            if (!get_bits(s, 16, &len) || !get_bits(s, 16, &nlen) || (len ^ 0xffffu) != nlen) {
                return INFLATE_DATA_ERROR;
            }
            // Whole bytes still in the bit buffer go back to the input.
            s->in_pos -= s->nbits >> 3;
            s->bits = 0;
            s->nbits = 0;
            s->stored_left = len;
            s->mode = MODE_STORED;
            return CONTINUE;
        }
        case 1:
            build_fixed_codes(s);
            s->mode = MODE_CODES;
            return CONTINUE;
        case 2: {
            int st = read_dynamic_codes(s);
            if (st != CONTINUE) {
                return st;
            }
            s->mode = MODE_CODES;
            return CONTINUE;
        }
        default:
            return INFLATE_DATA_ERROR;
    }
}

void end_of_block(inflate_t *s) {
    s->mode = s->last_block ? MODE_TRAILER : MODE_BLOCK;
}

int stored_block(inflate_t *s) {
    while (s->stored_left != 0) {
        size_t room = s->out_cap - s->out_len;
        if (room == 0) {
            return INFLATE_FULL;
        }
        size_t avail = s->in_len - s->in_pos;
        if (avail == 0) {
            return INFLATE_DATA_ERROR;
        }
        size_t n = s->stored_left;
        n = n < room ? n : room;
        n = n < avail ? n : avail;
        memcpy(s->out + s->out_len, s->in + s->in_pos, n);
        s->out_len += n;
        s->in_pos += n;
        s->stored_left -= n;
    }
    end_of_block(s);
    return CONTINUE;
}

// Copies as much of the pending back-reference as fits; false when the
// buffer filled first.
bool copy_match(inflate_t *s) {
    size_t room = s->out_cap - s->out_len;
    size_t n = s->copy_len < room ? s->copy_len : room;
    if (n == 0) {
        return false;
    }
    uint8_t *dst = s->out + s->out_len;
    const uint8_t *src = dst - s->copy_dist;
    if (s->copy_dist >= n) {
        memcpy(dst, src, n);
    } else {
        // Overlapping: the copy repeats the bytes it is producing.
        for (size_t i = 0; i < n; ++i) {
            dst[i] = src[i];
        }
    }
    s->out_len += n;
    s->copy_len -= n;
    return s->copy_len == 0;
}

int compressed_block(inflate_t *s) {
    for (;;) {
        if (s->copy_len != 0 && !copy_match(s)) {
            return INFLATE_FULL;
        }
        unsigned len;
        int sym = peek_symbol(s, &s->lit, &len);
        if (sym < 0) {
            return INFLATE_DATA_ERROR;
        }
        if (sym < 256) {
            // A literal is only taken when there is room for it.
            if (s->out_len == s->out_cap) {
                return INFLATE_FULL;
            }
            drop(s, len);
            s->out[s->out_len++] = (uint8_t)sym;
            continue;
        }
        drop(s, len);
        if (sym == 256) {
            end_of_block(s);
            return CONTINUE;
        }
        unsigned li = (unsigned)sym - 257;
        if (li >= 29) {
            return INFLATE_DATA_ERROR;
        }
        uint32_t extra;
        if (!get_bits(s, length_extra[li], &extra)) {
            return INFLATE_DATA_ERROR;
        }
        size_t length = length_base[li] + extra;
        int dsym = read_symbol(s, &s->dist);
        if (dsym < 0 || dsym >= 30 || !get_bits(s, dist_extra[dsym], &extra)) {
            return INFLATE_DATA_ERROR;
        }
        size_t dist = dist_base[dsym] + extra;
        // The window is the output so far: nothing lies before its start.
        if (dist > s->out_len) {
            return INFLATE_DATA_ERROR;
        }
        s->copy_len = length;
        s->copy_dist = dist;
    }
}

// A 32-bit value from the next four bytes, most significant first or last.
bool get_u32(inflate_t *s, bool big_endian, uint32_t *value) {
    uint32_t v = 0;
    for (unsigned i = 0; i < 4; ++i) {
        uint32_t b;
        if (!get_bits(s, 8, &b)) {
            return false;
        }
        v = big_endian ? (v << 8 | b) : (v | b << (8 * i));
    }
    *value = v;
    return true;
}

int trailer(inflate_t *s) {
    drop(s, s->nbits & 7);
    if (s->format == INFLATE_FORMAT_ZLIB) {
        uint32_t want;
        if (!get_u32(s, true, &want)) {
            return INFLATE_DATA_ERROR;
        }
        if (inflate_adler32(1, s->out, s->out_len) != want) {
            return INFLATE_CHECKSUM_ERROR;
        }
    } else if (s->format == INFLATE_FORMAT_GZIP) {
        uint32_t crc, size;
        if (!get_u32(s, false, &crc) || !get_u32(s, false, &size)) {
            return INFLATE_DATA_ERROR;
        }
        if (~inflate_crc32(0xffffffffu, s->out, s->out_len) != crc || (uint32_t)s->out_len != size) {
            return INFLATE_CHECKSUM_ERROR;
        }
    }
    s->mode = MODE_DONE;
    return CONTINUE;
}

int zlib_header(inflate_t *s) {
    uint32_t cmf, flg;
    if (!get_bits(s, 8, &cmf) || !get_bits(s, 8, &flg)) {
        return INFLATE_DATA_ERROR;
    }
    // Check bits, method 8 (DEFLATE), window of at most 32 KB.
    if ((cmf << 8 | flg) % 31 != 0 || (cmf & 15) != 8 || (cmf >> 4) > 7) {
        return INFLATE_DATA_ERROR;
    }
    if (flg & 0x20) {
        return INFLATE_DICT_ERROR;
    }
    return INFLATE_OK;
}

// Skips a zero-terminated field at *pos; false when no zero ends it.
bool skip_zero_terminated(const inflate_t *s, size_t *pos) {
    const void *end = memchr(s->in + *pos, 0, s->in_len - *pos);
    if (end == NULL) {
        return false;
    }
    *pos = (size_t)((const uint8_t *)end - s->in) + 1;
    return true;
}

int gzip_header(inflate_t *s) {
    enum { FHCRC = 2, FEXTRA = 4, FNAME = 8, FCOMMENT = 16, FRESERVED = 0xe0 };
    const uint8_t *in = s->in;
    size_t len = s->in_len;
    // ID1 ID2 CM FLG MTIME(4) XFL OS.
    if (len < 10 || in[0] != 0x1f || in[1] != 0x8b || in[2] != 8 || (in[3] & FRESERVED) != 0) {
        return INFLATE_DATA_ERROR;
    }
    uint8_t flags = in[3];
    size_t pos = 10;
    if (flags & FEXTRA) {
        if (len - pos < 2) {
            return INFLATE_DATA_ERROR;
        }
        size_t xlen = (size_t)in[pos] | (size_t)in[pos + 1] << 8;
        pos += 2;
        if (len - pos < xlen) {
            return INFLATE_DATA_ERROR;
        }
        pos += xlen;
    }
    if ((flags & FNAME) && !skip_zero_terminated(s, &pos)) {
        return INFLATE_DATA_ERROR;
    }
    if ((flags & FCOMMENT) && !skip_zero_terminated(s, &pos)) {
        return INFLATE_DATA_ERROR;
    }
    if (flags & FHCRC) {
        if (len - pos < 2) {
            return INFLATE_DATA_ERROR;
        }
        // The low 16 bits of the CRC-32 of the header before it.
        uint32_t want = (uint32_t)in[pos] | (uint32_t)in[pos + 1] << 8;
        if ((~inflate_crc32(0xffffffffu, in, pos) & 0xffffu) != want) {
            return INFLATE_CHECKSUM_ERROR;
        }
        pos += 2;
    }
    s->in_pos = pos;
    return INFLATE_OK;
}

int fail(inflate_t *s, int status) {
    s->mode = MODE_ERROR;
    s->status = (int8_t)status;
    return status;
}

}  // namespace

void inflate_init(inflate_t *s, const uint8_t *in, size_t in_len, inflate_format_t format) {
    memset(s, 0, sizeof(*s));
    s->in = in;
    s->in_len = in_len;
    s->format = (uint8_t)format;
    s->mode = MODE_HEADER;
}

int inflate_header(inflate_t *s) {
    if (s->mode == MODE_ERROR) {
        return s->status;
    }
    if (s->mode != MODE_HEADER) {
        return INFLATE_OK;
    }
    int st = INFLATE_OK;
    if (s->format == INFLATE_FORMAT_ZLIB) {
        st = zlib_header(s);
    } else if (s->format == INFLATE_FORMAT_GZIP) {
        st = gzip_header(s);
    }
    if (st < 0) {
        return fail(s, st);
    }
    s->mode = MODE_BLOCK;
    return INFLATE_OK;
}

void inflate_set_output(inflate_t *s, uint8_t *out, size_t capacity) {
    s->out = out;
    // Never below the output so far: that part must stay readable.
    s->out_cap = capacity < s->out_len ? s->out_len : capacity;
}

int inflate_run(inflate_t *s) {
    int st = inflate_header(s);
    if (st < 0) {
        return st;
    }
    for (;;) {
        switch (s->mode) {
            case MODE_BLOCK:
                st = block_header(s);
                break;
            case MODE_STORED:
                st = stored_block(s);
                break;
            case MODE_CODES:
                st = compressed_block(s);
                break;
            case MODE_TRAILER:
                st = trailer(s);
                break;
            case MODE_DONE:
                return INFLATE_DONE;
            default:
                return s->status;
        }
        if (st == INFLATE_FULL) {
            return st;
        }
        if (st != CONTINUE) {
            return fail(s, st);
        }
    }
}

// ---- Checksums ---------------------------------------------------------------------------

namespace {

struct crc_table_t {
    uint32_t v[256];
};

constexpr crc_table_t make_crc_table() {
    crc_table_t t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        }
        t.v[n] = c;
    }
    return t;
}

constexpr crc_table_t crc_table = make_crc_table();

}  // namespace

uint32_t inflate_crc32(uint32_t crc, const uint8_t *data, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        crc = crc_table.v[(crc ^ data[i]) & 0xffu] ^ (crc >> 8);
    }
    return crc;
}

uint32_t inflate_adler32(uint32_t adler, const uint8_t *data, size_t len) {
    const uint32_t base = 65521;
    // The most bytes summed before the second sum could pass 32 bits.
    const size_t run = 5552;
    uint32_t a = adler & 0xffffu, b = adler >> 16;
    while (len != 0) {
        size_t n = len < run ? len : run;
        len -= n;
        for (size_t i = 0; i < n; ++i) {
            a += data[i];
            b += a;
        }
        data += n;
        a %= base;
        b %= base;
    }
    return b << 16 | a;
}
