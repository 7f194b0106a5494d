// Parse trees as text (see parse_print.h).
#include "tools/dump_parse/parse_print.h"

#include "genhdr/grammar_names.generated.h"

static const char *const token_names[] = {NX_TOKEN_TEXTS};

const char *nx_parse_token_name(size_t tok_kind) {
    return tok_kind < NX_TOKEN_NUMBER_OF ? token_names[tok_kind] : "?";
}

// What is not null, a small integer, an identifier or a string is taken for a token, so a new leaf
// kind needs its own branch before the last one.
static void print_leaf(const nx_print_t *print, nx_parse_node_t pn) {
    if (NX_PARSE_NODE_IS_NULL(pn)) {
        nx_print_str(print, "null");
    } else if (NX_PARSE_NODE_IS_SMALL_INT(pn)) {
        nx_printf(print, "%d", (int)NX_PARSE_NODE_LEAF_SMALL_INT(pn));
    } else if (NX_PARSE_NODE_IS_ID(pn)) {
        nx_print_str(print, qstr_str(NX_PARSE_NODE_LEAF_ARG(pn)));
    } else if (NX_PARSE_NODE_IS_STRING(pn)) {
        // The repr form adds quotes and escapes, which tells the string 'x' from the identifier x
        // and keeps a newline in the text from breaking the line.
        nx_obj_print_helper(print, NX_OBJ_NEW_QSTR(NX_PARSE_NODE_LEAF_ARG(pn)), PRINT_REPR);
    } else {
        nx_print_str(print, nx_parse_token_name(NX_PARSE_NODE_LEAF_ARG(pn)));
    }
}

static const char *rule_name(size_t kind) {
    return kind < sizeof(nx_parse_rule_names) / sizeof(nx_parse_rule_names[0]) ? nx_parse_rule_names[kind] : "?";
}

// Only the long form uses depth, at two spaces a level, so a node at depth 2 starts after four
// spaces. The compact form passes 0 down.
static void print_node(const nx_print_t *print, nx_parse_node_t pn, bool compact, size_t depth) {
    if (!compact) {
        for (size_t i = 0; i < depth; ++i) {
            nx_print_str(print, "  ");
        }
    }
    // The cast below is valid only for structure nodes, so leaves must leave here.
    if (!NX_PARSE_NODE_IS_STRUCT(pn)) {
        print_leaf(print, pn);
        if (!compact) {
            nx_print_str(print, "\n");
        }
        return;
    }
    nx_parse_node_struct_t *pns = (nx_parse_node_struct_t *)pn;
    size_t kind = NX_PARSE_NODE_STRUCT_KIND(pns);
    size_t n = NX_PARSE_NODE_STRUCT_NUM_NODES(pns);
    // Must come before the general case: nodes[0] holds an object here, not a parse node, and the
    // recursion would misread it.
    if (kind == RULE_const_object) {
        nx_print_str(print, "const_object(");
        nx_obj_print_helper(print, (nx_obj_t)pns->nodes[0], PRINT_REPR);
        nx_print_str(print, ")");
        if (!compact) {
            nx_printf(print, "  line %u\n", (unsigned)pns->source_line);
        }
        return;
    }
    nx_print_str(print, rule_name(kind));
    if (compact) {
        nx_print_str(print, "(");
        for (size_t i = 0; i < n; ++i) {
            if (i > 0) {
                nx_print_str(print, ", ");
            }
            print_node(print, pns->nodes[i], true, 0);
        }
        nx_print_str(print, ")");
    } else {
        nx_printf(print, "  line %u, %u nodes\n", (unsigned)pns->source_line, (unsigned)n);
        for (size_t i = 0; i < n; ++i) {
            print_node(print, pns->nodes[i], false, depth + 1);
        }
    }
}

void nx_parse_node_print(const nx_print_t *print, nx_parse_node_t pn, bool compact) {
    print_node(print, pn, compact, 0);
}
