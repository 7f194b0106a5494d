// Shared fixtures for the unit tests: a fresh interpreter heap per test,
// catching raised exceptions, and capturing console output.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "py/gc.h"
#include "py/nxprint.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/stream.h"

// Address of a local in main(): the top of the machine stack the tests run
// on, so that the collector scans every test frame.
extern char *nx_test_stack_top;

// A fresh board: what it does once at start-up (the outer allocator, the
// stack canary), and no platform fakes.
void nx_test_board_init(void);
// A fresh board and a fresh interpreter instance on it with a first heap
// area of heap_bytes and a value stack of pystack_bytes, running on the
// test's own stack.
void nx_test_vm_init(size_t heap_bytes, size_t pystack_bytes = 2048);
// Tears the instance down.
void nx_test_vm_deinit(void);

// The unit tests' platform (test_platform.cpp): what a test installs here
// answers in place of a board without a drive and with nothing typed
// (a null entry: no such file, no input, open() raises ENODEV, the random
// source gives the fixed bytes of nx_test_urandom_fixed).
struct nx_test_platform_t {
    nx_import_stat_t (*import_stat)(const char *path);
    void (*reader_new_file)(nx_reader_t *reader, qstr filename);
    nx_obj_t (*open)(size_t n_args, const nx_obj_t *args, nx_map_t *kw_args);
    int (*stdin_rx_chr)(void);  // byte, or -1 at the end of the input
    bool (*stdin_any)(void);    // input is waiting
    int (*readline)(vstr_t *line, const char *prompt);
    bool (*urandom)(uint8_t *buffer, size_t length);  // the hardware random source
    // A delay tells delay_ms, then moves the simulated chip's clock on by the
    // time asked for.
    void (*delay_ms)(uint32_t ms);
    // The real-time clock in seconds since 1970 (0: 2000-01-01 00:00:00).
    uint32_t rtc_seconds;
};
extern nx_test_platform_t nx_test_platform;
// What the random source gives when no fake is installed: byte i of every
// request is 0xA5 ^ i, so runs repeat.
bool nx_test_urandom_fixed(uint8_t *buffer, size_t length);
// How deep the interrupts are masked now (0: not masked).
unsigned nx_test_interrupt_mask_depth(void);

class NxHeapTest : public ::testing::Test {
protected:
    // Heap size of the first area; a test fixture may override it.
    virtual size_t heap_bytes() const {
        return 64 * 1024;
    }
    void SetUp() override;
    void TearDown() override;
};

// Runs fn(arg); returns the exception it raised, or NX_OBJ_NULL.
nx_obj_t nx_test_catch(void (*fn)(void *), void *arg);

template <class F>
static void nx_test_trampoline(void *f) {
    (*(F *)f)();
}
// Runs a callable; returns the exception it raised, or NX_OBJ_NULL.
template <class F>
nx_obj_t nx_test_catch_call(F f) {
    return nx_test_catch(nx_test_trampoline<F>, &f);
}

// The text of a value printed with the given kind.
std::string nx_test_print(nx_obj_t o, nx_print_kind_t kind = PRINT_STR);
// "TypeName: message" of an exception (the last line of its report).
std::string nx_test_exc_text(nx_obj_t exc);
// True when exc is an exception of type t or a subclass.
bool nx_test_exc_is(nx_obj_t exc, const nx_obj_type_t *t);

// Console output made while a capture is active.
void nx_test_console_capture_start(void);
std::string nx_test_console_capture_stop(void);

// self.name(args...) looked up through the method table (at most 6 args).
nx_obj_t nx_test_call_method(nx_obj_t self, const char *name, std::initializer_list<nx_obj_t> args);
// type(args...) (at most 8 args).
nx_obj_t nx_test_call_type(const nx_obj_type_t *type, std::initializer_list<nx_obj_t> args);
// "Type: message" of what f raises, "(no exception)" when it returns.
std::string nx_test_exc_of(std::function<void()> f);
