// Shorthand for the interpreter tests that write function bodies with the
// emitter: E(op, args...) emits op through the emitter e of the body;
// LOADF/STOREF a fast local, INT a small int, NONE the None constant,
// EXCEPT_MATCH the test of an except clause; and one-function assembly.
#pragma once

#include "bc_asm.h"

#define E(name, ...) nx_emit_bc_##name(e __VA_OPT__(, ) __VA_ARGS__)
#define LOADF(n) E(load_local, bc_q("l"), n, NX_EMIT_IDOP_LOCAL_FAST)
#define STOREF(n) E(store_local, bc_q("l"), n, NX_EMIT_IDOP_LOCAL_FAST)
#define INT(v) E(load_const_small_int, v)
#define NONE() E(load_const_tok, NX_TOKEN_KW_NONE)
// The test of an "except T:" clause on the exception at the top of the
// stack: no match jumps to label (the exception stays), a match drops it.
#define EXCEPT_MATCH(type, label)                   \
    do {                                            \
        E(dup_top);                                 \
        E(load_const_obj, NX_OBJ_FROM_PTR(type));   \
        E(binary_op, NX_BINARY_OP_EXCEPTION_MATCH); \
        E(pop_jump_if, false, label);               \
        E(pop_top);                                 \
    } while (0)

// A scope of n_pos parameters a, b, ... (locals 0..) and n_locals locals in all.
inline BcScopeSpec params(uint16_t n_pos, uint16_t n_locals, uint16_t exc = 0, const char *name = "f") {
    static const char *names[] = {"a", "b", "c", "d", "e"};
    BcScopeSpec s;
    s.name = name;
    s.num_pos_args = n_pos;
    s.num_locals = n_locals;
    s.exc_stack_size = exc;
    for (uint16_t i = 0; i < n_pos && i < 5; ++i) {
        s.ids.push_back({names[i], ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, i});
    }
    return s;
}

// Assembles one function and returns it; out, when given, keeps the
// compilation (for its disassembly).
inline nx_obj_t assemble(const BcScopeSpec &spec, const std::function<void(emit_t *)> &body, BcAsm *out = nullptr) {
    BcAsm local;
    BcAsm *a = out ? out : &local;
    bc_asm_init(a);
    scope_t *s = bc_asm_scope(a, spec, body);
    bc_asm_finish(a);
    return bc_asm_function(a, s);
}
