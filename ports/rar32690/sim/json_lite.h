// A small JSON reader and writer for the control interface: one document
// per line, parsed into a fixed pool (no allocation), and replies written
// into a fixed buffer.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef enum { JSON_NULL, JSON_BOOL, JSON_NUMBER, JSON_STRING, JSON_ARRAY, JSON_OBJECT } json_kind_t;

typedef struct json_t {
    json_kind_t kind;
    bool boolean;
    bool is_int;           // a number without fraction or exponent that fits 64 bits
    int64_t integer;
    double number;
    const char *str;       // JSON_STRING: the decoded text (NUL-terminated; may hold NULs)
    size_t len;
    const char *raw;       // the value's own text in the line
    size_t raw_len;
    const char *key;       // the member's name inside an object
    struct json_t *first;  // arrays and objects: the first element
    struct json_t *next;   // the next element of the enclosing array or object
    size_t count;
} json_t;

#define JSON_MAX_NODES (512)
#define JSON_MAX_TEXT (16384)
#define JSON_MAX_DEPTH (16)

typedef struct {
    json_t nodes[JSON_MAX_NODES];
    size_t used;
    char text[JSON_MAX_TEXT];
    size_t text_used;
    char error[128];
} json_doc_t;

// The document in line[0..len), or null with doc->error set.
const json_t *json_parse(json_doc_t *doc, const char *line, size_t len);
// The member named key of an object, or null.
const json_t *json_member(const json_t *obj, const char *key);
const char *json_kind_name(json_kind_t kind);

// ---- Writing ------------------------------------------------------------------------------

#define JSON_OUT_SIZE (16384)
typedef struct {
    char buf[JSON_OUT_SIZE];
    size_t len;
    bool overflow;
    bool need_comma;
} json_out_t;

// An object is begun with json_out_begin and closed with json_out_end
// (which adds the newline); members in between.
void json_out_begin(json_out_t *o);
void json_out_end(json_out_t *o);
void json_out_str(json_out_t *o, const char *key, const char *value);
void json_out_int(json_out_t *o, const char *key, int64_t value);
void json_out_bool(json_out_t *o, const char *key, bool value);
void json_out_null(json_out_t *o, const char *key);
// The members written so far into another object (begun, not ended).
void json_out_members(json_out_t *o, const json_out_t *members);
// value is JSON text already (a number, an array, an echoed id).
void json_out_raw(json_out_t *o, const char *key, const char *value, size_t len);
