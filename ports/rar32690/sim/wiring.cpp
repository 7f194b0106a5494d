// Wiring files. TOML: one `[[i2c]]` or `[[spi]]` table per device with `key = value`
// lines (integers in decimal or 0x hex, "strings", true/false, one-line
// arrays of integers, # comments). JSON: {"i2c": [{...}, ...], "spi": [...]} with the same
// keys. Every error names its line.
#include "ports/rar32690/sim/wiring.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ports/rar32690/sim/json_lite.h"

namespace {

bool is(const wiring_value_t *v, const char *s) {
    return v->kind == WIRING_STR && strlen(s) == v->len && memcmp(v->str, s, v->len) == 0;
}

bool want_int(const char *key, const wiring_value_t *v, int64_t lo, int64_t hi, int64_t *out, char *err,
              size_t n) {
    if (v->kind != WIRING_INT) {
        snprintf(err, n, "'%s' must be an integer", key);
        return false;
    }
    if (v->integer < lo || v->integer > hi) {
        snprintf(err, n, "'%s' must be %lld to %lld", key, (long long)lo, (long long)hi);
        return false;
    }
    *out = v->integer;
    return true;
}

}  // namespace

namespace {

void i2c_defaults(sim_i2c_device_t *dev) {
    memset(dev, 0, sizeof(*dev));
    dev->kind = SIM_I2C_EEPROM;
    dev->address = 0x50;
    dev->write_ms = 5;
    memset(dev->data, 0xFF, sizeof(dev->data));
}

bool i2c_set(sim_i2c_device_t *dev, const char *key, const wiring_value_t *v, char *err, size_t n) {
    int64_t x = 0;
    if (strcmp(key, "device") == 0) {
        if (is(v, "eeprom")) {
            dev->kind = SIM_I2C_EEPROM;
        } else if (is(v, "regmap")) {
            dev->kind = SIM_I2C_REGMAP;
            if (dev->data[0] == 0xFF && dev->data[255] == 0xFF) {
                memset(dev->data, 0, sizeof(dev->data));
            }
        } else {
            snprintf(err, n, "'device' must be \"eeprom\" or \"regmap\"");
            return false;
        }
    } else if (strcmp(key, "bus") == 0) {
        if (!want_int(key, v, 0, MXC_I2C_INSTANCES - 1, &x, err, n)) {
            return false;
        }
        dev->bus = (unsigned)x;
    } else if (strcmp(key, "address") == 0) {
        if (!want_int(key, v, 0, 127, &x, err, n)) {
            return false;
        }
        dev->address = (unsigned)x;
    } else if (strcmp(key, "nack") == 0) {
        if (is(v, "none")) {
            dev->nack = SIM_I2C_NACK_NONE;
        } else if (is(v, "address")) {
            dev->nack = SIM_I2C_NACK_ADDRESS;
        } else if (is(v, "data")) {
            dev->nack = SIM_I2C_NACK_DATA;
        } else {
            snprintf(err, n, "'nack' must be \"none\", \"address\" or \"data\"");
            return false;
        }
    } else if (strcmp(key, "nack_after") == 0) {
        if (!want_int(key, v, 0, 255, &x, err, n)) {
            return false;
        }
        dev->nack_after = (unsigned)x;
    } else if (strcmp(key, "stretch_us") == 0) {
        if (!want_int(key, v, 0, 100000000, &x, err, n)) {
            return false;
        }
        dev->stretch_us = (unsigned)x;
    } else if (strcmp(key, "write_ms") == 0) {
        if (!want_int(key, v, 0, 1000, &x, err, n)) {
            return false;
        }
        dev->write_ms = (unsigned)x;
    } else if (strcmp(key, "data") == 0) {
        if (v->kind != WIRING_LIST || v->count > 256) {
            snprintf(err, n, "'data' must be a list of at most 256 bytes");
            return false;
        }
        for (size_t i = 0; i < v->count; ++i) {
            if (v->list[i] < 0 || v->list[i] > 255) {
                snprintf(err, n, "'data' must hold bytes 0 to 255");
                return false;
            }
            dev->data[i] = (uint8_t)v->list[i];
        }
    } else {
        snprintf(err, n, "unknown key '%s'", key);
        return false;
    }
    return true;
}

bool spi_set(sim_spi_device_t *dev, const char *key, const wiring_value_t *v, char *err, size_t n) {
    int64_t x = 0;
    if (strcmp(key, "device") == 0) {
        if (is(v, "flash")) {
            dev->kind = SIM_SPI_FLASH;
        } else if (is(v, "loopback")) {
            dev->kind = SIM_SPI_LOOPBACK;
        } else {
            snprintf(err, n, "'device' must be \"flash\" or \"loopback\"");
            return false;
        }
    } else if (strcmp(key, "bus") == 0) {
        if (!want_int(key, v, 0, MXC_SPI_INSTANCES - 1, &x, err, n)) {
            return false;
        }
        dev->bus = (unsigned)x;
    } else if (strcmp(key, "size") == 0) {
        if (!want_int(key, v, 4096, 16 << 20, &x, err, n)) {
            return false;
        }
        if ((x & (x - 1)) != 0) {
            snprintf(err, n, "'size' must be a power of two");
            return false;
        }
        dev->size = (uint32_t)x;
    } else if (strcmp(key, "max_hz") == 0) {
        if (!want_int(key, v, 0, 1000000000, &x, err, n)) {
            return false;
        }
        dev->max_hz = (uint32_t)x;
    } else if (strcmp(key, "jedec_id") == 0) {
        if (v->kind != WIRING_LIST || v->count != 3) {
            snprintf(err, n, "'jedec_id' must be a list of 3 bytes");
            return false;
        }
        for (size_t i = 0; i < 3; ++i) {
            if (v->list[i] < 0 || v->list[i] > 255) {
                snprintf(err, n, "'jedec_id' must hold bytes 0 to 255");
                return false;
            }
            dev->jedec_id[i] = (uint8_t)v->list[i];
        }
    } else {
        snprintf(err, n, "unknown key '%s'", key);
        return false;
    }
    return true;
}

bool pad_set(wiring_device_t *dev, const char *key, const wiring_value_t *v, char *err, size_t n) {
    int64_t x = 0;
    if (strcmp(key, "pin") == 0) {
        if (v->kind != WIRING_STR || !wiring_parse_pin(v->str, v->len, &dev->port, &dev->pad)) {
            snprintf(err, n, "'pin' must name a pad, as \"P0_5\"");
            return false;
        }
    } else if (dev->bus_kind == WIRING_TOUCH && (strcmp(key, "base") == 0 || strcmp(key, "extra") == 0)) {
        if (!want_int(key, v, 0, 5000, &x, err, n)) {
            return false;
        }
        (key[0] == 'b' ? dev->base : dev->extra) = (unsigned)x;
    } else if (dev->bus_kind == WIRING_ONEWIRE && strcmp(key, "temperature_mc") == 0) {
        if (!want_int(key, v, -55000, 125000, &x, err, n)) {
            return false;
        }
        dev->temperature_mc = (int)x;
    } else if (dev->bus_kind == WIRING_ONEWIRE && strcmp(key, "serial") == 0) {
        if (v->kind != WIRING_LIST || v->count != 6) {
            snprintf(err, n, "'serial' must be a list of 6 bytes");
            return false;
        }
        for (size_t i = 0; i < 6; ++i) {
            if (v->list[i] < 0 || v->list[i] > 255) {
                snprintf(err, n, "'serial' must hold bytes 0 to 255");
                return false;
            }
            dev->serial[i] = (uint8_t)v->list[i];
        }
    } else if (dev->bus_kind == WIRING_PIN && strcmp(key, "outside") == 0) {
        static const char *const drives[] = {"float", "low", "high", "pull_up", "pull_down"};
        for (int i = 0; i < 5; ++i) {
            if (is(v, drives[i])) {
                dev->outside = (sim_pad_drive_t)i;
                return true;
            }
        }
        snprintf(err, n, "'outside' must be \"float\", \"low\", \"high\", \"pull_up\" or \"pull_down\"");
        return false;
    } else {
        snprintf(err, n, "unknown key '%s'", key);
        return false;
    }
    return true;
}

}  // namespace

bool wiring_parse_pin(const char *s, size_t len, int *port, int *pad) {
    char buf[16];
    if (len == 0 || len >= sizeof(buf)) {
        return false;
    }
    memcpy(buf, s, len);
    buf[len] = '\0';
    unsigned po, pa;
    char extra;
    if (sscanf(buf, "P%u_%u%c", &po, &pa, &extra) != 2 || buf[1] < '0' || buf[1] > '9' || po > 4 || pa > 31 ||
        (po == 4 && pa > 1)) {
        return false;
    }
    *port = (int)po;
    *pad = (int)pa;
    return true;
}

void wiring_defaults(wiring_device_t *dev, wiring_bus_t bus_kind) {
    memset(dev, 0, sizeof(*dev));
    dev->bus_kind = bus_kind;
    i2c_defaults(&dev->i2c);
    dev->spi.kind = SIM_SPI_FLASH;
    dev->spi.jedec_id[0] = 0xEF;
    dev->spi.jedec_id[1] = 0x40;
    dev->spi.jedec_id[2] = 0x14;
    dev->spi.size = 1u << 20;
    dev->port = dev->pad = -1;
    dev->base = 100;
    dev->extra = 100;
    dev->outside = SIM_PAD_FLOAT;
    static const uint8_t serial[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    memcpy(dev->serial, serial, sizeof(serial));
    dev->temperature_mc = 21500;
}

bool wiring_set(wiring_device_t *dev, const char *key, const wiring_value_t *v, char *err, size_t n) {
    switch (dev->bus_kind) {
        case WIRING_I2C: return i2c_set(&dev->i2c, key, v, err, n);
        case WIRING_SPI: return spi_set(&dev->spi, key, v, err, n);
        default: return pad_set(dev, key, v, err, n);
    }
}

bool wiring_attach(const wiring_device_t *dev, char *err, size_t n) {
    if (dev->bus_kind == WIRING_TOUCH || dev->bus_kind == WIRING_PIN || dev->bus_kind == WIRING_ONEWIRE) {
        if (dev->port < 0) {
            snprintf(err, n, "'pin' is required");
            return false;
        }
        if (dev->bus_kind == WIRING_PIN) {
            sim_gpio_set_external((unsigned)dev->port, (unsigned)dev->pad, dev->outside);
        } else if (dev->bus_kind == WIRING_ONEWIRE) {
            if (!sim_onewire_attach((unsigned)dev->port, (unsigned)dev->pad, dev->serial, dev->temperature_mc)) {
                snprintf(err, n, "1-Wire devices are on ports 0-3, %d at most", SIM_ONEWIRE_MAX_DEVICES);
                return false;
            }
        } else if (!sim_touch_attach((unsigned)dev->port, (unsigned)dev->pad, dev->base, dev->extra)) {
            snprintf(err, n, "touch pads are on ports 0-3");
            return false;
        }
        return true;
    }
    if (dev->bus_kind == WIRING_I2C) {
        if (!sim_i2c_attach(&dev->i2c)) {
            snprintf(err, n, "address 0x%02x on I2C bus %u is taken (or too many devices)", dev->i2c.address,
                     dev->i2c.bus);
            return false;
        }
    } else if (!sim_spi_attach(&dev->spi)) {
        snprintf(err, n, "SPI bus %u already has a device (or no memory for it)", dev->spi.bus);
        return false;
    }
    return true;
}

// ---- TOML --------------------------------------------------------------------------------

namespace {

const char *skip_space(const char *p) {
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    return p;
}

bool at_end(const char *p) {
    p = skip_space(p);
    return *p == '\0' || *p == '#' || *p == '\r' || *p == '\n';
}

bool parse_int(const char **pp, int64_t *out) {
    const char *p = *pp;
    bool neg = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    if (!isdigit((unsigned char)*p)) {
        return false;
    }
    errno = 0;
    char *end;
    long long v = strtoll(p, &end, (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) ? 16 : 10);
    if (errno != 0 || end == p) {
        return false;
    }
    *out = neg ? -v : v;
    *pp = end;
    return true;
}

// The value at p; false with the reason in err.
bool toml_value(const char *p, wiring_value_t *v, char *err, size_t n) {
    p = skip_space(p);
    v->count = 0;
    if (*p == '"') {
        const char *s = ++p;
        while (*p != '"' && *p != '\0') {
            if (*p == '\\') {
                snprintf(err, n, "escapes in strings are not supported");
                return false;
            }
            ++p;
        }
        if (*p != '"') {
            snprintf(err, n, "unterminated string");
            return false;
        }
        v->kind = WIRING_STR;
        v->str = s;
        v->len = (size_t)(p - s);
        ++p;
    } else if (strncmp(p, "true", 4) == 0 || strncmp(p, "false", 5) == 0) {
        v->kind = WIRING_BOOL;
        v->integer = p[0] == 't';
        p += p[0] == 't' ? 4 : 5;
    } else if (*p == '[') {
        v->kind = WIRING_LIST;
        p = skip_space(p + 1);
        while (*p != ']') {
            int64_t x;
            if (v->count == WIRING_LIST_MAX) {
                snprintf(err, n, "array longer than %d", WIRING_LIST_MAX);
                return false;
            }
            if (!parse_int(&p, &x)) {
                snprintf(err, n, "arrays hold integers, on one line");
                return false;
            }
            v->list[v->count++] = x;
            p = skip_space(p);
            if (*p == ',') {
                p = skip_space(p + 1);
            } else if (*p != ']') {
                snprintf(err, n, "expected ',' or ']' in the array");
                return false;
            }
        }
        ++p;
    } else {
        v->kind = WIRING_INT;
        if (!parse_int(&p, &v->integer)) {
            snprintf(err, n, "expected a value (integer, \"string\", true/false or [array])");
            return false;
        }
    }
    if (!at_end(p)) {
        snprintf(err, n, "unexpected text after the value");
        return false;
    }
    return true;
}

// The device kind a table ("[[i2c]]") or JSON list ("i2c") names, or -1.
int table_kind(const char *s, size_t len, bool brackets) {
    static const char *const names[] = {"i2c", "spi", "touch", "pin", "onewire"};
    if (brackets) {
        if (len < 5 || memcmp(s, "[[", 2) != 0 || memcmp(s + len - 2, "]]", 2) != 0) {
            return -1;
        }
        s += 2;
        len -= 4;
    }
    for (int i = 0; i < 5; ++i) {
        if (strlen(names[i]) == len && memcmp(s, names[i], len) == 0) {
            return i;
        }
    }
    return -1;
}

bool finish(bool open, const wiring_device_t *dev, char *err, size_t n) {
    return !open || wiring_attach(dev, err, n);
}

bool load_toml(const char *path, char *text, char *err, size_t n) {
    static wiring_value_t value;
    static wiring_device_t dev;
    bool open = false;
    unsigned open_line = 0;
    unsigned line = 0;
    char why[160];
    for (char *p = text; p != nullptr && *p != '\0';) {
        char *nl = strchr(p, '\n');
        if (nl != nullptr) {
            *nl = '\0';
        }
        ++line;
        const char *s = skip_space(p);
        if (at_end(s)) {
            // blank or comment
        } else if (*s == '[') {
            if (!finish(open, &dev, why, sizeof(why))) {
                snprintf(err, n, "%s:%u: %s", path, open_line, why);
                return false;
            }
            const char *e = s;
            while (*e != '\0' && *e != '#') {
                ++e;
            }
            while (e > s && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r')) {
                --e;
            }
            int kind = table_kind(s, (size_t)(e - s), true);
            if (kind < 0) {
                snprintf(err, n, "%s:%u: unknown table (devices are [[i2c]], [[spi]], [[onewire]], [[touch]] or [[pin]])", path,
                         line);
                return false;
            }
            wiring_defaults(&dev, (wiring_bus_t)kind);
            open = true;
            open_line = line;
        } else {
            char key[32];
            size_t k = 0;
            while ((isalnum((unsigned char)*s) || *s == '_') && k + 1 < sizeof(key)) {
                key[k++] = *s++;
            }
            key[k] = '\0';
            s = skip_space(s);
            if (k == 0 || *s != '=') {
                snprintf(err, n, "%s:%u: expected key = value", path, line);
                return false;
            }
            if (!open) {
                snprintf(err, n, "%s:%u: '%s' outside a device table", path, line, key);
                return false;
            }
            if (!toml_value(s + 1, &value, why, sizeof(why)) || !wiring_set(&dev, key, &value, why, sizeof(why))) {
                snprintf(err, n, "%s:%u: %s", path, line, why);
                return false;
            }
        }
        p = nl != nullptr ? nl + 1 : nullptr;
    }
    if (!finish(open, &dev, why, sizeof(why))) {
        snprintf(err, n, "%s:%u: %s", path, open_line, why);
        return false;
    }
    return true;
}

// ---- JSON --------------------------------------------------------------------------------

unsigned line_of(const char *text, const char *at) {
    unsigned line = 1;
    for (const char *p = text; p < at; ++p) {
        line += *p == '\n';
    }
    return line;
}

}  // namespace

bool wiring_value_from_json(const json_t *j, wiring_value_t *v) {
    v->count = 0;
    switch (j->kind) {
        case JSON_NUMBER:
            if (!j->is_int) {
                return false;
            }
            v->kind = WIRING_INT;
            v->integer = j->integer;
            return true;
        case JSON_STRING:
            v->kind = WIRING_STR;
            v->str = j->str;
            v->len = j->len;
            return true;
        case JSON_BOOL:
            v->kind = WIRING_BOOL;
            v->integer = j->boolean;
            return true;
        case JSON_ARRAY:
            v->kind = WIRING_LIST;
            for (const json_t *e = j->first; e != nullptr; e = e->next) {
                if (e->kind != JSON_NUMBER || !e->is_int || v->count == WIRING_LIST_MAX) {
                    return false;
                }
                v->list[v->count++] = e->integer;
            }
            return true;
        default:
            return false;
    }
}

namespace {

bool load_json(const char *path, const char *text, size_t len, char *err, size_t n) {
    static json_doc_t doc;
    static wiring_value_t value;
    static wiring_device_t dev;
    char why[160];
    const json_t *root = json_parse(&doc, text, len);
    if (root == nullptr) {
        snprintf(err, n, "%s: %s", path, doc.error);
        return false;
    }
    if (root->kind != JSON_OBJECT) {
        snprintf(err, n, "%s:%u: the file is an object of device lists", path, line_of(text, root->raw));
        return false;
    }
    for (const json_t *group = root->first; group != nullptr; group = group->next) {
        int kind = table_kind(group->key, strlen(group->key), false);
        if (kind < 0 || group->kind != JSON_ARRAY) {
            snprintf(err, n, "%s:%u: unknown device list '%s' (devices are in \"i2c\", \"spi\", \"onewire\", \"touch\" or \"pin\": [...])", path,
                     line_of(text, group->raw), group->key);
            return false;
        }
        for (const json_t *d = group->first; d != nullptr; d = d->next) {
            if (d->kind != JSON_OBJECT) {
                snprintf(err, n, "%s:%u: a device is an object", path, line_of(text, d->raw));
                return false;
            }
            wiring_defaults(&dev, (wiring_bus_t)kind);
            for (const json_t *m = d->first; m != nullptr; m = m->next) {
                if (!wiring_value_from_json(m, &value)) {
                    snprintf(err, n, "%s:%u: '%s' has a value of the wrong kind", path, line_of(text, m->raw), m->key);
                    return false;
                }
                if (!wiring_set(&dev, m->key, &value, why, sizeof(why))) {
                    snprintf(err, n, "%s:%u: %s", path, line_of(text, m->raw), why);
                    return false;
                }
            }
            if (!wiring_attach(&dev, why, sizeof(why))) {
                snprintf(err, n, "%s:%u: %s", path, line_of(text, d->raw), why);
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool wiring_load(const char *path, char *err, size_t n) {
    static char text[JSON_MAX_TEXT];
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        snprintf(err, n, "%s: %s", path, strerror(errno));
        return false;
    }
    size_t len = fread(text, 1, sizeof(text) - 1, f);
    bool too_long = !feof(f);
    fclose(f);
    if (too_long) {
        snprintf(err, n, "%s: longer than %zu bytes", path, sizeof(text) - 1);
        return false;
    }
    text[len] = '\0';
    if (strlen(text) != len) {
        snprintf(err, n, "%s:%u: a NUL byte", path, line_of(text, text + strlen(text)));
        return false;
    }
    const char *p = text;
    while (isspace((unsigned char)*p)) {
        ++p;
    }
    size_t plen = strlen(path);
    bool json = *p == '{' || (plen >= 5 && strcmp(path + plen - 5, ".json") == 0);
    return json ? load_json(path, text, len, err, n) : load_toml(path, text, err, n);
}
