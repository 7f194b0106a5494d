// The parser: tokens from a lexer in, a parse tree out.
//
// The grammar is data (genhdr/grammar.generated.h and the tables made from
// py/grammar.txt); an explicit rule stack and result stack replace the call
// stack, so deeply nested source cannot overflow the processor stack. While
// building the tree the parser simplifies it: single-child rules are
// replaced by their child, parentheses around one expression vanish,
// constant integer and float expressions are folded, const() declarations
// are substituted, tuples of constants become constant objects and lone
// constant statements (doc strings) become pass statements.
#pragma once

#include "py/lexer.h"
#include "py/obj.h"

#include "genhdr/grammar.generated.h"

// ---- Parse nodes ----------------------------------------------------------------
// One machine word:
//   0            null (an absent optional element)
//   ...xxx1      small integer (the word shifted right by 1, arithmetic)
//   ...0010      identifier (qstr = word >> 4)
//   ...0110      string (qstr of its text = word >> 4)
//   ...1010      token (token kind = word >> 4)
//   ...xx00      pointer to a structure node
typedef uintptr_t nx_parse_node_t;

#define NX_PARSE_NODE_NULL (0)
#define NX_PARSE_NODE_SMALL_INT (0x1)
#define NX_PARSE_NODE_ID (0x02)
#define NX_PARSE_NODE_STRING (0x06)
#define NX_PARSE_NODE_TOKEN (0x0a)

// A structure node: line, kind (bits 0-7, a rule number) and child count
// (bits 8-31), then the children. A const_object node has one child word
// that is the object itself.
typedef struct _nx_parse_node_struct_t {
    uint32_t source_line;
    uint32_t kind_num_nodes;
    nx_parse_node_t nodes[];
} nx_parse_node_struct_t;

#define NX_PARSE_NODE_IS_NULL(pn) ((pn) == NX_PARSE_NODE_NULL)
#define NX_PARSE_NODE_IS_LEAF(pn) ((pn) & 3)
#define NX_PARSE_NODE_IS_STRUCT(pn) ((pn) != NX_PARSE_NODE_NULL && ((pn) & 3) == 0)
#define NX_PARSE_NODE_IS_STRUCT_KIND(pn, k) \
    (NX_PARSE_NODE_IS_STRUCT(pn) && NX_PARSE_NODE_STRUCT_KIND((nx_parse_node_struct_t *)(pn)) == (k))

#define NX_PARSE_NODE_IS_SMALL_INT(pn) (((pn) & 0x1) == NX_PARSE_NODE_SMALL_INT)
#define NX_PARSE_NODE_IS_ID(pn) (((pn) & 0x0f) == NX_PARSE_NODE_ID)
#define NX_PARSE_NODE_IS_STRING(pn) (((pn) & 0x0f) == NX_PARSE_NODE_STRING)
#define NX_PARSE_NODE_IS_TOKEN(pn) (((pn) & 0x0f) == NX_PARSE_NODE_TOKEN)
#define NX_PARSE_NODE_IS_TOKEN_KIND(pn, k) ((pn) == (NX_PARSE_NODE_TOKEN | ((nx_parse_node_t)(k) << 4)))

// Leaf kind (one of the NX_PARSE_NODE_* leaf values) and argument (qstr or
// token kind); the value of a small-integer leaf.
#define NX_PARSE_NODE_LEAF_KIND(pn) (NX_PARSE_NODE_IS_SMALL_INT(pn) ? NX_PARSE_NODE_SMALL_INT : ((pn) & 0x0f))
#define NX_PARSE_NODE_LEAF_ARG(pn) (((uintptr_t)(pn)) >> 4)
#define NX_PARSE_NODE_LEAF_SMALL_INT(pn) (((nx_int_t)(intptr_t)(pn)) >> 1)

#define NX_PARSE_NODE_STRUCT_KIND(pns) ((pns)->kind_num_nodes & 0xff)
#define NX_PARSE_NODE_STRUCT_NUM_NODES(pns) ((pns)->kind_num_nodes >> 8)

static inline nx_parse_node_t nx_parse_node_new_small_int(nx_int_t val) {
    return (nx_parse_node_t)((((nx_uint_t)val) << 1) | NX_PARSE_NODE_SMALL_INT);
}
// kind is NX_PARSE_NODE_ID, _STRING or _TOKEN.
static inline nx_parse_node_t nx_parse_node_new_leaf(size_t kind, nx_uint_t arg) {
    return (nx_parse_node_t)(kind | (arg << 4));
}

// ---- Trees ------------------------------------------------------------------------
// Nodes are carved from chunks: while a chunk is current, union_.used counts
// its used bytes; a retired chunk links to the next one instead.
typedef struct _nx_parse_chunk_t {
    size_t alloc;  // bytes of data
    union {
        size_t used;
        struct _nx_parse_chunk_t *next;
    } union_;
    uint8_t data[];
} nx_parse_chunk_t;

typedef struct _nx_parse_tree_t {
    nx_parse_node_t root;
    nx_parse_chunk_t *chunk;  // every chunk of the tree, to free
} nx_parse_tree_t;

typedef enum _nx_parse_input_kind_t {
    NX_PARSE_SINGLE_INPUT = 0,  // one interactive statement (start rule single_input)
    NX_PARSE_FILE_INPUT = 1,    // a module (file_input)
    NX_PARSE_EVAL_INPUT = 2,    // an expression (eval_input)
} nx_parse_input_kind_t;

// Parses everything the lexer delivers. The parser owns lex from the call
// on: it frees it on success and when an exception leaves the parser
// (SyntaxError/IndentationError with a traceback entry, MemoryError, ...).
nx_parse_tree_t nx_parse(nx_lexer_t *lex, nx_parse_input_kind_t input_kind);

// Frees every chunk of the tree.
void nx_parse_tree_clear(nx_parse_tree_t *tree);

// ---- Helpers for the compiler -------------------------------------------------------
// Constant nodes: small integers, string leaves, the tokens ..., False, None
// and True, const_object nodes and the empty tuple (atom_paren with a null
// child).
bool nx_parse_node_is_const(nx_parse_node_t pn);
// A constant node whose truth value is false / true.
bool nx_parse_node_is_const_false(nx_parse_node_t pn);
bool nx_parse_node_is_const_true(nx_parse_node_t pn);
// True, with the value in *o, for a small integer or a const_object node
// holding an integer or a float.
bool nx_parse_node_get_number_maybe(nx_parse_node_t pn, nx_obj_t *o);
// The object of a constant node.
nx_obj_t nx_parse_node_convert_to_obj(nx_parse_node_t pn);
// The items of a list node: a null node gives 0; a structure node of the
// given kind gives its children; any other node gives itself as a list of
// one. *nodes points into the tree (or at *pn).
size_t nx_parse_node_extract_list(nx_parse_node_t *pn, size_t pn_kind, nx_parse_node_t **nodes);

// ---- Grammar tables (generated from py/grammar.txt) ------------------------------
extern const uint8_t rule_act_table[RULE_NUMBER_OF];
extern const uint16_t rule_arg_combined_table[RULE_ARG_COMBINED_TABLE_LEN];
extern const uint8_t rule_arg_offset_table[RULE_NUMBER_OF];
