// ASCII character classes and the UTF-8 helpers.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "py/misc.h"

namespace {

TEST(CharClass, MatchesTheAsciiClassesForEveryCode) {
    for (unichar c = 0; c < 128; ++c) {
        bool space = c == ' ' || (c >= 9 && c <= 13);
        EXPECT_EQ(unichar_isspace(c), space) << c;
        EXPECT_EQ(unichar_isalpha(c), isalpha((int)c) != 0) << c;
        EXPECT_EQ(unichar_isdigit(c), c >= '0' && c <= '9') << c;
        EXPECT_EQ(unichar_isxdigit(c), isxdigit((int)c) != 0) << c;
        EXPECT_EQ(unichar_isupper(c), c >= 'A' && c <= 'Z') << c;
        EXPECT_EQ(unichar_islower(c), c >= 'a' && c <= 'z') << c;
        EXPECT_EQ(unichar_isalnum(c), isalnum((int)c) != 0) << c;
        // Printable: 33-126, and also the white space 9-13 and 32.
        EXPECT_EQ(unichar_isprint(c), (c >= 32 && c <= 126) || space) << c;
        EXPECT_EQ(unichar_isident(c), isalnum((int)c) != 0 || c == '_') << c;
    }
}

TEST(CharClass, NothingFrom128Up) {
    for (unichar c : {0x80u, 0xa0u, 0xc9u, 0xe9u, 0xffu, 0x100u, 0x3b1u, 0x2028u, 0x3000u, 0x10ffffu, 0xffffffffu}) {
        EXPECT_FALSE(unichar_isspace(c)) << c;
        EXPECT_FALSE(unichar_isalpha(c)) << c;
        EXPECT_FALSE(unichar_isprint(c)) << c;
        EXPECT_FALSE(unichar_isdigit(c)) << c;
        EXPECT_FALSE(unichar_isxdigit(c)) << c;
        EXPECT_FALSE(unichar_isupper(c)) << c;
        EXPECT_FALSE(unichar_islower(c)) << c;
        EXPECT_FALSE(unichar_isident(c)) << c;
        EXPECT_FALSE(unichar_isalnum(c)) << c;
        EXPECT_EQ(unichar_tolower(c), c);
        EXPECT_EQ(unichar_toupper(c), c);
    }
}

TEST(CharClass, CaseConversionOnlyForAsciiLetters) {
    for (unichar c = 0; c < 128; ++c) {
        EXPECT_EQ(unichar_tolower(c), (unichar)tolower((int)c)) << c;
        EXPECT_EQ(unichar_toupper(c), (unichar)toupper((int)c)) << c;
    }
    // The neighbours of the letter ranges stay as they are.
    EXPECT_EQ(unichar_tolower('@'), (unichar)'@');
    EXPECT_EQ(unichar_tolower('['), (unichar)'[');
    EXPECT_EQ(unichar_toupper('`'), (unichar)'`');
    EXPECT_EQ(unichar_toupper('{'), (unichar)'{');
    EXPECT_EQ(unichar_tolower(0xc9), 0xc9u);  // a Latin-1 capital is not converted
}

TEST(CharClass, HexDigitValues) {
    const char *digits = "0123456789abcdef";
    for (unsigned i = 0; i < 16; ++i) {
        EXPECT_EQ(unichar_xdigit_value((unichar)digits[i]), i);
        EXPECT_EQ(unichar_xdigit_value((unichar)toupper(digits[i])), i);
    }
    // Anything else is at least 16, so a "value < base" test rejects it.
    for (unichar c : {(unichar)'g', (unichar)'G', (unichar)'/', (unichar)':', (unichar)'@', (unichar)'`', 0xe9u}) {
        EXPECT_GE(unichar_xdigit_value(c), 16u) << c;
    }
}

// ---- UTF-8 --------------------------------------------------------------------------

const uint8_t *u8(const char *s) {
    return (const uint8_t *)s;
}

TEST(Utf8, GetChar) {
    struct {
        const char *bytes;
        unichar expected;
    } cases[] = {
        {"A", 0x41},
        {"\x7f", 0x7f},
        {"\xc2\x80", 0x80},
        {"\xc3\xa9", 0xe9},
        {"\xdf\xbf", 0x7ff},
        {"\xe0\xa0\x80", 0x800},
        {"\xe2\x82\xac", 0x20ac},
        {"\xef\xbf\xbf", 0xffff},
        {"\xf0\x90\x80\x80", 0x10000},
        {"\xf0\x9f\x98\x80", 0x1f600},
        {"\xf4\x8f\xbf\xbf", 0x10ffff},
        {"\xc3\xa9z", 0xe9},  // stops at the next character
        {"\xe2\x82\xac\xe2\x82\xac", 0x20ac},
    };
    for (auto &c : cases) {
        EXPECT_EQ(utf8_get_char(u8(c.bytes)), c.expected) << std::hex << c.expected;
    }
}

TEST(Utf8, NextCharAndCounts) {
    // a, e-acute, euro, grinning face: 1, 2, 3 and 4 bytes.
    const char *text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
    const uint8_t *s = u8(text);
    size_t len = strlen(text);
    const uint8_t *p = s;
    const size_t steps[] = {1, 2, 3, 4};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(utf8_ptr_to_index(s, p), i);
        const uint8_t *q = utf8_next_char(p);
        EXPECT_EQ((size_t)(q - p), steps[i]);
        p = q;
    }
    EXPECT_EQ(p, s + len);
    EXPECT_EQ(utf8_ptr_to_index(s, p), 4u);
    EXPECT_EQ(utf8_charlen(s, len), 4u);
    EXPECT_EQ(utf8_charlen(s, 0), 0u);
    EXPECT_EQ(utf8_charlen(s, 3), 2u);   // a and the whole e-acute
    EXPECT_EQ(utf8_charlen(s, 4), 3u);   // a partial euro counts from its lead byte
    EXPECT_EQ(utf8_charlen(u8("plain"), 5), 5u);
    // Stray continuation bytes are not characters.
    EXPECT_EQ(utf8_charlen(u8("\x80\x80x"), 3), 1u);
}

// Counting and skipping go a word at a time: every start offset (aligned or
// not), every range and every count agree with a byte-by-byte walk.
TEST(Utf8, WordwiseCountAndSkipAgreeWithByteWalk) {
    // Runs of 1-, 2-, 3- and 4-byte characters meeting at every alignment.
    const std::string text = std::string("ab\xc3\xa9\xe2\x82\xac" "c\xf0\x9f\x98\x80\xc3\xa9\xc3\xa9xyz") +
                             "\xe2\x82\xac\xe2\x82\xac\xf0\x9f\x98\x80" "0123456789" "\xc3\xa9";
    const uint8_t *s = u8(text.c_str());
    const size_t len = text.size();
    // Code-point starts, by byte walk.
    std::vector<size_t> starts;
    for (size_t i = 0; i < len; ++i) {
        if ((s[i] & 0xc0) != 0x80) {
            starts.push_back(i);
        }
    }
    for (size_t from = 0; from <= len; ++from) {
        for (size_t to = from; to <= len; ++to) {
            size_t n = 0;
            for (size_t i = from; i < to; ++i) {
                n += (s[i] & 0xc0) != 0x80;
            }
            ASSERT_EQ(utf8_charlen(s + from, to - from), n) << from << ".." << to;
        }
    }
    for (size_t k = 0; k < starts.size(); ++k) {
        for (size_t n = 0; n <= starts.size() + 2; ++n) {
            size_t ahead = k + n < starts.size() ? starts[k + n] : len;
            ASSERT_EQ(utf8_skip_chars(s + starts[k], s + len, n), s + ahead) << k << " + " << n;
            size_t behind = n <= k ? starts[k - n] : 0;
            ASSERT_EQ(utf8_skip_chars_back(s, s + starts[k], n), s + behind) << k << " - " << n;
        }
    }
    // Back from the very end.
    for (size_t n = 0; n <= starts.size() + 1; ++n) {
        size_t behind = n <= starts.size() ? (n == 0 ? len : starts[starts.size() - n]) : 0;
        ASSERT_EQ(utf8_skip_chars_back(s, s + len, n), s + behind) << n;
    }
}

TEST(Utf8, EncodingCheck) {
    struct {
        const char *bytes;
        size_t len;
        bool utf8_ok;
    } cases[] = {
        {"", 0, true},
        {"abc", 3, true},
        {"\x80", 1, false},                 // lone continuation byte
        {"a\x80", 2, false},
        {"\xe2\x82", 2, false},             // cut off
        {"\xc3", 1, false},
        {"\xf0\x9f\x98", 3, false},
        {"\xc0\x80", 2, true},              // overlong forms pass
        {"\xe0\x80\x80", 3, true},
        {"\xed\xa0\x80", 3, true},          // so do surrogates
        {"\xc3\xa9", 2, true},
        {"\xe2\x82\xac", 3, true},
        {"\xf0\x9f\x98\x80", 4, true},
        {"\xf4\x8f\xbf\xbf", 4, true},      // U+10FFFF, the last code point
        {"\xf4\x90\x80\x80", 4, false},     // U+110000 and beyond
        {"\xf4\xbf\xbf\xbf", 4, false},
        {"\xf5\x80\x80\x80", 4, false},
        {"\xf7\xbf\xbf\xbf", 4, false},
        {"\xf8\x88\x80\x80\x80", 5, false}, // no lead byte above 0xF7
        {"\xff", 1, false},
        {"\xc3\x41", 2, false},             // missing continuation byte
        {"\xe2\x82\x41", 3, false},
        {"\xe2\x41\x82", 3, false},
        {"ok\xc3\xa9ok\xe2\x82", 9, false}, // cut off at the very end
        {"a\0b", 3, true},
    };
    for (auto &c : cases) {
        EXPECT_EQ(unicode_encoding_check(NX_ENCODING_UTF8, u8(c.bytes), c.len), c.utf8_ok)
            << "case \"" << std::string(c.bytes, c.len) << "\"";
        // Only pure ASCII passes the ASCII check.
        bool ascii = true;
        for (size_t i = 0; i < c.len; ++i) {
            ascii = ascii && (uint8_t)c.bytes[i] < 0x80;
        }
        EXPECT_EQ(unicode_encoding_check(NX_ENCODING_ASCII, u8(c.bytes), c.len), ascii);
    }
    EXPECT_TRUE(unicode_encoding_check(NX_ENCODING_ASCII, u8("\x7f\x01"), 2));
    // The length bounds the check, not a terminator.
    EXPECT_TRUE(unicode_encoding_check(NX_ENCODING_UTF8, u8("ab\x80"), 2));
}

TEST(Utf8, EveryLeadByteOfTheCheck) {
    // Each lead byte with its full count of continuation bytes (0x80 each, or
    // 0x8F after 0xF4), and with one too few.
    for (unsigned lead = 0; lead < 256; ++lead) {
        size_t need;
        bool valid_lead;
        if (lead < 0x80) {
            need = 0, valid_lead = true;
        } else if (lead < 0xc0) {
            need = 0, valid_lead = false;
        } else if (lead < 0xe0) {
            need = 1, valid_lead = true;
        } else if (lead < 0xf0) {
            need = 2, valid_lead = true;
        } else if (lead < 0xf5) {
            need = 3, valid_lead = true;
        } else {
            need = 3, valid_lead = false;
        }
        uint8_t buf[4] = {(uint8_t)lead, 0x8f, 0x80, 0x80};
        EXPECT_EQ(unicode_encoding_check(NX_ENCODING_UTF8, buf, 1 + need), valid_lead) << lead;
        if (need > 0 && valid_lead) {
            EXPECT_FALSE(unicode_encoding_check(NX_ENCODING_UTF8, buf, need)) << lead;
        }
    }
}

}  // namespace
