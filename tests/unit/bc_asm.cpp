// Assembler harness for the interpreter tests (see bc_asm.h).
#include "bc_asm.h"

#include <cstdio>

// Builds function objects straight from emitter calls, so interpreter tests can run chosen
// bytecode without source text. bc_asm_init sets up the shared tables and the emitter, and
// bc_asm_scope then replays a body callback through the passes for each scope. bc_asm_finish
// copies the collected name and constant tables into a module context, which bc_asm_function and
// bc_asm_disassemble read. Call it after the last scope: entries added later would be absent from
// the copies.
qstr bc_q(const char *s) {
    return qstr_from_str(s);
}

void bc_asm_init(BcAsm *a, size_t max_labels) {
    nx_emit_common_init(&a->common, bc_q("test.py"));
    a->emit = nx_emit_bc_new(&a->common);
    nx_emit_bc_set_max_num_labels(a->emit, max_labels);
    a->context = NULL;
    a->emit_passes = 0;
}

scope_t *bc_asm_scope(BcAsm *a, const BcScopeSpec &spec, const std::function<void(emit_t *)> &body) {
    scope_t *scope = m_new0(scope_t, 1);
    scope->kind = SCOPE_FUNCTION;
    scope->raw_code = nx_emit_glue_new_raw_code();
    scope->simple_name = (uint16_t)bc_q(spec.name);
    scope->scope_flags = spec.scope_flags;
    scope->num_pos_args = spec.num_pos_args;
    scope->num_kwonly_args = spec.num_kwonly_args;
    scope->num_def_pos_args = spec.num_def_pos_args;
    scope->num_locals = spec.num_locals;
    scope->exc_stack_size = spec.exc_stack_size;
    size_t n = spec.ids.size();
    scope->id_info = m_new0(id_info_t, n == 0 ? 1 : n);
    scope->id_info_alloc = (uint16_t)(n == 0 ? 1 : n);
    for (const BcId &id : spec.ids) {
        id_info_t *e = &scope->id_info[scope->id_info_len++];
        e->kind = id.kind;
        e->flags = id.flags;
        e->local_num = id.local_num;
        e->qst = bc_q(id.name);
    }
    for (int pass = NX_PASS_SCOPE; pass <= NX_PASS_CODE_SIZE; ++pass) {
        a->common.pass = (pass_kind_t)pass;
        if (pass == NX_PASS_SCOPE) {
            scope->stack_size = 0;
        }
        // The previous pass left its child count in ct_cur_child, so the array must be sized
        // before the reset below. The extra slot keeps the request above zero for a scope without
        // children; two children give three slots.
        if (pass == NX_PASS_CODE_SIZE) {
            a->common.children = m_new0(nx_raw_code_t *, a->common.ct_cur_child + 1);
        }
        a->common.ct_cur_child = 0;
        nx_emit_bc_start_pass(a->emit, (pass_kind_t)pass, scope);
        body(a->emit);
        nx_emit_bc_end_pass(a->emit);
    }
    a->emit_passes = 0;
    a->common.pass = NX_PASS_EMIT;
    // Emitting repeats until nx_emit_bc_end_pass returns true. The child counter restarts each
    // round, so a body that makes the same calls gives a child the same index again.
    do {
        a->common.ct_cur_child = 0;
        nx_emit_bc_start_pass(a->emit, NX_PASS_EMIT, scope);
        body(a->emit);
        a->emit_passes += 1;
    } while (!nx_emit_bc_end_pass(a->emit));
    return scope;
}

void bc_asm_finish(BcAsm *a) {
    nx_module_context_t *ctx = nx_obj_malloc(nx_module_context_t, &nx_type_module);
    ctx->module.globals = (nx_obj_dict_t *)NX_OBJ_TO_PTR(nx_obj_new_dict(4));
    nx_map_t *map = &a->common.qstr_map;
    ctx->constants.qstr_table = m_new(qstr_short_t, map->used + 1);
    for (size_t i = 0; i < map->alloc; ++i) {
        // The map is a hash table with gaps, so the loop covers alloc rather than used. A key
        // whose value is 2 goes to qstr_table[2], whatever slot it sits in.
        if (nx_map_slot_is_filled(map, i)) {
            ctx->constants.qstr_table[NX_OBJ_SMALL_INT_VALUE(map->table[i].value)] =
                (qstr_short_t)NX_OBJ_QSTR_VALUE(map->table[i].key);
        }
    }
    nx_obj_list_t *list = a->common.const_obj_list;
    ctx->constants.obj_table = m_new(nx_obj_t, list->len + 1);
    for (size_t i = 0; i < list->len; ++i) {
        ctx->constants.obj_table[i] = list->items[i];
    }
    a->context = ctx;
}

nx_obj_t bc_asm_function(BcAsm *a, scope_t *scope) {
    return nx_make_function_from_proto_fun(scope->raw_code, a->context, NULL);
}

std::string bc_asm_opcodes_hex(scope_t *scope) {
    nx_raw_code_t *rc = scope->raw_code;
    nx_bytecode_prelude_t prelude;
    nx_bytecode_prelude_decode(rc->fun_data, &prelude);
    std::string s;
    // Room for a space, two hex digits and the terminator.
    char buf[4];
    for (const uint8_t *p = prelude.opcodes; p < rc->fun_data + rc->fun_data_len; ++p) {
        snprintf(buf, sizeof(buf), "%s%02x", s.empty() ? "" : " ", *p);
        s += buf;
    }
    return s;
}

static void vstr_strn(void *data, const char *str, size_t len) {
    ((std::string *)data)->append(str, len);
}

std::string bc_asm_disassemble(BcAsm *a, scope_t *scope) {
    std::string out;
    nx_print_t print = {&out, vstr_strn};
    nx_bytecode_print(&print, scope->raw_code, a->context);
    return out;
}
