// The DigitalInOut protocol as the bit-banged drivers use it: pins wrapped
// in native objects, native objects taken as they are, and Python objects
// that behave like a DigitalInOut (or fall short of it).
#include "lib/simchip/sim_chip.h"
#include "py/gc.h"
#include "py/objdict.h"
#include "py/objstr.h"
#include "ports/rar32690/peripherals/rar32690/pins.h"
#include "shared-bindings/digitalio/DigitalInOutProtocol.h"
#include "source_support.h"
#include "supervisor/port.h"

namespace {

class DigitalInOutProtocolTest : public NxSourceTest {
protected:
    void SetUp() override {
        sim_chip_power_on();
        reset_all_pins();
        NxSourceTest::SetUp();
    }
    nx_obj_t main_value(const char *name) {
        return nx_obj_dict_get(NX_OBJ_FROM_PTR(NX_STATE_VM(dict_main)), nx_obj_new_str(name, strlen(name)));
    }
};

const nx_obj_t pin_p0_0 = NX_OBJ_FROM_PTR(&pin_P0_00);

TEST_F(DigitalInOutProtocolTest, NoneOnlyWhenAllowed) {
    bool owns = true;
    EXPECT_EQ(digitalinout_protocol_from_pin(nx_const_none, NX_QSTR_pin, true, false, &owns), nx_const_none);
    EXPECT_FALSE(owns);
    EXPECT_EQ(nx_test_exc_of([] {
                  bool o;
                  digitalinout_protocol_from_pin(nx_const_none, NX_QSTR_pin, false, false, &o);
              }),
              "TypeError: NoneType object missing 'deinit' method");
}

TEST_F(DigitalInOutProtocolTest, APinBecomesAnOwnedNativeObject) {
    for (bool port_allocation : {false, true}) {
        SCOPED_TRACE(port_allocation);
        bool owns = false;
        nx_obj_t d = digitalinout_protocol_from_pin(pin_p0_0, NX_QSTR_pin, false, port_allocation, &owns);
        EXPECT_TRUE(owns);
        EXPECT_TRUE(nx_obj_is_exact_type(d, &digitalio_digitalinout_type));
        EXPECT_EQ(gc_nbytes(NX_OBJ_TO_PTR(d)) != 0, !port_allocation);  // on the heap or beside it
        EXPECT_FALSE(common_hal_mcu_pin_is_free(&pin_P0_00));
        EXPECT_EQ(nx_test_exc_of([] {
                      bool o;
                      digitalinout_protocol_from_pin(pin_p0_0, NX_QSTR_pin, false, false, &o);
                  }),
                  "ValueError: P0_0 in use");
        // driven through the protocol: an output high, then released
        digitalinout_protocol_switch_to_output(d, true, DRIVE_MODE_PUSH_PULL);
        EXPECT_TRUE(sim_gpio_driven(0, 0));
        EXPECT_EQ(sim_gpio_level(0, 0), 1);
        EXPECT_TRUE(digitalinout_protocol_get_value(d));
        digitalinout_protocol_set_value(d, false);
        EXPECT_EQ(sim_gpio_level(0, 0), 0);
        EXPECT_EQ(digitalinout_protocol_switch_to_input(d, PULL_UP), DIGITALINOUT_OK);
        EXPECT_FALSE(sim_gpio_driven(0, 0));
        EXPECT_TRUE(digitalinout_protocol_get_value(d));
        digitalinout_protocol_deinit(d);
        EXPECT_TRUE(common_hal_mcu_pin_is_free(&pin_P0_00));
        if (port_allocation) {
            port_free(NX_OBJ_TO_PTR(d));
        }
    }
}

TEST_F(DigitalInOutProtocolTest, NativeObjectsAreTakenAsTheyAre) {
    ASSERT_EQ(run("import board, digitalio\nd = digitalio.DigitalInOut(board.P1_2)"), "");
    nx_obj_t d = main_value("d");
    bool owns = true;
    EXPECT_EQ(digitalinout_protocol_from_pin(d, NX_QSTR_pin, false, false, &owns), d);
    EXPECT_FALSE(owns);
    EXPECT_EQ(nx_test_exc_of([] {
                  bool o;
                  digitalinout_protocol_from_pin(NX_OBJ_NEW_SMALL_INT(3), NX_QSTR_value, false, false, &o);
              }),
              "TypeError: int object missing 'deinit' method");
}

const char kFakePin[] =
    "log = []\n"
    "class Fake:\n"
    "    deinited = False\n"
    "    direction = None\n"
    "    drive_mode = None\n"
    "    pull = None\n"
    "    def __init__(self):\n"
    "        self._v = False\n"
    "    @property\n"
    "    def value(self):\n"
    "        log.append('get')\n"
    "        return self._v\n"
    "    @value.setter\n"
    "    def value(self, v):\n"
    "        log.append(('set', v))\n"
    "        self._v = v\n"
    "    def deinit(self):\n"
    "        log.append('deinit')\n"
    "    def switch_to_input(self, pull):\n"
    "        log.append(('in', pull))\n"
    "    def switch_to_output(self, value, drive_mode):\n"
    "        log.append(('out', value, drive_mode))\n";

TEST_F(DigitalInOutProtocolTest, PythonObjectsAreCalled) {
    ASSERT_EQ(run(kFakePin), "");
    ASSERT_EQ(run("f = Fake()"), "");
    nx_obj_t f = main_value("f");
    bool owns = true;
    EXPECT_EQ(digitalinout_protocol_from_pin(f, NX_QSTR_pin, false, false, &owns), f);
    EXPECT_FALSE(owns);
    EXPECT_EQ(digitalinout_protocol_switch_to_input(f, PULL_DOWN), DIGITALINOUT_OK);
    digitalinout_protocol_switch_to_output(f, true, DRIVE_MODE_OPEN_DRAIN);
    digitalinout_protocol_set_value(f, true);
    EXPECT_TRUE(digitalinout_protocol_get_value(f));
    digitalinout_protocol_deinit(f);
    // the check of the attributes reads value once
    EXPECT_EQ(eval("log"),
              "['get', ('in', digitalio.Pull.DOWN), ('out', True, digitalio.DriveMode.OPEN_DRAIN), ('set', True), 'get', "
              "'deinit']");
}

TEST_F(DigitalInOutProtocolTest, MissingMembersAreNamed) {
    ASSERT_EQ(run(kFakePin), "");
    struct {
        const char *change;
        const char *error;
    } cases[] = {
        {"del Fake.pull", "TypeError: Fake object missing 'pull' attribute"},
        {"del Fake.switch_to_output", "TypeError: Fake object missing 'switch_to_output' method"},
        // a lookup that raises counts as missing
        {"Fake.deinited = property(lambda self: 1 / 0)", "TypeError: Fake object missing 'deinited' attribute"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        ASSERT_EQ(run(kFakePin), "");
        ASSERT_EQ(run(c.change), "");
        ASSERT_EQ(run("f = Fake()"), "");
        nx_obj_t f = main_value("f");
        EXPECT_EQ(nx_test_exc_of([f] {
                      bool o;
                      digitalinout_protocol_from_pin(f, NX_QSTR_pin, false, false, &o);
                  }),
                  c.error);
    }
    // without switch_to_input the switch reports a busy pin; without
    // switch_to_output it raises
    ASSERT_EQ(run(kFakePin), "");
    ASSERT_EQ(run("del Fake.switch_to_input\ndel Fake.switch_to_output\nf = Fake()"), "");
    nx_obj_t f = main_value("f");
    EXPECT_EQ(digitalinout_protocol_switch_to_input(f, PULL_NONE), DIGITALINOUT_PIN_BUSY);
    EXPECT_EQ(nx_test_exc_of([f] { digitalinout_protocol_switch_to_output(f, false, DRIVE_MODE_PUSH_PULL); }),
              "TypeError: object does not support DigitalInOut protocol");
}

}  // namespace
