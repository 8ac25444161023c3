// The DOS EPS container: header bytes, the placeable metafile header, extraction of both
// sections byte for byte (checked by Ghostscript, file and tiffinfo), the clamping of device
// boxes and the left shift of preview rows.
#include "eps_test_util.h"

#include "eps/doseps.h"

using namespace epstest;

namespace {

// Writes the header through write_doseps_header() and reads the file back, so the tests compare
// the bytes on disk and not the structure in memory. gfile_close() has to come before the read, or
// buffered bytes could be missing.
std::string header_bytes(const CDSCDOSEPS& h) {
    Scratch s;
    std::string path = s.path("header.bin");
    GFile* f = gfile_open(path.c_str(), GFILE_WRITE_CREATE);
    write_doseps_header(&h, f);
    gfile_close(f);
    return read_file(path);
}

std::string metafile_header(const CDSCBBOX* bbox) {
    Scratch s;
    std::string path = s.path("mfh.bin");
    GFile* f = gfile_open(path.c_str(), GFILE_WRITE_CREATE);
    write_metafile_header(bbox, f);
    gfile_close(f);
    return read_file(path);
}

// The start of a Windows metafile (type 1, header of 9 words) and its end record; the
// extractor only looks at the first four bytes.
std::string wmf_bytes() {
    // The first part is 18 bytes, or 9 words; with the end record of 3 words the file has the 12
    // words that le32(12) declares.
    return std::string("\x01\x00\x09\x00\x00\x03", 6) + le32(12) + le16(0) + le32(3) + le16(0) +
           std::string("\x03\x00\x00\x00\x00\x00", 6);
}

// Needs the convert program. A failed run is reported here, and the caller checks that the result
// is not empty before it builds a file from it.
std::string make_tiff(const Scratch& s) {
    std::string path = s.path("picture.tif");
    RunResult r = run({"convert", "-size", "8x4", "xc:red", "-compress", "none", "tiff:" + path});
    EXPECT_EQ(r.status, 0) << r.out;
    return read_file(path);
}

// The placeable header expected for a box of width w and height h, packed by hand.
std::string placeable(uint16_t w, uint16_t h) {
    // The checksum is the exclusive or of the ten words before it; the zero words change nothing
    // and are left out. For 612 by 792: 0xCDD7 ^ 0x9AC6 is 0x5711, with 612 (0x264) 0x5575, with
    // 792 (0x318) 0x566D and with 72 (0x48) 0x5625.
    uint16_t sum = 0xCDD7 ^ 0x9AC6 ^ w ^ h ^ 72;
    return std::string("\xD7\xCD\xC6\x9A", 4) + le16(0) + le16(0) + le16(0) + le16(w) + le16(h) +
           le16(72) + le32(0) + le16(sum);
}

// An EPS of a 0 0 612 792 page (or without %%BoundingBox) to wrap in DOS EPS files.
std::string page_eps(bool with_box) {
    return std::string("%!PS-Adobe-3.0 EPSF-3.0\n") +
           (with_box ? "%%BoundingBox: 0 0 612 792\n" : "") +
           "%%EndComments\n0 0 moveto 612 792 lineto stroke\n%%EOF\n";
}

} // namespace

TEST(DosEpsHeader, BytesForBothSectionOrders) {
    struct Case {
        CDSCDOSEPS header;
        std::string bytes;
    };
    // The fields are start and length of the PostScript, the metafile and the TIFF section, then
    // the checksum. In the first case the TIFF section follows at 30 + 1000 = 1030, written 06 04
    // 00 00; in the second it comes first with 500 bytes and pushes the PostScript to 530, written
    // 12 02 00 00.
    const Case cases[] = {
        {{30, 1000, 0, 0, 1030, 500, 0xFFFF},
         std::string("\xC5\xD0\xD3\xC6\x1E\x00\x00\x00\xE8\x03\x00\x00", 12) +
             std::string(8, '\0') + std::string("\x06\x04\x00\x00\xF4\x01\x00\x00\xFF\xFF", 10)},
        {{530, 1000, 0, 0, 30, 500, 0xFFFF},
         std::string("\xC5\xD0\xD3\xC6\x12\x02\x00\x00\xE8\x03\x00\x00", 12) +
             std::string(8, '\0') + std::string("\x1E\x00\x00\x00\xF4\x01\x00\x00\xFF\xFF", 10)},
        // Only the low 16 bits of the checksum are written.
        {{30, 7, 37, 9, 0, 0, 0x12345678},
         doseps_header(30, 7, 37, 9, 0, 0).substr(0, 28) + std::string("\x78\x56", 2)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(header_bytes(c.header), c.bytes);
}

TEST(DosEpsHeader, PlaceableMetafileHeaderAndChecksum) {
    const CDSCBBOX letter{0, 0, 612, 792};
    const CDSCBBOX offset_box{100, 50, 300, 150};
    EXPECT_EQ(metafile_header(&letter), placeable(612, 792));
    // The header holds width and height, not corners: 100 50 300 150 gives 200 by 100 with the
    // left and top edge at 0. Without a box, A4 size, 595 by 842, is used.
    EXPECT_EQ(metafile_header(&offset_box), placeable(200, 100));
    EXPECT_EQ(metafile_header(nullptr), placeable(595, 842));
    EXPECT_EQ(metafile_header(nullptr).size(), METAFILE_HEADER_LENGTH);
}

TEST(DosEpsExtract, BothSectionsByteForByteInEitherOrder) {
    Scratch s;
    const std::string ps = read_file(fixture("atend.eps"));
    const std::string tiff = make_tiff(s);
    ASSERT_FALSE(tiff.empty());
    const auto ps_len = static_cast<uint32_t>(ps.size());
    const auto tiff_len = static_cast<uint32_t>(tiff.size());
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reversed" : "normal");
        CDSCDOSEPS h{30, ps_len, 0, 0, 30 + ps_len, tiff_len, 0xFFFF};
        // The TIFF section now starts right behind the 30-byte header and the PostScript after it;
        // the lengths stay as they are. The offsets must match the order in which the file is put
        // together below.
        if (reverse) {
            h.tiff_begin = 30;
            h.ps_begin = 30 + tiff_len;
        }
        std::string head = header_bytes(h);
        ASSERT_EQ(head, doseps_header(h.ps_begin, ps_len, 0, 0, h.tiff_begin, tiff_len));
        std::string path = s.path("doseps.eps");
        write_file(path, head + (reverse ? tiff + ps : ps + tiff));
        RunResult kind = run({"file", "-b", path});
        EXPECT_NE(kind.out.find("DOS EPS Binary File"), std::string::npos) << kind.out;

        OpenDoc d(path);
        ASSERT_EQ(d.result(), 0) << d.log();
        ASSERT_NE(d.doc()->dsc->doseps, nullptr);
        std::string ps_out = s.path("extracted.ps");
        std::string tiff_out = s.path("extracted.tif");
        // The last argument chooses the section: 0 for the PostScript, 1 for the preview.
        ASSERT_EQ(extract_doseps(d.doc(), ps_out.c_str(), 0), 0) << d.log();
        ASSERT_EQ(extract_doseps(d.doc(), tiff_out.c_str(), 1), 0) << d.log();
        EXPECT_EQ(read_file(ps_out), ps);
        EXPECT_EQ(read_file(tiff_out), tiff);
        EXPECT_EQ(gs_bbox(ps_out), "10 10 200 300");
        RunResult info = run({"tiffinfo", "-D", tiff_out});
        EXPECT_EQ(info.status, 0) << info.out;
        EXPECT_NE(info.out.find("Image Width: 8 Image Length: 4"), std::string::npos) << info.out;
    }
}

TEST(DosEpsExtract, MetafilePreviewGetsAPlaceableHeaderWhenItLacksOne) {
    struct Case {
        bool with_box;
        bool keyed;     // the metafile already starts with the placeable key
        bool with_tiff; // a TIFF section is present too
        std::string expected_prefix;
    };
    // 10 by 20 differs from the page size, so a header made anew from the box would not go
    // unnoticed in the case that already has one.
    const std::string keyed = placeable(10, 20);
    const Case cases[] = {
        {true, false, false, placeable(612, 792)},
        {false, false, false, placeable(595, 842)},
        {true, true, false, ""},
        {true, false, true, placeable(612, 792)},
    };
    for (const Case& c : cases) {
        Scratch s;
        std::string ps = page_eps(c.with_box);
        std::string wmf = (c.keyed ? keyed : "") + wmf_bytes();
        const std::string tiff("II*\0 not really a TIFF", 22);
        auto ps_len = static_cast<uint32_t>(ps.size());
        auto wmf_len = static_cast<uint32_t>(wmf.size());
        // Sections lie in the order PostScript, metafile, TIFF, and each start is the sum of what
        // lies before it. When both previews are present, the metafile is the one expected out.
        std::string file =
            doseps_header(30, ps_len, 30 + ps_len, wmf_len, c.with_tiff ? 30 + ps_len + wmf_len : 0,
                          c.with_tiff ? static_cast<uint32_t>(tiff.size()) : 0) +
            ps + wmf + (c.with_tiff ? tiff : "");
        std::string path = s.path("wmf.eps");
        write_file(path, file);
        OpenDoc d(path);
        ASSERT_EQ(d.result(), 0) << d.log();
        std::string out = s.path("preview.wmf");
        ASSERT_EQ(extract_doseps(d.doc(), out.c_str(), 1), 0) << d.log();
        EXPECT_EQ(read_file(out), c.expected_prefix + wmf);
    }
}

TEST(DosEpsExtract, ShortSectionsOverwrittenInputAndFailures) {
    Scratch s;
    const std::string ps = page_eps(true);
    const auto ps_len = static_cast<uint32_t>(ps.size());
    // A TIFF section claiming more than the file holds (the file shrank after it was scanned)
    // is copied up to the end of the file.
    std::string path = s.path("in.eps");
    const std::string tail("II*\0tail", 8);
    const std::string head = doseps_header(30, ps_len, 0, 0, 30 + ps_len, 1000) + ps;
    // The file is complete when it is opened, 8 + 992 = 1000 bytes of preview as announced,
    // because the scan rejects a section that reaches past the end. It is shortened to 8 bytes
    // only after that, and the extraction still returns 0.
    write_file(path, head + tail + std::string(992, 't'));
    {
        OpenDoc d(path);
        ASSERT_EQ(d.result(), 0) << d.log();
        write_file(path, head + tail);
        std::string out = s.path("short.tif");
        EXPECT_EQ(extract_doseps(d.doc(), out.c_str(), 1), 0);
        EXPECT_EQ(read_file(out), tail);
        // Extracting over the input itself leaves exactly the section.
        EXPECT_EQ(extract_doseps(d.doc(), path.c_str(), 0), 0) << d.log();
        EXPECT_EQ(read_file(path), ps);
    }

    std::string nopreview = s.path("nopreview.eps");
    write_file(nopreview, doseps_header(30, ps_len, 0, 0, 0, 0) + ps);
    std::string plain = s.path("plain.eps");
    write_file(plain, ps);
    struct Case {
        std::string input;
        int preview;
        std::string output;
        std::string message;
    };
    const std::string missing_dir = s.path("missing/dir/out.ps");
    // The three refusals: a file without the DOS EPS header, a header that announces no preview,
    // and an output path whose directory does not exist.
    const Case cases[] = {
        {plain, 0, s.path("a.ps"), "Document \"" + plain + "\" is not a DOS EPS file\n"},
        {nopreview, 1, s.path("b.tif"),
         "Document \"" + nopreview + "\" does not have a preview section\n"},
        {nopreview, 0, missing_dir, "Failed to open output file \"" + missing_dir + "\"\n"},
    };
    for (const Case& c : cases) {
        OpenDoc d(c.input);
        ASSERT_EQ(d.result(), 0);
        EXPECT_EQ(extract_doseps(d.doc(), c.output.c_str(), c.preview), -1);
        EXPECT_NE(d.log().find(c.message), std::string::npos) << d.log();
    }
    // The names a.ps and b.tif are absent, so a refused extraction has created no output file.
    EXPECT_EQ(Scratch::listing(s.out()),
              (std::vector<std::string>{"in.eps", "nopreview.eps", "plain.eps", "short.tif"}));
    EXPECT_TRUE(Scratch::temp_files(s.temp()).empty());
}

TEST(ValidateDevbbox, ClampsToTheImage) {
    struct Case {
        CDSCBBOX in;
        CDSCBBOX out;
    };
    // On an image of 100 by 50, corners outside are drawn to its edge, and a right edge of -1
    // becomes 100. A box without area after that is replaced by the whole image: 60 to 40 runs
    // backwards, and 100 50 200 70 shrinks to the single point 100 50.
    const Case cases[] = {
        {{-5, 10, 100, 60}, {0, 10, 100, 50}}, {{60, 10, 40, 20}, {0, 0, 100, 50}},
        {{10, 5, 90, 45}, {10, 5, 90, 45}},    {{0, 0, 100, 50}, {0, 0, 100, 50}},
        {{100, 50, 200, 70}, {0, 0, 100, 50}}, {{20, 10, -1, 20}, {20, 10, 100, 20}},
    };
    IMAGE img{100, 50, 300, 0x804, nullptr};
    for (const Case& c : cases) {
        CDSCBBOX box = c.in;
        validate_devbbox(&img, &box);
        EXPECT_EQ(std::vector<int>({box.llx, box.lly, box.urx, box.ury}),
                  std::vector<int>({c.out.llx, c.out.lly, c.out.urx, c.out.ury}))
            << c.in.llx << " " << c.in.lly << " " << c.in.urx << " " << c.in.ury;
    }
}
