// The table-driven parser. Rules are popped from an explicit rule stack and
// their results collected on a result stack; a finished rule turns its
// results into one node (push_result_rule), simplifying as it goes.
#include <string.h>

#include "py/parse.h"

#include "py/moderrno.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

#include "genhdr/grammar_tables.generated.inc"

// Turns a lexer's token stream into a parse tree without recursing: nx_parse pops a rule, advances
// it by table until it needs a sub-rule, and pushes both back with the position to resume from. A
// rule that fails before matching anything sets the backtrack flag, which the rule waiting below
// it reads when it resumes. Finished rules leave nodes on the result stack, and push_result_rule
// gathers them into a parent, folding constants on the way. Nodes are carved from chunks that the
// returned tree owns, while the two stacks, the const() table and the lexer are gone when nx_parse
// returns.
typedef struct _rule_stack_t {
    // Line and rule share 32 bits: a rule id has to stay below 256, and a line number wraps at
    // 16777216.
    size_t src_line : 24;
    size_t rule_id : 8;
    size_t arg_i;  // the next element to try
} rule_stack_t;

// The state of one parse. Both stacks are plain arrays with a separate capacity and top, so a push
// may move them, and pointers into them must not be kept across one.
typedef struct _parser_t {
    size_t rule_stack_alloc;
    size_t rule_stack_top;
    rule_stack_t *rule_stack;

    size_t result_stack_alloc;
    size_t result_stack_top;
    nx_parse_node_t *result_stack;

    nx_lexer_t *lexer;
    nx_parse_tree_t tree;
    // The chunk being filled. It is not yet in tree.chunk, because its union holds the fill level
    // until retire_chunk replaces that with the list link.
    nx_parse_chunk_t *cur_chunk;

    nx_map_t consts;  // identifier qstr -> value declared with const()
    nx_parse_input_kind_t input_kind;
} parser_t;

// Frees the lexer when an exception leaves the parser (and, run by hand,
// when the parse succeeds).
typedef struct _parse_lexer_guard_t {
    nlr_jump_callback_node_t node;  // first: the callback receives its address
    nx_lexer_t *lexer;
} parse_lexer_guard_t;

// Runs as the jump callback. The guard's pointer is cleared before the free, so the guard never
// holds a freed lexer.
static void parse_free_lexer(void *ctx) {
    parse_lexer_guard_t *guard = (parse_lexer_guard_t *)ctx;
    nx_lexer_t *lex = guard->lexer;
    guard->lexer = NULL;
    nx_lexer_free(lex);
}

static const uint16_t *get_rule_arg(size_t rule_id) {
    size_t off = rule_arg_offset_table[rule_id];
    // Table entries leave out bit 8 of the offset, and rules from this id upwards get it added
    // back: an entry of 5 means index 5 for a low rule and 261 for a high one. The scheme needs
    // offsets that grow with the rule id.
    if (rule_id >= RULE_ARG_OFFSET_HIGH_RULE) {
        off |= 0x100;
    }
    return &rule_arg_combined_table[off];
}

// ---- Errors ---------------------------------------------------------------------

NX_NORETURN static void raise_with_traceback(parser_t *parser, nx_obj_t exc, size_t line) {
    // The position is attached before raising, because the raise unwinds out of nx_parse and its
    // jump callback then frees the lexer read here.
    nx_obj_exception_add_traceback(exc, parser->lexer->source_name, line, NX_QSTRnull);
    nlr_raise(exc);
}

// The error for the current token: unexpected indent, bad dedent, malformed
// f-string, or plain invalid syntax.
NX_NORETURN static void raise_syntax_error(parser_t *parser) {
    nx_lexer_t *lex = parser->lexer;
    nx_obj_t exc;
    // The parser moves on only past tokens it has matched, so the current token is the first one
    // that fitted nowhere, and its kind picks the message.
    switch (lex->tok_kind) {
        case NX_TOKEN_INDENT:
            exc = nx_obj_new_exception_msg(&nx_type_IndentationError, NX_ERROR_TEXT("unexpected indent"));
            break;
        case NX_TOKEN_DEDENT_MISMATCH:
            exc = nx_obj_new_exception_msg(&nx_type_IndentationError,
                                           NX_ERROR_TEXT("unindent doesn't match any outer indent level"));
            break;
        case NX_TOKEN_MALFORMED_FSTRING:
            exc = nx_obj_new_exception_msg(&nx_type_SyntaxError, NX_ERROR_TEXT("malformed f-string"));
            break;
        default:
            exc = nx_obj_new_exception_msg(&nx_type_SyntaxError, NX_ERROR_TEXT("invalid syntax"));
            break;
    }
    raise_with_traceback(parser, exc, lex->tok_line);
}

// ---- Stacks -----------------------------------------------------------------------

static void push_rule(parser_t *parser, size_t src_line, size_t rule_id, size_t arg_i) {
    if (parser->rule_stack_top >= parser->rule_stack_alloc) {
        size_t new_alloc = parser->rule_stack_alloc + NIMBEX_ALLOC_PARSE_RULE_INC;
        parser->rule_stack = m_renew(rule_stack_t, parser->rule_stack, parser->rule_stack_alloc, new_alloc);
        parser->rule_stack_alloc = new_alloc;
    }
    // Taken after the growth above, since m_renew may have moved the array.
    rule_stack_t *rs = &parser->rule_stack[parser->rule_stack_top++];
    rs->src_line = src_line;
    rs->rule_id = rule_id;
    rs->arg_i = arg_i;
}

static void push_rule_from_arg(parser_t *parser, size_t arg) {
    // The sub-rule starts at its first element and remembers the current token's line, so a node
    // built much later still carries the line on which its construct began.
    push_rule(parser, parser->lexer->tok_line, arg & RULE_ARG_ARG_MASK, 0);
}

static size_t pop_rule(parser_t *parser, size_t *arg_i, size_t *src_line) {
    // The slot is only given up, not cleared, and the next push overwrites it. That is why
    // position and line are copied out for the caller, who pushes the rule again if it is not
    // finished.
    parser->rule_stack_top -= 1;
    rule_stack_t *rs = &parser->rule_stack[parser->rule_stack_top];
    *arg_i = rs->arg_i;
    *src_line = rs->src_line;
    return rs->rule_id;
}

// The rule n entries below the top of the rule stack, or RULE_NUMBER_OF.
static size_t peek_rule(parser_t *parser, size_t n) {
    // While a rule is being finished it is already popped, so n = 0 is its parent and n = 1 its
    // grandparent. RULE_NUMBER_OF matches no real rule, so comparisons near the bottom of the
    // stack simply fail.
    if (parser->rule_stack_top <= n) {
        return RULE_NUMBER_OF;
    }
    return parser->rule_stack[parser->rule_stack_top - 1 - n].rule_id;
}

static void push_result_node(parser_t *parser, nx_parse_node_t pn) {
    // NX_PARSE_NODE_NULL is pushed like any other node: an absent optional element still takes a
    // slot, which keeps children at fixed positions.
    if (parser->result_stack_top >= parser->result_stack_alloc) {
        size_t new_alloc = parser->result_stack_alloc + NIMBEX_ALLOC_PARSE_RESULT_INC;
        parser->result_stack =
            m_renew(nx_parse_node_t, parser->result_stack, parser->result_stack_alloc, new_alloc);
        parser->result_stack_alloc = new_alloc;
    }
    parser->result_stack[parser->result_stack_top++] = pn;
}

static nx_parse_node_t pop_result(parser_t *parser) {
    NX_ASSERT(parser->result_stack_top > 0);
    return parser->result_stack[--parser->result_stack_top];
}

// The result n entries below the top.
static nx_parse_node_t peek_result(parser_t *parser, size_t n) {
    NX_ASSERT(parser->result_stack_top > n);
    // Operands are pushed in source order, so the first of num_args sits at n = num_args - 1 and
    // the last at n = 0.
    return parser->result_stack[parser->result_stack_top - 1 - n];
}

// ---- Chunks ---------------------------------------------------------------------

// Retires the current chunk: shrinks it to its used size and links it into
// the tree's chunk list.
static void retire_chunk(parser_t *parser) {
    nx_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk == NULL) {
        return;
    }
    // Read before linking, because used and next share the union and setting next destroys the
    // fill level.
    size_t used = chunk->union_.used;
    (void)m_realloc_maybe(chunk, sizeof(nx_parse_chunk_t) + used, false);
    chunk->alloc = used;
    chunk->union_.next = parser->tree.chunk;
    parser->tree.chunk = chunk;
    parser->cur_chunk = NULL;
}

// num_bytes (a multiple of the word size) carved from the current chunk,
// which grows in place if it can; otherwise a new chunk is started.
static void *parser_alloc(parser_t *parser, size_t num_bytes) {
    nx_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk != NULL && chunk->union_.used + num_bytes > chunk->alloc) {
        // Grows by the full request, not just by the shortfall: with alloc 128, used 120 and 16
        // bytes wanted, grown is 144 and 8 bytes stay spare. The chunk must grow where it is, as
        // nodes already point into it.
        size_t grown = nx_size_mul_add(1, chunk->alloc, num_bytes);
        if (m_realloc_maybe(chunk, nx_size_mul_add(1, sizeof(nx_parse_chunk_t), grown), false) != NULL) {
            chunk->alloc = grown;
        } else {
            retire_chunk(parser);
            chunk = NULL;
        }
    }
    // Reached with no chunk both on the first allocation and after a failed growth. A request
    // above the usual chunk size gets a chunk of exactly its own size.
    if (chunk == NULL) {
        size_t alloc = num_bytes > NIMBEX_ALLOC_PARSE_CHUNK_INIT ? num_bytes : NIMBEX_ALLOC_PARSE_CHUNK_INIT;
        chunk = (nx_parse_chunk_t *)m_malloc(nx_size_mul_add(1, sizeof(nx_parse_chunk_t), alloc));
        chunk->alloc = alloc;
        chunk->union_.used = 0;
        parser->cur_chunk = chunk;
    }
    uint8_t *ret = chunk->data + chunk->union_.used;
    chunk->union_.used += num_bytes;
    return ret;
}

static size_t struct_node_bytes(size_t num_nodes) {
    // The header plus one word per child. Allocation and parser_free_parse_node_struct both use
    // this, and must, since the free recognises the last node by its computed end.
    return nx_size_mul_add(sizeof(nx_parse_node_t), num_nodes, sizeof(nx_parse_node_struct_t));
}

// Gives a consumed structure node's bytes back, but only when the node is
// the last thing carved from the current chunk: one lying further inside
// would take the nodes after it along.
static void parser_free_parse_node_struct(parser_t *parser, nx_parse_node_struct_t *pns) {
    nx_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk == NULL) {
        return;
    }
    uint8_t *p = (uint8_t *)pns;
    uint8_t *used_end = chunk->data + chunk->union_.used;
    size_t num_bytes = struct_node_bytes(NX_PARSE_NODE_STRUCT_NUM_NODES(pns));
    // A node in an already retired chunk fails the range tests, and one followed by other nodes
    // fails the end test. Either way its bytes just stay until the tree is cleared.
    if (p >= chunk->data && p < used_end && p + num_bytes == used_end) {
        chunk->union_.used -= num_bytes;
    }
}

static nx_parse_node_struct_t *make_struct_node(parser_t *parser, size_t src_line, size_t kind,
                                                size_t num_nodes) {
    nx_parse_node_struct_t *pns = (nx_parse_node_struct_t *)parser_alloc(parser, struct_node_bytes(num_nodes));
    pns->source_line = (uint32_t)src_line;
    // The kind takes the low 8 bits and the child count the bits above: kind 5 with 3 children is
    // stored as 5 + 768 = 773. The child slots are still unset here, and the caller has to fill
    // every one.
    pns->kind_num_nodes = (uint32_t)(kind | (num_nodes << 8));
    return pns;
}

static nx_parse_node_t make_node_const_object(parser_t *parser, size_t src_line, nx_obj_t obj) {
    nx_parse_node_struct_t *pns = make_struct_node(parser, src_line, RULE_const_object, 1);
    // This slot holds an object word, not a parse node, so code that walks children must check for
    // RULE_const_object first.
    pns->nodes[0] = (nx_parse_node_t)obj;
    return (nx_parse_node_t)pns;
}

// A small integer as a leaf, anything else in a const_object node.
static nx_parse_node_t make_node_const_object_optimised(parser_t *parser, size_t src_line, nx_obj_t obj) {
    if (nx_obj_is_small_int(obj)) {
        return nx_parse_node_new_small_int(NX_OBJ_SMALL_INT_VALUE(obj));
    }
    return make_node_const_object(parser, src_line, obj);
}

// ---- Constant nodes ---------------------------------------------------------------

bool nx_parse_node_is_const(nx_parse_node_t pn) {
    // Nodes accepted here are exactly those nx_parse_node_convert_to_obj can turn into an object;
    // a new kind of constant has to be added to both.
    if (NX_PARSE_NODE_IS_SMALL_INT(pn) || NX_PARSE_NODE_IS_STRING(pn)) {
        return true;
    }
    if (NX_PARSE_NODE_IS_TOKEN(pn)) {
        size_t tok = NX_PARSE_NODE_LEAF_ARG(pn);
        return tok == NX_TOKEN_ELLIPSIS || tok == NX_TOKEN_KW_FALSE || tok == NX_TOKEN_KW_NONE ||
               tok == NX_TOKEN_KW_TRUE;
    }
    if (NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_const_object)) {
        return true;
    }
    // Empty parentheses are the last constant form: an atom_paren whose child is null, standing
    // for the empty tuple.
    return NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_atom_paren) &&
           NX_PARSE_NODE_IS_NULL(((nx_parse_node_struct_t *)pn)->nodes[0]);
}

nx_obj_t nx_parse_node_convert_to_obj(nx_parse_node_t pn) {
    NX_ASSERT(nx_parse_node_is_const(pn));
    if (NX_PARSE_NODE_IS_SMALL_INT(pn)) {
        return NX_OBJ_NEW_SMALL_INT(NX_PARSE_NODE_LEAF_SMALL_INT(pn));
    }
    if (NX_PARSE_NODE_IS_STRING(pn)) {
        return NX_OBJ_NEW_QSTR(NX_PARSE_NODE_LEAF_ARG(pn));
    }
    if (NX_PARSE_NODE_IS_TOKEN(pn)) {
        switch (NX_PARSE_NODE_LEAF_ARG(pn)) {
            case NX_TOKEN_ELLIPSIS:
                return nx_const_ellipsis;
            case NX_TOKEN_KW_FALSE:
                return nx_const_false;
            case NX_TOKEN_KW_NONE:
                return nx_const_none;
            // nx_parse_node_is_const lets through only four tokens, so True is all that is left.
            default:
                return nx_const_true;
        }
    }
    nx_parse_node_struct_t *pns = (nx_parse_node_struct_t *)pn;
    if (NX_PARSE_NODE_STRUCT_KIND(pns) == RULE_const_object) {
        return (nx_obj_t)pns->nodes[0];
    }
    // Of the structure kinds that count as constant, only the empty atom_paren remains.
    return nx_const_empty_tuple;
}

bool nx_parse_node_is_const_false(nx_parse_node_t pn) {
    // A node that is not constant is neither const-false nor const-true, so a false answer from
    // one test does not imply a true one from the other.
    return nx_parse_node_is_const(pn) && !nx_obj_is_true(nx_parse_node_convert_to_obj(pn));
}

bool nx_parse_node_is_const_true(nx_parse_node_t pn) {
    return nx_parse_node_is_const(pn) && nx_obj_is_true(nx_parse_node_convert_to_obj(pn));
}

bool nx_parse_node_get_number_maybe(nx_parse_node_t pn, nx_obj_t *o) {
    // Only integers and floats count as numbers here: strings and the keyword tokens, True among
    // them, give false and leave *o unset. Callers must test the result before using the value.
    if (NX_PARSE_NODE_IS_SMALL_INT(pn)) {
        *o = NX_OBJ_NEW_SMALL_INT(NX_PARSE_NODE_LEAF_SMALL_INT(pn));
        return true;
    }
    if (NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_const_object)) {
        nx_obj_t obj = (nx_obj_t)((nx_parse_node_struct_t *)pn)->nodes[0];
        if (nx_obj_is_int(obj) || nx_obj_is_float(obj)) {
            *o = obj;
            return true;
        }
    }
    return false;
}

size_t nx_parse_node_extract_list(nx_parse_node_t *pn, size_t pn_kind, nx_parse_node_t **nodes) {
    // Lets callers loop over a list without knowing whether the parser collapsed it: null gives no
    // items, a node of pn_kind gives its children, and anything else is a list of one. In that
    // last case *nodes is pn itself, so it is valid only as long as the caller's variable.
    if (NX_PARSE_NODE_IS_NULL(*pn)) {
        *nodes = NULL;
        return 0;
    }
    if (NX_PARSE_NODE_IS_LEAF(*pn)) {
        *nodes = pn;
        return 1;
    }
    nx_parse_node_struct_t *pns = (nx_parse_node_struct_t *)(*pn);
    if (NX_PARSE_NODE_STRUCT_KIND(pns) != pn_kind) {
        *nodes = pn;
        return 1;
    }
    *nodes = pns->nodes;
    return NX_PARSE_NODE_STRUCT_NUM_NODES(pns);
}

// ---- Tokens -------------------------------------------------------------------------

// Number conversion raises SyntaxError for malformed literals: give it the
// token's position when the number parser did not.
typedef enum { NUM_INTEGER, NUM_DECIMAL } num_kind_t;

static nx_obj_t parse_number_token(parser_t *parser, num_kind_t kind) {
    nx_lexer_t *lex = parser->lexer;
    nlr_buf_t nlr;
    // Both paths out of the conversion have to be handled: a normal return must pop the handler,
    // which lives in this stack frame, and a raise ends up below and is passed on.
    if (nlr_push(&nlr) == 0) {
        nx_obj_t o = kind == NUM_INTEGER ? nx_parse_num_integer(lex->vstr.buf, lex->vstr.len, 0, lex)
                                         : nx_parse_num_decimal(lex->vstr.buf, lex->vstr.len, true, false, lex);
        nlr_pop();
        return o;
    }
    nx_obj_t exc = (nx_obj_t)nlr.ret_val;
    if (nx_obj_exception_match(exc, NX_OBJ_FROM_PTR(&nx_type_SyntaxError))) {
        size_t n;
        size_t *values;
        nx_obj_exception_get_traceback(exc, &n, &values);
        // An empty traceback means the exception has no position yet. One that is already there is
        // kept, being the number parser's own.
        if (n == 0) {
            nx_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, NX_QSTRnull);
        }
    }
    nlr_jump(exc);
}

static void push_result_token(parser_t *parser, size_t rule_id) {
    nx_lexer_t *lex = parser->lexer;
    nx_parse_node_t pn;
    switch (lex->tok_kind) {
        case NX_TOKEN_NAME: {
            qstr id = qstr_from_strn(lex->vstr.buf, lex->vstr.len);
            nx_map_elem_t *elem = NULL;
            if (rule_id == RULE_atom) {
                elem = nx_map_lookup(&parser->consts, NX_OBJ_NEW_QSTR(id), NX_MAP_LOOKUP);
            }
            if (elem != NULL) {
                pn = make_node_const_object_optimised(parser, lex->tok_line, elem->value);
            } else {
                pn = nx_parse_node_new_leaf(NX_PARSE_NODE_ID, id);
            }
            break;
        }
        case NX_TOKEN_INTEGER:
            pn = make_node_const_object_optimised(parser, lex->tok_line, parse_number_token(parser, NUM_INTEGER));
            break;
        case NX_TOKEN_FLOAT_OR_IMAG:
            pn = make_node_const_object(parser, lex->tok_line, parse_number_token(parser, NUM_DECIMAL));
            break;
        case NX_TOKEN_STRING: {
            // Short strings are interned; a long one only reuses an existing
            // qstr, so long doc strings never fill the pools.
            qstr q;
            if (lex->vstr.len <= NIMBEX_ALLOC_PARSE_INTERN_STRING_LEN) {
                q = qstr_from_strn(lex->vstr.buf, lex->vstr.len);
            } else {
                q = qstr_find_strn(lex->vstr.buf, lex->vstr.len);
            }
            if (q != NX_QSTRnull) {
                pn = nx_parse_node_new_leaf(NX_PARSE_NODE_STRING, q);
            } else {
                // the lexer has checked the text is valid UTF-8
                nx_obj_t o = nx_obj_new_str_copy(&nx_type_str, (const uint8_t *)lex->vstr.buf, lex->vstr.len);
                pn = make_node_const_object(parser, lex->tok_line, o);
            }
            break;
        }
        case NX_TOKEN_BYTES: {
            nx_obj_t o = nx_obj_new_bytes((const uint8_t *)lex->vstr.buf, lex->vstr.len);
            pn = make_node_const_object(parser, lex->tok_line, o);
            break;
        }
        default:
            pn = nx_parse_node_new_leaf(NX_PARSE_NODE_TOKEN, lex->tok_kind);
            break;
    }
    push_result_node(parser, pn);
}

// ---- Folding ------------------------------------------------------------------------

// Integer results are folded only up to this many bits: a larger constant
// costs the compiler time and the program memory for a value it may never
// use (`10 ** 2 ** 64` in a function that is never called), so it is left
// to run time.
#define FOLD_MAX_INT_BITS (1024)

static uint64_t int_bits(nx_obj_t o) {
    mpz_t temp;
    mpz_dig_t temp_dig[MPZ_NUM_DIG_FOR_INT];
    return mpz_bit_length(nx_obj_int_get_mpz(o, &temp, temp_dig));
}

// Whether lhs op rhs has more than FOLD_MAX_INT_BITS bits for certain, from
// a lower bound on its size, so that such a result is never computed. Only
// the operations that grow faster than by a bit need it.
static bool fold_result_surely_too_big(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs) {
    if (!nx_obj_is_int(lhs) || !nx_obj_is_int(rhs)) {
        return false;  // float operands give floats
    }
    uint64_t lbits = int_bits(lhs);
    if (lbits == 0) {
        return false;  // zero stays zero
    }
    switch (op) {
        case NX_BINARY_OP_MULTIPLY: {
            uint64_t rbits = int_bits(rhs);
            return rbits != 0 && lbits + rbits - 1 > FOLD_MAX_INT_BITS;
        }
        case NX_BINARY_OP_LSHIFT:
        case NX_BINARY_OP_POWER: {
            if (nx_obj_int_sign(rhs) < 0 || (op == NX_BINARY_OP_POWER && lbits == 1)) {
                return false;  // an error or a float; 1 and -1 stay small
            }
            if (int_bits(rhs) > 32) {
                return true;
            }
            uint64_t count = (uint64_t)nx_obj_get_int_truncated(rhs) & 0xffffffffu;
            uint64_t bits = op == NX_BINARY_OP_LSHIFT ? lbits + count : (lbits - 1) * count + 1;
            return bits > FOLD_MAX_INT_BITS;
        }
        default:
            return false;
    }
}

// A folded value is kept only when it is an integer of at most
// FOLD_MAX_INT_BITS bits or a float (a complex result, say, is left to run
// time).
static bool is_foldable_result(nx_obj_t r) {
    return (nx_obj_is_int(r) && int_bits(r) <= FOLD_MAX_INT_BITS) || nx_obj_is_float(r);
}

// lhs op rhs, or false if it raises or gives a result that is not folded.
static bool fold_binary_op(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs, nx_obj_t *result) {
    if (fold_result_surely_too_big(op, lhs, rhs)) {
        return false;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nx_obj_t r = nx_binary_op(op, lhs, rhs);
        nlr_pop();
        if (!is_foldable_result(r)) {
            return false;
        }
        *result = r;
        return true;
    }
    return false;
}

static bool fold_unary_op(nx_unary_op_t op, nx_obj_t arg, nx_obj_t *result) {
    nlr_buf_t nlr;
    // Same protocol as fold_binary_op: false leaves *result alone, and the caller then keeps the
    // unfolded nodes.
    if (nlr_push(&nlr) == 0) {
        nx_obj_t r = nx_unary_op(op, arg);
        nlr_pop();
        if (!is_foldable_result(r)) {
            return false;
        }
        *result = r;
        return true;
    }
    return false;
}

// The value of errno.NAME for the errno module's numbers; false for any
// other name. A plain walk of a constant table: it cannot raise.
static bool errno_lookup(qstr name, nx_obj_t *value) {
    nx_obj_t key = NX_OBJ_NEW_QSTR(name);
    const size_t n = sizeof(nx_errno_errorcode_table) / sizeof(nx_errno_errorcode_table[0]);
    for (size_t i = 0; i < n; ++i) {
        // The table maps numbers to names, so this searches it backwards, by value. Interned
        // strings with the same text are the same object word, so == is enough.
        if (nx_errno_errorcode_table[i].value == key) {
            *value = nx_errno_errorcode_table[i].key;
            return true;
        }
    }
    return false;
}

// `or`/`and`: drops operands that cannot decide the result, stops at one
// that does. Returns true when the operands left were built into a node or
// reduced to one.
static bool fold_logical_constants(parser_t *parser, size_t rule_id, size_t src_line, size_t *num_args) {
    if (rule_id != RULE_or_test && rule_id != RULE_and_test) {
        return false;
    }
    size_t k = *num_args;
    // base[0] is the first operand in source order. The loop packs the kept operands towards it,
    // and as kept never passes j, no operand is overwritten before it has been read.
    nx_parse_node_t *base = &parser->result_stack[parser->result_stack_top - k];
    size_t kept = 0;
    for (size_t j = 0; j < k; ++j) {
        nx_parse_node_t pn = base[j];
        base[kept] = pn;
        // The last operand is kept whatever its value, because it is the result when nothing
        // before it decides.
        if (j == k - 1) {
            ++kept;
            break;
        }
        bool decides = rule_id == RULE_or_test ? nx_parse_node_is_const_true(pn) : nx_parse_node_is_const_false(pn);
        bool neutral = rule_id == RULE_or_test ? nx_parse_node_is_const_false(pn) : nx_parse_node_is_const_true(pn);
        // For `0 or x or 5 or y`, 0 is neutral and dropped, x is kept, and 5 decides, so it is
        // kept and ends the loop. That leaves `x or 5`, and y is cut off below.
        if (decides) {
            ++kept;
            break;
        }
        if (!neutral) {
            ++kept;
        }
    }
    parser->result_stack_top -= k - kept;
    *num_args = kept;
    (void)src_line;
    // Only a single remaining operand is finished here, as when `0 or x` becomes x. With more, the
    // caller goes on to build the node from the reduced *num_args.
    return kept == 1;
}

// Arithmetic on number operands; true when the value replaced the operands.
static bool fold_constants(parser_t *parser, size_t rule_id, size_t num_args) {
    nx_obj_t value;
    if (rule_id == RULE_expr || rule_id == RULE_xor_expr || rule_id == RULE_and_expr || rule_id == RULE_power) {
        // Checks every operand before computing anything. The result stack is not touched until
        // the final value is known, so any return of false leaves the operands in place for an
        // ordinary node.
        for (size_t i = 0; i < num_args; ++i) {
            if (!nx_parse_node_get_number_maybe(peek_result(parser, i), &value)) {
                return false;
            }
        }
        nx_binary_op_t op = rule_id == RULE_expr       ? NX_BINARY_OP_OR
                            : rule_id == RULE_xor_expr ? NX_BINARY_OP_XOR
                            : rule_id == RULE_and_expr ? NX_BINARY_OP_AND
                                                       : NX_BINARY_OP_POWER;
        nx_parse_node_get_number_maybe(peek_result(parser, num_args - 1), &value);
        // Folds from left to right, starting with the deepest operand: for `1 | 2 | 4` value
        // starts at 1, i = 2 brings in 2 and gives 3, and i = 1 brings in 4 and gives 7.
        for (size_t i = num_args - 1; i > 0; --i) {
            nx_obj_t rhs;
            nx_parse_node_get_number_maybe(peek_result(parser, i - 1), &rhs);
            if (!fold_binary_op(op, value, rhs, &value)) {
                return false;
            }
        }
    } else if (rule_id == RULE_shift_expr || rule_id == RULE_arith_expr || rule_id == RULE_term) {
        // operands at even distances from the far end, operator tokens between
        for (size_t i = 0; i < num_args; i += 2) {
            if (!nx_parse_node_get_number_maybe(peek_result(parser, i), &value)) {
                return false;
            }
        }
        nx_parse_node_get_number_maybe(peek_result(parser, num_args - 1), &value);
        // Each pass uses the operator just above the running value and the operand after it. For
        // `7 - 2 + 1` num_args is 5: i = 4 reads `-` and 2, giving 5, then i = 2 reads `+` and 1,
        // giving 6.
        for (size_t i = num_args - 1; i >= 2; i -= 2) {
            nx_parse_node_t tok = peek_result(parser, i - 1);
            NX_ASSERT(NX_PARSE_NODE_IS_TOKEN(tok));
            // Maps token to operation by distance, so the operator tokens from
            // NX_TOKEN_OP_DBL_LESS and the binary operations from NX_BINARY_OP_LSHIFT must stay in
            // the same order.
            nx_binary_op_t op =
                (nx_binary_op_t)(NX_BINARY_OP_LSHIFT + (NX_PARSE_NODE_LEAF_ARG(tok) - NX_TOKEN_OP_DBL_LESS));
            nx_obj_t rhs;
            nx_parse_node_get_number_maybe(peek_result(parser, i - 2), &rhs);
            if (!fold_binary_op(op, value, rhs, &value)) {
                return false;
            }
        }
    } else if (rule_id == RULE_factor_2) {
        nx_obj_t arg;
        if (!nx_parse_node_get_number_maybe(peek_result(parser, 0), &arg)) {
            return false;
        }
        // The operand is on top with its operator below it.
        size_t tok = NX_PARSE_NODE_LEAF_ARG(peek_result(parser, 1));
        nx_unary_op_t op;
        if (tok == NX_TOKEN_OP_TILDE) {
            if (!nx_obj_is_int(arg)) {
                return false;
            }
            op = NX_UNARY_OP_INVERT;
        } else if (tok == NX_TOKEN_OP_PLUS) {
            op = NX_UNARY_OP_POSITIVE;
        } else {
            NX_ASSERT(tok == NX_TOKEN_OP_MINUS);
            op = NX_UNARY_OP_NEGATIVE;
        }
        if (!fold_unary_op(op, arg, &value)) {
            return false;
        }
    } else if (rule_id == RULE_atom_expr_normal) {
        // errno.NAME
        nx_parse_node_t pn0 = peek_result(parser, 1);
        nx_parse_node_t pn1 = peek_result(parser, 0);
        // Folds only the name errno followed by a single period trailer. A name that errno_lookup
        // does not know stays an attribute load for run time.
        if (num_args != 2 || !NX_PARSE_NODE_IS_ID(pn0) || NX_PARSE_NODE_LEAF_ARG(pn0) != NX_QSTR_errno ||
            !NX_PARSE_NODE_IS_STRUCT_KIND(pn1, RULE_trailer_period)) {
            return false;
        }
        nx_parse_node_t attr = ((nx_parse_node_struct_t *)pn1)->nodes[0];
        if (!NX_PARSE_NODE_IS_ID(attr) || !errno_lookup(NX_PARSE_NODE_LEAF_ARG(attr), &value)) {
            return false;
        }
    } else {
        return false;
    }
    // Operands and operators leave the stack together and one constant takes their place.
    // Structure nodes among them are not given back; their bytes stay in the chunk.
    parser->result_stack_top -= num_args;
    push_result_node(parser, make_node_const_object_optimised(parser, 0, value));
    return true;
}

// `NAME = const(v)` (also `NAME: T = const(v)`): records v under NAME.
// Returns true when the statement was replaced by a pass statement.
static bool declare_const(parser_t *parser, size_t num_args) {
    if (num_args != 2) {
        return false;
    }
    // Results are the target and, on top, what follows it. A plain assignment's value has already
    // collapsed to itself, so pn1 may be the const(...) call directly.
    nx_parse_node_t pn0 = peek_result(parser, 1);
    nx_parse_node_t pn1 = peek_result(parser, 0);
    if (!NX_PARSE_NODE_IS_ID(pn0) || NX_PARSE_NODE_IS_STRUCT_KIND(pn1, RULE_expr_stmt_augassign) ||
        NX_PARSE_NODE_IS_STRUCT_KIND(pn1, RULE_expr_stmt_assign_list)) {
        return false;
    }
    nx_parse_node_t pn_value = pn1;
    if (NX_PARSE_NODE_IS_STRUCT_KIND(pn1, RULE_annassign)) {
        // In an annotated assignment the value is the second child, after the annotation.
        pn_value = ((nx_parse_node_struct_t *)pn1)->nodes[1];
    }
    if (!NX_PARSE_NODE_IS_STRUCT_KIND(pn_value, RULE_atom_expr_normal)) {
        return false;
    }
    nx_parse_node_struct_t *pns_call = (nx_parse_node_struct_t *)pn_value;
    // The call must be the bare name const with one parenthesised trailer; anything longer is an
    // ordinary expression.
    if (NX_PARSE_NODE_STRUCT_NUM_NODES(pns_call) != 2 || !NX_PARSE_NODE_IS_ID(pns_call->nodes[0]) ||
        NX_PARSE_NODE_LEAF_ARG(pns_call->nodes[0]) != NX_QSTR_const ||
        !NX_PARSE_NODE_IS_STRUCT_KIND(pns_call->nodes[1], RULE_trailer_paren)) {
        return false;
    }
    nx_parse_node_t pn_arg = ((nx_parse_node_struct_t *)pns_call->nodes[1])->nodes[0];
    // Children finish before their parent, so the argument is already folded: `const(1 << 4)`
    // arrives here as 16. What is still not constant is an error, not a call left for run time.
    if (!nx_parse_node_is_const(pn_arg)) {
        nx_obj_t exc = nx_obj_new_exception_msg(&nx_type_SyntaxError, NX_ERROR_TEXT("not a constant"));
        raise_with_traceback(parser, exc, pns_call->source_line);
    }
    qstr id = NX_PARSE_NODE_LEAF_ARG(pn0);
    nx_obj_t value = nx_parse_node_convert_to_obj(pn_arg);
    // A name is declared once: later uses of it as a target were already
    // replaced by its value.
    nx_map_lookup(&parser->consts, NX_OBJ_NEW_QSTR(id), NX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    if (qstr_str(id)[0] == '_') {
        // private: nothing is stored at run time
        parser->result_stack_top -= 2;
        // The statement still has to leave one node for its parent, hence an empty pass_stmt.
        nx_parse_node_struct_t *pns = make_struct_node(parser, 0, RULE_pass_stmt, 0);
        push_result_node(parser, (nx_parse_node_t)pns);
        return true;
    }
    // A public name is still stored at run time, but the call gives way to its value and the
    // caller builds the assignment as usual. In the annotated form the whole annassign is
    // replaced, which drops the annotation.
    parser->result_stack[parser->result_stack_top - 1] = pn_arg;
    return false;
}

// num_args constant results into one tuple object; false if one is not
// constant.
static bool build_tuple_from_consts(parser_t *parser, size_t src_line, size_t num_args) {
    // All items are tested before the first is popped, so a refusal leaves the stack just as the
    // caller needs it to build a normal node.
    for (size_t i = 0; i < num_args; ++i) {
        if (!nx_parse_node_is_const(peek_result(parser, i))) {
            return false;
        }
    }
    nx_obj_t tuple_in = nx_obj_new_tuple(num_args, NULL);
    nx_obj_tuple_t *tuple = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(tuple_in);
    for (size_t i = num_args; i > 0; --i) {
        nx_parse_node_t pn = pop_result(parser);
        // The object is taken out before its node's bytes are given back. Going from the last item
        // to the first also lets a run of adjacent const_object nodes be reclaimed one after
        // another, each being the chunk's last in turn.
        tuple->items[i - 1] = nx_parse_node_convert_to_obj(pn);
        if (NX_PARSE_NODE_IS_STRUCT(pn)) {
            parser_free_parse_node_struct(parser, (nx_parse_node_struct_t *)pn);
        }
    }
    push_result_node(parser, make_node_const_object(parser, src_line, tuple_in));
    return true;
}

// ---- Building nodes -------------------------------------------------------------------

static void push_result_rule(parser_t *parser, size_t src_line, size_t rule_id, size_t num_args) {
    if (rule_id == RULE_atom_paren) {
        // a parenthesised expression stands for itself
        nx_parse_node_t pn = peek_result(parser, 0);
        // `(x)` and an already folded constant tuple pass through unchanged. Empty parentheses and
        // an unfolded testlist_comp go on to get an atom_paren node, which keeps them distinct.
        if (!NX_PARSE_NODE_IS_NULL(pn) && !NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_testlist_comp)) {
            return;
        }
    } else if (rule_id == RULE_testlist_comp) {
        NX_ASSERT(num_args == 2);
        nx_parse_node_t pn = peek_result(parser, 0);
        if (NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_testlist_comp_3b)) {
            // one item and a trailing comma
            pop_result(parser);
            // For `(a,)` only the item is left, giving a testlist_comp with one child, which is
            // how a one-item tuple differs from `(a)`.
            --num_args;
        } else if (NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_testlist_comp_3c)) {
            // several items: the node below is the same one, holding them all
            pop_result(parser);
            nx_parse_node_struct_t *pns = (nx_parse_node_struct_t *)peek_result(parser, 0);
            // Only the low byte, the kind, changes; the child count above it stays. For `(a, b,
            // c)` the 3c node already holds all three items and was pushed twice, so one copy has
            // just been popped and the other becomes the result.
            pns->kind_num_nodes = (pns->kind_num_nodes & ~(uint32_t)0xff) | RULE_testlist_comp;
            return;
        }
    } else if (rule_id == RULE_testlist_comp_3c) {
        // takes over the first item, which its parent pushed
        ++num_args;
    }

    // Goes first because it may lower num_args, and every step below has to see the reduced count.
    if (fold_logical_constants(parser, rule_id, src_line, &num_args)) {
        return;
    }
    if (rule_id == RULE_not_test_2) {
        nx_parse_node_t pn = peek_result(parser, 0);
        if (nx_parse_node_is_const_false(pn) || nx_parse_node_is_const_true(pn)) {
            // `not 0` becomes the True token and `not 1` the False token. The operand's own node
            // is popped and dropped.
            size_t tok = nx_parse_node_is_const_false(pn) ? NX_TOKEN_KW_TRUE : NX_TOKEN_KW_FALSE;
            pop_result(parser);
            push_result_node(parser, nx_parse_node_new_leaf(NX_PARSE_NODE_TOKEN, tok));
            return;
        }
    }
    if (fold_constants(parser, rule_id, num_args)) {
        return;
    }
    // A false answer may still have replaced the top result by the constant's value, so the
    // general path below has to read the stack afresh.
    if (rule_id == RULE_expr_stmt && declare_const(parser, num_args)) {
        return;
    }

    // The folding is tied to a parenthesis as the parent, because the same items in square
    // brackets make a list, which has to be a new object each time.
    if (rule_id == RULE_testlist_comp && peek_rule(parser, 0) == RULE_atom_paren) {
        if (build_tuple_from_consts(parser, src_line, num_args)) {
            return;
        }
    } else if (rule_id == RULE_testlist_comp_3c && peek_rule(parser, 2) == RULE_atom_paren) {
        if (build_tuple_from_consts(parser, src_line, num_args)) {
            // the tuple goes straight to the parenthesis
            NX_ASSERT(peek_rule(parser, 0) == RULE_testlist_comp_3b && peek_rule(parser, 1) == RULE_testlist_comp);
            // Both dropped rules expect the first item and the rest as separate results, but the
            // tuple is a single one. Without them atom_paren resumes next, finds a const_object
            // and lets it through.
            parser->rule_stack_top -= 2;
            return;
        }
    } else if (rule_id == RULE_testlist_star_expr || rule_id == RULE_testlist || rule_id == RULE_subscriptlist) {
        // These rules form tuples without parentheses, so a row of constants such as `1, 2` can be
        // folded whatever the parent is.
        if (build_tuple_from_consts(parser, src_line, num_args)) {
            return;
        }
    }

    nx_parse_node_struct_t *pns = make_struct_node(parser, src_line, rule_id, num_args);
    // Popping gives the last child first, so the slots are filled from the back and end up in
    // source order. With num_args 0 the node has no children.
    for (size_t i = num_args; i > 0; --i) {
        pns->nodes[i - 1] = pop_result(parser);
    }
    if (rule_id == RULE_testlist_comp_3c) {
        // stands for the item it took over, then for itself
        push_result_node(parser, (nx_parse_node_t)pns);
    }
    push_result_node(parser, (nx_parse_node_t)pns);
}

// ---- The main loop ----------------------------------------------------------------------

static void parser_init_stacks(parser_t *parser) {
    size_t n = NIMBEX_ALLOC_PARSE_RULE_INIT;
    for (;;) {
        parser->rule_stack = m_new_maybe(rule_stack_t, n);
        // Settles for a smaller stack when memory is short, halving until the next size would be 1
        // or 0: from 20 it tries 20, 10, 5 and 2. The push functions enlarge it later if needed.
        if (parser->rule_stack != NULL || n / 2 <= 1) {
            break;
        }
        n /= 2;
    }
    parser->rule_stack_alloc = parser->rule_stack != NULL ? n : 0;
    n = NIMBEX_ALLOC_PARSE_RESULT_INIT;
    for (;;) {
        parser->result_stack = m_new_maybe(nx_parse_node_t, n);
        if (parser->result_stack != NULL || n / 2 <= 1) {
            break;
        }
        n /= 2;
    }
    parser->result_stack_alloc = parser->result_stack != NULL ? n : 0;
    if (parser->rule_stack == NULL || parser->result_stack == NULL) {
        nx_raise_msg(&nx_type_MemoryError, NX_ERROR_TEXT("Unable to init parser"));
    }
}

nx_parse_tree_t nx_parse(nx_lexer_t *lex, nx_parse_input_kind_t input_kind) {
    parse_lexer_guard_t guard;
    guard.lexer = lex;
    nlr_push_jump_callback(&guard.node, parse_free_lexer);
    // The parser's record is large and it runs the lexer: a parse started
    // deep in the stack stops here, the lexer freed.
    nx_cstack_check();

    parser_t parser;
    memset(&parser, 0, sizeof(parser));
    parser.lexer = lex;
    parser.input_kind = input_kind;
    parser_init_stacks(&parser);
    nx_map_init(&parser.consts, 0);

    size_t top_rule = input_kind == NX_PARSE_SINGLE_INPUT ? RULE_single_input
                      : input_kind == NX_PARSE_EVAL_INPUT ? RULE_eval_input
                                                          : RULE_file_input;
    push_rule(&parser, lex->tok_line, top_rule, 0);

    bool backtrack = false;
    while (parser.rule_stack_top > 0) {
        size_t i, rule_src_line;
        size_t rule_id = pop_rule(&parser, &i, &rule_src_line);
        uint8_t act = rule_act_table[rule_id];
        const uint16_t *rule_arg = get_rule_arg(rule_id);
        size_t n = act & RULE_ACT_ARG_MASK;

        switch (act & RULE_ACT_KIND_MASK) {
            case RULE_ACT_OR: {
                if (i > 0 && !backtrack) {
                    break;  // the alternative just tried matched
                }
                backtrack = false;
                bool pushed = false;
                for (; i < n; ++i) {
                    uint16_t arg = rule_arg[i];
                    if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                        if (lex->tok_kind == (arg & RULE_ARG_ARG_MASK)) {
                            push_result_token(&parser, rule_id);
                            nx_lexer_to_next(lex);
                            pushed = true;
                            break;
                        }
                    } else {
                        if (i + 1 < n) {
                            push_rule(&parser, rule_src_line, rule_id, i + 1);
                        }
                        push_rule_from_arg(&parser, arg);
                        pushed = true;
                        break;
                    }
                }
                if (!pushed) {
                    backtrack = true;
                }
                break;
            }

            case RULE_ACT_AND: {
                if (backtrack) {
                    NX_ASSERT(i > 0);
                    if ((rule_arg[i - 1] & RULE_ARG_KIND_MASK) == RULE_ARG_OPT_RULE) {
                        push_result_node(&parser, NX_PARSE_NODE_NULL);
                        backtrack = false;
                    } else if (i > 1) {
                        raise_syntax_error(&parser);  // tokens have been consumed
                    } else {
                        break;  // this rule fails as a whole
                    }
                }
                bool descended = false;
                for (; i < n; ++i) {
                    uint16_t arg = rule_arg[i];
                    if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                        size_t tok_kind = arg & RULE_ARG_ARG_MASK;
                        if (lex->tok_kind == tok_kind) {
                            if (tok_kind == NX_TOKEN_NAME) {
                                push_result_token(&parser, rule_id);
                            }
                            nx_lexer_to_next(lex);
                        } else if (i > 0) {
                            raise_syntax_error(&parser);
                        } else {
                            backtrack = true;
                            descended = true;  // failed: nothing more to do here
                            break;
                        }
                    } else {
                        push_rule(&parser, rule_src_line, rule_id, i + 1);
                        push_rule_from_arg(&parser, arg);
                        descended = true;
                        break;
                    }
                }
                if (descended) {
                    break;
                }

                // Every element matched. A lone constant statement (a doc
                // string) produces no code outside interactive input.
                if (parser.input_kind != NX_PARSE_SINGLE_INPUT && rule_id == RULE_expr_stmt &&
                    NX_PARSE_NODE_IS_NULL(peek_result(&parser, 0))) {
                    nx_parse_node_t pn = peek_result(&parser, 1);
                    if ((NX_PARSE_NODE_IS_LEAF(pn) && !NX_PARSE_NODE_IS_ID(pn)) ||
                        NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_const_object)) {
                        parser.result_stack_top -= 2;
                        push_result_rule(&parser, rule_src_line, RULE_pass_stmt, 0);
                        break;
                    }
                }

                // Count the results: one per NAME token and per rule element.
                size_t num_results = 0, num_not_nil = 0;
                for (size_t x = n; x > 0;) {
                    --x;
                    uint16_t arg = rule_arg[x];
                    if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK && (arg & RULE_ARG_ARG_MASK) != NX_TOKEN_NAME) {
                        continue;
                    }
                    if (!NX_PARSE_NODE_IS_NULL(peek_result(&parser, num_results))) {
                        ++num_not_nil;
                    }
                    ++num_results;
                }
                if (num_not_nil == 1 && (act & RULE_ACT_ALLOW_IDENT)) {
                    nx_parse_node_t keep = NX_PARSE_NODE_NULL;
                    for (size_t x = 0; x < num_results; ++x) {
                        nx_parse_node_t pn = pop_result(&parser);
                        if (!NX_PARSE_NODE_IS_NULL(pn)) {
                            keep = pn;
                        }
                    }
                    push_result_node(&parser, keep);
                } else {
                    if (act & RULE_ACT_ADD_BLANK) {
                        // room for the compiler's scope
                        push_result_node(&parser, NX_PARSE_NODE_NULL);
                        ++num_results;
                    }
                    push_result_rule(&parser, rule_src_line, rule_id, num_results);
                }
                break;
            }

            case RULE_ACT_LIST: {
                // n: RULE_ACT_LIST_LIST, _ONE_OR_MORE or _WITH_END; i counts
                // items and separators, the items at even positions
                bool had_trailing_sep = false;
                bool failed = backtrack;
                if (!backtrack) {
                    for (;;) {
                        uint16_t arg = rule_arg[i & 1 & n];
                        if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                            if (lex->tok_kind == (arg & RULE_ARG_ARG_MASK)) {
                                if ((i & 1 & n) == 0) {
                                    push_result_token(&parser, rule_id);
                                }
                                nx_lexer_to_next(lex);
                                ++i;
                            } else {
                                ++i;
                                failed = true;
                                break;
                            }
                        } else {
                            push_rule(&parser, rule_src_line, rule_id, i + 1);
                            push_rule_from_arg(&parser, arg);
                            break;
                        }
                    }
                    if (!failed) {
                        break;  // descended into the item or separator rule
                    }
                }
                // the element at position i - 1 failed
                if (i == 1) {
                    backtrack = true;  // not even one item: the rule fails
                    break;
                }
                backtrack = false;
                if (n != RULE_ACT_LIST_ONE_OR_MORE && (i & 1) == 1) {
                    // an item after a separator failed
                    if (n == RULE_ACT_LIST_LIST) {
                        raise_syntax_error(&parser);
                    }
                    had_trailing_sep = true;
                }
                size_t num_children;
                if (n != RULE_ACT_LIST_ONE_OR_MORE && (rule_arg[1] & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                    num_children = i / 2;  // token separators are not kept
                } else {
                    num_children = i - 1;
                }
                if (num_children == 1 && !had_trailing_sep) {
                    // a single item stands for itself
                } else {
                    push_result_rule(&parser, rule_src_line, rule_id, num_children);
                }
                break;
            }

            default:
                NX_ASSERT(0);
                break;
        }
    }

    nx_map_deinit(&parser.consts);
    retire_chunk(&parser);
    if (lex->tok_kind != NX_TOKEN_END || parser.result_stack_top == 0) {
        raise_syntax_error(&parser);
    }
    NX_ASSERT(parser.result_stack_top == 1);
    parser.tree.root = parser.result_stack[0];

    m_del(rule_stack_t, parser.rule_stack, parser.rule_stack_alloc);
    m_del(nx_parse_node_t, parser.result_stack, parser.result_stack_alloc);
    nlr_pop_jump_callback(true);  // frees the lexer
    return parser.tree;
}

void nx_parse_tree_clear(nx_parse_tree_t *tree) {
    nx_parse_chunk_t *chunk = tree->chunk;
    while (chunk != NULL) {
        // Read before the chunk that contains it is freed.
        nx_parse_chunk_t *next = chunk->union_.next;
        m_free(chunk);
        chunk = next;
    }
    // Leaves an empty tree, so a second call finds no chunks and root does not point into freed
    // memory.
    tree->chunk = NULL;
    tree->root = NX_PARSE_NODE_NULL;
}
