// The console line editor: echo, cursor movement and editing with VT100
// keys, a history of the last lines entered, automatic indentation of
// continuation lines and Tab completion of names from the running program.
// It edits the part of a caller's buffer after the length the buffer had
// when the line began (the edit area), so a continuation line joins the
// lines before it. The board's readline (py/nxhal.h) is readline_edit.
#pragma once

#include <stddef.h>

#include "py/misc.h"
#include "py/nxprint.h"

// The most a line (with the lines it continues) may hold; a longer input is
// a MemoryError, so a host pouring bytes in cannot take the whole heap.
#define READLINE_INPUT_MAX (128 * 1024)

// Empties the history (every interpreter instance starts without one).
void readline_init0(void);

// Reads one line into line after what it holds, with prompt shown first.
// Returns 0 when a line was entered (its terminator is not stored),
// CHAR_CTRL_A .. CHAR_CTRL_E when that key was pressed on an empty edit
// area, CHAR_CTRL_C also when pressed with text (the line is cancelled), and
// CHAR_CTRL_D at the end of the input with an empty edit area.
int readline_edit(vstr_t *line, const char *prompt);

// The two halves of readline_edit, for callers that feed bytes themselves.
void readline_init(vstr_t *line, const char *prompt);
// One byte (-1: the input ended); -1 to go on, else readline_edit's result.
int readline_process_char(int c);

// Adds text to the history (not an empty text, nor the newest entry again).
void readline_push_history(const char *text);

// Moves the terminal cursor n columns left.
void nx_hal_move_cursor_back(size_t n);

// Completes the dotted name that ends at str + len: returns the length of
// the completion (stored at *compl_str), 0 for none, or SIZE_MAX when the
// candidates were listed on print instead. Never raises.
size_t nx_repl_autocomplete(const char *str, size_t len, const nx_print_t *print, const char **compl_str);

// True when str begins with word followed by the end of the text or a byte
// that cannot continue an identifier.
bool str_startswith_word(const char *str, const char *word);
