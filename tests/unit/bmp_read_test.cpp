// BMP reader: files written by Ghostscript and ImageMagick read to the pixels an independent
// decoder sees, and hostile headers are refused without large allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/bitmap_read.h"
#include "bitmap/byteorder.h"
#include "image/image.h"
#include "raster_helpers.h"

namespace {

using namespace raster_test;

// The picture of an IMAGE as top-first RGB, through the row converter.
Picture image_rgb(const IMAGE* img) {
    // The checks inside this helper are EXPECT ones because gtest's fatal ASSERT macros need a
    // function that returns void, and this one returns the Picture.
    Picture p;
    p.width = static_cast<int>(img->width);
    p.height = static_cast<int>(img->height);
    p.channels = 3;
    p.pixels.resize(static_cast<size_t>(p.width) * p.height * 3);
    for (uint32_t y = 0; y < img->height; y++) {
        // Rows are walked top first whatever the storage order. In a bottom-first image of height
        // 35, y = 0 takes stored row 34 and y = 34 takes stored row 0.
        uint32_t stored = (img->format & IMAGE_BOTTOMFIRST) ? img->height - 1 - y : y;
        EXPECT_EQ(image_to_24RGB(img, &p.pixels[static_cast<size_t>(y) * p.width * 3],
                                 img->image + static_cast<size_t>(stored) * img->raster),
                  0);
    }
    return p;
}

void expect_same_picture(const Picture& got, const Picture& want, const std::string& what) {
    // These ASSERTs leave only this helper, not the test that called it. They have to come before
    // the loops, which index both pictures by the wanted size and read three channels.
    ASSERT_EQ(got.width, want.width) << what;
    ASSERT_EQ(got.height, want.height) << what;
    ASSERT_EQ(want.channels, 3) << what;
    // Counts differing samples. The increment sits behind the comparison, so equal samples cost
    // nothing and only the first five differences are reported, which keeps a wholly wrong picture
    // from flooding the log.
    int bad = 0;
    for (int y = 0; y < want.height; y++)
        for (int x = 0; x < want.width; x++)
            for (int c = 0; c < 3; c++)
                if (got.at(x, y, c) != want.at(x, y, c) && bad++ < 5)
                    ADD_FAILURE() << what << " differs at " << x << "," << y << " channel " << c
                                  << ": " << int(got.at(x, y, c)) << " vs "
                                  << int(want.at(x, y, c));
}

constexpr int W = 29, H = 35; // odd width: every row is padded in the file

TEST(BmpRead, GhostscriptDevicesGiveTheirPixels) {
    // The rasters follow from 29 pixels rounded up to four bytes: 29 bits give 4, 29 grey bytes
    // give 32, 87 colour bytes give 88, and 116 bytes at four a pixel already fit. bmp16 and
    // bmp256 expect the same format and raster as bmp16m because their palette indices come out as
    // 24-bit colour.
    const struct {
        const char* device;
        uint32_t format;
        uint32_t raster;
    } cases[] = {
        {"bmpmono", 0x30101, 4}, {"bmpgray", 0x30802, 32}, {"bmp16", 0x30804, 88},
        {"bmp256", 0x30804, 88}, {"bmp16m", 0x30804, 88},  {"bmp32b", 0x30884, 116},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        const std::string bmp = dir.file(std::string(c.device) + ".bmp");
        ASSERT_EQ(gs_render(dir, test_page_ps(), c.device, W, H, bmp).status, 0) << c.device;
        IMAGE* img = bmpfile_to_image(bmp.c_str());
        ASSERT_NE(img, nullptr) << c.device;
        EXPECT_EQ(img->width, uint32_t(W));
        EXPECT_EQ(img->height, uint32_t(H));
        EXPECT_EQ(img->format, c.format) << c.device;
        EXPECT_EQ(img->raster, c.raster) << c.device;
        // The reference is decoded from the very same BMP file, so a difference points to the
        // reading and not to a second rendering.
        Picture want;
        ASSERT_TRUE(magick_rgb(dir, bmp, &want)) << c.device;
        expect_same_picture(image_rgb(img), want, c.device);
        bitmap_image_free(img);
    }
}

// Here the reference never passes through a BMP decoder: the page is rendered a second time as PPM
// and parsed directly. A mistake shared by two BMP readers would still show.
TEST(BmpRead, SamePictureAsGhostscriptPpm) {
    ScratchDir dir;
    const std::string bmp = dir.file("page.bmp"), ppm = dir.file("page.ppm");
    ASSERT_EQ(gs_render(dir, test_page_ps(), "bmp16m", W, H, bmp).status, 0);
    ASSERT_EQ(gs_render(dir, test_page_ps(), "ppmraw", W, H, ppm).status, 0);
    Picture want;
    ASSERT_TRUE(parse_pnm(read_file(ppm), &want));
    IMAGE* img = bmpfile_to_image(bmp.c_str());
    ASSERT_NE(img, nullptr);
    // Stored row 0 is the bottom row: its first pixel is the red box at the lower left.
    EXPECT_EQ(img->image[0], 0);   // blue
    EXPECT_EQ(img->image[2], 255); // red
    expect_same_picture(image_rgb(img), want, "bmp16m vs ppmraw");
    bitmap_image_free(img);
}

TEST(BmpRead, ImageMagickFiles) {
    // Written through ImageMagick from a Ghostscript picture: 1, 4, 8 and 24 bits with the
    // plain 40-byte header.
    ScratchDir dir;
    const std::string ppm = dir.file("page.ppm");
    ASSERT_EQ(gs_render(dir, test_page_ps(), "ppmraw", W, H, ppm).status, 0);
    const struct {
        const char* name;
        std::vector<std::string> options;
        // Zero means that only the depth is checked. For two-colour files the full format depends
        // on whether black or white comes first in the palette, and that choice is left to
        // ImageMagick.
        uint32_t format;
    } cases[] = {
        {"24", {"-type", "TrueColor"}, 0x30804},
        {"8 palette", {"-type", "Palette"}, 0x30804},
        {"8 grey", {"-type", "Grayscale", "-colors", "200"}, 0x30802},
        {"1 bit", {"-type", "Bilevel"}, 0},
    };
    for (const auto& c : cases) {
        // The same name serves all the cases, so each conversion overwrites the file of the one
        // before.
        const std::string bmp = dir.file("im.bmp");
        std::vector<std::string> args = {"convert", ppm};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-compress", "None", "BMP3:" + bmp});
        ASSERT_EQ(run(args, dir).status, 0) << c.name;
        IMAGE* img = bmpfile_to_image(bmp.c_str());
        ASSERT_NE(img, nullptr) << c.name;
        if (c.format)
            EXPECT_EQ(img->format, c.format) << c.name;
        else
            EXPECT_EQ(img->format & IMAGE_DEPTH_MASK, IMAGE_DEPTH_1) << c.name;
        Picture want;
        ASSERT_TRUE(magick_rgb(dir, bmp, &want));
        expect_same_picture(image_rgb(img), want, c.name);
        bitmap_image_free(img);
    }
    // Run-length compressed rows are not read as if they were raw pixels.
    const std::string rle = dir.file("rle.bmp");
    ASSERT_EQ(
        run({"convert", ppm, "-type", "Palette", "-compress", "RLE", "BMP3:" + rle}, dir).status,
        0);
    // Byte 30 is the low byte of the compression field: 14 bytes of file header plus offset 16 in
    // the information header. Without this check, a converter that ignored the RLE option would
    // make the refusal below test the wrong thing.
    ASSERT_EQ(read_file(rle)[30], 1) << "ImageMagick wrote no RLE8 file";
    EXPECT_EQ(bmpfile_to_image(rle.c_str()), nullptr);
}

// A BMP without its file header, built field by field.
struct BmpFields {
    // Signed, as in the file format, so that the top-down and negative-width cases can be
    // expressed.
    int32_t width, height;
    uint16_t planes, bits;
    uint32_t compression, size, clr_used;
    std::vector<uint32_t> palette; // 0x00RRGGBB
    std::vector<uint32_t> masks;
    // The defaults describe a valid picture: five 24-bit pixels take 15 bytes, padded to 16, so
    // two rows need 32 pixel bytes. A case lists fields only up to the last one it changes.
    BmpFields(int32_t w = 5, int32_t h = 2, uint16_t p = 1, uint16_t b = 24, uint32_t comp = 0,
              uint32_t sz = 40, uint32_t used = 0, std::vector<uint32_t> pal = {},
              std::vector<uint32_t> m = {})
        : width(w), height(h), planes(p), bits(b), compression(comp), size(sz), clr_used(used),
          palette(std::move(pal)), masks(std::move(m)) {}
};

std::string info_block(const BmpFields& s, size_t pixel_bytes) {
    // A small biSize still gets the 40 bytes of fields, so that only biSize can fail.
    std::string b(std::max<uint32_t>(s.size, 40), '\0');
    // Stores a value low byte first at a fixed offset: 300 (0x12C) becomes 2C 01 00 00. It
    // overwrites bytes that exist already, so it must run before anything is appended.
    auto put32 = [&b](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            b[at + i] = static_cast<char>(v >> (8 * i));
    };
    put32(0, s.size);
    // The cast keeps the two's complement bits: a height of -2 is stored as FE FF FF FF.
    put32(4, static_cast<uint32_t>(s.width));
    put32(8, static_cast<uint32_t>(s.height));
    // Only the low byte of planes and bits is written; the high byte stays zero from the fill,
    // which is enough for values up to 255.
    b[12] = static_cast<char>(s.planes);
    b[14] = static_cast<char>(s.bits);
    put32(16, s.compression);
    put32(32, s.clr_used);
    // Palette entries go out as blue, green, red, zero: 0x00FF0000 becomes 00 00 FF 00. The braces
    // build the string from a list of characters, so zero bytes are kept.
    for (uint32_t c : s.palette)
        b += std::string{static_cast<char>(c), static_cast<char>(c >> 8),
                         static_cast<char>(c >> 16), 0};
    for (uint32_t m : s.masks)
        b += std::string{static_cast<char>(m), static_cast<char>(m >> 8),
                         static_cast<char>(m >> 16), static_cast<char>(m >> 24)};
    // The filler is valid as pixels but can exceed a short palette: with 4 bits it gives indices 5
    // and 10, and the two-colour grey case still expects an image.
    b += std::string(pixel_bytes, '\x5a');
    return b;
}

// Hands over the explicit size, so zero bytes inside the block count. The caller frees the image
// returned.
IMAGE* from_bytes(const std::string& b) {
    return bmp_to_image(reinterpret_cast<const unsigned char*>(b.data()), b.size());
}

TEST(BmpRead, HeaderDecidesTheFormat) {
    std::vector<uint32_t> ramp;
    for (uint32_t i = 0; i < 256; i++)
        ramp.push_back(i * 0x010101);
    // One red entry among 256 greys must turn the result into colour. The filler pixels all have
    // index 90, never 200, so it is the palette that decides and not the colours in use.
    std::vector<uint32_t> ramp_one_colour = ramp;
    ramp_one_colour[200] = 0x00FF0000;
    const struct {
        const char* name;
        BmpFields fields;
        // Bytes after the header, palette and masks. For two rows of five pixels the padded need
        // is 8 at 1 or 4 bits, 16 at 8, 24 at 16, 32 at 24 and 40 at 32 bits; "short data" gives
        // 31 where 32 are needed.
        size_t pixels;
        uint32_t format; // 0: refused
        // Row size of the image, not of the file: a 1-bit row takes 4 bytes in the file, but 8
        // once mapped to grey and 16 once mapped to colour.
        uint32_t raster;
    } cases[] = {
        {"24 bit width 5", BmpFields(), 32, 0x30804, 16},
        {"1 bit black white", {5, 2, 1, 1, 0, 40, 0, {0, 0xFFFFFF}}, 8, 0x30102, 4},
        {"1 bit white black", {5, 2, 1, 1, 0, 40, 0, {0xFFFFFF, 0}}, 8, 0x30101, 4},
        {"1 bit two greys", {5, 2, 1, 1, 0, 40, 0, {0, 0x808080}}, 8, 0x30802, 8},
        {"1 bit colour", {5, 2, 1, 1, 0, 40, 0, {0, 0xFF0000}}, 8, 0x30804, 16},
        {"4 bit greys", {5, 2, 1, 4, 0, 40, 2, {0x111111, 0x222222}}, 8, 0x30802, 8},
        {"8 bit grey ramp", {5, 2, 1, 8, 0, 40, 0, ramp}, 16, 0x30802, 8},
        {"8 bit one colour entry", {5, 2, 1, 8, 0, 40, 0, ramp_one_colour}, 16, 0x30804, 16},
        {"16 bit no masks", {5, 2, 1, 16, 0}, 24, 0x32001, 12},
        {"16 bit 555 masks", {5, 2, 1, 16, 3, 40, 0, {}, {0x1F, 0x3E0, 0x7C00}}, 24, 0x32001, 12},
        {"16 bit 565 masks", {5, 2, 1, 16, 3, 40, 0, {}, {0x1F, 0x7E0, 0xF800}}, 24, 0x72001, 12},
        {"16 bit red first", {5, 2, 1, 16, 3, 40, 0, {}, {0xF800, 0x7E0, 0x1F}}, 24, 0, 0},
        {"32 bit", {5, 2, 1, 32, 0}, 40, 0x30884, 20},
        {"32 bit masks", {5, 2, 1, 32, 3, 40, 0, {}, {0xFF, 0xFF00, 0xFF0000}}, 40, 0x30884, 20},
        {"32 bit other masks", {5, 2, 1, 32, 3, 40, 0, {}, {0xFF0000, 0xFF00, 0xFF}}, 40, 0, 0},
        {"larger header", {5, 2, 1, 24, 0, 124}, 32, 0x30804, 16},
        {"OS/2 header", {5, 2, 1, 24, 0, 12}, 32, 0, 0},
        {"2 bit", {5, 2, 1, 2, 0, 40, 0, {0, 0, 0, 0}}, 8, 0, 0},
        {"top-down", {5, -2}, 32, 0, 0},
        {"zero width", {0, 2}, 32, 0, 0},
        {"negative width", {-5, 2}, 32, 0, 0},
        {"short data", BmpFields(), 31, 0, 0},
        {"too many colours", {5, 2, 1, 8, 0, 40, 300, {}}, 16, 0, 0},
        {"palette beyond the data", {5, 2, 1, 8, 0, 40, 256, {1, 2}}, 0, 0, 0},
        {"huge picture", {100000, 100000}, 900, 0, 0},
        {"run-length 8", {5, 2, 1, 8, 1, 40, 0, ramp}, 16, 0, 0},
        {"run-length 4", {5, 2, 1, 4, 2, 40, 2, {0, 0xFFFFFF}}, 8, 0, 0},
    };
    for (const auto& c : cases) {
        IMAGE* img = from_bytes(info_block(c.fields, c.pixels));
        if (!c.format) {
            EXPECT_EQ(img, nullptr) << c.name;
            // Reached with null when the refusal works; an image returned against expectation is
            // released here before the next case.
            bitmap_image_free(img);
            continue;
        }
        ASSERT_NE(img, nullptr) << c.name;
        EXPECT_EQ(img->format, c.format) << c.name;
        EXPECT_EQ(img->raster, c.raster) << c.name;
        bitmap_image_free(img);
    }
}

TEST(BmpRead, PaletteRowsAreMapped) {
    // 4-bit, 3 pixels 0x12 0x3? over two rows; palette gives colours by index.
    BmpFields s{3, 2, 1, 4, 0, 40, 4, {0x000000, 0x0000FF, 0x00FF00, 0xFF0000}};
    // No filler is asked for, because the real rows are appended next.
    std::string b = info_block(s, 0);
    // The length is given because the literal contains zero bytes. Each row is 12 bits padded to
    // four bytes: 12 30 holds indices 1, 2, 3 and an unused half byte, and 21 00 holds 2, 1, 0.
    b += std::string("\x12\x30\0\0\x21\x00\0\0", 8);
    IMAGE* img = from_bytes(b);
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(img->format, 0x30804u);
    const unsigned char want[] = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, // B,G,R of 1, 2, 3
                                  0,    0, 0, 0};
    EXPECT_EQ(0, std::memcmp(img->image, want, 9));
    // The second row starts at raster, not at byte 9, since rows are padded. Only the nine pixel
    // bytes are compared, so the padding may hold anything.
    EXPECT_EQ(0, std::memcmp(img->image + img->raster, "\0\xFF\0\xFF\0\0\0\0\0", 9));
    bitmap_image_free(img);
}

TEST(BmpRead, FileHeaderChecks) {
    ScratchDir dir;
    BmpFields s;
    const std::string info = info_block(s, 32);
    auto file_with = [&](const char* magic, uint32_t bfsize, const std::string& body) {
        std::string f = std::string(magic, 2);
        for (int i = 0; i < 4; i++)
            f += static_cast<char>(bfsize >> (8 * i));
        // These eight zeros cover the reserved words and the pixel data offset. The accepted cases
        // therefore also show that the reader finds the pixels without relying on that offset.
        f += std::string(8, '\0');
        f += body;
        const std::string name = dir.file("h.bmp");
        write_file(name, f);
        return name;
    };
    // 14 bytes of file header, 40 of information header and 32 of pixels make 86.
    const uint32_t exact = static_cast<uint32_t>(14 + info.size());
    const struct {
        const char* name;
        const char* magic;
        // The value 53 used below is one less than the two headers together, 14 + 40.
        uint32_t bfsize;
        size_t keep; // bytes of the info block kept
        bool ok;
    } cases[] = {
        {"exact", "BM", exact, info.size(), true},
        {"bfSize larger than the file", "BM", 0x7FFFFFFF, info.size(), true},
        {"bfSize larger, file truncated", "BM", exact, info.size() - 1, false},
        {"bfSize below the headers", "BM", 53, info.size(), false},
        {"wrong magic", "MB", exact, info.size(), false},
        {"header only", "BM", exact, 0, false},
    };
    for (const auto& c : cases) {
        const std::string name = file_with(c.magic, c.bfsize, info.substr(0, c.keep));
        // The time limit is there for the case that claims 0x7FFFFFFF bytes: the cost has to
        // follow what the file holds, not what its header says.
        auto start = std::chrono::steady_clock::now();
        IMAGE* img = bmpfile_to_image(name.c_str());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.name;
        EXPECT_EQ(img != nullptr, c.ok) << c.name;
        bitmap_image_free(img);
    }
    EXPECT_EQ(bmpfile_to_image(dir.file("missing.bmp").c_str()), nullptr);
    // h.bmp still holds the last case, a bare 14-byte header starting with "BM", which is no PNG
    // signature.
    EXPECT_EQ(pngfile_to_image(dir.file("h.bmp").c_str()), nullptr);
}

// The stream reader (a render read from a pipe) against the file reader on the same bytes,
// whatever the pieces they come in: the same image or the same refusal.
TEST(BmpRead, StreamInPiecesReadsLikeTheFile) {
    ScratchDir dir;
    std::vector<std::pair<std::string, std::string>> files;
    // Builds a whole file and then drops cut bytes from its end; the clamp keeps an oversized cut
    // from wrapping the length around.
    auto add = [&files](const std::string& name, const std::string& info, uint32_t bfsize,
                        size_t cut) {
        std::string f = "BM";
        for (int i = 0; i < 4; i++)
            f += static_cast<char>(bfsize >> (8 * i));
        f += std::string(8, '\0');
        f += info;
        files.emplace_back(name, f.substr(0, f.size() - std::min(cut, f.size())));
    };
    const std::vector<uint32_t> greys = {0x111111, 0x222222};
    const BmpFields fields[] = {
        BmpFields(),                           // 24 bits, padded rows
        {5, 2, 1, 1, 0, 40, 0, {0, 0xFFFFFF}}, // kept as stored, one bit a pixel
        {5, 2, 1, 4, 0, 40, 2, greys},         // through the palette
        {5, 2, 1, 32, 0},                      // four bytes a pixel
        {5, 2, 1, 24, 0, 124},                 // a longer information header
        {3000, 7, 1, 24, 0},                   // rows longer than a piece
        {5, -2},                               // refused: top-down
        {100000, 100000},                      // refused: past the area limit
    };
    for (const BmpFields& f : fields) {
        // Row size in the file, rounded up to 32 bits: 5 pixels of 24 bits are 120 bits, hence 4
        // words or 16 bytes. Widening to size_t first keeps the 100000 by 100000 case from
        // overflowing an int.
        const size_t row = ((static_cast<size_t>(std::abs(f.width)) * f.bits + 31) / 32) * 4;
        // A picture past the area limit gets a few bytes only: it is refused before its pixels.
        const std::string info =
            info_block(f, std::min<size_t>(row * static_cast<size_t>(std::abs(f.height)), 1 << 20));
        const auto exact = static_cast<uint32_t>(14 + info.size());
        const std::string what = std::to_string(f.width) + "x" + std::to_string(f.bits);
        add(what + " exact", info, exact, 0);
        add(what + " bfSize larger than the file", info, 0x7FFFFFFF, 0);
        // No outcome is written down for these variants. Whatever the file reader answers is what
        // the stream must answer too.
        add(what + " bfSize short of the pixels", info, exact - 1, 0);
        add(what + " last byte missing", info, exact, 1);
        // Leaves 54 bytes. A palette is cut off entirely, and the 124-byte header is itself cut
        // after 40 bytes.
        add(what + " headers only", info, exact, info.size() - 40);
        add(what + " file header only", info, exact, info.size());
    }
    add("wrong magic", info_block(BmpFields(), 32), 86, 0);
    // Must directly follow its add call, since back() is the entry added last.
    files.back().second[1] = 'X';
    add("bfSize below the headers", info_block(BmpFields(), 32), 53, 0);
    for (const auto& [name, bytes] : files) {
        const std::string path = dir.file("s.bmp");
        write_file(path, bytes);
        ImagePtr want(bmpfile_to_image(path.c_str()));
        // One byte splits every multi-byte field, 3 cuts across field boundaries, 54 ends exactly
        // after a 40-byte header, and the last size feeds everything at once. The shortest file
        // has 14 bytes, so a piece is never zero and the loop always advances.
        for (size_t piece : {size_t{1}, size_t{3}, size_t{54}, size_t{4096}, bytes.size()}) {
            BmpStream stream;
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
            for (size_t at = 0; at < bytes.size(); at += piece) {
                // A false return ends the feeding early, yet finish() is still called and its
                // result compared with the file reader's.
                if (!stream.feed({p + at, std::min(piece, bytes.size() - at)}))
                    break;
            }
            ImagePtr got = stream.finish();
            const std::string where = name + ", pieces of " + std::to_string(piece);
            // Fatal, because the checks further down dereference both pointers once want is known
            // to be set.
            ASSERT_EQ(got != nullptr, want != nullptr) << where;
            if (!want)
                continue;
            EXPECT_EQ(got->width, want->width) << where;
            EXPECT_EQ(got->height, want->height) << where;
            EXPECT_EQ(got->format, want->format) << where;
            ASSERT_EQ(got->raster, want->raster) << where;
            // Compares whole rows including their padding, so both readers must also leave the
            // same bytes there.
            EXPECT_EQ(0, std::memcmp(got->image, want->image,
                                     static_cast<size_t>(want->raster) * want->height))
                << where;
        }
    }
}

TEST(ByteOrder, ReadWrite) {
    const unsigned char b[4] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(get_dword(b), 0x78563412u);
    EXPECT_EQ(get_word(b), 0x3412u);
    EXPECT_EQ(get_bigendian_dword(b), 0x12345678u);
    EXPECT_EQ(get_bigendian_word(b), 0x1234u);
    unsigned char p[6];
    put_bigendian_dword(p, 0xA1B2C3D4);
    put_bigendian_word(p + 4, 0xE5F6);
    // The array has no terminating zero, so the length 6 is passed explicitly.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p), 6), "\xA1\xB2\xC3\xD4\xE5\xF6");

    ScratchDir dir;
    const std::string name = dir.file("words.bin");
    GFile* f = gfile_open(name.c_str(), GFILE_WRITE_CREATE);
    ASSERT_NE(f, nullptr);
    write_dword(0x01020304, f);
    // The value needs 17 bits on purpose: only the low 16 may be written, giving 0B 0A. The next
    // call must also drop that bit before widening, giving 0D 0C 00 00.
    write_word(0x10A0B, f);
    write_word_as_dword(0x10C0D, f);
    write_bigendian_dword(0x01020304, f);
    write_bigendian_word(0x10A0B, f);
    // Closing comes before the read, so that buffered output has reached the file.
    ASSERT_EQ(gfile_close(f), 0);
    // Sixteen bytes in call order, 4 + 2 + 4 + 4 + 2; the length is explicit because of the zeros
    // in the middle.
    EXPECT_EQ(read_file(name),
              std::string("\x04\x03\x02\x01\x0B\x0A\x0D\x0C\0\0\x01\x02\x03\x04\x0A\x0B", 16));
}

} // namespace
