// The one bitmap entry: the first bytes pick the reader, a refused file comes back with what it
// looked like and the reader's reason, and the one message names the file and that reason.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace std::string_literals;

#include "bitmap/bitmap_read.h"
#include "raster_helpers.h"

namespace {

using namespace raster_test;

TEST(BitmapFile, FirstBytesPickTheKind) {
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
        BITMAP_KIND kind = BITMAP_BMP;
        BitmapWhy why;
        ImagePtr img = bitmap_file_to_image(name.c_str(), &kind, &why);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(img != nullptr, c.ok);
        EXPECT_EQ(std::string(why.text).substr(0, std::strlen(c.why)), c.why);
    }
    BITMAP_KIND kind = BITMAP_BMP;
    EXPECT_EQ(bitmap_file_to_image(dir.file("missing").c_str(), &kind), nullptr);
    EXPECT_EQ(kind, BITMAP_NONE);
    // The reader's own answer, through the entry, is the same picture.
    write_file(dir.file("in.ppm"), ppm);
    ImagePtr img = bitmap_file_to_image(dir.file("in.ppm").c_str());
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->width, 2u);
    EXPECT_EQ(img->height, 1u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(img->image), 6), "\xFF\0\0\0\0\xFF"s);
}

} // namespace
