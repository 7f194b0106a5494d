#include "shared-bindings/util/util.h"

#include "py/runtime.h"

void raise_deinited_error(void) {
    nx_raise_ValueError(NX_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
}
