// The compiler: parse tree to bytecode, one raw code per scope, and the
// module function that runs the whole compiled unit.
#pragma once

#include "py/emitglue.h"
#include "py/obj.h"
#include "py/parse.h"

// Compiles the whole tree and returns the module function, bound to a new
// module context whose globals are the current globals. The tree is freed on
// success and on error. Compile errors raise the first SyntaxError found,
// with a traceback entry (source file, line, scope name).
nx_obj_t nx_compile(nx_parse_tree_t *parse_tree, qstr source_file, bool is_repl);

// As nx_compile, but returns the module's raw code and its context in cm
// (for writing compiled-module files) instead of a function.
void nx_compile_to_raw_code(nx_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                            nx_compiled_module_t *cm);
// As nx_compile_to_raw_code, for a compiled-module file: the constant table
// holds only values such a file can store.
void nx_compile_to_raw_code_for_file(nx_parse_tree_t *parse_tree, qstr source_file, nx_compiled_module_t *cm);
