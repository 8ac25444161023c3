// DOS EPS files with TIFF and user-supplied previews: header offsets and lengths against the
// file, the TIFF as exiftool and tiffinfo see it, the PostScript as Ghostscript renders it,
// every kind of user preview in both section orders, and bad previews refused without leaving
// anything behind.
#include "eps_test_util.h"

#include <cstring>

#include "bitmap/bitmap_read.h"
#include "eps/copy.h"
#include "eps/preview_tiff.h"
#include "image/image.h"

using namespace epstest;

namespace {

// The six section fields of the DOS EPS header in file order, which lets check_layout fill them
// from one braced list. Each begin counts bytes from the start of the file, and both fields of an
// absent section are 0.
struct Layout {
    uint32_t ps_begin, ps_length, wmf_begin, wmf_length, tiff_begin, tiff_length;
};

// Reads the header back and checks that it describes the file exactly: sections without gaps,
// in the order asked for, ending at the end of the file, checksum FF FF.
Layout check_layout(const std::string& file, bool reverse, bool metafile) {
    // Zeroed so that a file too short for a header gives back empty sections. Callers can then
    // take substrings at 0 with length 0, or fail their own size check, without reading past the
    // end.
    Layout l{};
    EXPECT_GE(file.size(), 30u);
    if (file.size() < 30)
        return l;
    EXPECT_EQ(file.substr(0, 4), std::string("\xC5\xD0\xD3\xC6", 4));
    l = {get32(file, 4),  get32(file, 8),  get32(file, 12),
         get32(file, 16), get32(file, 20), get32(file, 24)};
    EXPECT_EQ(file.substr(28, 2), "\xFF\xFF");
    // From here on only the kind of preview asked for is looked at, so the order checks below
    // serve TIFF and metafile alike.
    uint32_t pv_begin = metafile ? l.wmf_begin : l.tiff_begin;
    uint32_t pv_length = metafile ? l.wmf_length : l.tiff_length;
    // The unused kind of preview must leave both its fields at 0. The sum covers the two with one
    // check.
    EXPECT_EQ(metafile ? l.tiff_begin + l.tiff_length : l.wmf_begin + l.wmf_length, 0u);
    // The section placed first starts right after the 30 header bytes, and the other starts where
    // it ends. With reverse set and a preview of 1000 bytes, the PostScript must begin at 1030.
    if (reverse) {
        EXPECT_EQ(pv_begin, 30u);
        EXPECT_EQ(l.ps_begin, 30 + pv_length);
    } else {
        EXPECT_EQ(l.ps_begin, 30u);
        EXPECT_EQ(pv_begin, 30 + l.ps_length);
    }
    // With the begins fixed above, this total rules out stray bytes after the second section.
    EXPECT_EQ(file.size(), 30u + l.ps_length + pv_length);
    return l;
}

// A 40 x 20 RGB picture: a red square on white with a blue bar, stored top row first.
IMAGE* test_picture() {
    // The raster of 120 is 40 pixels of 3 bytes, so rows carry no padding. The caller owns the
    // image and releases it with bitmap_image_free.
    IMAGE* img = image_new(40, 20, 120, IMAGE_RGB | IMAGE_DEPTH_8);
    for (uint32_t y = 0; y < img->height; y++)
        for (uint32_t x = 0; x < img->width; x++) {
            unsigned char* p = img->image + y * img->raster + 3 * x;
            // The square takes x and y from 5 to 14 and the bar rows 17 to 19, so they don't
            // overlap and each pixel has one plain colour. The bar lies at the bottom only, so a
            // picture turned upside down compares unequal, and red beside blue shows swapped
            // channels.
            bool red = x >= 5 && x < 15 && y >= 5 && y < 15;
            bool blue = y >= 17;
            p[0] = blue ? 0 : 255;
            p[1] = red || blue ? 0 : 255;
            p[2] = red ? 0 : 255;
        }
    return img;
}

// The pixels of an image file as binary PPM bytes, decoded by ImageMagick.
std::string ppm_of(const std::string& path) {
    // The depth of 8 fixes the PPM maximum at 255, the value ppm_of_image writes in its header.
    // Without it the two byte strings could differ for equal pixels.
    RunResult r = run({"convert", path, "-depth", "8", "ppm:-"}, false);
    EXPECT_EQ(r.status, 0) << path;
    return r.out;
}

// Builds the PPM straight from memory, to be compared as a string with what ppm_of gives. It needs
// 8-bit RGB with the top row first, as test_picture makes it. Only 3 * width bytes of each row are
// taken, so padding up to the raster stays out.
std::string ppm_of_image(const IMAGE* img) {
    std::string ppm =
        "P6\n" + std::to_string(img->width) + " " + std::to_string(img->height) + "\n255\n";
    for (uint32_t y = 0; y < img->height; y++)
        ppm.append(reinterpret_cast<const char*>(img->image + y * img->raster), 3 * img->width);
    return ppm;
}

// Lets exiftool find the preview by reading the header itself, which gives a second opinion on the
// offsets that check_layout reads. It serves for TIFF previews, not for metafiles.
std::string exiftool_preview(const std::string& path) {
    RunResult r = run({"exiftool", "-b", "-TIFFPreview", path}, false);
    EXPECT_EQ(r.status, 0);
    return r.out;
}

// What copy_eps gives for the document with the given boxes: the expected PostScript section.
std::string expected_copy(Doc* doc, const Scratch& s, const CDSCBBOX* bbox,
                          const CDSCFBBOX* hires) {
    // The copy is made in the same directory as the test's output and removed once read, because
    // the tests compare the listing of that directory exactly.
    std::string path = s.path("expected.ps");
    EXPECT_EQ(copy_eps(doc, path.c_str(), bbox, hires, 0, 0), 0);
    std::string bytes = read_file(path);
    std::filesystem::remove(path);
    return bytes;
}

} // namespace

TEST(MakeEpsTiff, HeaderTiffAndPostScriptForEveryVariantAndOrder) {
    // One setting of the TIFF writer together with the words tiffinfo must use for the result.
    struct Case {
        int tiff4;
        int packbits;
        const char* photometric; // what tiffinfo reports
        const char* compression;
    };
    const Case cases[] = {
        {1, 0, "min-is-black", "None"},
        {0, 0, "RGB color", "None"},
        {0, 1, "RGB color", "PackBits"},
    };
    // One picture serves all six passes, three variants in two orders, so make_eps_tiff must
    // neither free nor change it. The pixels to compare with are taken before the first call.
    IMAGE* img = test_picture();
    ASSERT_NE(img, nullptr);
    const std::string source_pixels = ppm_of_image(img);
    // The box differs from the picture's 40 x 20, so mixing up the preview box and the PostScript
    // box would show in the bounding box checks. The fractions in the finer box are exact in
    // binary and print exactly with three decimals: 10.25 becomes 10.250.
    const CDSCBBOX box{10, 10, 200, 300};
    const CDSCFBBOX fine{10.5f, 10.25f, 199.75f, 300.0f};
    for (const Case& c : cases)
        for (int reverse : {0, 1}) {
            SCOPED_TRACE(std::string(c.compression) + (c.tiff4 ? " tiff4" : " tiff6") +
                         (reverse ? " reversed" : " normal"));
            // A new directory for each pass, so that the listing at the end holds the files of
            // this pass alone.
            Scratch s;
            OpenDoc d(fixture("atend.eps"));
            ASSERT_EQ(d.result(), 0);
            std::string out = s.path("out.eps");
            // The first box picks the whole picture for the preview. The two pointers carry the
            // boxes for the PostScript section.
            ASSERT_EQ(make_eps_tiff(d.doc(), img, CDSCBBOX{0, 0, 40, 20}, &box, &fine, 72.0f, 72.0f,
                                    c.tiff4, c.packbits, reverse, out.c_str()),
                      0)
                << d.log();
            std::string file = read_file(out);
            Layout l = check_layout(file, reverse, false);
            // Ends the test here if the lengths don't add up, because the sections cut out next
            // depend on them.
            ASSERT_EQ(file.size(), 30u + l.ps_length + l.tiff_length);
            std::string ps = file.substr(l.ps_begin, l.ps_length);
            std::string tiff = file.substr(l.tiff_begin, l.tiff_length);
            // The PostScript section must be byte for byte what a plain copy with the same boxes
            // gives, so joining it to a preview changes nothing in it.
            EXPECT_EQ(ps, expected_copy(d.doc(), s, &box, &fine));
            EXPECT_NE(ps.find("%%HiResBoundingBox: 10.500 10.250 199.750 300.000\n"),
                      std::string::npos);

            EXPECT_EQ(exiftool_preview(out), tiff);
            EXPECT_NE(run({"file", "-b", out}).out.find("DOS EPS Binary File"), std::string::npos);
            std::string tiff_path = s.path("preview.tif");
            write_file(tiff_path, tiff);
            // The -D option makes tiffinfo read and decompress the image data as well as the tags,
            // so a damaged strip is noticed too.
            RunResult info = run({"tiffinfo", "-D", tiff_path});
            EXPECT_EQ(info.status, 0) << info.out;
            // tiffinfo can warn and still exit with 0, so its text is searched besides the status.
            EXPECT_EQ(info.out.find("Warning"), std::string::npos) << info.out;
            EXPECT_NE(info.out.find("Image Width: 40 Image Length: 20"), std::string::npos);
            EXPECT_NE(info.out.find(std::string("Photometric Interpretation: ") + c.photometric),
                      std::string::npos)
                << info.out;
            EXPECT_NE(info.out.find(std::string("Compression Scheme: ") + c.compression),
                      std::string::npos)
                << info.out;
            // The tiff4 variant turns the colour picture into a min-is-black one, so only the RGB
            // variants can be compared with the source pixels.
            if (!c.tiff4) {
                EXPECT_EQ(ppm_of(tiff_path), source_pixels);
            }

            std::string ps_path = s.path("section.ps");
            write_file(ps_path, ps);
            // The section is run as a file of its own, which shows that it is complete PostScript
            // without the header and the preview. The result must be the whole-number box passed
            // in.
            EXPECT_EQ(gs_bbox(ps_path), "10 10 200 300");
            // An exact list, so a leftover file of any name fails the test. The expected.ps made
            // above is already gone.
            EXPECT_EQ(Scratch::listing(s.out()),
                      (std::vector<std::string>{"out.eps", "preview.tif", "section.ps"}));
            EXPECT_TRUE(Scratch::temp_files(s.temp()).empty());
        }
    bitmap_image_free(img);
}

TEST(MakeEpsTiff, BitmapUserPreviewsGoThroughTheTiffWriter) {
    struct Case {
        const char* format; // ImageMagick output format of the user's file
        // The reader under test for this format. Both PNM formats go through the same one, once
        // with colour and once with grey input.
        IMAGE* (*reader)(const char*, BitmapWhy*);
    };
    const Case cases[] = {
        {"bmp3", bmpfile_to_image},
        {"ppm", pnmfile_to_image},
        {"pgm", pnmfile_to_image},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Scratch s;
        std::string user = s.path(std::string("user.") + c.format);
        // The gradient runs from top to bottom, so rows in the wrong order show. A 24-bit BMP row
        // of 30 pixels takes 90 bytes padded to 92, so a mistake over padding would shift the
        // rows.
        RunResult made = run({"convert", "-size", "30x12", "gradient:red-blue", "-type",
                              std::strcmp(c.format, "pgm") == 0 ? "Grayscale" : "TrueColor",
                              "-depth", "8", std::string(c.format) + ":" + user});
        ASSERT_EQ(made.status, 0) << made.out;
        IMAGE* img = c.reader(user.c_str(), nullptr);
        ASSERT_NE(img, nullptr);
        OpenDoc d(fixture("atend.eps"));
        ASSERT_EQ(d.result(), 0);
        std::string out = s.path("out.eps");
        // The document's own boxes are passed on here, since this test is about the preview.
        // PackBits is on and the PostScript comes first.
        ASSERT_EQ(make_eps_tiff(
                      d.doc(), img,
                      CDSCBBOX{0, 0, static_cast<int>(img->width), static_cast<int>(img->height)},
                      d.doc()->dsc->bbox, d.doc()->dsc->hires_bbox, 72.0f, 72.0f, 0, 1, 0,
                      out.c_str()),
                  0)
            << d.log();
        // The checks below read only the files, so the image can go now.
        bitmap_image_free(img);
        std::string tiff_path = s.path("preview.tif");
        write_file(tiff_path, exiftool_preview(out));
        // Both files are decoded by the same tool to the same form, which makes the comparison
        // independent of how either one stores its rows.
        EXPECT_EQ(ppm_of(tiff_path), ppm_of(user));
        RunResult info = run({"tiffinfo", "-D", tiff_path});
        EXPECT_NE(info.out.find("Compression Scheme: PackBits"), std::string::npos) << info.out;
    }
}

TEST(MakeEpsUser, EveryKindOfPreviewInBothOrders) {
    Scratch s;
    std::string tiff_ii = s.path("ii.tif");
    std::string tiff_mm = s.path("mm.tif");
    // Two TIFF files of the same picture that differ in byte order, since both the II and the MM
    // signature have to be recognised.
    ASSERT_EQ(run({"convert", "-size", "6x3", "xc:green", "-define", "tiff:endian=lsb",
                   "tiff:" + tiff_ii})
                  .status,
              0);
    ASSERT_EQ(run({"convert", "-size", "6x3", "xc:green", "-define", "tiff:endian=msb",
                   "tiff:" + tiff_mm})
                  .status,
              0);
    // Makes sure the byte order setting was obeyed. Otherwise the second case would just repeat
    // the first.
    ASSERT_EQ(read_file(tiff_mm).substr(0, 2), "MM");
    // The length is given because the bytes contain zeros, which would end a plain C string. What
    // follows the first bytes is filler, not metafile records: this test checks that the section
    // is copied, not that it can be drawn.
    std::string wmf = std::string("\x01\x00\x09\x00\x00\x03", 6) + std::string(100, 'w');
    std::string wmf_path = s.path("plain.wmf");
    write_file(wmf_path, wmf);
    // A placeable metafile of 1022 bytes: the header is dropped, 1000 bytes stay.
    std::string body = std::string("\x01\x00\x09\x00", 4) + std::string(996, 'p');
    // The dropped header is 22 bytes long, the 4 signature bytes and 18 more, and 22 + 1000 gives
    // 1022. Those 18 are filler, so the call has to succeed on the signature and the length.
    std::string placeable = std::string("\xD7\xCD\xC6\x9A", 4) + std::string(18, 'h') + body;
    ASSERT_EQ(placeable.size(), 1022u);
    std::string placeable_path = s.path("placeable.wmf");
    write_file(placeable_path, placeable);
    struct Case {
        std::string path;
        bool metafile;
        // The exact bytes expected in the preview section: the whole file, except for the
        // placeable metafile, which loses its header.
        std::string section;
    };
    const Case cases[] = {
        {tiff_ii, false, read_file(tiff_ii)},
        {tiff_mm, false, read_file(tiff_mm)},
        {wmf_path, true, wmf},
        {placeable_path, true, body},
    };
    OpenDoc d(fixture("epsi_two_pages.eps"));
    ASSERT_EQ(d.result(), 0);
    // Computed once for all eight passes, because neither the preview nor the order may affect the
    // PostScript.
    const std::string ps = expected_copy(d.doc(), s, d.doc()->dsc->bbox, d.doc()->dsc->hires_bbox);
    for (const Case& c : cases)
        for (int reverse : {0, 1}) {
            SCOPED_TRACE(c.path + (reverse ? " reversed" : " normal"));
            // Each pass writes over the file of the one before. If a longer old file were not cut
            // off, the size check in check_layout would fail.
            std::string out = s.path("out.eps");
            ASSERT_EQ(make_eps_user(d.doc(), c.path.c_str(), reverse, out.c_str()), 0) << d.log();
            std::string file = read_file(out);
            Layout l = check_layout(file, reverse, c.metafile);
            uint32_t begin = c.metafile ? l.wmf_begin : l.tiff_begin;
            uint32_t length = c.metafile ? l.wmf_length : l.tiff_length;
            EXPECT_EQ(file.substr(begin, length), c.section);
            EXPECT_EQ(file.substr(l.ps_begin, l.ps_length), ps);
            if (!c.metafile) {
                EXPECT_EQ(exiftool_preview(out), c.section);
            }
        }
    EXPECT_TRUE(Scratch::temp_files(s.temp()).empty());
}

TEST(MakeEpsUser, BadPreviewsAndOutputsAreRefusedLeavingNothing) {
    Scratch s;
    struct Case {
        std::string name;
        std::string bytes; // contents of the preview file; "-" for no file at all
        std::string message_format;
    };
    const std::string not_preview = "Preview file \"%s\" is not TIFF or Windows Metafile\n";
    // These sit just below what is accepted: three.bin lacks the fourth byte of the II signature,
    // and short.wmf has 4 + 17 = 21 bytes, one fewer than the placeable header.
    const Case cases[] = {
        {"empty.bin", "", not_preview},
        {"three.bin", "II*", not_preview},
        {"other.bin", "GIF89a and more", not_preview},
        {"short.wmf", std::string("\xD7\xCD\xC6\x9A", 4) + std::string(17, 'x'), not_preview},
        {"absent.tif", "-", "Can't open preview file \"%s\"\n"},
    };
    OpenDoc d(fixture("atend.eps"));
    ASSERT_EQ(d.result(), 0);
    std::string out = s.path("out.eps");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The input goes beside the temporary directory, outside the two directories that must be
        // found empty below.
        std::string path = s.temp() + "/../" + c.name;
        if (c.bytes != "-")
            write_file(path, c.bytes);
        EXPECT_EQ(make_eps_user(d.doc(), path.c_str(), 0, out.c_str()), -1);
        char message[512];
        snprintf(message, sizeof message, c.message_format.c_str(), path.c_str());
        // The message contains the path, which differs from case to case, so text logged for an
        // earlier case can't satisfy this one.
        EXPECT_NE(d.log().find(message), std::string::npos) << d.log();
        EXPECT_TRUE(Scratch::listing(s.out()).empty());
        EXPECT_TRUE(Scratch::temp_files(s.temp()).empty());
    }
    // An output in a directory that does not exist.
    std::string tiff = s.path("../good.tif");
    // Only the signature is right, which is enough to pass the test of the preview. The failure
    // that follows is then due to the output path.
    write_file(tiff, std::string("II*\0rest", 8));
    std::string bad_out = s.path("missing/out.eps");
    EXPECT_EQ(make_eps_user(d.doc(), tiff.c_str(), 0, bad_out.c_str()), -1);
    // The two functions word this message differently, here "EPS output file" and below "output
    // EPS file", so each search proves that its own call reported the error.
    EXPECT_NE(d.log().find("Can't open EPS output file \"" + bad_out + "\"\n"), std::string::npos);
    IMAGE* img = test_picture();
    EXPECT_EQ(make_eps_tiff(d.doc(), img, CDSCBBOX{0, 0, 40, 20}, nullptr, nullptr, 72.0f, 72.0f, 0,
                            1, 0, bad_out.c_str()),
              -1);
    EXPECT_NE(d.log().find("Can't open output EPS file \"" + bad_out + "\"\n"), std::string::npos);
    bitmap_image_free(img);
    EXPECT_TRUE(Scratch::listing(s.out()).empty());
    EXPECT_TRUE(Scratch::temp_files(s.temp()).empty());
}

TEST(MakeEpsUser, FailedPostScriptCopyLeavesNoOutputOrTemporaryFile) {
    Scratch s;
    std::string tiff = s.path("../good.tif");
    write_file(tiff, std::string("II*\0rest", 8));
    // The document vanishes after its scan, so copying its PostScript fails.
    std::string docpath = s.path("../gone.eps");
    write_file(docpath, read_file(fixture("crlf.eps")));
    // The scan has to succeed before the file is removed. In the other order the opening would
    // fail and the copying would not be reached.
    OpenDoc d(docpath);
    ASSERT_EQ(d.result(), 0);
    ASSERT_EQ(std::remove(docpath.c_str()), 0);
    std::string out = s.path("out.eps");
    // The preview comes first in this call and last in the next, so a failed copy is tried in both
    // section orders. The output directory itself is fine, so an out.eps could be left there.
    EXPECT_EQ(make_eps_user(d.doc(), tiff.c_str(), 1, out.c_str()), -1);
    IMAGE* img = test_picture();
    EXPECT_EQ(make_eps_tiff(d.doc(), img, CDSCBBOX{0, 0, 40, 20}, nullptr, nullptr, 72.0f, 72.0f, 0,
                            0, 0, out.c_str()),
              -1);
    bitmap_image_free(img);
    EXPECT_TRUE(Scratch::listing(s.out()).empty());
    EXPECT_TRUE(Scratch::temp_files(s.temp()).empty());
}
