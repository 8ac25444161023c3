// PICT writer: layout fields checked byte by byte and pictures read back by ImageMagick.
#include <gtest/gtest.h>

#include <random>

#include "bitmap/bitmap_read.h"
#include "bitmap/pict.h"
#include "image/image.h"
#include "raster_helpers.h"

namespace {

using namespace raster_test;

uint32_t be16(const std::string& d, size_t at) {
    return (static_cast<unsigned char>(d[at]) << 8) | static_cast<unsigned char>(d[at + 1]);
}

// Picture of img as top-first RGB.
Picture rgb_of(const IMAGE* img) {
    Picture p{static_cast<int>(img->width), static_cast<int>(img->height), 3, {}};
    std::vector<unsigned char> row(img->width * 3);
    for (uint32_t y = 0; y < img->height; y++) {
        const uint32_t stored = (img->format & IMAGE_BOTTOMFIRST) ? img->height - 1 - y : y;
        image_to_24RGB(img, row.data(), img->image + static_cast<size_t>(stored) * img->raster);
        p.pixels.insert(p.pixels.end(), row.begin(), row.end());
    }
    return p;
}

constexpr size_t PIXDATA = 512 + 2 + 8 + 4 + 26 + 12 + 2 + 4 + 2 + 8 + 8 + 8 + 8 + 12 + 16 + 2;

TEST(PictWriter, ImageMagickReadsTheSamePicture) {
    const struct {
        const char* name;
        uint32_t format, width, height;
        bool long_prefix;
        // ImageMagick switches to 16-bit length prefixes only above 264 row bytes, not above
        // 250 as QuickDraw does, so it cannot read widths 63 to 66; and it takes unpacked rows
        // of one pixel as 3 bytes, not QuickDraw's 4 (0, red, green, blue). Those cases are
        // checked by their bytes (and, where it can, by ImageMagick's size) only.
        bool magick = true;
        bool magick_size = true;
    } cases[] = {
        {"10 x 2 rgb", 0x804, 10, 2, false},
        {"bottom-first bgr", 0x30804, 23, 9, false},
        {"100 wide", 0x30884, 100, 5, true},
        {"grey", 0x30802, 62, 4, false},
        {"63 wide", 0x30802, 63, 4, true, false, false},
        {"one bit", 0x30101, 40, 3, false},
        {"one pixel wide", 0x804, 1, 6, false, false, true},
        {"16-bit", 0x32001, 30, 7, false},
    };
    ScratchDir dir;
    std::mt19937 rng(9);
    for (const auto& c : cases) {
        IMAGE probe{c.width, 1, 0, c.format, nullptr};
        const uint32_t raster = (c.width * static_cast<uint32_t>(image_depth(&probe)) + 7) / 8;
        IMAGE* img = image_new(c.width, c.height, raster, c.format);
        ASSERT_NE(img, nullptr);
        for (uint32_t i = 0; i < raster * c.height; i++)
            img->image[i] = static_cast<unsigned char>((i / 9) % 2 ? rng() : 200);
        const std::string file = dir.file("p.pict");
        ASSERT_EQ(image_to_pictfile(img, file.c_str(), 72, 144), 0) << c.name;
        const std::string d = read_file(file);
        const int64_t pixlen = write_pict_pixdata(img, nullptr);
        ASSERT_GT(pixlen, 0);
        EXPECT_EQ(pixlen % 2, 0) << c.name;
        EXPECT_EQ(d.size(), PIXDATA + static_cast<size_t>(pixlen) + 2) << c.name;
        EXPECT_EQ(d.substr(0, 512), std::string(512, '\0'));
        EXPECT_EQ(be16(d, 512), (pixlen + 124) & 0xFFFF) << c.name;
        EXPECT_EQ(be16(d, 518), c.height);
        EXPECT_EQ(be16(d, 520), c.width);
        EXPECT_EQ(be16(d, 522), 0x0011u);
        EXPECT_EQ(be16(d, 524), 0x02FFu);
        EXPECT_EQ(be16(d, 532) * 65536 + be16(d, 534), 72u * 65536) << "horizontal resolution";
        EXPECT_EQ(be16(d, 536) * 65536 + be16(d, 538), 144u * 65536) << "vertical resolution";
        EXPECT_EQ(be16(d, 526), 0x0C00u);
        EXPECT_EQ(be16(d, 552), 0x0001u);
        EXPECT_EQ(be16(d, 564), 0x009Au);
        EXPECT_EQ(be16(d, 568), 0xFFu) << "base address";
        EXPECT_EQ(be16(d, 570), (c.width * 4) | 0x8000) << c.name;
        EXPECT_EQ(be16(d, 582), 4u) << "pack type";
        EXPECT_EQ(be16(d, PIXDATA - 2), 0x0040u) << "transfer mode";
        EXPECT_EQ(be16(d, d.size() - 2), 0x00FFu);
        if (c.width == 1) {
            // Unpacked: 0, red, green, blue.
            const Picture want = rgb_of(img);
            EXPECT_EQ(static_cast<size_t>(pixlen), 4u * c.height);
            for (uint32_t y = 0; y < c.height; y++) {
                EXPECT_EQ(d[PIXDATA + 4 * y], '\0');
                for (int k = 0; k < 3; k++)
                    EXPECT_EQ(static_cast<unsigned char>(d[PIXDATA + 4 * y + 1 + k]),
                              want.at(0, y, k));
            }
        } else {
            // The first row's length prefix: one byte up to 250 row bytes, else two.
            const size_t first =
                c.long_prefix ? be16(d, PIXDATA) : static_cast<unsigned char>(d[PIXDATA]);
            EXPECT_GT(first, 0u);
            EXPECT_LT(first, c.width * 3 + c.width * 3 / 128 + 2) << c.name;
            // Walking the rows by their prefixes lands exactly on the end of the data.
            size_t at = PIXDATA;
            for (uint32_t y = 0; y < c.height; y++)
                at += c.long_prefix ? 2 + be16(d, at) : 1 + static_cast<unsigned char>(d[at]);
            EXPECT_EQ(at + (at & 1), PIXDATA + static_cast<size_t>(pixlen)) << c.name;
        }
        if (c.magick_size) {
            RunResult id = run({"identify", "PICT:" + file}, dir);
            EXPECT_EQ(id.status, 0) << id.out;
            EXPECT_NE(
                id.out.find(" " + std::to_string(c.width) + "x" + std::to_string(c.height) + " "),
                std::string::npos)
                << c.name << ": " << id.out;
        }
        if (!c.magick) {
            bitmap_image_free(img);
            continue;
        }
        Picture got;
        ASSERT_TRUE(magick_rgb(dir, "PICT:" + file, &got)) << c.name;
        EXPECT_EQ(got.pixels == rgb_of(img).pixels, true) << c.name;
        bitmap_image_free(img);
    }
}

TEST(PictWriter, OddPixelDataIsPadded) {
    // Rows of 8 x 3 = 24 equal bytes pack to 2 bytes plus a one-byte prefix: 3 a row, 9 for
    // three rows, padded to 10.
    unsigned char px[8 * 3 * 3];
    for (auto& b : px)
        b = 77;
    IMAGE img{8, 3, 24, 0x804, px};
    EXPECT_EQ(write_pict_pixdata(&img, nullptr), 10);
    ScratchDir dir;
    const std::string file = dir.file("odd.pict");
    ASSERT_EQ(image_to_pictfile(&img, file.c_str(), 72, 72), 0);
    const std::string d = read_file(file);
    EXPECT_EQ(be16(d, 512), 134u);
    EXPECT_EQ(d.substr(PIXDATA, 10), std::string("\x02\xE9\x4D\x02\xE9\x4D\x02\xE9\x4D\0", 10));
}

TEST(PictWriter, FailuresAreReported) {
    unsigned char px[64] = {};
    IMAGE img{4, 4, 12, 0x804, px};
    ScratchDir dir;
    EXPECT_EQ(image_to_pictfile(&img, dir.file("no/such/dir/x.pict").c_str(), 72, 72), -1);
    EXPECT_EQ(image_to_pictfile(nullptr, dir.file("n.pict").c_str(), 72, 72), -1);
    IMAGE wide{8192, 1, 12, 0x804, px};
    EXPECT_EQ(image_to_pictfile(&wide, dir.file("w.pict").c_str(), 72, 72), -1);
    // A full device: every write comes up short and the result says so.
    EXPECT_EQ(image_to_pictfile(&img, "/dev/full", 72, 72), -1);
}

} // namespace
