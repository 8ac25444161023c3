// IMAGE format word, palette and row converters, the down-scaler and the CMYK merge.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "bitmap/bitmap_read.h"
#include "image/image.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Builds a record for functions that need just the format and the width. The defaults, one row, no
// raster and no pixels, suit the row converters, which get their source as a separate argument.
IMAGE record(uint32_t width, uint32_t format, unsigned char* pixels = nullptr, uint32_t height = 1,
             uint32_t raster = 0) {
    return IMAGE{width, height, raster, format, pixels};
}

// Bits per pixel follow from model and depth together: RGB at 8 bits is 24, and an unused byte
// raises it to 32. A depth that the model does not support gives -1, as for 16-bit RGB or 1-bit
// CMYK.
TEST(ImageDepth, EachLayout) {
    const struct {
        uint32_t format;
        int depth;
    } cases[] = {
        {IMAGE_NATIVE | IMAGE_DEPTH_1, 1},
        {IMAGE_NATIVE | IMAGE_DEPTH_4, 4},
        {IMAGE_NATIVE | IMAGE_DEPTH_8, 8},
        {IMAGE_NATIVE | IMAGE_DEPTH_16, 16},
        {IMAGE_GREY | IMAGE_DEPTH_8, 8},
        {IMAGE_GREY | 0x300, -1},
        {IMAGE_RGB | IMAGE_DEPTH_8, 24},
        {IMAGE_RGB | IMAGE_DEPTH_8 | IMAGE_UNUSED_LAST, 32},
        {IMAGE_RGB | IMAGE_DEPTH_16, -1},
        {IMAGE_CMYK | IMAGE_DEPTH_8, 32},
        {IMAGE_CMYK | IMAGE_DEPTH_1, -1},
        {0x30884, 32},
        {0x72001, 16},
        {0x3 | IMAGE_DEPTH_8, -1},
    };
    for (const auto& c : cases) {
        IMAGE img = record(1, c.format);
        EXPECT_EQ(image_depth(&img), c.depth) << std::hex << c.format;
    }
}

// Native 1-bit has 0 as white, the reverse of grey. In native 4-bit, the bits 4, 2 and 1 are red,
// green and blue, and 8 brightens them from 128 to 255, so 7 is mid grey and 8 alone is black.
// Native 8-bit has two bits a channel: 0x39 is 3, 2, 1, each times 85. Indexes 64 to 95 are a grey
// ramp, where 0x45 is step 5 of 31, or 41.
TEST(ImageColour, NativeAndGreyPalettes) {
    const struct {
        uint32_t format;
        int index;
        unsigned char r, g, b;
    } cases[] = {
        {IMAGE_NATIVE | IMAGE_DEPTH_1, 0, 255, 255, 255},
        {IMAGE_NATIVE | IMAGE_DEPTH_1, 1, 0, 0, 0},
        {IMAGE_NATIVE | IMAGE_DEPTH_4, 8, 0, 0, 0},
        {IMAGE_NATIVE | IMAGE_DEPTH_4, 7, 128, 128, 128},
        {IMAGE_NATIVE | IMAGE_DEPTH_4, 15, 255, 255, 255},
        {IMAGE_NATIVE | IMAGE_DEPTH_4, 12, 255, 0, 0},
        {IMAGE_NATIVE | IMAGE_DEPTH_4, 3, 0, 128, 128},
        {IMAGE_NATIVE | IMAGE_DEPTH_8, 0x39, 255, 170, 85},
        {IMAGE_NATIVE | IMAGE_DEPTH_8, 63, 255, 255, 255},
        {IMAGE_NATIVE | IMAGE_DEPTH_8, 95, 255, 255, 255},
        {IMAGE_NATIVE | IMAGE_DEPTH_8, 64, 0, 0, 0},
        {IMAGE_NATIVE | IMAGE_DEPTH_8, 0x45, 41, 41, 41},
        {IMAGE_GREY | IMAGE_DEPTH_1, 1, 255, 255, 255},
        {IMAGE_GREY | IMAGE_DEPTH_4, 3, 51, 51, 51},
        {IMAGE_GREY | IMAGE_DEPTH_8, 200, 200, 200, 200},
    };
    for (const auto& c : cases) {
        // Start values that differ from one another and from the expected colours show up any
        // output that was not written.
        unsigned char r = 1, g = 2, b = 3;
        image_colour(c.format, c.index, &r, &g, &b);
        EXPECT_EQ(r, c.r) << std::hex << c.format << " " << c.index;
        EXPECT_EQ(g, c.g) << std::hex << c.format << " " << c.index;
        EXPECT_EQ(b, c.b) << std::hex << c.format << " " << c.index;
    }
    // An RGB image has no palette, so the call must return without touching the three values.
    unsigned char r = 1, g = 2, b = 3;
    image_colour(IMAGE_RGB | IMAGE_DEPTH_8, 5, &r, &g, &b);
    EXPECT_EQ(Bytes({r, g, b}), Bytes({1, 2, 3})) << "other models leave the outputs alone";
}

TEST(ImageColour, GreyWeights) {
    // The weights 77, 150 and 28 add up to 255, so white stays exactly 255. For 100, 100, 100 the
    // three truncated quotients give 98, where one division of the whole sum would give 100.
    EXPECT_EQ(colour_to_grey(255, 0, 0), 77);
    EXPECT_EQ(colour_to_grey(0, 255, 0), 150);
    EXPECT_EQ(colour_to_grey(0, 0, 255), 28);
    EXPECT_EQ(colour_to_grey(255, 255, 255), 255);
    EXPECT_EQ(colour_to_grey(0, 0, 0), 0);
    EXPECT_EQ(colour_to_grey(100, 100, 100), 30 + 58 + 10); // each quotient truncated alone
}

// One row of pixels in its stored form along with the RGB it must turn into. The same table drives
// the RGB, BGR and grey tests, so a new layout added here is covered by all three.
struct RowCase {
    const char* name;
    uint32_t format;
    uint32_t width;
    // Stored bytes, packed from the high bit down. Bits beyond the width are padding: 0xA0 with
    // width 3 is read as 1, 0, 1.
    Bytes source;
    Bytes rgb; // expected image_to_24RGB
};

// The table is built once and shared by reference. The 16-bit rows check how short channels widen:
// level 16 of 31 becomes 132 (0x4210, stored low byte first) and level 1 of 63 becomes 4. The
// value 99 marks bytes that must be skipped, and in the CMYK row black ink of 51 takes each
// channel down to 255 - 51 = 204.
const std::vector<RowCase>& row_cases() {
    static const std::vector<RowCase> cases = {
        {"native1", IMAGE_NATIVE | IMAGE_DEPTH_1, 3, {0xA0}, {0, 0, 0, 255, 255, 255, 0, 0, 0}},
        {"grey1", IMAGE_GREY | IMAGE_DEPTH_1, 3, {0xA0}, {255, 255, 255, 0, 0, 0, 255, 255, 255}},
        {"native4",
         IMAGE_NATIVE | IMAGE_DEPTH_4,
         3,
         {0x12, 0xC0},
         {0, 0, 128, 0, 128, 0, 255, 0, 0}},
        {"grey4", IMAGE_GREY | IMAGE_DEPTH_4, 2, {0x1F}, {17, 17, 17, 255, 255, 255}},
        {"native8", IMAGE_NATIVE | IMAGE_DEPTH_8, 2, {0x30, 0x5F}, {255, 0, 0, 255, 255, 255}},
        {"grey8", IMAGE_GREY | IMAGE_DEPTH_8, 2, {7, 250}, {7, 7, 7, 250, 250, 250}},
        // 0x7C1F: red 31, green 0, blue 31 in 5-5-5; 0xF81F: red 31, green 0, blue 31 in 5-6-5.
        {"16 555 big",
         IMAGE_NATIVE | IMAGE_DEPTH_16,
         2,
         {0x7C, 0x1F, 0x03, 0xE0},
         {255, 0, 255, 0, 255, 0}},
        {"16 555 little",
         IMAGE_NATIVE | IMAGE_DEPTH_16 | IMAGE_LITTLEENDIAN,
         2,
         {0x1F, 0x7C, 0x10, 0x42},
         {255, 0, 255, 132, 132, 132}},
        {"16 565 big",
         IMAGE_NATIVE | IMAGE_DEPTH_16 | IMAGE_565,
         2,
         {0xF8, 0x1F, 0x07, 0xE0},
         {255, 0, 255, 0, 255, 0}},
        {"16 565 little", 0x72001, 1, {0x20, 0x00}, {0, 4, 0}},
        {"rgb", IMAGE_RGB | IMAGE_DEPTH_8, 2, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        {"bgr",
         IMAGE_RGB | IMAGE_DEPTH_8 | IMAGE_LITTLEENDIAN,
         2,
         {1, 2, 3, 4, 5, 6},
         {3, 2, 1, 6, 5, 4}},
        {"bgr unused last", 0x30884, 2, {1, 2, 3, 99, 4, 5, 6, 99}, {3, 2, 1, 6, 5, 4}},
        {"rgb alpha first",
         IMAGE_RGB | IMAGE_DEPTH_8 | IMAGE_ALPHA_FIRST,
         1,
         {99, 1, 2, 3},
         {1, 2, 3}},
        {"cmyk",
         IMAGE_CMYK | IMAGE_DEPTH_8,
         2,
         {255, 0, 0, 0, 0, 0, 0, 51},
         {0, 255, 255, 204, 204, 204}},
    };
    return cases;
}

TEST(ImageConvert, To24RGBAndBGR) {
    for (const auto& c : row_cases()) {
        IMAGE img = record(c.width, c.format);
        // Filled with 0xEE so that a pixel left unwritten does not pass for black.
        Bytes rgb(c.width * 3, 0xEE), bgr(c.width * 3, 0xEE);
        ASSERT_EQ(image_to_24RGB(&img, rgb.data(), c.source.data()), 0) << c.name;
        EXPECT_EQ(rgb, c.rgb) << c.name;
        ASSERT_EQ(image_to_24BGR(&img, bgr.data(), c.source.data()), 0) << c.name;
        // The BGR row is checked against the RGB row just verified, with the first and third byte
        // of each pixel exchanged.
        for (uint32_t x = 0; x < c.width; x++)
            EXPECT_EQ(Bytes(bgr.begin() + 3 * x, bgr.begin() + 3 * x + 3),
                      Bytes({rgb[3 * x + 2], rgb[3 * x + 1], rgb[3 * x]}))
                << c.name;
    }
}

// Derives the expected grey from the RGB column of the table, so the grey converter is tied to
// colour_to_grey and to the colour converters at once.
TEST(ImageConvert, ToGreyMatchesWeightsOfTheColourRow) {
    for (const auto& c : row_cases()) {
        IMAGE img = record(c.width, c.format);
        Bytes grey(c.width, 0xEE);
        ASSERT_EQ(image_to_grey(&img, grey.data(), c.source.data()), 0) << c.name;
        for (uint32_t x = 0; x < c.width; x++) {
            const unsigned char* p = &c.rgb[3 * x];
            // Grey and 1-bit layouts keep their level; everything else is weighted.
            const bool level = (c.format & IMAGE_COLOUR_MASK) == IMAGE_GREY ||
                               ((c.format & IMAGE_COLOUR_MASK) == IMAGE_NATIVE &&
                                (c.format & IMAGE_DEPTH_MASK) == IMAGE_DEPTH_1);
            // Weighting a grey level could change it: 250 would become 75 + 147 + 27 = 249. Such
            // layouts must therefore pass their level through, while native 4-bit red, for
            // instance, becomes 77.
            EXPECT_EQ(grey[x], level ? p[0] : colour_to_grey(p[0], p[1], p[2]))
                << c.name << " x=" << x;
        }
    }
}

// The converters report a layout they cannot read with -1. The mono converter refuses 16-bit grey
// too, yet it accepts a word without a known model, as the last case of the next test shows.
TEST(ImageConvert, UnsupportedLayoutsFail) {
    const uint32_t formats[] = {IMAGE_NATIVE | 0x200, IMAGE_GREY | IMAGE_DEPTH_16,
                                IMAGE_RGB | IMAGE_DEPTH_16, IMAGE_CMYK | IMAGE_DEPTH_4, 0};
    unsigned char src[16] = {}, dst[16];
    for (uint32_t f : formats) {
        IMAGE img = record(2, f);
        EXPECT_EQ(image_to_24RGB(&img, dst, src), -1) << std::hex << f;
        EXPECT_EQ(image_to_24BGR(&img, dst, src), -1) << std::hex << f;
    }
    IMAGE grey16 = record(2, IMAGE_GREY | IMAGE_DEPTH_16);
    EXPECT_EQ(image_to_grey(&grey16, dst, src), -1);
    EXPECT_EQ(image_to_mono(&grey16, dst, src), -1);
}

// In the output 1 is black, and only full white becomes 0: 255, 255, 254 already counts as black.
// For most layouts the unused low bits are set, so black, white and six bits of padding give 0xBF.
// The 4-bit layouts and native 8-bit keep the old padding, hence 0x4F from the pixels 0, 1, 0 over
// 0x0F. The 1-bit layouts copy or invert whole bytes, padding included.
TEST(ImageConvert, MonoThresholdsAndPadding) {
    const struct {
        const char* name;
        uint32_t format;
        uint32_t width;
        Bytes source;
        unsigned char before; // destination byte before the call
        Bytes mono;
    } cases[] = {
        {"rgb near white is black",
         IMAGE_RGB | IMAGE_DEPTH_8,
         2,
         {255, 255, 254, 255, 255, 255},
         0x00,
         {0xBF}},
        {"cmyk a little black",
         IMAGE_CMYK | IMAGE_DEPTH_8,
         2,
         {0, 0, 0, 1, 0, 0, 0, 0},
         0x00,
         {0xBF}},
        {"grey8", IMAGE_GREY | IMAGE_DEPTH_8, 3, {255, 254, 0}, 0x00, {0x7F}},
        {"bgrx ignores fourth byte", 0x30884, 1, {255, 255, 255, 0}, 0x00, {0x7F}},
        {"native1 copied", IMAGE_NATIVE | IMAGE_DEPTH_1, 3, {0xA5}, 0x00, {0xA5}},
        {"grey1 inverted", IMAGE_GREY | IMAGE_DEPTH_1, 3, {0xA5}, 0x00, {0x5A}},
        {"native4 keeps padding", IMAGE_NATIVE | IMAGE_DEPTH_4, 3, {0xF7, 0xF0}, 0x0F, {0x4F}},
        {"grey4 keeps padding", IMAGE_GREY | IMAGE_DEPTH_4, 2, {0x0F}, 0x00, {0x80}},
        {"native8 whites", IMAGE_NATIVE | IMAGE_DEPTH_8, 3, {0x3F, 0x5F, 0x3E}, 0x01, {0x21}},
        {"16 555 little",
         IMAGE_NATIVE | IMAGE_DEPTH_16 | IMAGE_LITTLEENDIAN,
         2,
         {0xFF, 0x7F, 0xFF, 0x3F},
         0,
         {0x7F}},
        {"16 555 big", IMAGE_NATIVE | IMAGE_DEPTH_16, 2, {0x7F, 0xFF, 0x3F, 0xFF}, 0, {0x7F}},
        {"16 565", 0x72001, 2, {0xFF, 0xFF, 0xFF, 0x7F}, 0, {0x7F}},
        {"unknown model all white", 0x800, 3, {0, 0, 0}, 0x00, {0x1F}},
    };
    for (const auto& c : cases) {
        IMAGE img = record(c.width, c.format);
        // One bit a pixel rounded up to bytes; before matters in the cases that leave the padding
        // as it was.
        Bytes dst((c.width + 7) / 8, c.before);
        ASSERT_EQ(image_to_mono(&img, dst.data(), c.source.data()), 0) << c.name;
        EXPECT_EQ(dst, c.mono) << c.name;
    }
}

// Plain average of each factor x factor block, the result area averaging must give.
Bytes block_average(const Bytes& src, uint32_t w, uint32_t h, int ncomp, uint32_t factor) {
    // Computes the reference directly from its definition. The quotient is truncated, not rounded,
    // and rows or columns beyond a whole number of blocks are left out.
    Bytes out;
    for (uint32_t y = 0; y < h / factor; y++)
        for (uint32_t x = 0; x < w / factor; x++)
            for (int k = 0; k < ncomp; k++) {
                unsigned sum = 0;
                // Steps through one block: with factor 2, output pixel 1 of row 0 takes source
                // columns 2 and 3 of rows 0 and 1.
                for (uint32_t dy = 0; dy < factor; dy++)
                    for (uint32_t dx = 0; dx < factor; dx++)
                        sum += src[((y * factor + dy) * w + x * factor + dx) * ncomp + k];
                out.push_back(static_cast<unsigned char>(sum / (factor * factor)));
            }
    return out;
}

// At whole ratios each source pixel has the same weight, so the scaler must match block_average to
// the byte, without tolerance. This covers one, three and four components. In 0x30884 the fourth
// byte is averaged like the others when both sides share the layout.
TEST(ImageDownScale, WholeBlocksAverageExactly) {
    std::mt19937 rng(7);
    const struct {
        uint32_t format;
        int ncomp;
        uint32_t w, h, factor;
    } cases[] = {
        {IMAGE_GREY | IMAGE_DEPTH_8, 1, 100, 100, 2},
        {0x30804, 3, 30, 12, 3},
        {IMAGE_CMYK | IMAGE_DEPTH_8, 4, 16, 8, 4},
        {0x30884, 4, 10, 10, 5},
    };
    for (const auto& c : cases) {
        Bytes src(static_cast<size_t>(c.w) * c.h * c.ncomp);
        for (auto& b : src)
            b = static_cast<unsigned char>(rng());
        // Source and destination rows are stored without gaps, which is the layout block_average
        // assumes.
        IMAGE old{c.w, c.h, c.w * c.ncomp, c.format, src.data()};
        const uint32_t ow = c.w / c.factor, oh = c.h / c.factor;
        Bytes dst(static_cast<size_t>(ow) * oh * c.ncomp, 0xEE);
        IMAGE scaled{ow, oh, ow * c.ncomp, c.format, dst.data()};
        ASSERT_EQ(image_down_scale(&scaled, &old), 0) << std::hex << c.format;
        EXPECT_EQ(dst, block_average(src, c.w, c.h, c.ncomp, c.factor)) << std::hex << c.format;
    }
    // Full white has to stay 255. A total weight that did not match the divisor would darken it or
    // overflow the byte.
    Bytes white(100 * 100, 255), out(50 * 50, 0);
    IMAGE old{100, 100, 100, IMAGE_GREY | IMAGE_DEPTH_8, white.data()};
    IMAGE half{50, 50, 50, IMAGE_GREY | IMAGE_DEPTH_8, out.data()};
    ASSERT_EQ(image_down_scale(&half, &old), 0);
    EXPECT_EQ(out, Bytes(50 * 50, 255));
}

// The middle pixel is shared half and half by both outputs. The results are 20480 / 384 = 53 and
// 85760 / 384 = 223, both truncated. The factor 16 in each sum is the weight of the single row.
TEST(ImageDownScale, FractionalRatioWeighsSixteenths) {
    // Three source pixels into two: each output takes 1.5 pixels, in sixteenths 16 + 8.
    Bytes src = {0, 160, 255};
    Bytes dst(2, 0);
    IMAGE old{3, 1, 3, IMAGE_GREY | IMAGE_DEPTH_8, src.data()};
    IMAGE out{2, 1, 2, IMAGE_GREY | IMAGE_DEPTH_8, dst.data()};
    ASSERT_EQ(image_down_scale(&out, &old), 0);
    // maxval = (48 / 2) * 16 = 384; sums 16*16*0 + 8*16*160 and 8*16*160 + 16*16*255.
    EXPECT_EQ(dst, Bytes({static_cast<unsigned char>(8 * 16 * 160 / 384),
                          static_cast<unsigned char>((8 * 16 * 160 + 16 * 16 * 255) / 384)}));
}

// There is no enlargement: when the destination is bigger in both directions, the source is copied
// at its own size and the remaining bytes keep their old value, 0xEE here. The two images have
// different rasters, 3 and 5, so the rows must be placed one by one.
TEST(ImageDownScale, LargerDestinationCopiesTopLeft) {
    Bytes src = {1, 2, 3, 4, 5, 6};
    Bytes dst(5 * 4, 0xEE);
    IMAGE old{3, 2, 3, IMAGE_GREY | IMAGE_DEPTH_8, src.data()};
    IMAGE big{5, 4, 5, IMAGE_GREY | IMAGE_DEPTH_8, dst.data()};
    ASSERT_EQ(image_down_scale(&big, &old), 0);
    Bytes want(5 * 4, 0xEE);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++)
            want[y * 5 + x] = src[y * 3 + x];
    EXPECT_EQ(dst, want);
}

TEST(ImageDownScale, OneBitSourcesAndExpansion) {
    // Native 1-bit: 1 = black; grey 1-bit: 1 = white. Two pixels into one averages them.
    Bytes bits = {0x80, 0x80}; // 2 x 2, left column set
    Bytes dst(4, 0xEE);
    IMAGE native{2, 2, 1, IMAGE_NATIVE | IMAGE_DEPTH_1, bits.data()};
    IMAGE grey1{2, 2, 1, IMAGE_GREY | IMAGE_DEPTH_1, bits.data()};
    IMAGE to_grey{1, 1, 1, IMAGE_GREY | IMAGE_DEPTH_8, dst.data()};
    // Each row has one black and one white pixel, so the mean is 510 / 4 = 127 after truncation.
    // The grey image has the two the other way round and gives the same value.
    ASSERT_EQ(image_down_scale(&to_grey, &native), 0);
    EXPECT_EQ(dst[0], 127);
    // One component into RGB with an unused byte: value everywhere, the unused byte 0.
    IMAGE to_rgbx{1, 1, 4, IMAGE_RGB | IMAGE_DEPTH_8 | IMAGE_UNUSED_FIRST, dst.data()};
    ASSERT_EQ(image_down_scale(&to_rgbx, &grey1), 0);
    EXPECT_EQ(dst, Bytes({0, 127, 127, 127}));
    // A 1-bit image can be a source but not a destination.
    IMAGE to_mono{1, 1, 1, IMAGE_NATIVE | IMAGE_DEPTH_1, dst.data()};
    EXPECT_EQ(image_down_scale(&to_mono, &native), -1);
}

// 8-bit sources are summed by a loop of their own. It must agree with the general one, which
// 1-bit sources still take: a 1-bit grey image and the 8-bit image of its 0 and 255 values
// scale to the same bytes, and an RGB image scales channel by channel like three grey ones,
// at fractional ratios in both directions.
TEST(ImageDownScale, EightBitSourcesAgreeWithTheGeneralLoop) {
    std::mt19937 rng(21);
    // The sizes mix small and large ratios, from 256 to 255 columns up to 40 to 13 rows, and
    // include 17 columns that stay 17 while the rows shrink to one.
    const struct {
        uint32_t w, h, ow, oh;
    } sizes[] = {
        {37, 23, 5, 7}, {100, 61, 33, 60}, {256, 9, 255, 4}, {17, 17, 17, 1}, {9, 40, 2, 13}};
    for (const auto& z : sizes) {
        // Rounded up to whole bytes: 37 pixels need 5. The unused bits at the row end are random
        // too, so reading past the width would change the result.
        const uint32_t bits_raster = (z.w + 7) / 8;
        Bytes bits(static_cast<size_t>(bits_raster) * z.h);
        for (auto& b : bits)
            b = static_cast<unsigned char>(rng());
        Bytes grey(static_cast<size_t>(z.w) * z.h);
        // Expands the bits to the levels that grey 1-bit stands for, 1 to 255 and 0 to 0, highest
        // bit first.
        for (uint32_t y = 0; y < z.h; y++)
            for (uint32_t x = 0; x < z.w; x++)
                grey[y * z.w + x] = (bits[y * bits_raster + x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
        IMAGE one_bit{z.w, z.h, bits_raster, IMAGE_GREY | IMAGE_DEPTH_1, bits.data()};
        IMAGE eight_bit{z.w, z.h, z.w, IMAGE_GREY | IMAGE_DEPTH_8, grey.data()};
        Bytes from_bits(static_cast<size_t>(z.ow) * z.oh), from_bytes(from_bits.size());
        IMAGE out_bits{z.ow, z.oh, z.ow, IMAGE_GREY | IMAGE_DEPTH_8, from_bits.data()};
        IMAGE out_bytes{z.ow, z.oh, z.ow, IMAGE_GREY | IMAGE_DEPTH_8, from_bytes.data()};
        ASSERT_EQ(image_down_scale(&out_bits, &one_bit), 0);
        ASSERT_EQ(image_down_scale(&out_bytes, &eight_bit), 0);
        EXPECT_EQ(from_bits, from_bytes) << z.w << "x" << z.h << " to " << z.ow << "x" << z.oh;

        // Second half of the check: three-component data with fresh random values, so that a
        // mix-up between channels cannot go unnoticed.
        Bytes rgb(static_cast<size_t>(z.w) * z.h * 3);
        for (auto& b : rgb)
            b = static_cast<unsigned char>(rng());
        IMAGE colour{z.w, z.h, z.w * 3, 0x30804, rgb.data()};
        Bytes scaled(static_cast<size_t>(z.ow) * z.oh * 3);
        IMAGE out_colour{z.ow, z.oh, z.ow * 3, 0x30804, scaled.data()};
        ASSERT_EQ(image_down_scale(&out_colour, &colour), 0);
        for (int k = 0; k < 3; k++) {
            Bytes channel(static_cast<size_t>(z.w) * z.h);
            // Picks every third byte, starting at k, to get channel k as a grey image of the same
            // size.
            for (size_t i = 0; i < channel.size(); i++)
                channel[i] = rgb[i * 3 + static_cast<size_t>(k)];
            IMAGE in_channel{z.w, z.h, z.w, IMAGE_GREY | IMAGE_DEPTH_8, channel.data()};
            Bytes out(static_cast<size_t>(z.ow) * z.oh);
            IMAGE out_channel{z.ow, z.oh, z.ow, IMAGE_GREY | IMAGE_DEPTH_8, out.data()};
            ASSERT_EQ(image_down_scale(&out_channel, &in_channel), 0);
            // Stops at the first difference, since one wrong weight would otherwise report nearly
            // every pixel.
            for (size_t i = 0; i < out.size(); i++)
                ASSERT_EQ(scaled[i * 3 + static_cast<size_t>(k)], out[i]) << "channel " << k;
        }
    }
}

// Each case must give -1 and leave the destination as it was. Components cannot be reduced, CMYK
// goes with CMYK alone, and native 8-bit holds palette indexes, whose average is not the average
// of their colours. A width of zero on either side is refused as well.
TEST(ImageDownScale, MismatchedOrEmptyRecordsAreRefused) {
    Bytes src(64, 9), dst(64, 0xEE);
    const struct {
        uint32_t in_format, out_format, in_w, out_w;
    } cases[] = {
        {0x30804, IMAGE_GREY | IMAGE_DEPTH_8, 4, 2}, // more components in than out
        {IMAGE_GREY | IMAGE_DEPTH_8, IMAGE_CMYK | IMAGE_DEPTH_8, 4, 2}, // one side CMYK
        {IMAGE_CMYK | IMAGE_DEPTH_8, 0x30884, 4, 2},
        {IMAGE_NATIVE | IMAGE_DEPTH_8, IMAGE_GREY | IMAGE_DEPTH_8, 4, 2},
        {IMAGE_GREY | IMAGE_DEPTH_8, IMAGE_GREY | IMAGE_DEPTH_8, 4, 0}, // empty destination
        {IMAGE_GREY | IMAGE_DEPTH_8, IMAGE_GREY | IMAGE_DEPTH_8, 0, 2}, // empty source
    };
    for (const auto& c : cases) {
        IMAGE old{c.in_w, 2, 16, c.in_format, src.data()};
        IMAGE out{c.out_w, 1, 16, c.out_format, dst.data()};
        EXPECT_EQ(image_down_scale(&out, &old), -1)
            << std::hex << c.in_format << " " << c.out_format;
        // Checked after each case, so a refusal that comes after some bytes were written also
        // fails.
        EXPECT_EQ(dst, Bytes(64, 0xEE));
    }
}

// The ink added is 255 minus the layer's grey, times the factor of each channel in the order cyan,
// magenta, yellow, black. Grey 128 leaves 127, which gives 127 cyan and 127 * 0.5 = 63 magenta;
// white adds nothing. Rows are matched by their place in the picture, not by their stored order.
TEST(ImageMergeCmyk, InkFromGreyLayer) {
    // 2 x 2, both stored top-first except the layer, whose stored row 0 is the bottom row.
    Bytes cmyk(16, 0), layer = {0, 255, 128, 255};
    IMAGE img{2, 2, 8, IMAGE_CMYK | IMAGE_DEPTH_8, cmyk.data()};
    IMAGE grey{2, 2, 2, IMAGE_GREY | IMAGE_DEPTH_8 | IMAGE_BOTTOMFIRST, layer.data()};
    ASSERT_EQ(image_merge_cmyk(&img, &grey, 1.0f, 0.5f, 0.0f, 0.0f), 0);
    // Picture top row is the layer's stored row 1 (128, 255); bottom is (0, 255).
    EXPECT_EQ(cmyk, Bytes({127, 63, 0, 0, 0, 0, 0, 0, 255, 127, 0, 0, 0, 0, 0, 0}));
    // Sums saturate at 255.
    ASSERT_EQ(image_merge_cmyk(&img, &grey, 1.0f, 1.0f, 0.0f, 0.0f), 0);
    EXPECT_EQ(cmyk[8], 255);
    EXPECT_EQ(cmyk[9], 255);
    // Snapshot for the refusals below. A layer of another size, a CMYK image with reversed byte
    // order, a colour layer and a null layer must each give -1 without changing a byte.
    Bytes before = cmyk;
    IMAGE wrong_size{1, 2, 1, IMAGE_GREY | IMAGE_DEPTH_8, layer.data()};
    IMAGE little{2, 2, 8, IMAGE_CMYK | IMAGE_DEPTH_8 | IMAGE_LITTLEENDIAN, cmyk.data()};
    IMAGE rgb_layer{2, 2, 6, 0x804, layer.data()};
    EXPECT_EQ(image_merge_cmyk(&img, &wrong_size, 1, 1, 1, 1), -1);
    EXPECT_EQ(image_merge_cmyk(&little, &grey, 1, 1, 1, 1), -1);
    EXPECT_EQ(image_merge_cmyk(&img, &rgb_layer, 1, 1, 1, 1), -1);
    EXPECT_EQ(image_merge_cmyk(&img, nullptr, 1, 1, 1, 1), -1);
    EXPECT_EQ(cmyk, before);
}

// A new image has raster * height bytes, 12 * 2 = 24 here, all zero; the raster may exceed the 9
// bytes that three RGB pixels need. A zero width, height or raster gives null, and freeing null is
// allowed, so callers can release without a test.
TEST(ImageRecord, NewAndFree) {
    IMAGE* img = image_new(3, 2, 12, 0x804);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(Bytes(img->image, img->image + 24), Bytes(24, 0));
    bitmap_image_free(img);
    EXPECT_EQ(image_new(0, 2, 12, 0x804), nullptr);
    EXPECT_EQ(image_new(3, 0, 12, 0x804), nullptr);
    EXPECT_EQ(image_new(3, 2, 0, 0x804), nullptr);
    bitmap_image_free(nullptr);
}

} // namespace

// Cropping a row on the left, as the TIFF, metafile and EPSI writers do: the leading bits go,
// 1 bits come in from the right, and a shift past the row leaves it all ones.
TEST(ShiftBits, DropsLeadingBitsFillingWithOnes) {
    // A row, the number of bits to drop from its left end, and the row expected afterwards. The
    // length in bytes does not change.
    struct Case {
        std::vector<unsigned char> row;
        int offset;
        std::vector<unsigned char> expected;
    };
    // Covers whole-byte shifts, mixed ones and shifts as long as the row or longer. With 12 bits
    // dropped, 0x123456 becomes 0x456 followed by twelve 1 bits, stored as 45 6F FF. An offset of
    // 0 must leave the row alone, with no 1 bits added.
    const Case cases[] = {
        {{0x0F, 0xF0}, 4, {0xFF, 0x0F}},
        {{0x0F, 0xF0}, 8, {0xF0, 0xFF}},
        {{0x0F, 0xF0}, 0, {0x0F, 0xF0}},
        {{0x12, 0x34, 0x56}, 12, {0x45, 0x6F, 0xFF}},
        {{0x80, 0x00}, 1, {0x00, 0x01}},
        {{0x00, 0x00}, 16, {0xFF, 0xFF}},
        {{0x00, 0x00}, 40, {0xFF, 0xFF}},
        {{0x12, 0x34}, 0, {0x12, 0x34}},
        {{0x00, 0x00}, 3, {0x00, 0x07}},
        {{0x81, 0x42, 0x24}, 8, {0x42, 0x24, 0xFF}},
        {{0x81, 0x42, 0x24}, 12, {0x22, 0x4F, 0xFF}},
        {{0xAA}, 16, {0xFF}},
    };
    for (const Case& c : cases) {
        // shift_bits works in place, so each case runs on a copy of its row.
        std::vector<unsigned char> row = c.row;
        shift_bits(row.data(), static_cast<int>(row.size()), c.offset);
        EXPECT_EQ(row, c.expected) << "offset " << c.offset;
    }
}
