// TIFF writer: directory layout checked byte by byte, files checked by libtiff's tiffinfo and
// tiffdump, and pixels decoded by ImageMagick (also after tiffcp unpacks PackBits).
#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <map>
#include <random>

#include "bitmap/bitmap_read.h"
#include "bitmap/tiff.h"
#include "image/image.h"
#include "raster_helpers.h"

namespace {

using namespace raster_test;
using Bytes = std::vector<unsigned char>;

// One directory entry without its tag, which is the key in Tiff::entries. The value field holds
// the data itself when that fits in four bytes and a file offset otherwise; Tiff::values() makes
// that choice for SHORT and LONG entries, while the tests follow the offset themselves for text
// and rationals.
struct Entry {
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t value = 0; // value field as a 32-bit number
};

// An independent little-endian directory reader for the checks below.
struct Tiff {
    std::string data;
    // Stays 0, with entries and order empty, when the constructor turns the header down; values()
    // then throws for whatever tag is asked.
    uint16_t nentries = 0;
    std::map<uint16_t, Entry> entries;
    // Tags as they follow one another in the file. The map sorts its keys, so a directory written
    // out of order could not be noticed from entries alone.
    std::vector<uint16_t> order;
    // The bytes go through unsigned char because a plain char may be signed, and 0x80 or above
    // would then spread ones over the upper bits. Bytes 2C 01 give 0x2C + 0x100 = 300. The index
    // is not checked, so callers must stay inside data.
    uint32_t u16(size_t at) const {
        return static_cast<unsigned char>(data[at]) |
               (static_cast<unsigned char>(data[at + 1]) << 8);
    }
    // u16() returns an unsigned 32-bit number, so shifting the upper half by 16 cannot run into a
    // sign bit.
    uint32_t u32(size_t at) const { return u16(at) | (u16(at + 2) << 16); }
    explicit Tiff(std::string d) : data(std::move(d)) {
        // The length 4 is passed because the magic ends in a zero byte, which a plain C string
        // would lose. The directory is required at offset 8, directly after the header, which is
        // stricter than TIFF itself.
        if (data.size() < 8 || data.substr(0, 4) != std::string("II*\0", 4) || u32(4) != 8)
            return;
        nentries = static_cast<uint16_t>(u16(8));
        for (uint16_t i = 0; i < nentries; i++) {
            // The entry count takes bytes 8 and 9, and the 12-byte entries follow: entry 0 is at
            // 10, entry 2 at 34.
            const size_t at = 10 + 12u * i;
            const auto tag = static_cast<uint16_t>(u16(at));
            // Within an entry the type is at +2, the count at +4 and the value at +8. The value is
            // read as 32 bits whatever the type, so a single SHORT ends up in its low half.
            entries[tag] = {static_cast<uint16_t>(u16(at + 2)), u32(at + 4), u32(at + 8)};
            order.push_back(tag);
        }
    }
    // Values of a SHORT or LONG entry, from the entry itself or the data it points at.
    std::vector<uint32_t> values(uint16_t tag) const {
        std::vector<uint32_t> v;
        // at() throws for an absent tag, which fails the test, where operator[] would quietly add
        // an empty entry.
        const Entry& e = entries.at(tag);
        // Type 3 is SHORT; any other type is taken to be four bytes wide, so this must not be used
        // for ASCII or RATIONAL entries.
        const size_t size = e.type == 3 ? 2 : 4;
        // Two SHORTs or one LONG fit in the entry. The three SHORTs of an RGB BitsPerSample need 6
        // bytes, so there the value is an offset.
        if (e.count * size <= 4) {
            // The first SHORT sits in the low half of the value and the second in the high half,
            // hence the shift by 0 and then 16.
            for (uint32_t i = 0; i < e.count; i++)
                v.push_back(size == 2 ? (e.value >> (16 * i)) & 0xFFFF : e.value);
        } else {
            for (uint32_t i = 0; i < e.count; i++)
                v.push_back(size == 2 ? u16(e.value + 2 * i) : u32(e.value + 4 * i));
        }
        return v;
    }
};

// Writes the band of img at x, y into dir and returns the path, also when the writer refuses; the
// writer's result goes to code if the caller wants it. A second call with the same name writes to
// the same path, so read a file before reusing its name.
std::string write_tiff(const ScratchDir& dir, const std::string& name, const IMAGE* img, int x,
                       int y, int w, int h, float dpi, int tiff4, int packbits,
                       int* code = nullptr) {
    const std::string file = dir.file(name);
    GFile* f = gfile_open(file.c_str(), GFILE_WRITE_CREATE);
    // The vertical resolution is twice the horizontal one, so that a writer swapping the two would
    // be caught.
    const int result = image_to_tiff(f, img, x, y, w, h, dpi, dpi * 2, tiff4, packbits);
    gfile_close(f);
    if (code)
        *code = result;
    return file;
}

// The band as RGB, top row first, the way each variant should show it.
Picture expected_band(const IMAGE* img, int x0, int y0, int w, int h, bool mono) {
    Picture p;
    p.width = w;
    p.height = h;
    p.channels = 3;
    // Both buffers hold a full image row, not just the band: for 45 pixels 135 bytes of RGB and 6
    // bytes of packed bits.
    Bytes rgb(img->width * 3), bits((img->width + 7) / 8);
    for (int r = 0; r < h; r++) {
        // y0 counts from the bottom of the image. With height 31, y0 = 2 and h = 20, the band's
        // top row is 31 - 22 = 9 from the top and its last is 28, leaving two rows below it.
        const uint32_t from_top =
            img->height - static_cast<uint32_t>(y0 + h) + static_cast<uint32_t>(r);
        // A bottom-first image keeps its lowest row at index 0, so row 9 from the top of 31 is
        // stored at 30 - 9 = 21.
        const uint32_t stored =
            (img->format & IMAGE_BOTTOMFIRST) ? img->height - 1 - from_top : from_top;
        const unsigned char* src = img->image + static_cast<size_t>(stored) * img->raster;
        // Rows are converted whole and cropped afterwards, so x below counts from the image's left
        // edge in both buffers.
        image_to_24RGB(img, rgb.data(), src);
        image_to_mono(img, bits.data(), src);
        for (int x = x0; x < x0 + w; x++)
            for (int c = 0; c < 3; c++) {
                // The leftmost pixel is the highest bit of its byte and a set bit means black: x =
                // 9 is bit 6 of byte 1.
                const bool black = (bits[x / 8] >> (7 - x % 8)) & 1;
                p.pixels.push_back(mono ? (black ? 0 : 255) : rgb[3 * x + c]);
            }
    }
    return p;
}

// libtiff's own tools read the file without a complaint and report the expected fields.
void expect_tools_accept(const ScratchDir& dir, const std::string& file, const std::string& what,
                         const std::vector<std::string>& reported) {
    for (const auto& tool : {std::vector<std::string>{"tiffinfo", "-D", file},
                             std::vector<std::string>{"tiffdump", file}}) {
        RunResult r = run(tool, dir);
        EXPECT_EQ(r.status, 0) << what << " " << tool[0] << ": " << r.out;
        // libtiff's tools can print a warning and still exit with 0, so the output is searched as
        // well as the status.
        EXPECT_EQ(r.out.find("Warning"), std::string::npos)
            << what << " " << tool[0] << ": " << r.out;
        // Leaving out the first letter matches both "Error" and "error".
        EXPECT_EQ(r.out.find("rror"), std::string::npos) << what << " " << tool[0] << ": " << r.out;
        // The expected lines are in tiffinfo's wording, which tiffdump does not share.
        if (tool[0] != "tiffinfo")
            continue;
        for (const auto& line : reported) {
            EXPECT_NE(r.out.find(line), std::string::npos)
                << what << ": " << line << " in " << r.out;
        }
    }
}

// Makes an image whose bytes depend on nothing but its arguments, so the same seed gives the same
// pixels again. Returns null if image_new() does; otherwise the caller must free it.
IMAGE* test_image(uint32_t format, uint32_t w, uint32_t h, unsigned seed) {
    // Has no pixels; it exists to ask image_depth() for the bits per pixel of the format.
    IMAGE probe{w, 1, 0, format, nullptr};
    // Two spare bytes follow the pixels of each row, so code that takes rows to be tightly packed
    // reads wrong pixels. 45 pixels of 24 bits give 135 + 2 = 137 bytes.
    const uint32_t raster = (w * static_cast<uint32_t>(image_depth(&probe)) + 7) / 8 + 2;
    IMAGE* img = image_new(w, h, raster, format);
    std::mt19937 rng(seed);
    // The row padding is filled too. The pattern repeats after 44 bytes, and rows of 137 bytes
    // each start 5 bytes further into it, so the runs fall at different columns from row to row.
    for (uint32_t i = 0; img && i < raster * h; i++) {
        // Blocks of white and of constant bytes among noise: runs for PackBits, white for mono.
        const uint32_t block = (i / 11) % 4;
        img->image[i] = static_cast<unsigned char>(block == 0 ? 0xFF : block == 1 ? 0x3C : rng());
    }
    return img;
}

// Writes each pixel format in each variant and checks the file three ways: libtiff's tools, the
// directory reader above, and decoded pixels against expected_band().
TEST(TiffWriter, VariantsPassLibtiffAndShowTheBand) {
    const struct {
        const char* name;
        uint32_t format;
        // 24 stands for three samples of 8 bits, which is why the checks below turn it into 8.
        int bits; // expected BitsPerSample at TIFF 6
        // 1 is black-is-zero, 2 is RGB and 3 is a palette. The 16-bit and CMYK images are expected
        // as RGB; the 8-bit grey and 4-bit ones keep their depth and get a palette.
        int photometric;
    } images[] = {
        {"bgr bottom-first", 0x30804, 24, 2},
        {"rgb top-first", 0x804, 24, 2},
        {"bgrx", 0x30884, 24, 2},
        {"16-bit 555", 0x32001, 24, 2},
        {"16-bit 565", 0x72001, 24, 2},
        {"grey 8", 0x30802, 8, 3},
        {"native 4", IMAGE_NATIVE | IMAGE_DEPTH_4, 4, 3},
        {"native 1", 0x30101, 1, 1},
        {"grey 1", 0x30102, 1, 1},
        {"cmyk", IMAGE_CMYK | IMAGE_DEPTH_8, 24, 2},
    };
    // The bands start at x = 3 or 9, never on a byte boundary of one-bit rows, so those have to be
    // shifted. The band at y = 5 with 26 rows ends exactly at the top row of 31.
    const struct {
        const char* name;
        int tiff4, packbits, x, y, w, h;
    } variants[] = {
        {"tiff4", 1, 0, 0, 0, 45, 31},       {"tiff6u", 0, 0, 0, 0, 45, 31},
        {"tiff6p", 0, 1, 0, 0, 45, 31},      {"tiff6u band", 0, 0, 3, 2, 37, 20},
        {"tiff6p band", 0, 1, 9, 5, 30, 26}, {"tiff4 band", 1, 0, 3, 1, 40, 3},
    };
    ScratchDir dir;
    unsigned seed = 1;
    for (const auto& im : images) {
        IMAGE* img = test_image(im.format, 45, 31, seed++);
        ASSERT_NE(img, nullptr);
        for (const auto& v : variants) {
            const std::string what = std::string(im.name) + " " + v.name;
            int code = 0;
            // The resolution is a fraction to show that it is cut, not rounded: 72.9 and 145.8 are
            // expected as 72 and 145, where rounding would give 73 and 146.
            const std::string file = write_tiff(dir, "t.tif", img, v.x, v.y, v.w, v.h, 72.9f,
                                                v.tiff4, v.packbits, &code);
            ASSERT_EQ(code, 0) << what;
            // TIFF 4 output has one bit a pixel whatever the image's format.
            const int bits = v.tiff4 ? 1 : im.bits == 24 ? 8 : im.bits;
            // The TIFF 4 variant has no resolution unit entry, so tiffinfo names no unit for it.
            std::vector<std::string> reported = {
                "Image Width: " + std::to_string(v.w) + " Image Length: " + std::to_string(v.h),
                std::string("Resolution: 72, 145") + (v.tiff4 ? "" : " pixels/inch"),
                std::string("Compression Scheme: ") + (v.packbits ? "PackBits" : "None")};
            // One bit a sample is the default and has no BitsPerSample entry to report.
            if (bits != 1)
                reported.push_back("Bits/Sample: " + std::to_string(bits) + "\n");
            expect_tools_accept(dir, file, what, reported);
            Tiff t(read_file(file));
            ASSERT_EQ(t.values(256), std::vector<uint32_t>{uint32_t(v.w)}) << what;
            EXPECT_EQ(t.values(257), std::vector<uint32_t>{uint32_t(v.h)}) << what;
            // 32773 is the TIFF code for PackBits, 1 for no compression.
            EXPECT_EQ(t.values(259)[0], v.packbits ? 32773u : 1u) << what;
            EXPECT_EQ(t.values(262)[0], uint32_t(v.tiff4 ? 1 : im.photometric)) << what;
            // A resolution is a RATIONAL, eight bytes that cannot fit in the entry, so the value
            // is the offset of the numerator, which is read here.
            EXPECT_EQ(t.u32(t.entries[282].value), 72u) << what;
            EXPECT_EQ(t.u32(t.entries[283].value), 145u) << what;
            if (!v.tiff4 && im.bits != 1)
                EXPECT_EQ(t.values(258),
                          std::vector<uint32_t>(im.bits == 24 ? 3 : 1, im.bits == 24 ? 8 : im.bits))
                    << what;
            else
                EXPECT_EQ(t.entries.count(258), 0u) << what;
            Picture got;
            ASSERT_TRUE(magick_rgb(dir, file, &got)) << what;
            // A one-bit image is compared as black and white in the TIFF 6 variants too.
            const Picture want = expected_band(img, v.x, v.y, v.w, v.h, v.tiff4 || im.bits == 1);
            EXPECT_EQ(got.width, want.width) << what;
            // Comparing to a bool keeps a failure message short; EXPECT_EQ on the vectors would
            // print pixel values.
            EXPECT_EQ(got.pixels == want.pixels, true) << what;
            if (v.packbits) {
                const std::string plain = dir.file("unpacked.tif");
                ASSERT_EQ(run({"tiffcp", "-c", "none", file, plain}, dir).status, 0) << what;
                Picture unpacked;
                ASSERT_TRUE(magick_rgb(dir, plain, &unpacked)) << what;
                EXPECT_EQ(unpacked.pixels == want.pixels, true) << what;
            }
        }
        bitmap_image_free(img);
    }
}

TEST(TiffWriter, StripsAndDirectoryLayout) {
    ScratchDir dir;
    IMAGE* rgb = test_image(0x30804, 120, 60, 4);
    ASSERT_NE(rgb, nullptr);
    {
        // A row of 100 RGB pixels takes 300 bytes. The 50 rows are split into a strip of 26, or
        // 7800 bytes, and one of the remaining 24, or 7200 bytes.
        Tiff t(read_file(write_tiff(dir, "a.tif", rgb, 0, 0, 100, 50, 96, 0, 0)));
        EXPECT_EQ(t.nentries, 15);
        // TIFF requires the tags in ascending order, and readers may rely on it.
        EXPECT_EQ(t.order, (std::vector<uint16_t>{254, 256, 257, 258, 259, 262, 273, 277, 278, 279,
                                                  282, 283, 296, 305, 306}));
        EXPECT_EQ(t.values(278), std::vector<uint32_t>{26});
        EXPECT_EQ(t.values(279), (std::vector<uint32_t>{7800, 7200}));
        const auto offsets = t.values(273);
        ASSERT_EQ(offsets.size(), 2u);
        // The strips lie back to back and the last one ends the file, so the directory and the
        // data its entries point at come before the pixels.
        EXPECT_EQ(offsets[1], offsets[0] + 7800);
        EXPECT_EQ(offsets[1] + 7200, t.data.size());
        EXPECT_EQ(t.values(258), (std::vector<uint32_t>{8, 8, 8}));
        EXPECT_EQ(t.values(296), std::vector<uint32_t>{2});
        const Entry sw = t.entries[305], date = t.entries[306];
        // Six letters and the closing zero, which TIFF counts as part of the text.
        EXPECT_EQ(sw.count, 7u);
        EXPECT_EQ(t.data.substr(sw.value, 7), std::string("Tallix\0", 7));
        // TIFF wants values to begin at even offsets; the 7 bytes of the name would otherwise
        // leave the date at an odd one.
        EXPECT_EQ(date.value % 2, 0u);
        EXPECT_EQ(date.value, sw.value + 8) << "one pad byte after the name";
        // "YYYY:MM:DD HH:MM:SS" of today.
        const std::string stamp = t.data.substr(date.value, 19);
        // A d stands for a digit; other characters must appear as they are.
        const std::string shape = "dddd:dd:dd dd:dd:dd";
        for (size_t i = 0; i < shape.size(); i++)
            EXPECT_TRUE(shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(stamp[i])) != 0
                                        : stamp[i] == shape[i])
                << stamp;
        char year[8];
        const std::time_t now = std::time(nullptr);
        std::strftime(year, sizeof year, "%Y", std::localtime(&now));
        EXPECT_EQ(stamp.substr(0, 4), year);
        // The date is 19 characters, so its closing zero is the twentieth byte.
        EXPECT_EQ(t.data[date.value + 19], '\0');
    }
    {
        // Small enough for one strip: the entries hold the offset and length themselves.
        Tiff t(read_file(write_tiff(dir, "b.tif", rgb, 0, 0, 20, 10, 72, 0, 0)));
        // The strip height is that of the band, not the larger number of rows that would fit: 10
        // rows of 60 bytes make the 600 below.
        EXPECT_EQ(t.values(278), std::vector<uint32_t>{10});
        EXPECT_EQ(t.entries[273].count, 1u);
        EXPECT_EQ(t.values(279), std::vector<uint32_t>{600});
        EXPECT_EQ(t.values(273)[0] + 600, t.data.size());
    }
    {
        Tiff t(read_file(write_tiff(dir, "c.tif", rgb, 0, 0, 40, 3, 72, 1, 0)));
        EXPECT_EQ(t.nentries, 10);
        // Tag 255 takes the place of 254, and the entries for sample layout, resolution unit,
        // software and date are absent.
        EXPECT_EQ(t.order,
                  (std::vector<uint16_t>{255, 256, 257, 259, 262, 273, 278, 279, 282, 283}));
        EXPECT_EQ(t.entries[256].type, 3);
        // In TIFF 4 output each row is a strip of its own: 40 pixels at one bit are 5 bytes, three
        // times.
        EXPECT_EQ(t.values(278), std::vector<uint32_t>{1});
        EXPECT_EQ(t.values(279), (std::vector<uint32_t>{5, 5, 5}));
        EXPECT_EQ(t.values(273).size(), 3u);
    }
    bitmap_image_free(rgb);

    IMAGE* grey = test_image(0x30802, 16, 4, 5);
    ASSERT_NE(grey, nullptr);
    Tiff g(read_file(write_tiff(dir, "g.tif", grey, 0, 0, 16, 4, 72, 0, 1)));
    // The palette holds 256 reds, then 256 greens, then 256 blues, as 16-bit numbers: 768 in all.
    const auto map = g.values(320);
    ASSERT_EQ(map.size(), 768u);
    // A factor of 257 stretches 0..255 over the whole 16-bit range: 255 becomes 65535 and 128
    // becomes 32896. The three parts are equal, which makes the palette grey.
    for (uint32_t i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++)
            ASSERT_EQ(map[c * 256 + i], i * 257) << i;
    bitmap_image_free(grey);
}

TEST(TiffWriter, ShiftedOneBitRowsFillWithWhite) {
    // 16 x 1 native 1-bit, all black; the band from x = 3 is 13 pixels: shifted left by three
    // bits, the three bits vacated at the right end of the second byte are white.
    unsigned char row[4] = {0xFF, 0xFF, 0, 0};
    // The pixels are the local array, so this image must not go to bitmap_image_free().
    IMAGE img{16, 1, 4, 0x30101, row};
    ScratchDir dir;
    Tiff t(read_file(write_tiff(dir, "s.tif", &img, 3, 0, 13, 1, 72, 0, 0)));
    const uint32_t at = t.values(273)[0];
    ASSERT_EQ(t.values(279)[0], 2u);
    EXPECT_EQ(static_cast<unsigned char>(t.data[at]), 0x00) << "black is zero";
    // The last 5 of the 13 pixels are black zeros in the high bits, and the three ones after them
    // are the fill: 00000111.
    EXPECT_EQ(static_cast<unsigned char>(t.data[at + 1]), 0x07) << "vacated bits are white";
}

TEST(TiffWriter, RefusesWhatItCannotWrite) {
    unsigned char px[16] = {};
    IMAGE img{4, 4, 4, 0x30802, px};
    ScratchDir dir;
    // Each case breaks one rule: no image, a band one pixel too wide or too high for its start (1
    // + 4 > 4), a negative start, and an empty width or height.
    const struct {
        const IMAGE* img;
        int x, y, w, h;
    } cases[] = {
        {nullptr, 0, 0, 1, 1}, {&img, 1, 0, 4, 4}, {&img, 0, 1, 4, 4},
        {&img, -1, 0, 2, 2},   {&img, 0, 0, 0, 4}, {&img, 0, 0, 4, 0},
    };
    for (const auto& c : cases) {
        int code = 0;
        const std::string file =
            write_tiff(dir, "r.tif", c.img, c.x, c.y, c.w, c.h, 72, 0, 1, &code);
        EXPECT_EQ(code, -1);
        // write_tiff() opens the file before the writer sees the arguments, so a refusal must come
        // before the first byte of the header goes out.
        EXPECT_EQ(read_file(file), "") << "nothing is written";
    }
}

} // namespace

// The DateTime of a TIFF file another program wrote, replaced in place: Ghostscript's own
// little-endian files and a big-endian copy by tiffcp, read back by tiffinfo; files without
// the entry, damaged or not TIFF at all are left as they are.
// Rows packed while a bottom-first image is filled give the file packing the whole image
// gives, byte for byte; a pack spoiled by a row out of order, one of another image or one not
// finished is not used, and the file is still that file.
TEST(TiffWriter, PrepackedRowsGiveTheSameFile) {
    ScratchDir dir;
    const uint32_t bottom = IMAGE_BOTTOMFIRST | IMAGE_LITTLEENDIAN;
    const struct {
        const char* name;
        uint32_t format;
        uint32_t w, h;
    } cases[] = {
        {"24-bit BGR", bottom | IMAGE_RGB | IMAGE_DEPTH_8, 37, 300}, // several strips
        {"32-bit BGRX", bottom | IMAGE_RGB | IMAGE_DEPTH_8 | IMAGE_UNUSED_LAST, 20, 9},
        {"8-bit grey", bottom | IMAGE_GREY | IMAGE_DEPTH_8, 3000, 5}, // rows longer than a strip
        {"1-bit", bottom | IMAGE_GREY | IMAGE_DEPTH_1, 61, 40},
        {"16-bit 565", bottom | IMAGE_NATIVE | IMAGE_DEPTH_16 | IMAGE_565, 13, 7},
    };
    for (const auto& c : cases) {
        ImagePtr img(test_image(c.format, c.w, c.h, 7));
        ASSERT_NE(img, nullptr) << c.name;
        const int w = static_cast<int>(c.w), h = static_cast<int>(c.h);
        // The reference is written without a pack; write_tiff() doubles 72 to 144, the same
        // resolution that packed() passes.
        const std::string want =
            read_file(write_tiff(dir, "whole.tif", img.get(), 0, 0, w, h, 72, 0, 1));
        auto packed = [&](const TiffPrepack* pre) {
            const std::string file = dir.file("pre.tif");
            GFile* f = gfile_open(file.c_str(), GFILE_WRITE_CREATE);
            EXPECT_EQ(image_to_tiff(f, img.get(), 0, 0, w, h, 72, 144, 0, 1, pre), 0) << c.name;
            gfile_close(f);
            return read_file(file);
        };
        auto pre = tiff_prepack_new(img.get());
        ASSERT_NE(pre, nullptr) << c.name;
        // Stops one row early. Rows have to be given from 0 upwards, and the pack is not ready
        // until the last one is in.
        for (uint32_t r = 0; r + 1 < c.h; r++)
            tiff_prepack_row(*pre, r);
        EXPECT_FALSE(pre->ready()) << c.name;
        // With an unfinished pack the writer must fall back on the image itself, so the file is
        // still right.
        EXPECT_EQ(packed(pre.get()), want) << c.name << ": a row short";
        tiff_prepack_row(*pre, c.h - 1);
        ASSERT_TRUE(pre->ready()) << c.name;
        EXPECT_EQ(packed(pre.get()), want) << c.name;
        // The pack is what gets written: a pixel changed after packing does not show in it.
        img->image[0] = static_cast<unsigned char>(~img->image[0]);
        // want dates from before the change, so a match proves that the bytes came from the pack
        // and not from the image.
        EXPECT_EQ(packed(pre.get()), want) << c.name << ": the pack";
        // Put back because the spoiled and foreign packs below make the writer read the image
        // again.
        img->image[0] = static_cast<unsigned char>(~img->image[0]);

        auto spoiled = tiff_prepack_new(img.get());
        // Beginning with row 1 spoils the pack for good: the complete run from row 0 that follows
        // does not revive it.
        tiff_prepack_row(*spoiled, 1);
        for (uint32_t r = 0; r < c.h; r++)
            tiff_prepack_row(*spoiled, r);
        EXPECT_FALSE(spoiled->ready()) << c.name;
        EXPECT_EQ(packed(spoiled.get()), want) << c.name << ": out of order";

        // Same format and size but another seed, so nothing but the pack's tie to its image tells
        // the two apart; using it would write the wrong pixels.
        ImagePtr other(test_image(c.format, c.w, c.h, 8));
        auto foreign = tiff_prepack_new(other.get());
        for (uint32_t r = 0; r < c.h; r++)
            tiff_prepack_row(*foreign, r);
        EXPECT_EQ(packed(foreign.get()), want) << c.name << ": another image's pack";
    }
    // Only bottom-first images are packed ahead.
    ImagePtr top(test_image(IMAGE_RGB | IMAGE_DEPTH_8, 5, 5, 7));
    EXPECT_EQ(tiff_prepack_new(top.get()), nullptr);
}

// The result is 1 when a date was replaced, 0 for a TIFF file without a usable entry, and -1 for
// what cannot be read as TIFF.
TEST(TiffDateTime, ReplacedInPlaceOnlyWhereTheEntryIs) {
    ScratchDir dir;
    // 19 characters and the closing zero fill the 20 bytes exactly.
    const char date[20] = "2023:11:14 22:13:20";
    const std::string le = dir.file("gs.tif");
    ASSERT_EQ(
        gs_render(dir, "0 0 moveto 20 10 lineto stroke showpage", "tiffg4", 40, 30, le).status, 0);
    const std::string be = dir.file("be.tif");
    // The -B option makes tiffcp write big-endian, so the same content is tested in both byte
    // orders.
    ASSERT_EQ(run({"tiffcp", "-B", le, be}, dir).status, 0);
    for (const std::string& file : {le, be}) {
        const std::string before = read_file(file);
        EXPECT_EQ(tiff_replace_date_time(file.c_str(), date), 1) << file;
        const std::string after = read_file(file);
        ASSERT_EQ(after.size(), before.size()) << file;
        size_t changed = 0;
        for (size_t i = 0; i < after.size(); i++)
            changed += after[i] != before[i];
        // An upper limit, not an exact count: the colons, the space and any digit equal in both
        // dates do not count as changed.
        EXPECT_LE(changed, 19u) << file << ": only the date's bytes change";
        EXPECT_NE(after.find(std::string(date, 20)), std::string::npos) << file;
        const RunResult info = run({"tiffinfo", file}, dir);
        EXPECT_EQ(info.status, 0) << file;
        EXPECT_NE(info.out.find("DateTime: 2023:11:14 22:13:20"), std::string::npos) << file << "\n"
                                                                                     << info.out;
    }

    // A TIFF 4 file of ours has no DateTime; the rest are not TIFF files or are cut short.
    IMAGE* img = test_image(IMAGE_GREY | IMAGE_DEPTH_8, 8, 8, 7);
    ASSERT_NE(img, nullptr);
    const std::string tiff4 = write_tiff(dir, "t4.tif", img, 0, 0, 8, 8, 72, 1, 0);
    bitmap_image_free(img);
    const std::string whole = read_file(le);
    write_file(dir.file("text.tif"), "%!PS-Adobe-3.0\n");
    // Leaves the 8-byte header and 4 bytes more, too few for even one 12-byte directory entry.
    write_file(dir.file("cut.tif"), whole.substr(0, 12));
    // One DateTime entry whose 20 bytes would lie past the end of the file.
    const std::string past("II*\0\x08\0\0\0\x01\0\x32\x01\x02\0\x14\0\0\0\xE8\x03\0\0\0\0\0\0", 26);
    write_file(dir.file("past.tif"), past);
    struct Case {
        std::string name;
        int result;
    };
    // The first two have a readable directory but no date that can be replaced, hence 0; the
    // others fail before that point.
    const Case cases[] = {{tiff4, 0},
                          {dir.file("past.tif"), 0},
                          {dir.file("text.tif"), -1},
                          {dir.file("cut.tif"), -1},
                          {dir.file("missing.tif"), -1}};
    for (const Case& c : cases) {
        // Compared afterwards to show that a refused file keeps all its bytes.
        const std::string before = read_file(c.name);
        EXPECT_EQ(tiff_replace_date_time(c.name.c_str(), date), c.result) << c.name;
        EXPECT_EQ(read_file(c.name), before) << c.name << " was changed";
    }
    EXPECT_EQ(tiff_replace_date_time(dir.path.c_str(), date), -1) << "a directory";
}
