// Fuzz driver for the decoders of outside data: json.loads and json.load,
// msgpack.unpack, and struct formats. The low two bits of the first byte
// choose the target, the next bit an option; the rest is the input:
//   0 json.loads(bytes), then dumps and loads of the result
//   1 json.load(BytesIO), first-value rules
//   2 msgpack.unpack(BytesIO) (option: use_list=False), then pack and
//     unpack of the result
//   3 struct: the format up to the first zero byte, the data after it:
//     calcsize, unpack_from, unpack, and pack/pack_into of the values read
// Every input runs in a fresh interpreter heap. It must end in a result or
// in one of the target's clean exceptions, never in a crash, a sanitizer
// report, another exception or a hang; the heap is collected afterwards.
// The loop around it is tools/fuzz/fuzz_loop.h's.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "py/gc.h"
#include "py/nxprint.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/stream.h"
#include "tools/fuzz/fuzz_loop.h"
#include "tools/tool_vm.h"

namespace {

enum Target { JSON_LOADS = 0, JSON_LOAD = 1, MSGPACK = 2, STRUCT = 3 };

unsigned long per_target[4];

nx_obj_t attr_of(qstr module, bool extensible, qstr name) {
    return nx_load_attr(nx_module_get_builtin(module, extensible), name);
}

nx_obj_t bytes_io(nx_obj_t data) {
    return nx_call_function_1(NX_OBJ_FROM_PTR(&nx_type_bytesio), data);
}

void run_json(nx_obj_t data, bool stream) {
    nx_obj_t v;
    if (stream) {
        v = nx_call_function_1(attr_of(NX_QSTR_json, true, NX_QSTR_load), bytes_io(data));
    } else {
        v = nx_call_function_1(attr_of(NX_QSTR_json, true, NX_QSTR_loads), data);
    }
    nx_obj_t text = nx_call_function_1(attr_of(NX_QSTR_json, true, NX_QSTR_dumps), v);
    nx_call_function_1(attr_of(NX_QSTR_json, true, NX_QSTR_loads), text);
}

void run_msgpack(nx_obj_t data, bool tuples) {
    nx_obj_t unpack = attr_of(NX_QSTR_msgpack, false, NX_QSTR_unpack);
    nx_obj_t args[3] = {bytes_io(data), NX_OBJ_NEW_QSTR(NX_QSTR_use_list), nx_obj_new_bool(!tuples)};
    nx_obj_t v = nx_call_function_n_kw(unpack, 1, 1, args);
    nx_obj_t out = bytes_io(nx_const_empty_bytes);
    nx_obj_t pack_args[2] = {v, out};
    nx_call_function_n_kw(attr_of(NX_QSTR_msgpack, false, NX_QSTR_pack), 2, 0, pack_args);
    nx_obj_t seek_args[3];
    nx_load_method(out, NX_QSTR_seek, seek_args);
    seek_args[2] = NX_OBJ_NEW_SMALL_INT(0);
    nx_call_method_n_kw(1, 0, seek_args);
    args[0] = out;
    nx_call_function_n_kw(unpack, 1, 1, args);
}

void run_struct(const uint8_t *data, size_t size) {
    const uint8_t *zero = (const uint8_t *)memchr(data, 0, size);
    size_t fmt_len = zero != NULL ? (size_t)(zero - data) : size;
    nx_obj_t fmt = nx_obj_new_bytes(data, fmt_len);
    size_t rest = zero != NULL ? size - fmt_len - 1 : 0;
    nx_obj_t buf = nx_obj_new_bytes(data + size - rest, rest);
    nx_obj_t calcsize = attr_of(NX_QSTR_struct, false, NX_QSTR_calcsize);
    nx_int_t n = nx_obj_get_int(nx_call_function_1(calcsize, fmt));
    nx_obj_t offset = NX_OBJ_NEW_SMALL_INT(rest > 0 ? data[size - 1] % 8 : 0);
    nx_obj_t from_args[3] = {fmt, buf, offset};
    nx_obj_t values = nx_call_function_n_kw(attr_of(NX_QSTR_struct, false, NX_QSTR_unpack_from), 3, 0, from_args);
    if ((size_t)n == rest) {
        nx_obj_t args[2] = {fmt, buf};
        nx_call_function_n_kw(attr_of(NX_QSTR_struct, false, NX_QSTR_unpack), 2, 0, args);
    }
    // Pack the values back, into a new bytes object and into a bytearray.
    // The tuple is kept where the collector sees it: only an interior
    // pointer to its items would be left otherwise.
    nx_obj_t volatile keep_values = values;
    size_t nv;
    nx_obj_t *items;
    nx_obj_get_array(values, &nv, &items);
    nx_obj_t *args = (nx_obj_t *)m_malloc(nx_size_mul_add(sizeof(nx_obj_t), nv, 3 * sizeof(nx_obj_t)));
    args[0] = fmt;
    memcpy(args + 1, items, nv * sizeof(nx_obj_t));
    nx_call_function_n_kw(attr_of(NX_QSTR_struct, false, NX_QSTR_pack), 1 + nv, 0, args);
    nx_obj_t target = nx_call_function_1(NX_OBJ_FROM_PTR(&nx_type_bytearray), NX_OBJ_NEW_SMALL_INT(n + 8));
    args[1] = target;
    args[2] = offset;
    memcpy(args + 3, items, nv * sizeof(nx_obj_t));
    nx_call_function_n_kw(attr_of(NX_QSTR_struct, false, NX_QSTR_pack_into), 3 + nv, 0, args);
    (void)keep_values;
}

struct FuzzInput {
    const uint8_t *data;
    size_t size;
    int target;
    bool option;
};

void run_one(FuzzInput *in) {
    if (in->target == STRUCT) {
        run_struct(in->data, in->size);
        return;
    }
    nx_obj_t data = nx_obj_new_bytes(in->data, in->size);
    if (in->target == MSGPACK) {
        run_msgpack(data, in->option);
    } else {
        run_json(data, in->target == JSON_LOAD);
    }
}

// The exceptions a target may end in.
bool allowed(int target, nx_obj_t exc) {
    static const nx_obj_type_t *const json_ok[] = {&nx_type_ValueError, &nx_type_MemoryError, &nx_type_RuntimeError,
                                                   NULL};
    static const nx_obj_type_t *const msgpack_ok[] = {&nx_type_ValueError, &nx_type_MemoryError, &nx_type_RuntimeError,
                                                      &nx_type_EOFError, &nx_type_TypeError, NULL};
    static const nx_obj_type_t *const struct_ok[] = {&nx_type_ValueError, &nx_type_MemoryError, &nx_type_RuntimeError,
                                                     &nx_type_OverflowError, NULL};
    const nx_obj_type_t *const *ok = target == MSGPACK ? msgpack_ok : target == STRUCT ? struct_ok : json_ok;
    for (; *ok != NULL; ++ok) {
        if (nx_obj_exception_match(exc, NX_OBJ_FROM_PTR(*ok))) {
            return true;
        }
    }
    return false;
}

// Runs the input; an exception must be one the target may end in.
void run_checked(FuzzInput *in) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        run_one(in);
        nlr_pop();
        return;
    }
    nx_obj_t exc = (nx_obj_t)nlr.ret_val;
    if (!allowed(in->target, exc)) {
        fprintf(stderr, "target %d: unexpected exception:\n", in->target);
        nx_print_t err = {NULL, [](void *, const char *s, size_t n) { fwrite(s, 1, n, stderr); }};
        nx_obj_print_exception(&err, exc);
        abort();
    }
}

}  // namespace

static char *stack_top;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    // This frame (called from main) is the top of the stack the collector
    // scans and the depth check measures from.
    stack_top = (char *)__builtin_frame_address(0);
    tool_boot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tool_start_instance(stack_top, 256 * 1024);

    FuzzInput in = {data, size, JSON_LOADS, false};
    if (size > 0) {
        in.target = data[0] & 3;
        per_target[in.target] += 1;
        in.option = (data[0] & 4) != 0;
        in.data = data + 1;
        in.size = size - 1;
    }
    run_checked(&in);
    // A collection walks every live object: a damaged heap shows here.
    gc_collect();
    if (!stack_ok()) {
        fprintf(stderr, "stack canary overwritten\n");
        abort();
    }
    cleanup_after_vm(NX_OBJ_NULL);
    return 0;
}

namespace {

const fuzz_text_t seeds[] = {
    FUZZ_TEXT("\x00{\"a\": [1, 2.5e3, -0, true, false, null], \"b\": {\"c\": \"\\u00e9\\ud83d\\ude00\\n\"}}"),
    FUZZ_TEXT("\x00[[[[[[[[[[]]]]]]]]]]"),
    FUZZ_TEXT("\x00\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0041\""),
    FUZZ_TEXT("\x00" "123456789012345678901234567890"),
    FUZZ_TEXT("\x01{\"k\": [1, {\"x\": null}]} [2]"),
    FUZZ_TEXT("\x01[\"\\u00e9\", -12.5e-3, 7, {\"a\": {\"b\": []}}]"),
    FUZZ_TEXT("\x01  \"tail\" 1"),
    FUZZ_TEXT("\x02\x93\x01\xa3" "abc\x82\xa1k\xc3\x01\xcb\x3f\xf0\x00\x00\x00\x00\x00\x00"),
    FUZZ_TEXT("\x06\xdc\x00\x02\x92\x90\x80\xd4\x05\x01\xc7\x03\xfe" "abc"),
    FUZZ_TEXT("\x02\xdb\x00\x00\x00\x05hello\xc6\x00\x00\x00\x02\x00\x01\xcf\xff\xff\xff\xff\xff\xff\xff\xff"),
    FUZZ_TEXT("\x02\xd3\x80\x00\x00\x00\x00\x00\x00\x00\xca\x7f\xc0\x00\x00\xde\x00\x01\x01\x02"),
    FUZZ_TEXT("\x03<hHiIqQ\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16"
         "\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f"),
    FUZZ_TEXT("\x03@bdhe3s2x\x00" "abcdefghijklmnopqrstuvwxyz"),
    FUZZ_TEXT("\x03!2H0s5sQ\x00" "0123456789abcdefghijklmnop"),
    FUZZ_TEXT("\x03" "99x1b\x00" "\x01\x02"),
    FUZZ_TEXT("\x03>f4Bq\x00\x40\x49\x0f\xdb\x01\x02\x03\x04\x80\x00\x00\x00\x00\x00\x00\x01"),
};

const fuzz_text_t fragments[] = {
    // json
    FUZZ_TEXT("["), FUZZ_TEXT("]"), FUZZ_TEXT("{"), FUZZ_TEXT("}"), FUZZ_TEXT(","), FUZZ_TEXT(":"), FUZZ_TEXT("\""), FUZZ_TEXT("\\"), FUZZ_TEXT("\\u"),
    FUZZ_TEXT("\\ud800"), FUZZ_TEXT("\\udc00"), FUZZ_TEXT("\\uFFFF"), FUZZ_TEXT("true"), FUZZ_TEXT("null"), FUZZ_TEXT("-"), FUZZ_TEXT("1e"),
    FUZZ_TEXT("."), FUZZ_TEXT("E+"), FUZZ_TEXT("0"), FUZZ_TEXT("99999999999"), FUZZ_TEXT("[[[[[[[["), FUZZ_TEXT("]]]]]]]]"), FUZZ_TEXT("{\"a\":"),
    FUZZ_TEXT("\xc3\xa9"), FUZZ_TEXT("\xff"), FUZZ_TEXT(" "),
    // msgpack type bytes and lengths
    FUZZ_TEXT("\xc1"), FUZZ_TEXT("\xd9\xff"), FUZZ_TEXT("\xda\xff\xff"), FUZZ_TEXT("\xdb\xff\xff\xff\xff"), FUZZ_TEXT("\xc6\x7f\xff\xff\xff"),
    FUZZ_TEXT("\xc9\x00\x01\x00\x00\x05"), FUZZ_TEXT("\xdd\x3f\xff\xff\xff"), FUZZ_TEXT("\xdf\x1f\xff\xff\xff"), FUZZ_TEXT("\x91\x91\x91\x91"),
    FUZZ_TEXT("\x81"), FUZZ_TEXT("\xd8\xff"), FUZZ_TEXT("\xcb"), FUZZ_TEXT("\xcf"), FUZZ_TEXT("\xd3"), FUZZ_TEXT("\xa5"), FUZZ_TEXT("\x00"),
    // struct formats
    FUZZ_TEXT("4294967295"), FUZZ_TEXT("65536"), FUZZ_TEXT("s"), FUZZ_TEXT("x"), FUZZ_TEXT("q"), FUZZ_TEXT("e"), FUZZ_TEXT("d"), FUZZ_TEXT("@"), FUZZ_TEXT("="),
    FUZZ_TEXT("!"), FUZZ_TEXT("<"), FUZZ_TEXT("2147483647"),
};

void report(void) {
    printf(" (json.loads %lu, json.load %lu, msgpack %lu, struct %lu)", per_target[0], per_target[1], per_target[2],
           per_target[3]);
}

}  // namespace

const fuzz_target_t fuzz_target = {
    "fuzz_data", 4096, 1, seeds, sizeof(seeds) / sizeof(seeds[0]), fragments, sizeof(fragments) / sizeof(fragments[0]),
    NULL, NULL, NULL, 5, report,
};
