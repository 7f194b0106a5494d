// Assembling functions with the bytecode emitter for the interpreter tests:
// a scope record built by hand, the four emitter passes run like the
// compiler runs them, and a module context holding the tables.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "py/bc.h"
#include "py/emit.h"
#include "py/emitglue.h"
#include "py/gc.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/scope.h"
#include "test_support.h"

// One parameter or cell of a hand-made scope.
struct BcId {
    const char *name;
    uint8_t kind;  // ID_INFO_KIND_*
    uint8_t flags;  // ID_FLAG_*
    uint16_t local_num;
};

struct BcScopeSpec {
    const char *name = "f";
    uint16_t num_pos_args = 0;
    uint16_t num_kwonly_args = 0;
    uint16_t num_def_pos_args = 0;
    uint16_t num_locals = 0;
    uint16_t exc_stack_size = 0;
    uint16_t scope_flags = 0;
    std::vector<BcId> ids;
};

// The compilation: shared tables and the one emitter.
struct BcAsm {
    nx_emit_common_t common;
    emit_t *emit;
    nx_module_context_t *context;
    int emit_passes;  // emit passes the last scope needed
};

void bc_asm_init(BcAsm *a, size_t max_labels = 16);
// Emits one scope; body is called once per pass.
scope_t *bc_asm_scope(BcAsm *a, const BcScopeSpec &spec, const std::function<void(emit_t *)> &body);
// Builds the module context (globals: a new dict) from the tables.
void bc_asm_finish(BcAsm *a);
// A function object for scope (after bc_asm_finish).
nx_obj_t bc_asm_function(BcAsm *a, scope_t *scope);
// The instructions of scope's raw code (after the prelude).
std::string bc_asm_opcodes_hex(scope_t *scope);
// The disassembly of scope's raw code.
std::string bc_asm_disassemble(BcAsm *a, scope_t *scope);
qstr bc_q(const char *s);
