// The token kinds, in their fixed order: the one list from which the
// lexer's enumeration, keyword table and operator table, the grammar
// generator (tools/make_grammar.py reads this file), and the token names of
// the developer tools and tests are all made.
//
// NX_TOKEN_KINDS(KIND, KEYWORD, OPERATOR) calls, in order of kind number:
//   KIND(name)             a kind without a fixed spelling (layout, values, errors)
//   KEYWORD(name, text)    a keyword; the keywords run in byte order of their text
//   OPERATOR(name, text)   an operator, delimiter, or the ellipsis
// The kind is NX_TOKEN_<name>. The numbers are fixed: the compiler maps the
// operator kinds to operations by offset.
//
// One entry a line, in the form KIND(NAME), KEYWORD(KW_NAME, "text") or
// OPERATOR(NAME, "text"), so that the generator can read it.
#pragma once

// clang-format off
#define NX_TOKEN_KINDS(KIND, KEYWORD, OPERATOR) \
    KIND(END) \
    KIND(INVALID) \
    KIND(DEDENT_MISMATCH) \
    KIND(LONELY_STRING_OPEN) \
    KIND(MALFORMED_FSTRING) \
    KIND(NEWLINE) \
    KIND(INDENT) \
    KIND(DEDENT) \
    KIND(NAME) \
    KIND(INTEGER) \
    KIND(FLOAT_OR_IMAG) \
    KIND(STRING) \
    KIND(BYTES) \
    OPERATOR(ELLIPSIS, "...") \
    KEYWORD(KW_FALSE, "False") \
    KEYWORD(KW_NONE, "None") \
    KEYWORD(KW_TRUE, "True") \
    KEYWORD(KW___DEBUG__, "__debug__") \
    KEYWORD(KW_AND, "and") \
    KEYWORD(KW_AS, "as") \
    KEYWORD(KW_ASSERT, "assert") \
    KEYWORD(KW_ASYNC, "async") \
    KEYWORD(KW_AWAIT, "await") \
    KEYWORD(KW_BREAK, "break") \
    KEYWORD(KW_CLASS, "class") \
    KEYWORD(KW_CONTINUE, "continue") \
    KEYWORD(KW_DEF, "def") \
    KEYWORD(KW_DEL, "del") \
    KEYWORD(KW_ELIF, "elif") \
    KEYWORD(KW_ELSE, "else") \
    KEYWORD(KW_EXCEPT, "except") \
    KEYWORD(KW_FINALLY, "finally") \
    KEYWORD(KW_FOR, "for") \
    KEYWORD(KW_FROM, "from") \
    KEYWORD(KW_GLOBAL, "global") \
    KEYWORD(KW_IF, "if") \
    KEYWORD(KW_IMPORT, "import") \
    KEYWORD(KW_IN, "in") \
    KEYWORD(KW_IS, "is") \
    KEYWORD(KW_LAMBDA, "lambda") \
    KEYWORD(KW_NONLOCAL, "nonlocal") \
    KEYWORD(KW_NOT, "not") \
    KEYWORD(KW_OR, "or") \
    KEYWORD(KW_PASS, "pass") \
    KEYWORD(KW_RAISE, "raise") \
    KEYWORD(KW_RETURN, "return") \
    KEYWORD(KW_TRY, "try") \
    KEYWORD(KW_WHILE, "while") \
    KEYWORD(KW_WITH, "with") \
    KEYWORD(KW_YIELD, "yield") \
    OPERATOR(OP_ASSIGN, ":=") \
    OPERATOR(OP_TILDE, "~") \
    /* comparisons, in the order of the comparison operations */ \
    OPERATOR(OP_LESS, "<") \
    OPERATOR(OP_MORE, ">") \
    OPERATOR(OP_DBL_EQUAL, "==") \
    OPERATOR(OP_LESS_EQUAL, "<=") \
    OPERATOR(OP_MORE_EQUAL, ">=") \
    OPERATOR(OP_NOT_EQUAL, "!=") \
    /* binary operators, in the order of the binary operations */ \
    OPERATOR(OP_PIPE, "|") \
    OPERATOR(OP_CARET, "^") \
    OPERATOR(OP_AMPERSAND, "&") \
    OPERATOR(OP_DBL_LESS, "<<") \
    OPERATOR(OP_DBL_MORE, ">>") \
    OPERATOR(OP_PLUS, "+") \
    OPERATOR(OP_MINUS, "-") \
    OPERATOR(OP_STAR, "*") \
    OPERATOR(OP_AT, "@") \
    OPERATOR(OP_DBL_SLASH, "//") \
    OPERATOR(OP_SLASH, "/") \
    OPERATOR(OP_PERCENT, "%") \
    OPERATOR(OP_DBL_STAR, "**") \
    /* augmented assignments, in the same order */ \
    OPERATOR(DEL_PIPE_EQUAL, "|=") \
    OPERATOR(DEL_CARET_EQUAL, "^=") \
    OPERATOR(DEL_AMPERSAND_EQUAL, "&=") \
    OPERATOR(DEL_DBL_LESS_EQUAL, "<<=") \
    OPERATOR(DEL_DBL_MORE_EQUAL, ">>=") \
    OPERATOR(DEL_PLUS_EQUAL, "+=") \
    OPERATOR(DEL_MINUS_EQUAL, "-=") \
    OPERATOR(DEL_STAR_EQUAL, "*=") \
    OPERATOR(DEL_AT_EQUAL, "@=") \
    OPERATOR(DEL_DBL_SLASH_EQUAL, "//=") \
    OPERATOR(DEL_SLASH_EQUAL, "/=") \
    OPERATOR(DEL_PERCENT_EQUAL, "%=") \
    OPERATOR(DEL_DBL_STAR_EQUAL, "**=") \
    /* brackets and delimiters */ \
    OPERATOR(DEL_PAREN_OPEN, "(") \
    OPERATOR(DEL_PAREN_CLOSE, ")") \
    OPERATOR(DEL_BRACKET_OPEN, "[") \
    OPERATOR(DEL_BRACKET_CLOSE, "]") \
    OPERATOR(DEL_BRACE_OPEN, "{") \
    OPERATOR(DEL_BRACE_CLOSE, "}") \
    OPERATOR(DEL_COMMA, ",") \
    OPERATOR(DEL_COLON, ":") \
    OPERATOR(DEL_PERIOD, ".") \
    OPERATOR(DEL_SEMICOLON, ";") \
    OPERATOR(DEL_EQUAL, "=") \
    OPERATOR(DEL_MINUS_MORE, "->")
// clang-format on

// The text of each kind, indexed by kind, for dumps: the spelling of
// keywords and operators, the name of the other kinds.
#define NX_TOKEN_TEXT_OF_KIND(name) #name,
#define NX_TOKEN_TEXT_OF_SPELLED(name, text) text,
#define NX_TOKEN_TEXTS NX_TOKEN_KINDS(NX_TOKEN_TEXT_OF_KIND, NX_TOKEN_TEXT_OF_SPELLED, NX_TOKEN_TEXT_OF_SPELLED)
