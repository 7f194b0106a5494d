// Developer helper: parse trees as text, for the dump_parse tool and tests.
#pragma once

#include "py/nxprint.h"
#include "py/parse.h"

// Prints the tree under pn. Compact form, on one line:
//   rule(child, child)   structure node        name      identifier
//   'text'               string leaf            12        small integer
//   const_object(REPR)   constant object        + None    token (spelling)
//   null                 absent element
// The long form puts one node per line, indented by depth, with the source
// line of every structure node.
void nx_parse_node_print(const nx_print_t *print, nx_parse_node_t pn, bool compact);

// Spelling or name of a token kind.
const char *nx_parse_token_name(size_t tok_kind);
