// The lexer: source bytes from a reader in, tokens out, one at a time.
//
// The parser pulls tokens with nx_lexer_to_next and reads the current one
// from tok_kind, tok_line, tok_column and vstr. Layout (NEWLINE, INDENT,
// DEDENT) is produced here, adjacent string literals are joined, escapes
// decoded, and f-strings rewritten into a plain string followed by a call
// of its format method, so that nothing after the lexer sees an f-string.
// The source must be UTF-8: a byte-order mark at its start is skipped, and
// bytes that are not UTF-8 (anywhere, comments too) are a SyntaxError.
#pragma once

#include "py/obj.h"
#include "py/reader.h"
#include "py/token_kinds.h"

// Window values: end of input, and the stand-in for a 0 byte of the source.
#define NX_LEXER_EOF ((unichar)0)
#define NX_LEXER_INVALID_BYTE ((unichar)1)

// Token kinds, from the token list. The values are fixed: the compiler maps
// the operator kinds to operations by offset (comparisons in the order of the
// comparison operations, augmented assignments in the order of the binary
// operators).
#define NX_TOKEN_ENUM_KIND(name) NX_TOKEN_##name,
#define NX_TOKEN_ENUM_SPELLED(name, text) NX_TOKEN_##name,
// clang-format off
typedef enum _nx_token_kind_t {
    NX_TOKEN_KINDS(NX_TOKEN_ENUM_KIND, NX_TOKEN_ENUM_SPELLED, NX_TOKEN_ENUM_SPELLED)
    NX_TOKEN_NUMBER_OF,
} nx_token_kind_t;
// clang-format on
#undef NX_TOKEN_ENUM_KIND
#undef NX_TOKEN_ENUM_SPELLED

static_assert(NX_TOKEN_NAME == 8 && NX_TOKEN_BYTES == 12 && NX_TOKEN_ELLIPSIS == 13 && NX_TOKEN_KW_FALSE == 14 &&
                  NX_TOKEN_KW___DEBUG__ == 17 && NX_TOKEN_KW_AND == 18 && NX_TOKEN_KW_YIELD == 49,
              "keyword token numbering");
static_assert(NX_TOKEN_OP_ASSIGN == 50 && NX_TOKEN_OP_LESS == 52 && NX_TOKEN_OP_PIPE == 58 &&
                  NX_TOKEN_OP_DBL_STAR == 70 && NX_TOKEN_DEL_PIPE_EQUAL == 71 && NX_TOKEN_DEL_DBL_STAR_EQUAL == 83 &&
                  NX_TOKEN_DEL_PAREN_OPEN == 84 && NX_TOKEN_DEL_MINUS_MORE == 95 && NX_TOKEN_NUMBER_OF == 96,
              "operator token numbering");

typedef struct _nx_lexer_t {
    qstr source_name;  // file name or pseudo-name, for tracebacks
    nx_reader_t reader;

    unichar chr0;  // window: the current byte and the next two
    uint8_t chr1, chr2;

    size_t line;    // position of chr0, from 1
    size_t column;  // (tabs to the next multiple of 8, plus 1)

    nx_int_t emit_dent;             // INDENT (> 0) or DEDENT (< 0) tokens still to deliver
    nx_int_t nested_bracket_level;  // open ( [ {: newlines are white space while > 0

    size_t alloc_indent_level;
    size_t num_indent_level;
    uint16_t *indent_level;  // the indentation stack; entry 0 is 0

    size_t tok_line;  // position of the current token
    size_t tok_column;
    nx_token_kind_t tok_kind;
    vstr_t vstr;  // the current token's text

    // Bytes read before the reader is asked again: the generated
    // ".format(...)" call of an f-string and the window bytes it displaced.
    // Pending while inject_chrs_idx < inject_chrs.len.
    vstr_t inject_chrs;
    size_t inject_chrs_idx;
    vstr_t fstring_args;  // argument text gathered from the f-string fields of the current run

    // Bytes about to leave chr0 that were generated rather than read, and so
    // do not move the position (always a prefix of what is still to come).
    size_t inject_silent;
    bool reader_eof;  // the reader has reported the end: it is not asked again
    // UTF-8 check of the bytes read: continuation bytes still due, and the
    // range the next one must lie in.
    uint8_t utf8_need;
    uint8_t utf8_lo, utf8_hi;
} nx_lexer_t;

// Takes ownership of reader. Reads the first token; a first token that is
// not NEWLINE and does not start in column 1 is reported as INDENT. If this
// raises (MemoryError, an error in the first token), the reader is closed.
nx_lexer_t *nx_lexer_new(qstr src_name, nx_reader_t reader);
// Lexer over str[0 .. len - 1]; free_len as for nx_reader_new_mem.
nx_lexer_t *nx_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len);
// Lexer over a source file; the file name is also the source name.
nx_lexer_t *nx_lexer_new_from_file(qstr filename);

// Moves to the next token.
void nx_lexer_to_next(nx_lexer_t *lex);

// Closes the reader and frees the lexer; NULL is ignored.
void nx_lexer_free(nx_lexer_t *lex);
