// The __main__ module: a constant module whose globals are the instance's
// main dict (NX_STATE_VM(dict_main)), the record in the interpreter state
// that nx_init fills for every instance.
#include "py/nxstate.h"
#include "py/objmodule.h"

const nx_obj_module_t nx_module___main__ = {{&nx_type_module}, &nx_state_ctx.vm.dict_main_record};
NX_REGISTER_MODULE(builtin, 44, __main__, nx_module___main__);
