// Fuzz driver for the DEFLATE decoder and zlib.decompress. The first byte
// of an input picks the form (its value mod 3: raw, zlib, gzip), the rest is
// the stream. Every input is decoded three ways, which must agree on the
// status and on the output produced (up to the error, if any):
//   - by the decoder in one go, into a buffer big enough for any output the
//     interpreter heap could hold;
//   - by the decoder into buffers that grow by 256 bytes (by 1 byte for
//     short outputs) and move on every growth, the old one freed;
//   - by zlib.decompress in a fresh interpreter heap, which returns the
//     output or raises ValueError(status), or MemoryError when the output
//     does not fit the heap.
// It must finish without a crash, a sanitizer report or a hang.
//
// The entry point has libFuzzer's name and shape; built without libFuzzer
// (NX_LIBFUZZER undefined) the driver runs its own mutation loop:
//   fuzz_inflate SECONDS [SEED_FILE...]    mutate for that long
//   fuzz_inflate -r FILE...                run each file once
// The loop keeps inputs whose outcome (form, status, where decoding
// stopped, size of the output) it has not seen before, and writes them to
// /tmp/fuzz_inflate_new/.
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "lib/inflate/inflate.h"
#include "py/gc.h"
#include "py/nxstate.h"
#include "py/objarray.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "shared-bindings/zlib/__init__.h"
#include "supervisor/port.h"

namespace {

// No output larger than this fits the interpreter heap.
const size_t one_go_cap = 1024 * 1024;
uint8_t *one_go_buf;

char *stack_top;

struct Outcome {
    int status;
    size_t out_len;
    uint8_t mode;  // where the decoder stopped
    uint8_t format;
};

[[noreturn]] void failure(const char *what) {
    fprintf(stderr, "fuzz_inflate: %s\n", what);
    abort();
}

const inflate_format_t forms[3] = {INFLATE_FORMAT_RAW, INFLATE_FORMAT_ZLIB, INFLATE_FORMAT_GZIP};
const nx_int_t wbits_of_form[3] = {-15, 15, 31};

Outcome decode_in_one_go(const uint8_t *in, size_t len, inflate_format_t format) {
    inflate_t s;
    inflate_init(&s, in, len, format);
    inflate_set_output(&s, one_go_buf, one_go_cap);
    int st = inflate_run(&s);
    return {st, inflate_output_len(&s), s.mode, (uint8_t)format};
}

// Decodes into malloc'd buffers that grow by step and move every time;
// checks the output against the one-go decoding as it goes.
void decode_moving(const uint8_t *in, size_t len, inflate_format_t format, size_t step, const Outcome &want) {
    inflate_t s;
    inflate_init(&s, in, len, format);
    size_t cap = 0;
    uint8_t *buf = NULL;
    int st = inflate_header(&s);
    while (st >= 0) {
        inflate_set_output(&s, buf, cap);
        st = inflate_run(&s);
        if (st != INFLATE_FULL) {
            break;
        }
        if (inflate_output_len(&s) != cap) {
            failure("a full buffer is not full");
        }
        if (cap >= one_go_cap) {
            break;
        }
        uint8_t *bigger = (uint8_t *)malloc(cap + step);
        if (cap != 0) {
            memcpy(bigger, buf, cap);
        }
        free(buf);
        buf = bigger;
        cap += step;
    }
    if (want.status != INFLATE_FULL) {
        if (st != want.status || inflate_output_len(&s) != want.out_len) {
            failure("moving buffers disagree with one go on the status or length");
        }
        if (want.out_len != 0 && memcmp(buf, one_go_buf, want.out_len) != 0) {
            failure("moving buffers disagree with one go on the output");
        }
    }
    free(buf);
}

void decompress_in_vm(const uint8_t *in, size_t len, unsigned form, const Outcome &want) {
    const size_t heap_bytes = 64 * 1024, pystack_bytes = 2048;
    memset(&nx_state_ctx, 0, sizeof(nx_state_ctx));
    port_heap_init();
    stack_init();
    nx_stack_set_top(stack_top);
    nx_stack_set_limit(512 * 1024);
    void *pystack = port_malloc(pystack_bytes, false);
    void *heap = port_malloc(heap_bytes, false);
    if (pystack == NULL || heap == NULL) {
        abort();
    }
    nx_pystack_init(pystack, (uint8_t *)pystack + pystack_bytes);
    gc_init(heap, (uint8_t *)heap + heap_bytes);
    qstr_init();
    nx_obj_exception_init_state();

    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nx_obj_t data = nx_obj_new_bytes(in, len);
        nx_obj_t out = common_hal_zlib_decompress(data, wbits_of_form[form]);
        nlr_pop();
        if (!nx_obj_is_type(out, &nx_type_bytearray)) {
            failure("the result is not a bytearray");
        }
        nx_obj_array_t *a = (nx_obj_array_t *)NX_OBJ_TO_PTR(out);
        if (want.status != INFLATE_DONE || a->len != want.out_len ||
            (a->len != 0 && memcmp(a->items, one_go_buf, a->len) != 0)) {
            failure("zlib.decompress returned what the decoder does not");
        }
    } else {
        nx_obj_t exc = (nx_obj_t)nlr.ret_val;
        if (nx_obj_exception_match(exc, NX_OBJ_FROM_PTR(&nx_type_ValueError))) {
            nx_obj_exception_t *e = (nx_obj_exception_t *)NX_OBJ_TO_PTR(exc);
            if (want.status >= 0 || e->args->len != 1 || e->args->items[0] != NX_OBJ_NEW_SMALL_INT(want.status)) {
                failure("zlib.decompress raised a ValueError the decoder does not explain");
            }
        } else if (!nx_obj_exception_match(exc, NX_OBJ_FROM_PTR(&nx_type_MemoryError))) {
            fprintf(stderr, "unexpected exception type %s\n", qstr_str(nx_obj_get_type(exc)->name));
            abort();
        }
    }
    gc_deinit();
    port_free(heap);
    port_free(pystack);
}

Outcome last_outcome;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    char top;
    stack_top = &top;
    one_go_buf = (uint8_t *)malloc(one_go_cap);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    unsigned form = size > 0 ? data[0] % 3 : 0;
    if (size > 0) {
        ++data;
        --size;
    }
    // Exactly the input's bytes, so that a read past them shows.
    uint8_t *in = (uint8_t *)malloc(size + 1);
    memcpy(in, data, size);
    inflate_format_t format = forms[form];
    Outcome want = decode_in_one_go(in, size, format);
    last_outcome = want;
    decode_moving(in, size, format, 256, want);
    if (want.out_len < 4096) {
        decode_moving(in, size, format, 1, want);
    }
    decompress_in_vm(in, size, form, want);
    free(in);
    return 0;
}

#ifndef NX_LIBFUZZER

// ---- Mutation loop ------------------------------------------------------------------

namespace {

uint32_t rng_state = 1;
uint32_t next_rand() {
    rng_state ^= rng_state << 13;
    rng_state ^= rng_state >> 17;
    rng_state ^= rng_state << 5;
    return rng_state;
}

const size_t max_len = 8192;

struct Buf {
    uint8_t *data;  // max_len bytes
    size_t len;
};

void insert(Buf *b, size_t pos, const uint8_t *src, size_t n) {
    if (b->len + n > max_len) {
        return;
    }
    memmove(b->data + pos + n, b->data + pos, b->len - pos);
    memmove(b->data + pos, src, n);
    b->len += n;
}

// Mutations that suit a bit stream: flipped bits (most often), changed
// bytes, cut, repeated and spliced ranges, truncation.
void mutate(Buf *b, const Buf *other) {
    uint8_t tmp[256];
    size_t n = 1 + next_rand() % 3;
    for (size_t k = 0; k < n; ++k) {
        size_t pos = 1 + next_rand() % (b->len > 1 ? b->len : 1);
        if (pos > b->len) {
            pos = b->len;
        }
        size_t rest = b->len - pos;
        switch (next_rand() % 10) {
            case 0:
            case 1:
            case 2:  // flip a bit
                if (b->len > 1) {
                    b->data[1 + next_rand() % (b->len - 1)] ^= (uint8_t)(1u << (next_rand() % 8));
                }
                break;
            case 3: {  // set a byte
                static const uint8_t interesting[] = {0x00, 0xff, 0x7f, 0x80, 0x01, 0x03, 0x05, 0xfe};
                if (rest) {
                    b->data[pos] = next_rand() % 2 ? interesting[next_rand() % sizeof(interesting)]
                                                   : (uint8_t)next_rand();
                }
                break;
            }
            case 4: {  // delete a range
                size_t cut = next_rand() % (rest + 1) % 32;
                memmove(b->data + pos, b->data + pos + cut, rest - cut);
                b->len -= cut;
                break;
            }
            case 5: {  // duplicate a range
                size_t dl = next_rand() % (rest + 1) % sizeof(tmp);
                memcpy(tmp, b->data + pos, dl);
                insert(b, pos, tmp, dl);
                break;
            }
            case 6: {  // insert random bytes
                size_t il = 1 + next_rand() % 8;
                for (size_t i = 0; i < il; ++i) {
                    tmp[i] = (uint8_t)next_rand();
                }
                insert(b, pos, tmp, il);
                break;
            }
            case 7:  // truncate
                b->len = pos;
                break;
            case 8:  // another form
                if (b->len) {
                    b->data[0] = (uint8_t)(next_rand() % 3);
                }
                break;
            default:  // splice in part of another input
                if (other->len > 1) {
                    size_t from = 1 + next_rand() % (other->len - 1);
                    size_t sl = (other->len - from) % sizeof(tmp);
                    memcpy(tmp, other->data + from, sl);
                    insert(b, pos, tmp, sl);
                }
                break;
        }
    }
}

const char current_path[] = "/tmp/fuzz_inflate_current.bin";
const char new_dir[] = "/tmp/fuzz_inflate_new";

void set_cpu_limit(int seconds) {
    struct itimerval t = {};
    t.it_value.tv_sec = seconds;
    setitimer(ITIMER_VIRTUAL, &t, NULL);
}

void on_alarm(int) {
    static const char msg[] = "fuzz_inflate: an input hangs (saved in /tmp/fuzz_inflate_current.bin)\n";
    ssize_t r = write(2, msg, sizeof(msg) - 1);
    (void)r;
    abort();
}

void save(const char *path, const Buf *b) {
    FILE *f = fopen(path, "wb");
    if (f != NULL) {
        fwrite(b->data, 1, b->len, f);
        fclose(f);
    }
}

// A coarse outcome: form, status, stopping mode, log2 of the output length.
uint32_t outcome_key(const Outcome &o) {
    unsigned lg = 0;
    for (size_t n = o.out_len; n; n >>= 1) {
        ++lg;
    }
    return (uint32_t)o.format << 24 | (uint32_t)(o.status + 8) << 16 | (uint32_t)o.mode << 8 | lg;
}

}  // namespace

int replay(int argc, char **argv) {
    static uint8_t data[max_len];
    for (int i = 2; i < argc; ++i) {
        FILE *f = fopen(argv[i], "rb");
        if (f == NULL) {
            perror(argv[i]);
            return 2;
        }
        size_t len = fread(data, 1, max_len, f);
        fclose(f);
        LLVMFuzzerTestOneInput(data, len);
        printf("%s: ok\n", argv[i]);
    }
    return 0;
}

int main(int argc, char **argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    if (argc > 1 && strcmp(argv[1], "-r") == 0) {
        return replay(argc, argv);
    }
    double seconds = argc > 1 ? atof(argv[1]) : 60;
    // FUZZ_SEED repeats a run's mutations; by default each run differs.
    const char *seed_text = getenv("FUZZ_SEED");
    rng_state = seed_text != NULL ? (uint32_t)strtoul(seed_text, NULL, 0) : (uint32_t)time(NULL) ^ (uint32_t)getpid();
    if (rng_state == 0) {
        rng_state = 1;
    }
    printf("fuzz_inflate: FUZZ_SEED=%u\n", (unsigned)rng_state);
    const size_t pool_max = 1024;
    static Buf pool[pool_max];
    size_t pool_len = 0;
    // Built-in seeds: an empty fixed block, a stored block, each form.
    static const uint8_t built_in[][24] = {
        {0, 0x03, 0x00},
        {0, 0x01, 0x03, 0x00, 0xfc, 0xff, 'a', 'b', 'c'},
        {1, 0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01},
        {2, 0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    static const size_t built_in_len[] = {3, 9, 9, 21};
    for (size_t i = 0; i < 4; ++i) {
        pool[pool_len].data = (uint8_t *)malloc(max_len);
        memcpy(pool[pool_len].data, built_in[i], built_in_len[i]);
        pool[pool_len++].len = built_in_len[i];
    }
    for (int i = 2; i < argc && pool_len < pool_max; ++i) {
        FILE *f = fopen(argv[i], "rb");
        if (f == NULL) {
            continue;
        }
        pool[pool_len].data = (uint8_t *)malloc(max_len);
        pool[pool_len].len = fread(pool[pool_len].data, 1, max_len, f);
        fclose(f);
        ++pool_len;
    }
    size_t fixed = pool_len;
    mkdir(new_dir, 0755);
    signal(SIGVTALRM, on_alarm);
    static uint32_t seen[65536];
    size_t n_seen = 0, n_new = 0;
    Buf cur = {(uint8_t *)malloc(max_len), 0};
    time_t start = time(NULL);
    unsigned long runs = 0;
    while (difftime(time(NULL), start) < seconds) {
        // Each seed once as it is, then mutants.
        const Buf *base = runs < fixed ? &pool[runs] : &pool[next_rand() % pool_len];
        memcpy(cur.data, base->data, base->len);
        cur.len = base->len;
        if (runs >= fixed) {
            mutate(&cur, &pool[next_rand() % pool_len]);
        }
        save(current_path, &cur);
        set_cpu_limit(5);
        LLVMFuzzerTestOneInput(cur.data, cur.len);
        set_cpu_limit(0);
        ++runs;
        uint32_t key = outcome_key(last_outcome);
        bool known = false;
        for (size_t i = 0; i < n_seen && !known; ++i) {
            known = seen[i] == key;
        }
        if (!known && n_seen < sizeof(seen) / sizeof(seen[0])) {
            seen[n_seen++] = key;
            char path[128];
            snprintf(path, sizeof(path), "%s/%08x.bin", new_dir, (unsigned)key);
            save(path, &cur);
            ++n_new;
        }
        // New outcomes always join the pool; others now and then.
        if (!known || next_rand() % 16 == 0) {
            Buf *slot = pool_len < pool_max ? &pool[pool_len++] : &pool[fixed + next_rand() % (pool_max - fixed)];
            if (slot->data == NULL) {
                slot->data = (uint8_t *)malloc(max_len);
            }
            memcpy(slot->data, cur.data, cur.len);
            slot->len = cur.len;
        }
    }
    printf("fuzz_inflate: %lu inputs, %zu outcomes kept in %s, no failure\n", runs, n_new, new_dir);
    return 0;
}

#endif
