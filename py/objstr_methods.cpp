// The methods of str, bytes and bytearray, and the one table of them that
// the three types (and array) take their method tables from.
//
// A receiver is a str, a bytes or a bytearray; results have the receiver's
// type. A method may hand the receiver itself back only when it is an
// immutable str or bytes: a bytearray always gets a new object.
#include <assert.h>

#include "py/nxprint.h"
#include "py/objarray.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"

// ---- Receivers and arguments ----------------------------------------------------------

static bool is_bytes_type(const nx_obj_type_t *type) {
    // Callers pass what receiver_type gave, so bytearray, and any type that is not str, is handled
    // as raw bytes.
    return type != &nx_type_str;
}

// Bytes of a str, bytes or bytearray value.
static const uint8_t *get_data(nx_obj_t o, size_t *len) {
    // An exact str or bytes is read directly. Everything else, including bytearray and instances
    // of derived classes, goes through the buffer protocol. Either way the pointer refers to the
    // object's own storage, so it may be used only while the object is alive and unchanged.
    if (nx_obj_is_str_or_bytes(o)) {
        return (const uint8_t *)nx_obj_str_get_data_no_check(o, len);
    }
    nx_buffer_info_t bufinfo;
    nx_get_buffer_raise(o, &bufinfo, NX_BUFFER_READ);
    *len = bufinfo.len;
    return (const uint8_t *)bufinfo.buf;
}

// The type a method answers for: the receiver's own type, or for an instance
// of a class derived from str, bytes or bytearray, that native type (whose
// data the instance's buffer gives).
static const nx_obj_type_t *receiver_type(nx_obj_t self_in) {
    const nx_obj_type_t *type = nx_obj_get_type(self_in);
    // The natives are tried in turn and the first one the instance casts to wins. An instance that
    // casts to none of them falls through and answers with its own class, which arg_type_ok then
    // rejects as an argument.
    if (nx_obj_is_instance_type(type)) {
        static const nx_obj_type_t *const natives[] = {&nx_type_str, &nx_type_bytes, &nx_type_bytearray};
        for (const nx_obj_type_t *native : natives) {
            if (nx_obj_cast_to_native_base(self_in, NX_OBJ_FROM_PTR(native)) != NX_OBJ_NULL) {
                return native;
            }
        }
    }
    return type;
}

// True when o may be given back as a result of the receiver's type.
static bool is_immutable(nx_obj_t o) {
    return nx_obj_is_str_or_bytes(o);
}

// Declared early because self_or_copy needs it before its definition.
static nx_obj_t new_of_type(const nx_obj_type_t *type, const uint8_t *data, size_t len);

// The receiver itself when immutable, else a copy of it.
static nx_obj_t self_or_copy(nx_obj_t self_in) {
    // Sharing is allowed only here: handing back a bytearray itself would let a change to the
    // result change the receiver too.
    if (is_immutable(self_in)) {
        return self_in;
    }
    size_t len;
    const uint8_t *data = get_data(self_in, &len);
    // An instance of a str or bytes subclass gets an exact str or bytes.
    const nx_obj_type_t *type = receiver_type(self_in);
    // The native type is used rather than the instance's class, so the subclass is not carried
    // over to the result.
    if (type == &nx_type_str || type == &nx_type_bytes) {
        return new_of_type(type, data, len);
    }
    return nx_obj_new_bytearray(len, data);
}

static nx_obj_t new_of_type(const nx_obj_type_t *type, const uint8_t *data, size_t len) {
    // A str takes its own constructor because its data is text, while the other types are built
    // from plain bytes. Callers must cut a str only between characters.
    if (type == &nx_type_str) {
        // Pieces of valid text cut at code-point boundaries stay valid.
        return nx_obj_new_str((const char *)data, len);
    }
    return nx_obj_new_str_of_type(type, data, len);
}

// The argument's type must be the receiver's, bytearray counting as bytes.
static bool arg_type_ok(const nx_obj_type_t *self_type, nx_obj_t arg) {
    // The argument goes through receiver_type as well, so an instance of a class derived from str
    // is accepted wherever a str is. Mixing is refused in both directions: text never matches
    // bytes, nor bytes text.
    const nx_obj_type_t *arg_type = receiver_type(arg);
    if (self_type == &nx_type_str) {
        return arg_type == &nx_type_str;
    }
    return arg_type == &nx_type_bytes || arg_type == &nx_type_bytearray;
}

static const uint8_t *get_arg_data(const nx_obj_type_t *self_type, nx_obj_t arg, size_t *len) {
    // The type is checked before the data is read, because get_data alone would accept any object
    // that offers a buffer.
    if (!arg_type_ok(self_type, arg)) {
        nx_obj_str_bad_implicit_conversion(arg);
    }
    return get_data(arg, len);
}

// The str value of a str receiver: itself, or the native part of an
// instance of a class derived from str (whose remembered code-point count
// and positions the searches use).
static nx_obj_t str_value(nx_obj_t self_in) {
    if (nx_obj_is_str(self_in)) {
        return self_in;
    }
    nx_obj_t native = nx_obj_cast_to_native_base(self_in, NX_OBJ_FROM_PTR(&nx_type_str));
    assert(native != NX_OBJ_NULL);
    return native;
}

// Optional start and end arguments (None meaning absent) as positions in
// the receiver args[0].
static void get_range(const nx_obj_type_t *type, const uint8_t *data, size_t len, size_t n_args, const nx_obj_t *args,
                      size_t first, const uint8_t **start, const uint8_t **end) {
    *start = data;
    *end = data + len;
    bool has_start = n_args > first && args[first] != nx_const_none;
    bool has_end = n_args > first + 1 && args[first + 1] != nx_const_none;
    if (!has_start && !has_end) {
        return;
    }
    nx_obj_t self = type == &nx_type_str ? str_value(args[0]) : args[0];
    if (has_start) {
        *start = str_index_to_ptr(type, self, data, len, args[first], true);
    }
    if (has_end) {
        *end = str_index_to_ptr(type, self, data, len, args[first + 1], true);
    }
}

// A result built in vstr from valid text (for str), or any bytes.
static nx_obj_t result_from_vstr(const nx_obj_type_t *type, vstr_t *vstr) {
    // For str, the caller vouches for the text: join, replace, center and the case conversions all
    // assemble it from whole characters.
    if (type == &nx_type_str) {
        return nx_obj_new_str_from_utf8_vstr(vstr);
    }
    return nx_obj_new_str_type_from_vstr(type, vstr);
}

static nx_obj_t new_list_empty(void) {
    return nx_obj_new_list(0, NULL);
}

// ---- find, rfind, index, rindex, count ---------------------------------------------------

static nx_obj_t str_finder(size_t n_args, const nx_obj_t *args, int direction, bool is_index) {
    const nx_obj_type_t *self_type = receiver_type(args[0]);
    size_t hlen;
    const uint8_t *haystack = get_data(args[0], &hlen);
    uint8_t one_byte;
    const uint8_t *needle;
    size_t nlen;
    if (is_bytes_type(self_type) && nx_obj_is_int(args[1])) {
        nx_int_t v = nx_obj_get_int(args[1]);
        if (v < 0 || v > 255) {
            nx_raise_ValueError(NX_ERROR_TEXT("bytes value out of range"));
        }
        one_byte = (uint8_t)v;
        needle = &one_byte;
        nlen = 1;
    } else {
        needle = get_arg_data(self_type, args[1], &nlen);
    }
    const uint8_t *start, *end;
    get_range(self_type, haystack, hlen, n_args, args, 2, &start, &end);
    const uint8_t *p = end < start ? NULL : find_subbytes(start, end - start, needle, nlen, direction);
    if (p == NULL) {
        if (is_index) {
            nx_raise_ValueError(NX_ERROR_TEXT("substring not found"));
        }
        return NX_OBJ_NEW_SMALL_INT(-1);
    }
    if (self_type == &nx_type_str) {
        return NX_OBJ_NEW_SMALL_INT(nx_str_byte_to_char(str_value(args[0]), haystack, hlen, (size_t)(p - haystack)));
    }
    return NX_OBJ_NEW_SMALL_INT(p - haystack);
}

static nx_obj_t str_find(size_t n_args, const nx_obj_t *args) {
    return str_finder(n_args, args, 1, false);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_find_obj, 2, 4, str_find);

static nx_obj_t str_rfind(size_t n_args, const nx_obj_t *args) {
    return str_finder(n_args, args, -1, false);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rfind_obj, 2, 4, str_rfind);

static nx_obj_t str_index(size_t n_args, const nx_obj_t *args) {
    return str_finder(n_args, args, 1, true);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_index_obj, 2, 4, str_index);

static nx_obj_t str_rindex(size_t n_args, const nx_obj_t *args) {
    return str_finder(n_args, args, -1, true);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rindex_obj, 2, 4, str_rindex);

static nx_obj_t str_count(size_t n_args, const nx_obj_t *args) {
    const nx_obj_type_t *self_type = receiver_type(args[0]);
    size_t len;
    const uint8_t *data = get_data(args[0], &len);
    size_t nlen;
    const uint8_t *needle = get_arg_data(self_type, args[1], &nlen);
    const uint8_t *start, *end;
    get_range(self_type, data, len, n_args, args, 2, &start, &end);
    if (end < start) {
        return NX_OBJ_NEW_SMALL_INT(0);
    }
    if (nlen == 0) {
        size_t n = self_type == &nx_type_str ? utf8_charlen(start, end - start) : (size_t)(end - start);
        return NX_OBJ_NEW_SMALL_INT(n + 1);
    }
    // Non-overlapping matches from the left. A str needle begins with a
    // lead byte, so a byte search finds only matches at code points.
    size_t n = 0;
    for (const uint8_t *s = start; (size_t)(end - s) >= nlen;) {
        const uint8_t *p = find_subbytes(s, (size_t)(end - s), needle, nlen, 1);
        if (p == NULL) {
            break;
        }
        n++;
        s = p + nlen;
    }
    return NX_OBJ_NEW_SMALL_INT(n);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_count_obj, 2, 4, str_count);

// ---- join ----------------------------------------------------------------------------------

static nx_obj_t str_join(nx_obj_t self_in, nx_obj_t arg) {
    const nx_obj_type_t *self_type = receiver_type(self_in);
    size_t n;
    nx_obj_t *items;
    if (!nx_obj_is_tuple_compatible(arg) && !nx_obj_is_exact_type(arg, &nx_type_list)) {
        // Any other iterable is first collected into a list.
        nx_obj_t list = new_list_empty();
        nx_obj_iter_buf_t iter_buf;
        nx_obj_t iterable = nx_getiter(arg, &iter_buf);
        nx_obj_t item;
        while ((item = nx_iternext(iterable)) != NX_OBJ_STOP_ITERATION) {
            nx_obj_list_append(list, item);
        }
        arg = list;
    }
    nx_obj_get_array(arg, &n, &items);

    // First pass: check the items and measure (saturating sizes: a total
    // that does not fit fails as MemoryError on allocation).
    size_t sep_len;
    const uint8_t *sep = get_data(self_in, &sep_len);
    size_t total = 0;
    for (size_t i = 0; i < n; i++) {
        if (!arg_type_ok(self_type, items[i])) {
            nx_raise_TypeError(NX_ERROR_TEXT("join expects a list of str/bytes objects consistent with self object"));
        }
        size_t l;
        get_data(items[i], &l);
        total = nx_size_add(total, l);
        if (i > 0) {
            total = nx_size_add(total, sep_len);
        }
    }
    if (total == 0) {
        return nx_obj_new_str_empty_of_type(self_type);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, total);
    // Reading the receiver's data again: the allocation does not move it,
    // and nothing between here and the end runs other code.
    sep = get_data(self_in, &sep_len);
    char *out = vstr.buf;
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            memcpy(out, sep, sep_len);
            out += sep_len;
        }
        size_t l;
        const uint8_t *d = get_data(items[i], &l);
        memcpy(out, d, l);
        out += l;
    }
    return result_from_vstr(self_type, &vstr);
}
static NX_DEFINE_CONST_FUN_OBJ_2(str_join_obj, str_join);

// ---- split, rsplit, splitlines ------------------------------------------------------------

static void list_add_piece(nx_obj_t list, const nx_obj_type_t *type, const uint8_t *start, const uint8_t *end) {
    // end is exclusive, so equal pointers add an empty piece.
    nx_obj_list_append(list, new_of_type(type, start, end - start));
}

static nx_obj_t str_split(size_t n_args, const nx_obj_t *args) {
    const nx_obj_type_t *self_type = receiver_type(args[0]);
    // A negative count means no limit: the loops stop only at exactly 0 and count down only from
    // positive values.
    nx_int_t splits = -1;
    if (n_args == 3) {
        splits = nx_obj_get_int(args[2]);
    }
    nx_obj_t res = new_list_empty();
    size_t len;
    const uint8_t *data = get_data(args[0], &len);
    const uint8_t *s = data, *top = data + len;
    // An explicit None selects whitespace splitting too, which is how a limit can be given without
    // a separator.
    if (n_args == 1 || args[1] == nx_const_none) {
        // Runs of whitespace separate; leading and trailing runs are ignored.
        while (s < top && unichar_isspace(*s)) {
            s++;
        }
        while (s < top) {
            // Once the limit is used up the rest is kept as one piece, with its inner and trailing
            // whitespace. Splitting " a b  c " with a limit of 1 gives "a" and "b  c ".
            if (splits == 0) {
                list_add_piece(res, self_type, s, top);
                break;
            }
            const uint8_t *t = s;
            while (t < top && !unichar_isspace(*t)) {
                t++;
            }
            list_add_piece(res, self_type, s, t);
            s = t;
            // The whole run is skipped before the loop tests again, so trailing whitespace adds no
            // empty piece and a receiver of nothing but whitespace gives an empty list.
            while (s < top && unichar_isspace(*s)) {
                s++;
            }
            if (splits > 0) {
                splits--;
            }
        }
        return res;
    }
    size_t sep_len;
    const uint8_t *sep = get_arg_data(self_type, args[1], &sep_len);
    // An empty separator has to be refused: it would match at s without moving forward, and with
    // no limit the loop below would never end.
    if (sep_len == 0) {
        nx_raise_ValueError(NX_ERROR_TEXT("empty separator"));
    }
    // Data pointers are taken again: making the pieces cannot move the
    // receiver's bytes, but a bytearray separator is read once more too.
    data = get_data(args[0], &len);
    sep = get_data(args[1], &sep_len);
    s = data;
    top = data + len;
    // Each round takes the text up to the next separator. "a,b,,c" with a limit of 2 gives "a" and
    // "b", then the untouched rest ",c".
    while (splits != 0) {
        const uint8_t *p = find_subbytes(s, top - s, sep, sep_len, 1);
        if (p == NULL) {
            break;
        }
        list_add_piece(res, self_type, s, p);
        s = p + sep_len;
        if (splits > 0) {
            splits--;
        }
    }
    // The tail is added even when it is empty, so "a," gives "a" and an empty piece, and an empty
    // receiver gives one empty piece. This differs from the whitespace branch.
    list_add_piece(res, self_type, s, top);
    return res;
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_split_obj, 1, 3, str_split);

static nx_obj_t str_rsplit(size_t n_args, const nx_obj_t *args) {
    // Counting from the right matters only when there is a limit, so a call without one is passed
    // to str_split. A negative limit below takes the same way.
    if (n_args < 3) {
        return str_split(n_args, args);
    }
    nx_int_t splits = nx_obj_get_int(args[2]);
    if (splits < 0) {
        return str_split(n_args, args);
    }
    if (args[1] == nx_const_none) {
        nx_raise_NotImplementedError(NX_ERROR_TEXT("rsplit(None,n)"));
    }
    const nx_obj_type_t *self_type = receiver_type(args[0]);
    size_t sep_len;
    const uint8_t *sep = get_arg_data(self_type, args[1], &sep_len);
    // Refused for the same reason as in str_split, and before the list is made.
    if (sep_len == 0) {
        nx_raise_ValueError(NX_ERROR_TEXT("empty separator"));
    }
    nx_obj_t res = new_list_empty();
    size_t len;
    const uint8_t *data = get_data(args[0], &len);
    const uint8_t *end = data + len;
    // Pieces are collected from the right, then put in order.
    while (splits > 0) {
        const uint8_t *p = find_subbytes(data, end - data, sep, sep_len, -1);
        if (p == NULL) {
            break;
        }
        list_add_piece(res, self_type, p + sep_len, end);
        end = p;
        splits--;
    }
    // What is left of the last separator used is always added, so the list holds at least one
    // piece and n - 1 below cannot wrap.
    list_add_piece(res, self_type, data, end);
    size_t n;
    nx_obj_t *items;
    nx_obj_list_get(res, &n, &items);
    // items is the list's own storage, so swapping from both ends inwards reorders res itself.
    for (size_t i = 0, j = n - 1; i < j; i++, j--) {
        nx_obj_t t = items[i];
        items[i] = items[j];
        items[j] = t;
    }
    return res;
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rsplit_obj, 1, 3, str_rsplit);

static nx_obj_t str_splitlines(size_t n_args, const nx_obj_t *pos_args, nx_map_t *kw_args) {
    static const nx_arg_t allowed_args[] = {
        {NX_QSTR_keepends, NX_ARG_BOOL, {.u_bool = false}},
    };
    nx_arg_val_t vals[1];
    // The receiver is skipped on both sides of the call, so that the parser sees only the optional
    // keepends.
    nx_arg_parse_all(n_args - 1, pos_args + 1, kw_args, 1, allowed_args, vals);
    bool keepends = vals[0].u_bool;
    const nx_obj_type_t *self_type = receiver_type(pos_args[0]);
    nx_obj_t res = new_list_empty();
    size_t len;
    const uint8_t *data = get_data(pos_args[0], &len);
    const uint8_t *s = data, *top = data + len;
    // The loop ends as soon as s reaches top, so a final line break adds no empty line: "a\r\nb\n"
    // gives "a" and "b", and an empty receiver gives an empty list.
    while (s < top) {
        const uint8_t *t = s;
        while (t < top && *t != '\n' && *t != '\r') {
            t++;
        }
        // The last line has no terminator, so keepends makes no difference to it.
        if (t == top) {
            list_add_piece(res, self_type, s, top);
            break;
        }
        const uint8_t *next = t + 1;
        // "\r\n" counts as one line break. next is compared with top first, because a lone "\r"
        // may be the last byte.
        if (*t == '\r' && next < top && *next == '\n') {
            next++;
        }
        // t stops before the line break and next lies after it, so the choice of end alone decides
        // whether the break is kept.
        list_add_piece(res, self_type, s, keepends ? next : t);
        s = next;
    }
    return res;
}
static NX_DEFINE_CONST_FUN_OBJ_KW(str_splitlines_obj, 1, str_splitlines);

// ---- startswith, endswith -----------------------------------------------------------------

static nx_obj_t str_starts_ends(size_t n_args, const nx_obj_t *args, bool at_end) {
    const nx_obj_type_t *self_type = receiver_type(args[0]);
    size_t len;
    const uint8_t *data = get_data(args[0], &len);
    const uint8_t *start, *end;
    get_range(self_type, data, len, n_args, args, 2, &start, &end);
    size_t n_cand = 1;
    // A single candidate is treated as an array of one, so that it and a tuple of candidates share
    // the loop. The cast drops const, but the entries are only read.
    nx_obj_t *cands = (nx_obj_t *)&args[1];
    if (nx_obj_is_tuple_compatible(args[1])) {
        nx_obj_get_array(args[1], &n_cand, &cands);
    }
    for (size_t i = 0; i < n_cand; i++) {
        size_t plen;
        // The type is checked before the length, so a candidate of the wrong type raises even if
        // it could not fit. Candidates after the first match are not looked at.
        const uint8_t *prefix = get_arg_data(self_type, cands[i], &plen);
        // The comparison must not leave the range. A reversed range matches nothing, while in a
        // valid one an empty candidate always matches.
        if (end < start || (size_t)(end - start) < plen) {
            continue;
        }
        if (memcmp(at_end ? end - plen : start, prefix, plen) == 0) {
            return nx_const_true;
        }
    }
    // Also the answer for an empty tuple, which has no candidate to match.
    return nx_const_false;
}

static nx_obj_t str_startswith(size_t n_args, const nx_obj_t *args) {
    return str_starts_ends(n_args, args, false);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_startswith_obj, 2, 4, str_startswith);

static nx_obj_t str_endswith(size_t n_args, const nx_obj_t *args) {
    return str_starts_ends(n_args, args, true);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_endswith_obj, 2, 4, str_endswith);

// ---- strip, lstrip, rstrip -------------------------------------------------------------------

enum { STRIP_LEFT = 1, STRIP_RIGHT = 2, STRIP_BOTH = 3 };

// Whether the character (or byte) at s..next is one of chars. For text the
// whole UTF-8 sequence must appear: a complete sequence only matches at a
// character start of valid text.
static bool strip_member(const uint8_t *chars, size_t chars_len, const uint8_t *s, size_t n) {
    // chars is a set, not a prefix: the order of its characters does not matter. An empty set
    // contains nothing, so nothing is stripped.
    return find_subbytes(chars, chars_len, s, n, 1) != NULL;
}

static nx_obj_t str_uni_strip(int kind, size_t n_args, const nx_obj_t *args) {
    const nx_obj_type_t *self_type = receiver_type(args[0]);
    bool is_str = self_type == &nx_type_str;
    static const uint8_t whitespace[] = " \t\n\r\v\f";
    const uint8_t *chars = whitespace;
    size_t chars_len = sizeof(whitespace) - 1;
    if (n_args > 1 && args[1] != nx_const_none) {
        chars = get_arg_data(self_type, args[1], &chars_len);
    }
    size_t len;
    const uint8_t *data = get_data(args[0], &len);
    const uint8_t *start = data, *end = data + len;
    if (kind & STRIP_LEFT) {
        while (start < end) {
            const uint8_t *next = is_str ? utf8_next_char(start) : start + 1;
            if (next > end) {
                next = end;
            }
            if (!strip_member(chars, chars_len, start, next - start)) {
                break;
            }
            start = next;
        }
    }
    if (kind & STRIP_RIGHT) {
        while (end > start) {
            const uint8_t *prev = end - 1;
            while (is_str && prev > start && utf8_is_cont_byte(*prev)) {
                prev--;
            }
            if (!strip_member(chars, chars_len, prev, end - prev)) {
                break;
            }
            end = prev;
        }
    }
    if (start == end) {
        return nx_obj_new_str_empty_of_type(self_type);
    }
    if (start == data && end == data + len) {
        return self_or_copy(args[0]);
    }
    return new_of_type(self_type, start, end - start);
}

static nx_obj_t str_strip(size_t n_args, const nx_obj_t *args) {
    return str_uni_strip(STRIP_BOTH, n_args, args);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_strip_obj, 1, 2, str_strip);

static nx_obj_t str_lstrip(size_t n_args, const nx_obj_t *args) {
    return str_uni_strip(STRIP_LEFT, n_args, args);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_lstrip_obj, 1, 2, str_lstrip);

static nx_obj_t str_rstrip(size_t n_args, const nx_obj_t *args) {
    return str_uni_strip(STRIP_RIGHT, n_args, args);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rstrip_obj, 1, 2, str_rstrip);

// ---- center ----------------------------------------------------------------------------------

static nx_obj_t str_center(nx_obj_t self_in, nx_obj_t width_in) {
    const nx_obj_type_t *self_type = receiver_type(self_in);
    nx_int_t width = nx_obj_get_int(width_in);
    size_t len;
    const uint8_t *data = get_data(self_in, &len);
    size_t n_chars = self_type == &nx_type_str ? nx_obj_str_charlen(str_value(self_in), data, len) : len;
    if (width <= 0 || (size_t)width <= n_chars) {
        return self_or_copy(self_in);
    }
    size_t pad = (size_t)width - n_chars;
    size_t left = pad / 2;
    vstr_t vstr;
    vstr_init_len(&vstr, nx_size_add(len, pad));
    memset(vstr.buf, ' ', left);
    data = get_data(self_in, &len);
    memcpy(vstr.buf + left, data, len);
    memset(vstr.buf + left + len, ' ', pad - left);
    return result_from_vstr(self_type, &vstr);
}
static NX_DEFINE_CONST_FUN_OBJ_2(str_center_obj, str_center);

// ---- replace -------------------------------------------------------------------------------------

static nx_obj_t str_replace(size_t n_args, const nx_obj_t *args) {
    const nx_obj_type_t *self_type = receiver_type(args[0]);
    bool is_str = self_type == &nx_type_str;
    nx_int_t max_rep = -1;
    if (n_args == 4) {
        max_rep = nx_obj_get_int(args[3]);
        // A limit of zero replaces nothing, and any negative one means no limit.
        if (max_rep == 0) {
            return self_or_copy(args[0]);
        }
        if (max_rep < 0) {
            max_rep = -1;
        }
    }
    size_t old_len, new_len, len;
    const uint8_t *old = get_arg_data(self_type, args[1], &old_len);
    const uint8_t *new_data = get_arg_data(self_type, args[2], &new_len);
    const uint8_t *data = get_data(args[0], &len);
    // A longer text cannot occur in the receiver. An empty old text goes on even for an empty
    // receiver, where it matches once.
    if (old_len > len) {
        return self_or_copy(args[0]);
    }
    const uint8_t *top = data + len;

    // Pass 1 counts the replacements, pass 2 builds the result. An empty
    // old text matches before every character (code point for str) and at
    // the end.
    size_t n_rep = 0;
    // n_rep carries the count from the first pass to the second. Both passes have to step through
    // the receiver in the same way, because the buffer is sized from that count.
    for (int pass = 0; pass < 2; pass++) {
        char *out = NULL;
        if (pass == 1) {
            // Without a match there is nothing to build, and an immutable receiver is shared.
            if (n_rep == 0) {
                return self_or_copy(args[0]);
            }
            // len - n_rep * old_len cannot wrap: the matches lie inside.
            size_t total = nx_size_mul_add(n_rep, new_len, len - n_rep * old_len);
            vstr_t vstr;
            // The size is what was kept plus what is put in. Replacing "b" by "xyz" in "abc" keeps
            // 3 - 1 = 2 bytes and adds 3, giving 5.
            vstr_init_len(&vstr, total);
            out = vstr.buf;
            // Fetch the operands again: the allocation may have collected,
            // but the objects (and so their bytes) are held by args.
            old = get_data(args[1], &old_len);
            new_data = get_data(args[2], &new_len);
            data = get_data(args[0], &len);
            top = data + len;
            const uint8_t *s = data;
            size_t done = 0;
            // s may equal top, because an empty old text also matches at the end. For any other
            // text the search there finds nothing and an empty tail is copied.
            while (s <= top) {
                const uint8_t *p;
                // Once the counted replacements are done, a null p makes the rest be copied
                // unchanged. This is how the limit takes effect in this pass.
                if (done == n_rep) {
                    p = NULL;
                } else if (old_len == 0) {
                    p = s;
                } else {
                    p = find_subbytes(s, top - s, old, old_len, 1);
                }
                if (p == NULL) {
                    memcpy(out, s, top - s);
                    out += top - s;
                    break;
                }
                // First the untouched text before the match, then the replacement. For an empty
                // old text p equals s and the first copy is empty.
                memcpy(out, s, p - s);
                out += p - s;
                memcpy(out, new_data, new_len);
                out += new_len;
                done++;
                // An empty match does not move forward by itself, so one character is copied after
                // each insertion. "ab" with "-" becomes "-a-b-": 3 insertions and 2 kept bytes.
                // After the insertion at the end there is nothing more to copy.
                if (old_len == 0) {
                    if (p == top) {
                        break;
                    }
                    const uint8_t *next = is_str ? utf8_next_char(p) : p + 1;
                    if (next > top) {
                        next = top;
                    }
                    memcpy(out, p, next - p);
                    out += next - p;
                    s = next;
                } else {
                    s = p + old_len;
                }
            }
            return result_from_vstr(self_type, &vstr);
        }
        const uint8_t *s = data;
        // The limit is tested before each match, so n_rep never exceeds it. Matches are counted
        // from left to right and do not overlap.
        while ((max_rep < 0 || n_rep < (size_t)max_rep) && s <= top) {
            if (old_len == 0) {
                n_rep++;
                // The match at the end is the last one; without this break it would be counted
                // again and again.
                if (s == top) {
                    break;
                }
                const uint8_t *next = is_str ? utf8_next_char(s) : s + 1;
                s = next > top ? top : next;
                continue;
            }
            const uint8_t *p = find_subbytes(s, top - s, old, old_len, 1);
            if (p == NULL) {
                break;
            }
            n_rep++;
            s = p + old_len;
        }
    }
    return nx_const_none;  // not reached
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_replace_obj, 3, 4, str_replace);

// ---- partition, rpartition ---------------------------------------------------------------------------

static nx_obj_t str_partitioner(nx_obj_t self_in, nx_obj_t arg, int direction) {
    const nx_obj_type_t *self_type = receiver_type(self_in);
    size_t sep_len;
    const uint8_t *sep = get_arg_data(self_type, arg, &sep_len);
    if (sep_len == 0) {
        nx_raise_ValueError(NX_ERROR_TEXT("empty separator"));
    }
    size_t len;
    const uint8_t *data = get_data(self_in, &len);
    const uint8_t *p = find_subbytes(data, len, sep, sep_len, direction);
    nx_obj_t result[3];
    if (p == NULL) {
        nx_obj_t whole = self_or_copy(self_in);
        if (direction > 0) {
            result[0] = whole;
            result[1] = nx_obj_new_str_empty_of_type(self_type);
            result[2] = nx_obj_new_str_empty_of_type(self_type);
        } else {
            result[0] = nx_obj_new_str_empty_of_type(self_type);
            result[1] = nx_obj_new_str_empty_of_type(self_type);
            result[2] = whole;
        }
        return nx_obj_new_tuple(3, result);
    }
    size_t before = p - data;
    result[0] = new_of_type(self_type, data, before);
    // Data may have been read from a collected block: fetch again.
    data = get_data(self_in, &len);
    if (is_immutable(arg) && nx_obj_get_type(arg) == self_type) {
        result[1] = arg;
    } else {
        sep = get_data(arg, &sep_len);
        result[1] = new_of_type(self_type, sep, sep_len);
        data = get_data(self_in, &len);
    }
    result[2] = new_of_type(self_type, data + before + sep_len, len - before - sep_len);
    return nx_obj_new_tuple(3, result);
}

static nx_obj_t str_partition(nx_obj_t self_in, nx_obj_t arg) {
    return str_partitioner(self_in, arg, 1);
}
static NX_DEFINE_CONST_FUN_OBJ_2(str_partition_obj, str_partition);

static nx_obj_t str_rpartition(nx_obj_t self_in, nx_obj_t arg) {
    return str_partitioner(self_in, arg, -1);
}
static NX_DEFINE_CONST_FUN_OBJ_2(str_rpartition_obj, str_rpartition);

// ---- lower, upper, character classes ----------------------------------------------------------------

static nx_obj_t str_caseconv(nx_obj_t self_in, unichar (*op)(unichar)) {
    const nx_obj_type_t *self_type = receiver_type(self_in);
    size_t len;
    const uint8_t *data = get_data(self_in, &len);
    if (len == 0) {
        return nx_obj_new_str_empty_of_type(self_type);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, len);
    data = get_data(self_in, &len);
    for (size_t i = 0; i < len; i++) {
        // Only ASCII letters change: other bytes (and UTF-8 sequences) stay.
        vstr.buf[i] = data[i] < 0x80 ? (char)op(data[i]) : (char)data[i];
    }
    return result_from_vstr(self_type, &vstr);
}

static nx_obj_t str_lower(nx_obj_t self_in) {
    return str_caseconv(self_in, unichar_tolower);
}
static NX_DEFINE_CONST_FUN_OBJ_1(str_lower_obj, str_lower);

static nx_obj_t str_upper(nx_obj_t self_in) {
    return str_caseconv(self_in, unichar_toupper);
}
static NX_DEFINE_CONST_FUN_OBJ_1(str_upper_obj, str_upper);

static nx_obj_t str_uni_istype(nx_obj_t self_in, bool (*f)(unichar)) {
    size_t len;
    const uint8_t *data = get_data(self_in, &len);
    // An empty receiver answers false, where the loop alone would have said true.
    if (len == 0) {
        return nx_const_false;
    }
    // The predicate is asked about single bytes, and the first refusal ends the scan.
    for (size_t i = 0; i < len; i++) {
        if (!f(data[i])) {
            return nx_const_false;
        }
    }
    return nx_const_true;
}

static nx_obj_t str_isspace(nx_obj_t self_in) {
    return str_uni_istype(self_in, unichar_isspace);
}
static NX_DEFINE_CONST_FUN_OBJ_1(str_isspace_obj, str_isspace);

static nx_obj_t str_isalpha(nx_obj_t self_in) {
    return str_uni_istype(self_in, unichar_isalpha);
}
static NX_DEFINE_CONST_FUN_OBJ_1(str_isalpha_obj, str_isalpha);

static nx_obj_t str_isdigit(nx_obj_t self_in) {
    return str_uni_istype(self_in, unichar_isdigit);
}
static NX_DEFINE_CONST_FUN_OBJ_1(str_isdigit_obj, str_isdigit);

// True when there is at least one ASCII letter and all of them have the case.
static nx_obj_t str_uni_iscase(nx_obj_t self_in, bool upper) {
    size_t len;
    const uint8_t *data = get_data(self_in, &len);
    bool seen = false;
    for (size_t i = 0; i < len; i++) {
        // Characters that are not letters are ignored, but at least one letter is required: "A1"
        // is upper case, while "1" is neither upper nor lower.
        if (unichar_isalpha(data[i])) {
            if ((upper ? unichar_isupper(data[i]) : unichar_islower(data[i])) == false) {
                return nx_const_false;
            }
            seen = true;
        }
    }
    return nx_obj_new_bool(seen);
}

static nx_obj_t str_isupper(nx_obj_t self_in) {
    return str_uni_iscase(self_in, true);
}
static NX_DEFINE_CONST_FUN_OBJ_1(str_isupper_obj, str_isupper);

static nx_obj_t str_islower(nx_obj_t self_in) {
    return str_uni_iscase(self_in, false);
}
static NX_DEFINE_CONST_FUN_OBJ_1(str_islower_obj, str_islower);

// ---- encode, decode, format -------------------------------------------------------------------------

static nx_obj_t str_encode(size_t n_args, const nx_obj_t *args) {
    // The defaults are set first and then overwritten by the arguments that were given, so the
    // encoding is always filled in.
    nx_obj_t call_args[3] = {args[0], NX_OBJ_NEW_QSTR(NX_QSTR_utf_dash_8), nx_const_none};
    for (size_t i = 1; i < n_args; i++) {
        call_args[i] = args[i];
    }
    // The work is done by the bytes constructor, called as bytes(text, encoding, errors). At least
    // two arguments are passed, because bytes needs an encoding to accept a str; the third counts
    // only if the caller gave it.
    return NX_OBJ_TYPE_GET_SLOT(&nx_type_bytes, make_new)(&nx_type_bytes, n_args < 2 ? 2 : n_args, 0, call_args);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_encode_obj, 1, 3, str_encode);

static nx_obj_t bytes_decode(size_t n_args, const nx_obj_t *args) {
    nx_obj_t call_args[3] = {args[0], NX_OBJ_NEW_QSTR(NX_QSTR_utf_dash_8), nx_const_none};
    for (size_t i = 1; i < n_args; i++) {
        call_args[i] = args[i];
    }
    // The reverse of str_encode, through the str constructor. The encoding is always passed,
    // because str with a bytes object alone would give its printed form rather than decode it.
    return nx_obj_str_make_new(&nx_type_str, n_args < 2 ? 2 : n_args, 0, call_args);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bytes_decode_obj, 1, 3, bytes_decode);

static NX_DEFINE_CONST_FUN_OBJ_KW(str_format_obj, 1, nx_obj_str_format);

// ---- hex, fromhex ---------------------------------------------------------------------------------------

nx_obj_t nx_obj_bytes_hex(size_t n_args, const nx_obj_t *args, const nx_obj_type_t *result_type) {
    nx_buffer_info_t bufinfo;
    nx_get_buffer_raise(args[0], &bufinfo, NX_BUFFER_READ);
    char sep = 0;
    if (n_args > 1) {
        // The separator is exactly one ASCII character.
        if (!nx_obj_is_str_or_bytes(args[1])) {
            nx_obj_str_bad_implicit_conversion(args[1]);
        }
        size_t sep_len;
        const char *s = nx_obj_str_get_data_no_check(args[1], &sep_len);
        if (sep_len != 1) {
            nx_raise_ValueError(NX_ERROR_TEXT("sep must be length 1."));
        }
        if ((uint8_t)s[0] >= 0x80) {
            nx_raise_ValueError(NX_ERROR_TEXT("sep must be ASCII."));
        }
        sep = s[0];
    }
    size_t len = bufinfo.len;
    if (len == 0) {
        return result_type == &nx_type_str ? NX_OBJ_NEW_QSTR(NX_QSTR_) : nx_obj_new_bytes(NULL, 0);
    }
    // Two digits per byte and a separator between bytes; a size that does
    // not fit stays SIZE_MAX and the allocation refuses it.
    size_t total = nx_size_mul_add(len, sep ? 3 : 2, 0);
    if (sep && total != SIZE_MAX) {
        total -= 1;
    }
    vstr_t vstr;
    vstr_init_len(&vstr, total);
    // The allocation leaves the source in place; read it again anyway.
    nx_get_buffer_raise(args[0], &bufinfo, NX_BUFFER_READ);
    const uint8_t *src = (const uint8_t *)bufinfo.buf;
    static const char hexdig[] = "0123456789abcdef";
    char *out = vstr.buf;
    for (size_t i = 0; i < len; i++) {
        if (i > 0 && sep) {
            *out++ = sep;
        }
        *out++ = hexdig[src[i] >> 4];
        *out++ = hexdig[src[i] & 15];
    }
    if (result_type == &nx_type_str) {
        return nx_obj_new_str_from_utf8_vstr(&vstr);
    }
    return nx_obj_new_bytes_from_vstr(&vstr);
}
static nx_obj_t bytes_hex(size_t n_args, const nx_obj_t *args) {
    return nx_obj_bytes_hex(n_args, args, &nx_type_str);
}
NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nx_obj_bytes_hex_as_str_obj, 1, 2, bytes_hex);

nx_obj_t nx_obj_bytes_fromhex(nx_obj_t type_in, nx_obj_t data) {
    const nx_obj_type_t *type = (const nx_obj_type_t *)NX_OBJ_TO_PTR(type_in);
    nx_buffer_info_t bufinfo;
    nx_get_buffer_raise(data, &bufinfo, NX_BUFFER_READ);
    size_t len = bufinfo.len;
    vstr_t vstr;
    // Each output byte takes two digits and whitespace adds nothing, so half the input length is
    // enough room.
    vstr_init(&vstr, len / 2);
    nx_get_buffer_raise(data, &bufinfo, NX_BUFFER_READ);
    const uint8_t *s = (const uint8_t *)bufinfo.buf, *top = s + len;
    while (s < top) {
        // Whitespace is skipped only between pairs of digits: "0a ff" gives the bytes 10 and 255,
        // while "a b" is an error.
        if (unichar_isspace(*s)) {
            s++;
            continue;
        }
        // The remaining length is tested first, so that s[1] is never read past the end. An odd
        // digit at the end therefore raises.
        if (top - s < 2 || !unichar_isxdigit(s[0]) || !unichar_isxdigit(s[1])) {
            nx_raise_ValueError(NX_ERROR_TEXT("non-hex digit"));
        }
        // The first digit is the high half: "3c" gives 3 * 16 + 12 = 60.
        vstr_add_byte(&vstr, (uint8_t)((unichar_xdigit_value(s[0]) << 4) | unichar_xdigit_value(s[1])));
        s += 2;
    }
    // Only bytearray itself gets a bytearray; called through any other class the result is a bytes
    // object.
    if (type == &nx_type_bytearray) {
        return nx_obj_new_str_type_from_vstr(&nx_type_bytearray, &vstr);
    }
    return nx_obj_new_bytes_from_vstr(&vstr);
}
static NX_DEFINE_CONST_FUN_OBJ_2(bytes_fromhex_fun_obj, nx_obj_bytes_fromhex);
// A class method: called through bytes or bytearray (or an instance) it
// receives the class.
static const nx_obj_static_class_method_t bytes_fromhex_obj = {{&nx_type_classmethod},
                                                               NX_ROM_PTR(&bytes_fromhex_fun_obj)};

// ---- The shared table -------------------------------------------------------------------------------------

// In this order: bytearray takes the first 31 entries, array the first
// two, bytes from hex to islower, str from find to the end.
static const nx_rom_map_elem_t array_bytearray_str_bytes_locals_table[] = {
    {NX_ROM_QSTR(NX_QSTR_append), NX_ROM_PTR(&nx_obj_array_append_obj)},
    {NX_ROM_QSTR(NX_QSTR_extend), NX_ROM_PTR(&nx_obj_array_extend_obj)},
    {NX_ROM_QSTR(NX_QSTR_hex), NX_ROM_PTR(&nx_obj_bytes_hex_as_str_obj)},
    {NX_ROM_QSTR(NX_QSTR_fromhex), NX_ROM_PTR(&bytes_fromhex_obj)},
    {NX_ROM_QSTR(NX_QSTR_decode), NX_ROM_PTR(&bytes_decode_obj)},
    {NX_ROM_QSTR(NX_QSTR_find), NX_ROM_PTR(&str_find_obj)},
    {NX_ROM_QSTR(NX_QSTR_rfind), NX_ROM_PTR(&str_rfind_obj)},
    {NX_ROM_QSTR(NX_QSTR_index), NX_ROM_PTR(&str_index_obj)},
    {NX_ROM_QSTR(NX_QSTR_rindex), NX_ROM_PTR(&str_rindex_obj)},
    {NX_ROM_QSTR(NX_QSTR_join), NX_ROM_PTR(&str_join_obj)},
    {NX_ROM_QSTR(NX_QSTR_split), NX_ROM_PTR(&str_split_obj)},
    {NX_ROM_QSTR(NX_QSTR_splitlines), NX_ROM_PTR(&str_splitlines_obj)},
    {NX_ROM_QSTR(NX_QSTR_rsplit), NX_ROM_PTR(&str_rsplit_obj)},
    {NX_ROM_QSTR(NX_QSTR_startswith), NX_ROM_PTR(&str_startswith_obj)},
    {NX_ROM_QSTR(NX_QSTR_endswith), NX_ROM_PTR(&str_endswith_obj)},
    {NX_ROM_QSTR(NX_QSTR_strip), NX_ROM_PTR(&str_strip_obj)},
    {NX_ROM_QSTR(NX_QSTR_lstrip), NX_ROM_PTR(&str_lstrip_obj)},
    {NX_ROM_QSTR(NX_QSTR_rstrip), NX_ROM_PTR(&str_rstrip_obj)},
    {NX_ROM_QSTR(NX_QSTR_format), NX_ROM_PTR(&str_format_obj)},
    {NX_ROM_QSTR(NX_QSTR_replace), NX_ROM_PTR(&str_replace_obj)},
    {NX_ROM_QSTR(NX_QSTR_count), NX_ROM_PTR(&str_count_obj)},
    {NX_ROM_QSTR(NX_QSTR_partition), NX_ROM_PTR(&str_partition_obj)},
    {NX_ROM_QSTR(NX_QSTR_rpartition), NX_ROM_PTR(&str_rpartition_obj)},
    {NX_ROM_QSTR(NX_QSTR_center), NX_ROM_PTR(&str_center_obj)},
    {NX_ROM_QSTR(NX_QSTR_lower), NX_ROM_PTR(&str_lower_obj)},
    {NX_ROM_QSTR(NX_QSTR_upper), NX_ROM_PTR(&str_upper_obj)},
    {NX_ROM_QSTR(NX_QSTR_isspace), NX_ROM_PTR(&str_isspace_obj)},
    {NX_ROM_QSTR(NX_QSTR_isalpha), NX_ROM_PTR(&str_isalpha_obj)},
    {NX_ROM_QSTR(NX_QSTR_isdigit), NX_ROM_PTR(&str_isdigit_obj)},
    {NX_ROM_QSTR(NX_QSTR_isupper), NX_ROM_PTR(&str_isupper_obj)},
    {NX_ROM_QSTR(NX_QSTR_islower), NX_ROM_PTR(&str_islower_obj)},
    {NX_ROM_QSTR(NX_QSTR_encode), NX_ROM_PTR(&str_encode_obj)},
};

#define TABLE_LEN NX_ARRAY_SIZE(array_bytearray_str_bytes_locals_table)

// A constant dict over entries [first, first + n) of the shared table.
#define DEFINE_TABLE_SLICE_DICT(dict_name, first, n)                                             \
    const nx_obj_dict_t dict_name = {                                                            \
        {&nx_type_dict},                                                                         \
        NX_CONST_MAP_INIT((n), array_bytearray_str_bytes_locals_table + (first)),                 \
    }

// The slices below are given as plain positions, so adding or removing an entry means adjusting
// them along with this count. The check covers only the count: moving an entry across a slice
// boundary still compiles, but changes which types have that method.
static_assert(TABLE_LEN == 32, "method table layout");
// Entries 0 to 30, which is all but encode. The dicts point into the shared table and do not copy
// it.
DEFINE_TABLE_SLICE_DICT(nx_obj_bytearray_locals_dict, 0, 31);
// Just append and extend, which is why these two have to come first.
DEFINE_TABLE_SLICE_DICT(nx_obj_array_locals_dict, 0, 2);
// Starts at 2 to leave out append and extend, which would change the receiver, and ends at 2 + 29
// = 31, before encode.
DEFINE_TABLE_SLICE_DICT(nx_obj_bytes_locals_dict, 2, 29);
// Starts at 5, after hex, fromhex and decode, which only make sense for bytes, and runs to 5 + 27
// = 32, so that encode is included.
DEFINE_TABLE_SLICE_DICT(nx_obj_str_locals_dict, 5, 27);
