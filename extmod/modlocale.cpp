// The locale module: getlocale() names the language of the firmware's
// message texts and the text encoding.
#include <string.h>

#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

static nx_obj_t locale_getlocale(void) {
    // Kept with the messages, in the language they are written in.
    const compressed_string *language = NX_ERROR_TEXT("en_US");
    char buf[16];
    NX_ASSERT(decompress_length(language) <= sizeof(buf));  // the text is fixed when the firmware is built
    size_t len = strlen(decompress(language, buf));
    nx_obj_t items[2] = {nx_obj_new_str(buf, len), nx_obj_new_str("utf-8", 5)};
    return nx_obj_new_tuple(2, items);
}
static NX_DEFINE_CONST_FUN_OBJ_0(locale_getlocale_obj, locale_getlocale);

static const nx_rom_map_elem_t locale_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_locale)},
    {NX_ROM_QSTR(NX_QSTR_getlocale), NX_ROM_PTR(&locale_getlocale_obj)},
};
static NX_DEFINE_CONST_DICT(locale_module_globals, locale_module_globals_table);

extern const nx_obj_module_t nx_module_locale;
const nx_obj_module_t nx_module_locale = {{&nx_type_module}, (nx_obj_dict_t *)&locale_module_globals};

NX_REGISTER_MODULE(builtin, 10, locale, nx_module_locale);
