// Developer tool: prints the parse tree of a source file, one node per line
// (or on one line with -c), or the exception the parser raised.
//
//   dump_parse [-c] [-s | -e] FILE   (FILE "-" reads standard input;
//                                     -s single input, -e eval input)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "py/gc.h"
#include "py/lexer.h"
#include "py/nxprint.h"
#include "py/parse.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "supervisor/port.h"
#include "tools/dump_parse/parse_print.h"
#include "tools/tool_io.h"
#include "tools/tool_vm.h"

typedef struct _dump_options_t {
    const char *src_text;
    size_t src_len;
    nx_parse_input_kind_t kind;
    bool compact;
} dump_options_t;

// Parses and prints; 1 when the parser raised (the exception is printed).
static int dump(const dump_options_t *opts) {
    nx_print_t print = {NULL, stdout_sink};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nx_lexer_t *lex =
            nx_lexer_new_from_str_len(NX_QSTR__lt_stdin_gt_, opts->src_text, opts->src_len, NX_READER_IS_ROM);
        nx_parse_tree_t tree = nx_parse(lex, opts->kind);
        nx_parse_node_print(&print, tree.root, opts->compact);
        if (opts->compact) {
            putchar('\n');
        }
        nx_parse_tree_clear(&tree);
        nlr_pop();
        return 0;
    }
    nx_obj_print_exception(&print, (nx_obj_t)nlr.ret_val);
    return 1;
}

int main(int argc, char **argv) {
    char top;
    bool compact = false;
    nx_parse_input_kind_t kind = NX_PARSE_FILE_INPUT;
    int argi = 1;
    for (; argi < argc - 1; ++argi) {
        if (strcmp(argv[argi], "-c") == 0) {
            compact = true;
        } else if (strcmp(argv[argi], "-s") == 0) {
            kind = NX_PARSE_SINGLE_INPUT;
        } else if (strcmp(argv[argi], "-e") == 0) {
            kind = NX_PARSE_EVAL_INPUT;
        } else {
            break;
        }
    }
    if (argi != argc - 1) {
        fprintf(stderr, "usage: %s [-c] [-s | -e] FILE\n", argv[0]);
        return 2;
    }
    size_t src_len;
    char *src_text = read_all(argv[argi], &src_len);
    if (src_text == NULL) {
        perror(argv[argi]);
        return 2;
    }
    tool_boot();
    tool_start_instance(&top, 256 * 1024);

    dump_options_t opts = {src_text, src_len, kind, compact};
    int status = dump(&opts);
    cleanup_after_vm(NX_OBJ_NULL);
    free(src_text);
    return status;
}
