// DEFLATE stream decoder (with the zlib and gzip wrappers) and the CRC-32
// and Adler-32 checksums.
//
// The caller hands in the whole compressed input at once and an output
// buffer. The output buffer is also the window: a back-reference may reach
// any byte produced so far, and none before the first. When the buffer is
// full the decoder stops; the caller enlarges the buffer (it may move, as
// long as it still holds the output so far), passes it in again with
// inflate_set_output and calls inflate_run once more, which resumes exactly
// where it stopped. The decoder keeps only offsets into the buffer, never
// pointers, so a moved buffer is always read and written at its new place.
//
// Nothing here allocates, and every read of the input and every write of
// the output is bounds-checked: hostile input ends in a negative status.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Status values.
#define INFLATE_OK (0)               // header parsed
#define INFLATE_DONE (1)             // end of stream reached, check values verified
#define INFLATE_FULL (2)             // output buffer full: enlarge it and run again
#define INFLATE_DATA_ERROR (-3)      // malformed or truncated stream
#define INFLATE_CHECKSUM_ERROR (-4)  // a check value or length does not match
#define INFLATE_DICT_ERROR (-5)      // the stream needs a preset dictionary

typedef enum {
    INFLATE_FORMAT_RAW,   // bare DEFLATE blocks, nothing after them
    INFLATE_FORMAT_ZLIB,  // 2-byte header, Adler-32 after the blocks
    INFLATE_FORMAT_GZIP,  // gzip member header, CRC-32 and length after the blocks
} inflate_format_t;

// Bits of input looked up at once when decoding a symbol.
#define INFLATE_FAST_BITS (9)

// Decoding tables of one prefix code.
typedef struct {
    // By the next INFLATE_FAST_BITS input bits: symbol << 4 | code length,
    // or 0 when those bits start a longer code (or none).
    uint16_t fast[1 << INFLATE_FAST_BITS];
    uint16_t count[16];    // number of codes of each length
    uint16_t symbol[288];  // symbols in code order
} inflate_huffman_t;

typedef struct {
    const uint8_t *in;
    size_t in_len;
    size_t in_pos;  // next input byte not yet in the bit buffer
    uint32_t bits;  // bit buffer, next bit lowest
    uint32_t nbits;
    uint8_t *out;
    size_t out_cap;
    size_t out_len;
    size_t copy_len;     // bytes of a back-reference still to copy
    size_t copy_dist;    // its distance
    size_t stored_left;  // bytes of a stored block still to copy
    uint8_t format;      // inflate_format_t
    uint8_t mode;        // where decoding stands (private)
    uint8_t last_block;  // the current block is the final one
    int8_t status;       // the error once one occurred
    inflate_huffman_t lit;   // literal/length code (also the code-length code while reading a header)
    inflate_huffman_t dist;  // distance code
} inflate_t;

// Prepares s to decode in[0..in_len) of the given format; no output buffer yet.
void inflate_init(inflate_t *s, const uint8_t *in, size_t in_len, inflate_format_t format);
// Parses the zlib or gzip header (nothing for raw DEFLATE). INFLATE_OK or
// a negative status. inflate_run calls it itself when it was not called.
int inflate_header(inflate_t *s);
// The output buffer: capacity bytes at out, whose first inflate_output_len(s)
// bytes are the output so far (capacity at least that).
void inflate_set_output(inflate_t *s, uint8_t *out, size_t capacity);
// Decodes until the stream ends (INFLATE_DONE), the output buffer is full
// (INFLATE_FULL) or an error occurs (negative; it then stays).
int inflate_run(inflate_t *s);
// Bytes produced so far.
static inline size_t inflate_output_len(const inflate_t *s) {
    return s->out_len;
}

// CRC-32 (reflected polynomial 0xEDB88320) register update over data, with
// no inversion: the checksum of data continuing from a previous checksum c
// is ~inflate_crc32(~c, data, len) (0 for the first call).
uint32_t inflate_crc32(uint32_t crc, const uint8_t *data, size_t len);
// Adler-32 update: start from 1.
uint32_t inflate_adler32(uint32_t adler, const uint8_t *data, size_t len);
