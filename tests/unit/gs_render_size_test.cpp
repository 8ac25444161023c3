// The device sizing rule: which box is used, the rounding, and the boxes that are refused
// because they would give no raster or one beyond the int range.
#include <cmath>
#include <gtest/gtest.h>

#include "cli/render.h"
#include "dsc/dsc.h"

namespace {

// Input boxes with the result and all four outputs, which are compared even when the size is
// refused.
struct SizeCase {
    const char* what;
    float dpi;
    CDSCBBOX bbox;
    CDSCFBBOX hires;
    int result;
    int width;
    int height;
    float xoffset;
    float yoffset;
};

// Sizes are the box times dpi / 72, rounded to the nearest pixel: at 288 dpi the measured box is
// 100.018 * 4 = 400.07, so 400 wide. A fine box with no width falls back to the integer box, but
// an inverted one is refused. Less than half a pixel, 0.4, rounds to 0 and is refused, and
// 2000000000 * 300 / 72 exceeds an int, so its width is given as 0.
TEST(CalcDeviceSize, UsesTheFineBoxWhenUsableAndRefusesUnusableSizes) {
    const SizeCase cases[] = {
        {"integer box", 72, {0, 0, 100, 50}, {0, 0, 0, 0}, 0, 100, 50, 0, 0},
        {"integer box 144 dpi", 144, {0, 0, 100, 50}, {0, 0, 0, 0}, 0, 200, 100, 0, 0},
        {"fine box wins",
         72,
         {10, 10, 20, 20},
         {10.5f, 10.5f, 19.5f, 19.5f},
         0,
         9,
         9,
         -10.5f,
         -10.5f},
        {"measured box 72 dpi",
         72,
         {9, 19, 111, 221},
         {9.991f, 19.986f, 110.009f, 220.002f},
         0,
         100,
         200,
         -9.991f,
         -19.986f},
        {"measured box 288 dpi",
         288,
         {9, 19, 111, 221},
         {9.991f, 19.986f, 110.009f, 220.002f},
         0,
         400,
         800,
         -9.991f,
         -19.986f},
        {"negative box", 72, {-51, -31, -9, -4}, {0, 0, 0, 0}, 0, 42, 27, 51, 31},
        {"flat fine box is ignored", 72, {0, 0, 30, 40}, {5, 5, 5, 9}, 0, 30, 40, 0, 0},
        {"empty integer box", 72, {10, 10, 10, 20}, {0, 0, 0, 0}, -1, 0, 10, -10, -10},
        {"inverted fine box", 72, {0, 0, 30, 40}, {5, 5, 4, 9}, -1, 30, 40, 0, 0},
        {"dpi 0", 0, {0, 0, 100, 50}, {0, 0, 0, 0}, -1, 0, 0, 0, 0},
        {"negative dpi", -72, {0, 0, 100, 50}, {0, 0, 0, 0}, -1, 0, 0, 0, 0},
        {"below one pixel", 72, {0, 0, 1, 1}, {0.2f, 0.2f, 0.6f, 0.9f}, -1, 0, 1, -0.2f, -0.2f},
        {"beyond int", 300, {0, 0, 2000000000, 10}, {0, 0, 0, 0}, -1, 0, 42, 0, 0},
        {"fine box at negative zero", 72, {0, 0, 10, 10}, {-0.0f, -0.0f, 10, 10}, 0, 10, 10, 0, 0},
        {"fine box at zero", 72, {0, 0, 10, 10}, {0.0f, 0.0f, 10, 10}, 0, 10, 10, 0, 0},
    };
    for (const SizeCase& c : cases) {
        // No row expects -7, so an output the call failed to set is noticed, also for a refused
        // size.
        int width = -7;
        int height = -7;
        float xoffset = -7;
        float yoffset = -7;
        EXPECT_EQ(calc_device_size(c.dpi, &c.bbox, &c.hires, &width, &height, &xoffset, &yoffset),
                  c.result)
            << c.what;
        EXPECT_EQ(width, c.width) << c.what;
        EXPECT_EQ(height, c.height) << c.what;
        // The offsets are the lower left corner negated, which moves the box to the origin. This
        // comparison takes -0 and 0 as equal, hence the separate check of the sign.
        EXPECT_FLOAT_EQ(xoffset, c.xoffset) << c.what;
        EXPECT_FLOAT_EQ(yoffset, c.yoffset) << c.what;
        // A box at 0 0 must be logged as "0.000000", never "-0.000000".
        EXPECT_EQ(std::signbit(xoffset), std::signbit(c.xoffset)) << c.what;
        EXPECT_EQ(std::signbit(yoffset), std::signbit(c.yoffset)) << c.what;
    }
}

// Without a fine box the call must neither fail nor read through the null pointer.
TEST(CalcDeviceSize, MissingFineBoxIsTheIntegerBox) {
    CDSCBBOX bbox{0, 0, 100, 50};
    int width = 0;
    int height = 0;
    // Starts at 1 so that the expected 0 has to be written by the call.
    float xoffset = 1;
    float yoffset = 1;
    EXPECT_EQ(calc_device_size(72, &bbox, nullptr, &width, &height, &xoffset, &yoffset), 0);
    EXPECT_EQ(width, 100);
    EXPECT_EQ(height, 50);
    EXPECT_FLOAT_EQ(xoffset, 0);
    EXPECT_FALSE(std::signbit(xoffset));
    EXPECT_FALSE(std::signbit(yoffset));
}

} // namespace
