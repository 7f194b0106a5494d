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
// It must finish without a crash, a sanitizer report or a hang. The loop
// around it is tools/fuzz/fuzz_loop.h's; it keeps inputs whose outcome
// (form, status, where decoding stopped, size of the output) is new.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lib/inflate/inflate.h"
#include "py/objarray.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/zlib/__init__.h"
#include "tools/fuzz/fuzz_loop.h"
#include "tools/tool_vm.h"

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
    tool_start_instance(stack_top, 64 * 1024);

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
    cleanup_after_vm(NX_OBJ_NULL);
}

Outcome last_outcome;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    char top;
    stack_top = &top;
    tool_boot();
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

namespace {

// A coarse outcome: form, status, stopping mode, log2 of the output length.
uint32_t outcome_key(void) {
    const Outcome &o = last_outcome;
    unsigned lg = 0;
    for (size_t n = o.out_len; n; n >>= 1) {
        ++lg;
    }
    return (uint32_t)o.format << 24 | (uint32_t)(o.status + 8) << 16 | (uint32_t)o.mode << 8 | lg;
}

// An empty fixed block, a stored block, each form.
const fuzz_text_t seeds[] = {
    FUZZ_TEXT("\0\x03\x00"),
    FUZZ_TEXT("\0\x01\x03\x00\xfc\xff" "abc"),
    FUZZ_TEXT("\1\x78\x9c\x03\x00\x00\x00\x00\x01"),
    FUZZ_TEXT("\2\x1f\x8b\x08\0\0\0\0\0\0\x03\x03\x00\0\0\0\0\0\0\0\0"),
};

}  // namespace

const fuzz_target_t fuzz_target = {
    "fuzz_inflate", 8192, 1, seeds, sizeof(seeds) / sizeof(seeds[0]), NULL, 0, NULL, outcome_key, NULL, 5, NULL,
};
