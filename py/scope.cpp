// Scope records, identifier tables, closing over and local numbering.
#include "py/scope.h"

#include "py/misc.h"
#include "py/runtime.h"

// Names of the scopes that do not take theirs from the source.
static const uint16_t scope_simple_name_table[] = {
    NX_QSTR__lt_module_gt_, NX_QSTR_, NX_QSTR__lt_lambda_gt_, NX_QSTR__lt_listcomp_gt_,
    NX_QSTR__lt_dictcomp_gt_, NX_QSTR__lt_setcomp_gt_, NX_QSTR__lt_genexpr_gt_,
};

// m_malloc0 zeroes the record, so parent and next start null and the identifier table starts with
// length zero; the code here does not link the scope to a parent.
scope_t *scope_new(scope_kind_t kind, nx_parse_node_t pn, qstr simple_name, uint16_t emit_options) {
    scope_t *scope = (scope_t *)m_malloc0(sizeof(scope_t));
    scope->kind = kind;
    scope->pn = pn;
    if (kind == SCOPE_FUNCTION || kind == SCOPE_CLASS) {
        scope->simple_name = (uint16_t)simple_name;
    } else {
        // The table is indexed by kind. Its entry for SCOPE_CLASS only keeps the positions
        // aligned, and SCOPE_FUNCTION (7) lies past its end, so both kinds must take the branch
        // above.
        scope->simple_name = scope_simple_name_table[kind];
    }
    scope->raw_code = nx_emit_glue_new_raw_code();
    scope->emit_options = emit_options;
    scope->id_info_alloc = NIMBEX_ALLOC_SCOPE_ID_INIT;
    scope->id_info = m_new(id_info_t, scope->id_info_alloc);
    return scope;
}

// The raw code is not released here. id_info_alloc must still be the table's real room, since
// m_del is given it as the size.
void scope_free(scope_t *scope) {
    m_del(id_info_t, scope->id_info, scope->id_info_alloc);
    m_del(scope_t, scope, 1);
}

// The result points into the table itself, so it holds only until an added entry makes that table
// grow.
id_info_t *scope_find(scope_t *scope, qstr qst) {
    for (size_t i = 0; i < scope->id_info_len; i++) {
        if (scope->id_info[i].qst == qst) {
            return &scope->id_info[i];
        }
    }
    return NULL;
}

id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind, bool *added) {
    id_info_t *id = scope_find(scope, qst);
    if (added != NULL) {
        *added = id == NULL;
    }
    // An existing entry keeps its kind; the kind argument counts only for a new one.
    if (id != NULL) {
        return id;
    }
    if (scope->id_info_len >= scope->id_info_alloc) {
        // The room is kept in 16 bits. Growing from 4 in steps of 6 it reaches 65530 at most; the
        // next step would give 65536, which no longer fits.
        if (scope->id_info_alloc > UINT16_MAX - NIMBEX_ALLOC_SCOPE_ID_INC) {
            nx_raise_msg(&nx_type_SyntaxError, NX_ERROR_TEXT("too many names in one scope"));
        }
        size_t new_alloc = scope->id_info_alloc + NIMBEX_ALLOC_SCOPE_ID_INC;
        scope->id_info = m_renew(id_info_t, scope->id_info, scope->id_info_alloc, new_alloc);
        scope->id_info_alloc = (uint16_t)new_alloc;
    }
    id = &scope->id_info[scope->id_info_len++];
    id->kind = (uint8_t)kind;
    id->flags = 0;
    id->local_num = 0;
    id->qst = qst;
    return id;
}

id_info_t *scope_find_global(scope_t *scope, qstr qst) {
    while (scope->parent != NULL) {
        scope = scope->parent;
    }
    return scope_find(scope, qst);
}

// Gives every scope from `from` up to (not including) `to` a FREE entry for
// qst unless it already has a decided one.
static void scope_close_over_in_parents(scope_t *from, scope_t *to, qstr qst) {
    // The walk needs `to` to be `from` or one of its ancestors. As it stops before `to`, that
    // scope's table does not grow and the caller's pointer into it stays valid.
    for (scope_t *s = from; s != to; s = s->parent) {
        id_info_t *id = scope_find_or_add_id(s, qst, ID_INFO_KIND_FREE, NULL);
        if (id->kind == ID_INFO_KIND_UNDECIDED || id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            id->kind = ID_INFO_KIND_FREE;
        }
    }
}

void scope_check_to_close_over(scope_t *scope, id_info_t *id) {
    // The loop below reads the parent's own parent at once, so the outermost scope must leave
    // first.
    if (scope->parent == NULL) {
        return;
    }
    for (scope_t *s = scope->parent; s->parent != NULL; s = s->parent) {
        id_info_t *id2 = scope_find(s, id->qst);
        if (id2 == NULL) {
            continue;
        }
        // The nearest enclosing entry settles the search. If f has a local x and h, nested in g
        // inside f, uses x, then x becomes FREE in h and g and CELL in f. If g declares x global,
        // id keeps its kind.
        if (id2->kind == ID_INFO_KIND_LOCAL || id2->kind == ID_INFO_KIND_CELL || id2->kind == ID_INFO_KIND_FREE) {
            qstr qst = id->qst;  // the table may move while entries are added
            id->kind = ID_INFO_KIND_FREE;
            scope_close_over_in_parents(scope->parent, s, qst);
            if (id2->kind == ID_INFO_KIND_LOCAL) {
                id2->kind = ID_INFO_KIND_CELL;
            }
        }
        return;
    }
}

// Must run once per scope, because each run adds the free variables to num_pos_args again.
void scope_compute_things(scope_t *scope) {
    // The *args parameter moves after the positional and keyword-only
    // parameters: it swaps places with the last plain parameter that follows it.
    if (scope->scope_flags & NX_SCOPE_FLAG_VARARGS) {
        id_info_t *last_plain = NULL;
        // Scanning from the end meets the last plain parameter first: entries a, *args, b, c
        // become a, c, b, *args. The exact flag comparison leaves a ** parameter out of the swap.
        for (size_t i = scope->id_info_len; i-- > 0;) {
            id_info_t *id = &scope->id_info[i];
            if (id->flags == ID_FLAG_IS_PARAM) {
                if (last_plain == NULL) {
                    last_plain = id;
                }
            } else if (id->flags == (ID_FLAG_IS_PARAM | ID_FLAG_IS_STAR_PARAM)) {
                if (last_plain != NULL) {
                    id_info_t tmp = *id;
                    *id = *last_plain;
                    *last_plain = tmp;
                }
                break;
            }
        }
    }

    // Locals and parameters, then cells.
    size_t num = 0;
    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        // Keeps __class__ out of the class's locals; if it is a cell, the next loop still numbers
        // it.
        if (scope->kind == SCOPE_CLASS && id->qst == NX_QSTR___class__) {
            continue;
        }
        // This settles the name as global: scope_close_over_in_parents turns only undecided and
        // implicit entries into FREE.
        if (SCOPE_IS_FUNC_LIKE(scope->kind) && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        }
        // A parameter that is also a cell is numbered here, because arguments fill the leading
        // slots in order; the cell loop below therefore skips parameters.
        if (id->kind == ID_INFO_KIND_LOCAL || (id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = (uint16_t)num++;
        }
    }
    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL && !(id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = (uint16_t)num++;
        }
    }

    // Free variables come first: the closure passes them as leading positional
    // arguments, in the order of the parent's cell and free entries.
    size_t num_free = 0;
    if (scope->parent != NULL) {
        scope_t *parent = scope->parent;
        // The parent's table sets the order, not this scope's. With parent entries a (cell), b
        // (local), c (free), a child using c and then a gets a in slot 0 and c in slot 1.
        for (size_t i = 0; i < parent->id_info_len; i++) {
            id_info_t *pid = &parent->id_info[i];
            if (pid->kind != ID_INFO_KIND_CELL && pid->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            for (size_t j = 0; j < scope->id_info_len; j++) {
                id_info_t *id = &scope->id_info[j];
                if (id->kind == ID_INFO_KIND_FREE && id->qst == pid->qst) {
                    NX_ASSERT(!(id->flags & ID_FLAG_IS_PARAM));
                    id->local_num = (uint16_t)num_free++;
                    break;
                }
            }
        }
        if (num_free > 0) {
            for (size_t i = 0; i < scope->id_info_len; i++) {
                id_info_t *id = &scope->id_info[i];
                // Free entries already have their final slots; the rest move up behind them. With
                // two free variables, locals 0 and 1 become 2 and 3, and one positional argument
                // becomes three.
                if (id->kind != ID_INFO_KIND_FREE || (id->flags & ID_FLAG_IS_PARAM)) {
                    id->local_num = (uint16_t)(id->local_num + num_free);
                }
            }
            scope->num_pos_args = (uint16_t)(scope->num_pos_args + num_free);
        }
    }
    scope->num_locals = (uint16_t)(num + num_free);
}
