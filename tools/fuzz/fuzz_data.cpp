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
//
// The entry point has libFuzzer's name and shape; built without libFuzzer
// (NX_LIBFUZZER undefined) the driver runs its own mutation loop:
//   fuzz_data SECONDS [SEED_FILE...]    mutate for that long
//   fuzz_data -r FILE...                run each file once
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "py/gc.h"
#include "py/nxprint.h"
#include "py/nxstate.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/stream.h"
#include "supervisor/port.h"

namespace {

enum Target { JSON_LOADS = 0, JSON_LOAD = 1, MSGPACK = 2, STRUCT = 3 };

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
    nx_init();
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

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const size_t heap_bytes = 256 * 1024, pystack_bytes = 2048;
    char here;
    memset(&nx_state_ctx, 0, sizeof(nx_state_ctx));
    port_heap_init();
    stack_init();
    nx_stack_set_top(&here);
    nx_stack_set_limit(256 * 1024);
    void *pystack = port_malloc(pystack_bytes, false);
    void *heap = port_malloc(heap_bytes, false);
    if (pystack == NULL || heap == NULL) {
        abort();
    }
    nx_pystack_init(pystack, (uint8_t *)pystack + pystack_bytes);
    gc_init(heap, (uint8_t *)heap + heap_bytes);

    FuzzInput in = {data, size, JSON_LOADS, false};
    if (size > 0) {
        in.target = data[0] & 3;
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
    gc_deinit();
    port_free(heap);
    port_free(pystack);
    return 0;
}

#ifndef NX_LIBFUZZER

// ---- Mutation loop ------------------------------------------------------------------

namespace {

struct Seed {
    const char *data;
    size_t len;
};
#define SEED(s) {s, sizeof(s) - 1}
const Seed built_in_seeds[] = {
    SEED("\x00{\"a\": [1, 2.5e3, -0, true, false, null], \"b\": {\"c\": \"\\u00e9\\ud83d\\ude00\\n\"}}"),
    SEED("\x00[[[[[[[[[[]]]]]]]]]]"),
    SEED("\x00\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0041\""),
    SEED("\x00" "123456789012345678901234567890"),
    SEED("\x01{\"k\": [1, {\"x\": null}]} [2]"),
    SEED("\x01[\"\\u00e9\", -12.5e-3, 7, {\"a\": {\"b\": []}}]"),
    SEED("\x01  \"tail\" 1"),
    SEED("\x02\x93\x01\xa3" "abc\x82\xa1k\xc3\x01\xcb\x3f\xf0\x00\x00\x00\x00\x00\x00"),
    SEED("\x06\xdc\x00\x02\x92\x90\x80\xd4\x05\x01\xc7\x03\xfe" "abc"),
    SEED("\x02\xdb\x00\x00\x00\x05hello\xc6\x00\x00\x00\x02\x00\x01\xcf\xff\xff\xff\xff\xff\xff\xff\xff"),
    SEED("\x02\xd3\x80\x00\x00\x00\x00\x00\x00\x00\xca\x7f\xc0\x00\x00\xde\x00\x01\x01\x02"),
    SEED("\x03<hHiIqQ\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16"
         "\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f"),
    SEED("\x03@bdhe3s2x\x00" "abcdefghijklmnopqrstuvwxyz"),
    SEED("\x03!2H0s5sQ\x00" "0123456789abcdefghijklmnop"),
    SEED("\x03" "99x1b\x00" "\x01\x02"),
    SEED("\x03>f4Bq\x00\x40\x49\x0f\xdb\x01\x02\x03\x04\x80\x00\x00\x00\x00\x00\x00\x01"),
};
const size_t num_built_in_seeds = sizeof(built_in_seeds) / sizeof(built_in_seeds[0]);

struct Fragment {
    const char *text;
    size_t len;
};
#define FRAG(s) {s, sizeof(s) - 1}
const Fragment fragments[] = {
    // json
    FRAG("["), FRAG("]"), FRAG("{"), FRAG("}"), FRAG(","), FRAG(":"), FRAG("\""), FRAG("\\"), FRAG("\\u"),
    FRAG("\\ud800"), FRAG("\\udc00"), FRAG("\\uFFFF"), FRAG("true"), FRAG("null"), FRAG("-"), FRAG("1e"),
    FRAG("."), FRAG("E+"), FRAG("0"), FRAG("99999999999"), FRAG("[[[[[[[["), FRAG("]]]]]]]]"), FRAG("{\"a\":"),
    FRAG("\xc3\xa9"), FRAG("\xff"), FRAG(" "),
    // msgpack type bytes and lengths
    FRAG("\xc1"), FRAG("\xd9\xff"), FRAG("\xda\xff\xff"), FRAG("\xdb\xff\xff\xff\xff"), FRAG("\xc6\x7f\xff\xff\xff"),
    FRAG("\xc9\x00\x01\x00\x00\x05"), FRAG("\xdd\x3f\xff\xff\xff"), FRAG("\xdf\x1f\xff\xff\xff"), FRAG("\x91\x91\x91\x91"),
    FRAG("\x81"), FRAG("\xd8\xff"), FRAG("\xcb"), FRAG("\xcf"), FRAG("\xd3"), FRAG("\xa5"), FRAG("\x00"),
    // struct formats
    FRAG("4294967295"), FRAG("65536"), FRAG("s"), FRAG("x"), FRAG("q"), FRAG("e"), FRAG("d"), FRAG("@"), FRAG("="),
    FRAG("!"), FRAG("<"), FRAG("2147483647"),
};
const size_t num_fragments = sizeof(fragments) / sizeof(fragments[0]);

uint32_t rng_state = 67890;
uint32_t next_rand() {
    rng_state ^= rng_state << 13;
    rng_state ^= rng_state >> 17;
    rng_state ^= rng_state << 5;
    return rng_state;
}

const size_t max_len = 4096;

struct Buf {
    uint8_t *data;  // max_len bytes
    size_t len;
};

// Inserts src[0..n) at pos when it fits.
void insert(Buf *b, size_t pos, const uint8_t *src, size_t n) {
    if (b->len + n > max_len) {
        return;
    }
    memmove(b->data + pos + n, b->data + pos, b->len - pos);
    memmove(b->data + pos, src, n);
    b->len += n;
}

void mutate(Buf *b, const Buf *other) {
    uint8_t tmp[128];
    size_t n = 1 + next_rand() % 4;
    for (size_t k = 0; k < n; ++k) {
        // The first byte (the target) is mutated rarely.
        size_t lo = b->len > 0 && next_rand() % 16 != 0 ? 1 : 0;
        size_t pos = lo + next_rand() % (b->len - lo + 1);
        size_t rest = b->len - pos;
        switch (next_rand() % 7) {
            case 0:  // flip a bit
                if (b->len > lo) {
                    b->data[lo + next_rand() % (b->len - lo)] ^= (uint8_t)(1u << (next_rand() % 8));
                }
                break;
            case 1: {  // delete a range
                size_t cut = next_rand() % (rest + 1) % 16;
                memmove(b->data + pos, b->data + pos + cut, rest - cut);
                b->len -= cut;
                break;
            }
            case 2:
            case 3: {  // insert a fragment
                const Fragment &f = fragments[next_rand() % num_fragments];
                insert(b, pos, (const uint8_t *)f.text, f.len);
                break;
            }
            case 4: {  // duplicate a range
                size_t dl = next_rand() % (rest + 1) % sizeof(tmp);
                memcpy(tmp, b->data + pos, dl);
                insert(b, pos, tmp, dl);
                break;
            }
            case 5:  // a random byte
                if (rest > 0) {
                    b->data[pos] = (uint8_t)next_rand();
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

const char current_path[] = "/tmp/fuzz_data_current.bin";

// An input that takes more than 5 s of processor time hangs (processor time,
// not wall time: a busy machine must not count as a hang).
void set_cpu_limit(int seconds) {
    struct itimerval t = {};
    t.it_value.tv_sec = seconds;
    setitimer(ITIMER_VIRTUAL, &t, NULL);
}

void on_alarm(int) {
    static const char msg[] = "fuzz_data: an input hangs (saved in /tmp/fuzz_data_current.bin)\n";
    ssize_t r = write(2, msg, sizeof(msg) - 1);
    (void)r;
    abort();
}

void save_current(const Buf *b) {
    FILE *f = fopen(current_path, "wb");
    if (f != NULL) {
        fwrite(b->data, 1, b->len, f);
        fclose(f);
    }
}

}  // namespace

// Runs each file once (to replay a failing input, and the saved corpus).
int replay(int argc, char **argv) {
    static uint8_t data[max_len];
    signal(SIGVTALRM, on_alarm);
    for (int i = 2; i < argc; ++i) {
        FILE *f = fopen(argv[i], "rb");
        if (f == NULL) {
            perror(argv[i]);
            return 2;
        }
        size_t len = fread(data, 1, max_len, f);
        fclose(f);
        set_cpu_limit(5);
        LLVMFuzzerTestOneInput(data, len);
        set_cpu_limit(0);
    }
    printf("fuzz_data: %d inputs replayed, no failure\n", argc - 2);
    return 0;
}

int main(int argc, char **argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    if (argc > 1 && strcmp(argv[1], "-r") == 0) {
        return replay(argc, argv);
    }
    double seconds = argc > 1 ? atof(argv[1]) : 60;
    const size_t pool_max = 512;
    static Buf pool[pool_max];
    size_t pool_len = 0;
    for (size_t i = 0; i < num_built_in_seeds; ++i) {
        pool[pool_len].data = (uint8_t *)malloc(max_len);
        memcpy(pool[pool_len].data, built_in_seeds[i].data, built_in_seeds[i].len);
        pool[pool_len++].len = built_in_seeds[i].len;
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
    size_t fixed = pool_len;  // the seeds stay; mutants rotate through the rest
    signal(SIGVTALRM, on_alarm);
    Buf cur = {(uint8_t *)malloc(max_len), 0};
    time_t start = time(NULL);
    unsigned long runs = 0;
    unsigned long per_target[4] = {0, 0, 0, 0};
    while (difftime(time(NULL), start) < seconds) {
        const Buf *base = &pool[next_rand() % pool_len];
        memcpy(cur.data, base->data, base->len);
        cur.len = base->len;
        mutate(&cur, &pool[next_rand() % pool_len]);
        save_current(&cur);
        set_cpu_limit(5);
        LLVMFuzzerTestOneInput(cur.data, cur.len);
        set_cpu_limit(0);
        ++runs;
        per_target[cur.len > 0 ? cur.data[0] & 3 : 0] += 1;
        if (next_rand() % 8 == 0) {
            Buf *slot = pool_len < pool_max ? &pool[pool_len++] : &pool[fixed + next_rand() % (pool_max - fixed)];
            if (slot->data == NULL) {
                slot->data = (uint8_t *)malloc(max_len);
            }
            memcpy(slot->data, cur.data, cur.len);
            slot->len = cur.len;
        }
    }
    printf("fuzz_data: %lu inputs (json.loads %lu, json.load %lu, msgpack %lu, struct %lu), no failure\n", runs,
           per_target[0], per_target[1], per_target[2], per_target[3]);
    return 0;
}

#endif
