// Developer tool: prints the tokens the lexer makes of a source file, one
// per line: line, column, kind number and name, and the token's text.
//
//   dump_tokens FILE     (FILE "-" reads standard input)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "py/gc.h"
#include "py/lexer.h"
#include "py/nxprint.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "supervisor/port.h"
#include "tools/tool_io.h"
#include "tools/tool_vm.h"

static const char *const kind_names[] = {NX_TOKEN_TEXTS};

static const char *src_text;
static size_t src_len;

static void dump(void *arg) {
    (void)arg;
    nx_lexer_t *lex = nx_lexer_new_from_str_len(NX_QSTR__lt_stdin_gt_, src_text, src_len, NX_READER_IS_ROM);
    // The new lexer already holds its first token, so the loop prints before it advances.
    for (;;) {
        printf("%4u:%-4u %2d %s", (unsigned)lex->tok_line, (unsigned)lex->tok_column, (int)lex->tok_kind,
               kind_names[lex->tok_kind]);
        // Only these kinds show text. The test relies on NAME to BYTES being consecutive in the
        // enumeration.
        if (lex->tok_kind >= NX_TOKEN_NAME && lex->tok_kind <= NX_TOKEN_BYTES) {
            // Pads the name to 19 columns so that the texts line up: 15 spaces after NAME, 6 after
            // FLOAT_OR_IMAG.
            printf("%*s", (int)(19 - strlen(kind_names[lex->tok_kind])), "");
            for (size_t i = 0; i < lex->vstr.len; ++i) {
                unsigned char c = (unsigned char)lex->vstr.buf[i];
                // The backslash is escaped as well, as \x5c, so a printed \x0a can only mean a
                // newline byte.
                if (c >= 0x20 && c < 0x7f && c != '\\') {
                    putchar(c);
                } else {
                    printf("\\x%02x", c);
                }
            }
        }
        putchar('\n');
        if (lex->tok_kind == NX_TOKEN_END) {
            break;
        }
        nx_lexer_to_next(lex);
    }
    nx_lexer_free(lex);
}

int main(int argc, char **argv) {
    char top;
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    src_text = read_all(argv[1], &src_len);
    if (src_text == NULL) {
        perror(argv[1]);
        return 2;
    }
    tool_boot();
    tool_start_instance(&top, 256 * 1024);

    int status = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        dump(NULL);
        nlr_pop();
    } else {
        nx_print_t print = {NULL, stdout_sink};
        nx_obj_print_helper(&print, (nx_obj_t)nlr.ret_val, PRINT_EXC);
        putchar('\n');
        status = 1;
    }
    cleanup_after_vm(NX_OBJ_NULL);
    return status;
}
