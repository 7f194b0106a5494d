// The lexer: bytes from a reader through a three-byte window into tokens.
//
// Line ends are normalised in the window (CR, LF and CR LF all become LF)
// and the last line always ends in LF. Errors in the text are reported as
// token kinds for the parser to turn into exceptions; the lexer itself only
// raises for what the parser cannot report: a named unicode escape, source
// text that is not UTF-8, an indentation column too large to store, and
// MemoryError.
#include "py/lexer.h"

#include "py/nxstate.h"
#include "py/runtime.h"

#define TAB_SIZE (8)

// Largest indentation column the 16-bit stack entries hold.
#define NX_LEXER_MAX_INDENT (0xffff)

// ---- Window -------------------------------------------------------------------

static inline bool is_end(const nx_lexer_t *lex) {
    return lex->chr0 == NX_LEXER_EOF;
}

static inline bool is_char(const nx_lexer_t *lex, unichar c) {
    return lex->chr0 == c;
}

static inline bool is_quote(unichar c) {
    return c == '\'' || c == '"';
}

static inline bool is_head_of_identifier(unichar c) {
    return unichar_isalpha(c) || c == '_' || c >= 0x80;
}

static inline bool is_tail_of_identifier(unichar c) {
    return is_head_of_identifier(c) || unichar_isdigit(c);
}

// Raises exc_type(msg) with a traceback entry at the given line.
NX_NORETURN static void lexer_raise(nx_lexer_t *lex, const nx_obj_type_t *exc_type, nx_rom_error_text_t msg,
                                    size_t line) {
    nx_obj_t exc = nx_obj_new_exception_msg(exc_type, msg);
    nx_obj_exception_add_traceback(exc, lex->source_name, line, NX_QSTRnull);
    nlr_raise(exc);
}

// Source text must be UTF-8, checked byte by byte as it is read. A lead
// byte sets how many continuation bytes follow and the range the first of
// them may take, which rules out overlong forms (C0, C1, E0 80-9F,
// F0 80-8F), surrogates (ED A0-BF) and values above U+10FFFF (F4 90-BF,
// F5-FF); the later ones are 80-BF.
NX_NORETURN static void source_not_utf8(nx_lexer_t *lex) {
    // the byte being read sits behind chr0 and chr1, which may end lines
    size_t line = lex->line + (lex->chr0 == '\n') + (lex->chr1 == '\n' || lex->chr1 == '\r');
    lexer_raise(lex, &nx_type_SyntaxError, NX_ERROR_TEXT("invalid UTF-8 in source text"), line);
}

static void check_utf8_byte(nx_lexer_t *lex, uint8_t b) {
    if (lex->utf8_need > 0) {
        if (b < lex->utf8_lo || b > lex->utf8_hi) {
            source_not_utf8(lex);
        }
        lex->utf8_need -= 1;
        lex->utf8_lo = 0x80;
        lex->utf8_hi = 0xbf;
        return;
    }
    uint8_t need, lo = 0x80, hi = 0xbf;
    if (b < 0xc2) {
        source_not_utf8(lex);  // a continuation byte without a lead, or an overlong 2-byte form
    } else if (b < 0xe0) {
        need = 1;
    } else if (b < 0xf0) {
        need = 2;
        lo = b == 0xe0 ? 0xa0 : 0x80;
        hi = b == 0xed ? 0x9f : 0xbf;
    } else if (b < 0xf5) {
        need = 3;
        lo = b == 0xf0 ? 0x90 : 0x80;
        hi = b == 0xf4 ? 0x8f : 0xbf;
    } else {
        source_not_utf8(lex);
    }
    lex->utf8_need = need;
    lex->utf8_lo = lo;
    lex->utf8_hi = hi;
}

// The next byte from the reader, checked as UTF-8. The reader is not asked
// again once it has reported the end.
static unichar read_source_byte(nx_lexer_t *lex) {
    if (lex->reader_eof) {
        return NX_LEXER_EOF;
    }
    size_t c = lex->reader.readbyte(lex->reader.data);
    if (c == NX_READER_EOF) {
        lex->reader_eof = true;
        if (lex->utf8_need > 0) {
            source_not_utf8(lex);  // a sequence cut off by the end
        }
        return NX_LEXER_EOF;
    }
    c &= 0xff;
    if (c >= 0x80 || lex->utf8_need > 0) {
        check_utf8_byte(lex, (uint8_t)c);
    }
    return c == 0 ? NX_LEXER_INVALID_BYTE : (unichar)c;
}

// The next byte of the input: queued bytes first, then the reader.
static unichar fetch_byte(nx_lexer_t *lex) {
    if (lex->inject_chrs_idx < lex->inject_chrs.len) {
        uint8_t b = (uint8_t)lex->inject_chrs.buf[lex->inject_chrs_idx++];
        if (lex->inject_chrs_idx == lex->inject_chrs.len) {
            lex->inject_chrs.len = 0;
            lex->inject_chrs_idx = 0;
        }
        return b == 0 ? NX_LEXER_INVALID_BYTE : b;
    }
    return read_source_byte(lex);
}

// A UTF-8 byte-order mark at the very start is not part of the text. The
// bytes read to look for it that are not one wait in the queue.
static void skip_byte_order_mark(nx_lexer_t *lex) {
    static const uint8_t bom[3] = {0xef, 0xbb, 0xbf};
    uint8_t got[3];
    size_t n = 0;
    while (n < 3) {
        unichar c = read_source_byte(lex);
        if (c == NX_LEXER_EOF) {
            break;
        }
        got[n++] = (uint8_t)c;
        if (c != bom[n - 1]) {
            break;
        }
    }
    if (n < 3 || memcmp(got, bom, 3) != 0) {
        vstr_add_strn(&lex->inject_chrs, (const char *)got, n);
    }
}

// Shifts the window by one byte, normalising line ends as bytes reach chr1.
static void shift_window(nx_lexer_t *lex) {
    lex->chr0 = lex->chr1;
    lex->chr1 = lex->chr2;
    unichar c = fetch_byte(lex);
    if (lex->chr1 == '\r') {
        lex->chr1 = '\n';
        if (c == '\n') {
            c = fetch_byte(lex);
        }
    }
    if (c == NX_LEXER_EOF && lex->chr1 != NX_LEXER_EOF && lex->chr1 != '\n') {
        c = '\n';
    }
    lex->chr2 = (uint8_t)c;
}

// Moves past chr0, updating the position from the byte that leaves.
static void next_char(nx_lexer_t *lex) {
    if (lex->inject_silent > 0) {
        // generated text has no place in the source
        lex->inject_silent -= 1;
    } else if (lex->chr0 == '\n') {
        lex->line += 1;
        lex->column = 1;
    } else if (lex->chr0 == '\t') {
        lex->column = ((lex->column + TAB_SIZE - 1) & ~(size_t)(TAB_SIZE - 1)) + 1;
    } else {
        lex->column += 1;
    }
    shift_window(lex);
}

// ---- Indentation stack ------------------------------------------------------------

static void indent_push(nx_lexer_t *lex, size_t indent) {
    if (indent > NX_LEXER_MAX_INDENT) {
        lexer_raise(lex, &nx_type_IndentationError, NX_ERROR_TEXT("indentation too large"), lex->line);
    }
    if (lex->num_indent_level >= lex->alloc_indent_level) {
        size_t new_alloc = nx_size_add(lex->alloc_indent_level, NIMBEX_ALLOC_LEXER_INDENT_INC);
        lex->indent_level = m_renew(uint16_t, lex->indent_level, lex->alloc_indent_level, new_alloc);
        lex->alloc_indent_level = new_alloc;
    }
    lex->indent_level[lex->num_indent_level++] = (uint16_t)indent;
}

static inline size_t indent_top(const nx_lexer_t *lex) {
    return lex->indent_level[lex->num_indent_level - 1];
}

static inline void indent_pop(nx_lexer_t *lex) {
    lex->num_indent_level -= 1;
}

// ---- White space ----------------------------------------------------------------

// Skips white space, comments and line continuations; returns true when it
// stopped at a newline that ends a logical line.
static bool skip_whitespace(nx_lexer_t *lex, bool stop_at_newline) {
    while (!is_end(lex)) {
        if (is_char(lex, '\n')) {
            if (stop_at_newline && lex->nested_bracket_level == 0) {
                return true;
            }
            next_char(lex);
        } else if (unichar_isspace(lex->chr0)) {
            next_char(lex);
        } else if (is_char(lex, '#')) {
            while (!is_end(lex) && !is_char(lex, '\n')) {
                next_char(lex);
            }
        } else if (is_char(lex, '\\') && lex->chr1 == '\n') {
            next_char(lex);
            next_char(lex);
        } else {
            return false;
        }
    }
    return false;
}

// ---- Strings ----------------------------------------------------------------------

static bool is_string_or_bytes(const nx_lexer_t *lex) {
    unichar c0 = lex->chr0;
    unichar c1 = lex->chr1;
    if (is_quote(c0)) {
        return true;
    }
    if ((c0 == 'r' || c0 == 'u' || c0 == 'b' || c0 == 'f') && is_quote(c1)) {
        return true;
    }
    return ((c0 == 'r' && (c1 == 'b' || c1 == 'f')) || (c0 == 'b' && c1 == 'r') || (c0 == 'f' && c1 == 'r')) &&
           is_quote(lex->chr2);
}

// One literal being read.
typedef struct _string_lit_t {
    unichar quote;      // the quote character
    size_t num_quotes;  // 1, or 3 for a triple-quoted literal
    bool is_raw;
    bool is_bytes;
    bool is_fstring;
    bool dbl_braces;   // braces of this literal's text are literal: double them for format
} string_lit_t;

// Appends a byte of text, doubling a brace when braces must stay literal.
static void add_text_byte(nx_lexer_t *lex, unichar c, bool dbl_braces) {
    vstr_add_byte(&lex->vstr, (uint8_t)c);
    if (dbl_braces && (c == '{' || c == '}')) {
        vstr_add_byte(&lex->vstr, (uint8_t)c);
    }
}

// Appends the value of an escape: the UTF-8 encoding of a code point to a
// str, one byte to bytes. A value out of range makes the token invalid.
static void add_escape_value(nx_lexer_t *lex, const string_lit_t *lit, unichar v) {
    if (lit->is_bytes) {
        if (v < 0x100) {
            vstr_add_byte(&lex->vstr, (uint8_t)v);
        } else {
            lex->tok_kind = NX_TOKEN_INVALID;
        }
    } else if (v < 0x110000) {
        if (v == '{' || v == '}') {
            // a brace made by an escape is text, also in an f-string
            add_text_byte(lex, v, lit->is_fstring || lit->dbl_braces);
        } else {
            vstr_add_char(&lex->vstr, v);
        }
    } else {
        lex->tok_kind = NX_TOKEN_INVALID;
    }
}

// Doubles every brace of the text read so far: the plain literals before the
// first f-string of a run are formatted with it and must keep their braces.
static void double_braces_so_far(nx_lexer_t *lex) {
    for (size_t i = 0; i < lex->vstr.len; ++i) {
        char c = lex->vstr.buf[i];
        if (c == '{' || c == '}') {
            vstr_ins_byte(&lex->vstr, i, (uint8_t)c);
            i += 1;
        }
    }
}

// At the closing quotes of the literal, or at the newline or end of input
// that leaves it unterminated.
static bool at_literal_end(const nx_lexer_t *lex, const string_lit_t *lit) {
    if (is_end(lex)) {
        return true;
    }
    if (lit->num_quotes == 1) {
        return lex->chr0 == lit->quote || lex->chr0 == '\n';
    }
    return lex->chr0 == lit->quote && lex->chr1 == lit->quote && lex->chr2 == lit->quote;
}

static bool is_blank(const char *s, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        if (!unichar_isspace((uint8_t)s[i])) {
            return false;
        }
    }
    return true;
}

// A replacement field of an f-string, at its opening brace. The expression
// goes to fstring_args as "(expr),", the text gets "{"; the conversion and
// format text that follow are left to the literal's loop.
static void parse_fstring_field(nx_lexer_t *lex, const string_lit_t *lit) {
    vstr_t *args = &lex->fstring_args;
    next_char(lex);  // the brace
    vstr_add_byte(args, '(');
    size_t expr_start = args->len;
    size_t depth = 0;
    unichar in_quote = 0;  // quote of a string inside the expression, for the comment check
    bool closed = false;
    for (;;) {
        // The field ends with the literal at the latest: an unclosed field
        // must not take the source after the literal with it.
        if (at_literal_end(lex, lit)) {
            break;
        }
        unichar c = lex->chr0;
        if (depth == 0) {
            if (c == ':' || c == '}') {
                closed = true;
                break;
            }
            if (c == '!' && (lex->chr1 == 'r' || lex->chr1 == 's') && (lex->chr2 == ':' || lex->chr2 == '}')) {
                closed = true;
                break;
            }
        }
        if (c == '[' || c == '{') {
            depth += 1;
        } else if ((c == ']' || c == '}') && depth > 0) {
            depth -= 1;
        } else if (is_quote(c)) {
            if (in_quote == 0) {
                in_quote = c;
            } else if (in_quote == c) {
                in_quote = 0;
            }
        } else if (c == '#' && in_quote == 0) {
            // a comment would swallow the generated call and the lines after it
            lex->tok_kind = NX_TOKEN_MALFORMED_FSTRING;
        }
        vstr_add_byte(args, (uint8_t)c);
        next_char(lex);
    }
    if (!closed) {
        lex->tok_kind = NX_TOKEN_MALFORMED_FSTRING;
        return;
    }
    if (args->len > expr_start && args->buf[args->len - 1] == '=') {
        // f"{a=}": the expression text and "=" become text
        for (size_t i = expr_start; i < args->len; ++i) {
            add_text_byte(lex, (uint8_t)args->buf[i], true);
        }
        args->len -= 1;
    }
    if (is_blank(args->buf + expr_start, args->len - expr_start)) {
        lex->tok_kind = NX_TOKEN_MALFORMED_FSTRING;
    }
    vstr_add_strn(args, "),", 2);
    vstr_add_byte(&lex->vstr, '{');
}

// A backslash escape of a literal that is not raw, at the backslash.
static void parse_escape(nx_lexer_t *lex, const string_lit_t *lit) {
    next_char(lex);  // the backslash
    unichar c = lex->chr0;
    if (c == NX_LEXER_EOF) {
        return;
    }
    if (lit->is_fstring && (c == '{' || c == '}')) {
        // the backslash stays; the brace is the f-string's
        vstr_add_byte(&lex->vstr, '\\');
        return;
    }
    if (c == '\n') {
        // line continuation inside the literal
        next_char(lex);
        return;
    }
    if (c >= '0' && c <= '7') {
        unichar value = c - '0';
        next_char(lex);
        for (int i = 0; i < 2 && lex->chr0 >= '0' && lex->chr0 <= '7'; ++i) {
            value = value * 8 + (lex->chr0 - '0');
            next_char(lex);
        }
        add_escape_value(lex, lit, value);
        return;
    }
    size_t num_digits = 0;
    unichar value = 0;
    switch (c) {
        case '\\':
        case '\'':
        case '"':
            value = c;
            break;
        case 'a':
            value = 0x07;
            break;
        case 'b':
            value = 0x08;
            break;
        case 'f':
            value = 0x0c;
            break;
        case 'n':
            value = 0x0a;
            break;
        case 'r':
            value = 0x0d;
            break;
        case 't':
            value = 0x09;
            break;
        case 'v':
            value = 0x0b;
            break;
        case 'x':
            num_digits = 2;
            break;
        case 'u':
        case 'U':
            // not escapes in bytes
            if (!lit->is_bytes) {
                num_digits = c == 'u' ? 4 : 8;
                break;
            }
            goto kept;
        case 'N':
            // in bytes the backslash and the letter stay, as for u and U
            if (!lit->is_bytes) {
                lexer_raise(lex, &nx_type_NotImplementedError, NX_ERROR_TEXT("unicode name escapes"), lex->line);
            }
            goto kept;
        default:
            goto kept;
    }
    next_char(lex);  // the letter
    for (size_t i = 0; i < num_digits; ++i) {
        if (!unichar_isxdigit(lex->chr0)) {
            lex->tok_kind = NX_TOKEN_INVALID;
            return;
        }
        value = value * 16 + (unichar)unichar_xdigit_value(lex->chr0);
        next_char(lex);
    }
    add_escape_value(lex, lit, value);
    return;

kept:
    // not an escape: the backslash stays and the byte is taken as it is
    vstr_add_byte(&lex->vstr, '\\');
    add_text_byte(lex, c, lit->dbl_braces);
    next_char(lex);
}

// The body of one literal, after its opening quotes.
static void parse_literal_body(nx_lexer_t *lex, const string_lit_t *lit) {
    size_t n_closing = 0;
    while (!is_end(lex) && n_closing < lit->num_quotes && !(lit->num_quotes == 1 && is_char(lex, '\n'))) {
        unichar c = lex->chr0;
        if (c == lit->quote) {
            // appended as it comes; the closing ones are cut off at the end
            n_closing += 1;
            vstr_add_byte(&lex->vstr, (uint8_t)c);
            next_char(lex);
            continue;
        }
        n_closing = 0;
        if (lit->is_fstring && c == '{') {
            if (lex->chr1 == '{') {
                vstr_add_strn(&lex->vstr, "{{", 2);
                next_char(lex);
                next_char(lex);
            } else {
                parse_fstring_field(lex, lit);
            }
        } else if (c == '\\' && lit->is_raw) {
            // the backslash stays and the next byte is taken as it is
            vstr_add_byte(&lex->vstr, '\\');
            next_char(lex);
            if (lit->is_fstring && (is_char(lex, '{') || is_char(lex, '}'))) {
                continue;
            }
            if (!is_end(lex)) {
                add_text_byte(lex, lex->chr0, lit->dbl_braces);
                next_char(lex);
            }
        } else if (c == '\\') {
            parse_escape(lex, lit);
        } else {
            add_text_byte(lex, c, lit->dbl_braces);
            next_char(lex);
        }
    }
    if (n_closing < lit->num_quotes) {
        // an unclosed field is what the reader of the error needs to hear about
        if (lex->tok_kind != NX_TOKEN_MALFORMED_FSTRING) {
            lex->tok_kind = NX_TOKEN_LONELY_STRING_OPEN;
        }
    } else {
        vstr_cut_tail_bytes(&lex->vstr, lit->num_quotes);
    }
}

// Puts the generated ".format(...)" call in front of the input: the window
// bytes go back into the queue behind it, and the window is refilled.
static void inject_fstring_args(nx_lexer_t *lex) {
    vstr_t *q = &lex->inject_chrs;
    vstr_cut_head_bytes(q, lex->inject_chrs_idx);
    lex->inject_chrs_idx = 0;

    uint8_t win[3];
    size_t n_win = 0;
    if (lex->chr0 != NX_LEXER_EOF) {
        win[n_win++] = (uint8_t)lex->chr0;
        if (lex->chr1 != NX_LEXER_EOF) {
            win[n_win++] = lex->chr1;
            if (lex->chr2 != NX_LEXER_EOF) {
                win[n_win++] = lex->chr2;
            }
        }
    }
    size_t gen_len = lex->fstring_args.len;
    char *p = vstr_ins_blank_bytes(q, 0, nx_size_add(gen_len, n_win));
    memcpy(p, lex->fstring_args.buf, gen_len);
    memcpy(p + gen_len, win, n_win);
    vstr_reset(&lex->fstring_args);
    lex->inject_silent = nx_size_add(lex->inject_silent, gen_len);

    lex->chr1 = NX_LEXER_EOF;
    lex->chr2 = NX_LEXER_EOF;
    shift_window(lex);
    shift_window(lex);
    shift_window(lex);
}

// A run of adjacent literals of one kind (str or bytes), joined into one token.
static void parse_string_run(nx_lexer_t *lex) {
    nx_token_kind_t run_kind = NX_TOKEN_END;
    bool run_has_fstring = false;
    do {
        string_lit_t lit = {};
        size_t n_prefix = is_quote(lex->chr0) ? 0 : is_quote(lex->chr1) ? 1 : 2;
        unichar prefix[2] = {lex->chr0, lex->chr1};
        for (size_t i = 0; i < n_prefix; ++i) {
            if (prefix[i] == 'r') {
                lit.is_raw = true;
            } else if (prefix[i] == 'b') {
                lit.is_bytes = true;
            } else if (prefix[i] == 'f') {
                lit.is_fstring = true;
            }
        }
        nx_token_kind_t kind = lit.is_bytes ? NX_TOKEN_BYTES : NX_TOKEN_STRING;
        if (run_kind == NX_TOKEN_END) {
            run_kind = kind;
            lex->tok_kind = kind;
        } else if (kind != run_kind) {
            // str and bytes do not join: this literal is the next token
            break;
        }
        for (size_t i = 0; i < n_prefix; ++i) {
            next_char(lex);
        }
        lit.quote = lex->chr0;
        next_char(lex);
        lit.num_quotes = 1;
        if (is_char(lex, lit.quote) && lex->chr1 == lit.quote) {
            next_char(lex);
            next_char(lex);
            lit.num_quotes = 3;
        }
        if (lit.is_fstring && !run_has_fstring) {
            run_has_fstring = true;
            vstr_add_strn(&lex->fstring_args, ".format(", 8);
            double_braces_so_far(lex);
        }
        lit.dbl_braces = run_has_fstring && !lit.is_fstring;
        parse_literal_body(lex, &lit);
        if (lex->tok_kind == NX_TOKEN_LONELY_STRING_OPEN || lex->tok_kind == NX_TOKEN_MALFORMED_FSTRING) {
            break;
        }
        skip_whitespace(lex, true);
    } while (is_string_or_bytes(lex));

    if (run_has_fstring) {
        if (lex->tok_kind == NX_TOKEN_STRING) {
            vstr_add_byte(&lex->fstring_args, ')');
            inject_fstring_args(lex);
        } else {
            vstr_reset(&lex->fstring_args);
        }
    }
}

// ---- Names, numbers, operators -------------------------------------------------

// The keywords, from the token list: token kind NX_TOKEN_KW_FALSE + index.
#define KW_NONE(name)
#define KW_TEXT(name, text) text,
#define KW_SKIP(name, text)
static constexpr const char *tok_kw[] = {NX_TOKEN_KINDS(KW_NONE, KW_TEXT, KW_SKIP)};
#define KW_KIND(name, text) NX_TOKEN_##name,
static constexpr nx_token_kind_t tok_kw_kind[] = {NX_TOKEN_KINDS(KW_NONE, KW_KIND, KW_SKIP)};
#undef KW_NONE
#undef KW_TEXT
#undef KW_SKIP
#undef KW_KIND

// Byte order of two texts, for the checks made while compiling.
static constexpr bool text_before(const char *a, const char *b) {
    for (; *a != 0 && *a == *b; ++a, ++b) {
    }
    return (uint8_t)*a < (uint8_t)*b;
}

// The search below stops early, so the keywords must run in byte order, and
// their kinds without a gap.
static constexpr bool keywords_in_order() {
    for (size_t i = 0; i < NX_ARRAY_SIZE(tok_kw); ++i) {
        if (tok_kw_kind[i] != NX_TOKEN_KW_FALSE + i || (i > 0 && !text_before(tok_kw[i - 1], tok_kw[i]))) {
            return false;
        }
    }
    return true;
}
static_assert(keywords_in_order(), "keywords in byte order, with consecutive kinds");

// Byte-wise comparison of the token text with a keyword.
static int compare_kw(const vstr_t *text, const char *kw) {
    size_t kw_len = strlen(kw);
    size_t n = text->len < kw_len ? text->len : kw_len;
    int c = memcmp(text->buf, kw, n);
    if (c != 0) {
        return c;
    }
    return text->len < kw_len ? -1 : text->len > kw_len ? 1 : 0;
}

static void parse_name(nx_lexer_t *lex) {
    lex->tok_kind = NX_TOKEN_NAME;
    while (is_tail_of_identifier(lex->chr0)) {
        vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
        next_char(lex);
    }
    for (size_t i = 0; i < NX_ARRAY_SIZE(tok_kw); ++i) {
        int c = compare_kw(&lex->vstr, tok_kw[i]);
        if (c < 0) {
            break;  // sorts before every remaining keyword
        }
        if (c == 0) {
            if (i + NX_TOKEN_KW_FALSE == NX_TOKEN_KW___DEBUG__) {
                lex->tok_kind = NX_STATE_VM(nx_optimise_value) != 0 ? NX_TOKEN_KW_FALSE : NX_TOKEN_KW_TRUE;
            } else {
                lex->tok_kind = (nx_token_kind_t)(NX_TOKEN_KW_FALSE + i);
            }
            break;
        }
    }
}

// The number's text only; its value and validity are the parser's business.
static void parse_number(nx_lexer_t *lex) {
    lex->tok_kind = is_char(lex, '.') ? NX_TOKEN_FLOAT_OR_IMAG : NX_TOKEN_INTEGER;
    bool forced_integer = false;
    if (is_char(lex, '0')) {
        unichar c = lex->chr1;
        forced_integer = c == 'b' || c == 'B' || c == 'o' || c == 'O' || c == 'x' || c == 'X';
    }
    vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
    next_char(lex);
    for (;;) {
        unichar c = lex->chr0;
        if ((c == 'e' || c == 'E') && !forced_integer) {
            lex->tok_kind = NX_TOKEN_FLOAT_OR_IMAG;
            vstr_add_byte(&lex->vstr, 'e');
            next_char(lex);
            if (is_char(lex, '+') || is_char(lex, '-')) {
                vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
                next_char(lex);
            }
        } else if (unichar_isalpha(c) || unichar_isdigit(c) || c == '.') {
            if (c == '.' || c == 'j' || c == 'J') {
                lex->tok_kind = NX_TOKEN_FLOAT_OR_IMAG;
            }
            vstr_add_byte(&lex->vstr, (uint8_t)c);
            next_char(lex);
        } else if (c == '_') {
            next_char(lex);
        } else {
            break;
        }
    }
}

// Operators and delimiters in one encoded string. A plain character is a
// token of its own; after it, "e" + char means "may be extended by char,
// which completes it", "c" + char "may be extended by char, and the pairs
// after this one may extend it further". Every character and pair is one
// position, whose kind tok_enc_kinds gives; "!" and "." are handled apart.
static constexpr char tok_enc[] = "()[]{},;~:e=<e=c<e=>e=c>e=*e=c*e=+e=-e=e>&e=|e=/e=c/e=%e=^e=@e==e=!.";

// The kind of each position of tok_enc, worked out while compiling from the
// spellings in the token list: a plain character starts a spelling, an "e"
// pair extends it once, a "c" pair extends it for the pairs that follow.
#define OP_NONE(name)
#define OP_SKIP(name, text)
#define OP_ENTRY(name, text) {text, NX_TOKEN_##name},
static constexpr struct {
    const char *text;
    nx_token_kind_t kind;
} tok_operators[] = {NX_TOKEN_KINDS(OP_NONE, OP_SKIP, OP_ENTRY)};
#undef OP_NONE
#undef OP_SKIP
#undef OP_ENTRY

// Positions before "!" and ".", which are handled apart.
static constexpr size_t tok_enc_positions() {
    size_t n = 0;
    for (const char *t = tok_enc; *t != '!'; t += (*t == 'e' || *t == 'c') ? 2 : 1) {
        n += 1;
    }
    return n;
}

struct tok_enc_kinds_t {
    uint8_t kind[tok_enc_positions()];
};

// The kind spelled text[0 .. len - 1]; NX_TOKEN_NUMBER_OF for a spelling
// the token list does not have.
static constexpr uint8_t operator_kind(const char *text, size_t len) {
    for (const auto &op : tok_operators) {
        size_t i = 0;
        while (i < len && op.text[i] == text[i]) {
            i += 1;
        }
        if (i == len && op.text[len] == 0) {
            return (uint8_t)op.kind;
        }
    }
    return NX_TOKEN_NUMBER_OF;
}

static constexpr tok_enc_kinds_t make_tok_enc_kinds() {
    tok_enc_kinds_t kinds = {};
    char text[4] = {};  // the spelling of the current position
    size_t base_len = 0;  // how much of it the next pair extends
    size_t pos = 0;
    for (const char *t = tok_enc; *t != '!'; ++pos) {
        if (*t == 'e' || *t == 'c') {
            text[base_len] = t[1];
            kinds.kind[pos] = operator_kind(text, base_len + 1);
            if (*t == 'c') {
                base_len += 1;
            }
            t += 2;
        } else {
            text[0] = *t;
            base_len = 1;
            kinds.kind[pos] = operator_kind(text, 1);
            t += 1;
        }
    }
    return kinds;
}

static constexpr tok_enc_kinds_t tok_enc_kinds = make_tok_enc_kinds();

// Every position has a kind, and every operator of the token list a position
// (or is one of "!=", "." and "...", which are handled apart).
static constexpr bool operators_encoded() {
    for (uint8_t k : tok_enc_kinds.kind) {
        if (k == NX_TOKEN_NUMBER_OF) {
            return false;
        }
    }
    for (const auto &op : tok_operators) {
        bool found = op.kind == NX_TOKEN_OP_NOT_EQUAL || op.kind == NX_TOKEN_DEL_PERIOD || op.kind == NX_TOKEN_ELLIPSIS;
        for (uint8_t k : tok_enc_kinds.kind) {
            found = found || k == op.kind;
        }
        if (!found) {
            return false;
        }
    }
    return true;
}
static_assert(operators_encoded(), "tok_enc and the token list's operators agree");

static void parse_operator(nx_lexer_t *lex) {
    const char *t = tok_enc;
    size_t tok_enc_index = 0;
    while (*t != 0) {
        if (*t == 'e' || *t == 'c') {
            t += 2;
        } else if (is_char(lex, (uint8_t)*t)) {
            break;
        } else {
            t += 1;
        }
        tok_enc_index += 1;
    }
    next_char(lex);

    if (*t == 0) {
        lex->tok_kind = NX_TOKEN_INVALID;
    } else if (*t == '!') {
        if (is_char(lex, '=')) {
            next_char(lex);
            lex->tok_kind = NX_TOKEN_OP_NOT_EQUAL;
        } else {
            lex->tok_kind = NX_TOKEN_INVALID;
        }
    } else if (*t == '.') {
        if (is_char(lex, '.') && lex->chr1 == '.') {
            next_char(lex);
            next_char(lex);
            lex->tok_kind = NX_TOKEN_ELLIPSIS;
        } else {
            lex->tok_kind = NX_TOKEN_DEL_PERIOD;
        }
    } else {
        t += 1;
        size_t t_index = tok_enc_index;
        while (*t == 'c' || *t == 'e') {
            t_index += 1;
            if (is_char(lex, (uint8_t)t[1])) {
                next_char(lex);
                tok_enc_index = t_index;
                if (*t == 'e') {
                    break;
                }
            } else if (*t == 'c') {
                break;
            }
            t += 2;
        }
        lex->tok_kind = (nx_token_kind_t)tok_enc_kinds.kind[tok_enc_index];
        if (lex->tok_kind == NX_TOKEN_DEL_PAREN_OPEN || lex->tok_kind == NX_TOKEN_DEL_BRACKET_OPEN ||
            lex->tok_kind == NX_TOKEN_DEL_BRACE_OPEN) {
            lex->nested_bracket_level += 1;
        } else if (lex->tok_kind == NX_TOKEN_DEL_PAREN_CLOSE || lex->tok_kind == NX_TOKEN_DEL_BRACKET_CLOSE ||
                   lex->tok_kind == NX_TOKEN_DEL_BRACE_CLOSE) {
            // a stray closer does not turn the newlines after it into white space
            if (lex->nested_bracket_level > 0) {
                lex->nested_bracket_level -= 1;
            }
        }
    }
}

// ---- Tokens ------------------------------------------------------------------------

void nx_lexer_to_next(nx_lexer_t *lex) {
    vstr_reset(&lex->vstr);
    bool had_physical_newline = skip_whitespace(lex, true);
    lex->tok_line = lex->line;
    lex->tok_column = lex->column;

    if (lex->emit_dent < 0) {
        lex->tok_kind = NX_TOKEN_DEDENT;
        lex->emit_dent += 1;
    } else if (lex->emit_dent > 0) {
        lex->tok_kind = NX_TOKEN_INDENT;
        lex->emit_dent -= 1;
    } else if (had_physical_newline) {
        // blank lines and comment lines make no tokens
        skip_whitespace(lex, false);
        lex->tok_kind = NX_TOKEN_NEWLINE;
        size_t num_spaces = lex->column - 1;
        if (num_spaces == indent_top(lex)) {
            // same block
        } else if (num_spaces > indent_top(lex)) {
            indent_push(lex, num_spaces);
            lex->emit_dent += 1;
        } else {
            while (num_spaces < indent_top(lex)) {
                indent_pop(lex);
                lex->emit_dent -= 1;
            }
            if (num_spaces != indent_top(lex)) {
                lex->tok_kind = NX_TOKEN_DEDENT_MISMATCH;
            }
        }
    } else if (is_end(lex)) {
        lex->tok_kind = NX_TOKEN_END;
    } else if (is_string_or_bytes(lex)) {
        parse_string_run(lex);
    } else if (is_head_of_identifier(lex->chr0)) {
        parse_name(lex);
    } else if (unichar_isdigit(lex->chr0) || (is_char(lex, '.') && unichar_isdigit(lex->chr1))) {
        parse_number(lex);
    } else {
        parse_operator(lex);
    }
}

// ---- Lifecycle ------------------------------------------------------------------------

nx_lexer_t *nx_lexer_new(qstr src_name, nx_reader_t reader) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nx_lexer_t *lex = m_new_obj(nx_lexer_t);
        memset(lex, 0, sizeof(*lex));
        lex->source_name = src_name;
        lex->reader = reader;
        lex->line = 1;
        lex->column = (size_t)-2;  // the three priming reads bring it to 1
        lex->alloc_indent_level = NIMBEX_ALLOC_LEXER_INDENT_INIT;
        lex->num_indent_level = 1;
        lex->indent_level = m_new(uint16_t, lex->alloc_indent_level);
        lex->indent_level[0] = 0;
        vstr_init(&lex->vstr, 32);
        vstr_init(&lex->inject_chrs, 0);
        vstr_init(&lex->fstring_args, 0);

        lex->chr0 = NX_LEXER_EOF;
        lex->chr1 = NX_LEXER_EOF;
        lex->chr2 = NX_LEXER_EOF;
        skip_byte_order_mark(lex);
        next_char(lex);
        next_char(lex);
        next_char(lex);

        nx_lexer_to_next(lex);
        // an indented first line: the parser reports the unexpected indent
        if (lex->tok_column != 1 && lex->tok_kind != NX_TOKEN_NEWLINE) {
            lex->tok_kind = NX_TOKEN_INDENT;
        }
        nlr_pop();
        return lex;
    } else {
        // the lexer never came to own the reader: close it here
        reader.close(reader.data);
        nlr_jump(nlr.ret_val);
    }
}

nx_lexer_t *nx_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len) {
    nx_reader_t reader;
    nx_reader_new_mem(&reader, (const uint8_t *)str, len, free_len);
    return nx_lexer_new(src_name, reader);
}

nx_lexer_t *nx_lexer_new_from_file(qstr filename) {
    nx_reader_t reader;
    nx_reader_new_file(&reader, filename);
    return nx_lexer_new(filename, reader);
}

void nx_lexer_free(nx_lexer_t *lex) {
    if (lex == NULL) {
        return;
    }
    lex->reader.close(lex->reader.data);
    vstr_clear(&lex->vstr);
    vstr_clear(&lex->inject_chrs);
    vstr_clear(&lex->fstring_args);
    m_del(uint16_t, lex->indent_level, lex->alloc_indent_level);
    m_del_obj(nx_lexer_t, lex);
}
