// The part every fuzz driver shares: main(), with corpus replay and a
// mutation loop around the driver's entry point (libFuzzer's name and
// shape: LLVMFuzzerTestOneInput). A driver defines the entry point and one
// fuzz_target_t named fuzz_target; it links tools/fuzz/fuzz_loop.cpp.
//
//   DRIVER SECONDS [SEED_FILE...]   mutate for that long (FUZZ_SEED=N
//                                   repeats a run's mutations)
//   DRIVER -r [-v] FILE...          run each file once (the saved corpus,
//                                   or a failing input; -v sets fuzz_verbose)
//
// Every input runs under a processor-time limit (processor time, not wall
// time: a busy machine is no hang); the input being run is kept in
// /tmp/NAME_current.bin (NAME_current_N.bin with FUZZ_SEED=N) so a hang or
// crash can be replayed.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct fuzz_buf_t {
    uint8_t *data;  // room for the target's max_len bytes
    size_t len;
};

// A piece of text with its length (it may hold zero bytes).
struct fuzz_text_t {
    const char *text;
    size_t len;
};
#define FUZZ_TEXT(s) {s, sizeof(s) - 1}

struct fuzz_target_t {
    const char *name;  // in messages and /tmp file names
    size_t max_len;    // longest input
    // Bytes at the start that select what an input does: the generic
    // mutations change them only now and then.
    size_t header_len;
    const fuzz_text_t *seeds;  // built-in seeds (may be empty)
    size_t n_seeds;
    const fuzz_text_t *fragments;  // tokens the generic mutations insert
    size_t n_fragments;
    // NULL: fuzz_mutate. Otherwise the driver's own mutations.
    void (*mutate)(fuzz_buf_t *b, const fuzz_buf_t *other);
    // NULL: none. Otherwise the key of the last input's outcome; inputs
    // with a key not seen before always join the pool and are written to
    // /tmp/NAME_new/KEY.bin (a corpus to keep).
    uint32_t (*outcome)(void);
    // Called every second of processor time an input takes (NULL: none),
    // for drivers that interrupt long work as Ctrl-C does.
    void (*each_second)(void);
    unsigned hang_seconds;  // processor seconds after which an input hangs
    // Appended to the closing line of a mutation run (NULL: nothing).
    void (*report)(void);
};

extern const fuzz_target_t fuzz_target;
extern bool fuzz_verbose;

// xorshift32 of the loop (seeded by FUZZ_SEED or the time).
uint32_t fuzz_rand(void);
// Inserts src[0..n) at pos when the result fits max_len.
void fuzz_insert(fuzz_buf_t *b, size_t pos, const void *src, size_t n);
// The generic mutations: flipped bits, random and interesting bytes, cut,
// repeated and spliced ranges, fragments of the target, now and then a
// changed header byte.
void fuzz_mutate(fuzz_buf_t *b, const fuzz_buf_t *other);
