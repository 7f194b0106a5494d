// 1-Wire devices (DS18B20-style thermometers) on pads with the bus's
// outside pull-up. The model sees the line at every point where simulated
// time can move or the firmware can look (a delay, a function change, an
// input read): between those points nothing changes, so a low phase's
// length is exact in virtual time. A low of 480 us or more is a reset
// (answered with a presence pulse); shorter lows are bit slots: a write 1
// under 15 us, a write 0 longer; in a read slot a device sending 0 holds
// the line low for 30 us from the falling edge.
#include <string.h>

#include "lib/simchip/sim_chip.h"

namespace {

constexpr int64_t US = 1000;

enum mode_t_ { IDLE, ROM_CMD, MATCH, SEARCH, FUNC, SEND };

struct device_t {
    bool used;
    unsigned port, pad;
    uint8_t rom[8];
    int16_t raw;  // temperature in 1/16 degree
    mode_t_ mode;
    uint8_t in_byte;
    unsigned in_bits;
    uint8_t out[9];
    unsigned out_bits, out_pos;
    unsigned search_bit, search_phase;  // phase 0: send bit, 1: send complement, 2: receive direction
    bool matched;
};

struct line_t {
    bool low;        // the chip holds the line low
    int64_t fell_ns; // when it last went low
    int64_t presence_from, presence_to;
    int64_t hold_until;  // a device sending 0 holds the line until then
};

device_t devices[SIM_ONEWIRE_MAX_DEVICES];
line_t lines[4][32];

uint8_t crc8(const uint8_t *p, size_t n) {
    uint8_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = p[i];
        for (int j = 0; j < 8; ++j) {
            uint8_t mix = (crc ^ b) & 1;
            crc >>= 1;
            if (mix) {
                crc ^= 0x8C;
            }
            b >>= 1;
        }
    }
    return crc;
}

bool chip_holds_low(unsigned port, unsigned pad) {
    const mxc_gpio_regs_t *g = &sim_gpio_blocks[port];
    uint32_t b = 1u << pad;
    bool gpio_func = (g->en0.v & b) && !(g->en1.v & b) && !(g->en2.v & b);
    return gpio_func && (g->outen.v & b) && !(g->out.v & b);
}

int rom_bit(const device_t *d, unsigned i) {
    return (d->rom[i / 8] >> (i % 8)) & 1;
}

void start_send(device_t *d, const uint8_t *bytes, unsigned n) {
    memcpy(d->out, bytes, n);
    d->out_bits = n * 8;
    d->out_pos = 0;
    d->mode = SEND;
}

// The bit this device puts on the bus in a read slot: 1 (released) or 0.
int sending(const device_t *d) {
    if (d->mode == SEND) {
        return d->out_pos < d->out_bits ? (d->out[d->out_pos / 8] >> (d->out_pos % 8)) & 1 : 1;
    }
    if (d->mode == SEARCH && d->search_phase < 2) {
        int b = rom_bit(d, d->search_bit);
        return d->search_phase == 0 ? b : !b;
    }
    return 1;
}

void received_byte(device_t *d, uint8_t cmd) {
    if (d->mode == ROM_CMD) {
        switch (cmd) {
            case 0x33: start_send(d, d->rom, 8); break;
            case 0xCC: d->mode = FUNC; break;
            case 0x55: d->mode = MATCH; d->in_bits = 0; d->matched = true; break;
            case 0xF0: d->mode = SEARCH; d->search_bit = 0; d->search_phase = 0; break;
            default: d->mode = IDLE; break;
        }
    } else if (d->mode == FUNC) {
        if (cmd == 0xBE) {
            uint8_t pad[9] = {(uint8_t)d->raw, (uint8_t)((uint16_t)d->raw >> 8), 0x4B, 0x46, 0x7F, 0xFF, 0x0C, 0x10, 0};
            pad[8] = crc8(pad, 8);
            start_send(d, pad, 9);
        } else {
            d->mode = cmd == 0x44 ? SEND : IDLE;  // conversion done at once: reads give 1
            d->out_bits = 0;
            d->out_pos = 0;
        }
    }
}

// A slot ended (the line rose) with the chip's low lasting low_ns.
void slot(device_t *d, int64_t low_ns) {
    int bit = low_ns < 15 * US;
    switch (d->mode) {
        case ROM_CMD:
        case FUNC:
            d->in_byte = (uint8_t)((d->in_byte >> 1) | (bit << 7));
            if (++d->in_bits == 8) {
                d->in_bits = 0;
                received_byte(d, d->in_byte);
            }
            break;
        case MATCH:
            if (bit != rom_bit(d, d->in_bits)) {
                d->matched = false;
            }
            if (++d->in_bits == 64) {
                d->in_bits = 0;
                d->mode = d->matched ? FUNC : IDLE;
            }
            break;
        case SEARCH:
            if (d->search_phase < 2) {
                ++d->search_phase;
            } else {
                d->search_phase = 0;
                if (bit != rom_bit(d, d->search_bit)) {
                    d->mode = IDLE;
                } else if (++d->search_bit == 64) {
                    d->mode = FUNC;
                }
            }
            break;
        case SEND:
            if (d->out_pos < d->out_bits) {
                ++d->out_pos;
            }
            break;
        case IDLE:
            break;
    }
}

}  // namespace

void sim_onewire_observe(void) {
    int64_t now = sim_clock_now_ns();
    for (device_t &d : devices) {
        if (!d.used) {
            continue;
        }
        line_t *l = &lines[d.port][d.pad];
        bool low = chip_holds_low(d.port, d.pad);
        if (low == l->low) {
            continue;
        }
        l->low = low;
        if (low) {
            l->fell_ns = now;
            // Every device on the line sees the edge: those sending 0 hold it.
            for (device_t &e : devices) {
                if (e.used && e.port == d.port && e.pad == d.pad && sending(&e) == 0) {
                    l->hold_until = now + 30 * US;
                }
            }
        } else {
            int64_t len = now - l->fell_ns;
            for (device_t &e : devices) {
                if (!e.used || e.port != d.port || e.pad != d.pad) {
                    continue;
                }
                if (len >= 480 * US) {
                    e.mode = ROM_CMD;
                    e.in_bits = 0;
                    e.in_byte = 0;
                } else {
                    slot(&e, len);
                }
            }
            if (len >= 480 * US) {
                l->presence_from = now + 20 * US;
                l->presence_to = now + 140 * US;
            }
        }
    }
}

int sim_onewire_level(unsigned port, unsigned pad) {
    if (port > 3) {
        return -1;
    }
    bool any = false;
    for (const device_t &d : devices) {
        any = any || (d.used && d.port == port && d.pad == pad);
    }
    if (!any) {
        return -1;
    }
    const line_t *l = &lines[port][pad];
    int64_t now = sim_clock_now_ns();
    if ((now >= l->presence_from && now < l->presence_to) || now < l->hold_until) {
        return 0;
    }
    return 1;  // the outside pull-up
}

bool sim_onewire_attach(unsigned port, unsigned pad, const uint8_t serial[6], int temperature_mc) {
    if (port > 3 || pad > 31) {
        return false;
    }
    for (device_t &d : devices) {
        if (!d.used) {
            d = device_t{};
            d.used = true;
            d.port = port;
            d.pad = pad;
            d.rom[0] = 0x28;
            memcpy(d.rom + 1, serial, 6);
            d.rom[7] = crc8(d.rom, 7);
            d.raw = (int16_t)(temperature_mc * 16 / 1000);
            return true;
        }
    }
    return false;
}

bool sim_onewire_set_temperature(unsigned port, unsigned pad, int temperature_mc) {
    bool found = false;
    for (device_t &d : devices) {
        if (d.used && d.port == port && d.pad == pad) {
            d.raw = (int16_t)(temperature_mc * 16 / 1000);
            found = true;
        }
    }
    return found;
}
