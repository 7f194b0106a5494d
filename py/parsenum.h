// Number text: integers in bases 2-36 with prefixes and underscores.
#pragma once

#include "py/obj.h"

struct _nx_lexer_t;

// Recognises a base prefix at str ("0x", "0o", "0b" in either case) that
// agrees with *base (0 or that same base) and returns its length (0 or 2).
// With *base 0: a prefix sets it; a leading '0' without one sets it to 1
// (only the digit 0 follows), anything else to 10.
size_t nx_parse_num_base(const char *str, size_t len, int *base);

// The integer in str[0..len) in base (0 = by prefix, or 2-36): whitespace
// around it, one sign, underscores between digits. Errors raise ValueError,
// or SyntaxError when lex is given (the text is a literal of the source).
nx_obj_t nx_parse_num_integer(const char *str, size_t len, int base, struct _nx_lexer_t *lex);

// A float or complex from str[0..len): whitespace around it, one sign,
// "inf", "infinity" or "nan" in any case, or a decimal number. With
// allow_imag a trailing 'j' or 'J' makes the number imaginary (a bare "j" is
// 1j); with force_complex (the complex constructor) a real part may be
// followed by a signed imaginary part, and the result is always complex.
// Errors raise ValueError "invalid syntax for number", or SyntaxError when
// lex is given.
nx_obj_t nx_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex,
                              struct _nx_lexer_t *lex);
