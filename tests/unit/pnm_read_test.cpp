// Portable anymap reader: files from Ghostscript, netpbm and ImageMagick against an independent
// decoding of the same picture, and malformed headers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "bitmap/bitmap_read.h"
#include "image/image.h"
#include "raster_helpers.h"

namespace {

using namespace raster_test;

// Neither size is a multiple of 8. A one-bit row of 29 pixels takes 4 bytes with 3 spare bits and
// a colour row takes 87 bytes, so rounding a row wrongly or swapping width and height shows up in
// the comparisons.
constexpr int W = 29, H = 35;

// The raw samples of an image stored top-first with rows of raster bytes.
std::string samples(const IMAGE* img) {
    // Takes the bytes as they lie in memory, row padding included. Comparing the result with file
    // data therefore also requires the reader to keep its rows as tight as the file's.
    return std::string(reinterpret_cast<const char*>(img->image),
                       static_cast<size_t>(img->raster) * img->height);
}

// Bytes of a raw P4/P5/P6 file after its header (as netpbm writes: magic, size, maxval lines).
std::string raw_data(const std::string& file, int header_lines) {
    // Steps past one line feed per header line. Comment lines are skipped without being counted:
    // for "P4\n# x\n29 35\n" and a count of 2, pos goes 3, then 7 past the comment, then 13, where
    // the data starts.
    size_t pos = 0;
    for (int i = 0; i < header_lines; i++) {
        pos = file.find('\n', pos) + 1;
        while (file[pos] == '#')
            pos = file.find('\n', pos) + 1;
    }
    return file.substr(pos);
}

// Holds the three raw renderings of one page. They give the expected samples and also serve as
// input for the netpbm and ImageMagick conversions, so each converted file must decode to the same
// bytes as its source.
struct Rendered {
    ScratchDir dir;
    std::string pbm, pgm, ppm;
    Rendered() {
        pbm = dir.file("page.pbm");
        pgm = dir.file("page.pgm");
        ppm = dir.file("page.ppm");
        gs_render(dir, test_page_ps(), "pbmraw", W, H, pbm);
        gs_render(dir, test_page_ps(), "pgmraw", W, H, pgm);
        gs_render(dir, test_page_ps(), "ppmraw", W, H, ppm);
    }
};

TEST(PnmRead, RawAndPlainFilesFromGhostscriptNetpbmAndImageMagick) {
    Rendered r;
    // The expected bytes are cut out by raw_data, not by the reader under test, so a fault in the
    // reader cannot hide in both sides of the comparison. A bitmap header has no maxval line,
    // hence 2 lines here and 3 for the others.
    const std::string want_bits = raw_data(read_file(r.pbm), 2);
    const std::string want_grey = raw_data(read_file(r.pgm), 3);
    const std::string want_rgb = raw_data(read_file(r.ppm), 3);
    // Catches a failed rendering or a wrongly cut header before the cases run: 4 bytes x 35 rows
    // is 140, and 3 x 29 x 35 is 3045.
    ASSERT_EQ(want_bits.size(), size_t(4 * H));
    ASSERT_EQ(want_rgb.size(), size_t(3 * W * H));
    const struct {
        const char* name;
        // For a converted file, the first entry is the program, the second names the source
        // rendering, and anything after that is passed as extra arguments to convert.
        std::vector<std::string> make; // a command writing "out", or empty for Ghostscript
        const char* device;
        uint32_t format;
        const std::string* want;
    } cases[] = {
        {"gs pbmraw", {}, "pbmraw", 0x101, &want_bits},
        {"gs pgmraw", {}, "pgmraw", 0x802, &want_grey},
        {"gs ppmraw", {}, "ppmraw", 0x804, &want_rgb},
        {"gs pbm plain", {}, "pbm", 0x101, &want_bits},
        {"gs pgm plain", {}, "pgm", 0x802, &want_grey},
        {"gs ppm plain", {}, "ppm", 0x804, &want_rgb},
        {"gs pnm", {}, "pnm", 0x804, &want_rgb},
        {"netpbm plain pbm", {"pnmtoplainpnm", "PBM"}, nullptr, 0x101, &want_bits},
        {"netpbm plain pgm", {"pnmtoplainpnm", "PGM"}, nullptr, 0x802, &want_grey},
        {"netpbm plain ppm", {"pnmtoplainpnm", "PPM"}, nullptr, 0x804, &want_rgb},
        {"netpbm pam grey", {"pamtopam", "PGM"}, nullptr, 0x802, &want_grey},
        {"netpbm pam rgb", {"pamtopam", "PPM"}, nullptr, 0x804, &want_rgb},
        {"netpbm pam black and white", {"pamtopam", "PBM"}, nullptr, 0x101, &want_bits},
        {"ImageMagick plain ppm",
         {"convert", "PPM", "-compress", "none"},
         nullptr,
         0x804,
         &want_rgb},
        {"ImageMagick raw pgm", {"convert", "PGM"}, nullptr, 0x802, &want_grey},
    };
    for (const auto& c : cases) {
        const std::string out = r.dir.file("out.pnm");
        // The device has to be tested first: Ghostscript cases have an empty make, and the other
        // branch reads make[1] and make[0].
        if (c.device) {
            ASSERT_EQ(gs_render(r.dir, test_page_ps(), c.device, W, H, out).status, 0) << c.name;
        } else {
            const std::string& src = c.make[1] == "PBM"   ? r.pbm
                                     : c.make[1] == "PGM" ? r.pgm
                                                          : r.ppm;
            std::vector<std::string> args;
            if (c.make[0] == "convert") {
                args = {"convert", src};
                args.insert(args.end(), c.make.begin() + 2, c.make.end());
                args.push_back(out);
                // The explicit prefix decides ImageMagick's output format regardless of the .pnm
                // suffix, so this case really exercises a grey file.
                if (c.make[1] == "PGM")
                    args.back() = "pgm:" + out;
                ASSERT_EQ(run(args, r.dir).status, 0) << c.name;
            } else {
                // The netpbm programs are started with no file arguments; the source and output
                // files are handed to run instead.
                RunResult res = run({c.make[0]}, r.dir, src, out);
                ASSERT_EQ(res.status, 0) << c.name << res.out;
            }
        }
        IMAGE* img = pnmfile_to_image(out.c_str());
        ASSERT_NE(img, nullptr) << c.name;
        EXPECT_EQ(img->format, c.format) << c.name;
        EXPECT_EQ(img->width, uint32_t(W)) << c.name;
        EXPECT_EQ(img->height, uint32_t(H)) << c.name;
        // Comparing down to a bool keeps a mismatch from printing thousands of binary bytes.
        EXPECT_EQ(samples(img) == *c.want, true) << c.name;
        bitmap_image_free(img);
    }
}

// Checks the channel order of four-channel data. The left half of the 8 x 4 page is pure black and
// the right half pure cyan, so the set byte must be the last of each pixel on the left and the
// first on the right.
TEST(PnmRead, GhostscriptCmykPam) {
    ScratchDir dir;
    const std::string pam = dir.file("page.pam");
    ASSERT_EQ(gs_render(dir,
                        "%!PS\n0 0 0 1 setcmykcolor 0 0 4 4 rectfill\n"
                        "1 0 0 0 setcmykcolor 4 0 4 4 rectfill showpage\n",
                        "pam", 8, 4, pam)
                  .status,
              0);
    IMAGE* img = pnmfile_to_image(pam.c_str());
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->format, 0x808u);
    EXPECT_EQ(img->raster, 32u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(img->image), 8),
              std::string("\0\0\0\xFF\0\0\0\xFF", 8));
    // Byte 16 is pixel 4, the first one of the cyan half, so a shift by a single pixel would be
    // noticed.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(img->image) + 16, 4),
              std::string("\xFF\0\0\0", 4));
    bitmap_image_free(img);
}

TEST(PnmRead, HeadersAndData) {
    // Named for its pixel count: 3 x 2 pixels at 3 bytes each are 18 bytes. Grey cases use the
    // first 6, and the short one only 5.
    const std::string six(18, 'x');
    // Some accepted rows pin down exact sample handling. Plain grey 300 is kept modulo 256 as
    // 0x2C, and 08 is read as decimal 8. Ten plain bits 1010101011 pack to AA C0, with each row
    // starting on a new byte. PAM black and white has 1 for white, so the samples 0 1 0 1 1 1 1 1
    // 1 0 are inverted to 1010000001 and stored as A0 40.
    const struct {
        const char* name;
        std::string file;
        uint32_t format; // 0: refused
        uint32_t width, height, raster;
        std::string pixels;
    } cases[] = {
        {"raw colour with comment", "P6\n# made by hand\n3 2\n255\n" + six, 0x804, 3, 2, 9, six},
        {"CR LF lines", "P5\r\n3 2\r\n255\r\n" + six.substr(0, 6), 0x802, 3, 2, 3,
         six.substr(0, 6)},
        {"CR lines", "P5\r3 2\r255\r" + six.substr(0, 6), 0x802, 3, 2, 3, six.substr(0, 6)},
        {"maxval 65535", "P6\n3 2\n65535\n" + six + six, 0, 0, 0, 0, ""},
        {"maxval 15", "P5\n3 2\n15\n" + six.substr(0, 6), 0, 0, 0, 0, ""},
        {"all on the first line", "P6 3 2 255\n" + std::string(18, '\0'), 0, 0, 0, 0, ""},
        {"short raw data", "P5\n3 2\n255\n" + six.substr(0, 5), 0, 0, 0, 0, ""},
        {"huge raw in a small file", "P6\n100000 100000\n255\n" + std::string(1000, 'x'), 0, 0, 0,
         0, ""},
        {"huge plain in a small file", "P1\n100000 100000\n" + std::string(1000, '1'), 0, 0, 0, 0,
         ""},
        {"negative size", "P5\n-3 2\n255\n" + six, 0, 0, 0, 0, ""},
        {"zero width", "P5\n0 2\n255\n", 0, 0, 0, 0, ""},
        {"missing height", "P5\n3\n255\n" + six, 0, 0, 0, 0, ""},
        {"bad magic", "Q5\n3 2\n255\n" + six, 0, 0, 0, 0, ""},
        {"P8", "P8\n3 2\n255\n" + six, 0, 0, 0, 0, ""},
        {"plain bits with odd spacing", "P1\n# c\n10 2\n1 0 1 0\n\n1 0 1 0 1 1\t0000000001\r\n1",
         0x101, 10, 2, 2, std::string("\xAA\xC0\x00\x40", 4)},
        {"plain bits short", "P1\n10 2\n1010101011 000000000\n", 0, 0, 0, 0, ""},
        {"plain grey", "P2\n3 2\n255\n0 255 300\n 7\n08 9\n", 0x802, 3, 2, 3,
         std::string("\x00\xFF\x2C\x07\x08\x09", 6)},
        {"plain grey without final line feed", "P2\n3 2\n255\n0 255 300\n7\n8 9", 0, 0, 0, 0, ""},
        {"plain colour", "P3\n1 1\n255\n1 2 3\n", 0x804, 1, 1, 3, "\x01\x02\x03"},
        {"pam cmyk", "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n12345678",
         0x808, 2, 1, 8, "12345678"},
        {"pam cmyk without ENDHDR",
         "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\n12345678", 0, 0, 0, 0, ""},
        {"pam comments and unknown keys",
         "P7\n# hi\nWIDTH 1\nCOLOUR blue\n\tHEIGHT 1 \nDEPTH 1\nMAXVAL 255\n"
         "TUPLTYPE GRAYSCALE\nENDHDR\nZ",
         0x802, 1, 1, 1, "Z"},
        {"pam unknown tuple type",
         "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GREY\nENDHDR\nZ", 0, 0, 0, 0, ""},
        {"pam depth mismatch",
         "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\nZZZ", 0, 0, 0, 0,
         ""},
        {"pam bad number",
         "P7\nWIDTH x\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\nZ", 0, 0, 0, 0,
         ""},
        {"pam blank line",
         "P7\nWIDTH 1\n\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\nZ", 0, 0, 0, 0,
         ""},
        {"pam black and white packed",
         "P7\nWIDTH 10\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n" +
             std::string("\0\1\0\1\1\1\1\1\1\0", 10),
         0x101, 10, 1, 2, std::string("\xA0\x40", 2)},
        {"pam black and white short",
         "P7\nWIDTH 10\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n" +
             std::string(9, '\0'),
         0, 0, 0, 0, ""},
        {"empty file", "", 0, 0, 0, 0, ""},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        const std::string name = dir.file("t.pnm");
        write_file(name, c.file);
        // The time limit matters for the huge headers: 100000 x 100000 colour pixels would need
        // 30,000,000,000 bytes while the file holds about 1000. The reader must turn such a file
        // down without working through the claimed size.
        auto start = std::chrono::steady_clock::now();
        IMAGE* img = pnmfile_to_image(name.c_str());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.name;
        if (!c.format) {
            EXPECT_EQ(img, nullptr) << c.name;
            // EXPECT_EQ lets the test go on after a failure, so an image returned for a file that
            // should be refused is still released here.
            bitmap_image_free(img);
            continue;
        }
        ASSERT_NE(img, nullptr) << c.name;
        EXPECT_EQ(img->format, c.format) << c.name;
        EXPECT_EQ(img->width, c.width) << c.name;
        EXPECT_EQ(img->height, c.height) << c.name;
        EXPECT_EQ(img->raster, c.raster) << c.name;
        EXPECT_EQ(samples(img), c.pixels) << c.name;
        bitmap_image_free(img);
    }
    // A file that cannot be opened is reported in the same way as a malformed one, by a null
    // result.
    EXPECT_EQ(pnmfile_to_image(dir.file("missing.pnm").c_str()), nullptr);
}

} // namespace
