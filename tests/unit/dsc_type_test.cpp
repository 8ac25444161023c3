// Type detection: Ctrl-D, PJL, PDF, the DSC and EPS claims, DOS EPS, MacBinary, AppleSingle and
// AppleDouble containers, whatever the block sizes, and containers with unusable headers.
#include <gtest/gtest.h>

#include "dsc_test_util.h"

using namespace dsctest;

namespace {

// The sample is 97 bytes long, with the %%Page: line at offset 74 and %%EOF as its seventh line.
// Offsets, lengths and line counts expected in the tests follow from this text, so an edit here
// can change them.
const std::string kPs = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%Pages: 1\n"
                        "%%EndComments\n%%Page: 1 1\nshow\n%%EOF\n";

// The rows of detection_cases fill this by position, so a field added or moved here shifts the
// values of each row.
struct Expect {
    int result; // last dsc_scan_data result class: -1, 1, or 0 for "continue"
    int dsc;
    int epsf;
    int ctrld;
    int pjl;
    int pdf;
    unsigned int preview;
    unsigned int begincomments;
    unsigned int doseps_end;
    const char* version; // null: not checked
};

struct Case {
    const char* name;
    std::string input;
    Expect expect;
};

// Folds each result other than failure and not-DSC into 0, so a row need not say which of the
// continuing results came last.
int result_class(int r) {
    return r == CDSC_SCAN_FAILED || r == CDSC_SCAN_NOT_DSC ? r : 0;
}

// The PostScript starts after 55 bytes: 9 for the escape sequence, 10 for the JOB line, 34 for the
// ENTER line and 2 for the empty line. The table gets that offset by searching for "%!", which the
// "%-" of the escape sequence does not match.
std::string pjl_job() {
    return "\x1b%-12345X@PJL JOB\r\n@PJL ENTER LANGUAGE = POSTSCRIPT\r\n\r\n" + kPs;
}

std::vector<Case> detection_cases() {
    std::string doseps = make_doseps(kPs, 0, "TIFFDATA");
    std::string macbin = make_macbinary(kPs, "RESOURCE");
    std::string doseps_ctrld = make_doseps("\x04" + kPs, 0, "");
    // An entry is {id, offset, length}, where id 1 is the data fork and 2 the resource fork. The
    // fixed header takes 26 bytes and each entry 12, so one entry ends at 38 and the 12 filler
    // bytes put the data fork at 50.
    std::string single =
        make_apple(false, {{1, 50, static_cast<uint32_t>(kPs.size())}}, std::string(12, 'g') + kPs);
    // For containers, begincomments is the file offset of the first PostScript byte and doseps_end
    // the offset just past the last one: 30 and 127 for DOS EPS, 128 and 225 for MacBinary, 50 and
    // 147 for AppleSingle. Both count from the start of the file, not of the PostScript. Input
    // with no wrapper keeps 0 in both, while Ctrl-D and PJL move only begincomments.
    return {
        {"plain EPS", kPs, {0, 1, 1, 0, 0, 0, 0, 0, 0, "%!PS-Adobe-3.0 EPSF-3.0"}},
        {"DSC only",
         "%!PS-Adobe-2.0\n%%EndComments\n",
         {0, 1, 0, 0, 0, 0, 0, 0, 0, "%!PS-Adobe-2.0"}},
        {"EPSF after blanks",
         "%!PS-Adobe-3.0 \t EPSF-3.0\n%%BoundingBox: 0 0 1 1\n",
         {0, 1, 1, 0, 0, 0, 0, 0, 0, nullptr}},
        {"EPSF not at the 15th byte",
         "%!PS-Adobe-3 EPSF-3.0\n",
         {0, 1, 0, 0, 0, 0, 0, 0, 0, nullptr}},
        {"short first line", "%!PS-Adobe\n", {0, 1, 0, 0, 0, 0, 0, 0, 0, "%!PS-Adobe"}},
        {"leading blanks: not DSC, kept out of version",
         " \t%!PS-Adobe-3.0\n",
         {1, 0, 0, 0, 0, 0, 0, 0, 0, "%!PS-Adobe-3.0"}},
        {"bare %!", "%!\n/a 1 def\n", {1, 0, 0, 0, 0, 0, 0, 0, 0, nullptr}},
        {"text", "hello\n", {1, 0, 0, 0, 0, 0, 0, 0, 0, nullptr}},
        {"Ctrl-D", "\x04" + kPs, {0, 1, 1, 1, 0, 0, 0, 1, 0, nullptr}},
        {"PJL",
         pjl_job(),
         {0, 1, 1, 0, 1, 0, 0, static_cast<unsigned int>(pjl_job().find("%!")), 0, nullptr}},
        {"PDF", "%PDF-1.4\n%\xe2\xe3\n1 0 obj\n", {0, 0, 0, 0, 0, 1, 0, 0, 0, nullptr}},
        {"%P but not PDF", "%Psomething\n", {1, 0, 0, 0, 0, 0, 0, 0, 0, nullptr}},
        {"DOS EPS with TIFF",
         doseps,
         {0, 1, 1, 0, 0, 0, CDSC_PREVIEW_TIFF, 30, static_cast<unsigned int>(30 + kPs.size()),
          nullptr}},
        {"MacBinary",
         macbin,
         {0, 1, 1, 0, 0, 0, CDSC_PREVIEW_PICT, 128, static_cast<unsigned int>(128 + kPs.size()),
          nullptr}},
        {"AppleSingle",
         single,
         {0, 1, 1, 0, 0, 0, CDSC_PREVIEW_PICT, 50, static_cast<unsigned int>(50 + kPs.size()),
          nullptr}},
    };
}

TEST(DscType, DetectsEachKindInAnyBlockSize) {
    for (const Case& c : detection_cases()) {
        // Small blocks split the signatures and headers between calls, so detection has to gather
        // bytes before it decides. A block of 29 ends one byte before a DOS EPS header is
        // complete.
        for (size_t block : {size_t(1), size_t(2), size_t(9), size_t(29), size_t(4096)}) {
            Session s;
            // The session is declared before the result, so the document in r is destroyed first.
            // The pointer d only borrows from r.
            ScanResult r = scan(s, c.input, block);
            CDSC* d = r.dsc.get();
            SCOPED_TRACE(std::string(c.name) + " block " + std::to_string(block));
            EXPECT_EQ(result_class(r.last), c.expect.result);
            EXPECT_EQ(d->dsc, c.expect.dsc);
            EXPECT_EQ(d->epsf, c.expect.epsf);
            EXPECT_EQ(d->ctrld, c.expect.ctrld);
            EXPECT_EQ(d->pjl, c.expect.pjl);
            EXPECT_EQ(d->pdf, c.expect.pdf);
            EXPECT_EQ(d->preview, c.expect.preview);
            EXPECT_EQ(d->begincomments, c.expect.begincomments);
            EXPECT_EQ(d->doseps_end, c.expect.doseps_end);
            if (c.expect.version != nullptr) {
                // A failed ASSERT returns from the whole test, so the remaining cases and block
                // sizes are then not run.
                ASSERT_NE(d->dsc_version, nullptr);
                EXPECT_STREQ(d->dsc_version, c.expect.version);
            }
            // Only the inputs built on kPs contain this page comment, so the short header-only
            // inputs skip these checks.
            if (c.input.find("%%Page: 1 1") != std::string::npos && c.expect.dsc) {
                // The PostScript inside was scanned: its one page and box were found.
                EXPECT_EQ(d->page_count, 1u);
                ASSERT_NE(d->bbox, nullptr);
                EXPECT_EQ(d->bbox->urx, 10);
            }
        }
    }
}

TEST(DscType, DosEpsFields) {
    // The 20000 filler bytes between header and PostScript are more than four blocks of 4096, so
    // the skip has to carry on over several calls even at the larger block size.
    std::string file = make_doseps(kPs, 20000, "TIFFDATA");
    for (size_t block : {size_t(1), size_t(4096)}) {
        Session s;
        ScanResult r = scan(s, file, block);
        CDSC* d = r.dsc.get();
        ASSERT_NE(d->doseps, nullptr);
        EXPECT_EQ(d->doseps->ps_begin, 20030u);
        EXPECT_EQ(d->doseps->ps_length, kPs.size());
        // The TIFF data follows the PostScript directly: 20030 + 97 = 20127.
        EXPECT_EQ(d->doseps->tiff_begin, 20030u + kPs.size());
        EXPECT_EQ(d->doseps->tiff_length, 8u);
        EXPECT_EQ(d->doseps->checksum, 0xFFFFu);
        EXPECT_EQ(d->begincomments, 20030u);
        EXPECT_EQ(d->doseps_end, 20030u + kPs.size());
        EXPECT_EQ(d->page[0].end, 20030u + kPs.size()); // the TIFF bytes are never scanned
        // The first PostScript line is line 0.
        EXPECT_EQ(d->line_count, 6u);
        ASSERT_EQ(d->page_count, 1u);
        // 20030 + 74 = 20104: page offsets are file offsets too. The search needs the colon, as
        // "%%Page" alone would match the %%Pages: line first.
        EXPECT_EQ(d->page[0].begin, 20030u + kPs.find("%%Page:"));
    }
}

TEST(DscType, DosEpsMetafileWinsOverTiff) {
    std::string file = make_doseps(kPs, 0, "TIFFDATA");
    // Bytes 12 and 16 of the header hold the start and length of the metafile. It is pointed at
    // the first 4 bytes of the TIFF data, so both previews are present and both lie within the
    // file.
    put_le32(file, 12, 30 + static_cast<uint32_t>(kPs.size()));
    put_le32(file, 16, 4);
    Session s;
    ScanResult r = scan(s, file, 4096);
    EXPECT_EQ(r.dsc->preview, CDSC_PREVIEW_METAFILE);
}

TEST(DscType, DosEpsPostScriptLengthIsCutToTheFile) {
    // The header claims 0x7FFFFF00 bytes of PostScript, but only 97 follow its 30 bytes. An
    // oversized length is shortened to what is there, unlike an unusable start offset, which fails
    // the scan.
    std::string file = make_doseps(kPs, 0, "", 0x7FFFFF00);
    Session s;
    ScanResult r = scan(s, file, 4096);
    ASSERT_NE(r.dsc->doseps, nullptr);
    EXPECT_EQ(r.dsc->doseps->ps_length, kPs.size());
    EXPECT_EQ(r.dsc->doseps_end, file.size());
}

TEST(DscType, LinesBeyondTheDosEpsPostScriptAreNotScanned) {
    std::string ps = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n";
    // The bytes in the TIFF position are valid DSC lines on purpose: if scanning ran past the
    // PostScript, they would add a second page and set begintrailer.
    std::string file = make_doseps(ps, 0, "%%Page: 2 2\n%%Trailer\n");
    Session s;
    ScanResult r = scan(s, file, 4096);
    EXPECT_EQ(r.dsc->page_count, 1u);
    EXPECT_EQ(r.dsc->begintrailer, 0u);
}

TEST(DscType, MacBinaryFields) {
    std::string data(300, '\n');
    // Replacing 97 bytes by 97 keeps the length at 300, which is not a multiple of 128. The fork
    // is therefore padded to 384 and the resource fork starts at 512, while doseps_end leaves the
    // padding out: 128 + 300 = 428.
    data.replace(0, kPs.size(), kPs);
    std::string file = make_macbinary(data, "RESOURCEFORK");
    Session s;
    ScanResult r = scan(s, file, 4096);
    ASSERT_NE(r.dsc->macbin, nullptr);
    EXPECT_EQ(r.dsc->macbin->data_begin, 128u);
    EXPECT_EQ(r.dsc->macbin->data_length, 300u);
    EXPECT_EQ(r.dsc->macbin->resource_begin, 128u + 384u);
    EXPECT_EQ(r.dsc->macbin->resource_length, 12u);
    EXPECT_EQ(r.dsc->doseps_end, 428u);
    EXPECT_EQ(r.dsc->preview, CDSC_PREVIEW_PICT);
}

TEST(DscType, AppleDoubleWithDataForkIsScanned) {
    // Two entries end the table at 26 + 24 = 50, where the 4 resource bytes start. The data fork
    // comes second, at 54, so its place has to be taken from the table and not from the order of
    // the forks.
    std::string file = make_apple(true, {{2, 50, 4}, {1, 54, static_cast<uint32_t>(kPs.size())}},
                                  std::string("RSRC") + kPs);
    Session s;
    ScanResult r = scan(s, file, 4096);
    EXPECT_EQ(r.dsc->dsc, 1);
    ASSERT_NE(r.dsc->macbin, nullptr);
    EXPECT_EQ(r.dsc->macbin->resource_begin, 50u);
    EXPECT_EQ(r.dsc->macbin->resource_length, 4u);
    EXPECT_EQ(r.dsc->macbin->data_begin, 54u);
    EXPECT_EQ(r.dsc->begincomments, 54u);
}

// Headers that would move the read position outside the data, or name forks beyond the file.
TEST(DscType, UnusableContainersFailCleanly) {
    std::string doseps_low = make_doseps(kPs, 0, "");
    put_le32(doseps_low, 4, 10); // PostScript inside the header
    std::string doseps_zero = make_doseps(kPs, 0, "");
    put_le32(doseps_zero, 4, 0);
    std::string doseps_far = make_doseps(kPs, 0, "");
    // 2^31 is the first offset that does not fit in a signed 32-bit integer.
    put_le32(doseps_far, 4, 0x80000000);
    // The header claims a resource fork of 100000 bytes, but a single byte is supplied.
    std::string macbin_far = make_macbinary(kPs, "R", 100000);
    std::string double_no_data = make_apple(true, {{2, 38, 200}}, std::string(200, 'R'));
    // Offset 10 lies inside the 38 bytes taken by the header and its one entry.
    std::string single_data_in_table =
        make_apple(false, {{1, 10, static_cast<uint32_t>(kPs.size())}}, kPs);
    std::string single_fork_beyond = make_apple(false, {{1, 38, 100000}}, kPs);
    // 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, so a bounds check that adds offset and length in that
    // width would accept this fork.
    std::string single_resource_beyond =
        make_apple(false, {{1, 50, static_cast<uint32_t>(kPs.size())}, {2, 0xFFFFFFF0, 0x20}}, kPs);
    std::string single_many_entries = make_apple(false, {}, kPs + std::string(200, '\n'));
    // Bytes 24 and 25 hold the entry count. With 0xFFFF entries the table would need 26 + 65535 *
    // 12 = 786446 bytes.
    put_be16(single_many_entries, 24, 0xFFFF);
    const struct {
        const char* name;
        std::string input;
        int result;
    } cases[] = {
        {"DOS EPS ps_begin below 30", doseps_low, CDSC_SCAN_FAILED},
        {"DOS EPS ps_begin 0", doseps_zero, CDSC_SCAN_FAILED},
        {"DOS EPS ps_begin at 2^31", doseps_far, CDSC_SCAN_FAILED},
        {"MacBinary resource beyond file", macbin_far, CDSC_SCAN_FAILED},
        {"AppleDouble without data fork", double_no_data, CDSC_SCAN_NOT_DSC},
        {"AppleSingle data inside entry table", single_data_in_table, CDSC_SCAN_NOT_DSC},
        {"AppleSingle data fork beyond file", single_fork_beyond, CDSC_SCAN_FAILED},
        {"AppleSingle resource wraps 32 bits", single_resource_beyond, CDSC_SCAN_FAILED},
        {"AppleSingle table larger than a block", single_many_entries, CDSC_SCAN_FAILED},
    };
    for (const auto& c : cases) {
        for (size_t block : {size_t(1), size_t(4096)}) {
            Session s;
            ScanResult r = scan(s, c.input, block);
            // The exact result matters here: a broken container fails, while one that is readable
            // but offers no usable data fork is merely not DSC.
            EXPECT_EQ(r.last, c.result) << c.name << " block " << block;
            EXPECT_FALSE(r.fixed) << c.name;
            EXPECT_EQ(r.dsc->dsc, 0) << c.name;
            // Later data is not looked at.
            int again = dsc_scan_data(r.dsc.get(), kPs.data(), static_cast<int>(kPs.size()));
            // The extra data is a complete document with one page, so a scanner that started
            // afresh would count it. The value of again is only printed, not checked.
            EXPECT_EQ(r.dsc->page_count, 0u) << c.name << " " << again;
        }
    }
}

TEST(DscType, AppleSingleWithUnknownVersionIsNotAContainer) {
    // The entry itself is usable, since offset 38 is just past the table, so the version number
    // alone makes the difference.
    std::string file = make_apple(false, {{1, 38, 10}}, kPs, 0x00030000);
    Session s;
    ScanResult r = scan(s, file, 4096);
    EXPECT_EQ(r.last, CDSC_SCAN_NOT_DSC);
    EXPECT_EQ(r.dsc->macbin, nullptr);
}

TEST(DscType, TooShortToDecideIsNoDocument) {
    // Each input is the beginning of a signature that more bytes could complete. The explicit
    // lengths keep the zero bytes, at which a plain C string would end.
    for (const std::string& input : {std::string(1, '\0'), std::string("\xC5\xD0", 2),
                                     std::string("\x00\x05\x16", 3), std::string("%")}) {
        Session s;
        ScanResult r = scan(s, input, 4096);
        EXPECT_TRUE(r.fixed);
        EXPECT_EQ(r.dsc->dsc, 0);
        EXPECT_EQ(r.dsc->page_count, 0u);
        // The section is still the type section, so no decision was made before the input ended.
        EXPECT_EQ(r.dsc->scan_section, CDSC_SECTION_TYPE);
    }
}

} // namespace
