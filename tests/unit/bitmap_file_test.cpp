// The one bitmap entry: the first bytes pick the reader, a refused file comes back with what it
// looked like and the reader's reason, and the one message names the file and that reason.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace std::string_literals;

#include "bitmap/bitmap_read.h"
#include "raster_helpers.h"

namespace {

using namespace raster_test;

TEST(BitmapFile, FirstBytesPickTheKind) {
    // The rows sit on both sides of each limit: P1 to P7 are taken but P0 and P8 are not, and a
    // lone "B" or "P" or three bytes of the PNG signature are too little to decide.
    const struct {
        std::string head;
        BITMAP_KIND kind;
    } cases[] = {
        {"BM", BITMAP_BMP},      {"BMxxxxxx", BITMAP_BMP},
        {"B", BITMAP_NONE},      {"P1\n", BITMAP_PNM},
        {"P6", BITMAP_PNM},      {"P7\nWIDTH", BITMAP_PNM},
        {"P0", BITMAP_NONE},     {"P8", BITMAP_NONE},
        {"P", BITMAP_NONE},      {"\x89PNG\r\n\x1a\n", BITMAP_PNG},
        {"\x89PN", BITMAP_NONE}, {"%!PS-Adobe-3.0", BITMAP_NONE},
        {"", BITMAP_NONE},
    };
    for (const auto& c : cases) {
        const auto* p = reinterpret_cast<const unsigned char*>(c.head.data());
        // The size goes along with the pointer, so the sniffer can tell where a short head ends,
        // down to the empty one.
        EXPECT_EQ(bitmap_sniff(p, c.head.size()), c.kind) << c.head;
    }
}

TEST(BitmapFile, EntryReadsEachKindAndSaysWhyNot) {
    ScratchDir dir;
    // 2 x 1 pixels: one red, one blue.
    const std::string ppm = std::string("P6\n2 1\n255\n") + "\xFF\0\0\0\0\xFF"s;
    const struct {
        const char* name;
        std::string data;
        BITMAP_KIND kind;
        bool ok;
        const char* why; // start of the reason for a refusal
    } cases[] = {
        {"ppm", ppm, BITMAP_PNM, true, ""},
        {"pam", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n\x80",
         BITMAP_PNM, true, ""},
        {"ppm maxval", "P6\n2 1\n65535\n" + std::string(12, '\0'), BITMAP_PNM, false,
         "its maxval is 65535; only 255 is read"},
        {"ppm short", "P6\n2 1\n255\n\xFF", BITMAP_PNM, false, "it is shorter than its header"},
        {"pam tuple",
         "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\n"
         "ENDHDR\nxx",
         BITMAP_PNM, false, "its tuple type \"GRAYSCALE_ALPHA\""},
        {"bmp short", "BM\x36\0\0\0"s, BITMAP_BMP, false, "it is too short for its headers"},
        {"text", "%!PS\n", BITMAP_NONE, false, ""},
        {"empty", "", BITMAP_NONE, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = dir.file("in");
        write_file(name, c.data);
        // Starts as a real kind, so the rows that expect BITMAP_NONE show that the call sets it
        // also when it refuses the file.
        BITMAP_KIND kind = BITMAP_BMP;
        BitmapWhy why;
        ImagePtr img = bitmap_file_to_image(name.c_str(), &kind, &why);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(img != nullptr, c.ok);
        // Only the start of the reason is compared, as long as the row gives it. An empty string
        // therefore accepts any reason, or none.
        EXPECT_EQ(std::string(why.text).substr(0, std::strlen(c.why)), c.why);
    }
    BITMAP_KIND kind = BITMAP_BMP;
    // A file that cannot be opened also resets the kind, and the reason may be left out by the
    // caller.
    EXPECT_EQ(bitmap_file_to_image(dir.file("missing").c_str(), &kind), nullptr);
    EXPECT_EQ(kind, BITMAP_NONE);
    // The reader's own answer, through the entry, is the same picture.
    write_file(dir.file("in.ppm"), ppm);
    ImagePtr img = bitmap_file_to_image(dir.file("in.ppm").c_str());
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->width, 2u);
    EXPECT_EQ(img->height, 1u);
    // One line of two pixels at three bytes each, so these six bytes are the whole picture.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(img->image), 6), "\xFF\0\0\0\0\xFF"s);
}

// Every reader through a library, on a picture made by ImageMagick and on every cut of it:
// the whole file reads, each cut is refused with a reason or gives the very same pixels, and,
// under the sanitizers, leaves nothing behind (libpng leaves by longjmp).
TEST(BitmapFile, LibraryReadersRefuseEveryCutCleanly) {
    ScratchDir dir;
    // The format is what the reader must deliver, not what the file holds: the 16-bit PNG with
    // alpha and the one with a palette both come out as 8-bit RGB, while CMYK stays CMYK.
    const struct {
        const char* name;
        std::vector<std::string> make; // ImageMagick arguments before the output name
        BITMAP_KIND kind;
        uint32_t format;
    } cases[] = {
        {"rgba16-interlaced.png",
         {"-size", "9x5", "gradient:red-blue", "-alpha", "set", "-channel", "A", "-evaluate", "set",
          "60%", "-depth", "16", "-interlace", "PNG"},
         BITMAP_PNG,
         IMAGE_RGB | IMAGE_DEPTH_8},
        {"palette.png",
         {"-size", "9x5", "gradient:red-blue", "-colors", "4"},
         BITMAP_PNG,
         IMAGE_RGB | IMAGE_DEPTH_8},
        {"grey.png",
         {"-size", "9x5", "gradient:", "-colorspace", "Gray"},
         BITMAP_PNG,
         IMAGE_GREY | IMAGE_DEPTH_8},
        {"lzw.tif",
         {"-size", "9x5", "gradient:red-blue", "-compress", "lzw"},
         BITMAP_TIFF,
         IMAGE_RGB | IMAGE_DEPTH_8},
        {"cmyk.tif",
         {"-size", "9x5", "gradient:red-blue", "-colorspace", "CMYK"},
         BITMAP_TIFF,
         IMAGE_CMYK | IMAGE_DEPTH_8},
        {"grey.tif",
         {"-size", "9x5", "gradient:", "-colorspace", "Gray", "-depth", "8"},
         BITMAP_TIFF,
         IMAGE_GREY | IMAGE_DEPTH_8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = dir.file(c.name);
        // Builds the command as the program, the arguments of the row and then the output name,
        // whose extension tells ImageMagick the file type.
        std::vector<std::string> args{"convert"};
        args.insert(args.end(), c.make.begin(), c.make.end());
        args.push_back(whole);
        ASSERT_EQ(run(args, dir).status, 0);
        BITMAP_KIND kind = BITMAP_NONE;
        ImagePtr img = bitmap_file_to_image(whole.c_str(), &kind);
        // The whole file must read first, as its pixels are what each cut is measured against
        // below.
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(img->width, 9u);
        EXPECT_EQ(img->height, 5u);
        EXPECT_EQ(img->format, c.format);
        const std::string data = read_file(whole);
        const std::string cut = dir.file(std::string("cut-") + c.name);
        // From the empty file to one byte short of the whole. The picture has only 45 pixels,
        // which keeps the number of cuts small.
        for (size_t n = 0; n < data.size(); n++) {
            write_file(cut, data.substr(0, n));
            BitmapWhy why;
            ImagePtr part = bitmap_file_to_image(cut.c_str(), nullptr, &why);
            if (part) {
                // Only a cut that loses nothing of the picture may still read (a TIFF can end
                // with tag values the reader does not need): then it reads the same.
                ASSERT_EQ(part->format, img->format) << n;
                // The sizes must agree before the pixels are compared, or memcmp could read behind
                // the smaller picture. An assertion is used so that the loop does not go on to it.
                ASSERT_EQ(part->height * part->raster, img->height * img->raster) << n;
                EXPECT_EQ(std::memcmp(part->image, img->image, img->height * img->raster), 0)
                    << n << " of " << data.size() << " bytes";
            } else if (n >= BITMAP_SNIFF_LENGTH) {
                EXPECT_NE(why.text[0], '\0') << n;
            }
        }
    }
}

TEST(BitmapFile, JpegHeaderAndEveryCut) {
    ScratchDir dir;
    const struct {
        const char* name;
        std::vector<std::string> make;
        // The expected header values: grey has one component, CMYK four. Of these files only the
        // CMYK one is reported as inverted, and only the one made with -interlace JPEG as
        // progressive.
        int components;
        bool inverted, progressive;
    } cases[] = {
        {"rgb.jpg", {"-size", "16x8", "gradient:red-blue"}, 3, false, false},
        {"grey.jpg", {"-size", "16x8", "gradient:", "-colorspace", "Gray"}, 1, false, false},
        {"cmyk.jpg", {"-size", "16x8", "gradient:red-blue", "-colorspace", "CMYK"}, 4, true, false},
        {"progressive.jpg",
         {"-size", "16x8", "gradient:red-blue", "-interlace", "JPEG"},
         3,
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = dir.file(c.name);
        std::vector<std::string> args{"convert"};
        args.insert(args.end(), c.make.begin(), c.make.end());
        args.push_back(whole);
        ASSERT_EQ(run(args, dir).status, 0);
        EXPECT_EQ(bitmap_file_kind(whole.c_str()), BITMAP_JPEG);
        JPEG_FILE jpeg;
        ASSERT_EQ(jpegfile_read(whole.c_str(), &jpeg), 0);
        EXPECT_EQ(jpeg.width, 16u);
        EXPECT_EQ(jpeg.height, 8u);
        EXPECT_EQ(jpeg.components, c.components);
        EXPECT_EQ(jpeg.inverted, c.inverted);
        EXPECT_EQ(jpeg.progressive, c.progressive);
        const std::string data = read_file(whole);
        // The reader keeps the file byte for byte, as it was on disk, and not decoded pixels.
        EXPECT_EQ(std::string(jpeg.data.begin(), jpeg.data.end()), data);
        const std::string cut = dir.file(std::string("cut-") + c.name);
        for (size_t n = 0; n < data.size(); n++) {
            write_file(cut, data.substr(0, n));
            // New for each cut, so neither the data nor the reason of the cut before can make this
            // one pass.
            JPEG_FILE part;
            BitmapWhy why;
            // Stricter than the test above: no cut may be accepted, not even one that lacks only
            // the last byte, so reading a complete header is not enough. A reason is required from
            // the empty file on.
            EXPECT_EQ(jpegfile_read(cut.c_str(), &part, &why), -1) << n;
            EXPECT_NE(why.text[0], '\0') << n;
        }
    }
}

} // namespace
