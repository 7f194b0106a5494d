// The polymorphic iterator and the __getitem__ iterator.
#include "py/objiter.h"

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/runtime.h"

// ---- Polymorphic iterator ----------------------------------------------------------

nx_obj_t polymorph_it_iternext(nx_obj_t self_in) {
    nx_obj_polymorph_iter_t *self = (nx_obj_polymorph_iter_t *)NX_OBJ_TO_PTR(self_in);
    // The whole object is passed on, so the function can cast it to its owner's longer layout, as
    // list_it_iternext does to reach its sequence and position.
    return self->iternext(self_in);
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_polymorph_iter, NX_QSTR_iterator, NX_TYPE_FLAG_ITER_IS_ITERNEXT, iter,
                         polymorph_it_iternext);

nx_obj_t nx_obj_polymorph_iter_del(nx_obj_t self_in) {
    nx_obj_polymorph_iter_with_finaliser_t *self = (nx_obj_polymorph_iter_with_finaliser_t *)NX_OBJ_TO_PTR(self_in);
    // The pointer is called without a null check, so whoever builds the iterator must set it
    // before __del__ can run.
    return self->finaliser(self_in);
}
static NX_DEFINE_CONST_FUN_OBJ_1(polymorph_iter_del_obj, nx_obj_polymorph_iter_del);

static const nx_rom_map_elem_t polymorph_iter_with_finaliser_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR___del__), NX_ROM_PTR(&polymorph_iter_del_obj)},
};
static NX_DEFINE_CONST_DICT(polymorph_iter_with_finaliser_locals_dict, polymorph_iter_with_finaliser_locals_dict_table);

// Shares polymorph_it_iternext with the plain type, which works because both records start with
// base and iternext.
NX_DEFINE_CONST_OBJ_TYPE(nx_type_polymorph_iter_with_finaliser, NX_QSTR_iterator, NX_TYPE_FLAG_ITER_IS_ITERNEXT, iter,
                         polymorph_it_iternext, locals_dict, &polymorph_iter_with_finaliser_locals_dict);

// ---- __getitem__ iterator ----------------------------------------------------------

static nx_obj_t it_iternext(nx_obj_t self_in) {
    nx_obj_getitem_iter_t *self = (nx_obj_getitem_iter_t *)NX_OBJ_TO_PTR(self_in);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        // args is already laid out as a method call: method, self, then the index as the single
        // argument.
        nx_obj_t value = nx_call_method_n_kw(1, 0, self->args);
        // Past the small range the index becomes a big integer instead of
        // wrapping.
        nx_obj_t index = self->args[2];
        if (nx_obj_is_small_int(index) && NX_OBJ_SMALL_INT_VALUE(index) < NX_SMALL_INT_MAX) {
            self->args[2] = NX_OBJ_NEW_SMALL_INT(NX_OBJ_SMALL_INT_VALUE(index) + 1);
        } else {
            self->args[2] = nx_binary_op(NX_BINARY_OP_ADD, index, NX_OBJ_NEW_SMALL_INT(1));
        }
        // The handler must be popped before returning, since nlr lives in this stack frame. The
        // index has moved on by now; if the call raised, it still names the same item.
        nlr_pop();
        return value;
    }
    // Only exactly StopIteration or IndexError ends the iteration;
    // subclasses and every other exception propagate.
    nx_obj_t exc = (nx_obj_t)nlr.ret_val;
    const nx_obj_type_t *t = nx_obj_get_type(exc);
    if (t == &nx_type_StopIteration || t == &nx_type_IndexError) {
        // The exception is dropped here and the caller sees only the end marker.
        return NX_OBJ_STOP_ITERATION;
    }
    nlr_jump(nlr.ret_val);
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_it, NX_QSTR_iterator, NX_TYPE_FLAG_ITER_IS_ITERNEXT, iter, it_iternext);

nx_obj_t nx_obj_new_getitem_iter(const nx_obj_t *args, nx_obj_iter_buf_t *iter_buf) {
    if (iter_buf == NULL) {
        iter_buf = m_new_obj(nx_obj_iter_buf_t);
    }
    nx_obj_getitem_iter_t *o = (nx_obj_getitem_iter_t *)iter_buf;
    o->base.type = &nx_type_it;
    // Method and self are copied into the record, so the caller's args array need not outlive this
    // call.
    o->args[0] = args[0];
    o->args[1] = args[1];
    o->args[2] = NX_OBJ_NEW_SMALL_INT(0);
    return NX_OBJ_FROM_PTR(o);
}
