// EPSI previews: the line layout (CR LF, "% " hex lines of at most 76 bytes, the header
// counting hex lines), the bits and grey levels decoded independently and compared with the
// picture the test drew, cropping by the device box, and whole EPSI files read back by the
// DSC parser and re-rendered by Ghostscript.
#include "eps_test_util.h"

#include <functional>

#include "app/gfile.h"
#include "bitmap/bitmap_read.h"
#include "eps/preview_epsi.h"
#include "image/image.h"

using namespace epstest;

namespace {

// The test picture: grey level (0 black .. 255 white) of pixel x, y counted from the top.
// Irregular enough that a row or bit offset shows.
unsigned char picture(uint32_t x, uint32_t y) {
    // Works out to black wherever x and y leave the same remainder modulo 5: (5, 0) gives 35 % 5 =
    // 0 and is black, while (1, 0) gives 2 and is white. Moving the picture by one row or column
    // shifts these diagonals. Only the two extreme levels occur, so one-bit layouts can hold the
    // picture without loss.
    if ((x * 7 + y * 3) % 5 == 0 || x == y)
        return 0;
    return 255;
}

// Grey picture with mid tones for the 8-bit previews.
unsigned char grey_picture(uint32_t x, uint32_t y) {
    // Neighbours differ by 37 across and 11 down, modulo 256, so pixel (7, 0) is 259 - 256 = 3. A
    // crop that is off by one pixel in either direction changes the values.
    return static_cast<unsigned char>((x * 37 + y * 11) % 256);
}

// The two one-bit layouts have opposite polarity, which tests inversion. Grey16 is the layout the
// writer is expected to refuse.
enum class Layout { Native1, Grey1, Grey8, Rgb24, Grey16 };

// The picture stored in one of the image layouts; bottom_first stores the bottom row first.
ImagePtr make_image(Layout layout, uint32_t w, uint32_t h, bool bottom_first,
                    const std::function<unsigned char(uint32_t, uint32_t)>& pix) {
    uint32_t raster = 0, format = 0;
    switch (layout) {
    case Layout::Native1:
        raster = (w + 7) / 8, format = IMAGE_NATIVE | IMAGE_DEPTH_1;
        break;
    case Layout::Grey1:
        raster = (w + 7) / 8, format = IMAGE_GREY | IMAGE_DEPTH_1;
        break;
    case Layout::Grey8:
        raster = w, format = IMAGE_GREY | IMAGE_DEPTH_8;
        break;
    case Layout::Rgb24:
        raster = 3 * w, format = IMAGE_RGB | IMAGE_DEPTH_8;
        break;
    case Layout::Grey16:
        raster = 2 * w, format = IMAGE_GREY | IMAGE_DEPTH_16;
        break;
    }
    // For example, 35 colour pixels take 105 bytes and get a raster of 108, whereas 40 grey pixels
    // stay at 40. A writer that steps by row width instead of raster drifts in the padded cases.
    raster = (raster + 3) & ~3u; // BMP-like padding, so raster and row width differ
    if (bottom_first)
        format |= IMAGE_BOTTOMFIRST;
    // The one-bit branches below only set bits and never clear them, so they depend on the new
    // image starting out zeroed.
    ImagePtr img(image_new(w, h, raster, format));
    for (uint32_t y = 0; y < h; y++) {
        // The picture functions count y from the top, so only the storage row is flipped: with h =
        // 24, picture row 0 goes to stored row 23.
        uint32_t stored = bottom_first ? h - 1 - y : y;
        unsigned char* row = img->image + stored * raster;
        for (uint32_t x = 0; x < w; x++) {
            unsigned char g = pix(x, y);
            switch (layout) {
            case Layout::Native1: // 1 = black
                // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
                if (g == 0)
                    row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
                break;
            case Layout::Grey1: // 1 = white
                if (g != 0)
                    row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
                break;
            case Layout::Grey8:
                row[x] = g;
                break;
            case Layout::Rgb24:
                // Equal red, green and blue keep the grey level at g after conversion, so the test
                // can predict the preview without knowing the channel weights.
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = g;
                break;
            case Layout::Grey16:
                row[2 * x] = row[2 * x + 1] = g;
                break;
            }
        }
    }
    return img;
}

std::string write_preview(const Scratch& s, IMAGE* img, CDSCBBOX box, int* result) {
    std::string path = s.path("preview.txt");
    GFile* f = gfile_open(path.c_str(), GFILE_WRITE_CREATE);
    EXPECT_NE(f, nullptr);
    *result = write_interchange(f, img, box);
    // The file has to be closed before it is read back, so that buffered output has reached it.
    gfile_close(f);
    return read_file(path);
}

// A preview section read back by hand.
struct Preview {
    // The header's last number counts hex lines, not picture rows; the two differ as soon as a row
    // needs more than one line.
    unsigned w = 0, h = 0, depth = 0, lines = 0;
    std::vector<std::string> hex_lines; // without "% " and CR LF
    std::vector<std::string> raw_lines; // whole lines with their CR LF
    // Stays empty after parse_preview and is filled by decode_rows, which needs the row width in
    // bytes that the caller works out.
    std::vector<std::vector<unsigned char>> rows;
    bool ended = false;
};

int hexval(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1; // lower case is not what this writer writes
}

Preview parse_preview(const std::string& text) {
    Preview p;
    size_t at = 0;
    std::vector<std::string> lines;
    while (at < text.size()) {
        // Only CR LF ends a line. A bare line feed stays inside its line and spoils the later
        // checks, and text without a final CR LF fails here and ends the loop.
        size_t eol = text.find("\r\n", at);
        EXPECT_NE(eol, std::string::npos) << "line without CR LF at " << at;
        if (eol == std::string::npos)
            break;
        lines.push_back(text.substr(at, eol - at));
        p.raw_lines.push_back(text.substr(at, eol + 2 - at));
        at = eol + 2;
    }
    EXPECT_FALSE(lines.empty());
    if (lines.empty())
        return p;
    EXPECT_EQ(
        sscanf(lines[0].c_str(), "%%%%BeginPreview: %u %u %u %u", &p.w, &p.h, &p.depth, &p.lines),
        4)
        << lines[0];
    p.ended = lines.back() == "%%EndPreview";
    // Leaves out the first and last lines, which are the header and the end marker. Writing the
    // bound as i + 1 avoids an unsigned wrap that size() - 1 would risk.
    for (size_t i = 1; i + 1 < lines.size(); i++) {
        EXPECT_EQ(lines[i].substr(0, 2), "% ");
        p.hex_lines.push_back(lines[i].substr(2));
    }
    return p;
}

// Splits the hex lines into rows of bwidth bytes, checking that every row starts a line.
void decode_rows(Preview& p, size_t bwidth) {
    // Rounds up at 35 bytes per line, which is 70 digits, or 74 characters with the prefix and CR
    // LF. A 300-pixel one-bit row is 38 bytes and takes 2 lines; 35 grey pixels fit exactly on
    // one.
    size_t per_row = (bwidth + 34) / 35;
    EXPECT_EQ(p.hex_lines.size(), p.h * per_row);
    // The count check above does not stop the function, so the bound keeps an incomplete last row
    // from being indexed.
    for (size_t r = 0; r + per_row <= p.hex_lines.size(); r += per_row) {
        std::string digits;
        for (size_t i = 0; i < per_row; i++)
            digits += p.hex_lines[r + i];
        EXPECT_EQ(digits.size(), 2 * bwidth);
        std::vector<unsigned char> row;
        for (size_t i = 0; i + 1 < digits.size(); i += 2) {
            int hi = hexval(digits[i]), lo = hexval(digits[i + 1]);
            EXPECT_TRUE(hi >= 0 && lo >= 0) << digits;
            row.push_back(static_cast<unsigned char>(hi * 16 + lo));
        }
        p.rows.push_back(row);
    }
}

} // namespace

TEST(WriteInterchange, LinesBitsAndGreyLevelsForEveryLayout) {
    struct Case {
        const char* name;
        Layout layout;
        bool bottom_first;
        uint32_t w, h;
        // Measured from the bottom left corner, with the upper right edges exclusive: {3, 2, 77,
        // 20} is 74 pixels wide and 18 high.
        CDSCBBOX box;        // device box asked for
        unsigned depth;      // expected preview depth
        const char* header;  // expected first line, without CR LF
        // Two characters of prefix plus two digits per byte. An 80-pixel one-bit row is 10 bytes
        // and gives 22, while a full line of 35 bytes gives 72.
        size_t hex_line_max; // longest hex line, "% " included
    };
    const Case cases[] = {
        {"80 wide 1 bit",
         Layout::Native1,
         false,
         80,
         24,
         {0, 0, 80, 24},
         1,
         "%%BeginPreview: 80 24 1 24",
         22},
        {"80 wide 1 bit bottom first",
         Layout::Native1,
         true,
         80,
         24,
         {0, 0, 80, 24},
         1,
         "%%BeginPreview: 80 24 1 24",
         22},
        {"300 wide 1 bit: two lines a row",
         Layout::Native1,
         true,
         300,
         100,
         {0, 0, 300, 100},
         1,
         "%%BeginPreview: 300 100 1 200",
         72},
        {"1-bit grey is inverted to 1 = black",
         Layout::Grey1,
         false,
         70,
         9,
         {0, 0, 70, 9},
         1,
         "%%BeginPreview: 70 9 1 9",
         20},
        {"1 bit cropped on every side",
         Layout::Native1,
         false,
         83,
         30,
         {3, 2, 77, 20},
         1,
         "%%BeginPreview: 74 18 1 18",
         22},
        {"8-bit grey",
         Layout::Grey8,
         false,
         40,
         6,
         {0, 0, 40, 6},
         8,
         "%%BeginPreview: 40 6 8 12",
         72},
        {"8-bit grey cropped, bottom first",
         Layout::Grey8,
         true,
         50,
         12,
         {5, 3, 41, 9},
         8,
         "%%BeginPreview: 36 6 8 12",
         72},
        {"24-bit colour becomes 8-bit grey",
         Layout::Rgb24,
         false,
         35,
         4,
         {0, 0, 35, 4},
         8,
         "%%BeginPreview: 35 4 8 4",
         72},
        {"box outside the image is the whole image",
         Layout::Native1,
         false,
         16,
         4,
         {-4, 0, 99, 4},
         1,
         "%%BeginPreview: 16 4 1 4",
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        // Only the 8-bit grey cases get mid tones. The colour case also expects depth 8 but uses
        // the black and white picture.
        auto pix = c.depth == 8 && c.layout == Layout::Grey8 ? grey_picture : picture;
        ImagePtr img = make_image(c.layout, c.w, c.h, c.bottom_first, pix);
        ASSERT_TRUE(img);
        int result = -1;
        std::string text = write_preview(s, img.get(), c.box, &result);
        ASSERT_EQ(result, 0);
        Preview p = parse_preview(text);
        EXPECT_EQ(p.raw_lines.front(), std::string(c.header) + "\r\n");
        EXPECT_TRUE(p.ended);
        EXPECT_EQ(p.hex_lines.size(), p.lines);
        size_t longest = 0;
        for (const std::string& line : p.raw_lines) {
            EXPECT_LE(line.size(), 76u) << line;
            // The header and the end marker have a second percent sign in place of the space, so
            // they do not count towards the longest hex line. The subtraction removes CR LF.
            if (line[0] == '%' && line[1] == ' ')
                longest = std::max(longest, line.size() - 2);
        }
        EXPECT_EQ(longest, c.hex_line_max);

        // The box clamped as the writer must: wholly outside means the whole image.
        CDSCBBOX box = c.box;
        // Only the horizontal edges are tested, because the boxes in the table all stay within the
        // image height. The box {-4, 0, 99, 4} on the 16 x 4 image becomes {0, 0, 16, 4}.
        if (box.llx < 0 || box.urx > static_cast<int>(c.w))
            box = {0, 0, static_cast<int>(c.w), static_cast<int>(c.h)};
        const uint32_t w = static_cast<uint32_t>(box.urx - box.llx);
        ASSERT_EQ(p.depth, c.depth);
        // One-bit rows are rounded up to whole bytes after cropping. A crop starting at column 3
        // cannot be copied bytewise: its first pixel has to move to the top bit of the first byte.
        size_t bwidth = c.depth == 1 ? (w + 7) / 8 : w;
        decode_rows(p, bwidth);
        ASSERT_EQ(p.rows.size(), static_cast<size_t>(box.ury - box.lly));
        // Box heights count upwards and rows count downwards. In the cropped case h = 30 and ury =
        // 20, so preview row 0 is picture row 10 and row 17 is picture row 27, which leaves out
        // the two rows below lly = 2.
        for (size_t r = 0; r < p.rows.size(); r++) {
            // Preview row r is picture row (counted from the top) h - ury + r.
            uint32_t y = c.h - static_cast<uint32_t>(box.ury) + static_cast<uint32_t>(r);
            for (uint32_t x = 0; x < w; x++) {
                unsigned char g = pix(x + static_cast<uint32_t>(box.llx), y);
                if (c.depth == 1) {
                    bool black = (p.rows[r][x / 8] >> (7 - x % 8)) & 1;
                    ASSERT_EQ(black, g == 0) << "row " << r << " x " << x;
                } else {
                    // Eight-bit previews are inverted, so that a higher value is darker, in line
                    // with 1 meaning black at one bit.
                    ASSERT_EQ(p.rows[r][x], 255 - g) << "row " << r << " x " << x;
                }
            }
        }
    }
}

// Fixes the complete text of a tiny preview, so polarity, digit case, spacing and line ends are
// all checked without the parsing helpers.
TEST(WriteInterchange, BlackIsFFWhiteIs00AtEightBits) {
    Scratch s;
    ImagePtr img = make_image(Layout::Grey8, 2, 1, false,
                              [](uint32_t x, uint32_t) -> unsigned char { return x ? 255 : 0; });
    int result = -1;
    std::string text = write_preview(s, img.get(), CDSCBBOX{0, 0, 2, 1}, &result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(text, "%%BeginPreview: 2 1 8 1\r\n% FF00\r\n%%EndPreview\r\n");
}

TEST(WriteInterchange, UnconvertibleImageWritesNothing) {
    Scratch s;
    ImagePtr img = make_image(Layout::Grey16, 8, 2, false, picture);
    // Starts as success, so the expected -1 can only come from the writer. The empty text shows
    // that the image is turned down before even the header line is written.
    int result = 0;
    std::string text = write_preview(s, img.get(), CDSCBBOX{0, 0, 8, 2}, &result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(text, "");
}

TEST(MakeEpsInterchange, ReplacesThePreviewAndReadsBackAsInterchange) {
    Scratch s;
    OpenDoc d(fixture("epsi_two_pages.eps"));
    ASSERT_EQ(d.result(), 0);
    // The fixture must already carry a preview; otherwise the checks for a single, replaced
    // preview would prove nothing.
    ASSERT_EQ(d.doc()->dsc->preview, CDSC_PREVIEW_INTERCHANGE);
    ImagePtr img = make_image(Layout::Native1, 20, 10, true, picture);
    const CDSCBBOX box{0, 0, 20, 10};
    const CDSCFBBOX fine{0.25f, 0.0f, 19.5f, 10.0f};
    std::string out = s.path("out.eps");
    ASSERT_EQ(make_eps_interchange(d.doc(), img.get(), box, &box, &fine, out.c_str()), 0)
        << d.log();
    std::string file = read_file(out);
    // The comment lines end in LF alone while the preview brings its own CR LF. The fine box is
    // printed with three decimals, so 0.25 becomes 0.250.
    const std::string head = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 10\n"
                             "%%HiResBoundingBox: 0.250 0.000 19.500 10.000\n%%Pages: 2\n"
                             "%%EndComments\n%%BeginPreview: 20 10 1 10\r\n";
    EXPECT_EQ(file.substr(0, head.size()), head);
    size_t first = file.find("%%BeginPreview");
    EXPECT_EQ(file.find("%%BeginPreview", first + 1), std::string::npos) << "second preview";
    EXPECT_EQ(file.find("%FFFFF0"), std::string::npos) << "old preview kept";
    EXPECT_EQ(file.find("%%Page: 2 2"), std::string::npos) << "second page kept";
    EXPECT_NE(file.find("%%BeginProlog\n/r {"), std::string::npos);

    OpenDoc back(out);
    ASSERT_EQ(back.result(), 0) << back.log();
    const CDSC* dsc = back.doc()->dsc;
    EXPECT_EQ(dsc->preview, CDSC_PREVIEW_INTERCHANGE);
    // The offsets found by the parser must enclose exactly the bytes that write_interchange
    // produces on its own for the same image and box, from the header to the end marker with its
    // CR LF.
    EXPECT_EQ(file.substr(dsc->beginpreview, dsc->endpreview - dsc->beginpreview), [&] {
        int r = -1;
        return write_preview(s, img.get(), box, &r);
    }());
    ASSERT_NE(dsc->bbox, nullptr);
    EXPECT_EQ(dsc->bbox->urx, 20);
    // Ghostscript must measure the same drawn area as in the source file, so changing the preview
    // and dropping the second page leaves the first page's marks where they were.
    EXPECT_EQ(gs_bbox(out), gs_bbox(fixture("epsi_two_pages.eps")));
    EXPECT_TRUE(Scratch::temp_files(s.temp()).empty());
}

// One case fails because of the document although the image is usable, the other because of a
// 16-bit image although the document is accepted. Both must return -1 and leave the output and
// temporary directories clear.
TEST(MakeEpsInterchange, RefusedInputsLeaveNothingBehind) {
    struct Case {
        const char* fixture;
        bool good_image;
        const char* message; // expected in the log, or "" for none
    };
    const Case cases[] = {
        {"dcs2_multi.eps", true, "Can't add an interchange preview to DCS 2.0 document"},
        {"atend.eps", false, "Can't write an interchange preview of this image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        Scratch s;
        OpenDoc d(fixture(c.fixture));
        ASSERT_EQ(d.result(), 0);
        ImagePtr img =
            make_image(c.good_image ? Layout::Native1 : Layout::Grey16, 10, 10, false, picture);
        std::string out = s.path("out.eps");
        EXPECT_EQ(make_eps_interchange(d.doc(), img.get(), CDSCBBOX{0, 0, 10, 10}, nullptr, nullptr,
                                       out.c_str()),
                  -1);
        // An empty message would match any log, since searching for an empty string succeeds at
        // position 0.
        EXPECT_NE(d.log().find(c.message), std::string::npos) << d.log();
        EXPECT_TRUE(Scratch::listing(s.out()).empty());
        EXPECT_TRUE(Scratch::temp_files(s.temp()).empty());
    }
}
