// Fuzz driver of the compiled-module (.nxb) loader. Each input is a whole
// .nxb file, loaded in a fresh interpreter heap. It must end in a loaded
// module or in ValueError (UnicodeError included) or MemoryError, never in
// a crash, a sanitizer report, another exception or a hang (5 s of
// processor time).
//
// A loaded module is also run when its code (the tree of functions with
// their preludes and instructions) is exactly that of one of the seeds:
// then only the header, the names and the constants differ, and any
// exception of the program's own counts as a clean end. Code the verifier
// accepted but that differs from every seed is not run, since the
// verifier checks operands, jump targets and stack depths, not what each
// stack slot holds.
//
// The seeds are the programs below, compiled in-process as nxb-cross
// compiles them (and loaded and run once at start-up: they must run). The
// loop around it is tools/fuzz/fuzz_loop.h's; it keeps inputs whose outcome
// (refused, loaded, run) is new.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "tools/fuzz/fuzz_loop.h"
#include "tools/nxb_cross/nxb_write.h"
#include "tools/tool_vm.h"

namespace {

// Programs whose running ends quickly whatever their names and constants
// become: no loop runs on a constant of the table.
const char *const seed_programs[] = {
    "x = (1, (2.5, b'', 'h\\xe9llo', None, ...), -3, 10**30, 1.5j, True, False)\n"
    "y = b'bytes' + bytes(3)\n"
    "z = 'a long enough string to be an object ' * 2\n"
    "w = [i * 2 for i in range(4)]\n"
    "d = {'k': x[0], 'v': x[1][2]}\n",

    "def f(a, b=2, *c, d=4, **e):\n"
    "    return a + b + d, c, e\n"
    "def g(n):\n"
    "    def inner(k):\n"
    "        nonlocal n\n"
    "        n += k\n"
    "        return n\n"
    "    return inner\n"
    "r = f(1, 2, 3, d=5, z=6), g(10)(5), (lambda q: q * 3)(7)\n",

    "class A:\n"
    "    attr = 'class attr'\n"
    "    def __init__(self, v):\n"
    "        self.v = v\n"
    "    def m(self):\n"
    "        return [self.v, self.attr]\n"
    "class B(A):\n"
    "    def m(self):\n"
    "        return super().m() + [1.25]\n"
    "o = B(3).m()\n",

    "def gen(n):\n"
    "    for i in range(n):\n"
    "        yield i\n"
    "    yield from (7, 8)\n"
    "out = []\n"
    "try:\n"
    "    out = list(gen(3))\n"
    "    assert out, 'empty'\n"
    "    raise KeyError('k')\n"
    "except KeyError as e:\n"
    "    out.append(str(e))\n"
    "finally:\n"
    "    out.append('done')\n"
    "a, *b = (1, 2, 3)\n"
    "s = {v for v in b}\n",

    "import math\n"
    "class Ctx:\n"
    "    def __enter__(self):\n"
    "        return self\n"
    "    def __exit__(self, *args):\n"
    "        return False\n"
    "with Ctx() as c:\n"
    "    v = math.sqrt(16.0)\n"
    "async def co(x):\n"
    "    return x\n"
    "t = f'{v} and {v!r:>8}'\n"
    "del c\n"
    "for k in range(3):\n"
    "    if k == 1:\n"
    "        continue\n"
    "    while k > 5:\n"
    "        break\n",
};
const size_t num_seeds = sizeof(seed_programs) / sizeof(seed_programs[0]);

const size_t max_len = 8192;

// A seed as a file, and where its functions start (after the tables).
struct SeedFile {
    uint8_t *data;  // max_len bytes
    size_t len;
    size_t tables_end;
};

// 64-bit FNV-1a over the tree of function data and child counts.
uint64_t fingerprint(const nx_raw_code_t *rc, uint64_t h) {
    auto mix = [&h](const uint8_t *p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            h = (h ^ p[i]) * 0x100000001b3ull;
        }
    };
    size_t len = rc->fun_data_len;
    mix((const uint8_t *)&len, sizeof(len));
    mix(rc->fun_data, len);
    size_t n = rc->n_children;
    mix((const uint8_t *)&n, sizeof(n));
    for (size_t i = 0; i < n; ++i) {
        h = fingerprint(rc->children[i], h);
    }
    return h;
}

SeedFile seed_files[num_seeds];
uint64_t seed_prints[num_seeds];

// FUZZ_RUN_ALL set: run every module that loads (to look for code the
// checks let through that then misbehaves; not a pass/fail criterion).
bool run_all;

// Outcomes, for the summary.
unsigned long n_loaded, n_ran, n_refused;

char *stack_top;

void start_heap(void) {
    tool_start_instance(stack_top, 256 * 1024);
}

void end_heap(void) {
    // A collection walks every live object: a damaged heap shows here.
    gc_collect();
    if (!stack_ok()) {
        fprintf(stderr, "stack canary overwritten\n");
        abort();
    }
    cleanup_after_vm(NX_OBJ_NULL);
}

void print_exception(nx_obj_t exc) {
    nx_print_t err = {NULL, [](void *, const char *s, size_t n) { fwrite(s, 1, n, stderr); }};
    nx_obj_print_exception(&err, exc);
}

// Compiles seed program i into a .nxb file and notes its code (in a frame
// below the one that marks the top of the collector's stack scan).
__attribute__((noinline)) void compile_seed(size_t i) {
    {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            nx_lexer_t *lex = nx_lexer_new_from_str_len(qstr_from_str("seed.py"), seed_programs[i],
                                                        strlen(seed_programs[i]), NX_READER_IS_ROM);
            nx_parse_tree_t tree = nx_parse(lex, NX_PARSE_FILE_INPUT);
            nx_compiled_module_t cm;
            nx_compile_to_raw_code_for_file(&tree, qstr_from_str("seed.py"), &cm);
            nxb_write::out_t out;
            nxb_write::put_module(&out, &cm);
            if (out.error != nullptr || out.len > max_len) {
                fprintf(stderr, "seed %u cannot be written\n", (unsigned)i);
                abort();
            }
            seed_files[i].data = (uint8_t *)malloc(max_len);
            memcpy(seed_files[i].data, out.buf, out.len);
            seed_files[i].len = out.len;
            nxb_write::out_t code;
            nxb_write::put_raw_code(&code, cm.rc);
            seed_files[i].tables_end = out.len - code.len;
            free(code.buf);
            free(out.buf);
            // As the loader sees it.
            nx_compiled_module_t back;
            back.context = m_new_obj(nx_module_context_t);
            nx_raw_code_load_mem(seed_files[i].data, seed_files[i].len, &back);
            seed_prints[i] = fingerprint(back.rc, 0xcbf29ce484222325ull);
            nlr_pop();
        } else {
            fprintf(stderr, "seed %u: ", (unsigned)i);
            print_exception((nx_obj_t)nlr.ret_val);
            abort();
        }
    }
}

void make_seed(size_t i) {
    start_heap();
    compile_seed(i);
    end_heap();
}

void make_seeds(void) {
    for (size_t i = 0; i < num_seeds; ++i) {
        make_seed(i);
    }
}

bool is_seed_code(const nx_raw_code_t *rc) {
    uint64_t fp = fingerprint(rc, 0xcbf29ce484222325ull);
    for (size_t i = 0; i < num_seeds; ++i) {
        if (seed_prints[i] == fp) {
            return true;
        }
    }
    return false;
}

// Loads (and perhaps runs) one input; every outcome but a clean one aborts.
__attribute__((noinline)) void load_and_run(const uint8_t *data, size_t size) {
    nx_module_context_t *context = NULL;
    nx_compiled_module_t cm;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        context = nx_obj_malloc(nx_module_context_t, &nx_type_module);
        context->module.globals = (nx_obj_dict_t *)NX_OBJ_TO_PTR(nx_obj_new_dict(1));
        cm.context = context;
        nx_raw_code_load_mem(data, size, &cm);
        nlr_pop();
    } else {
        nx_obj_t exc = (nx_obj_t)nlr.ret_val;
        if (!nx_obj_exception_match(exc, NX_OBJ_FROM_PTR(&nx_type_ValueError)) &&
            !nx_obj_exception_match(exc, NX_OBJ_FROM_PTR(&nx_type_MemoryError))) {
            fprintf(stderr, "fuzz_nxb: the loader raised an unexpected exception:\n");
            print_exception(exc);
            abort();
        }
        ++n_refused;
        return;
    }
    ++n_loaded;
    if (run_all || is_seed_code(cm.rc)) {
        ++n_ran;
        if (nlr_push(&nlr) == 0) {
            nx_globals_set(context->module.globals);
            nx_locals_set(context->module.globals);
            nx_call_function_0(nx_make_function_from_proto_fun(cm.rc, context, NULL));
            nlr_pop();
        }
        // Any exception of the program's own is a clean end.
    }
}

// What the last input came to: 0 refused, 1 loaded, 2 loaded and run.
uint32_t last_outcome;

void run_input(const uint8_t *data, size_t size) {
    unsigned long loaded = n_loaded, ran = n_ran;
    start_heap();
    load_and_run(data, size);
    end_heap();
    last_outcome = n_ran != ran ? 2 : n_loaded != loaded ? 1 : 0;
}

// ---- The loop's hooks ----------------------------------------------------------------

// Long and overflowing numbers, type bytes, header bytes, opcodes.
const fuzz_text_t fragments[] = {
    FUZZ_TEXT("\xff\xff\xff\xff\x7f"), FUZZ_TEXT("\x8f\xff\xff\xff\x7f"), FUZZ_TEXT("\x80\x80\x80\x80\x80\x00"), FUZZ_TEXT("\x81\x00"),
    FUZZ_TEXT("\xff"), FUZZ_TEXT("\x00"), FUZZ_TEXT("\x0a\x05"), FUZZ_TEXT("\x0a\x0a\x0a\x0a\x0a\x0a\x0a\x0a"), FUZZ_TEXT("\x05\x02\xc3\x28\x00"),
    FUZZ_TEXT("\x0b"), FUZZ_TEXT("\x07\x03" "1e9"), FUZZ_TEXT("\x08\x03" "nan"), FUZZ_TEXT("\x09\x02" "1j"), FUZZ_TEXT("\xb3\x03"),
    FUZZ_TEXT("\x42\x80\x40"), FUZZ_TEXT("\x42\x3f"), FUZZ_TEXT("\x40\x40\x81"), FUZZ_TEXT("\x4b\x7f"), FUZZ_TEXT("\x5d"), FUZZ_TEXT("\x63"),
    FUZZ_TEXT("\x24\xff\x7f"), FUZZ_TEXT("\x2a\xff\x7f"), FUZZ_TEXT("\x34\xff\x7f"), FUZZ_TEXT("\x20\x00\xff"), FUZZ_TEXT("\x5f"),
    FUZZ_TEXT("K\x06\x03\x1f"), FUZZ_TEXT("K\x06\x43\x1f"), FUZZ_TEXT("K\x06\x0f\x1f"),
};
// Where the functions of a seed start (0 for other inputs: their lengths
// may have moved).
size_t tables_end_of(const fuzz_buf_t *b) {
    for (size_t i = 0; i < num_seeds; ++i) {
        if (b->len == seed_files[i].len && memcmp(b->data, seed_files[i].data, b->len) == 0) {
            return seed_files[i].tables_end;
        }
    }
    return 0;
}

void mutate(fuzz_buf_t *b, const fuzz_buf_t *other) {
    size_t tables_end = tables_end_of(b);
    uint8_t tmp[256];
    size_t n = fuzz_rand() % 2 ? 1 : 1 + fuzz_rand() % 4;
    for (size_t k = 0; k < n; ++k) {
        // The header is mutated rarely.
        size_t lo = b->len > 4 && fuzz_rand() % 16 != 0 ? 4 : 0;
        size_t pos = lo + fuzz_rand() % (b->len - lo + 1);
        // Half of the changes go to the names and constants, when known.
        if (tables_end > lo && tables_end <= b->len && fuzz_rand() % 2) {
            pos = lo + fuzz_rand() % (tables_end - lo);
        }
        size_t rest = b->len - pos;
        switch (fuzz_rand() % 8) {
            case 0:
            case 1:  // flip a bit
                if (b->len > lo) {
                    b->data[lo + fuzz_rand() % (b->len - lo)] ^= (uint8_t)(1u << (fuzz_rand() % 8));
                }
                break;
            case 2: {  // delete a range (also truncates)
                size_t cut = fuzz_rand() % 4 == 0 ? rest : fuzz_rand() % (rest + 1) % 16;
                memmove(b->data + pos, b->data + pos + cut, rest - cut);
                b->len -= cut;
                break;
            }
            case 3: {  // insert a fragment
                const fuzz_text_t &f = fragments[fuzz_rand() % (sizeof(fragments) / sizeof(fragments[0]))];
                fuzz_insert(b, pos, f.text, f.len);
                break;
            }
            case 4: {  // duplicate a range
                size_t dl = fuzz_rand() % (rest + 1) % sizeof(tmp);
                memcpy(tmp, b->data + pos, dl);
                fuzz_insert(b, pos, tmp, dl);
                break;
            }
            case 5:
            case 6:  // a random byte, or a small change of one
                if (rest > 0) {
                    b->data[pos] = fuzz_rand() % 2 ? (uint8_t)fuzz_rand() : (uint8_t)(b->data[pos] + 1 - fuzz_rand() % 3);
                }
                break;
            default:  // splice in part of another input
                if (other->len > 4) {
                    size_t from = 4 + fuzz_rand() % (other->len - 4);
                    size_t sl = (other->len - from) % sizeof(tmp);
                    memcpy(tmp, other->data + from, sl);
                    fuzz_insert(b, pos, tmp, sl);
                }
                break;
        }
    }
}

fuzz_text_t seeds[num_seeds];

uint32_t outcome_key(void) {
    return last_outcome;
}

void report(void) {
    printf(" (%lu loaded, %lu of them run, %lu refused)", n_loaded - num_seeds, n_ran - num_seeds, n_refused);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    stack_top = (char *)__builtin_frame_address(0);
    tool_boot();
    run_all = getenv("FUZZ_RUN_ALL") != NULL;
    make_seeds();
    // The seeds themselves load and run.
    for (size_t i = 0; i < num_seeds; ++i) {
        run_input(seed_files[i].data, seed_files[i].len);
        seeds[i] = {(const char *)seed_files[i].data, seed_files[i].len};
    }
    if (n_ran < num_seeds) {
        fprintf(stderr, "fuzz_nxb: a seed did not run\n");
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    run_input(data, size);
    return 0;
}

const fuzz_target_t fuzz_target = {
    "fuzz_nxb", max_len, 4, seeds, num_seeds, fragments, sizeof(fragments) / sizeof(fragments[0]), mutate,
    outcome_key, NULL, 5, report,
};
