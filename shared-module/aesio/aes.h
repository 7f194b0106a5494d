// The AES block cipher (128-, 192- and 256-bit keys) and the ECB, CBC and
// CTR modes over a caller's buffer. Independent of interpreter objects.
//
// The cipher works on bytes through substitution tables; on a core with a
// data cache that would let a program time the key, and the board's M4 has
// none, but table reads still differ slightly in timing with their address
// on flash wait states. Treat it as not hardened against timing attacks.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define AES_BLOCKLEN (16)
#define AES_MAX_ROUND_KEY_BYTES (240)

typedef struct _aes_ctx_t {
    uint8_t round_key[AES_MAX_ROUND_KEY_BYTES];
    uint8_t iv[AES_BLOCKLEN];  // CBC chaining block, or the CTR counter
    uint8_t rounds;  // 10, 12 or 14
} aes_ctx_t;

// Clears ctx, expands key (16, 24 or 32 bytes; false for any other length)
// and sets the chaining block to iv (16 bytes) or to zeros when iv is null.
bool aes_init(aes_ctx_t *ctx, const uint8_t *key, size_t key_len, const uint8_t *iv);

// One block in place.
void aes_encrypt_block(const aes_ctx_t *ctx, uint8_t block[AES_BLOCKLEN]);
void aes_decrypt_block(const aes_ctx_t *ctx, uint8_t block[AES_BLOCKLEN]);

// len is a multiple of 16; the chaining block carries over between calls.
void aes_cbc_encrypt(aes_ctx_t *ctx, uint8_t *buf, size_t len);
void aes_cbc_decrypt(aes_ctx_t *ctx, uint8_t *buf, size_t len);

// Any length. A keystream block is made only when a byte needs it, so a
// call whose length is a multiple of 16 uses exactly len / 16 counter
// values; the rest of a partial block's keystream is dropped.
void aes_ctr_xcrypt(aes_ctx_t *ctx, uint8_t *buf, size_t len);
