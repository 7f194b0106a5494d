// Argument checking for native functions: the signature check, the
// table-driven parser and the validators with their standard messages.
#include "py/objstr.h"
#include "py/runtime.h"

// ---- Counts ---------------------------------------------------------------------------

void nx_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    // The minimum sits in bits 17 and up, the maximum in bits 1 to 16 and the keyword flag in bit
    // 0. For example 0x20005 decodes to a minimum of 1, a maximum of 2 and keywords allowed.
    size_t n_args_min = sig >> 17;
    size_t n_args_max = (sig >> 1) & 0xffff;
    bool takes_kw = (sig & 1) != 0;
    // Keywords are tested before the counts, so a call wrong in both ways gets the keyword
    // message.
    if (n_kw > 0 && !takes_kw) {
        nx_raise_TypeError(NX_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    // Equal bounds get their own wording with the exact count; the two branches below serve
    // functions with optional arguments.
    if (n_args_min == n_args_max) {
        if (n_args != n_args_min) {
            nx_raise_TypeError_varg(NX_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                    (int)n_args_min, (int)n_args);
        }
    } else if (n_args < n_args_min) {
        // Reports the shortfall, not the minimum: with a minimum of 3 and 1 given, the message
        // says 2 are missing.
        nx_raise_TypeError_varg(NX_ERROR_TEXT("function missing %d required positional arguments"),
                                (int)(n_args_min - n_args));
    } else if (n_args > n_args_max) {
        nx_raise_TypeError_varg(NX_ERROR_TEXT("function expected at most %d arguments, got %d"), (int)n_args_max,
                                (int)n_args);
    }
}

// Packs separate limits into a signature word and leaves the checks and messages to
// nx_arg_check_num_sig.
void nx_arg_check_num(size_t n_args, size_t n_kw, size_t n_args_min, size_t n_args_max, bool takes_kw) {
    // Counts above the signature's 16-bit field mean "no limit".
    if (n_args_max > NX_OBJ_FUN_ARGS_MAX) {
        n_args_max = NX_OBJ_FUN_ARGS_MAX;
    }
    // Must follow the cap above, because it compares with the capped maximum. It keeps the minimum
    // from exceeding the maximum in the packed word.
    if (n_args_min > n_args_max) {
        n_args_min = n_args_max;
    }
    nx_arg_check_num_sig(n_args, n_kw, NX_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, takes_kw));
}

// ---- Parsing ------------------------------------------------------------------------------

NX_NORETURN static void raise_extra_positional(void) {
    nx_raise_TypeError(NX_ERROR_TEXT("extra positional arguments given"));
}

// Fills out_vals[i] from allowed[i]: first from the positional values in order, then from a
// keyword of that name, then from the default. out_vals needs room for n_allowed entries. Leftover
// arguments are detected by counting the used ones, after the loop, so some entries may already be
// written when an error is raised.
void nx_arg_parse_all(size_t n_pos, const nx_obj_t *pos, nx_map_t *kws, size_t n_allowed, const nx_arg_t *allowed,
                      nx_arg_val_t *out_vals) {
    size_t pos_found = 0;
    size_t kws_found = 0;
    for (size_t i = 0; i < n_allowed; ++i) {
        nx_obj_t given;
        if (i < n_pos) {
            // A keyword-only entry ends the positional part of the table, so entries that accept
            // positional values have to come before it.
            if (allowed[i].flags & NX_ARG_KW_ONLY) {
                raise_extra_positional();
            }
            pos_found++;
            given = pos[i];
        } else {
            nx_map_elem_t *kw = NULL;
            // A null map means no keywords were passed; the remaining entries then take their
            // defaults or raise if required.
            if (kws != NULL) {
                kw = nx_map_lookup(kws, NX_OBJ_NEW_QSTR(allowed[i].qst), NX_MAP_LOOKUP);
            }
            if (kw == NULL) {
                if (allowed[i].flags & NX_ARG_REQUIRED) {
                    nx_raise_TypeError_varg(NX_ERROR_TEXT("'%q' argument required"), (unsigned)allowed[i].qst);
                }
                // The default is copied as it stands and skips the conversion below, so the table
                // must store it in the union member that matches the entry's kind.
                out_vals[i] = allowed[i].defval;
                continue;
            }
            kws_found++;
            given = kw->value;
        }
        // Only the kind bits select the conversion; the required and keyword-only flags are masked
        // out.
        switch (allowed[i].flags & NX_ARG_KIND_MASK) {
            case NX_ARG_BOOL:
                out_vals[i].u_bool = nx_obj_is_true(given);
                break;
            case NX_ARG_INT:
                out_vals[i].u_int = nx_obj_get_int(given);
                break;
            default:
                NX_ASSERT((allowed[i].flags & NX_ARG_KIND_MASK) == NX_ARG_OBJ);
                out_vals[i].u_obj = given;
                break;
        }
    }
    // The loop stops at n_allowed, so 3 positional values against a table of 2 leave pos_found at
    // 2 and end here.
    if (pos_found < n_pos) {
        raise_extra_positional();
    }
    // Each table entry uses up at most one keyword, so a smaller count than the map holds means an
    // unknown name, a repeated one, or one already filled by position.
    if (kws != NULL && kws_found < kws->used) {
        // Name the first keyword that matches no argument after the
        // positional ones; if all match, a name was given twice.
        for (size_t j = 0; j < kws->alloc; ++j) {
            // The scan covers alloc slots rather than used ones, so empty slots have to be passed
            // over.
            if (!nx_map_slot_is_filled(kws, j)) {
                continue;
            }
            nx_obj_t key = kws->table[j].key;
            bool found = false;
            // Starting at n_pos leaves out entries filled by position. With a table of a and b,
            // the call (1, a=2) compares a only with b and reports a as unexpected.
            for (size_t i = n_pos; i < n_allowed; ++i) {
                if (key == NX_OBJ_NEW_QSTR(allowed[i].qst)) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                // The %q format takes a qstr, so a key that is an ordinary string object is
                // converted first.
                qstr q = nx_obj_is_qstr(key) ? NX_OBJ_QSTR_VALUE(key) : nx_obj_str_get_qstr(key);
                nx_raise_TypeError_varg(NX_ERROR_TEXT("unexpected keyword argument '%q'"), (unsigned)q);
            }
        }
        nx_raise_TypeError(NX_ERROR_TEXT("extra keyword arguments given"));
    }
}

void nx_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const nx_obj_t *args, size_t n_allowed,
                               const nx_arg_t *allowed, nx_arg_val_t *out_vals) {
    nx_map_t kw_args;
    // The keywords follow the positional values in args as name, value pairs, and the cast views
    // them as map elements. With n_pos 2 and n_kw 1, the name is args[2] and its value args[3].
    nx_map_init_fixed_table(&kw_args, n_kw, (const nx_rom_map_elem_t *)(args + n_pos));
    nx_arg_parse_all(n_pos, args, &kw_args, n_allowed, allowed, out_vals);
}

void nx_arg_error_unimpl_kw(void) {
    nx_raise_NotImplementedError(NX_ERROR_TEXT("keyword argument(s) not implemented - use normal args instead"));
}

void nx_arg_error_invalid(qstr arg_name) {
    nx_raise_ValueError_varg(NX_ERROR_TEXT("Invalid %q"), (unsigned)arg_name);
}

// ---- Validators -------------------------------------------------------------------------------

nx_int_t nx_arg_validate_int(nx_int_t i, nx_int_t required_i, qstr arg_name) {
    // Like the other validators here, this returns its input unchanged when it passes, so a caller
    // can check and assign in one expression.
    if (i != required_i) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q must be %d"), (unsigned)arg_name, (int)required_i);
    }
    return i;
}

nx_int_t nx_arg_validate_int_min(nx_int_t i, nx_int_t min, qstr arg_name) {
    if (i < min) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q must be >= %d"), (unsigned)arg_name, (int)min);
    }
    return i;
}

nx_int_t nx_arg_validate_int_range(nx_int_t i, nx_int_t min, nx_int_t max, qstr arg_name) {
    // Both limits are accepted: a range of 0 to 255 lets 0 and 255 through and rejects -1 and 256.
    if (i < min || i > max) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q must be %d-%d"), (unsigned)arg_name, (int)min, (int)max);
    }
    return i;
}

size_t nx_arg_validate_length(size_t length, size_t required_length, qstr arg_name) {
    // Lengths are unsigned and are narrowed to int only for the message; the comparison uses the
    // full size_t.
    if (length != required_length) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q length must be %d"), (unsigned)arg_name, (int)required_length);
    }
    return length;
}

size_t nx_arg_validate_length_min(size_t length, size_t min, qstr arg_name) {
    if (length < min) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q length must be >= %d"), (unsigned)arg_name, (int)min);
    }
    return length;
}

size_t nx_arg_validate_length_max(size_t length, size_t max, qstr arg_name) {
    if (length > max) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q length must be <= %d"), (unsigned)arg_name, (int)max);
    }
    return length;
}

size_t nx_arg_validate_length_range(size_t length, size_t min, size_t max, qstr arg_name) {
    // Both ends are inclusive, and equal limits demand one exact length.
    if (length < min || length > max) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q length must be %d-%d"), (unsigned)arg_name, (int)min, (int)max);
    }
    return length;
}

nx_int_t nx_arg_validate_index_range(nx_int_t index, nx_int_t min, nx_int_t max, qstr arg_name) {
    // The maximum is itself a valid index, so for a sequence of n items the caller passes n - 1.
    // Failure raises IndexError instead of ValueError.
    if (index < min || index > max) {
        nx_raise_IndexError_varg(NX_ERROR_TEXT("%q out of range"), (unsigned)arg_name);
    }
    return index;
}

nx_obj_t nx_arg_validate_type(nx_obj_t obj, const nx_obj_type_t *type, qstr arg_name) {
    // Immediate values (small ints, interned strings, floats, None, bools)
    // count as objects of their type too.
    if (nx_obj_get_type(obj) != type) {
        nx_raise_TypeError_varg(NX_ERROR_TEXT("%q must be of type %q, not %q"), (unsigned)arg_name,
                                (unsigned)type->name, (unsigned)nx_obj_get_type_qstr(obj));
    }
    return obj;
}

nx_obj_t nx_arg_validate_type_string(nx_obj_t obj, qstr arg_name) {
    // A string may be an interned qstr or a str object. Both pass and come back in the form given,
    // so the caller must handle either.
    if (!nx_obj_is_qstr(obj) && !nx_obj_is_exact_type(obj, &nx_type_str)) {
        nx_raise_TypeError_varg(NX_ERROR_TEXT("%q must be of type %q, not %q"), (unsigned)arg_name,
                                (unsigned)NX_QSTR_str, (unsigned)nx_obj_get_type_qstr(obj));
    }
    return obj;
}
