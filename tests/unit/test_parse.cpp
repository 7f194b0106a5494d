// The parser: tree shapes for every construct, the simplifications made
// while building (folding, const(), constant tuples, dropped constant
// statements), every error with its line, ownership of the lexer, memory
// limits, constant folding compared with CPython's results, and a corpus of
// valid and invalid programs compared with CPython on accept/reject.
#include <cstring>
#include <string>
#include <vector>

#include "py/lexer.h"
#include "py/moderrno.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "test_support.h"
#include "tools/dump_parse/parse_print.h"

namespace {

// These tests feed source text to the parser and compare the resulting tree, printed as text, or
// the raised exception with expected strings. Most go through parse_text, which builds a lexer,
// parses, dumps the tree, clears it and packs tree, error and line into a Parsed. Tests that need
// node lines, chunk sizes or leaf bits call nx_parse directly inside nx_test_catch_call, which
// hands back a raised exception as an object or NX_OBJ_NULL. In both cases the order is the same:
// create the lexer, parse, read the nodes, then clear the tree, because the nodes live in memory
// that the tree owns.
class ParseTest : public NxHeapTest {};

// A larger heap for the generated tables and the deep-nesting cases.
class ParseBigTest : public NxHeapTest {
protected:
    // Overrides the heap size that the fixture base asks for, so a test moves to the larger heap
    // simply by using ParseBigTest in its TEST_F line.
    size_t heap_bytes() const override {
        return 256 * 1024;
    }
};

// Within this unnamed namespace the name hides the C library's FILE type, so code here that wants
// the stdio type has to write ::FILE.
constexpr nx_parse_input_kind_t FILE = NX_PARSE_FILE_INPUT;
constexpr nx_parse_input_kind_t EVAL = NX_PARSE_EVAL_INPUT;
constexpr nx_parse_input_kind_t SINGLE = NX_PARSE_SINGLE_INPUT;

// Appends exactly len bytes, so the text need not end in a zero and a zero byte inside it is kept.
// The data pointer must be the std::string that node_text placed in its print structure.
void string_sink(void *data, const char *str, size_t len) {
    ((std::string *)data)->append(str, len);
}

// Collects the printer's output piece by piece: out is passed as the opaque data pointer and
// string_sink appends each piece to it. The result is an independent string, so it stays valid
// after the tree is cleared.
std::string node_text(nx_parse_node_t pn) {
    std::string out;
    nx_print_t print = {&out, string_sink};
    nx_parse_node_print(&print, pn, true);
    return out;
}

// Holds the outcome of one parse. When nx_parse raises, tree is still empty because it is assigned
// after the parse; when nothing is raised, error stays empty and line stays 0. Tests therefore
// check error against the empty string to tell success from failure.
struct Parsed {
    std::string tree;   // compact dump (eval input: of the expression alone)
    std::string error;  // "Type: message" when the parser raised
    size_t line = 0;    // line of the error's traceback entry
};

// Parses src and dumps its tree; an eval input must be eval_input(X,
// eval_input_2()) and X is dumped.
Parsed parse_text(const std::string &src, nx_parse_input_kind_t kind) {
    Parsed r;
    std::string *tree = &r.tree;
    nx_obj_t exc = nx_test_catch_call([&]() {
        // The length is passed explicitly from the string, so src needs no terminator for the
        // lexer and an empty source is simply a length of 0.
        nx_lexer_t *lex = nx_lexer_new_from_str_len(NX_QSTR__lt_stdin_gt_, src.data(), src.size(), 0);
        nx_parse_tree_t t = nx_parse(lex, kind);
        nx_parse_node_t root = t.root;
        // Unwraps eval input only when the shape is exactly the expected one: an eval_input node
        // with two children, the second an eval_input_2 node. With any other shape the whole root
        // is dumped, so an unexpected wrapper shows up as a mismatch in the test instead of being
        // hidden.
        if (kind == EVAL && NX_PARSE_NODE_IS_STRUCT_KIND(root, RULE_eval_input)) {
            nx_parse_node_struct_t *pns = (nx_parse_node_struct_t *)root;
            if (NX_PARSE_NODE_STRUCT_NUM_NODES(pns) == 2 &&
                NX_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_eval_input_2)) {
                // Only the local copy of the root moves to the expression; t still describes the
                // whole tree, which the clear below needs.
                root = pns->nodes[0];
            }
        }
        *tree = node_text(root);
        // Must come after the dump, since root points into the tree's own memory. When nx_parse
        // raises, control leaves the lambda before this line and no tree has been returned to
        // clear.
        nx_parse_tree_clear(&t);
    });
    if (exc != NX_OBJ_NULL) {
        r.error = nx_test_exc_text(exc);
        size_t n;
        size_t *values;
        // The traceback comes back as a flat array of n values in groups of three, with the line
        // number second in its group.
        nx_obj_exception_get_traceback(exc, &n, &values);
        // Fewer than three values means there is no complete entry, and the line is then reported
        // as 0. With several entries the first group is the one used.
        r.line = n >= 3 ? values[1] : 0;
    }
    return r;
}

// One row of a table for check_shapes: how to parse, what to parse, and the exact dump expected.
// The dump is compared as a whole string, so spacing and null children count.
struct ShapeCase {
    nx_parse_input_kind_t kind;
    const char *src;
    const char *tree;
};

// Runs a table of sources that must all parse. Both checks are EXPECTs, so one bad row does not
// hide later ones, and the source is printed with a failure to identify the row.
void check_shapes(const ShapeCase *cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        Parsed r = parse_text(cases[i].src, cases[i].kind);
        // Checked before the tree so that a row that raised shows its exception text first, and
        // not just an empty dump.
        EXPECT_EQ(r.error, "") << cases[i].src;
        EXPECT_EQ(r.tree, cases[i].tree) << cases[i].src;
    }
}

// The rows pin down when a rule leaves a node behind. A rule that matched a single child usually
// vanishes, so "x" in eval input is just x, and a missing optional part appears as null, as in
// "assert x". A trailing comma keeps the list node: "f(a)" gives trailer_paren(a) but "f(a,)"
// gives trailer_paren(arglist(a)), and "(a)" gives a while "(a,)" stays a tuple. Code that walks
// the tree depends on these differences.
TEST_F(ParseTest, TreeShapes) {
    // Nesting shows grouping. "a ** b ** c" becomes power(a, power(b, c)), grouping to the right,
    // while "a + b - c" is one flat arith_expr with its operators between the operands. Slices
    // differ by colon count: "a[:]" holds subscript_3(null), "a[::]" holds
    // subscript_3(subscript_3c(null)). The f-string row becomes a format call: the expressions b
    // and w turn into arguments in source order, and their places in the literal become {!r:>{}}.
    static const ShapeCase cases[] = {
        {FILE, "x", "expr_stmt(x, null)"},
        {FILE, "\nx", "file_input_2(NEWLINE, expr_stmt(x, null))"},
        {FILE, "x\ny", "file_input_2(expr_stmt(x, null), expr_stmt(y, null))"},
        {FILE, "x; y;", "simple_stmt_2(expr_stmt(x, null), expr_stmt(y, null))"},
        {FILE, "x = 1", "expr_stmt(x, 1)"},
        {FILE, "x = y = z", "expr_stmt(x, expr_stmt_assign_list(y, z))"},
        {FILE, "x, y = y, x", "expr_stmt(testlist_star_expr(x, y), testlist_star_expr(y, x))"},
        {FILE, "*a, b = c", "expr_stmt(testlist_star_expr(star_expr(a), b), c)"},
        {FILE, "x += 1", "expr_stmt(x, expr_stmt_augassign(+=, 1))"},
        {FILE, "x **= 2", "expr_stmt(x, expr_stmt_augassign(**=, 2))"},
        {FILE, "x: int", "expr_stmt(x, annassign(int, null))"},
        {FILE, "x: int = 5", "expr_stmt(x, annassign(int, 5))"},
        {FILE, "del a, b", "del_stmt(exprlist(a, b))"},
        {FILE, "del a", "del_stmt(a)"},
        {FILE, "pass", "pass_stmt()"},
        {FILE, "while 1:\n  break\n  continue", "while_stmt(1, suite_block_stmts(break_stmt(), continue_stmt()), null)"},
        {FILE, "def f(): return", "funcdef(f, null, null, return_stmt(null), null)"},
        {FILE, "def f(): return 1, 2", "funcdef(f, null, null, return_stmt(const_object((1, 2))), null)"},
        {FILE, "def f(): yield", "funcdef(f, null, null, yield_stmt(yield_expr(null)), null)"},
        {FILE, "def f(): yield from x", "funcdef(f, null, null, yield_stmt(yield_expr(yield_arg_from(x))), null)"},
        {FILE, "def f(): x = yield 1", "funcdef(f, null, null, expr_stmt(x, yield_expr(1)), null)"},
        {FILE, "raise", "raise_stmt(null)"},
        {FILE, "raise E", "raise_stmt(E)"},
        {FILE, "raise E from F", "raise_stmt(raise_stmt_arg(E, F))"},
        {FILE, "import a", "import_name(a)"},
        {FILE, "import a.b.c", "import_name(dotted_name(a, b, c))"},
        {FILE, "import a as b, c", "import_name(dotted_as_names(dotted_as_name(a, b), c))"},
        {FILE, "from a import b", "import_from(a, import_as_name(b, null))"},
        {FILE, "from a import *", "import_from(a, *)"},
        {FILE, "from .a import b as c, d", "import_from(import_from_2b(., a), import_as_names(import_as_name(b, c), import_as_name(d, null)))"},
        {FILE, "from .. import (b)", "import_from(one_or_more_period_or_ellipsis(., .), import_as_name(b, null))"},
        {FILE, "from ...a.b import c", "import_from(import_from_2b(..., dotted_name(a, b)), import_as_name(c, null))"},
        {FILE, "global a, b", "global_stmt(name_list(a, b))"},
        {FILE, "def f():\n  nonlocal a", "funcdef(f, null, null, nonlocal_stmt(a), null)"},
        {FILE, "assert x", "assert_stmt(x, null)"},
        {FILE, "assert x, \"m\"", "assert_stmt(x, 'm')"},
        {FILE, "if x: pass", "if_stmt(x, pass_stmt(), null, null)"},
        {FILE, "if x:\n  a\nelif y:\n  b\nelif z:\n  c", "if_stmt(x, expr_stmt(a, null), if_stmt_elif_list(if_stmt_elif(y, expr_stmt(b, null)), if_stmt_elif(z, expr_stmt(c, null))), null)"},
        {FILE, "if x: a\nelse: b", "if_stmt(x, expr_stmt(a, null), null, expr_stmt(b, null))"},
        {FILE, "while x: a\nelse: b", "while_stmt(x, expr_stmt(a, null), expr_stmt(b, null))"},
        {FILE, "for x in y: a", "for_stmt(x, y, expr_stmt(a, null), null)"},
        {FILE, "for x, y in z, w: a\nelse: b", "for_stmt(exprlist(x, y), testlist(z, w), expr_stmt(a, null), expr_stmt(b, null))"},
        {FILE, "try:\n  a\nexcept:\n  b", "try_stmt(expr_stmt(a, null), try_stmt_except(null, expr_stmt(b, null)))"},
        {FILE, "try:\n  a\nexcept E:\n  b\nexcept (F, G) as e:\n  c\nelse:\n  d", "try_stmt(expr_stmt(a, null), try_stmt_except_and_more(try_stmt_except_list(try_stmt_except(E, expr_stmt(b, null)), try_stmt_except(try_stmt_as_name(atom_paren(testlist_comp(F, G)), e), expr_stmt(c, null))), expr_stmt(d, null), null))"},
        {FILE, "try:\n  a\nfinally:\n  b", "try_stmt(expr_stmt(a, null), try_stmt_finally(expr_stmt(b, null)))"},
        {FILE, "with a: pass", "with_stmt(a, pass_stmt())"},
        {FILE, "with a as b, c as (d, e): pass", "with_stmt(with_stmt_list(with_item(a, b), with_item(c, atom_paren(testlist_comp(d, e)))), pass_stmt())"},
        {FILE, "def f(a, b=1, *c, d, e=2, **g) -> r: pass", "funcdef(f, typedargslist(a, typedargslist_name(b, null, 1), typedargslist_star(tfpdef(c, null)), d, typedargslist_name(e, null, 2), typedargslist_dbl_star(g, null)), r, pass_stmt(), null)"},
        {FILE, "def f(a: int, *, b: str = \"s\"): pass", "funcdef(f, typedargslist(typedargslist_name(a, int, null), typedargslist_star(null), typedargslist_name(b, str, 's')), null, pass_stmt(), null)"},
        {FILE, "def f(*, a): pass", "funcdef(f, typedargslist(typedargslist_star(null), a), null, pass_stmt(), null)"},
        {FILE, "class C: pass", "classdef(C, null, pass_stmt(), null)"},
        {FILE, "class C(): pass", "classdef(C, classdef_2(null), pass_stmt(), null)"},
        {FILE, "class C(B, metaclass=M): pass", "classdef(C, arglist(B, argument(metaclass, M)), pass_stmt(), null)"},
        {FILE, "@a.b(c)\n@d\nclass C: pass", "decorated(decorators(decorator(dotted_name(a, b), trailer_paren(c)), decorator(d, null)), classdef(C, null, pass_stmt(), null))"},
        {FILE, "async def f(): await x", "async_stmt(funcdef(f, null, null, expr_stmt(atom_expr_await(x, null), null), null))"},
        {FILE, "async def f():\n  async with a: pass\n  async for x in y: pass", "async_stmt(funcdef(f, null, null, suite_block_stmts(async_stmt(with_stmt(a, pass_stmt())), async_stmt(for_stmt(x, y, pass_stmt(), null))), null))"},
        {FILE, "@d\nasync def f(): pass", "decorated(decorator(d, null), async_funcdef(funcdef(f, null, null, pass_stmt(), null)))"},
        {EVAL, "lambda: 0", "lambdef(null, 0, null)"},
        {EVAL, "lambda x, *y, z=1, **w: x", "lambdef(varargslist(x, varargslist_star(y), varargslist_name(z, 1), varargslist_dbl_star(w)), x, null)"},
        {EVAL, "a if b else c", "test_if_expr(a, test_if_else(b, c))"},
        {EVAL, "[x for x in y if z if w for v in u]", "atom_bracket(testlist_comp(x, comp_for(x, y, comp_if(z, comp_if(w, comp_for(v, u, null, null))), null)))"},
        {EVAL, "lambda: (yield)", "lambdef(null, yield_expr(null), null)"},
        {EVAL, "(x := 1)", "namedexpr_test(x, 1)"},
        {EVAL, "a or b or c", "or_test(a, b, c)"},
        {EVAL, "a and b", "and_test(a, b)"},
        {EVAL, "not a", "not_test_2(a)"},
        {EVAL, "a < b <= c == d != e > f >= g", "comparison(a, <, b, <=, c, ==, d, !=, e, >, f, >=, g)"},
        {EVAL, "a in b", "comparison(a, in, b)"},
        {EVAL, "a is b", "comparison(a, comp_op_is(null), b)"},
        {EVAL, "a | b ^ c & d", "expr(a, xor_expr(b, and_expr(c, d)))"},
        {EVAL, "a << b >> c", "shift_expr(a, <<, b, >>, c)"},
        {EVAL, "a + b - c", "arith_expr(a, +, b, -, c)"},
        {EVAL, "a * b @ c / d // e % f", "term(a, *, b, @, c, /, d, //, e, %, f)"},
        {EVAL, "-a", "factor_2(-, a)"},
        {EVAL, "+a", "factor_2(+, a)"},
        {EVAL, "~a", "factor_2(~, a)"},
        {EVAL, "-~a", "factor_2(-, factor_2(~, a))"},
        {EVAL, "a ** b ** c", "power(a, power(b, c))"},
        {EVAL, "a ** -b", "power(a, factor_2(-, b))"},
        {EVAL, "await x", "atom_expr_await(x, null)"},
        {EVAL, "a.b.c", "atom_expr_normal(a, atom_expr_trailers(trailer_period(b), trailer_period(c)))"},
        {EVAL, "a[b]", "atom_expr_normal(a, trailer_bracket(b))"},
        {EVAL, "a[b:c]", "atom_expr_normal(a, trailer_bracket(subscript_2(b, subscript_3(c))))"},
        {EVAL, "a[:]", "atom_expr_normal(a, trailer_bracket(subscript_3(null)))"},
        {EVAL, "a[::]", "atom_expr_normal(a, trailer_bracket(subscript_3(subscript_3c(null))))"},
        {EVAL, "a[b:c:d]", "atom_expr_normal(a, trailer_bracket(subscript_2(b, subscript_3(subscript_3d(c, sliceop(d))))))"},
        {EVAL, "a[::d]", "atom_expr_normal(a, trailer_bracket(subscript_3(subscript_3c(d))))"},
        {EVAL, "a[b, c:d]", "atom_expr_normal(a, trailer_bracket(subscriptlist(b, subscript_2(c, subscript_3(d)))))"},
        {EVAL, "a[b,]", "atom_expr_normal(a, trailer_bracket(subscriptlist(b)))"},
        {EVAL, "f()", "atom_expr_normal(f, trailer_paren(null))"},
        {EVAL, "f(a)", "atom_expr_normal(f, trailer_paren(a))"},
        {EVAL, "f(a,)", "atom_expr_normal(f, trailer_paren(arglist(a)))"},
        {EVAL, "f(a, b)", "atom_expr_normal(f, trailer_paren(arglist(a, b)))"},
        {EVAL, "f(a=1)", "atom_expr_normal(f, trailer_paren(argument(a, 1)))"},
        {EVAL, "f(*a)", "atom_expr_normal(f, trailer_paren(arglist_star(a)))"},
        {EVAL, "f(**a)", "atom_expr_normal(f, trailer_paren(arglist_dbl_star(a)))"},
        {EVAL, "f(x for x in y)", "atom_expr_normal(f, trailer_paren(argument(x, comp_for(x, y, null, null))))"},
        {EVAL, "f(a, b := 1)", "atom_expr_normal(f, trailer_paren(arglist(a, argument(b, argument_3(1)))))"},
        {EVAL, "f(a)(b)[c].d", "atom_expr_normal(f, atom_expr_trailers(trailer_paren(a), trailer_paren(b), trailer_bracket(c), trailer_period(d)))"},
        {EVAL, "x", "x"},
        {EVAL, "1", "1"},
        {EVAL, "1.5", "const_object(1.5)"},
        {EVAL, "'s'", "'s'"},
        {EVAL, "b'b'", "const_object(b'b')"},
        {EVAL, "...", "..."},
        {EVAL, "None", "None"},
        {EVAL, "True", "True"},
        {EVAL, "False", "False"},
        {EVAL, "()", "atom_paren(null)"},
        {EVAL, "(a)", "a"},
        {EVAL, "(a,)", "atom_paren(testlist_comp(a))"},
        {EVAL, "(a, b)", "atom_paren(testlist_comp(a, b))"},
        {EVAL, "(a, b, c)", "atom_paren(testlist_comp(a, b, c))"},
        {EVAL, "(a, b,)", "atom_paren(testlist_comp(a, b))"},
        {EVAL, "(x for x in y)", "atom_paren(testlist_comp(x, comp_for(x, y, null, null)))"},
        {EVAL, "(*a, b)", "atom_paren(testlist_comp(star_expr(a), b))"},
        {EVAL, "[]", "atom_bracket(null)"},
        {EVAL, "[a]", "atom_bracket(a)"},
        {EVAL, "[a,]", "atom_bracket(testlist_comp(a))"},
        {EVAL, "[a, b]", "atom_bracket(testlist_comp(a, b))"},
        {EVAL, "[a, b, c]", "atom_bracket(testlist_comp(a, b, c))"},
        {EVAL, "[x for x in y]", "atom_bracket(testlist_comp(x, comp_for(x, y, null, null)))"},
        {EVAL, "{}", "atom_brace(null)"},
        {EVAL, "{a}", "atom_brace(a)"},
        {EVAL, "{a, b}", "atom_brace(dictorsetmaker(a, dictorsetmaker_list(b)))"},
        {EVAL, "{a: b}", "atom_brace(dictorsetmaker_item(a, b))"},
        {EVAL, "{a: b,}", "atom_brace(dictorsetmaker(dictorsetmaker_item(a, b), dictorsetmaker_list(null)))"},
        {EVAL, "{a: b, c: d}", "atom_brace(dictorsetmaker(dictorsetmaker_item(a, b), dictorsetmaker_list(dictorsetmaker_item(c, d))))"},
        {EVAL, "{a: b for a in c}", "atom_brace(dictorsetmaker(dictorsetmaker_item(a, b), comp_for(a, c, null, null)))"},
        {EVAL, "{a for a in c}", "atom_brace(dictorsetmaker(a, comp_for(a, c, null, null)))"},
        {EVAL, "\"a\" \"b\"", "'ab'"},
        {EVAL, "f\"a{b!r:>{w}}c\"", "atom_expr_normal('a{!r:>{}}c', atom_expr_trailers(trailer_period(format), trailer_paren(arglist(b, w))))"},
        {SINGLE, "\"doc\"", "expr_stmt('doc', null)"},
        {SINGLE, "1", "expr_stmt(1, null)"},
        {SINGLE, "x = 1", "expr_stmt(x, 1)"},
        {SINGLE, "if x:\n  pass\n", "if_stmt(x, pass_stmt(), null, null)"},
        {SINGLE, "\n", "NEWLINE"},
    };
    // check_shapes receives a bare pointer, so the row count is computed here from the array's
    // size and follows the table when rows are added.
    check_shapes(cases, sizeof(cases) / sizeof(cases[0]));
}

// Separates input with no text at all from input that holds just a line end. The first still
// yields a file_input node with a null child; the second collapses to the bare NEWLINE token, so a
// consumer of file trees must accept both forms.
TEST_F(ParseTest, EmptyAndBlankInput) {
    EXPECT_EQ(parse_text("", FILE).tree, "file_input(null)");
    // The comment leaves no token of its own; what remains is the line end, so the result equals
    // that of a plain newline.
    EXPECT_EQ(parse_text("# only a comment\n", FILE).tree, "NEWLINE");
    EXPECT_EQ(parse_text("\n", FILE).tree, "NEWLINE");
    EXPECT_EQ(parse_text("\n", SINGLE).tree, "NEWLINE");
    // nothing to evaluate
    EXPECT_EQ(parse_text("", EVAL).error, "SyntaxError: invalid syntax");
}

TEST_F(ParseTest, Simplifications) {
    static const ShapeCase cases[] = {
        // arithmetic on integer constants folds
        {FILE, "x = 1 + 2 * 3", "expr_stmt(x, 7)"},
        {EVAL, "2 ** 100", "const_object(1267650600228229401496703205376)"},
        {EVAL, "-2 ** 31", "const_object(-2147483648)"},
        {EVAL, "2 ** 30 - 1", "1073741823"},
        {EVAL, "-2 ** 30", "-1073741824"},
        {EVAL, "1 << 40 >> 38", "4"},
        {EVAL, "1 | 2 ^ 7 & 12", "7"},
        {EVAL, "~0x0f", "-16"},
        {EVAL, "-7 // 2, -7 % 2", "const_object((-4, 1))"},
        {EVAL, "2 ** -1", "const_object(0.5)"},
        {EVAL, "1 / 4", "const_object(0.25)"},
        {EVAL, "1.5 * 2", "const_object(3.0)"},
        {EVAL, "-0.5", "const_object(-0.5)"},
        // errors are left to run time
        {EVAL, "1 / 0", "term(1, /, 0)"},
        {EVAL, "1 // 0 + 2 * 3", "arith_expr(term(1, //, 0), +, 6)"},
        {EVAL, "1 << -1", "shift_expr(1, <<, -1)"},
        {EVAL, "0 ** -1", "power(0, -1)"},
        {EVAL, "~1.5", "factor_2(~, const_object(1.5))"},
        {EVAL, "1 @ 2", "term(1, @, 2)"},
        {EVAL, "(-8) ** 0.5", "power(-8, const_object(0.5))"},
        // integers beyond 1024 bits are left to run time; up to it they fold
        {EVAL, "2 ** 1024", "power(2, 1024)"},
        {EVAL, "10 ** 2 ** 64", "power(10, const_object(18446744073709551616))"},
        {EVAL, "7 ** 10 ** 6", "power(7, 1000000)"},
        {EVAL, "3 ** 647", "power(3, 647)"},
        {EVAL, "1 << 1024", "shift_expr(1, <<, 1024)"},
        {EVAL, "1 << 10 ** 9", "shift_expr(1, <<, 1000000000)"},
        {EVAL, "1 << 2 ** 40", "shift_expr(1, <<, const_object(1099511627776))"},
        {EVAL, "2 ** 1023 >> 1020", "8"},
        {EVAL, "(1 << 1023) // (1 << 1000)", "8388608"},
        {EVAL, "(1 << 600) * (1 << 423) >> 1023", "1"},
        {EVAL, "1 ** 2 ** 64 + (-1) ** (2 ** 64 + 1) + 0 ** 2 ** 64", "0"},
        {EVAL, "0 << 2 ** 64", "0"},
        {EVAL, "2 ** -2 ** 64", "const_object(0.0)"},
        // only numbers fold
        {EVAL, "True + 1", "arith_expr(True, +, 1)"},
        {EVAL, "'a' * 2", "term('a', *, 2)"},
        {EVAL, "x + 1 + 2", "arith_expr(x, +, 1, +, 2)"},
        {EVAL, "1 + 2 + x", "arith_expr(1, +, 2, +, x)"},
        {EVAL, "3 < 4", "comparison(3, <, 4)"},
        // logical operators
        {EVAL, "True or x", "True"},
        {EVAL, "x and False and y", "and_test(x, False)"},
        {EVAL, "0 or x", "x"},
        {EVAL, "1 and x", "x"},
        {EVAL, "x or 0", "or_test(x, 0)"},
        {EVAL, "x or '' or y or 5 or z", "or_test(x, y, 5)"},
        {EVAL, "None and x", "None"},
        {EVAL, "() or x", "x"},
        {EVAL, "(1,) and x", "x"},
        {EVAL, "not 0", "True"},
        {EVAL, "not 'a'", "False"},
        {EVAL, "not ()", "True"},
        {EVAL, "not x", "not_test_2(x)"},
        // errno names fold; other attributes do not
        {EVAL, "errno.ENOENT", "2"},
        {EVAL, "errno.EHOSTUNREACH + 1", "119"},
        {EVAL, "errno.ENOSUCH", "atom_expr_normal(errno, trailer_period(ENOSUCH))"},
        {EVAL, "errno.errorcode", "atom_expr_normal(errno, trailer_period(errorcode))"},
        {EVAL, "errno.ENOENT.x", "atom_expr_normal(errno, atom_expr_trailers(trailer_period(ENOENT), trailer_period(x)))"},
        {EVAL, "os.ENOENT", "atom_expr_normal(os, trailer_period(ENOENT))"},
        // constant tuples
        {EVAL, "(1, 2, 'a')", "const_object((1, 2, 'a'))"},
        {EVAL, "(1, 2)", "const_object((1, 2))"},
        {EVAL, "(1,)", "const_object((1,))"},
        {EVAL, "(1, (2, 3.5), None, ..., (), 'a' 'b')", "const_object((1, (2, 3.5), None, Ellipsis, (), 'ab'))"},
        {EVAL, "1, 2", "const_object((1, 2))"},
        {EVAL, "(x,)", "atom_paren(testlist_comp(x))"},
        {EVAL, "(1, x)", "atom_paren(testlist_comp(1, x))"},
        {EVAL, "(1, 2, x)", "atom_paren(testlist_comp(1, 2, x))"},
        {EVAL, "[1, 2]", "atom_bracket(testlist_comp(1, 2))"},
        {EVAL, "[1, 2, 3]", "atom_bracket(testlist_comp(1, 2, 3))"},
        {EVAL, "a[1, 2]", "atom_expr_normal(a, trailer_bracket(const_object((1, 2))))"},
        {FILE, "x = 1, 2", "expr_stmt(x, const_object((1, 2)))"},
        {FILE, "def f(): return 1, 2.5", "funcdef(f, null, null, return_stmt(const_object((1, 2.5))), null)"},
        {EVAL, "((1.5, 2.5 * 2), (3.5 * 2, 4.5), b'x')", "const_object(((1.5, 5.0), (7.0, 4.5), b'x'))"},
        // parentheses
        {EVAL, "((x))", "x"},
        {EVAL, "()", "atom_paren(null)"},
        {EVAL, "((1 + 2))", "3"},
        // lone constant statements are dropped outside interactive input
        {FILE, "'doc'\nx", "file_input_2(pass_stmt(), expr_stmt(x, null))"},
        {FILE, "1\nNone\n...\n2 ** 100\n(1, 2)\nb'x'",
         "file_input_2(pass_stmt(), pass_stmt(), pass_stmt(), pass_stmt(), pass_stmt(), pass_stmt())"},
        {FILE, "def f():\n  'doc'\n  return", "funcdef(f, null, null, suite_block_stmts(pass_stmt(), return_stmt(null)), null)"},
        {FILE, "x\n()", "file_input_2(expr_stmt(x, null), expr_stmt(atom_paren(null), null))"},
        {SINGLE, "'doc'", "expr_stmt('doc', null)"},
        {SINGLE, "1 + 1", "expr_stmt(2, null)"},
        // const() declarations
        {FILE, "X = const(10)\nprint(X)",
         "file_input_2(expr_stmt(X, 10), expr_stmt(atom_expr_normal(print, trailer_paren(10)), null))"},
        {FILE, "_X = const(10)\nprint(_X)",
         "file_input_2(pass_stmt(), expr_stmt(atom_expr_normal(print, trailer_paren(10)), null))"},
        {FILE, "X = const(1 << 3)\nY = const(X * 2 + 1)\nY", "file_input_2(expr_stmt(X, 8), expr_stmt(Y, 17), pass_stmt())"},
        {FILE, "X = const(2 ** 40)\nf(X)",
         "file_input_2(expr_stmt(X, const_object(1099511627776)), "
         "expr_stmt(atom_expr_normal(f, trailer_paren(const_object(1099511627776))), null))"},
        {FILE, "X = const('s')\nT = const((1, 2))\nf(X, T)",
         "file_input_2(expr_stmt(X, 's'), expr_stmt(T, const_object((1, 2))), "
         "expr_stmt(atom_expr_normal(f, trailer_paren(arglist(const_object('s'), const_object((1, 2))))), null))"},
        {FILE, "x: int = const(5)\nx", "file_input_2(expr_stmt(x, 5), pass_stmt())"},
        {FILE, "_x: int = const(5)", "pass_stmt()"},
        // a name is replaced wherever it is an atom (even as a keyword of a
        // call, which the compiler then rejects), not as an attribute
        {FILE, "X = const(1)\na.X\nf(X=2)",
         "file_input_2(expr_stmt(X, 1), expr_stmt(atom_expr_normal(a, trailer_period(X)), null), "
         "expr_stmt(atom_expr_normal(f, trailer_paren(argument(1, 2))), null))"},
        // not declarations: const() elsewhere is an ordinary call
        {FILE, "a.b = const(1)", "expr_stmt(atom_expr_normal(a, trailer_period(b)), atom_expr_normal(const, trailer_paren(1)))"},
        {FILE, "x = y = const(1)", "expr_stmt(x, expr_stmt_assign_list(y, atom_expr_normal(const, trailer_paren(1))))"},
        {FILE, "x += const(1)", "expr_stmt(x, expr_stmt_augassign(+=, atom_expr_normal(const, trailer_paren(1))))"},
        {FILE, "f(const(1))", "expr_stmt(atom_expr_normal(f, trailer_paren(atom_expr_normal(const, trailer_paren(1)))), null)"},
        {FILE, "x = const(1).y", "expr_stmt(x, atom_expr_normal(const, atom_expr_trailers(trailer_paren(1), trailer_period(y))))"},
        // strings: up to 10 bytes always interned, longer ones only if known
        {EVAL, "'abcdefghij'", "'abcdefghij'"},
        {EVAL, "'zqxjkvbwpfy'", "const_object('zqxjkvbwpfy')"},
        {EVAL, "'__qualname__'", "'__qualname__'"},
        {EVAL, "b'ab'", "const_object(b'ab')"},
    };
    check_shapes(cases, sizeof(cases) / sizeof(cases[0]));
}

// A product of folded constants beyond the folding size stays a product of
// the two constants (their digits make the whole tree too long to spell).
TEST_F(ParseTest, LargeProductsAreNotFolded) {
    static const struct {
        const char *src, *tree_start;
    } cases[] = {
        {"(1 << 600) * (1 << 500)", "term(const_object(4149515568880992958512407863691161151"},
        {"(1 << 600) * (1 << 424)", "term(const_object("},
        {"3 ** 400 * 3 ** 400", "term(const_object("},
    };
    for (const auto &c : cases) {
        std::string tree = parse_text(c.src, EVAL).tree;
        EXPECT_EQ(tree.substr(0, strlen(c.tree_start)), c.tree_start) << c.src;
    }
    EXPECT_EQ(parse_text("(1 << 600) * (1 << 423)", EVAL).tree.substr(0, 18), "const_object(89884");
    // A literal beyond the size still folds where the result is small.
    std::string huge = "0x1" + std::string(300, '0');
    EXPECT_EQ(parse_text(huge + " * 0 + 1", EVAL).tree, "1");
    EXPECT_EQ(parse_text(huge + " >> 1199", EVAL).tree, "2");
    EXPECT_EQ(parse_text(huge + " + 1", EVAL).tree.substr(0, 11), "arith_expr(");
}

TEST_F(ParseTest, ConstantNodeLines) {
    nx_obj_t exc = nx_test_catch_call([&]() {
        // The pieces are chosen to give different constant nodes: the tuple of 2.5 and 3 becomes
        // one constant, 2 ** 40 is folded and too large for a leaf, and the returned string is 16
        // bytes long, over the ten-byte limit for interning, so it is held as an object.
        const char *src = "x = 1\n\ny = (2.5,\n 3)\nz = 2 ** 40\ndef f():\n  return 'long string here'\n";
        nx_lexer_t *lex = nx_lexer_new_from_str_len(NX_QSTR__lt_stdin_gt_, src, strlen(src), 0);
        nx_parse_tree_t t = nx_parse(lex, FILE);
        nx_parse_node_t *stmts;
        // An ASSERT because stmts[0] to stmts[3] are read next. It returns from the lambda only,
        // not from the test. The address of t.root is passed because the helper works on the slot
        // that holds a node.
        ASSERT_EQ(nx_parse_node_extract_list(&t.root, RULE_file_input_2, &stmts), 4u);
        // The casts below are valid because each of the four statements yields a struct node: an
        // assignment or a def has several children and does not collapse to a leaf. A leaf value
        // must not be cast this way.
        nx_parse_node_struct_t *s0 = (nx_parse_node_struct_t *)stmts[0];
        nx_parse_node_struct_t *s1 = (nx_parse_node_struct_t *)stmts[1];
        nx_parse_node_struct_t *s2 = (nx_parse_node_struct_t *)stmts[2];
        nx_parse_node_struct_t *s3 = (nx_parse_node_struct_t *)stmts[3];
        EXPECT_EQ(s0->source_line, 1u);
        EXPECT_EQ(s1->source_line, 3u);
        // a constant tuple carries the line of its rule, a folded value line 0
        EXPECT_EQ(((nx_parse_node_struct_t *)s1->nodes[1])->source_line, 3u);
        EXPECT_EQ(((nx_parse_node_struct_t *)s2->nodes[1])->source_line, 0u);
        // Child 3 is the body only in a funcdef, whose children are name, parameters, return
        // annotation, body and a trailing null, so the kind is checked before that index is used
        // below.
        EXPECT_EQ(NX_PARSE_NODE_STRUCT_KIND(s3), (uint32_t)RULE_funcdef);
        EXPECT_EQ(s3->source_line, 6u);
        // a literal's constant carries its token's line
        nx_parse_node_struct_t *ret = (nx_parse_node_struct_t *)s3->nodes[3];
        // With a single statement in the body there is no suite_block_stmts node, so child 3 is
        // the return_stmt itself.
        EXPECT_EQ(ret->source_line, 7u);
        EXPECT_EQ(((nx_parse_node_struct_t *)ret->nodes[0])->source_line, 7u);
        // The s0 to s3 and ret pointers refer to memory of the tree and are dead from here on.
        // Clearing also resets t.chunk to null, so the structure no longer points at released
        // chunks.
        nx_parse_tree_clear(&t);
        EXPECT_EQ(t.chunk, nullptr);
    });
    // An exception inside the lambda would skip the checks after it without failing any of them;
    // this line turns that case into a failure.
    EXPECT_EQ(exc, NX_OBJ_NULL);
}

// Covers the exception to the ten-byte rule: a longer literal becomes a string leaf when its text
// is already in the string pool. The two halves show both directions, a known text being reused
// and an unknown one staying out of the pool.
TEST_F(ParseTest, AlreadyInternedLongStringIsALeaf) {
    // Interned before the parse, which is the whole point: the literal has 24 bytes and would
    // otherwise become a const_object.
    qstr q = qstr_from_str("a string longer than ten");
    Parsed r = parse_text("'a string longer than ten'", EVAL);
    // Quotes without const_object around them in the dump mean a string leaf.
    EXPECT_EQ(r.tree, "'a string longer than ten'");
    // Finding the same qstr again shows that parsing did not create a second entry for the text.
    EXPECT_EQ(qstr_find_strn("a string longer than ten", 24), q);
    // a long literal does not add to the pools
    parse_text("'another string not yet interned'", EVAL);
    // NX_QSTRnull is the not-found answer. The length 31 must match the text exactly, since a
    // wrong length would look up another string and pass for the wrong reason.
    EXPECT_EQ(qstr_find_strn("another string not yet interned", 31), (qstr)NX_QSTRnull);
}

// One row of the error table: the full exception text and the line expected in its traceback.
struct ErrorCase {
    nx_parse_input_kind_t kind;
    const char *src;
    const char *error;
    size_t line;
};

// Checks both message and line, because a correct message on the wrong line is just as misleading
// to a user. The same kinds of mistake are placed on different lines so that a constant line
// number could not pass.
TEST_F(ParseTest, Errors) {
    static const ErrorCase cases[] = {
        {FILE, "  x", "IndentationError: unexpected indent", 1},
        {FILE, "if x:\n  a\n    b", "IndentationError: unexpected indent", 3},
        {FILE, "if x:\n    a\n  b", "IndentationError: unindent doesn't match any outer indent level", 2},
        {FILE, "f'{}'", "SyntaxError: malformed f-string", 1},
        {FILE, "x = 1\nf'{'", "SyntaxError: malformed f-string", 2},
        {FILE, "x = = 1", "SyntaxError: invalid syntax", 1},
        {FILE, "\n\ndef f(:", "SyntaxError: invalid syntax", 3},
        {FILE, "import a,", "SyntaxError: invalid syntax", 1},
        {FILE, "global", "SyntaxError: invalid syntax", 1},
        {FILE, "a <", "SyntaxError: invalid syntax", 1},
        {FILE, "x if y", "SyntaxError: invalid syntax", 1},
        {FILE, "lambda x", "SyntaxError: invalid syntax", 1},
        {FILE, "a[]", "SyntaxError: invalid syntax", 1},
        {FILE, "{1:}", "SyntaxError: invalid syntax", 1},
        {FILE, "if x:\npass", "SyntaxError: invalid syntax", 2},
        {FILE, "x = (1,\n2", "SyntaxError: invalid syntax", 3},
        {FILE, "'abc", "SyntaxError: invalid syntax", 1},
        {FILE, "x = $", "SyntaxError: invalid syntax", 1},
        {FILE, ")", "SyntaxError: invalid syntax", 1},
        {FILE, "x = 0x", "SyntaxError: invalid syntax for integer with base 16", 1},
        {FILE, "\n\nx = 09", "SyntaxError: invalid syntax for integer with base 0", 3},
        {FILE, "x = 1e", "SyntaxError: invalid syntax for number", 1},
        {FILE, "\nx = 1.2.3", "SyntaxError: invalid syntax for number", 2},
        {FILE, "X = const(y)", "SyntaxError: not a constant", 1},
        {FILE, "\n\nX = const(f(1))", "SyntaxError: not a constant", 3},
        {FILE, "X: int = const([1])", "SyntaxError: not a constant", 1},
        {FILE, "X = const(1, 2)", "SyntaxError: not a constant", 1},
        {FILE, "X = const()", "SyntaxError: not a constant", 1},
        {FILE, "X = const(x=1)", "SyntaxError: not a constant", 1},
        {FILE, "X = const(\n\n  y)", "SyntaxError: not a constant", 1},
        {EVAL, "1 2", "SyntaxError: invalid syntax", 1},
        {EVAL, "x = 1", "SyntaxError: invalid syntax", 1},
        {SINGLE, "x = 1\ny = 2", "SyntaxError: invalid syntax", 2},
        {SINGLE, "  x", "IndentationError: unexpected indent", 1},
    };
    // Text and line are checked separately and without stopping, so a row wrong in both reports
    // both, each with its source.
    for (const ErrorCase &c : cases) {
        Parsed r = parse_text(c.src, c.kind);
        EXPECT_EQ(r.error, c.error) << c.src;
        EXPECT_EQ(r.line, c.line) << c.src;
    }
}

// A reader over a text that counts how often it is closed.
struct CountingReader {
    // Must end in a zero byte, which counting_readbyte takes as the end of input; the text
    // therefore cannot contain one.
    const char *text;
    // Index of the next byte to hand out. It stops at the terminator and does not move past it.
    size_t pos;
    // A count and not a flag, so that closing twice is seen as 2 and can be told from closing
    // once.
    int closes;
};

// Delivers one byte per call, or NX_READER_EOF at the end. Reading on after the end repeats the
// same answer, because pos is not advanced in that case.
size_t counting_readbyte(void *data) {
    CountingReader *r = (CountingReader *)data;
    if (r->text[r->pos] == 0) {
        return NX_READER_EOF;
    }
    // The cast keeps bytes of 0x80 and above positive. Where char is signed, 0xff would otherwise
    // widen to the largest size_t value and could be confused with a special return value.
    return (uint8_t)r->text[r->pos++];
}

// The reader itself lives on the test's stack, so closing frees nothing and just records the call.
void counting_close(void *data) {
    ((CountingReader *)data)->closes += 1;
}

// nx_parse takes over the lexer it is given and must close its reader exactly once, whether it
// returns or raises. Callers therefore do not free the lexer themselves, and a second release
// would show here as a count of 2.
TEST_F(ParseTest, LexerFreedOnSuccessAndOnError) {
    // Each failing source ends the parse in a different way: a grammar error, a rejected const(),
    // a bad number, an unsupported string escape and a malformed f-string. The first entry must
    // stay the valid one, since the last check in the loop relies on its position.
    const char *sources[] = {"x = 1\n", "x = = 1\n", "X = const(y)\n", "x = 0x\n", "x = '\\N{DASH}'\n", "f'{}'\n"};
    for (const char *src : sources) {
        // Declared outside the lambda so that the count can still be read after an exception has
        // left it; each source starts with a fresh count.
        CountingReader r = {src, 0, 0};
        nx_obj_t exc = nx_test_catch_call([&]() {
            nx_reader_t reader = {&r, counting_readbyte, counting_close};
            // From here the lexer holds a reader whose data pointer is &r, so r has to outlive the
            // parse.
            nx_lexer_t *lex = nx_lexer_new(NX_QSTR__lt_stdin_gt_, reader);
            nx_parse_tree_t t = nx_parse(lex, FILE);
            // Reached only on success. The reader is already closed when nx_parse returns, before
            // the tree is cleared, so the tree can be used without the input still being open.
            EXPECT_EQ(r.closes, 1) << src;
            nx_parse_tree_clear(&t);
        });
        // On the error paths this is the check that counts, as the one inside the lambda is
        // skipped by the exception.
        EXPECT_EQ(r.closes, 1) << src;
        // Compares pointers, not text: src equals sources[0] only in the first round. The test
        // thus demands no exception there and one in each of the others, so a source that
        // unexpectedly parses is caught too.
        EXPECT_EQ(exc == NX_OBJ_NULL, src == sources[0]) << src;
    }
}

// Ownership of the lexer also holds when the parser cannot allocate its own working memory:
// nx_parse must still close the reader before it raises.
TEST_F(ParseTest, ParserThatCannotStartRaisesMemoryError) {
    CountingReader r = {"x = 1\n", 0, 0};
    nx_obj_t exc = nx_test_catch_call([&]() {
        nx_reader_t reader = {&r, counting_readbyte, counting_close};
        nx_lexer_t *lex = nx_lexer_new(NX_QSTR__lt_stdin_gt_, reader);
        // Locked only after the lexer exists, so that the failing allocation is one of the
        // parser's and not the lexer's. From here on heap requests fail.
        gc_lock();
        // The returned tree is ignored because the call is expected to raise.
        nx_parse(lex, FILE);
    });
    // Placed after the catch and not inside the lambda, where the exception would jump over it and
    // leave the heap locked for what follows.
    gc_unlock();
    // An ASSERT, since the type check below needs an actual exception object.
    ASSERT_NE(exc, NX_OBJ_NULL);
    // with no memory at all the preallocated MemoryError stands in for
    // "Unable to init parser"
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_MemoryError));
    // Exactly one close even though no token was parsed.
    EXPECT_EQ(r.closes, 1);
}

// Runs the helpers that classify and convert nodes over one tuple with sixteen kinds of item, then
// checks nx_parse_node_extract_list on its edge cases. Using one parsed tuple means the helpers
// see nodes as the parser really builds them, including the nested constants.
TEST_F(ParseTest, NodeHelpers) {
    nx_obj_t exc = nx_test_catch_call([&]() {
        // The order of the items matches the expect table below, index by index; adding an item
        // means adding a row there and changing the count of 16. The x at index 13 and the [] at
        // index 14 are the two that are not constants, and the last checks refer to them by those
        // indexes.
        const char *src = "(0, 1, '', 'a', None, True, False, ..., (), 2 ** 40, 0.0, 1.5, b'', x, [], (1,))\n";
        nx_lexer_t *lex = nx_lexer_new_from_str_len(NX_QSTR__lt_stdin_gt_, src, strlen(src), 0);
        nx_parse_tree_t t = nx_parse(lex, EVAL);
        // the tuple holds a name, so it stays a node with its items
        nx_parse_node_t *expr = &((nx_parse_node_struct_t *)t.root)->nodes[0];
        // Guards the next cast. If the tuple had been folded into a const_object, its children
        // would not be the items and reading them as such would make no sense.
        ASSERT_TRUE(NX_PARSE_NODE_IS_STRUCT_KIND(*expr, RULE_atom_paren));
        nx_parse_node_t *items;
        // Child 0 of atom_paren is the testlist_comp node. The helper gets the address of that
        // slot and sets items to point at the list's own children, so nothing is copied.
        size_t n = nx_parse_node_extract_list(&((nx_parse_node_struct_t *)*expr)->nodes[0], RULE_testlist_comp, &items);
        // Also bounds the loop below, which indexes the expect table with the same n.
        ASSERT_EQ(n, 16u);
        // is_false is not simply the opposite of is_true: for x and [] both are false, because the
        // truth of a non-constant is not known while parsing. True and False are constants but not
        // numbers, which agrees with "True + 1" staying unfolded in the Simplifications test. A
        // null repr marks rows that are not converted.
        struct {
            bool is_const, is_false, is_true, is_number;
            const char *repr;
        } expect[] = {
            {true, true, false, true, "0"},
            {true, false, true, true, "1"},
            {true, true, false, false, "''"},
            {true, false, true, false, "'a'"},
            {true, true, false, false, "None"},
            {true, false, true, false, "True"},
            {true, true, false, false, "False"},
            {true, false, true, false, "Ellipsis"},
            {true, true, false, false, "()"},
            {true, false, true, true, "1099511627776"},
            {true, true, false, true, "0.0"},
            {true, false, true, true, "1.5"},
            {true, true, false, false, "b''"},
            {false, false, false, false, nullptr},
            {false, false, false, false, nullptr},
            {true, false, true, false, "(1,)"},
        };
        for (size_t i = 0; i < n; ++i) {
            nx_parse_node_t pn = items[i];
            EXPECT_EQ(nx_parse_node_is_const(pn), expect[i].is_const) << i;
            EXPECT_EQ(nx_parse_node_is_const_false(pn), expect[i].is_false) << i;
            EXPECT_EQ(nx_parse_node_is_const_true(pn), expect[i].is_true) << i;
            // Reset for each item so that a value from an earlier round cannot satisfy the
            // comparison further down.
            nx_obj_t num = NX_OBJ_NULL;
            EXPECT_EQ(nx_parse_node_get_number_maybe(pn, &num), expect[i].is_number) << i;
            // Conversion is tried for constants only; x and [] have no value to convert to.
            if (expect[i].is_const) {
                nx_obj_t o = nx_parse_node_convert_to_obj(pn);
                EXPECT_EQ(nx_test_print(o, PRINT_REPR), expect[i].repr) << i;
                if (expect[i].is_number) {
                    // Compares the two object values directly and not by numeric equality, so both
                    // helpers have to hand out the same object. For 2 ** 40 that means the one
                    // stored in the node.
                    EXPECT_EQ(num, o) << i;
                }
            }
        }
        // extract_list: null, a leaf, a node of another kind, a node of the kind
        nx_parse_node_t null_pn = NX_PARSE_NODE_NULL;
        nx_parse_node_t *out;
        // Null stands for an empty list, so the count is 0 and a caller's loop runs no rounds.
        EXPECT_EQ(nx_parse_node_extract_list(&null_pn, RULE_testlist_comp, &out), 0u);
        // Anything that is not a node of the wanted kind counts as a list of one. This lets
        // callers treat "a" and "a, b" alike, although the parser drops the list node for a single
        // element.
        EXPECT_EQ(nx_parse_node_extract_list(&items[13], RULE_testlist_comp, &out), 1u);
        // The one-element list is the caller's own slot, so writing through out would change the
        // tree, and out lives no longer than that slot.
        EXPECT_EQ(out, &items[13]);
        // The [] item is a struct node, but of kind atom_bracket, so it too is taken as a single
        // element and its children are not unpacked.
        EXPECT_EQ(nx_parse_node_extract_list(&items[14], RULE_testlist_comp, &out), 1u);
        EXPECT_EQ(out, &items[14]);
        // The items and out pointers all lead into the tree, so clearing comes last.
        nx_parse_tree_clear(&t);
    });
    EXPECT_EQ(exc, NX_OBJ_NULL);
}

// Fixes the bit layout that lets a node be a plain integer or a pointer. Bit 0 set marks a small
// integer; for the other leaves the low four bits name the kind and the argument sits above them.
TEST_F(ParseTest, LeafEncoding) {
    // The value is shifted left by one and bit 0 is set: -5 becomes -10, and -10 | 1 is -9, taken
    // as an unsigned word. Negative values depend on the upper bits being kept.
    EXPECT_EQ(nx_parse_node_new_small_int(-5), (nx_parse_node_t)(uintptr_t)(-10 | 1));
    // The round trip at both ends of the range shows that the shift loses no significant bit and
    // that the sign comes back.
    EXPECT_EQ(NX_PARSE_NODE_LEAF_SMALL_INT(nx_parse_node_new_small_int(NX_SMALL_INT_MIN)), NX_SMALL_INT_MIN);
    EXPECT_EQ(NX_PARSE_NODE_LEAF_SMALL_INT(nx_parse_node_new_small_int(NX_SMALL_INT_MAX)), NX_SMALL_INT_MAX);
    // The same qstr is used for the name and for the string, so the two leaves differ in their tag
    // bits only. This is how errno the name and 'errno' the literal are kept apart.
    nx_parse_node_t id = nx_parse_node_new_leaf(NX_PARSE_NODE_ID, NX_QSTR_errno);
    nx_parse_node_t str = nx_parse_node_new_leaf(NX_PARSE_NODE_STRING, NX_QSTR_errno);
    nx_parse_node_t tok = nx_parse_node_new_leaf(NX_PARSE_NODE_TOKEN, NX_TOKEN_KW_NONE);
    // The tags 0x2, 0x6 and 0xa all have bit 0 clear and bit 1 set, so none can be taken for a
    // small integer or for a pointer aligned to four bytes.
    EXPECT_EQ(id & 0xf, 0x2u);
    EXPECT_EQ(str & 0xf, 0x6u);
    EXPECT_EQ(tok & 0xf, 0xau);
    EXPECT_TRUE(NX_PARSE_NODE_IS_ID(id) && !NX_PARSE_NODE_IS_STRING(id) && !NX_PARSE_NODE_IS_SMALL_INT(id));
    EXPECT_TRUE(NX_PARSE_NODE_IS_TOKEN_KIND(tok, NX_TOKEN_KW_NONE));
    // Reading the argument removes the tag and gives back the qstr unchanged.
    EXPECT_EQ(NX_PARSE_NODE_LEAF_ARG(id), (size_t)NX_QSTR_errno);
    EXPECT_EQ(NX_PARSE_NODE_LEAF_KIND(str), (size_t)NX_PARSE_NODE_STRING);
    // For small integers the low four bits vary with the value: 3 is stored as 7 and 4 as 9. The
    // kind must therefore be decided from bit 0 alone, and not by comparing all four bits.
    EXPECT_EQ(NX_PARSE_NODE_LEAF_KIND(nx_parse_node_new_small_int(3)), (size_t)NX_PARSE_NODE_SMALL_INT);
    // Null must not count as a struct, or code that checks for a struct before following the
    // pointer would read through it.
    EXPECT_FALSE(NX_PARSE_NODE_IS_STRUCT(id) || NX_PARSE_NODE_IS_STRUCT(NX_PARSE_NODE_NULL));
}

// Pins selected entries of the tables that drive the parser. If the grammar or its generator
// changes, these numbers have to be changed with care, since rule numbers also index the action
// and offset tables.
TEST_F(ParseTest, GrammarTablesEncodeTheRules) {
    // spot checks of the generated tables against the rule table
    EXPECT_EQ(RULE_file_input, 0);
    EXPECT_EQ(RULE_yield_expr, 57);
    EXPECT_EQ(RULE_const_object, 58);
    EXPECT_EQ(RULE_yield_arg_from, 175);
    // One more than yield_arg_from at 175, so that is the last rule; the check of the table length
    // further down uses this.
    EXPECT_EQ(RULE_NUMBER_OF, 176);
    // An action word joins the rule's type, its flags and, for AND and OR rules, the number of
    // elements. For funcdef the 8 covers def, the name, both parentheses, the parameters, the
    // return annotation, the colon and the body. The blank flag goes with the trailing null seen
    // in each funcdef dump.
    EXPECT_EQ(rule_act_table[RULE_funcdef], RULE_ACT_AND | RULE_ACT_ADD_BLANK | 8);
    EXPECT_EQ(rule_act_table[RULE_atom], RULE_ACT_OR | 12);
    // List rules carry flags in place of a count, as their length is set by the input. This one
    // allows a separator at the end, which dotted_name does not.
    EXPECT_EQ(rule_act_table[RULE_testlist], RULE_ACT_LIST | RULE_ACT_LIST_WITH_END);
    EXPECT_EQ(rule_act_table[RULE_dotted_name], RULE_ACT_LIST | RULE_ACT_LIST_LIST);
    EXPECT_EQ(rule_act_table[RULE_decorators], RULE_ACT_LIST | RULE_ACT_LIST_ONE_OR_MORE);
    EXPECT_EQ(rule_act_table[RULE_power], RULE_ACT_AND | RULE_ACT_ALLOW_IDENT | 2);
    // element offsets: rules from 100 on carry an implied 256
    const uint16_t *args = &rule_arg_combined_table[rule_arg_offset_table[RULE_funcdef]];
    // Each argument is a type combined with a token or rule number, so one 16-bit entry says both
    // what to expect and whether it is optional.
    EXPECT_EQ(args[0], RULE_ARG_TOK | NX_TOKEN_KW_DEF);
    EXPECT_EQ(args[3], RULE_ARG_OPT_RULE | RULE_typedargslist);
    // Index 7 is the last of the eight elements announced in the action word.
    EXPECT_EQ(args[7], RULE_ARG_RULE | RULE_suite);
    // Rule 175 lies above the limit of 100, so 256 is added to its stored offset. Without it the
    // lookup would land 256 entries too early, in the arguments of another rule.
    const uint16_t *args2 = &rule_arg_combined_table[256 + rule_arg_offset_table[RULE_yield_arg_from]];
    EXPECT_EQ(args2[0], RULE_ARG_TOK | NX_TOKEN_KW_FROM);
    EXPECT_EQ(args2[1], RULE_ARG_RULE | RULE_test);
    // The last rule has two elements, so its offset plus 2 has to be the end of the table. This
    // catches a table that is cut short or has extra entries.
    EXPECT_EQ(256 + rule_arg_offset_table[RULE_yield_arg_from] + 2, RULE_ARG_COMBINED_TABLE_LEN);
    // Read without the extra 256, so this rule must be numbered below 100. Its alternatives are
    // the star, a parenthesised list and the bare list of names.
    const uint16_t *args3 = &rule_arg_combined_table[rule_arg_offset_table[RULE_import_from_3]];
    EXPECT_EQ(args3[0], RULE_ARG_TOK | NX_TOKEN_OP_STAR);
    EXPECT_EQ(args3[2], RULE_ARG_RULE | RULE_import_as_names);
}

// Walks down nested nodes without recursion and returns the depth.
size_t nesting_depth(nx_parse_node_t pn, size_t kind) {
    size_t depth = 0;
    // Follows child 0 as long as the kind matches. A leaf, a null or a node of another kind ends
    // the walk, so the innermost [] with its null child is still counted: "[[]]" gives 2.
    while (NX_PARSE_NODE_IS_STRUCT_KIND(pn, kind)) {
        ++depth;
        pn = ((nx_parse_node_struct_t *)pn)->nodes[0];
    }
    return depth;
}

// Nested source must not make the parser recurse, or deep input would overflow the machine stack.
// Three shapes are tried: parentheses that leave no nodes, lists that leave one node per level,
// and minus signs that fold at each level.
TEST_F(ParseBigTest, DeepNestingNeedsNoMachineStack) {
    // thousands of levels: the rule and result stacks grow on the heap
    const size_t depth = 3000;
    // Each pair of parentheses around a single expression disappears, so 3000 levels reduce to the
    // bare name.
    std::string parens = std::string(depth, '(') + "x" + std::string(depth, ')');
    EXPECT_EQ(parse_text(parens, EVAL).tree, "x");
    std::string lists = std::string(depth, '[') + std::string(depth, ']');
    nx_obj_t exc = nx_test_catch_call([&]() {
        nx_lexer_t *lex = nx_lexer_new_from_str_len(NX_QSTR__lt_stdin_gt_, lists.data(), lists.size(), 0);
        nx_parse_tree_t t = nx_parse(lex, EVAL);
        // Child 0 of the eval_input root is the expression. The levels are counted with a loop and
        // not by dumping the tree, so the check itself adds no call depth.
        EXPECT_EQ(nesting_depth(((nx_parse_node_struct_t *)t.root)->nodes[0], RULE_atom_bracket), depth);
        nx_parse_tree_clear(&t);
    });
    EXPECT_EQ(exc, NX_OBJ_NULL);
    // The signs cancel in pairs, so the result is 1 because depth is even; an odd depth would give
    // -1.
    std::string negs = std::string(depth, '-') + "1";
    EXPECT_EQ(parse_text(negs, EVAL).tree, "1");
}

// Builds source and expected dump side by side, two statements per round and 800 in all, and
// compares the whole text. A node overwritten or lost when storage moves from one chunk to the
// next would show as a difference somewhere in it.
TEST_F(ParseBigTest, ManyStatementsSpanManyChunks) {
    // every statement keeps its own nodes while chunks are grown, retired
    // and (for constant tuples) given back
    std::string src;
    std::string expect = "file_input_2(";
    for (int i = 0; i < 400; ++i) {
        std::string n = std::to_string(i);
        // For i = 7 this is x7 = (7.5, 7 * 2, (1.5 * 2, y7)). The name y7 keeps both tuples as
        // nodes while their arithmetic still folds to 14 and 3.0.
        src += "x" + n + " = (" + n + ".5, " + n + " * 2, (1.5 * 2, y" + n + "))\n";
        // The separator goes before every round except the first; the second statement of a round
        // always has one before it and carries its comma itself.
        if (i > 0) {
            expect += ", ";
        }
        std::string half = std::to_string(i) + ".5";
        expect += "expr_stmt(x" + n + ", atom_paren(testlist_comp(const_object(" + half + "), " +
                  std::to_string(2 * i) + ", atom_paren(testlist_comp(const_object(3.0), y" + n + ")))))";
        // All members are constant here, so the inner tuple becomes (5.0, -1.5) and then the outer
        // one becomes a single object. The nodes built for the members on the way are no longer
        // needed, which exercises giving storage back between statements that keep theirs.
        src += "t" + n + " = (" + n + ".25, (2.5 * 2, -1.5), 'k')\n";
        expect += ", expr_stmt(t" + n + ", const_object((" + n + ".25, (5.0, -1.5), 'k')))";
    }
    expect += ")";
    // The source is parsed in one call, so the nodes of all statements exist together when the
    // tree is dumped.
    Parsed r = parse_text(src, FILE);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.tree, expect);
}

// Looks at the chunk list itself: the sum of the chunk sizes must equal the size of the nodes, so
// unused room at the end of a chunk is not kept. The number of chunks is left open, because it
// depends on where the heap places other objects.
TEST_F(ParseBigTest, ChunksAreRetiredShrunkAndFreed) {
    // string objects allocated between nodes can stop a chunk from growing
    // in place, so a long module may spread over several chunks
    std::string src;
    for (int i = 0; i < 300; ++i) {
        // For i = 7 the line reads f(7.5, 'a long string number 7', x7). The text is over ten
        // bytes and new, so each line allocates a string object between its nodes, next to the
        // float.
        src += "f(" + std::to_string(i) + ".5, 'a long string number " + std::to_string(i) + "', x" +
               std::to_string(i) + ")\n";
    }
    nx_obj_t exc = nx_test_catch_call([&]() {
        nx_lexer_t *lex = nx_lexer_new_from_str_len(NX_QSTR__lt_stdin_gt_, src.data(), src.size(), 0);
        nx_parse_tree_t t = nx_parse(lex, FILE);
        // The expected byte total assumes 4-byte nodes: a struct takes 8 bytes plus 4 per child,
        // so arglist with three children takes 20, and the nodes of one call add up to 88. The
        // closing list node adds 8 bytes and 4 for each of the 300 statements. Adding an argument
        // to the generated line changes these numbers.
        size_t chunks = 0, bytes = 0;
        // Follows the links from t.chunk until null. This must happen before the clear, which
        // releases the chunks being walked.
        for (nx_parse_chunk_t *c = t.chunk; c != NULL; c = c->union_.next) {
            ++chunks;
            bytes += c->alloc;
            EXPECT_GT(c->alloc, 0u);
            // A chunk is an array of node-sized slots, so its size must divide evenly.
            EXPECT_EQ(c->alloc % sizeof(nx_parse_node_t), 0u);
        }
        EXPECT_GE(chunks, 1u);
        // retired chunks keep exactly their nodes: per statement expr_stmt,
        // atom_expr_normal, trailer_paren, arglist and two const_object nodes
        // (16 + 16 + 12 + 20 + 12 + 12 bytes), then the file_input_2 node
        EXPECT_EQ(bytes, 300u * 88u + 8u + 300u * 4u);
        nx_parse_node_t *stmts;
        EXPECT_EQ(nx_parse_node_extract_list(&t.root, RULE_file_input_2, &stmts), 300u);
        // The last statement is checked in full to show that shrinking the chunks did not cut off
        // or move nodes still in use.
        EXPECT_EQ(node_text(stmts[299]),
                  "expr_stmt(atom_expr_normal(f, trailer_paren(arglist(const_object(299.5), "
                  "const_object('a long string number 299'), x299))), null)");
        nx_parse_tree_clear(&t);
        // Clearing resets both fields, so a cleared tree looks empty and not like one that still
        // owns chunks.
        EXPECT_EQ(t.chunk, nullptr);
        EXPECT_EQ(t.root, (nx_parse_node_t)NX_PARSE_NODE_NULL);
    });
    EXPECT_EQ(exc, NX_OBJ_NULL);
}

// ---- Constant folding compared with CPython --------------------------------------

struct FoldCase {
    // An expression parsed as eval input, so it has to be a single expression and not a statement.
    const char *src;
    // Kept as decimal text so that results of any size can be compared without big-integer support
    // in the test.
    const char *value;  // the folded integer, or NULL: not folded (raises at run time)
};

#include "data/parse/fold_cases.inc"

// Checks folding against a table of expected values. It covers two things at once: that the value
// is right, and that it is stored in the right form, a leaf when it fits a small integer and an
// object otherwise.
TEST_F(ParseBigTest, IntegerFoldingMatchesCPython) {
    for (const FoldCase &c : fold_cases) {
        Parsed r = parse_text(c.src, EVAL);
        // Stops the whole test at the first source that raises, because folding must leave a
        // failing operation in place and not report it while parsing.
        ASSERT_EQ(r.error, "") << c.src;
        // Two checks are needed for an unfolded row. Not starting with const_object( rules out a
        // large folded value, and containing a parenthesis rules out a small one, which would
        // print as bare digits. What remains is an operator node such as term(1, /, 0).
        if (c.value == nullptr) {
            // an operator node at the top, not a value
            EXPECT_NE(r.tree.rfind("const_object(", 0), 0u) << c.src << " -> " << r.tree;
            EXPECT_NE(r.tree.find('('), std::string::npos) << c.src << " -> " << r.tree;
        } else {
            std::string v = c.value;
            // The length test comes first because std::stoll throws on text beyond its range; at
            // most 11 characters fit easily. "-1073741824" has 11 and, per the Simplifications
            // rows, is still a leaf, while "2147483648" passes the length test but fails the range
            // test and is expected as const_object.
            bool small = v.size() < 12 && std::stoll(v) >= NX_SMALL_INT_MIN && std::stoll(v) <= NX_SMALL_INT_MAX;
            EXPECT_EQ(r.tree, small ? v : "const_object(" + v + ")") << c.src;
        }
    }
}

// ---- Accept/reject compared with CPython -------------------------------------------

struct CorpusCase {
    const char *src;
    bool valid;
};

#include "data/parse/corpus_cases.inc"

// Compares acceptance only, not tree shapes, over whole programs parsed as file input. Errors
// found later, when a tree is compiled, are outside this test, so a row must be judged by what the
// parser alone decides.
TEST_F(ParseBigTest, CorpusAcceptRejectMatchesCPython) {
    for (const CorpusCase &c : corpus_cases) {
        Parsed r = parse_text(c.src, FILE);
        if (c.valid) {
            EXPECT_EQ(r.error, "") << c.src;
        } else {
            // An empty error here means that the parser accepted a program it should refuse.
            EXPECT_NE(r.error, "") << c.src;
            // rejected with one of the parser's own errors, not a crash of another kind
            bool known = r.error.rfind("SyntaxError: ", 0) == 0 || r.error.rfind("IndentationError: ", 0) == 0;
            // The message must begin with one of the two type names. A MemoryError or some other
            // exception would also be non-empty and pass the check above, so it has to be ruled
            // out here.
            EXPECT_TRUE(known) << c.src << " -> " << r.error;
        }
    }
}

}  // namespace
