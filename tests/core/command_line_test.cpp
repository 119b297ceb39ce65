#include "command_line.h"

#include <gtest/gtest.h>

using namespace kestrix;

TEST(CommandLine, WindowSizeIsWidthByHeightWithinBounds)
{
    const struct
    {
        const char *text;
        QSize size;
    } cases[] = {
        {"1280x800", QSize(1280, 800)},
        {" 1920X1080 ", QSize(1920, 1080)},
        {"200x200", QSize(200, 200)},
        {"10000x10000", QSize(10000, 10000)},
        // Too small, too large, signs, other separators, missing or extra parts.
        {"199x800", QSize()},
        {"1280x10001", QSize()},
        {"-1280x800", QSize()},
        {"1280*800", QSize()},
        {"1280 x 800", QSize()},
        {"1280x", QSize()},
        {"1280x800x2", QSize()},
        {"", QSize()},
        {"99999999999999999999x800", QSize()},
    };
    for (const auto &c : cases) {
        const std::optional<QSize> size = ParseWindowSize(c.text);
        EXPECT_EQ(size.value_or(QSize()), c.size) << c.text;
        EXPECT_EQ(size.has_value(), c.size.isValid()) << c.text;
    }
}
