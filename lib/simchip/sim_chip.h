// The simulated chip's own controls: what the simulator front end and the
// tests use to set the chip up and to act on it as the physical world would.
// The firmware uses rar32690.h only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lib/simchip/rar32690.h"

// ---- Power and clock ---------------------------------------------------------------------

typedef enum { SIM_TIME_REAL, SIM_TIME_VIRTUAL } sim_time_mode_t;

// Puts every block in its power-on state (registers, RTC stopped, mask
// clear, no pending interrupts). The clock keeps running.
void sim_chip_power_on(void);
void sim_clock_set_mode(sim_time_mode_t mode);
sim_time_mode_t sim_clock_mode(void);
// Simulated time in nanoseconds: host monotonic time (real mode) or 0
// (virtual mode), plus the skew that delays and idle jumps add.
int64_t sim_clock_now_ns(void);
void sim_clock_advance_ns(int64_t ns);

// ---- Interrupts ----------------------------------------------------------------------------

// Marks an edge interrupt pending; safe from any host thread.
void sim_irq_set_pending(IRQn_Type irq);
// Runs the pending handlers in priority order if the mask is clear and no
// handler is running: the interrupt point. Returns the handlers run.
unsigned sim_irq_dispatch(void);
// The cheap interrupt point of the interpreter's checks: takes the edge
// interrupts that host threads raised (one atomic read when there are none).
void sim_irq_poll(void);
// An interrupt line of the simulator itself (the control interface's
// requests), beyond the chip's own sources.
#define SIM_CONTROL_IRQn ((IRQn_Type)15)
// True inside a dispatched handler.
bool sim_irq_in_handler(void);
// Handler runs of one dispatch after which a level source that keeps
// re-firing is reported as a storm (the dispatch gives up for now).
#define SIM_IRQ_STORM_LIMIT (10000u)
// Storms seen since power-on.
unsigned sim_irq_storms(void);
// The host's wake-up: I/O threads call it after setting a pending bit, and
// the idle wait blocks on it. The fd becomes readable on a wake-up.
int sim_wake_fd(void);
void sim_wake(void);
// Waits for host I/O, a wake-up or the next armed alarm: in virtual time
// with nothing pending, the clock jumps to the alarm instead. extra_fd (or
// -1) is one more descriptor to wait for. Never spins.
void sim_idle_wait(int extra_fd);
// While held, virtual time does not jump at idle: the firmware waits for
// host input (the console), and the wait blocks until it comes rather than
// racing the clock from alarm to alarm.
void sim_idle_hold_clock(bool hold);

// ---- RTC ---------------------------------------------------------------------------------------

// Sim time at which the next enabled RTC alarm fires, or -1.
int64_t sim_rtc_next_alarm_ns(void);
// Makes every nth MXC_RTC_GetTime / SetSubsecondAlarm answer busy (0: never).
void sim_rtc_set_busy_every(unsigned n);

// ---- GPIO pads -----------------------------------------------------------------------------------

// What the outside world does to a pad.
typedef enum {
    SIM_PAD_FLOAT,      // nothing attached
    SIM_PAD_LOW,        // driven low
    SIM_PAD_HIGH,       // driven high
    SIM_PAD_PULL_UP,    // weak external pull-up
    SIM_PAD_PULL_DOWN,  // weak external pull-down
} sim_pad_drive_t;
void sim_gpio_set_external(unsigned port, unsigned pad, sim_pad_drive_t drive);
sim_pad_drive_t sim_gpio_external(unsigned port, unsigned pad);
// A touch pad on a pad of ports 0-3 with its outside pull-down: let go of
// while driven high, it reads high for base input samples, base + extra
// while touched.
bool sim_touch_attach(unsigned port, unsigned pad, unsigned base, unsigned extra);
bool sim_touch_set(unsigned port, unsigned pad, bool touched);
// The pull the chip applies to a pad: 1 up, -1 down, 0 none.
int sim_gpio_pull(unsigned port, unsigned pad);
// The level on the pad (0 or 1) as the chip and the outside world make it.
int sim_gpio_level(unsigned port, unsigned pad);
// True when the chip drives the pad.
bool sim_gpio_driven(unsigned port, unsigned pad);

// ---- TRNG, UID -------------------------------------------------------------------------------------

// Deterministic random bytes from seed (tests); seeding off returns to the
// host's getrandom.
void sim_trng_seed(uint64_t seed);
void sim_trng_unseed(void);
void sim_set_uid(const uint8_t uid[12]);

// ---- Flash -------------------------------------------------------------------------------------------

// Opens (creating it erased when missing) the file holding the flash
// contents; false with errno set when it cannot be used.
bool sim_flash_open(const char *path);
void sim_flash_close(void);
typedef enum {
    SIM_FLASH_FAULT_NONE,
    SIM_FLASH_FAULT_ERASE,        // the next erase fails
    SIM_FLASH_FAULT_PROGRAM,      // the next program fails
    SIM_FLASH_FAULT_POWER_CUT,    // power is cut right after the next erase
} sim_flash_fault_t;
void sim_flash_inject(sim_flash_fault_t fault);
// The fault armed for the next operation (NONE once it has struck).
sim_flash_fault_t sim_flash_pending_fault(void);
uint32_t sim_flash_erase_count(uint32_t page);
// What a power cut does (the simulator ends the process); tests catch it.
typedef void (*sim_power_cut_fn_t)(void);
void sim_flash_set_power_cut_handler(sim_power_cut_fn_t fn);

// ---- I2C devices -------------------------------------------------------------------------------

// Puts the controllers in their power-on state (devices stay attached:
// they are outside the chip).
void sim_i2c_power_on(void);
typedef enum {
    SIM_I2C_EEPROM,   // 24C02-style: 256 bytes in 8-byte pages, a write cycle after each write
    SIM_I2C_REGMAP,   // 256 registers behind a register pointer, auto-increment
} sim_i2c_kind_t;
typedef enum {
    SIM_I2C_NACK_NONE,
    SIM_I2C_NACK_ADDRESS,  // never acknowledges its address
    SIM_I2C_NACK_DATA,     // acknowledges its address, refuses written data after nack_after bytes
} sim_i2c_nack_t;
typedef struct {
    sim_i2c_kind_t kind;
    unsigned bus;        // controller instance 0-2
    unsigned address;    // 7-bit, 0-127
    sim_i2c_nack_t nack;
    unsigned nack_after;
    unsigned stretch_us; // the clock held low this long before every byte
    unsigned write_ms;   // the EEPROM's write cycle (no acknowledge meanwhile)
    uint8_t data[256];   // initial contents
} sim_i2c_device_t;
#define SIM_I2C_MAX_DEVICES (16)
// False when the bus/address is out of range or taken, or the table is full.
bool sim_i2c_attach(const sim_i2c_device_t *dev);
bool sim_i2c_detach(unsigned bus, unsigned address);
void sim_i2c_detach_all(void);
// The device's memory now (false: no such device).
bool sim_i2c_peek(unsigned bus, unsigned address, uint8_t out[256]);

// ---- SPI devices -------------------------------------------------------------------------------

void sim_spi_power_on(void);
typedef enum {
    SIM_SPI_FLASH,     // NOR flash: JEDEC id, read, fast read, write enable, page program, 4 KB erase, status
    SIM_SPI_LOOPBACK,  // MISO wired to MOSI
} sim_spi_kind_t;
typedef struct {
    sim_spi_kind_t kind;
    unsigned bus;          // controller instance 0-4 (the device is on its target select 0)
    uint8_t jedec_id[3];
    uint32_t size;         // flash bytes, a power of two from 4 KB to 16 MB
    uint32_t max_hz;       // clocks above this read garbage (0: any)
} sim_spi_device_t;
bool sim_spi_attach(const sim_spi_device_t *dev);
bool sim_spi_detach(unsigned bus);
// Copies len flash bytes from offset (false: no flash on that bus or out of range).
bool sim_spi_peek(unsigned bus, uint32_t offset, uint8_t *out, uint32_t len);

// ---- 1-Wire devices ----------------------------------------------------------------------------

#define SIM_ONEWIRE_MAX_DEVICES (8)
// A DS18B20-style thermometer on a pad of ports 0-3 (with the bus's outside
// pull-up): family 0x28, the serial number, the ROM's CRC-8; it answers
// read/match/skip/search ROM, convert and read scratchpad.
bool sim_onewire_attach(unsigned port, unsigned pad, const uint8_t serial[6], int temperature_mc);
bool sim_onewire_set_temperature(unsigned port, unsigned pad, int temperature_mc);
// The chip's hooks: the line seen now; the level the devices and the
// pull-up give a pad the chip does not drive (-1: no device there).
void sim_onewire_observe(void);
int sim_onewire_level(unsigned port, unsigned pad);
