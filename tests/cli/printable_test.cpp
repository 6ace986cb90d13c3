// printable_test.cpp - outside text shown with its controls escaped.
#include "cli/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Printable, ControlsAndBadBytesEscapedTheRestAsItIs) {
    const std::pair<std::string, std::string> cases[] = {
        {"Ann \"Doc\" Lee, Jr. \\ 5", "Ann \"Doc\" Lee, Jr. \\ 5"},
        {"Jos\xC3\xA9 M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x90\x84", "Jos\xC3\xA9 M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x90\x84"},
        // A title change and a screen clear, as a hostile row would hold them.
        {"a\x1b]0;owned\x07" "b\x1b[2J", "a\\x1B]0;owned\\x07b\\x1B[2J"},
        {"tab\there\nnext\r\x7f", "tab\\x09here\\x0Anext\\x0D\\x7F"},
        {"c1 \xC2\x9B" "31m", "c1 \\u009B31m"},
        {"rtl \xE2\x80\xAE" "cba", "rtl \\u202Ecba"},
        {"Jos\xE9", "Jos\\xE9"},
        {"over\xC0\xAF" "long", "over\\xC0\\xAFlong"},
        {"surrogate \xED\xA0\x80!", "surrogate \\xED\\xA0\\x80!"},
        {"cut \xE2\x82", "cut \\xE2\\x82"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"", ""},
    };
    for (const auto &[text, shown] : cases) EXPECT_EQ(cli::printable(text), shown) << text;
}

} // namespace
