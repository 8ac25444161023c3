// Metafile previews: the metafile walked record by record by an independent parser (sizes
// tiling the file, header size and largest record, bands and their destinations, palettes,
// padding), pixels decoded from every band against the image the test drew, images whose rows
// are shorter than the bitmap's, refusals before any file is made, and whole DOS EPS files in
// both section orders.
#include "eps_test_util.h"

#include <functional>

#include "app/gfile.h"
#include "bitmap/bitmap_read.h"
#include "eps/copy.h"
#include "eps/doseps.h"
#include "eps/preview_wmf.h"
#include "image/image.h"

using namespace epstest;

namespace {

// Reads a 16-bit value, low byte first. The casts keep bytes from 0x80 up from being
// sign-extended, and at() throws instead of reading past the end of a file that is too short.
uint16_t get16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s.at(at)) |
                                 (static_cast<unsigned char>(s.at(at + 1)) << 8));
}

// Value of pixel x, y (counted from the top) of the test pictures; irregular, so that a
// row, band or bit offset shows.
uint32_t pattern(uint32_t x, uint32_t y) {
    // For x = 10 and y = 9 this is 70 + 117 + 30 = 217. The product term makes the step between
    // neighbouring pixels change from row to row, so a shifted row doesn't simply match another
    // place.
    return (x * 7 + y * 13 + (x * y) / 3) & 0xFF;
}

// An image of the given depth whose pixels are pattern() cut to the depth; 24-bit pixels
// are R = v, G = 3v, B = 7v (stored R, G, B). raster 0 means the bytes of a row, unpadded.
ImagePtr make_image(int depth, uint32_t w, uint32_t h, bool bottom_first, uint32_t raster = 0) {
    uint32_t format = 0;
    // The 16-bit and 32-bit formats are there for the tests that expect a refusal.
    switch (depth) {
    case 1:
        format = IMAGE_NATIVE | IMAGE_DEPTH_1;
        break;
    case 4:
        format = IMAGE_NATIVE | IMAGE_DEPTH_4;
        break;
    case 8:
        format = IMAGE_GREY | IMAGE_DEPTH_8;
        break;
    case 24:
        format = IMAGE_RGB | IMAGE_DEPTH_8;
        break;
    case 16:
        format = IMAGE_GREY | IMAGE_DEPTH_16;
        break;
    case 32:
        format = IMAGE_CMYK | IMAGE_DEPTH_8;
        break;
    }
    if (bottom_first)
        format |= IMAGE_BOTTOMFIRST;
    // Rounds the bits of a row up to whole bytes: 33 pixels of 24 bits give 99, where the bitmap
    // in the metafile needs 100. Multiplying in 64 bits keeps wide images from overflowing.
    if (raster == 0)
        raster = static_cast<uint32_t>(
            (static_cast<uint64_t>(w) * static_cast<uint32_t>(depth) + 7) / 8);
    ImagePtr img(image_new(w, h, raster, format));
    if (!img)
        return img;
    // Images of 16 and 32 bits get no pixels, since they are refused before their contents matter:
    // the loop leaves out 32, and no branch below applies to 16.
    for (uint32_t y = 0; y < h && depth <= 24; y++) {
        // y counts from the top whatever the storage order, so both orders describe the same
        // picture. With the bottom row first, row 0 of the picture is the last one in memory.
        unsigned char* row = img->image + (bottom_first ? h - 1 - y : y) * raster;
        for (uint32_t x = 0; x < w; x++) {
            uint32_t v = pattern(x, y);
            // Bits are only ever set here, so the image has to start out zeroed. The leftmost
            // pixel is the highest bit: x = 10 sets 0x20 in byte 1.
            if (depth == 1 && (v & 1))
                row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
            // The left pixel of each pair goes into the high half of the byte.
            if (depth == 4)
                row[x / 2] |= static_cast<unsigned char>((v & 15) << (x % 2 ? 0 : 4));
            if (depth == 8)
                row[x] = static_cast<unsigned char>(v);
            if (depth == 24) {
                // The products are cut to a byte: v = 100 gives 100, 44 and 188. Three different
                // values make a swap of the channels visible.
                row[3 * x] = static_cast<unsigned char>(v);
                row[3 * x + 1] = static_cast<unsigned char>(3 * v);
                row[3 * x + 2] = static_cast<unsigned char>(7 * v);
            }
        }
    }
    return img;
}

// Pixel x of a bitmap row as the metafile stores it: an index, or 0xRRGGBB from B, G, R.
uint32_t dib_pixel(const std::string& bits, size_t row_at, int depth, uint32_t x) {
    // Goes through at(), so a row reaching past the end of the file throws instead of giving a
    // chance value.
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bits.at(row_at + i)); };
    switch (depth) {
    case 1:
        return (byte(x / 8) >> (7 - x % 8)) & 1;
    case 4:
        return (byte(x / 2) >> (x % 2 ? 0 : 4)) & 15;
    case 8:
        return byte(x);
    default:
        return (byte(3 * x + 2) << 16) | (byte(3 * x + 1) << 8) | byte(3 * x);
    }
}

// Gives pattern() in the form dib_pixel returns, so the two compare directly. At 24 bits v = 100
// becomes 0x642CBC, red in the high byte.
uint32_t expected_pixel(int depth, uint32_t x, uint32_t y) {
    uint32_t v = pattern(x, y);
    switch (depth) {
    case 1:
        return v & 1;
    case 4:
        return v & 15;
    case 8:
        return v;
    default:
        return (v << 16) | (((3 * v) & 0xFF) << 8) | ((7 * v) & 0xFF);
    }
}

// One strip of the picture: its height, and the window row where its top edge goes.
struct Band {
    uint32_t rows, dest_y;
};

// Walks a metafile written by write_metafile and checks it against the picture drawn in the
// box (box.llx, top row top) of wx x wy pixels. Returns the bands found.
std::vector<Band> check_metafile(const std::string& mf, int depth, uint32_t wx, uint32_t wy,
                                 uint32_t box_llx, uint32_t box_top) {
    std::vector<Band> bands;
    EXPECT_GE(mf.size(), 18u + 10 + 10 + 6);
    // 44 bytes are the file header of 18, two window records of 10 and the end record of 6. With
    // fewer, the fixed offsets below would lie outside the file.
    if (mf.size() < 44)
        return bands;
    EXPECT_EQ(get16(mf, 0), 1);
    EXPECT_EQ(get16(mf, 2), 9);
    EXPECT_EQ(get16(mf, 4), 0x0300);
    // Sizes in a metafile count 16-bit words, hence the factor of 2 here and in the walk.
    EXPECT_EQ(2ull * get32(mf, 6), mf.size()) << "size field against the bytes written";
    EXPECT_EQ(get16(mf, 10), 0);
    EXPECT_EQ(get16(mf, 16), 0);
    // Compared at the end with the longest record met. The walk skips the two window records,
    // which doesn't matter because they are 5 words long and a band record is longer.
    const uint32_t maxrec = get32(mf, 12);
    // Window origin 0 0 and extent wy wx.
    EXPECT_EQ(mf.substr(18, 10), le32(5) + le16(0x020B) + le16(0) + le16(0));
    EXPECT_EQ(mf.substr(28, 10), le32(5) + le16(0x020C) + le16(wy) + le16(wx));
    const uint32_t palcount = depth <= 8 ? 1u << depth : 0;
    // A bitmap row is padded to a multiple of 4 bytes, while activewidth counts the bytes that
    // hold pixels. At 1 bit and 10 pixels these are 4 and 2.
    const size_t bytewidth = ((static_cast<size_t>(wx) * static_cast<size_t>(depth) + 31) / 32) * 4;
    const size_t activewidth = (static_cast<size_t>(wx) * static_cast<size_t>(depth) + 7) / 8;
    // The first band record follows the 18-byte header and the two 10-byte window records.
    size_t at = 38;
    uint32_t largest = 0, rows_seen = 0;
    // Size and function code take 6 bytes, so a record is read only if that much is left.
    while (at + 6 <= mf.size()) {
        const uint32_t words = get32(mf, at);
        const uint16_t func = get16(mf, at + 4);
        largest = std::max(largest, words);
        if (func == 0) {
            EXPECT_EQ(words, 3u);
            EXPECT_EQ(at + 6, mf.size()) << "end record is not the last";
            break;
        }
        EXPECT_EQ(func, 0x0F43);
        // A wrong function or a record longer than the rest of the file ends the walk, because the
        // fields below would then be read from the wrong places.
        if (func != 0x0F43 || at + 2ull * words > mf.size())
            break;
        EXPECT_EQ(get32(mf, at + 6), 0x00CC0020u);
        EXPECT_EQ(get16(mf, at + 10), 0);
        // The same height and width must appear for the source and for the destination, so the
        // band is drawn without scaling.
        const uint32_t r = get16(mf, at + 12);
        EXPECT_EQ(get16(mf, at + 14), wx);
        EXPECT_EQ(get32(mf, at + 16), 0u); // source y and x
        EXPECT_EQ(get16(mf, at + 20), r);
        EXPECT_EQ(get16(mf, at + 22), wx);
        const uint32_t dest_y = get16(mf, at + 24);
        EXPECT_EQ(get16(mf, at + 26), 0);
        bands.push_back({r, dest_y});
        // 14 words of record fields come before the 40-byte bitmap header, the palette and the
        // rows. For 100 x 50 at 24 bits this is 14 + (40 + 300 * 50) / 2 = 7534. Each band carries
        // its own palette.
        EXPECT_EQ(words, 14 + (40 + 4 * palcount + bytewidth * r) / 2);
        EXPECT_LE(bytewidth * r, 64000u);
        const size_t bmi = at + 28;
        EXPECT_EQ(get32(mf, bmi), 40u);
        EXPECT_EQ(get32(mf, bmi + 4), wx);
        EXPECT_EQ(get32(mf, bmi + 8), r);
        EXPECT_EQ(get16(mf, bmi + 12), 1);
        EXPECT_EQ(get16(mf, bmi + 14), depth);
        EXPECT_EQ(get32(mf, bmi + 16), 0u);
        EXPECT_EQ(get32(mf, bmi + 32), palcount);
        // The band's rows, lowest first: DIB row j is window row dest_y + r - 1 - j.
        const size_t bits = bmi + 40 + 4 * palcount;
        for (uint32_t j = 0; j < r; j++) {
            const size_t row_at = bits + j * bytewidth;
            // For a band of 71 rows at 179, stored row 0 is window row 249 and stored row 70 is
            // row 179.
            const uint32_t y = dest_y + r - 1 - j;
            for (uint32_t x = 0; x < wx; x++)
                if (dib_pixel(mf, row_at, depth, x) !=
                    expected_pixel(depth, box_llx + x, box_top + y)) {
                    // One wrong pixel usually means many, so the first one is reported and the
                    // walk stops, leaving out the totals below.
                    ADD_FAILURE() << "band at " << dest_y << " row " << j << " x " << x;
                    return bands;
                }
            // Whole padding bytes must be FF. Unused bits in the last byte that holds pixels are
            // not compared.
            for (size_t i = activewidth; i < bytewidth; i++)
                EXPECT_EQ(static_cast<unsigned char>(mf[row_at + i]), 0xFF) << "padding";
        }
        rows_seen += r;
        at += 2ull * words;
    }
    // Pixels are checked only in bands that exist, so a missing band would show up here and
    // nowhere else in this walk.
    EXPECT_EQ(rows_seen, wy);
    EXPECT_EQ(largest, maxrec);
    return bands;
}

// Writes one metafile and reads it back. mf has to come from metafile_init for the same image and
// box. The writer's return value goes out through result, and the file is closed before it is read
// so that nothing is left in a buffer.
std::string write_to_file(const Scratch& s, IMAGE* img, CDSCBBOX box, const tagMFH& mf,
                          int* result) {
    std::string path = s.path("preview.wmf");
    GFile* f = gfile_open(path.c_str(), GFILE_WRITE_CREATE);
    EXPECT_NE(f, nullptr);
    *result = write_metafile(f, img, box, 72.0f, 72.0f, &mf);
    gfile_close(f);
    return read_file(path);
}

} // namespace

TEST(WriteMetafile, RecordsBandsAndPixelsForEveryDepth) {
    struct Case {
        const char* name;
        int depth;
        uint32_t w, h, raster; // raster 0: unpadded rows
        bool bottom_first;
        CDSCBBOX box;
        uint32_t size;           // expected header size in words, 0: not checked
        uint32_t maxrec;         // likewise
        // A band holds as many whole rows as fit in 64000 bytes, and bands run from the bottom up.
        // At 900 bytes a row that is 71 rows, so 250 rows split into 71, 71, 71 and 37, at 179,
        // 108, 37 and 0. At 4 bits, 2001 pixels take 1004 bytes, which gives 63 rows and then 7.
        std::vector<Band> bands; // expected, empty: not checked
    };
    // In the first case the largest record is 7534 words, and the file adds 9 for the header, 5 +
    // 5 for the window records and 3 for the end record, 7556 in all. In the last one 21333 pixels
    // take 63999 bytes, padded to exactly 64000, so each row needs a band to itself.
    const Case cases[] = {
        {"24-bit 100 x 50: one band",
         24,
         100,
         50,
         300,
         true,
         {0, 0, 100, 50},
         7556,
         7534,
         {{50, 0}}},
        {"24-bit 300 x 250: four bands",
         24,
         300,
         250,
         900,
         false,
         {0, 0, 300, 250},
         0,
         0,
         {{71, 179}, {71, 108}, {71, 37}, {37, 0}}},
        {"1-bit 10 wide: rows padded with FF", 1, 10, 7, 2, false, {0, 0, 10, 7}, 0, 0, {{7, 0}}},
        {"4-bit, bands repeat the palette",
         4,
         2001,
         70,
         0,
         true,
         {0, 0, 2001, 70},
         0,
         0,
         {{63, 7}, {7, 0}}},
        {"8-bit grey, unpadded odd rows", 8, 33, 9, 0, false, {0, 0, 33, 9}, 0, 0, {{9, 0}}},
        {"24-bit unpadded rows shorter than the bitmap's",
         24,
         33,
         5,
         0,
         true,
         {0, 0, 33, 5},
         0,
         0,
         {{5, 0}}},
        {"4-bit box cropped on every side", 4, 40, 30, 20, false, {3, 4, 31, 25}, 0, 0, {{21, 0}}},
        {"1-bit box cropped by odd bits", 1, 45, 12, 8, true, {5, 1, 44, 10}, 0, 0, {{9, 0}}},
        {"24-bit row of exactly 64000 bytes: one row a band",
         24,
         21333,
         3,
         0,
         false,
         {0, 0, 21333, 3},
         0,
         0,
         {{1, 2}, {1, 1}, {1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        ImagePtr img = make_image(c.depth, c.w, c.h, c.bottom_first, c.raster);
        ASSERT_TRUE(img);
        // A copy, because metafile_init takes a pointer it may write through. The window size
        // below is computed from the box as it stands after that call.
        CDSCBBOX box = c.box;
        tagMFH mf{};
        ASSERT_EQ(metafile_init(img.get(), &box, &mf), 0);
        if (c.size != 0) {
            EXPECT_EQ(mf.size, c.size);
            EXPECT_EQ(mf.maxrec, c.maxrec);
        }
        int result = -1;
        std::string file = write_to_file(s, img.get(), box, mf, &result);
        ASSERT_EQ(result, 0);
        // The size worked out beforehand must match what was really written, since a file header
        // that comes before the sections depends on it.
        EXPECT_EQ(file.size(), 2ull * mf.size);
        const uint32_t wx = static_cast<uint32_t>(box.urx - box.llx);
        const uint32_t wy = static_cast<uint32_t>(box.ury - box.lly);
        // The box counts y from the bottom and check_metafile from the top. In the 4-bit cropped
        // case a height of 30 and ury = 25 give top row 5, with 25 - 4 = 21 rows. Its llx of 3
        // starts in the middle of a byte, so the writer has to shift pixels.
        const uint32_t top = c.h - static_cast<uint32_t>(box.ury);
        std::vector<Band> bands =
            check_metafile(file, c.depth, wx, wy, static_cast<uint32_t>(box.llx), top);
        if (!c.bands.empty()) {
            // The number of bands must agree before the loop indexes the expected list.
            ASSERT_EQ(bands.size(), c.bands.size());
            for (size_t i = 0; i < bands.size(); i++) {
                EXPECT_EQ(bands[i].rows, c.bands[i].rows) << "band " << i;
                EXPECT_EQ(bands[i].dest_y, c.bands[i].dest_y) << "band " << i;
            }
        }
    }
}

TEST(WriteMetafile, PalettesAreTheImageColours) {
    struct Case {
        int depth;
        std::string first_entries; // blue, green, red, 0
    };
    // At 8 bits only the first three of the 256 entries are compared, enough to see that the grey
    // rises by 1 an entry.
    const Case cases[] = {
        {1, std::string("\xFF\xFF\xFF\0\0\0\0\0", 8)}, // native 1 bit: 1 is black
        {8, std::string("\0\0\0\0\1\1\1\0\2\2\2\0", 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        Scratch s;
        ImagePtr img = make_image(c.depth, 8, 2, false);
        CDSCBBOX box{0, 0, 8, 2};
        tagMFH mf{};
        ASSERT_EQ(metafile_init(img.get(), &box, &mf), 0);
        int result = -1;
        std::string file = write_to_file(s, img.get(), box, mf, &result);
        ASSERT_EQ(result, 0);
        // The palette of the first band starts at byte 106: 38 up to the band record, 28 of record
        // fields and 40 of bitmap header.
        EXPECT_EQ(file.substr(38 + 28 + 40, c.first_entries.size()), c.first_entries);
    }
}

TEST(MakeBmpInfo, ResolutionAndColours) {
    struct Case {
        int depth;
        float dpi;
        int32_t pels;
        uint32_t colours;
    };
    // Pixels per metre are the dpi divided by 0.0254 and cut off, not rounded: 72 gives 2834.6 and
    // so 2834, and 96 gives 3779.5 and so 3779. The colour count is 2 to the power of the depth,
    // or 0 at 24 bits, where there is no palette.
    const Case cases[] = {
        {1, 72.0f, 2834, 2}, {4, 300.0f, 11811, 16}, {8, 96.0f, 3779, 256}, {24, 72.0f, 2834, 0}};
    for (const Case& c : cases) {
        ImagePtr img = make_image(c.depth, 5, 3, false);
        tagBITMAP2 bmi{};
        // The function returns the structure it was given, so a caller can use it in an
        // expression.
        EXPECT_EQ(make_bmp_info(&bmi, img.get(), c.dpi, c.dpi), &bmi);
        EXPECT_EQ(bmi.biSize, 40u);
        EXPECT_EQ(bmi.biWidth, 5);
        EXPECT_EQ(bmi.biHeight, 3);
        EXPECT_EQ(bmi.biPlanes, 1);
        EXPECT_EQ(bmi.biBitCount, c.depth);
        EXPECT_EQ(bmi.biXPelsPerMeter, c.pels) << c.dpi;
        EXPECT_EQ(bmi.biYPelsPerMeter, c.pels);
        EXPECT_EQ(bmi.biClrUsed, c.colours);
        EXPECT_EQ(bmi.biClrImportant, c.colours);
    }
}

TEST(MakeEpsMetafile, HeaderAndSectionsInBothOrders) {
    for (int reverse : {0, 1}) {
        SCOPED_TRACE(reverse ? "reversed" : "normal");
        Scratch s;
        OpenDoc d(fixture("atend.eps"));
        ASSERT_EQ(d.result(), 0);
        // At 31 pixels a row is 93 bytes in the image and 96 in the metafile, so the writer has to
        // add padding here too.
        ImagePtr img = make_image(24, 31, 17, true);
        const CDSCBBOX box{10, 10, 200, 300};
        std::string out = s.path("out.eps");
        ASSERT_EQ(make_eps_metafile(d.doc(), img.get(), CDSCBBOX{0, 0, 31, 17}, &box, nullptr,
                                    72.0f, 72.0f, reverse, out.c_str()),
                  0)
            << d.log();
        std::string file = read_file(out);
        ASSERT_GE(file.size(), 30u);
        EXPECT_EQ(file.substr(0, 4), std::string("\xC5\xD0\xD3\xC6", 4));
        const uint32_t ps_begin = get32(file, 4), ps_length = get32(file, 8);
        const uint32_t wmf_begin = get32(file, 12), wmf_length = get32(file, 16);
        EXPECT_EQ(get32(file, 20), 0u);
        EXPECT_EQ(get32(file, 24), 0u);
        EXPECT_EQ(file.substr(28, 2), "\xFF\xFF");
        EXPECT_EQ(reverse ? wmf_begin : ps_begin, 30u);
        // The second section starts where the first ends, whichever of the two that is.
        EXPECT_EQ(reverse ? ps_begin : wmf_begin, 30u + (reverse ? wmf_length : ps_length));
        ASSERT_EQ(file.size(), 30ull + ps_length + wmf_length);
        std::string wmf = file.substr(wmf_begin, wmf_length);
        // The metafile's own size field and the length in the DOS EPS header are stored separately
        // and have to agree.
        EXPECT_EQ(2ull * get32(wmf, 6), wmf_length);
        // The preview box is the whole picture, so no offset is passed. The bands returned are not
        // needed, since the function reports mismatches itself.
        check_metafile(wmf, 24, 31, 17, 0, 0);

        std::string expected_ps = s.path("copy.ps");
        // Made with the same boxes as the call above, including the null one, or the sections
        // would differ. The copy stays in the output directory, which is why the listing below
        // names it.
        ASSERT_EQ(copy_eps(d.doc(), expected_ps.c_str(), &box, nullptr, 0, 0), 0);
        EXPECT_EQ(file.substr(ps_begin, ps_length), read_file(expected_ps));
        EXPECT_EQ(Scratch::listing(s.out()), (std::vector<std::string>{"copy.ps", "out.eps"}));
        EXPECT_TRUE(Scratch::temp_files(s.temp()).empty());
    }
}

TEST(MakeEpsMetafile, RefusedImagesMakeNoFile) {
    struct Case {
        const char* name;
        int depth;
        uint32_t w, h;
        const char* why;
    };
    // A row of 21334 pixels takes 64002 bytes, padded to 64004, so not even one row fits in a
    // band. The last two cases are one past the coordinate limit, and at 1 bit their rows of 1 and
    // 4096 bytes stay far below the 64000, so only that limit can refuse them.
    const Case cases[] = {
        {"16-bit grey", 16, 4, 4, "only 1, 4, 8 and 24 bits a pixel"},
        {"32-bit CMYK", 32, 4, 4, "only 1, 4, 8 and 24 bits a pixel"},
        {"24-bit row over 64000 bytes", 24, 21334, 1, "exceeds the 64000 bytes"},
        {"taller than 32767", 1, 8, 32768, "coordinates end at 32767"},
        {"wider than 32767", 1, 32768, 1, "coordinates end at 32767"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        OpenDoc d(fixture("atend.eps"));
        ASSERT_EQ(d.result(), 0);
        ImagePtr img = make_image(c.depth, c.w, c.h, false);
        ASSERT_TRUE(img);
        CDSCBBOX box{0, 0, static_cast<int>(c.w), static_cast<int>(c.h)};
        tagMFH mf{};
        EXPECT_EQ(metafile_init(img.get(), &box, &mf), -1);
        // The null file shows that the image is checked before any output, because a first write
        // would need a real file.
        EXPECT_EQ(write_metafile(nullptr, img.get(), box, 72.0f, 72.0f, &mf), -1);
        std::string out = s.path("out.eps");
        EXPECT_EQ(make_eps_metafile(d.doc(), img.get(), box, nullptr, nullptr, 72.0f, 72.0f, 0,
                                    out.c_str()),
                  -1);
        // The log must give the size of the image as well as the reason, which is looked for
        // separately below.
        EXPECT_NE(d.log().find("Can't write a metafile preview of " + std::to_string(c.w) + " x " +
                               std::to_string(c.h) + " pixels"),
                  std::string::npos)
            << d.log();
        EXPECT_NE(d.log().find(c.why), std::string::npos) << d.log();
        // Neither the output nor a temporary file may exist, so the refusal has to leave both
        // directories empty.
        EXPECT_TRUE(Scratch::listing(s.out()).empty());
        EXPECT_TRUE(Scratch::temp_files(s.temp()).empty());
    }
}
