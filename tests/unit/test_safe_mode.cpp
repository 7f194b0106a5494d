// Safe mode's pure decisions: which saved words carry a request, and the
// start-up window a delay setting gives.
#include <math.h>

#include "supervisor/shared/safe_mode.h"
#include "test_support.h"

namespace {

TEST(SafeMode, SavedWordCarriesOnlyKnownReasonsUnderTheGuard) {
    struct {
        uint32_t word;
        safe_mode_t want;
    } cases[] = {
        {SAFE_MODE_DATA_GUARD | (1u << 8), SAFE_MODE_BROWNOUT},
        {SAFE_MODE_DATA_GUARD | (18u << 8), SAFE_MODE_USER},
        {SAFE_MODE_DATA_GUARD | (19u << 8), SAFE_MODE_WATCHDOG},
        {SAFE_MODE_DATA_GUARD, SAFE_MODE_NONE},               // the bare guard: no request
        {SAFE_MODE_DATA_GUARD | (20u << 8), SAFE_MODE_NONE},  // past the table
        {SAFE_MODE_DATA_GUARD | (0xffu << 8), SAFE_MODE_NONE},
        {(SAFE_MODE_DATA_GUARD ^ 1u) | (4u << 8), SAFE_MODE_NONE},           // a broken guard
        {(SAFE_MODE_DATA_GUARD ^ 0x01000000u) | (4u << 8), SAFE_MODE_NONE},
        {SAFE_MODE_DATA_GUARD | (4u << 8) | 0x00ff0000u, SAFE_MODE_NONE},    // bits 16-23 set
        {0, SAFE_MODE_NONE},
        {0xffffffffu, SAFE_MODE_NONE},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(safe_mode_from_saved_word(c.word), c.want) << std::hex << c.word;
    }
}

TEST(SafeMode, WindowFromTheDelaySetting) {
    struct {
        double seconds;
        uint32_t want;
    } cases[] = {
        {0.0, 0},
        {0.25, 250},
        {1.0, 1000},
        {2.5, 2500},
        {4294967.0, 4294967000u},
        {4294967.295, 4294967295u},
        {4294967.296, 1000},  // one millisecond past what 32 bits count
        {1e30, 1000},
        {-0.001, 1000},
        {-1.0, 1000},
        {INFINITY, 1000},
        {-INFINITY, 1000},
        {NAN, 1000},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(safe_mode_window_ms(c.seconds), c.want) << c.seconds;
    }
}

}  // namespace
