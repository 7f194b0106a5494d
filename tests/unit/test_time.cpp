// The calendar routines and the time module over the test platform's clock,
// delay and real-time clock.
#include <string>
#include <vector>

#include "lib/simchip/sim_chip.h"
#include "py/objdict.h"
#include "shared-bindings/time/__init__.h"
#include "shared/timeutils/timeutils.h"
#include "supervisor/port.h"
#include "source_support.h"
#include "test_support.h"

namespace {

struct timeutils_fold_case_t {
    int64_t in[6];
    int64_t out[6];
    int64_t seconds;
};
#include "data/timeutils_cases.inc"

// ---- Calendar routines -----------------------------------------------------------------

TEST(Timeutils, FoldsFieldsAsTheCalendarRuns) {
    for (const auto &c : timeutils_fold_cases) {
        timeutils_fields_t f = {c.in[0], c.in[1], c.in[2], c.in[3], c.in[4], c.in[5]};
        timeutils_normalize(&f);
        int64_t got[6] = {f.year, f.month, f.mday, f.hour, f.minute, f.second};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(got[i], c.out[i]) << "field " << i << " of case " << (&c - timeutils_fold_cases);
        }
        if (c.seconds >= 0) {
            EXPECT_EQ(timeutils_mktime_1970(c.in[0], c.in[1], c.in[2], c.in[3], c.in[4], c.in[5]),
                      (uint32_t)c.seconds);
        }
    }
}

TEST(Timeutils, EveryDayOfTheClockRoundTrips) {
    // Consecutive days from 2000-01-01: the date steps by one day through
    // the months and years, the weekday cycles (2000-01-01 was a Saturday),
    // and the seconds of each date come back.
    uint32_t year = 2000, month = 1, mday = 1, yday = 1, wday = 5;
    for (uint32_t secs = TIMEUTILS_SECONDS_1970_TO_2000; year <= 2099; secs += 86400) {
        timeutils_struct_time_t tm;
        uint32_t at = secs + (secs / 86400 * 7919) % 86400;  // a time of day that varies
        timeutils_seconds_since_1970_to_struct_time(at, &tm);
        ASSERT_EQ(tm.tm_year, year) << at;
        ASSERT_EQ(tm.tm_mon, month) << at;
        ASSERT_EQ(tm.tm_mday, mday) << at;
        ASSERT_EQ(tm.tm_yday, yday) << at;
        ASSERT_EQ(tm.tm_wday, wday) << at;
        ASSERT_EQ(tm.tm_hour * 3600u + tm.tm_min * 60u + tm.tm_sec, at - secs);
        ASSERT_EQ(timeutils_year_day(year, month, mday), yday);
        ASSERT_EQ(timeutils_seconds_since_1970(year, month, mday, tm.tm_hour, tm.tm_min, tm.tm_sec), at);
        wday = (wday + 1) % 7;
        yday++;
        if (++mday > timeutils_days_in_month(year, month)) {
            mday = 1;
            if (++month > 12) {
                month = 1;
                year++;
                yday = 1;
            }
        }
    }
}

TEST(Timeutils, MonthLengths) {
    const uint32_t common[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (uint32_t m = 1; m <= 12; ++m) {
        EXPECT_EQ(timeutils_days_in_month(2023, m), common[m - 1]);
        EXPECT_EQ(timeutils_days_in_month(2024, m), common[m - 1] + (m == 2));
    }
    EXPECT_EQ(timeutils_year_day(2024, 12, 31), 366u);
    EXPECT_EQ(timeutils_year_day(2023, 12, 31), 365u);
}

TEST(Timeutils, FieldsOutsideTheTablesReadNoTable) {
    // (The sanitizer build sees any read beside the tables.)
    const uint32_t months[] = {0, 13, 255, 0xFFFFFFFFu};
    for (uint32_t m : months) {
        EXPECT_EQ(timeutils_days_in_month(2024, m), 0u) << m;
        EXPECT_EQ(timeutils_year_day(2024, m, 1), 0u) << m;
    }
    const uint32_t dates[] = {0, 32, 0xFFFFFFFFu};
    for (uint32_t d : dates) {
        EXPECT_EQ(timeutils_year_day(2024, 6, d), 0u) << d;
    }
}

TEST(Timeutils, FirstAndLastSecondOfTheCalendar) {
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(0, &tm);
    EXPECT_EQ(std::vector<int>({tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_wday, tm.tm_yday}),
              std::vector<int>({1970, 1, 1, 3, 1}));
    timeutils_seconds_since_1970_to_struct_time(4102444799u, &tm);
    EXPECT_EQ(std::vector<int>({tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday,
                                tm.tm_yday}),
              std::vector<int>({2099, 12, 31, 23, 59, 59, 3, 365}));
}

// ---- The time module ----------------------------------------------------------------------

class TimeModuleTest : public NxSourceTest {
protected:
    void SetUp() override {
        // The chip's real-time counter in virtual time: the clock moves only
        // when a test or a delay moves it.
        sim_clock_set_mode(SIM_TIME_VIRTUAL);
        sim_chip_power_on();
        ASSERT_EQ(port_init(), SAFE_MODE_NONE);
        NxSourceTest::SetUp();
        delays.clear();
        nx_test_platform.delay_ms = [](uint32_t ms) { delays.push_back(ms); };
        run("import time");
    }
    // The value of a global of __main__.
    nx_obj_t global(const char *name) {
        return nx_obj_dict_get(NX_OBJ_FROM_PTR(NX_STATE_VM(dict_main)), NX_OBJ_NEW_QSTR(qstr_from_str(name)));
    }
    void TearDown() override {
        NxSourceTest::TearDown();
        sim_chip_power_on();
        sim_clock_set_mode(SIM_TIME_REAL);
    }
    // Moves the chip's clock on to the given sub-tick (1/32768 s) since start-up.
    static void clock_to_subtick(uint64_t subticks) {
        uint8_t sub;
        uint64_t now = port_get_raw_ticks(&sub) * 32 + sub;
        uint64_t d = subticks - now;
        int64_t ns = (int64_t)(d / 32768) * 1000000000 + (int64_t)(d % 32768) * 1000000000 / 32768;
        sim_clock_advance_ns(ns + 1);
    }
    static std::vector<uint32_t> delays;
};
std::vector<uint32_t> TimeModuleTest::delays;

TEST_F(TimeModuleTest, SleepRoundsTheMillisecondsInOneStep) {
    // {seconds, milliseconds asked of the delay}. 7183.78125 * 1000 + 0.5
    // rounded once is 7183782; rounding the product first would give
    // 7183781 (and 9586964 for 9586963).
    const struct {
        const char *seconds;
        uint32_t ms;
    } cases[] = {
        {"0", 0},         {"0.0004", 0},      {"0.0005", 1},         {"1", 1000},
        {"1.5", 1500},    {"True", 1000},     {"7183.78125", 7183782},
        {"9586.962890625", 9586963},          {"4294965.0", 4294964992u},
    };
    for (const auto &c : cases) {
        delays.clear();
        std::string src = std::string("time.sleep(") + c.seconds + ")";
        EXPECT_EQ(run(src.c_str()), "") << c.seconds;
        EXPECT_EQ(delays, std::vector<uint32_t>({c.ms})) << c.seconds;
    }
}

TEST_F(TimeModuleTest, SleepRefusesWhatTheDelayCannotTake) {
    // Checked before the float becomes an integer: the same answer on
    // every target.
    const struct {
        const char *seconds;
        const char *error;
    } cases[] = {
        {"-1", "ValueError: seconds must be >= 0"},
        {"-0.0001", "ValueError: seconds must be >= 0"},
        {"float('nan')", "ValueError: seconds must be >= 0"},
        {"-float('inf')", "ValueError: seconds must be >= 0"},
        {"float('inf')", "OverflowError: seconds out of range"},
        {"4294967.5", "OverflowError: seconds out of range"},  // 4294967296 ms
        {"4294968", "OverflowError: seconds out of range"},
        {"1e20", "OverflowError: seconds out of range"},
        {"10**30", "OverflowError: seconds out of range"},
        {"'1'", "TypeError: can't convert str to float"},
    };
    for (const auto &c : cases) {
        std::string src = std::string("time.sleep(") + c.seconds + ")";
        EXPECT_EQ(run(src.c_str()), c.error) << c.seconds;
    }
    EXPECT_TRUE(delays.empty());
}

TEST_F(TimeModuleTest, MonotonicClocksFollowTheTicks) {
    // {sub-ticks of the clock (1/32768 s), monotonic(), monotonic_ns()}
    const struct {
        uint64_t subticks;
        const char *monotonic;
        const char *ns;
    } cases[] = {
        // The counter counts 4096 a second: sub-ticks come in eights.
        {0, "0.0", "0"},
        {32, "0.0", "976562"},           // one tick: 976562.5 ns; ticks_ms rounds down
        {40, "0.0", "1220706"},          // and one count: 8 sub-ticks of 30518 ns
        {32768, "1.0", "1000000000"},    // one second
        {32768 * 90 + 16384, "90.5", "90500000000"},
        // Beyond 2^32 ms: both words of the count reach the float.
        {(uint64_t)4294968 * 32768, "4294968.0", "4294968000000000"},
    };
    for (const auto &c : cases) {
        clock_to_subtick(c.subticks);
        EXPECT_EQ(eval("repr(time.monotonic())"), std::string("'") + c.monotonic + "'") << c.subticks;
        EXPECT_EQ(eval("time.monotonic_ns()"), c.ns) << c.subticks;
    }
    // A delay moves the clock on.
    run("t0 = time.monotonic_ns()\ntime.sleep(2)");
    EXPECT_EQ(eval("time.monotonic_ns() - t0"), "2000000000");
}

TEST_F(TimeModuleTest, WallClockFromTheRealTimeClock) {
    EXPECT_EQ(eval("time.time()"), "946684800");
    EXPECT_EQ(eval("time.localtime()"),
              "struct_time(tm_year=2000, tm_mon=1, tm_mday=1, tm_hour=0, tm_min=0, tm_sec=0, tm_wday=5, "
              "tm_yday=1, tm_isdst=-1)");
    nx_test_platform.rtc_seconds = 4102444799u;  // beyond the machine word
    EXPECT_EQ(eval("time.time()"), "4102444799");
    EXPECT_EQ(eval("tuple(time.localtime())"), "(2099, 12, 31, 23, 59, 59, 3, 365, -1)");
    EXPECT_EQ(eval("time.localtime(time.time()) == time.localtime()"), "True");
}

TEST_F(TimeModuleTest, TimeSourceFieldsAreCheckedBeforeUse) {
    // A time source (rtc.set_time_source) gives the wall clock; its month
    // and day index the calendar tables, so they are checked first.
    run("class Source:\n"
        "    def __init__(self, t):\n"
        "        self.datetime = t\n");
    const struct {
        const char *datetime;
        const char *time;  // time.time(), or the error
    } cases[] = {
        {"(2024, 3, 1, 12, 30, 15, 4, 61, -1)", "1709296215"},
        {"time.struct_time((2024, 2, 29, 0, 0, 0, -1, -1, -1))", "1709164800"},
        {"(2024, 2, 31, 0, 0, 0, 0, 0, 0)", "1709337600"},  // the days count on: March 2
        {"(2024, 0, 1, 0, 0, 0, 0, 0, 0)", "ValueError: tm_mon must be 1-12"},
        {"(2024, 13, 1, 0, 0, 0, 0, 0, 0)", "ValueError: tm_mon must be 1-12"},
        {"(2024, -1, 1, 0, 0, 0, 0, 0, 0)", "ValueError: tm_mon must be 1-12"},
        {"(2024, 1, 0, 0, 0, 0, 0, 0, 0)", "ValueError: tm_mday must be 1-31"},
        {"(2024, 1, 32, 0, 0, 0, 0, 0, 0)", "ValueError: tm_mday must be 1-31"},
        {"(2024, 1, 288, 0, 0, 0, 0, 0, 0)", "ValueError: tm_mday must be 1-31"},
        {"(70000, 1, 1, 0, 0, 0, 0, 0, 0)", "ValueError: tm_year must be 2000-2099"},
        {"(1999, 12, 31, 0, 0, 0, 0, 0, 0)", "ValueError: tm_year must be 2000-2099"},
        {"(2024, 1, 1, 24, 0, 0, 0, 0, 0)", "ValueError: tm_hour must be 0-23"},
        {"(2024, 1, 1, 0, 60, 0, 0, 0, 0)", "ValueError: tm_min must be 0-59"},
        {"(2024, 1, 1, 0, 0, 62, 0, 0, 0)", "ValueError: tm_sec must be 0-61"},
        {"(2024, 1, 1, 0, 0, 0, 0, 0)", "TypeError: function takes 9 positional arguments but 8 were given"},
        {"[2024, 1, 1, 0, 0, 0, 0, 0, 0]", "TypeError: value must be of type struct_time, not list"},
        {"(2024, 1.5, 1, 0, 0, 0, 0, 0, 0)", "TypeError: can't convert float to int"},
    };
    for (const auto &c : cases) {
        std::string src = std::string("s = Source(") + c.datetime + ")";
        ASSERT_EQ(run(src.c_str()), "");
        NX_STATE_VM(rtc_time_source) = global("s");
        EXPECT_EQ(eval("time.time()"), c.time) << c.datetime;
    }
    NX_STATE_VM(rtc_time_source) = NX_OBJ_NULL;
}

}  // namespace
