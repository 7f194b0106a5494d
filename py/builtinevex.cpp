// Running source: parse, compile and execute in given namespaces, and the
// built-ins compile, eval and exec with the code object.
#include "py/builtin.h"
#include "py/compile.h"
#include "py/emitglue.h"
#include "py/lexer.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// Compiles source text into a module function and runs it under chosen namespaces. With NULL
// globals, nx_parse_compile_execute stops after compiling and returns the function, which
// compile() wraps in a code object. eval and exec share eval_exec_helper, which sends source text
// here and code objects to code_execute. Both running paths switch the current globals and locals
// and rely on a jump callback to put them back, so each push needs its matching pop before the
// function returns.
nx_obj_t nx_parse_compile_execute(struct _nx_lexer_t *lex, int input_kind, nx_obj_dict_t *globals,
                                  nx_obj_dict_t *locals) {
    // The namespaces come back afterwards, also when parsing, compiling or
    // running raises.
    nlr_jump_callback_node_globals_locals_t ctx;
    // The old namespaces must be in ctx before the callback is pushed, since it restores from
    // there.
    ctx.globals = nx_globals_get();
    ctx.locals = nx_locals_get();
    nlr_push_jump_callback(&ctx.callback, nx_globals_locals_set_from_nlr_jump_callback);
    if (globals != NULL) {
        nx_globals_set(globals);
        nx_locals_set(locals);
    }
    // Read before the lexer is handed to nx_parse, so that lex is not touched again afterwards.
    qstr source_name = lex->source_name;
    nx_parse_tree_t tree = nx_parse(lex, (nx_parse_input_kind_t)input_kind);
    nx_obj_t module_fun = nx_compile(&tree, source_name, input_kind == NX_PARSE_SINGLE_INPUT);
    nx_obj_t ret = module_fun;
    // Without globals the caller receives the function itself; otherwise, the result of running
    // it.
    if (globals != NULL) {
        ret = nx_call_function_0(module_fun);
    }
    // true runs the callback on the normal path too, which is what restores the namespaces after
    // success.
    nlr_pop_jump_callback(true);
    return ret;
}

// ---- The code object ---------------------------------------------------------------------

NX_DEFINE_CONST_OBJ_TYPE(nx_type_code, NX_QSTR_code, NX_TYPE_FLAG_NONE);

static nx_obj_t builtin_compile(size_t n_args, const nx_obj_t *args) {
    (void)n_args;
    nx_cstack_check();
    size_t len;
    const char *src = nx_obj_str_get_data(args[0], &len);
    qstr filename = nx_obj_str_get_qstr(nx_arg_validate_type_string(args[1], NX_QSTR_filename));
    qstr mode = nx_obj_str_get_qstr(nx_arg_validate_type_string(args[2], NX_QSTR_mode));
    int input_kind;
    if (mode == NX_QSTR_exec) {
        input_kind = NX_PARSE_FILE_INPUT;
    } else if (mode == NX_QSTR_eval) {
        input_kind = NX_PARSE_EVAL_INPUT;
    } else if (mode == NX_QSTR_single) {
        input_kind = NX_PARSE_SINGLE_INPUT;
    } else {
        nx_raise_ValueError(NX_ERROR_TEXT("bad compile mode"));
    }
    nx_lexer_t *lex = nx_lexer_new_from_str_len(filename, src, len, 0);
    nx_obj_code_t *code = nx_obj_malloc(nx_obj_code_t, &nx_type_code);
    code->module_fun = nx_parse_compile_execute(lex, input_kind, NULL, NULL);
    return NX_OBJ_FROM_PTR(code);
}
NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nx_builtin_compile_obj, 3, 6, builtin_compile);

// Runs a code object's module function in the namespaces; each run gets a
// module context of its own whose globals are the chosen ones.
static nx_obj_t code_execute(nx_obj_code_t *code, nx_obj_dict_t *globals, nx_obj_dict_t *locals) {
    nlr_jump_callback_node_globals_locals_t ctx;
    ctx.globals = nx_globals_get();
    ctx.locals = nx_locals_get();
    nlr_push_jump_callback(&ctx.callback, nx_globals_locals_set_from_nlr_jump_callback);
    nx_globals_set(globals);
    nx_locals_set(locals);
    nx_obj_t fun = code->module_fun;
    // A bytecode function is rebuilt around a copied context, so setting the globals leaves the
    // original function unchanged and one code object can run in different namespaces. Bytecode
    // and child table are shared, not copied. Other kinds of function are called as they are.
    if (nx_obj_is_exact_type(fun, &nx_type_fun_bc)) {
        nx_obj_fun_bc_t *f = (nx_obj_fun_bc_t *)NX_OBJ_TO_PTR(fun);
        nx_module_context_t *context = m_new_obj(nx_module_context_t);
        *context = *f->context;
        context->module.globals = globals;
        fun = nx_obj_new_fun_bc(NULL, f->bytecode, context, f->child_table);
    }
    nx_obj_t ret = nx_call_function_0(fun);
    nlr_pop_jump_callback(true);
    return ret;
}

static nx_obj_t eval_exec_helper(size_t n_args, const nx_obj_t *args, int input_kind) {
    // Lexing, parsing and compiling take machine stack before the code
    // runs: source that evaluates itself must stop at the depth limit.
    nx_cstack_check();
    nx_obj_dict_t *globals = nx_globals_get();
    nx_obj_dict_t *locals = nx_locals_get();
    if (n_args > 1 && args[1] != nx_const_none) {
        if (!nx_obj_is_dict_or_ordereddict(args[1])) {
            nx_raise_msg(&nx_type_TypeError, NULL);
        }
        globals = (nx_obj_dict_t *)NX_OBJ_TO_PTR(args[1]);
        locals = globals;
        if (n_args > 2 && args[2] != nx_const_none) {
            if (!nx_obj_is_dict_or_ordereddict(args[2])) {
                nx_raise_msg(&nx_type_TypeError, NULL);
            }
            locals = (nx_obj_dict_t *)NX_OBJ_TO_PTR(args[2]);
        }
    } else if (n_args > 2 && args[2] != nx_const_none) {
        if (!nx_obj_is_dict_or_ordereddict(args[2])) {
            nx_raise_msg(&nx_type_TypeError, NULL);
        }
        locals = (nx_obj_dict_t *)NX_OBJ_TO_PTR(args[2]);
    }
    if (nx_obj_is_exact_type(args[0], &nx_type_code)) {
        return code_execute((nx_obj_code_t *)NX_OBJ_TO_PTR(args[0]), globals, locals);
    }
    nx_buffer_info_t bufinfo;
    nx_get_buffer_raise(args[0], &bufinfo, NX_BUFFER_READ);
    nx_lexer_t *lex = nx_lexer_new_from_str_len(NX_QSTR__lt_string_gt_, (const char *)bufinfo.buf, bufinfo.len, 0);
    return nx_parse_compile_execute(lex, input_kind, globals, locals);
}

static nx_obj_t builtin_eval(size_t n_args, const nx_obj_t *args) {
    return eval_exec_helper(n_args, args, NX_PARSE_EVAL_INPUT);
}
NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nx_builtin_eval_obj, 1, 3, builtin_eval);

static nx_obj_t builtin_exec(size_t n_args, const nx_obj_t *args) {
    // The result is dropped, so exec gives None even for a code object compiled in eval mode.
    eval_exec_helper(n_args, args, NX_PARSE_FILE_INPUT);
    return nx_const_none;
}
NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nx_builtin_exec_obj, 1, 3, builtin_exec);
