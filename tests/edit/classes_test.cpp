// The character classes and upper: plain signed range tests of key codes.
#include "edit/edit.h"

#include <gtest/gtest.h>

namespace {

// The class functions must return exactly 1 or 0, and upper must change nothing but lower case
// letters. The codes sit on both sides of each range's ends: 0x39 is a digit, 0x3A is not.
TEST(Classes, RangeBoundaries) {
    struct Case {
        int16_t c;
        int16_t digit, lower, upper_, alpha, up;
    };
    // The whole 16-bit code counts, not its low byte: 0x3031 ends in the code of the digit 1 but
    // is no digit, and 0xFF61, negative as int16_t, is no letter.
    const Case cases[] = {
        {0x2F, 0, 0, 0, 0, 0x2F},     {0x30, 1, 0, 0, 0, 0x30},      {0x39, 1, 0, 0, 0, 0x39},
        {0x3A, 0, 0, 0, 0, 0x3A},     {0x40, 0, 0, 0, 0, 0x40},      {0x41, 0, 0, 1, 1, 0x41},
        {0x5A, 0, 0, 1, 1, 0x5A},     {0x5B, 0, 0, 0, 0, 0x5B},      {0x60, 0, 0, 0, 0, 0x60},
        {0x61, 0, 1, 0, 1, 0x41},     {0x7A, 0, 1, 0, 1, 0x5A},      {0x7B, 0, 0, 0, 0, 0x7B},
        {0x84, 0, 0, 0, 0, 0x84},     {0x3B00, 0, 0, 0, 0, 0x3B00},  {0x4B00, 0, 0, 0, 0, 0x4B00},
        {0x1300, 0, 0, 0, 0, 0x1300}, {0x3031, 0, 0, 0, 0, 0x3031},  {-1, 0, 0, 0, 0, -1},
        {int16_t(0x8031), 0, 0, 0, 0, int16_t(0x8031)}, {int16_t(0xFF61), 0, 0, 0, 0, int16_t(0xFF61)},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.c);
        EXPECT_EQ(edit::isdigit(k.c), k.digit);
        EXPECT_EQ(edit::islower(k.c), k.lower);
        EXPECT_EQ(edit::isupper(k.c), k.upper_);
        EXPECT_EQ(edit::isalpha(k.c), k.alpha);
        EXPECT_EQ(edit::upper(k.c), k.up);
    }
}

} // namespace
