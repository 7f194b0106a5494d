// The AES cipher: key expansion, the forward and inverse cipher on one
// block, and the chaining modes.
#include "shared-module/aesio/aes.h"

#include <string.h>

namespace {

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t gf_mul(uint8_t a, uint8_t b) {
    uint8_t p = 0;
    while (b != 0) {
        if (b & 1) {
            p ^= a;
        }
        a = (uint8_t)((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
        b >>= 1;
    }
    return p;
}

constexpr uint8_t rotl8(uint8_t x, int n) {
    return (uint8_t)((x << n) | (x >> (8 - n)));
}

struct sbox_pair_t {
    uint8_t fwd[256];
    uint8_t inv[256];
};

// The substitution table: the multiplicative inverse followed by the affine
// map, and its inverse, computed when the firmware is compiled.
constexpr sbox_pair_t make_sboxes() {
    sbox_pair_t t{};
    for (int x = 0; x < 256; ++x) {
        uint8_t inv = 0;
        if (x != 0) {
            for (int y = 1; y < 256; ++y) {
                if (gf_mul((uint8_t)x, (uint8_t)y) == 1) {
                    inv = (uint8_t)y;
                    break;
                }
            }
        }
        uint8_t s = (uint8_t)(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^ rotl8(inv, 4) ^ 0x63);
        t.fwd[x] = s;
        t.inv[s] = (uint8_t)x;
    }
    return t;
}

constexpr sbox_pair_t sboxes = make_sboxes();
static_assert(sboxes.fwd[0x00] == 0x63 && sboxes.fwd[0x53] == 0xed && sboxes.inv[0x63] == 0x00);

inline uint8_t xtime(uint8_t a) {
    return (uint8_t)((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
}

void add_round_key(uint8_t *s, const uint8_t *rk) {
    for (int i = 0; i < 16; ++i) {
        s[i] ^= rk[i];
    }
}

// The state is column-major: byte r + 4c is row r of column c.
void sub_shift(uint8_t *s) {
    uint8_t t[16];
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            t[r + 4 * c] = sboxes.fwd[s[r + 4 * ((c + r) & 3)]];
        }
    }
    memcpy(s, t, 16);
}

void inv_sub_shift(uint8_t *s) {
    uint8_t t[16];
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            t[r + 4 * ((c + r) & 3)] = sboxes.inv[s[r + 4 * c]];
        }
    }
    memcpy(s, t, 16);
}

void mix_columns(uint8_t *s) {
    for (int c = 0; c < 4; ++c) {
        uint8_t *col = s + 4 * c;
        uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        uint8_t all = (uint8_t)(a0 ^ a1 ^ a2 ^ a3);
        col[0] = (uint8_t)(a0 ^ all ^ xtime((uint8_t)(a0 ^ a1)));
        col[1] = (uint8_t)(a1 ^ all ^ xtime((uint8_t)(a1 ^ a2)));
        col[2] = (uint8_t)(a2 ^ all ^ xtime((uint8_t)(a2 ^ a3)));
        col[3] = (uint8_t)(a3 ^ all ^ xtime((uint8_t)(a3 ^ a0)));
    }
}

void inv_mix_columns(uint8_t *s) {
    for (int c = 0; c < 4; ++c) {
        uint8_t *col = s + 4 * c;
        uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = (uint8_t)(gf_mul(a0, 14) ^ gf_mul(a1, 11) ^ gf_mul(a2, 13) ^ gf_mul(a3, 9));
        col[1] = (uint8_t)(gf_mul(a0, 9) ^ gf_mul(a1, 14) ^ gf_mul(a2, 11) ^ gf_mul(a3, 13));
        col[2] = (uint8_t)(gf_mul(a0, 13) ^ gf_mul(a1, 9) ^ gf_mul(a2, 14) ^ gf_mul(a3, 11));
        col[3] = (uint8_t)(gf_mul(a0, 11) ^ gf_mul(a1, 13) ^ gf_mul(a2, 9) ^ gf_mul(a3, 14));
    }
}

void xor_block(uint8_t *dst, const uint8_t *src) {
    for (int i = 0; i < AES_BLOCKLEN; ++i) {
        dst[i] ^= src[i];
    }
}

}  // namespace

bool aes_init(aes_ctx_t *ctx, const uint8_t *key, size_t key_len, const uint8_t *iv) {
    memset(ctx, 0, sizeof(*ctx));
    if (key_len != 16 && key_len != 24 && key_len != 32) {
        return false;
    }
    size_t nk = key_len / 4;
    ctx->rounds = (uint8_t)(nk + 6);
    size_t total_words = 4 * ((size_t)ctx->rounds + 1);
    uint8_t *w = ctx->round_key;
    memcpy(w, key, key_len);
    uint8_t rcon = 1;
    for (size_t i = nk; i < total_words; ++i) {
        uint8_t t[4];
        memcpy(t, w + 4 * (i - 1), 4);
        if (i % nk == 0) {
            uint8_t first = t[0];
            t[0] = (uint8_t)(sboxes.fwd[t[1]] ^ rcon);
            t[1] = sboxes.fwd[t[2]];
            t[2] = sboxes.fwd[t[3]];
            t[3] = sboxes.fwd[first];
            rcon = xtime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            for (int k = 0; k < 4; ++k) {
                t[k] = sboxes.fwd[t[k]];
            }
        }
        for (int k = 0; k < 4; ++k) {
            w[4 * i + k] = (uint8_t)(w[4 * (i - nk) + k] ^ t[k]);
        }
    }
    if (iv != NULL) {
        memcpy(ctx->iv, iv, AES_BLOCKLEN);
    }
    return true;
}

void aes_encrypt_block(const aes_ctx_t *ctx, uint8_t *block) {
    add_round_key(block, ctx->round_key);
    for (unsigned round = 1; round < ctx->rounds; ++round) {
        sub_shift(block);
        mix_columns(block);
        add_round_key(block, ctx->round_key + 16 * round);
    }
    sub_shift(block);
    add_round_key(block, ctx->round_key + 16 * ctx->rounds);
}

void aes_decrypt_block(const aes_ctx_t *ctx, uint8_t *block) {
    add_round_key(block, ctx->round_key + 16 * ctx->rounds);
    for (unsigned round = ctx->rounds - 1; round > 0; --round) {
        inv_sub_shift(block);
        add_round_key(block, ctx->round_key + 16 * round);
        inv_mix_columns(block);
    }
    inv_sub_shift(block);
    add_round_key(block, ctx->round_key);
}

void aes_cbc_encrypt(aes_ctx_t *ctx, uint8_t *buf, size_t len) {
    for (size_t off = 0; off + AES_BLOCKLEN <= len; off += AES_BLOCKLEN) {
        uint8_t *b = buf + off;
        xor_block(b, ctx->iv);
        aes_encrypt_block(ctx, b);
        memcpy(ctx->iv, b, AES_BLOCKLEN);
    }
}

void aes_cbc_decrypt(aes_ctx_t *ctx, uint8_t *buf, size_t len) {
    for (size_t off = 0; off + AES_BLOCKLEN <= len; off += AES_BLOCKLEN) {
        uint8_t *b = buf + off;
        // The ciphertext block is the next chaining block: keep it before
        // the block is decrypted in place.
        uint8_t saved[AES_BLOCKLEN];
        memcpy(saved, b, AES_BLOCKLEN);
        aes_decrypt_block(ctx, b);
        xor_block(b, ctx->iv);
        memcpy(ctx->iv, saved, AES_BLOCKLEN);
    }
}

void aes_ctr_xcrypt(aes_ctx_t *ctx, uint8_t *buf, size_t len) {
    uint8_t keystream[AES_BLOCKLEN];
    for (size_t i = 0; i < len; ++i) {
        size_t k = i % AES_BLOCKLEN;
        if (k == 0) {
            memcpy(keystream, ctx->iv, AES_BLOCKLEN);
            aes_encrypt_block(ctx, keystream);
            // The counter as a 128-bit big-endian number.
            for (int j = AES_BLOCKLEN - 1; j >= 0; --j) {
                if (++ctx->iv[j] != 0) {
                    break;
                }
            }
        }
        buf[i] ^= keystream[k];
    }
}
