// The re module: compiled regular expressions, match objects, and the
// match, search, fullmatch, split and sub operations over str and bytes.
#include "extmod/re_engine.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/nxprint.h"
#include "py/pystack.h"
#include "py/runtime.h"

// A compiled regex: the bytes a match can start with, and the program,
// stored inline.
typedef struct _nx_obj_re_t {
    nx_obj_base_t base;
    re_first_t first;
    re_prog_t re;
} nx_obj_re_t;

// A match: the subject and 2 * num_matches capture pointers into its bytes
// (null for a group that took no part). Slots 0 and 1 are the whole match.
typedef struct _nx_obj_match_t {
    nx_obj_base_t base;
    size_t num_matches;  // groups + 1
    nx_obj_t str;
    const char *caps[];
} nx_obj_match_t;

extern const nx_obj_type_t nx_type_re;
extern const nx_obj_type_t nx_type_match;

// ---- Subjects ------------------------------------------------------------------------------

typedef struct _re_subject_t {
    const char *data;
    const char *end;
    bool is_str;
} re_subject_t;

static re_subject_t get_subject(nx_obj_t s) {
    size_t len;
    const char *data = nx_obj_str_get_data(s, &len);
    return {data, data + len, nx_obj_is_str(s)};
}

static const nx_obj_type_t *subject_type(const re_subject_t *s) {
    return s->is_str ? &nx_type_str : &nx_type_bytes;
}

// A piece of the subject as an object of its type; str pieces are checked,
// so a piece that cuts a character raises UnicodeError.
static nx_obj_t new_piece(const re_subject_t *s, const char *from, const char *to) {
    return nx_obj_new_str_of_type(subject_type(s), (const uint8_t *)from, (size_t)(to - from));
}

// Four bytes of the subject, in any order (only their bits are tested).
static inline uint32_t load4(const char *p) {
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
}

// Byte position of the character index idx (clamped to the subject); for
// bytes the index is the offset.
static const char *subject_position(const re_subject_t *s, nx_int_t idx) {
    if (idx <= 0) {
        return s->data;
    }
    size_t want = (size_t)idx;
    if (!s->is_str) {
        return want < (size_t)(s->end - s->data) ? s->data + want : s->end;
    }
    const char *p = s->data;
    // Runs of ASCII eight bytes at a time, then one character at a time.
    while (want >= 8 && s->end - p >= 8 && ((load4(p) | load4(p + 4)) & 0x80808080u) == 0) {
        p += 8;
        want -= 8;
    }
    while (want > 0 && p < s->end) {
        ++p;
        while (p < s->end && utf8_is_cont_byte((uint8_t)*p)) {
            ++p;
        }
        --want;
    }
    return p;
}

// Offset of p in the subject: characters for str, bytes for bytes.
static nx_int_t subject_index(const re_subject_t *s, const char *p) {
    size_t n = (size_t)(p - s->data);
    if (!s->is_str) {
        return (nx_int_t)n;
    }
    // Characters are the bytes that do not continue one: count the
    // continuation bytes (10xxxxxx), passing over runs of ASCII eight bytes
    // at a time.
    const char *q = s->data;
    size_t cont = 0;
    for (; p - q >= 8; q += 8) {
        uint32_t a = load4(q);
        uint32_t b = load4(q + 4);
        if (((a | b) & 0x80808080u) == 0) {
            continue;
        }
        // One bit per continuation byte, summed across the bytes.
        uint32_t ca = (a & ~(a << 1) & 0x80808080u) >> 7;
        uint32_t cb = (b & ~(b << 1) & 0x80808080u) >> 7;
        cont += ((ca + cb) * 0x01010101u) >> 24;
    }
    for (; q < p; ++q) {
        cont += utf8_is_cont_byte((uint8_t)*q);
    }
    return (nx_int_t)(n - cont);
}

// ---- Compiling -----------------------------------------------------------------------------

static nx_obj_t re_compile_obj(nx_obj_t pattern) {
    if (nx_obj_is_exact_type(pattern, &nx_type_re)) {
        return pattern;
    }
    size_t len;
    const char *pat = nx_obj_str_get_data(pattern, &len);
    bool utf8 = nx_obj_is_str(pattern);
    int32_t size = re_sizecode(pat, len, utf8);
    if (size < 0) {
        nx_raise_msg(&nx_type_ValueError, NX_ERROR_TEXT("regex too complex"));
    }
    nx_obj_re_t *o = nx_obj_malloc_var(nx_obj_re_t, re.insts, uint8_t, (size_t)size, &nx_type_re);
    if (!re_compilecode(&o->re, pat, len, utf8)) {
        m_free(o);
        nx_raise_msg(&nx_type_ValueError, NX_ERROR_TEXT("Error in regex"));
    }
    re_first_bytes(&o->re, &o->first);
    return NX_OBJ_FROM_PTR(o);
}

static nx_obj_t re_compile(size_t n_args, const nx_obj_t *args) {
    (void)n_args;  // flags are accepted and ignored
    return re_compile_obj(args[0]);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_compile_fun_obj, 1, 2, re_compile);

static const re_prog_t *get_prog(nx_obj_t self_in) {
    return &((nx_obj_re_t *)NX_OBJ_TO_PTR(self_in))->re;
}

static const re_first_t *get_first(nx_obj_t self_in) {
    return &((nx_obj_re_t *)NX_OBJ_TO_PTR(self_in))->first;
}

static size_t prog_ncaps(const re_prog_t *prog) {
    return 2 * ((size_t)prog->sub + 1);
}

// ---- match, search, fullmatch ------------------------------------------------------------

// A match object of its own (on the heap, owning a copy of the captures).
// It takes the slot count, not the program: a regex compiled for this one
// call may be collected while the object is allocated.
static nx_obj_t new_match(size_t ncaps, nx_obj_t subject, const char *const *caps) {
    nx_obj_match_t *m = nx_obj_malloc_var(nx_obj_match_t, caps, const char *, ncaps, &nx_type_match);
    m->num_matches = ncaps / 2;
    m->str = subject;
    memcpy(m->caps, caps, ncaps * sizeof(const char *));
    return NX_OBJ_FROM_PTR(m);
}

// args: regex or pattern, subject, and for a regex method pos and endpos.
static nx_obj_t re_exec_helper(re_exec_mode_t mode, bool is_method, size_t n_args, const nx_obj_t *args) {
    nx_obj_t regex = is_method ? args[0] : re_compile_obj(args[0]);
    const re_prog_t *prog = get_prog(regex);
    re_subject_t s = get_subject(args[1]);
    const char *start = s.data;
    const char *end = s.end;
    if (n_args > 2) {
        start = subject_position(&s, nx_obj_get_int(args[2]));
        if (n_args > 3) {
            end = subject_position(&s, nx_obj_get_int(args[3]));
            if (end < start) {
                end = start;
            }
        }
    }
    // The walk records into slots on the value stack; only a match gets an
    // object (a failed attempt allocates nothing).
    size_t ncaps = prog_ncaps(prog);
    const char **caps = (const char **)nx_pystack_alloc(ncaps * sizeof(const char *));
    memset(caps, 0, ncaps * sizeof(const char *));
    nx_obj_t result = nx_const_none;
    if (re_exec(prog, get_first(regex), s.data, start, end, caps, ncaps, mode)) {
        result = new_match(ncaps, args[1], caps);
    }
    nx_pystack_free(caps);
    return result;
}

static nx_obj_t re_match(size_t n_args, const nx_obj_t *args) {
    return re_exec_helper(RE_EXEC_MATCH, false, n_args, args);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_match_fun_obj, 2, 2, re_match);

static nx_obj_t re_search(size_t n_args, const nx_obj_t *args) {
    return re_exec_helper(RE_EXEC_SEARCH, false, n_args, args);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_search_fun_obj, 2, 2, re_search);

static nx_obj_t re_fullmatch(size_t n_args, const nx_obj_t *args) {
    return re_exec_helper(RE_EXEC_FULLMATCH, false, n_args, args);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_fullmatch_fun_obj, 2, 2, re_fullmatch);

static nx_obj_t regex_match(size_t n_args, const nx_obj_t *args) {
    return re_exec_helper(RE_EXEC_MATCH, true, n_args, args);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(regex_match_obj, 2, 4, regex_match);

static nx_obj_t regex_search(size_t n_args, const nx_obj_t *args) {
    return re_exec_helper(RE_EXEC_SEARCH, true, n_args, args);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(regex_search_obj, 2, 4, regex_search);

static nx_obj_t regex_fullmatch(size_t n_args, const nx_obj_t *args) {
    return re_exec_helper(RE_EXEC_FULLMATCH, true, n_args, args);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(regex_fullmatch_obj, 2, 4, regex_fullmatch);

// ---- split ---------------------------------------------------------------------------------

static nx_obj_t regex_split(size_t n_args, const nx_obj_t *args) {
    const re_prog_t *prog = get_prog(args[0]);
    re_subject_t s = get_subject(args[1]);
    nx_int_t maxsplit = n_args > 2 ? nx_obj_get_int(args[2]) : 0;
    size_t ncaps = prog_ncaps(prog);
    const char **caps = (const char **)nx_pystack_alloc(ncaps * sizeof(const char *));
    nx_obj_t list = nx_obj_new_list(0, NULL);
    const char *sp = s.data;
    for (nx_int_t splits = 0; maxsplit <= 0 || splits < maxsplit; ++splits) {
        memset(caps, 0, ncaps * sizeof(const char *));
        if (!re_exec(prog, get_first(args[0]), s.data, sp, s.end, caps, ncaps, RE_EXEC_SEARCH) || caps[0] == caps[1]) {
            break;
        }
        if (prog->sub > 0) {
            nx_raise_NotImplementedError(NX_ERROR_TEXT("splitting with sub-captures"));
        }
        nx_obj_list_append(list, new_piece(&s, sp, caps[0]));
        sp = caps[1];
    }
    nx_obj_list_append(list, new_piece(&s, sp, s.end));
    nx_pystack_free(caps);
    return list;
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(regex_split_obj, 2, 3, regex_split);

// ---- sub -----------------------------------------------------------------------------------

// Appends group n of a match (nothing for a group that took no part). The
// number is compared unsigned with the group count before any slot is read.
static void add_group(vstr_t *out, const char *const *caps, size_t num_matches, size_t n) {
    if (n >= num_matches) {
        nx_raise_type_arg(&nx_type_IndexError, NX_OBJ_NEW_SMALL_INT((nx_int_t)n));
    }
    const char *from = caps[2 * n];
    const char *to = caps[2 * n + 1];
    if (from != NULL && to != NULL && to >= from) {
        vstr_add_strn(out, from, (size_t)(to - from));
    }
}

// Reads the digits at *pos (at least one) into a group number, clamped so
// that a long run of digits cannot wrap.
static size_t read_group_number(const char *t, size_t len, size_t *pos) {
    const size_t clamp = (size_t)NX_SMALL_INT_MAX;
    size_t n = 0;
    while (*pos < len && t[*pos] >= '0' && t[*pos] <= '9') {
        n = n > (clamp - 9) / 10 ? clamp : n * 10 + (size_t)(t[*pos] - '0');
        *pos += 1;
    }
    return n;
}

// Appends the replacement template t[0..len) for one match: \N and \g<N>
// insert group N, \\ one backslash; a backslash before any other character
// is dropped.
static void add_template(vstr_t *out, const char *t, size_t len, const char *const *caps, size_t num_matches) {
    size_t i = 0;
    while (i < len) {
        const char *bs = (const char *)memchr(t + i, '\\', len - i);
        size_t run = bs == NULL ? len - i : (size_t)(bs - (t + i));
        vstr_add_strn(out, t + i, run);
        i += run;
        if (i == len) {
            break;
        }
        i += 1;  // the backslash
        if (i == len) {
            nx_raise_msg(&nx_type_ValueError, NX_ERROR_TEXT("bad escape in replacement"));
        }
        char c = t[i];
        if (c >= '0' && c <= '9') {
            add_group(out, caps, num_matches, read_group_number(t, len, &i));
        } else if (c == 'g' && i + 1 < len && t[i + 1] == '<') {
            i += 2;
            size_t digits_at = i;
            size_t n = read_group_number(t, len, &i);
            if (i == digits_at || i == len || t[i] != '>') {
                nx_raise_msg(&nx_type_ValueError, NX_ERROR_TEXT("invalid group reference"));
            }
            i += 1;
            add_group(out, caps, num_matches, n);
        } else {
            vstr_add_byte(out, (uint8_t)c);  // "\\" gives one backslash, "\x" gives x
            i += 1;
        }
    }
}

// What a sub keeps on the value stack, where the collector sees it while a
// callable runs: the regex (a pattern compiled for this one call is
// referenced from nowhere else), the callable's last result, and the
// capture slots.
typedef struct _re_sub_frame_t {
    nx_obj_t regex;
    nx_obj_t result;
    const char *caps[];
} re_sub_frame_t;

// regex, repl, subject, count.
static nx_obj_t re_sub_helper(nx_obj_t regex, nx_obj_t repl, nx_obj_t subject, nx_int_t count) {
    re_subject_t s = get_subject(subject);
    bool call = nx_obj_is_callable(repl);
    size_t repl_len = 0;
    const char *repl_data = call ? NULL : nx_obj_str_get_data(repl, &repl_len);
    size_t ncaps = prog_ncaps(get_prog(regex));
    size_t num_matches = ncaps / 2;
    re_sub_frame_t *f = (re_sub_frame_t *)nx_pystack_alloc(sizeof(re_sub_frame_t) + ncaps * sizeof(const char *));
    f->regex = regex;
    f->result = nx_const_none;
    const char **caps = f->caps;
    vstr_t out;
    vstr_init(&out, (size_t)(s.end - s.data));
    const char *sp = s.data;
    nx_int_t done = 0;
    while (count <= 0 || done < count) {
        memset(caps, 0, ncaps * sizeof(const char *));
        if (!re_exec(get_prog(f->regex), get_first(f->regex), s.data, sp, s.end, caps, ncaps, RE_EXEC_SEARCH) ||
            caps[0] == caps[1]) {
            break;
        }
        vstr_add_strn(&out, sp, (size_t)(caps[0] - sp));
        if (call) {
            // The callable gets a match of its own, which it may keep; what
            // it returns is the replacement itself.
            f->result = nx_call_function_1(repl, new_match(ncaps, subject, caps));
            size_t len;
            const char *text = nx_obj_str_get_data(f->result, &len);
            vstr_add_strn(&out, text, len);
        } else {
            add_template(&out, repl_data, repl_len, caps, num_matches);
        }
        sp = caps[1];
        done += 1;
    }
    nx_pystack_free(f);
    if (done == 0) {
        vstr_clear(&out);
        return subject;
    }
    vstr_add_strn(&out, sp, (size_t)(s.end - sp));
    return nx_obj_new_str_type_from_vstr(subject_type(&s), &out);
}

// re.sub(pattern, repl, string[, count[, flags]]); flags are ignored.
static nx_obj_t re_sub(size_t n_args, const nx_obj_t *args) {
    nx_obj_t regex = re_compile_obj(args[0]);
    return re_sub_helper(regex, args[1], args[2], n_args > 3 ? nx_obj_get_int(args[3]) : 0);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_sub_fun_obj, 3, 5, re_sub);

static nx_obj_t regex_sub(size_t n_args, const nx_obj_t *args) {
    return re_sub_helper(args[0], args[1], args[2], n_args > 3 ? nx_obj_get_int(args[3]) : 0);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(regex_sub_obj, 3, 4, regex_sub);

// ---- The regex type ----------------------------------------------------------------------

static void re_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    nx_printf(print, "<re %p>", NX_OBJ_TO_PTR(self_in));
}

static const nx_rom_map_elem_t re_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_match), NX_ROM_PTR(&regex_match_obj)},
    {NX_ROM_QSTR(NX_QSTR_search), NX_ROM_PTR(&regex_search_obj)},
    {NX_ROM_QSTR(NX_QSTR_fullmatch), NX_ROM_PTR(&regex_fullmatch_obj)},
    {NX_ROM_QSTR(NX_QSTR_split), NX_ROM_PTR(&regex_split_obj)},
    {NX_ROM_QSTR(NX_QSTR_sub), NX_ROM_PTR(&regex_sub_obj)},
};
static NX_DEFINE_CONST_DICT(re_locals_dict, re_locals_dict_table);

NX_DEFINE_CONST_OBJ_TYPE(nx_type_re, NX_QSTR_re, NX_TYPE_FLAG_NONE, print, re_print, locals_dict, &re_locals_dict);

// ---- The match type ----------------------------------------------------------------------

static nx_obj_match_t *get_match(nx_obj_t self_in) {
    return (nx_obj_match_t *)NX_OBJ_TO_PTR(self_in);
}

// The group number argument (default 0), checked against the groups.
static size_t group_arg(const nx_obj_match_t *m, size_t n_args, const nx_obj_t *args) {
    if (n_args < 2) {
        return 0;
    }
    nx_int_t n = nx_obj_get_int(args[1]);
    if (n < 0 || (size_t)n >= m->num_matches) {
        nx_raise_type_arg(&nx_type_IndexError, nx_obj_new_int(n));
    }
    return (size_t)n;
}

// Whether group n took part: both ends recorded, in order.
static bool group_taken(const nx_obj_match_t *m, size_t n) {
    const char *from = m->caps[2 * n];
    const char *to = m->caps[2 * n + 1];
    return from != NULL && to != NULL && to >= from;
}

static nx_obj_t match_group_n(const nx_obj_match_t *m, size_t n) {
    if (!group_taken(m, n)) {
        return nx_const_none;
    }
    re_subject_t s = get_subject(m->str);
    return new_piece(&s, m->caps[2 * n], m->caps[2 * n + 1]);
}

static nx_obj_t match_group(size_t n_args, const nx_obj_t *args) {
    nx_obj_match_t *m = get_match(args[0]);
    return match_group_n(m, group_arg(m, n_args, args));
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(match_group_obj, 1, 2, match_group);

static nx_obj_t match_groups(nx_obj_t self_in) {
    nx_obj_match_t *m = get_match(self_in);
    if (m->num_matches <= 1) {
        return nx_obj_new_tuple(0, NULL);
    }
    nx_obj_tuple_t *t = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(nx_obj_new_tuple(m->num_matches - 1, NULL));
    for (size_t i = 1; i < m->num_matches; ++i) {
        t->items[i - 1] = match_group_n(m, i);
    }
    return NX_OBJ_FROM_PTR(t);
}
static NX_DEFINE_CONST_FUN_OBJ_1(match_groups_obj, match_groups);

// Start and end of group n as offsets in the subject, -1 for both when the
// group took no part.
static void match_span_n(const nx_obj_match_t *m, size_t n, nx_obj_t *out) {
    if (!group_taken(m, n)) {
        out[0] = out[1] = NX_OBJ_NEW_SMALL_INT(-1);
        return;
    }
    re_subject_t s = get_subject(m->str);
    out[0] = nx_obj_new_int(subject_index(&s, m->caps[2 * n]));
    out[1] = nx_obj_new_int(subject_index(&s, m->caps[2 * n + 1]));
}

static nx_obj_t match_span(size_t n_args, const nx_obj_t *args) {
    nx_obj_match_t *m = get_match(args[0]);
    nx_obj_t span[2];
    match_span_n(m, group_arg(m, n_args, args), span);
    return nx_obj_new_tuple(2, span);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(match_span_obj, 1, 2, match_span);

static nx_obj_t match_start(size_t n_args, const nx_obj_t *args) {
    nx_obj_match_t *m = get_match(args[0]);
    nx_obj_t span[2];
    match_span_n(m, group_arg(m, n_args, args), span);
    return span[0];
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(match_start_obj, 1, 2, match_start);

static nx_obj_t match_end(size_t n_args, const nx_obj_t *args) {
    nx_obj_match_t *m = get_match(args[0]);
    nx_obj_t span[2];
    match_span_n(m, group_arg(m, n_args, args), span);
    return span[1];
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(match_end_obj, 1, 2, match_end);

static void match_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    nx_printf(print, "<match num=%d>", (int)get_match(self_in)->num_matches);
}

static const nx_rom_map_elem_t match_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_group), NX_ROM_PTR(&match_group_obj)},
    {NX_ROM_QSTR(NX_QSTR_groups), NX_ROM_PTR(&match_groups_obj)},
    {NX_ROM_QSTR(NX_QSTR_span), NX_ROM_PTR(&match_span_obj)},
    {NX_ROM_QSTR(NX_QSTR_start), NX_ROM_PTR(&match_start_obj)},
    {NX_ROM_QSTR(NX_QSTR_end), NX_ROM_PTR(&match_end_obj)},
};
static NX_DEFINE_CONST_DICT(match_locals_dict, match_locals_dict_table);

NX_DEFINE_CONST_OBJ_TYPE(nx_type_match, NX_QSTR_match, NX_TYPE_FLAG_NONE, print, match_print, locals_dict,
                         &match_locals_dict);

// ---- The module ------------------------------------------------------------------------------

static const nx_rom_map_elem_t re_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_re)},
    {NX_ROM_QSTR(NX_QSTR_compile), NX_ROM_PTR(&re_compile_fun_obj)},
    {NX_ROM_QSTR(NX_QSTR_match), NX_ROM_PTR(&re_match_fun_obj)},
    {NX_ROM_QSTR(NX_QSTR_search), NX_ROM_PTR(&re_search_fun_obj)},
    {NX_ROM_QSTR(NX_QSTR_fullmatch), NX_ROM_PTR(&re_fullmatch_fun_obj)},
    {NX_ROM_QSTR(NX_QSTR_sub), NX_ROM_PTR(&re_sub_fun_obj)},
};
static NX_DEFINE_CONST_DICT(re_module_globals, re_module_globals_table);

const nx_obj_module_t nx_module_re = {{&nx_type_module}, (nx_obj_dict_t *)&re_module_globals};
NX_REGISTER_MODULE(extensible, 6, re, nx_module_re);
