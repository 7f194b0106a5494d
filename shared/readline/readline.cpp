// The console line editor (see readline.h).
//
// The edit area (the buffer from orig_line_len to its end) holds valid UTF-8
// only: the bytes of a multi-byte character are gathered aside and inserted
// once the character is complete and valid; a stray continuation byte, a
// byte from 0xF8 on or a malformed sequence is dropped. Every scan over the
// area stays within [orig_line_len, len] and takes a byte that does not
// start a whole character as a one-byte character, so bytes from the host
// can never move an edit or a read outside the buffer, and the cursor always
// stands between whole characters (one terminal column each).
#include "shared/readline/readline.h"

#include <string.h>

#include "py/nxhal.h"
#include "py/objmodule.h"
#include "py/runtime.h"

enum { ESEQ_NONE, ESEQ_ESC, ESEQ_ESC_BRACKET, ESEQ_ESC_BRACKET_DIGIT, ESEQ_ESC_O };

#define AUTO_INDENT_ENABLED (0x01)
#define AUTO_INDENT_JUST_ADDED (0x02)

#define CHAR_CTRL_K (11)
#define CHAR_CTRL_U (21)

typedef struct _readline_t {
    vstr_t *line;
    size_t orig_line_len;
    int escape_seq;
    int hist_cur;
    size_t cursor_pos;
    uint8_t utf8_buf[4];  // the character being typed
    uint8_t utf8_have;    // its bytes received so far (0: none)
    uint8_t utf8_need;    // its length
    char escape_seq_buf[1];
    char last_nl;
    uint8_t auto_indent_state;
    size_t last_line_len;  // the buffer's length before this byte
    const char *prompt;
} readline_t;

static readline_t rl;

#define HIST (NX_STATE_VM(readline_hist))

void readline_init0(void) {
    memset(HIST, 0, sizeof(HIST));
}

static void out(const char *s, size_t n) {
    if (n > 0) {
        nx_hal_stdout_tx_strn(s, n);
    }
}

static void out_str(const char *s) {
    out(s, strlen(s));
}

void nx_hal_move_cursor_back(size_t n) {
    if (n == 0) {
        return;
    }
    if (n <= 4) {
        out("\b\b\b\b", n);
        return;
    }
    char text[24];
    size_t i = sizeof(text);
    text[--i] = 'D';
    do {
        text[--i] = (char)('0' + n % 10);
        n /= 10;
    } while (n > 0);
    text[--i] = '[';
    text[--i] = '\x1b';
    out(text + i, sizeof(text) - i);
}

// ---- Characters of the edit area ---------------------------------------------------------

static inline uint8_t byte_at(size_t i) {
    return (uint8_t)rl.line->buf[i];
}

static size_t lead_length(uint8_t c) {
    if (c >= 0xC0 && c <= 0xDF) {
        return 2;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF7) {
        return 4;
    }
    return 1;
}

// Length of the character that starts at i (orig_line_len <= i < len).
static size_t char_len_at(size_t i) {
    size_t n = lead_length(byte_at(i));
    if (n > rl.line->len - i) {
        return 1;
    }
    for (size_t k = 1; k < n; k++) {
        if (!utf8_is_cont_byte(byte_at(i + k))) {
            return 1;
        }
    }
    return n;
}

// Start of the character that ends at pos (orig_line_len < pos <= len).
static size_t char_start_before(size_t pos) {
    size_t s = pos - 1;
    while (s > rl.orig_line_len && utf8_is_cont_byte(byte_at(s)) && pos - s < 4) {
        s--;
    }
    if (s < pos - 1 && char_len_at(s) == pos - s) {
        return s;
    }
    return pos - 1;
}

// Characters in [from, to), both character boundaries of the edit area.
static size_t count_chars(size_t from, size_t to) {
    size_t n = 0;
    while (from < to) {
        from += char_len_at(from);
        n++;
    }
    return n;
}

// ---- Editing -------------------------------------------------------------------------------

// Room for n more bytes: past the limit a MemoryError; growing doubles, so
// a long paste is not copied over and over.
static void make_room(size_t n) {
    vstr_t *line = rl.line;
    if (n > READLINE_INPUT_MAX || line->len > READLINE_INPUT_MAX - n) {
        m_malloc_fail(line->len + n);
    }
    if (line->alloc - line->len < n) {
        vstr_hint_size(line, n > line->len ? n : line->len);
    }
}

static void insert_bytes(const char *s, size_t n) {
    make_room(n);
    memcpy(vstr_ins_blank_bytes(rl.line, rl.cursor_pos, n), s, n);
}

// Writes the line from the cursor on (erasing what was longer), puts the
// terminal cursor advance bytes further and moves cursor_pos there.
static void redraw_from_cursor(size_t advance) {
    size_t len = rl.line->len;
    // One byte edits either insert or delete, so fewer bytes than before
    // means fewer characters on the terminal.
    if (len < rl.last_line_len) {
        out_str("\x1b[K");
    }
    out(rl.line->buf + rl.cursor_pos, len - rl.cursor_pos);
    nx_hal_move_cursor_back(count_chars(rl.cursor_pos + advance, len));
    rl.cursor_pos += advance;
}

static void move_home(void) {
    nx_hal_move_cursor_back(count_chars(rl.orig_line_len, rl.cursor_pos));
    rl.cursor_pos = rl.orig_line_len;
}

static void move_end(void) {
    out(rl.line->buf + rl.cursor_pos, rl.line->len - rl.cursor_pos);
    rl.cursor_pos = rl.line->len;
}

static void delete_at(size_t pos, size_t n) {
    vstr_cut_out_bytes(rl.line, pos, n);
}

// Replaces the edit area by text (a history entry or nothing).
static void replace_edit_area(const char *text) {
    size_t old_chars = count_chars(rl.orig_line_len, rl.line->len);
    move_home();
    rl.line->len = rl.orig_line_len;
    size_t n = text != NULL ? strlen(text) : 0;
    make_room(n);
    vstr_add_strn(rl.line, text, n);
    out(text, n);
    if (count_chars(rl.orig_line_len, rl.line->len) < old_chars) {
        out_str("\x1b[K");
    }
    rl.cursor_pos = rl.line->len;
}

// ---- History ------------------------------------------------------------------------------

static void push_history_n(const char *text, size_t len) {
    size_t blank = 0;
    while (blank < len && text[blank] == ' ') {
        blank++;
    }
    if (blank == len) {
        return;  // nothing, or only indentation
    }
    const char *newest = HIST[0];
    if (newest != NULL && strlen(newest) == len && memcmp(newest, text, len) == 0) {
        return;
    }
    char *copy = m_new_maybe(char, len + 1);
    if (copy == NULL) {
        return;  // no room: the history stays as it is
    }
    memcpy(copy, text, len);
    copy[len] = '\0';
    for (size_t i = NIMBEX_READLINE_HIST_SIZE - 1; i > 0; i--) {
        HIST[i] = HIST[i - 1];
    }
    HIST[0] = copy;
}

void readline_push_history(const char *text) {
    push_history_n(text, strlen(text));
}

// ---- Automatic indentation ----------------------------------------------------------------

static bool only_spaces(const char *s, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (s[i] != ' ') {
            return false;
        }
    }
    return true;
}

// Indents a continuation line like the line before it, one level deeper
// after a colon; two blank lines end the indentation.
static void readline_auto_indent(void) {
    rl.auto_indent_state &= (uint8_t)~AUTO_INDENT_JUST_ADDED;
    if (!(rl.auto_indent_state & AUTO_INDENT_ENABLED)) {
        return;
    }
    vstr_t *line = rl.line;
    size_t len = line->len;
    const char *buf = line->buf;
    if (len < 2 || buf[len - 1] != '\n') {
        return;
    }
    size_t end = len - 1;  // the previous line is [i, end)
    size_t i = end;
    while (i > 0 && buf[i - 1] != '\n') {
        i--;
    }
    size_t j = i;
    while (j < end && buf[j] == ' ') {
        j++;
    }
    if (i > 0 && j == end) {
        size_t k = i - 1;
        while (k > 0 && buf[k - 1] != '\n') {
            k--;
        }
        if (only_spaces(buf + k, i - 1 - k)) {
            return;
        }
    }
    size_t n = (j - i) / 4;
    if (buf[end - 1] == ':') {
        n++;
    }
    if (n == 0) {
        return;
    }
    for (size_t k = 0; k < n; k++) {
        insert_bytes("    ", 4);
        out("    ", 4);
        rl.cursor_pos += 4;
    }
    rl.auto_indent_state |= AUTO_INDENT_JUST_ADDED;
}

// ---- Completion ---------------------------------------------------------------------------

bool str_startswith_word(const char *str, const char *word) {
    size_t n = strlen(word);
    if (strncmp(str, word, n) != 0) {
        return false;
    }
    return str[n] == '\0' || !unichar_isident((unichar)(uint8_t)str[n]);
}

// Whether name is an attribute of obj, or with no object a module's name.
static bool test_qstr(nx_obj_t obj, qstr name) {
    if (obj != NX_OBJ_NULL) {
        nx_obj_t dest[2];
        warnings_action_t saved = NX_STATE_THREAD(warnings_action);
        NX_STATE_THREAD(warnings_action) = WARNINGS_IGNORE;
        nx_load_method_protected(obj, name, dest, true);
        NX_STATE_THREAD(warnings_action) = saved;
        return dest[0] != NX_OBJ_NULL;
    }
    nx_obj_t key = NX_OBJ_NEW_QSTR(name);
    return nx_map_lookup((nx_map_t *)&nx_builtin_module_map, key, NX_MAP_LOOKUP) != NULL ||
           nx_map_lookup((nx_map_t *)&nx_builtin_extensible_module_map, key, NX_MAP_LOOKUP) != NULL;
}

static bool name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// Whether the interned name q completes s: an attribute of obj; for a
// plain name (obj is __main__) begun with at least one byte also a builtin.
static bool candidate(nx_obj_t obj, qstr q, const char *s, size_t s_len, const char **name, size_t *name_len) {
    *name = (const char *)qstr_data(q, name_len);
    if (*name_len < s_len || memcmp(*name, s, s_len) != 0) {
        return false;
    }
    if (s_len == 0 && *name_len > 0 && (*name)[0] == '_') {
        return false;
    }
    if (test_qstr(obj, q)) {
        return true;
    }
    return s_len > 0 && obj == NX_OBJ_FROM_PTR(&nx_module___main__) &&
           test_qstr(NX_OBJ_FROM_PTR(&nx_module_builtins), q);
}

size_t nx_repl_autocomplete(const char *str, size_t len, const nx_print_t *print, const char **compl_str) {
    const char *top = str + len;
    const char *s = top;
    while (s > str && name_byte(s[-1])) {
        s--;
    }
    nx_obj_t obj = NX_OBJ_FROM_PTR(&nx_module___main__);
    for (;;) {
        const char *dot = (const char *)memchr(s, '.', (size_t)(top - s));
        if (dot == NULL) {
            break;
        }
        qstr q = qstr_find_strn(s, (size_t)(dot - s));
        if (q == 0) {
            return 0;
        }
        nx_obj_t dest[2];
        nx_load_method_protected(obj, q, dest, true);
        if (dest[0] == NX_OBJ_NULL) {
            return 0;
        }
        obj = dest[0];
        s = dot + 1;
    }
    size_t s_len = (size_t)(top - s);
    bool dotted = s != str && memchr(str, '.', len) != NULL;
    if (len > 6 && memcmp(str, "import ", 7) == 0) {
        obj = NX_OBJ_NULL;
    }

    const qstr_pool_t *pool = NX_STATE_VM(last_pool);
    size_t total = pool->total_prev_len + pool->len;
    const char *match = NULL;
    size_t match_len = 0;
    qstr q_first = 0, q_last = 0;
    for (qstr q = 2; q < total; q++) {
        const char *name;
        size_t name_len;
        if (!candidate(obj, q, s, s_len, &name, &name_len)) {
            continue;
        }
        if (match == NULL) {
            match = name;
            match_len = name_len;
            q_first = q;
        } else {
            size_t k = s_len;
            while (k < match_len && k < name_len && match[k] == name[k]) {
                k++;
            }
            match_len = k;
        }
        q_last = q;
    }

    if (match == NULL) {
        static const char import_str[] = "import ";
        if (!dotted && s_len > 0 && s_len <= 6 && memcmp(s, import_str, s_len) == 0) {
            *compl_str = import_str + s_len;
            return 7 - s_len;
        }
        return 0;
    }
    if (q_first == q_last || match_len > s_len) {
        *compl_str = match + s_len;
        return match_len - s_len;
    }

    // Several candidates with nothing more in common: list them in columns.
    const size_t width = 64;
    size_t line_len = width;  // the first name begins a new line
    for (qstr q = q_first; q <= q_last; q++) {
        const char *name;
        size_t name_len;
        if (!candidate(obj, q, s, s_len, &name, &name_len)) {
            continue;
        }
        size_t gap = (16 - line_len % 16) % 16;
        if (gap < 2) {
            gap += 16;
        }
        if (line_len + gap + name_len <= width) {
            for (size_t k = 0; k < gap; k++) {
                nx_print_str(print, " ");
            }
            print->print_strn(print->data, name, name_len);
            line_len += gap + name_len;
        } else {
            nx_print_str(print, "\n");
            print->print_strn(print->data, name, name_len);
            line_len = name_len;
        }
    }
    nx_print_str(print, "\n");
    return SIZE_MAX;
}

// ---- The editor --------------------------------------------------------------------------

void readline_init(vstr_t *line, const char *prompt) {
    rl.line = line;
    rl.prompt = prompt;
    rl.orig_line_len = line->len;
    rl.cursor_pos = line->len;
    rl.escape_seq = ESEQ_NONE;
    rl.escape_seq_buf[0] = 0;
    rl.hist_cur = -1;
    rl.utf8_have = 0;
    rl.utf8_need = 0;
    out_str(prompt);
    if (line->len == 0) {
        rl.auto_indent_state = AUTO_INDENT_ENABLED;
    }
    readline_auto_indent();
}

// A whole character of n bytes that is valid UTF-8 (shortest form, no
// surrogate, at most U+10FFFF).
static bool utf8_valid(const uint8_t *b, size_t n) {
    static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    uint32_t cp = b[0] & (0x7F >> n);
    for (size_t k = 1; k < n; k++) {
        cp = (cp << 6) | (b[k] & 0x3F);
    }
    return cp >= least[n] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

static void insert_and_show(const char *s, size_t n) {
    insert_bytes(s, n);
    redraw_from_cursor(n);
}

static void history_step(int to) {
    if (to >= NIMBEX_READLINE_HIST_SIZE || (to >= 0 && HIST[to] == NULL)) {
        return;
    }
    rl.hist_cur = to;
    replace_edit_area(to >= 0 ? HIST[to] : NULL);
}

static void process_escape(int c) {
    int state = rl.escape_seq;
    rl.escape_seq = ESEQ_NONE;
    if (state == ESEQ_ESC) {
        if (c == '[') {
            rl.escape_seq = ESEQ_ESC_BRACKET;
        } else if (c == 'O') {
            rl.escape_seq = ESEQ_ESC_O;
        }
        return;
    }
    if (state == ESEQ_ESC_BRACKET) {
        if (c >= '0' && c <= '9') {
            rl.escape_seq_buf[0] = (char)c;
            rl.escape_seq = ESEQ_ESC_BRACKET_DIGIT;
            return;
        }
        switch (c) {
            case 'A': history_step(rl.hist_cur + 1); break;
            case 'B':
                if (rl.hist_cur >= 0) {
                    history_step(rl.hist_cur - 1);
                }
                break;
            case 'C':
                if (rl.cursor_pos < rl.line->len) {
                    size_t n = char_len_at(rl.cursor_pos);
                    out(rl.line->buf + rl.cursor_pos, n);
                    rl.cursor_pos += n;
                }
                break;
            case 'D':
                if (rl.cursor_pos > rl.orig_line_len) {
                    rl.cursor_pos = char_start_before(rl.cursor_pos);
                    nx_hal_move_cursor_back(1);
                }
                break;
            case 'F': move_end(); break;
            case 'H': move_home(); break;
            default: break;
        }
        return;
    }
    if (state == ESEQ_ESC_BRACKET_DIGIT) {
        if ((c >= '0' && c <= '9') || c == ';') {
            // A longer sequence (a modified key, F5 and up): taken whole
            // and dropped, so its parameters do not land in the line.
            rl.escape_seq_buf[0] = 0;
            rl.escape_seq = ESEQ_ESC_BRACKET_DIGIT;
            return;
        }
        if (c != '~') {
            return;
        }
        switch (rl.escape_seq_buf[0]) {
            case '1':
            case '7': move_home(); break;
            case '4':
            case '8': move_end(); break;
            case '3':
                if (rl.cursor_pos < rl.line->len) {
                    delete_at(rl.cursor_pos, char_len_at(rl.cursor_pos));
                    redraw_from_cursor(0);
                }
                break;
            default: break;
        }
        return;
    }
    if (state == ESEQ_ESC_O) {
        if (c == 'F') {
            move_end();
        } else if (c == 'H') {
            move_home();
        }
    }
}

static void backspace(void) {
    size_t start = rl.orig_line_len, cur = rl.cursor_pos;
    if (cur <= start) {
        return;
    }
    size_t n, cols;
    if (cur - start >= 4 && only_spaces(rl.line->buf + start, cur - start)) {
        n = cols = 4;  // one level of indentation
    } else {
        n = cur - char_start_before(cur);
        cols = 1;
    }
    rl.cursor_pos -= n;
    delete_at(rl.cursor_pos, n);
    nx_hal_move_cursor_back(cols);
    redraw_from_cursor(0);
}

static void tab(void) {
    size_t cur = rl.cursor_pos;
    char before = cur > rl.orig_line_len ? rl.line->buf[cur - 1] : 0;
    if (before == ' ' || before == '\t') {
        insert_and_show("    ", 4);
        return;
    }
    const char *compl_str = NULL;
    size_t n = nx_repl_autocomplete(rl.line->buf + rl.orig_line_len, cur - rl.orig_line_len, &nx_plat_print,
                                    &compl_str);
    if (n == 0) {
        return;
    }
    if (n == SIZE_MAX) {
        out_str(rl.prompt);
        out(rl.line->buf + rl.orig_line_len, cur - rl.orig_line_len);
        rl.last_line_len = 0;
        redraw_from_cursor(0);
        return;
    }
    insert_and_show(compl_str, n);
}

// A printable byte: ASCII at once, a multi-byte character when complete.
static void printable(uint8_t c) {
    if (rl.utf8_have > 0) {
        if (utf8_is_cont_byte(c)) {
            rl.utf8_buf[rl.utf8_have++] = c;
            if (rl.utf8_have == rl.utf8_need) {
                size_t n = rl.utf8_need;
                rl.utf8_have = 0;
                if (utf8_valid(rl.utf8_buf, n)) {
                    insert_and_show((const char *)rl.utf8_buf, n);
                }
            }
            return;
        }
        rl.utf8_have = 0;  // an unfinished character is dropped
    }
    if (c < 0x80) {
        char ch = (char)c;
        insert_and_show(&ch, 1);
        return;
    }
    size_t n = lead_length(c);
    if (n > 1) {
        rl.utf8_buf[0] = c;
        rl.utf8_have = 1;
        rl.utf8_need = (uint8_t)n;
    }
    // A stray continuation byte or a byte from 0xF8 on is dropped.
}

static int end_line(void) {
    out_str("\r\n");
    push_history_n(rl.line->buf + rl.orig_line_len, rl.line->len - rl.orig_line_len);
    return 0;
}

int readline_process_char(int c) {
    size_t start = rl.orig_line_len;
    bool empty = rl.line->len == start;
    if (c < 0) {
        // The input ended: what was typed is the line.
        return empty ? CHAR_CTRL_D : end_line();
    }
    rl.last_line_len = rl.line->len;
    if (c < 32) {
        rl.escape_seq = ESEQ_NONE;  // a control byte ends an escape sequence and acts
    }
    if (rl.escape_seq != ESEQ_NONE && c >= 32) {
        rl.last_nl = 0;
        process_escape(c);
    } else if (c == CHAR_CTRL_D && (rl.auto_indent_state & AUTO_INDENT_JUST_ADDED)) {
        // Only the automatic indentation is there: the line counts as empty.
        rl.line->len = start;
        rl.cursor_pos = start;
        return c;
    } else if (c >= CHAR_CTRL_A && c <= CHAR_CTRL_E && empty) {
        return c;
    } else if (c == '\r' || c == '\n') {
        if (rl.last_nl != 0 && c != rl.last_nl) {
            rl.last_nl = 0;  // the second half of a CR LF or LF CR pair
            return -1;
        }
        rl.last_nl = (char)c;
        rl.utf8_have = 0;
        return end_line();
    } else {
        rl.last_nl = 0;
        if (c >= 0x80 || (c >= 32 && c != CHAR_DEL)) {
            if (c == ' ' && (rl.auto_indent_state & AUTO_INDENT_JUST_ADDED) && rl.line->len - start >= 3) {
                // A pasted line brings its own indentation: of the 4
                // spaces added, 1 stays.
                rl.line->len -= 3;
                rl.cursor_pos -= 3;
                nx_hal_move_cursor_back(3);
                rl.auto_indent_state = 0;
            } else {
                printable((uint8_t)c);
            }
        } else {
            rl.utf8_have = 0;
            switch (c) {
                case CHAR_CTRL_A: move_home(); break;
                case CHAR_CTRL_C: return CHAR_CTRL_C;
                case CHAR_CTRL_E: move_end(); break;
                case CHAR_CTRL_K:
                    if (rl.cursor_pos < rl.line->len) {
                        rl.line->len = rl.cursor_pos;
                        out_str("\x1b[K");
                    }
                    break;
                case CHAR_CTRL_U:
                    if (rl.cursor_pos > start) {
                        size_t n = rl.cursor_pos - start;
                        move_home();
                        delete_at(start, n);
                        redraw_from_cursor(0);
                    }
                    break;
                case CHAR_CTRL_L:
                    out_str("\x1b[;H\x1b[2J");
                    out_str(rl.prompt);
                    out(rl.line->buf + start, rl.cursor_pos - start);
                    redraw_from_cursor(0);
                    break;
                case CHAR_ESC: rl.escape_seq = ESEQ_ESC; break;
                case CHAR_CTRL_H:
                case CHAR_DEL: backspace(); break;
                case CHAR_CTRL_I:
                    if (rl.auto_indent_state & AUTO_INDENT_JUST_ADDED) {
                        rl.auto_indent_state = 0;  // no automatic indent for this statement
                    } else {
                        tab();
                    }
                    break;
                default: break;  // other control bytes are ignored
            }
        }
    }
    rl.auto_indent_state &= (uint8_t)~AUTO_INDENT_JUST_ADDED;
    return -1;
}

int readline_edit(vstr_t *line, const char *prompt) {
    readline_init(line, prompt);
    for (;;) {
        int r = readline_process_char(nx_hal_stdin_rx_chr());
        if (r >= 0) {
            return r;
        }
    }
}
