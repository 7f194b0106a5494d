// The compiler's driver: the four passes over every scope, name recording
// and resolution, scope bodies, parameters, functions, closures, classes,
// decorators, global/nonlocal, compile errors and the module function.
#include "py/compile_internal.h"

#include "py/nlr.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// ---- Errors ---------------------------------------------------------------------------

void compile_syntax_error(compiler_t *comp, nx_parse_node_t pn, nx_rom_error_text_t msg) {
    // The first error wins: later calls leave the stored exception alone, so follow-on errors
    // cannot hide the cause. A leaf carries no line, which leaves compile_error_line at 0.
    // compile_generic_all_nodes then fills it in on the way out, or failing that
    // nx_compile_to_raw_code uses the line of the scope's own node.
    if (comp->compile_error != NX_OBJ_NULL) {
        return;
    }
    comp->compile_error = nx_obj_new_exception_msg(&nx_type_SyntaxError, msg);
    if (NX_PARSE_NODE_IS_STRUCT(pn)) {
        comp->compile_error_line = pn_struct(pn)->source_line;
    }
}

// ---- Scopes -----------------------------------------------------------------------------

scope_t *scope_new_and_link(compiler_t *comp, scope_kind_t kind, nx_parse_node_t pn, uint16_t emit_options) {
    qstr name = NX_QSTR_;
    // Lambdas, comprehensions and the module have no name node, so their nodes[0] must not be read
    // as a name.
    if (kind == SCOPE_FUNCTION || kind == SCOPE_CLASS) {
        name = NX_PARSE_NODE_LEAF_ARG(pn_struct(pn)->nodes[0]);
    }
    scope_t *scope = scope_new(kind, pn, name, emit_options);
    // The scope being compiled becomes the parent, so scope_cur must still be the enclosing scope
    // when this is called.
    scope->parent = comp->scope_cur;
    scope->next = NULL;
    if (comp->scope_head == NULL) {
        comp->scope_head = scope;
    } else {
        scope_t *s = comp->scope_head;
        while (s->next != NULL) {
            s = s->next;
        }
        // Appending at the tail matters. compile_all_scopes walks this list while it grows, so a
        // scope is scanned after its parent has been scanned to the end. For a module with f and
        // h, where f holds g, the order is module, f, h, g.
        s->next = scope;
    }
    return scope;
}

// ---- Names --------------------------------------------------------------------------------

// A store or delete in pass 1: the name becomes local to a function-like
// scope, or an assigned global of a module or class scope (never closed over).
static void compile_declare_modified(compiler_t *comp, qstr qst) {
    scope_t *scope = comp->scope_cur;
    id_info_t *id = scope_find_or_add_id(scope, qst, ID_INFO_KIND_GLOBAL_IMPLICIT, NULL);
    // Just the implicit kind is changed, so a name declared global or nonlocal, or already local,
    // keeps its kind. An earlier read does not protect a name: after `print(x)`, the store in `x =
    // 1` makes x local to the whole function, as Python requires.
    if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        id->kind = SCOPE_IS_FUNC_LIKE(scope->kind) ? ID_INFO_KIND_LOCAL : ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED;
    }
}

// The entry for an operation in the passes after the scope pass. Only
// function-like scopes have fast slots: the one LOCAL entry a class scope
// can hold (__class__, not closed over) goes by name like the others.
static id_info_t *compile_id_for_op(compiler_t *comp, qstr qst, uint8_t *kind) {
    // The scope pass must have entered the name already. A pass that compiles a name the scope
    // pass did not see would fail the assertion here.
    id_info_t *id = scope_find(comp->scope_cur, qst);
    NX_ASSERT(id != NULL);
    *kind = id->kind;
    if (*kind == ID_INFO_KIND_LOCAL && !SCOPE_IS_FUNC_LIKE(comp->scope_cur->kind)) {
        *kind = ID_INFO_KIND_GLOBAL_IMPLICIT;
    }
    return id;
}

// The emitter pair of one name operation: the global and the local form.
typedef struct _id_op_t {
    // Both forms take the name, but the local form also needs the slot number that
    // scope_compute_things settles after the scope pass. Choosing through this pair lets load,
    // store and delete share the one switch in compile_id_op.
    void (*global)(emit_t *emit, qstr qst, int kind);
    void (*local)(emit_t *emit, qstr qst, nx_uint_t local_num, int kind);
} id_op_t;

static const id_op_t id_op_load = {nx_emit_bc_load_global, nx_emit_bc_load_local};
static const id_op_t id_op_store = {nx_emit_bc_store_global, nx_emit_bc_store_local};
static const id_op_t id_op_delete = {nx_emit_bc_delete_global, nx_emit_bc_delete_local};

// Emits op for the name qst by the kind its scope analysis gave it.
static void compile_id_op(compiler_t *comp, qstr qst, const id_op_t *op) {
    uint8_t kind;
    id_info_t *id = compile_id_for_op(comp, qst, &kind);
    switch (kind) {
        case ID_INFO_KIND_GLOBAL_IMPLICIT:
        case ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED:
            op->global(comp->emit, qst, NX_EMIT_IDOP_GLOBAL_NAME);
            break;
        // A declared global gets its own operation kind because inside a class body a plain name
        // refers to the class namespace first, while `global x` must bypass it.
        case ID_INFO_KIND_GLOBAL_EXPLICIT:
            op->global(comp->emit, qst, NX_EMIT_IDOP_GLOBAL_GLOBAL);
            break;
        case ID_INFO_KIND_LOCAL:
            op->local(comp->emit, qst, id->local_num, NX_EMIT_IDOP_LOCAL_FAST);
            break;
        default:
            NX_ASSERT(kind == ID_INFO_KIND_CELL || kind == ID_INFO_KIND_FREE);
            // Cells and free variables keep a cell object in their slot, so the operation has to
            // go through the cell to reach the value.
            op->local(comp->emit, qst, id->local_num, NX_EMIT_IDOP_LOCAL_DEREF);
            break;
    }
}

void compile_load_id(compiler_t *comp, qstr qst) {
    if (comp->pass == NX_PASS_SCOPE) {
        // A read alone settles nothing, so the name starts as an implicit global. A later store in
        // this scope can still make it local, and the check after the scope's pass can still tie
        // it to an enclosing function.
        scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_GLOBAL_IMPLICIT, NULL);
        return;
    }
    compile_id_op(comp, qst, &id_op_load);
}

void compile_store_id(compiler_t *comp, qstr qst) {
    if (comp->pass == NX_PASS_SCOPE) {
        compile_declare_modified(comp, qst);
        return;
    }
    compile_id_op(comp, qst, &id_op_store);
}

void compile_delete_id(compiler_t *comp, qstr qst) {
    if (comp->pass == NX_PASS_SCOPE) {
        compile_declare_modified(comp, qst);
        return;
    }
    compile_id_op(comp, qst, &id_op_delete);
}

void compile_load_builtin_obj(compiler_t *comp, nx_const_obj_t obj) {
    EMIT_ARG(load_const_obj, (nx_obj_t)obj);
}

// `global x` in any scope.
static void compile_declare_global(compiler_t *comp, nx_parse_node_t pn, id_info_t *id) {
    // UNDECIDED means the entry was created by this very statement. Another kind shows that the
    // name was used before the declaration, as in `x = 1` followed by `global x` in a function,
    // which is an error. Repeating `global x` is accepted.
    if (id->kind != ID_INFO_KIND_UNDECIDED && id->kind != ID_INFO_KIND_GLOBAL_EXPLICIT) {
        compile_syntax_error(comp, pn, NX_ERROR_TEXT("identifier redefined as global"));
        return;
    }
    id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    // If the module scope already knows the name, its entry is marked as well, so both scopes
    // treat it as a declared global. If it has no entry, none is created.
    id_info_t *gid = scope_find_global(comp->scope_cur, id->qst);
    if (gid != NULL) {
        gid->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    }
}

// `nonlocal x` outside the module scope.
static void compile_declare_nonlocal(compiler_t *comp, nx_parse_node_t pn, id_info_t *id) {
    if (id->kind == ID_INFO_KIND_FREE) {
        return;
    }
    if (id->kind != ID_INFO_KIND_UNDECIDED) {
        compile_syntax_error(comp, pn, NX_ERROR_TEXT("identifier redefined as nonlocal"));
        return;
    }
    // The lookup treats the name like an implicit global and changes its kind when an enclosing
    // function binds it. A kind that is still implicit afterwards therefore means no binding was
    // found. This relies on the enclosing scopes having been scanned already.
    id->kind = ID_INFO_KIND_GLOBAL_IMPLICIT;
    scope_check_to_close_over(comp->scope_cur, id);
    // The table may have moved while entries were added to other scopes only,
    // so id is still valid here.
    if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        compile_syntax_error(comp, pn, NX_ERROR_TEXT("no binding for nonlocal found"));
    }
}

static void compile_global_nonlocal_stmt(compiler_t *comp, nx_parse_node_struct_t *pns, bool is_global) {
    // These statements emit no code. Their whole effect is on the name table, and repeating them
    // in a later pass would run into kinds that are already settled.
    if (comp->pass != NX_PASS_SCOPE) {
        return;
    }
    if (!is_global && comp->scope_cur->kind == SCOPE_MODULE) {
        compile_syntax_error(comp, (nx_parse_node_t)pns, NX_ERROR_TEXT("can't declare nonlocal in outer code"));
        return;
    }
    nx_parse_node_t *nodes;
    size_t n = nx_parse_node_extract_list(&pns->nodes[0], RULE_name_list, &nodes);
    for (size_t i = 0; i < n; i++) {
        qstr qst = NX_PARSE_NODE_LEAF_ARG(nodes[i]);
        // UNDECIDED is given to new entries alone; an existing entry comes back with its old kind.
        // That difference is how the two declare functions notice an earlier use of the name.
        id_info_t *id = scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_UNDECIDED, NULL);
        if (is_global) {
            compile_declare_global(comp, (nx_parse_node_t)pns, id);
        } else {
            compile_declare_nonlocal(comp, (nx_parse_node_t)pns, id);
        }
    }
}

void compile_global_stmt(compiler_t *comp, nx_parse_node_struct_t *pns) {
    compile_global_nonlocal_stmt(comp, pns, true);
}

void compile_nonlocal_stmt(compiler_t *comp, nx_parse_node_struct_t *pns) {
    compile_global_nonlocal_stmt(comp, pns, false);
}

void compile_declare_namedexpr_target(compiler_t *comp, qstr qst) {
    if (comp->pass != NX_PASS_SCOPE) {
        return;
    }
    scope_t *scope = comp->scope_cur;
    // Outside a comprehension, `:=` binds like an ordinary assignment in the current scope.
    if (!SCOPE_IS_COMP_LIKE(scope->kind)) {
        compile_declare_modified(comp, qst);
        return;
    }
    // Inside a comprehension the name binds in the enclosing scope.
    scope_t *outer = scope->parent;
    // compile_declare_modified works on scope_cur, so the enclosing scope is put there for one
    // call and the comprehension restored straight after. The enclosing scope's own pass is over
    // by now, but slots are assigned later by scope_compute_things, so an entry added here is
    // still counted.
    comp->scope_cur = outer;
    compile_declare_modified(comp, qst);
    comp->scope_cur = scope;
    id_info_t *oid = scope_find(outer, qst);
    id_info_t *id = scope_find_or_add_id(scope, qst, ID_INFO_KIND_UNDECIDED, NULL);
    // The enclosing scope declared the name global, so the comprehension must write to the same
    // global and not look for a closure variable.
    if (oid->kind == ID_INFO_KIND_GLOBAL_EXPLICIT) {
        id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        return;
    }
    // A read earlier in the comprehension left the entry implicit, which the declare functions
    // would reject as an earlier use. Resetting it lets `[x for a in b if (x := a)]` through
    // whichever order the parts are compiled in, while an entry that is already LOCAL, such as a
    // loop variable, still gives an error.
    if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        id->kind = ID_INFO_KIND_UNDECIDED;
    }
    // At module level the target is a plain global; otherwise it is tied to the enclosing scope
    // like a nonlocal. No node is passed, so an error gets its line from an enclosing node.
    if (outer->kind == SCOPE_MODULE) {
        compile_declare_global(comp, NX_PARSE_NODE_NULL, id);
    } else {
        compile_declare_nonlocal(comp, NX_PARSE_NODE_NULL, id);
    }
}

// ---- Functions, closures, classes ----------------------------------------------------------

void close_over_variables_etc(compiler_t *comp, scope_t *this_scope, nx_uint_t n_pos_defaults,
                              nx_uint_t n_kw_defaults) {
    this_scope->num_def_pos_args = (uint16_t)n_pos_defaults;
    if (n_kw_defaults > 0) {
        // The flag tells the function's argument handling that a map of keyword defaults exists,
        // even though its size is not recorded in the scope.
        this_scope->scope_flags |= NX_SCOPE_FLAG_DEFKWARGS;
    }
    nx_uint_t n_closed = 0;
    scope_t *cur = comp->scope_cur;
    // Module names are looked up by name at run time, so a function defined at module level has
    // nothing to close over. In the scope pass this_scope has just been created and has no names
    // yet, so the count is 0 there and becomes meaningful from the next pass on.
    if (cur->kind != SCOPE_MODULE) {
        for (size_t i = 0; i < cur->id_info_len; i++) {
            id_info_t *id = &cur->id_info[i];
            if (id->kind != ID_INFO_KIND_CELL && id->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            id_info_t *id2 = scope_find(this_scope, id->qst);
            if (id2 != NULL && id2->kind == ID_INFO_KIND_FREE) {
                // The fast form is deliberate although the variable is a cell: it pushes the cell
                // itself, not its contents, so the inner function shares the variable. Going
                // through the cell here would capture the value of the moment.
                EMIT_ARG(load_local, id->qst, id->local_num, NX_EMIT_IDOP_LOCAL_FAST);
                n_closed++;
            }
        }
    }
    // The defaults, if there are any, already lie on the stack below the cells, so this choice
    // must come after the loop has pushed the last cell.
    if (n_closed > 0) {
        EMIT_ARG(make_closure, this_scope, n_closed, n_pos_defaults, n_kw_defaults);
    } else {
        EMIT_ARG(make_function, this_scope, n_pos_defaults, n_kw_defaults);
    }
}

// One parameter of a def or lambda, compiled in the enclosing scope: its
// default value, if any.
static void compile_funcdef_lambdef_param(compiler_t *comp, nx_parse_node_t pn) {
    // Both a bare `*` and `*args` end the positional parameters. From here on a default goes into
    // the keyword map and not into the positional tuple.
    if (NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_typedargslist_star) ||
        NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_varargslist_star)) {
        comp->have_star = true;
        return;
    }
    if (NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_typedargslist_dbl_star) ||
        NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_varargslist_dbl_star)) {
        return;
    }
    nx_parse_node_t pn_id = pn;
    nx_parse_node_t pn_equal = NX_PARSE_NODE_NULL;
    if (NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_typedargslist_name)) {
        pn_id = pn_struct(pn)->nodes[0];
        // A typed parameter has its annotation in nodes[1], so the default is at index 2; lambda
        // parameters have no annotation and keep the default at index 1.
        pn_equal = pn_struct(pn)->nodes[2];
    } else if (NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_varargslist_name)) {
        pn_id = pn_struct(pn)->nodes[0];
        pn_equal = pn_struct(pn)->nodes[1];
    }
    if (NX_PARSE_NODE_IS_NULL(pn_equal)) {
        // `def f(a, b=1, c)` fails here: b has raised num_default_params to 1 when c arrives
        // without a default. After a star the order is free, so `def f(a=1, *, b)` passes.
        if (!comp->have_star && comp->num_default_params > 0) {
            compile_syntax_error(comp, pn, NX_ERROR_TEXT("non-default argument follows default argument"));
        }
        return;
    }
    // Positional defaults are simply left on the stack and counted. They are gathered into a tuple
    // later, once it is known that no more will follow.
    if (!comp->have_star) {
        comp->num_default_params++;
        compile_node(comp, pn_equal);
        return;
    }
    // The first keyword-only default must close the positional ones before the map goes on top.
    // For `def f(a=1, b=2, *, c=3)` the stack holds 1 and 2, which become a tuple of two; then
    // come an empty map, the value 3, the name c and store_map. Without positional defaults a null
    // fills the tuple's place.
    if (comp->num_dict_params == 0) {
        if (comp->num_default_params > 0) {
            EMIT_ARG(build, comp->num_default_params, NX_EMIT_BUILD_TUPLE);
        } else {
            EMIT(load_null);
        }
        EMIT_ARG(build, 0, NX_EMIT_BUILD_MAP);
    }
    comp->num_dict_params++;
    compile_node(comp, pn_equal);
    EMIT_ARG(load_const_str, NX_PARSE_NODE_LEAF_ARG(pn_id));
    EMIT(store_map);
}

// Default values, then the function (or closure) of this_scope.
static void compile_funcdef_lambdef(compiler_t *comp, scope_t *this_scope, nx_parse_node_t pn_params,
                                    size_t pn_list_kind) {
    // A default value may itself contain a lambda, as in `def f(a=1, b=lambda x=2: x)`. The inner
    // call resets these counters, so they are saved here and restored at the end, or the outer
    // count would be lost.
    uint8_t old_have_star = comp->have_star;
    uint16_t old_num_dict_params = comp->num_dict_params;
    uint16_t old_num_default_params = comp->num_default_params;
    comp->have_star = false;
    comp->num_dict_params = 0;
    comp->num_default_params = 0;

    nx_parse_node_t *nodes;
    size_t n = nx_parse_node_extract_list(&pn_params, pn_list_kind, &nodes);
    for (size_t i = 0; i < n && comp->compile_error == NX_OBJ_NULL; i++) {
        compile_funcdef_lambdef_param(comp, nodes[i]);
    }
    if (comp->compile_error == NX_OBJ_NULL) {
        // Function creation expects either no defaults at all or the pair of tuple and map. With
        // positional defaults alone the tuple is built here and a null stands for the map. When
        // there are keyword defaults, compile_funcdef_lambdef_param has already put both on the
        // stack.
        if (comp->num_default_params > 0 && comp->num_dict_params == 0) {
            EMIT_ARG(build, comp->num_default_params, NX_EMIT_BUILD_TUPLE);
            EMIT(load_null);
        }
        close_over_variables_etc(comp, this_scope, comp->num_default_params, comp->num_dict_params);
    }

    comp->have_star = old_have_star;
    comp->num_dict_params = old_num_dict_params;
    comp->num_default_params = old_num_default_params;
}

qstr compile_funcdef_helper(compiler_t *comp, nx_parse_node_struct_t *pns, uint16_t emit_options, bool is_async) {
    if (comp->pass == NX_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, SCOPE_FUNCTION, (nx_parse_node_t)pns, emit_options);
        if (is_async) {
            s->scope_flags |= NX_SCOPE_FLAG_GENERATOR | NX_SCOPE_FLAG_ASYNC;
        }
        // The scope is kept in a spare slot of the parse node, so the later passes find the same
        // scope through pns_scope and do not create another one.
        pns->nodes[4] = (nx_parse_node_t)s;
    }
    compile_funcdef_lambdef(comp, pns_scope(pns), pns->nodes[1], RULE_typedargslist);
    // The name is returned, not stored, because compile_decorated has to apply the decorators to
    // the function before binding it.
    return NX_PARSE_NODE_LEAF_ARG(pns->nodes[0]);
}

void compile_funcdef(compiler_t *comp, nx_parse_node_struct_t *pns) {
    qstr name = compile_funcdef_helper(comp, pns, comp->scope_cur->emit_options, false);
    compile_store_id(comp, name);
}

void compile_lambdef(compiler_t *comp, nx_parse_node_struct_t *pns) {
    if (comp->pass == NX_PASS_SCOPE) {
        pns->nodes[2] =
            (nx_parse_node_t)scope_new_and_link(comp, SCOPE_LAMBDA, (nx_parse_node_t)pns, comp->scope_cur->emit_options);
    }
    compile_funcdef_lambdef(comp, pns_scope(pns), pns->nodes[0], RULE_varargslist);
}

static qstr compile_classdef_helper(compiler_t *comp, nx_parse_node_struct_t *pns, uint16_t emit_options) {
    if (comp->pass == NX_PASS_SCOPE) {
        pns->nodes[3] = (nx_parse_node_t)scope_new_and_link(comp, SCOPE_CLASS, (nx_parse_node_t)pns, emit_options);
    }
    // The stack order is that of a call: the class builder, the body function, the name, then the
    // bases and keywords. For `class A(B)` the builder receives three positional arguments.
    EMIT(load_build_class);
    close_over_variables_etc(comp, pns_scope(pns), 0, 0);
    qstr name = NX_PARSE_NODE_LEAF_ARG(pns->nodes[0]);
    EMIT_ARG(load_const_str, name);
    // Two extra positionals: the body function and the name. `class C():`
    // leaves an empty parenthesis node.
    nx_parse_node_t pn_args = pns->nodes[1];
    if (NX_PARSE_NODE_IS_STRUCT_KIND(pn_args, RULE_classdef_2)) {
        pn_args = pn_struct(pn_args)->nodes[0];
    }
    compile_trailer_paren_helper(comp, pn_args, false, 2);
    return name;
}

void compile_classdef(compiler_t *comp, nx_parse_node_struct_t *pns) {
    qstr name = compile_classdef_helper(comp, pns, comp->scope_cur->emit_options);
    compile_store_id(comp, name);
}

// A decorator whose dotted name starts with `nimbex`: true when it is one of
// the accepted forms (emit options updated), false otherwise.
static bool compile_built_in_decorator(compiler_t *comp, size_t name_len, nx_parse_node_t *name_nodes,
                                       nx_parse_node_t pn_trailer, uint16_t *emit_options) {
    (void)comp;
    // Exactly one attribute after the first name is accepted; the bare name and longer dotted
    // paths are refused.
    if (name_len != 2) {
        return false;
    }
    qstr attr = NX_PARSE_NODE_LEAF_ARG(name_nodes[1]);
    if (attr == NX_QSTR_bytecode) {
        if (!NX_PARSE_NODE_IS_NULL(pn_trailer)) {
            return false;
        }
        *emit_options = NX_EMIT_OPT_BYTECODE;
        return true;
    }
    if (attr != NX_QSTR_native && attr != NX_QSTR_viper) {
        return false;
    }
    // Exactly (optional=True): accepted, and the function stays bytecode.
    if (NX_PARSE_NODE_IS_NULL(pn_trailer)) {
        return false;
    }
    nx_parse_node_t pn_args = pn_struct(pn_trailer)->nodes[0];
    nx_parse_node_t *args;
    size_t n = nx_parse_node_extract_list(&pn_args, RULE_arglist, &args);
    // A single keyword argument is required. A positional one is not an argument node, so
    // `native(True)` is refused here, and the name and value are checked below.
    if (n != 1 || !NX_PARSE_NODE_IS_STRUCT_KIND(args[0], RULE_argument)) {
        return false;
    }
    nx_parse_node_struct_t *pns_arg = pn_struct(args[0]);
    return NX_PARSE_NODE_IS_ID(pns_arg->nodes[0]) && NX_PARSE_NODE_LEAF_ARG(pns_arg->nodes[0]) == NX_QSTR_optional &&
           NX_PARSE_NODE_IS_TOKEN_KIND(pns_arg->nodes[1], NX_TOKEN_KW_TRUE);
}

void compile_decorated(compiler_t *comp, nx_parse_node_struct_t *pns) {
    nx_parse_node_t *decorators;
    size_t n = nx_parse_node_extract_list(&pns->nodes[0], RULE_decorators, &decorators);
    // Built-in decorators change this copy, so the options reach the decorated function or class
    // and its children without altering the enclosing scope.
    uint16_t emit_options = comp->scope_cur->emit_options;
    size_t num_built_in = 0;
    for (size_t i = 0; i < n; i++) {
        NX_ASSERT(NX_PARSE_NODE_IS_STRUCT_KIND(decorators[i], RULE_decorator));
        nx_parse_node_struct_t *pns_dec = pn_struct(decorators[i]);
        nx_parse_node_t *name_nodes;
        size_t name_len = nx_parse_node_extract_list(&pns_dec->nodes[0], RULE_dotted_name, &name_nodes);
        if (NX_PARSE_NODE_LEAF_ARG(name_nodes[0]) == NX_QSTR_nimbex) {
            if (!compile_built_in_decorator(comp, name_len, name_nodes, pns_dec->nodes[1], &emit_options)) {
                compile_syntax_error(comp, decorators[i], NX_ERROR_TEXT("invalid nimbex decorator"));
                return;
            }
            // Built-in decorators push nothing on the stack, so they are counted in order to leave
            // them out of the calls made at the end.
            num_built_in++;
            continue;
        }
        compile_node(comp, name_nodes[0]);
        // Decorators are evaluated in source order and their values stay on the stack below the
        // function that is compiled next.
        for (size_t j = 1; j < name_len; j++) {
            EMIT_ARG(attr, NX_PARSE_NODE_LEAF_ARG(name_nodes[j]), NX_EMIT_ATTR_LOAD);
        }
        if (!NX_PARSE_NODE_IS_NULL(pns_dec->nodes[1])) {
            compile_trailer_paren_helper(comp, pn_struct(pns_dec->nodes[1])->nodes[0], false, 0);
        }
    }

    nx_parse_node_struct_t *pns_body = pn_struct(pns->nodes[1]);
    qstr name;
    switch (NX_PARSE_NODE_STRUCT_KIND(pns_body)) {
        case RULE_funcdef:
            name = compile_funcdef_helper(comp, pns_body, emit_options, false);
            break;
        case RULE_classdef:
            name = compile_classdef_helper(comp, pns_body, emit_options);
            break;
        default:
            NX_ASSERT(NX_PARSE_NODE_STRUCT_KIND(pns_body) == RULE_async_funcdef);
            name = compile_funcdef_helper(comp, pn_struct(pns_body->nodes[0]), emit_options, true);
            break;
    }
    // Each call applies the nearest remaining decorator to the value on top. With decorators a, a
    // built-in one and b, n is 3 and num_built_in is 1: the stack is a, b, f, and two calls give
    // b(f) and then a of that result.
    for (size_t i = 0; i < n - num_built_in; i++) {
        EMIT_ARG(call_function, 1, 0, 0);
    }
    compile_store_id(comp, name);
}

// ---- Nodes ----------------------------------------------------------------------------------

void compile_generic_all_nodes(compiler_t *comp, nx_parse_node_struct_t *pns) {
    size_t n = NX_PARSE_NODE_STRUCT_NUM_NODES(pns);
    for (size_t i = 0; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
        if (comp->compile_error != NX_OBJ_NULL) {
            // The test for 0 keeps the innermost known line. As the error travels outwards, an
            // enclosing block does not replace a line that a nested one has set.
            if (comp->compile_error_line == 0 && NX_PARSE_NODE_IS_STRUCT(pns->nodes[i])) {
                comp->compile_error_line = pn_struct(pns->nodes[i])->source_line;
            }
            return;
        }
    }
}

static void compile_pass(compiler_t *comp, nx_parse_node_struct_t *pns) {
    (void)comp;
    (void)pns;
}

static void compile_unexpected(compiler_t *comp, nx_parse_node_struct_t *pns) {
    compile_syntax_error(comp, (nx_parse_node_t)pns, NX_ERROR_TEXT("invalid syntax"));
}

// Compile functions by node kind (rule number), from the grammar's compile
// column: compile_function[].
#include "genhdr/grammar_compile.generated.inc"

void compile_node(compiler_t *comp, nx_parse_node_t pn) {
    // Nested source makes this function recurse, so the stack depth is checked on entry. Exceeding
    // it raises an exception that nx_compile_to_raw_code catches in order to free its memory.
    nx_cstack_check();
    // After an error this does nothing, which lets callers compile several children in a row
    // without checking after each. A null node is an absent optional part.
    if (comp->compile_error != NX_OBJ_NULL || NX_PARSE_NODE_IS_NULL(pn)) {
        return;
    }
    if (NX_PARSE_NODE_IS_SMALL_INT(pn)) {
        EMIT_ARG(load_const_small_int, NX_PARSE_NODE_LEAF_SMALL_INT(pn));
        return;
    }
    if (NX_PARSE_NODE_IS_LEAF(pn)) {
        uintptr_t arg = NX_PARSE_NODE_LEAF_ARG(pn);
        switch (NX_PARSE_NODE_LEAF_KIND(pn)) {
            case NX_PARSE_NODE_ID:
                compile_load_id(comp, arg);
                break;
            case NX_PARSE_NODE_STRING:
                EMIT_ARG(load_const_str, arg);
                break;
            default:
                NX_ASSERT(NX_PARSE_NODE_LEAF_KIND(pn) == NX_PARSE_NODE_TOKEN);
                // A newline token can stand where a statement was expected, for instance on an
                // empty line, and produces no code.
                if (arg == NX_TOKEN_NEWLINE) {
                    break;
                }
                if (arg == NX_TOKEN_ELLIPSIS || arg == NX_TOKEN_KW_FALSE || arg == NX_TOKEN_KW_NONE ||
                    arg == NX_TOKEN_KW_TRUE) {
                    EMIT_ARG(load_const_tok, (int)arg);
                } else {
                    compile_syntax_error(comp, pn, NX_ERROR_TEXT("invalid syntax"));
                }
                break;
        }
        return;
    }
    nx_parse_node_struct_t *pns = pn_struct(pn);
    // The line is set before dispatch, so code emitted for this node is attributed to it. Child
    // nodes set their own line in turn.
    EMIT_ARG(set_source_line, pns->source_line);
    size_t kind = NX_PARSE_NODE_STRUCT_KIND(pns);
    // Kinds above the table are fragments that a parent's compile function takes apart itself. One
    // that arrives here on its own is misplaced syntax.
    if (kind >= NX_ARRAY_SIZE(compile_function)) {
        compile_unexpected(comp, pns);
        return;
    }
    compile_function[kind](comp, pns);
}

// ---- Scope bodies ------------------------------------------------------------------------------

// One parameter of the scope being compiled (pass 1).
static void compile_scope_func_lambda_param(compiler_t *comp, nx_parse_node_t pn, bool is_typed) {
    scope_t *scope = comp->scope_cur;
    qstr param_name = NX_QSTR_;
    uint8_t flags = ID_FLAG_IS_PARAM;
    if (scope->scope_flags & NX_SCOPE_FLAG_VARKEYWORDS) {
        // nothing may follow a ** parameter
        compile_syntax_error(comp, pn, NX_ERROR_TEXT("invalid syntax"));
        return;
    }
    if (NX_PARSE_NODE_IS_ID(pn)) {
        param_name = NX_PARSE_NODE_LEAF_ARG(pn);
    } else if (NX_PARSE_NODE_IS_STRUCT_KIND(pn, is_typed ? RULE_typedargslist_name : RULE_varargslist_name)) {
        param_name = NX_PARSE_NODE_LEAF_ARG(pn_struct(pn)->nodes[0]);
    } else if (NX_PARSE_NODE_IS_STRUCT_KIND(pn, is_typed ? RULE_typedargslist_star : RULE_varargslist_star)) {
        // A second star is refused, whether bare or named, as in `def f(*a, *b)`.
        if (comp->have_star) {
            compile_syntax_error(comp, pn, NX_ERROR_TEXT("invalid syntax"));
            return;
        }
        comp->have_star = true;
        nx_parse_node_t pn_name = pn_struct(pn)->nodes[0];
        if (NX_PARSE_NODE_IS_NULL(pn_name)) {
            return;  // bare *: the rest are keyword-only
        }
        // An annotated `*args: T` wraps its name in a node of its own, so the name is one level
        // deeper.
        if (NX_PARSE_NODE_IS_STRUCT_KIND(pn_name, RULE_tfpdef)) {
            pn_name = pn_struct(pn_name)->nodes[0];
        }
        param_name = NX_PARSE_NODE_LEAF_ARG(pn_name);
        scope->scope_flags |= NX_SCOPE_FLAG_VARARGS;
        flags = ID_FLAG_IS_PARAM | ID_FLAG_IS_STAR_PARAM;
    } else {
        NX_ASSERT(NX_PARSE_NODE_IS_STRUCT_KIND(pn, is_typed ? RULE_typedargslist_dbl_star : RULE_varargslist_dbl_star));
        param_name = NX_PARSE_NODE_LEAF_ARG(pn_struct(pn)->nodes[0]);
        scope->scope_flags |= NX_SCOPE_FLAG_VARKEYWORDS;
        flags = ID_FLAG_IS_PARAM | ID_FLAG_IS_DBL_STAR_PARAM;
    }
    // Starred parameters are recorded as scope flags and not counted. `def f(a, b=1, *c, d, **e)`
    // gives num_pos_args 2 for a and b, num_kwonly_args 1 for d, and both flags.
    if (flags == ID_FLAG_IS_PARAM) {
        if (comp->have_star) {
            scope->num_kwonly_args++;
        } else {
            scope->num_pos_args++;
        }
    }
    bool added;
    // Parameters are entered before the body is compiled, so they are local from the start, and a
    // name that is already in the table can only be an earlier parameter. The flags are written
    // after that check so the first parameter keeps its own.
    id_info_t *id = scope_find_or_add_id(scope, param_name, ID_INFO_KIND_LOCAL, &added);
    if (!added) {
        compile_syntax_error(comp, pn, NX_ERROR_TEXT("argument name reused"));
        return;
    }
    id->flags = flags;
}

static void compile_scope_params(compiler_t *comp, nx_parse_node_t pn_params, size_t list_kind, bool is_typed) {
    // have_star is shared with compile_funcdef_lambdef, which uses it for the enclosing scope's
    // view of a parameter list. Here it starts clean for this scope's own list and is left clean
    // afterwards.
    comp->have_star = false;
    nx_parse_node_t *nodes;
    size_t n = nx_parse_node_extract_list(&pn_params, list_kind, &nodes);
    for (size_t i = 0; i < n && comp->compile_error == NX_OBJ_NULL; i++) {
        compile_scope_func_lambda_param(comp, nodes[i], is_typed);
    }
    comp->have_star = false;
}

static void compile_scope_comprehension(compiler_t *comp, scope_t *scope) {
    nx_parse_node_struct_t *pns = pn_struct(scope->pn);
    NX_ASSERT(NX_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_comp_for));
    nx_parse_node_struct_t *pns_comp_for = pn_struct(pns->nodes[1]);
    qstr qst_arg = NX_QSTR_;
    if (comp->pass == NX_PASS_SCOPE) {
        // The outermost iterable is evaluated by the enclosing scope and passed in as the single
        // parameter, which is entered here so that it gets the argument slot.
        id_info_t *id = scope_find_or_add_id(scope, qst_arg, ID_INFO_KIND_LOCAL, NULL);
        id->flags = ID_FLAG_IS_PARAM;
        scope->num_pos_args = 1;
    }
    EMIT_ARG(set_source_line, pns->source_line);
    // The empty result goes on the stack before the iterator. It then lies beneath the loop's
    // working slots and is what remains as the return value when the loop ends. A generator
    // expression has no such result and returns None instead.
    if (scope->kind == SCOPE_LIST_COMP) {
        EMIT_ARG(build, 0, NX_EMIT_BUILD_LIST);
    } else if (scope->kind == SCOPE_DICT_COMP) {
        EMIT_ARG(build, 0, NX_EMIT_BUILD_MAP);
    } else if (scope->kind == SCOPE_SET_COMP) {
        EMIT_ARG(build, 0, NX_EMIT_BUILD_SET);
    }
    if (scope->kind == SCOPE_GEN_EXPR) {
        // The caller passes an iterator: it fills a four-slot block as is.
        EMIT(load_null);
        compile_load_id(comp, qst_arg);
        EMIT(load_null);
        EMIT(load_null);
    } else {
        compile_load_id(comp, qst_arg);
        EMIT_ARG(get_iter, true);
    }
    compile_scope_comp_iter(comp, pns_comp_for, pns->nodes[0], 0);
    if (scope->kind == SCOPE_GEN_EXPR) {
        EMIT_ARG(load_const_tok, NX_TOKEN_KW_NONE);
    }
}

// Compiles one scope in one pass; false when the emit pass must be repeated.
static bool compile_scope(compiler_t *comp, scope_t *scope, pass_kind_t pass) {
    comp->pass = (uint8_t)pass;
    comp->scope_cur = scope;
    // Labels are numbered afresh in each pass, so the same construct gets the same number every
    // time and jumps can use the offsets found in the pass before.
    comp->next_label = 0;
    comp->cur_except_level = 0;
    comp->break_label = INVALID_LABEL;
    comp->continue_label = INVALID_LABEL;
    comp->break_continue_except_level = 0;
    comp->emit_common.pass = pass;
    // ct_cur_child still holds the number of child functions counted by the previous pass over
    // this scope, which gives the array its size. The reset below must therefore come after the
    // allocation.
    if (pass == NX_PASS_CODE_SIZE) {
        comp->emit_common.children = m_new0(nx_raw_code_t *, comp->emit_common.ct_cur_child);
    }
    comp->emit_common.ct_cur_child = 0;
    nx_emit_bc_start_pass(comp->emit, pass, scope);
    if (pass == NX_PASS_SCOPE) {
        scope->stack_size = 0;
        scope->exc_stack_size = 0;
    }

    nx_parse_node_t pn = scope->pn;
    switch (scope->kind) {
        case SCOPE_MODULE:
            // An eval input leaves the value of its expression as the result, while other modules
            // run their statements and return None.
            if (NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_eval_input)) {
                compile_node(comp, pn_struct(pn)->nodes[0]);
            } else {
                compile_node(comp, pn);
                EMIT_ARG(load_const_tok, NX_TOKEN_KW_NONE);
            }
            break;
        case SCOPE_CLASS: {
            nx_parse_node_struct_t *pns = pn_struct(pn);
            if (pass == NX_PASS_SCOPE) {
                // `__class__` is entered before the body so that methods, scanned later, can find
                // it in this scope and close over it.
                scope_find_or_add_id(scope, NX_QSTR___class__, ID_INFO_KIND_LOCAL, NULL);
            }
            compile_load_id(comp, NX_QSTR___name__);
            // The body runs as a function whose names become class attributes, so these two stores
            // give the class its module and its qualified name, for which the plain class name is
            // used.
            compile_store_id(comp, NX_QSTR___module__);
            EMIT_ARG(load_const_str, NX_PARSE_NODE_LEAF_ARG(pns->nodes[0]));
            compile_store_id(comp, NX_QSTR___qualname__);
            compile_node(comp, pns->nodes[2]);
            // This is looked up after the body because the kind tells whether a method uses
            // `__class__`. If so, the body returns the cell itself, so that the class can be put
            // into it once it exists; otherwise it returns None.
            id_info_t *id = scope_find(scope, NX_QSTR___class__);
            if (id->kind == ID_INFO_KIND_LOCAL) {
                EMIT_ARG(load_const_tok, NX_TOKEN_KW_NONE);
            } else {
                EMIT_ARG(load_local, NX_QSTR___class__, id->local_num, NX_EMIT_IDOP_LOCAL_FAST);
            }
            break;
        }
        case SCOPE_LAMBDA: {
            nx_parse_node_struct_t *pns = pn_struct(pn);
            EMIT_ARG(set_source_line, pns->source_line);
            if (pass == NX_PASS_SCOPE) {
                compile_scope_params(comp, pns->nodes[0], RULE_varargslist, false);
            }
            compile_node(comp, pns->nodes[1]);
            // The flag is tested after the body because a yield inside the body is what sets it.
            // The value of the expression is then dropped, since a generator lambda returns None
            // when it finishes.
            if (scope->scope_flags & NX_SCOPE_FLAG_GENERATOR) {
                EMIT(pop_top);
                EMIT_ARG(load_const_tok, NX_TOKEN_KW_NONE);
            }
            break;
        }
        case SCOPE_FUNCTION: {
            nx_parse_node_struct_t *pns = pn_struct(pn);
            if (pass == NX_PASS_SCOPE) {
                compile_scope_params(comp, pns->nodes[1], RULE_typedargslist, true);
            }
            compile_node(comp, pns->nodes[3]);
            // This is the result when control falls off the end of the body; after an explicit
            // return it is simply not reached.
            EMIT_ARG(load_const_tok, NX_TOKEN_KW_NONE);
            break;
        }
        default:
            compile_scope_comprehension(comp, scope);
            break;
    }
    // The stack may be unbalanced after an error, so the pass is not finished. Returning true also
    // keeps the driver from repeating the emit pass.
    if (comp->compile_error != NX_OBJ_NULL) {
        return true;
    }
    // Each case above leaves one value on the stack, and this returns it.
    EMIT(return_value);
    NX_ASSERT(comp->cur_except_level == 0);
    return nx_emit_bc_end_pass(comp->emit);
}

void compile_grow_scope_pass_labels(compiler_t *comp) {
    // The number of labels is unknown while the first pass runs, so the limit grows on demand: 16,
    // then 32, then 64. compile_all_scopes later sets it to the largest count actually used.
    comp->scope_pass_labels = comp->scope_pass_labels == 0 ? 16 : nx_size_mul_add(comp->scope_pass_labels, 2, 0);
    nx_emit_bc_set_max_num_labels(comp->emit, comp->scope_pass_labels);
}

// ---- Driver --------------------------------------------------------------------------------------

typedef struct _compile_cleanup_t {
    compiler_t *comp;
    nx_parse_tree_t *tree;
} compile_cleanup_t;

static void compile_free_all(compiler_t *comp, nx_parse_tree_t *tree) {
    // The emitter may be missing if an exception came before it was created; the zeroed compiler
    // state makes that case visible as NULL.
    if (comp->emit != NULL) {
        nx_emit_bc_free(comp->emit);
        comp->emit = NULL;
    }
    for (scope_t *s = comp->scope_head; s != NULL;) {
        // The link is read before the scope is freed, since the scope holds it.
        scope_t *next = s->next;
        scope_free(s);
        s = next;
    }
    comp->scope_head = NULL;
    if (tree != NULL) {
        nx_parse_tree_clear(tree);
    }
}

// Runs the passes; the compile error (if any) stays in comp.
static void compile_all_scopes(compiler_t *comp) {
    nx_uint_t max_num_labels = 0;
    // s->next is read after the scope's pass, so scopes that the pass has appended are visited by
    // this same loop.
    for (scope_t *s = comp->scope_head; s != NULL && comp->compile_error == NX_OBJ_NULL; s = s->next) {
        compile_scope(comp, s, NX_PASS_SCOPE);
        // Names still implicit after the whole scope has been seen are looked up in the enclosing
        // functions. Doing this earlier could tie a name to an outer variable although a later
        // assignment makes it local.
        for (size_t i = 0; i < s->id_info_len; i++) {
            id_info_t *id = &s->id_info[i];
            if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                scope_check_to_close_over(s, id);
            }
        }
        // One emitter serves the scopes in turn, so its label table must fit the largest scope:
        // counts of 3, 12 and 5 give 12.
        if (comp->next_label > max_num_labels) {
            max_num_labels = comp->next_label;
        }
    }
    if (comp->compile_error != NX_OBJ_NULL) {
        return;
    }
    // This needs a loop of its own. A variable can turn into a cell because of a scope scanned
    // much later, so slots can be settled only when the first pass is complete for the whole list.
    for (scope_t *s = comp->scope_head; s != NULL; s = s->next) {
        scope_compute_things(s);
    }
    nx_emit_bc_set_max_num_labels(comp->emit, max_num_labels);
    for (scope_t *s = comp->scope_head; s != NULL && comp->compile_error == NX_OBJ_NULL; s = s->next) {
        compile_scope(comp, s, NX_PASS_STACK_SIZE);
        if (comp->compile_error == NX_OBJ_NULL) {
            compile_scope(comp, s, NX_PASS_CODE_SIZE);
        }
        // Code can change size when jump offsets are filled in, which may move other labels. The
        // emit pass is repeated until nx_emit_bc_end_pass reports that it is done.
        while (comp->compile_error == NX_OBJ_NULL && !compile_scope(comp, s, NX_PASS_EMIT)) {
        }
    }
}

static void compile_to_raw_code(nx_parse_tree_t *parse_tree, qstr source_file, bool is_repl, bool for_file,
                                nx_compiled_module_t *cm) {
    nx_module_context_t *context = m_new_obj(nx_module_context_t);
    context->module.base.type = &nx_type_module;
    context->module.globals = nx_globals_get();
    context->constants.qstr_table = NULL;
    context->constants.obj_table = NULL;

    compiler_t comp_state;
    memset(&comp_state, 0, sizeof(comp_state));
    compiler_t *comp = &comp_state;
    comp->is_repl = is_repl;
    comp->break_label = INVALID_LABEL;
    comp->continue_label = INVALID_LABEL;

    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        // An exception from below (memory, recursion depth, an operand that
        // does not fit): free what was built and pass it on.
        compile_free_all(comp, parse_tree);
        nlr_jump(nlr.ret_val);
    }
    nx_cstack_check();
    nx_emit_common_init(&comp->emit_common, source_file);
    comp->emit_common.for_file = for_file;
    scope_t *module_scope = scope_new_and_link(comp, SCOPE_MODULE, parse_tree->root, NX_EMIT_OPT_NONE);
    comp->emit = nx_emit_bc_new(&comp->emit_common);
    nx_emit_bc_set_opt_level(comp->emit, NX_STATE_VM(nx_optimise_value));

    compile_all_scopes(comp);

    if (comp->compile_error != NX_OBJ_NULL) {
        nx_obj_t exc = comp->compile_error;
        scope_t *scope = comp->scope_cur;
        if (comp->compile_error_line == 0 && NX_PARSE_NODE_IS_STRUCT(scope->pn)) {
            comp->compile_error_line = pn_struct(scope->pn)->source_line;
        }
        nx_obj_exception_add_traceback(exc, source_file, comp->compile_error_line, scope->simple_name);
        nlr_pop();
        compile_free_all(comp, parse_tree);
        nlr_raise(exc);
    }

    // The module's tables: qstrs (16-bit, rounded up to whole words) then objects.
    nx_emit_common_t *ec = &comp->emit_common;
    size_t n_qstr = ec->qstr_map.used;
    size_t n_obj = ec->const_obj_list->len;
    size_t qstr_words = (n_qstr * sizeof(qstr_short_t) + sizeof(nx_obj_t) - 1) / sizeof(nx_obj_t);
    nx_obj_t *block = m_new(nx_obj_t, nx_size_add(qstr_words, n_obj));
    qstr_short_t *qstr_table = (qstr_short_t *)block;
    for (size_t i = 0; i < ec->qstr_map.alloc; i++) {
        nx_map_elem_t *elem = &ec->qstr_map.table[i];
        if (elem->key != NX_OBJ_NULL && elem->key != NX_OBJ_SENTINEL) {
            qstr_table[NX_OBJ_SMALL_INT_VALUE(elem->value)] = (qstr_short_t)NX_OBJ_QSTR_VALUE(elem->key);
        }
    }
    nx_obj_t *obj_table = block + qstr_words;
    for (size_t i = 0; i < n_obj; i++) {
        obj_table[i] = ec->const_obj_list->items[i];
    }
    context->constants.qstr_table = qstr_table;
    context->constants.obj_table = obj_table;
    cm->context = context;
    cm->rc = module_scope->raw_code;
    cm->n_qstr = n_qstr;
    cm->n_obj = n_obj;
    nlr_pop();
    compile_free_all(comp, parse_tree);
}

void nx_compile_to_raw_code(nx_parse_tree_t *parse_tree, qstr source_file, bool is_repl, nx_compiled_module_t *cm) {
    compile_to_raw_code(parse_tree, source_file, is_repl, false, cm);
}

void nx_compile_to_raw_code_for_file(nx_parse_tree_t *parse_tree, qstr source_file, nx_compiled_module_t *cm) {
    compile_to_raw_code(parse_tree, source_file, false, true, cm);
}

nx_obj_t nx_compile(nx_parse_tree_t *parse_tree, qstr source_file, bool is_repl) {
    nx_compiled_module_t cm;
    nx_compile_to_raw_code(parse_tree, source_file, is_repl, &cm);
    // The result is a callable for the module body. Nothing has run yet; that happens when the
    // caller calls it. Errors do not come back as a value, since nx_compile_to_raw_code raises
    // them.
    return nx_make_function_from_proto_fun(cm.rc, cm.context, NULL);
}
