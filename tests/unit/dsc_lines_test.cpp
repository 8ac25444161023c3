// Plain lines (those not beginning with "%%") are taken in by a pass of their own inside pages
// and sections. These cases sit on the edges where that pass must hand a line to the reader:
// the 255-byte limit, the declared length and a container's end cutting a line, embedded
// documents, and every section whose end such lines move. Each runs with LF, CR LF and CR
// lines and in blocks of 1, 7 and 4096 bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsc_scan_helper.h"
#include "dsc_test_util.h"

namespace {

const std::vector<std::string> kEols = {"\n", "\r\n", "\r"};
const std::vector<size_t> kBlocks = {1, 7, 4096};

unsigned int at(const std::string& doc, const std::string& marker) {
    size_t pos = doc.find(marker);
    EXPECT_NE(pos, std::string::npos) << marker;
    return static_cast<unsigned int>(pos);
}

// Scans doc in blocks, announcing `length` as the input length (0: the real size).
dsctest::ScanResult scan_with_length(dsctest::Session& s, const std::string& doc, size_t block,
                                     unsigned int length) {
    dsctest::ScanResult r;
    r.dsc.reset(dsc_new(&s));
    dsc_set_error_function(r.dsc.get(), dsctest::record_question);
    dsc_set_length(r.dsc.get(), length != 0 ? length : static_cast<unsigned int>(doc.size()));
    for (size_t pos = 0; pos < doc.size(); pos += block) {
        size_t n = doc.size() - pos < block ? doc.size() - pos : block;
        r.last = dsc_scan_data(r.dsc.get(), doc.data() + pos, static_cast<int>(n));
    }
    r.fixup = dsc_fixup(r.dsc.get());
    return r;
}

TEST(DscPlainLines, LineLengthLimitIsReportedOnceAtTheFirstLongLine) {
    // Lengths with the terminator: 255 is conforming, 256 is the first long line.
    struct Case {
        std::string eol;
        unsigned int reported_line; // line_count when message 14 is asked
    };
    const Case cases[] = {{"\n", 5}, {"\r\n", 4}, {"\r", 5}};
    for (const Case& c : cases) {
        const std::string& e = c.eol;
        std::string doc = "%!PS-Adobe-3.0" + e + "%%EndComments" + e + "%%Page: 1 1" + e +
                          std::string(254, 'a') + e + std::string(255, 'b') + e +
                          std::string(600, 'c') + e + "%%Trailer" + e;
        for (size_t block : kBlocks) {
            SCOPED_TRACE("eol " + std::to_string(e.size()) + " block " + std::to_string(block));
            dsctest::Session s;
            dsctest::ScanResult r = dsctest::scan(s, doc, block);
            ASSERT_EQ(s.questions.size(), 1u);
            EXPECT_EQ(s.questions[0].number, CDSC_MSG_LINE_TOO_LONG);
            EXPECT_EQ(s.questions[0].line_count, c.reported_line);
            EXPECT_EQ(s.questions[0].line.size(), 256u);
            EXPECT_EQ(r.dsc->line_count, 7u);
            ASSERT_EQ(r.dsc->page_count, 1u);
            EXPECT_EQ(r.dsc->page[0].end, at(doc, "%%Trailer"));
            EXPECT_EQ(r.dsc->begintrailer, at(doc, "%%Trailer"));
        }
    }
}

TEST(DscPlainLines, LinesCutByTheDeclaredLengthOrTheContainerAreLeftOut) {
    for (const std::string& e : kEols) {
        std::string ps = "%!PS-Adobe-3.0" + e + "%%EndComments" + e + "%%Page: 1 1" + e + "abc" +
                         e + "defgh" + e + "ijk" + e;
        // Declared lengths ending inside the line "defgh", one byte short of its end, and at
        // its end: only a line that ends within the length belongs to the page.
        const unsigned int begin = at(ps, "defgh");
        const unsigned int end = at(ps, "ijk");
        const struct {
            unsigned int length;
            unsigned int page_end;
        } cuts[] = {{begin + 2, begin}, {end - 1, begin}, {end, end}};
        for (const auto& cut : cuts) {
            for (size_t block : kBlocks) {
                SCOPED_TRACE("eol " + std::to_string(e.size()) + " block " + std::to_string(block) +
                             " length " + std::to_string(cut.length));
                dsctest::Session s;
                dsctest::ScanResult r = scan_with_length(s, ps, block, cut.length);
                ASSERT_EQ(r.dsc->page_count, 1u);
                EXPECT_EQ(r.dsc->page[0].end, cut.page_end);
                EXPECT_TRUE(s.questions.empty());
            }
        }
        // A DOS EPS whose preview holds more lines: the page ends with the PostScript.
        std::string doc = dsctest::dos_eps(ps, "xyz" + e + "%%Page: 2 2" + e + "uvw" + e);
        for (size_t block : kBlocks) {
            SCOPED_TRACE("dos eps, eol " + std::to_string(e.size()) + " block " +
                         std::to_string(block));
            dsctest::Session s;
            dsctest::ScanResult r = dsctest::scan(s, doc, block);
            ASSERT_EQ(r.dsc->page_count, 1u);
            EXPECT_EQ(r.dsc->page[0].end, 30 + ps.size());
        }
    }
}

TEST(DscPlainLines, EmbeddedDocumentLinesAreSkippedAndCounted) {
    for (const std::string& e : kEols) {
        std::string doc = "%!PS-Adobe-3.0" + e + "%%Pages: 2" + e + "%%EndComments" + e +
                          "%%Page: 1 1" + e + "%%BeginDocument: inner.eps" + e + "%!PS-Adobe-3.0" +
                          e + "%%Page: 1 1" + e + "% inner code" + e + "1 2 moveto" + e + e +
                          "%%EndDocument" + e + "showpage" + e + "%%Page: 2 2" + e + "%%Trailer" +
                          e;
        for (size_t block : kBlocks) {
            SCOPED_TRACE("eol " + std::to_string(e.size()) + " block " + std::to_string(block));
            dsctest::Session s;
            dsctest::ScanResult r = dsctest::scan(s, doc, block);
            ASSERT_EQ(r.dsc->page_count, 2u);
            EXPECT_EQ(r.dsc->page[0].end, at(doc, "%%Page: 2"));
            EXPECT_EQ(r.dsc->page[1].begin, at(doc, "%%Page: 2"));
            EXPECT_EQ(r.dsc->skip_document, 0);
            EXPECT_EQ(r.dsc->line_count, 14u);
            EXPECT_TRUE(s.questions.empty());
        }
    }
}

TEST(DscPlainLines, PlainLinesExtendEverySectionTheyAreIn) {
    for (const std::string& e : kEols) {
        std::string doc = "%!PS-Adobe-3.0" + e + "%%Pages: (atend)" + e + "%%EndComments" + e +
                          "%%BeginDefaults" + e + "% default" + e + "%%PageOrientation: Portrait" +
                          e + "%%EndDefaults" + e + "%%BeginProlog" + e + "/p { pop } def" + e +
                          "%" + e + "%%EndProlog" + e + "%%BeginSetup" + e + "1 setlinewidth" + e +
                          e + "%%EndSetup" + e + "%%Page: 1 1" + e + "%x" + e + "showpage" + e +
                          "%%Trailer" + e + "end" + e + "%%Pages: 1" + e + "cleartomark" + e;
        for (size_t block : kBlocks) {
            SCOPED_TRACE("eol " + std::to_string(e.size()) + " block " + std::to_string(block));
            dsctest::Session s;
            dsctest::ScanResult r = dsctest::scan(s, doc, block);
            CDSC* d = r.dsc.get();
            EXPECT_EQ(d->begindefaults, at(doc, "%%BeginDefaults"));
            EXPECT_EQ(d->enddefaults, at(doc, "%%BeginProlog"));
            EXPECT_EQ(d->page_orientation, static_cast<unsigned int>(CDSC_ORIENTATION_PORTRAIT));
            EXPECT_EQ(d->endprolog, at(doc, "%%BeginSetup"));
            EXPECT_EQ(d->endsetup, at(doc, "%%Page: 1"));
            ASSERT_EQ(d->page_count, 1u);
            EXPECT_EQ(d->page[0].end, at(doc, "%%Trailer"));
            EXPECT_EQ(d->endtrailer, doc.size());
            EXPECT_EQ(d->line_count, 22u);
            EXPECT_TRUE(s.questions.empty());
        }
    }
}

TEST(DscPlainLines, InputEndingInASectionEndsItAfterTheLastPlainLine) {
    struct Case {
        const char* opening; // the lines that open the section, after the header
        unsigned int lines;  // line count at the end
        unsigned int (*end)(const CDSC*);
    };
    const Case cases[] = {
        {"%%BeginDefaults\n", 8, [](const CDSC* d) { return d->enddefaults; }},
        {"%%BeginProlog\n", 8, [](const CDSC* d) { return d->endprolog; }},
        {"%%BeginSetup\n", 8, [](const CDSC* d) { return d->endsetup; }},
        {"%%Page: 1 1\n", 8, [](const CDSC* d) { return d->page_count ? d->page[0].end : 0u; }},
        {"%%Page: 1 1\n%%Trailer\n", 9, [](const CDSC* d) { return d->endtrailer; }},
    };
    for (const std::string& e : kEols) {
        for (const Case& c : cases) {
            std::string doc =
                dsctest::with_eol(std::string("%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n") +
                                      c.opening + "1 2 moveto\n% note\n\n3 4 lineto\n",
                                  e);
            for (size_t block : kBlocks) {
                SCOPED_TRACE(std::string(c.opening) + " eol " + std::to_string(e.size()) +
                             " block " + std::to_string(block));
                dsctest::Session s;
                dsctest::ScanResult r = dsctest::scan(s, doc, block);
                EXPECT_EQ(c.end(r.dsc.get()), doc.size());
                EXPECT_EQ(r.dsc->line_count, c.lines);
            }
        }
    }
}

} // namespace
