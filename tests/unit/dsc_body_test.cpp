// Body sections: preview, defaults, prolog, setup, pages and trailer, with the questions they
// ask, checked on small inline documents and on real PostScript written by Ghostscript.
#include <cstdlib>
#include <functional>
#include <unistd.h>

#include <gtest/gtest.h>

#include "dsc/dsc_internal.h"
#include "dsc_scan_helper.h"
#include "scratch_dir.h"

using dsctest::Options;
using dsctest::Scan;
using dsctest::str;

namespace {

constexpr const char* PS = "%!PS-Adobe-3.0\n";

// Offset of the n-th (from 0) occurrence of a line that begins with `text`.
unsigned int at(const std::string& doc, std::string_view text, int n = 0) {
    // Walks through the hits of find() and counts those at the start of a line, so the same text
    // inside a line is passed over. CR counts as a line end as well as LF, because some tests run
    // with CR alone. The result for no hit, 0xFFFFFFFF, lies beyond any offset in these documents,
    // so a misspelled text fails the comparison.
    size_t pos = 0;
    for (;;) {
        pos = doc.find(text, pos);
        if (pos == std::string::npos)
            return 0xFFFFFFFFu;
        if (pos == 0 || doc[pos - 1] == '\n' || doc[pos - 1] == '\r') {
            if (n-- == 0)
                return static_cast<unsigned int>(pos);
        }
        // Moves on by one byte, or find() would return the same hit for ever.
        pos++;
    }
}

struct BodyCase {
    const char* name;
    std::string doc;
    // Keyed by message number. The cases named Cancel leave it empty, so a question without an
    // entry is answered with Cancel.
    std::map<unsigned int, int> answers;
    // Compared as a whole vector, so a missing question, an extra one or a change in their order
    // fails the case.
    std::vector<unsigned int> messages;
    // Receives the document with its padding, the text that was scanned, so at() and size() give
    // the offsets to compare with.
    std::function<void(const Scan&, const std::string&)> check;
    size_t pad = 0; // code bytes appended before the trailer to make the file long
};

std::vector<int> ordinals(const Scan& s) {
    std::vector<int> out;
    for (unsigned int i = 0; i < s.dsc->page_count; i++)
        out.push_back(s.dsc->page[i].ordinal);
    return out;
}

// Returns exactly n bytes, for n of 1 or more. A full line has 39 bytes and is added only while 40
// fit, which leaves at least one byte for the final line feed. For 100: two lines make 78, then 21
// letters and the line feed fill the rest. No line starts with %%, so the parser finds no comment
// in it and at() no extra hit.
std::string filler(size_t n) {
    std::string out;
    while (out.size() + 40 <= n)
        out += "0 0 moveto 100 100 lineto stroke %....\n";
    out += std::string(n - out.size() - 1, 'x') + "\n";
    return out;
}

const std::vector<BodyCase>& body_cases() {
    static const std::vector<BodyCase> cases = {
        {"PrologWithoutBegin",
         std::string(PS) + "%%Pages: 3\n%%EndComments\n/a 1 def\n%%EndProlog\n%%Page: 1 1\np1\n"
                           "%%Page: 2 2\np2\n%%Page: 3 3\np3\n%%Trailer\n%%EOF\n",
         {},
         {},
         [](const Scan& s, const std::string& d) {
             // Without %%BeginProlog the prolog starts at the first line of code after the header.
             // The end of a section is the offset just past it, so endprolog takes in the
             // %%EndProlog line and equals the start of page 1.
             EXPECT_EQ(s.dsc->beginprolog, at(d, "/a 1 def"));
             EXPECT_EQ(s.dsc->endprolog, at(d, "%%Page: 1 1"));
             EXPECT_EQ(ordinals(s), (std::vector<int>{1, 2, 3}));
             EXPECT_EQ(s.dsc->page[0].begin, at(d, "%%Page: 1 1"));
             EXPECT_EQ(s.dsc->page[1].begin, at(d, "%%Page: 2 2"));
             EXPECT_EQ(s.dsc->page[2].end, at(d, "%%Trailer"));
             EXPECT_EQ(s.dsc->begintrailer, at(d, "%%Trailer"));
             EXPECT_EQ(s.dsc->endtrailer, d.size());
             EXPECT_EQ(str(s.dsc->page[1].label), "2");
         }},
        {"OrdinalGapOk",
         std::string(PS) + "%%EndComments\n%%Page: 1 1\np1\n%%Page: 2 2\np2\n%%Page: 5 5\np5\n"
                           "%%Trailer\n",
         {{CDSC_MSG_PAGE_ORDINAL, CDSC_ANSWER_OK}, {CDSC_MSG_PAGE_COUNT_MISMATCH, CDSC_ANSWER_OK}},
         {CDSC_MSG_PAGE_ORDINAL, CDSC_MSG_PAGE_COUNT_MISMATCH},
         [](const Scan& s, const std::string& d) {
             // Ordinal 5 after 2 is a gap, and OK drops that %%Page line: its code stays part of
             // page 2, which therefore ends at the trailer. OK to the second question sets
             // page_pages to the 2 pages found.
             EXPECT_EQ(ordinals(s), (std::vector<int>{1, 2}));
             EXPECT_EQ(s.dsc->page_pages, 2u);
             EXPECT_EQ(s.dsc->page[1].end, at(d, "%%Trailer"));
             EXPECT_EQ(s.first_line(), "%%Page: 5 5\n");
         }},
        {"OrdinalGapCancelKeepsPage",
         std::string(PS) + "%%EndComments\n%%Page: 1 1\n%%Page: 3 3\n%%Page: 4 4\n",
         {},
         {CDSC_MSG_PAGE_ORDINAL, CDSC_MSG_PAGE_COUNT_MISMATCH},
         [](const Scan& s, const std::string&) {
             // Cancel keeps the page with ordinal 3, and the count goes on from there, so 4 raises
             // no second question.
             EXPECT_EQ(ordinals(s), (std::vector<int>{1, 3, 4}));
         }},
        {"FirstOrdinalWrongOk",
         std::string(PS) + "%%EndComments\n%%Page: 1 2\nstuff\n%%Page: 1 1\nx\n",
         {{CDSC_MSG_PAGE_ORDINAL, CDSC_ANSWER_OK}},
         {CDSC_MSG_PAGE_ORDINAL},
         [](const Scan& s, const std::string& d) {
             // The first page is expected to have ordinal 1. The dropped line leaves no page
             // behind, and the next %%Page line becomes page 0 of the record.
             ASSERT_EQ(s.dsc->page_count, 1u);
             EXPECT_EQ(s.dsc->page[0].begin, at(d, "%%Page: 1 1"));
         }},
        {"OrdinalIgnoreAllEndsDsc",
         std::string(PS) + "%%EndComments\n%%Page: 1 1\n%%Page: 7 7\n%%Page: 2 2\n",
         {{CDSC_MSG_PAGE_ORDINAL, CDSC_ANSWER_IGNORE_ALL}},
         {CDSC_MSG_PAGE_ORDINAL},
         [](const Scan& s, const std::string&) {
             // Ignore all ends the DSC scan at the questioned line. What was recorded before
             // stays, here page 1, and the later %%Page: 2 2 is not recorded.
             EXPECT_EQ(s.scan_rc, CDSC_SCAN_NOT_DSC);
             EXPECT_EQ(s.dsc->page_count, 1u);
         }},
        {"LabelsAndOrdinals",
         std::string(PS) + "%%EndComments\n%%Page: (Cover page) 1\n%%Page: ii 2\n%%Page: 3\n"
                           "%%Page: (unclosed 4\n",
         {},
         {CDSC_MSG_PAGE_COUNT_MISMATCH},
         [](const Scan& s, const std::string&) {
             ASSERT_EQ(s.dsc->page_count, 4u);
             EXPECT_EQ(str(s.dsc->page[0].label), "Cover page");
             EXPECT_EQ(str(s.dsc->page[1].label), "ii");
             // Nothing after the label: the ordinal is taken from the end of the line.
             EXPECT_EQ(str(s.dsc->page[2].label), "3");
             EXPECT_EQ(s.dsc->page[2].ordinal, 3);
             // Without the closing parenthesis the label runs to the end of the line, while the
             // ordinal is still found there.
             EXPECT_EQ(str(s.dsc->page[3].label), "unclosed 4");
             EXPECT_EQ(s.dsc->page[3].ordinal, 4);
         }},
        {"TrailerTooEarlyOk",
         std::string(PS) + "%%EndComments\n%%Page: 1 1\n%%Trailer\n",
         {{CDSC_MSG_TRAILER_TOO_EARLY, CDSC_ANSWER_OK}},
         {CDSC_MSG_TRAILER_TOO_EARLY},
         [](const Scan& s, const std::string& d) {
             // 40000 bytes of code after %%Trailer raise the question. OK ignores the comment:
             // begintrailer stays 0 and page 1 runs to the end of the file.
             EXPECT_EQ(s.dsc->begintrailer, 0u);
             EXPECT_EQ(s.dsc->page[0].end, d.size());
         },
         40000},
        {"TrailerTooEarlyCancel",
         std::string(PS) + "%%EndComments\n%%Page: 1 1\n%%Trailer\n",
         {},
         {CDSC_MSG_TRAILER_TOO_EARLY},
         [](const Scan& s, const std::string& d) {
             // Cancel takes the comment at its word, so the page ends there in spite of the code
             // that follows.
             EXPECT_EQ(s.dsc->begintrailer, at(d, "%%Trailer"));
             EXPECT_EQ(s.dsc->page[0].end, at(d, "%%Trailer"));
         },
         40000},
        {"TrailerNearEnd",
         std::string(PS) + "%%EndComments\n%%Page: 1 1\n%%Trailer\n",
         {},
         {},
         [](const Scan& s, const std::string& d) {
             EXPECT_EQ(s.dsc->begintrailer, at(d, "%%Trailer"));
         },
         1000},
        {"EofNearEndStaysInPage",
         std::string(PS) + "%%EndComments\n%%Page: 1 1\n%%EOF\n",
         {},
         {},
         [](const Scan& s, const std::string& d) {
             // An accepted %%EOF without a trailer opens no trailer section; the line and what
             // follows belong to the page.
             EXPECT_EQ(s.dsc->begintrailer, 0u);
             EXPECT_EQ(s.dsc->page[0].end, d.size());
         },
         50},
        // The distance is measured from the end of the %%EOF line: 100 bytes is not too early.
        {"EofExactlyAtDistance",
         std::string(PS) + "%%EndComments\n%%Page: 1 1\n%%EOF\n",
         {},
         {},
         [](const Scan& s, const std::string&) { EXPECT_EQ(s.dsc->begintrailer, 0u); },
         100},
        {"EofJustTooEarly",
         std::string(PS) + "%%EndComments\n%%Page: 1 1\n%%EOF\n",
         {{CDSC_MSG_EOF_TOO_EARLY, CDSC_ANSWER_OK}},
         {CDSC_MSG_EOF_TOO_EARLY},
         [](const Scan& s, const std::string& d) { EXPECT_EQ(s.dsc->page[0].end, d.size()); },
         101},
        {"EofTooEarlyCancelStops",
         std::string(PS) + "%%EndComments\n%%Page: 1 1\n%%EOF\n%%Page: 2 2\n",
         {},
         {CDSC_MSG_EOF_TOO_EARLY},
         [](const Scan& s, const std::string& d) {
             // Cancel accepts the early %%EOF as the end: the page stops at that line, and the
             // second %%Page is not recorded.
             EXPECT_EQ(s.dsc->page_count, 1u);
             EXPECT_EQ(s.dsc->eof, 1);
             EXPECT_EQ(s.dsc->scan_section, CDSC_SECTION_EOF);
             EXPECT_EQ(s.dsc->page[0].end, at(d, "%%EOF"));
         },
         500},
        {"EofTooEarlyOkGoesOn",
         std::string(PS) + "%%EndComments\n%%Page: 1 1\n%%EOF\n%%Page: 2 2\n",
         {{CDSC_MSG_EOF_TOO_EARLY, CDSC_ANSWER_OK}},
         {CDSC_MSG_EOF_TOO_EARLY, CDSC_MSG_PAGE_COUNT_MISMATCH},
         [](const Scan& s, const std::string&) { EXPECT_EQ(s.dsc->page_count, 2u); },
         500},
        {"UnbalancedFontInProlog",
         std::string(PS) + "%%EndComments\n%%BeginProlog\n%%BeginFont: F\n%%BeginResource: r\n"
                           "%%EndResource\n%%EndProlog\n%%Page: 1 1\n",
         {},
         {CDSC_MSG_BEGIN_END_MISMATCH},
         [](const Scan& s, const std::string&) {
             // The questioned line is followed by a list of the pairs left open. The resource pair
             // is balanced and is not named. The counters go back to 0, so the open %%BeginFont
             // does not affect later sections.
             EXPECT_EQ(s.first_line(), "%%EndProlog\n\n%%BeginFont: / %%EndFont\n");
             EXPECT_EQ(s.dsc->begin_font_count, 0);
             EXPECT_EQ(s.dsc->begin_resource_count, 0);
         }},
        {"UnbalancedIgnoreAllEndsDsc",
         std::string(PS) + "%%EndComments\n%%BeginSetup\n%%BeginFeature: *X\n%%EndSetup\n"
                           "%%Page: 1 1\n",
         {{CDSC_MSG_BEGIN_END_MISMATCH, CDSC_ANSWER_IGNORE_ALL}},
         {CDSC_MSG_BEGIN_END_MISMATCH},
         [](const Scan& s, const std::string&) {
             EXPECT_EQ(s.scan_rc, CDSC_SCAN_NOT_DSC);
             EXPECT_EQ(s.dsc->page_count, 0u);
             EXPECT_NE(s.first_line().find("%%BeginFeature: / %%EndFeature"), std::string::npos);
         }},
        {"CodeAfterSetupExtendsIt",
         std::string(PS) + "%%EndComments\n%%BeginSetup\n%%EndSetup\ncode\n\n%%Page: 1 1\n",
         {},
         {},
         [](const Scan& s, const std::string& d) {
             // Code between %%EndSetup and the first page belongs to no other section, so the
             // setup is extended up to %%Page.
             EXPECT_EQ(s.dsc->endsetup, at(d, "%%Page: 1 1"));
             EXPECT_EQ(s.dsc->page[0].begin, at(d, "%%Page: 1 1"));
         }},
        {"PageInTrailerOk",
         std::string(PS) + "%%EndComments\n%%Page: 1 1\n%%Trailer\nx\n%%Page: 2 2\ny\n"
                           "%%Trailer\n%%EOF\n",
         {{CDSC_MSG_PAGE_IN_TRAILER, CDSC_ANSWER_OK}},
         {CDSC_MSG_PAGE_IN_TRAILER, CDSC_MSG_PAGE_COUNT_MISMATCH},
         [](const Scan& s, const std::string& d) {
             // OK returns from the trailer to the pages. The trailer that counts is then the
             // second one, index 1 in at(), and page 2 ends at it.
             ASSERT_EQ(s.dsc->page_count, 2u);
             EXPECT_EQ(s.dsc->page[1].begin, at(d, "%%Page: 2 2"));
             EXPECT_EQ(s.dsc->begintrailer, at(d, "%%Trailer", 1));
             EXPECT_EQ(s.dsc->page[1].end, at(d, "%%Trailer", 1));
         }},
        {"PageInTrailerCancel",
         std::string(PS) + "%%EndComments\n%%Page: 1 1\n%%Trailer\n%%Page: 2 2\n",
         {},
         {CDSC_MSG_PAGE_IN_TRAILER},
         [](const Scan& s, const std::string& d) {
             // Cancel leaves the %%Page line inside the trailer, which reaches to the end of the
             // file.
             EXPECT_EQ(s.dsc->page_count, 1u);
             EXPECT_EQ(s.dsc->endtrailer, d.size());
         }},
        {"TwoTrailers",
         std::string(PS) + "%%EndComments\n%%Page: 1 1\n%%Trailer\n%%Trailer\n",
         {},
         {},
         [](const Scan& s, const std::string& d) {
             EXPECT_EQ(s.dsc->begintrailer, at(d, "%%Trailer", 1));
         }},
        {"PaperSizeBuiltIn",
         std::string(PS) + "%%EndComments\n%%BeginSetup\n%%PaperSize: letter\n%%EndSetup\n"
                           "%%Page: 1 1\n%%PaperSize: A4\n%%PaperSize: Nonesuch\n",
         {},
         {},
         [](const Scan& s, const std::string&) {
             // The names are matched without regard to case. The pointer leads to the shared entry
             // of the built-in table, not to a copy, and media_count stays 0 because nothing is
             // added to the document's own list. An unknown name leaves the page at A4 and is
             // reported in the debug text.
             ASSERT_NE(s.dsc->page_media, nullptr);
             EXPECT_EQ(str(s.dsc->page_media->name), "Letter");
             EXPECT_EQ(s.dsc->page_media->width, 612);
             EXPECT_EQ(s.dsc->page_media, dsc_find_known_media("Letter"));
             EXPECT_EQ(s.dsc->media_count, 0u);
             ASSERT_NE(s.dsc->page[0].media, nullptr);
             EXPECT_EQ(str(s.dsc->page[0].media->name), "A4");
             EXPECT_TRUE(s.debug_has("%%PaperSize: Nonesuch"));
         }},
        {"FeaturePageSize",
         std::string(PS) + "%%DocumentMedia: a4 595 842 75 white plain\n%%EndComments\n"
                           "%%BeginSetup\n%%BeginFeature: *PageSize A3\n%%EndFeature\n"
                           "%%BeginFeature: *PageSize A4\n%%EndFeature\n"
                           "%%BeginFeature: *Duplex A5\n%%EndFeature\n%%EndSetup\n",
         {},
         {CDSC_MSG_NO_DEFAULT_MEDIA},
         [](const Scan& s, const std::string&) {
             // Of three features one adds an entry: A3 is new, A4 is already declared as a4, and
             // *Duplex is not a page size. The new entry takes 842 by 1190 and weight 80.
             ASSERT_EQ(s.dsc->media_count, 2u);
             const CDSCMEDIA* m = s.dsc->media[1];
             EXPECT_EQ(str(m->name), "A3");
             EXPECT_EQ(m->width, 842);
             EXPECT_EQ(m->height, 1190);
             EXPECT_EQ(m->weight, 80);
         }},
        {"PreviewAndDefaults",
         std::string("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 8 2\n%%EndComments\n\n") +
             "%%BeginPreview: 8 2 1 2\n% FF\n% 00\n%%EndPreview\n%%BeginDefaults\n"
             "%%PageOrientation: Landscape\n%%PageBoundingBox: 1 2 3 4\n"
             "%%ViewingOrientation: 0 1 -1 0\n%%PageCropBox: 0 0 5.5 6\n%%EndDefaults\n"
             "%%Page: 1 1\n%%PageOrientation: Portrait\n%%PageBoundingBox: 5 6 7 8\n"
             "%%PageBoundingBox: 9 9 9 9\n%%ViewingOrientation: 1 0 0 1\n%%PageCropBox: 1 1 2 2\n",
         {},
         {CDSC_MSG_DUPLICATE_HEADER},
         [](const Scan& s, const std::string& d) {
             const CDSC* c = s.dsc;
             EXPECT_EQ(c->preview, CDSC_PREVIEW_INTERCHANGE);
             // The preview includes its begin and end lines and ends where the defaults start.
             EXPECT_EQ(c->beginpreview, at(d, "%%BeginPreview"));
             EXPECT_EQ(c->endpreview, at(d, "%%BeginDefaults"));
             EXPECT_EQ(c->begindefaults, at(d, "%%BeginDefaults"));
             // The comments between %%BeginDefaults and %%EndDefaults land in the document record,
             // and the same comments after %%Page in that page. The two sets of values differ, so
             // a mix-up would show.
             EXPECT_EQ(c->page_orientation, CDSC_ORIENTATION_LANDSCAPE);
             ASSERT_NE(c->page_bbox, nullptr);
             EXPECT_EQ(c->page_bbox->urx, 3);
             ASSERT_NE(c->viewing_orientation, nullptr);
             EXPECT_EQ(c->viewing_orientation->yx, -1);
             ASSERT_NE(c->crop_box, nullptr);
             EXPECT_FLOAT_EQ(c->crop_box->furx, 5.5f);
             const CDSCPAGE& p = c->page[0];
             EXPECT_EQ(p.orientation, CDSC_ORIENTATION_PORTRAIT);
             ASSERT_NE(p.bbox, nullptr);
             EXPECT_EQ(p.bbox->llx, 5); // the first box of the page stays
             ASSERT_NE(p.viewing_orientation, nullptr);
             EXPECT_EQ(p.viewing_orientation->xx, 1);
             ASSERT_NE(p.crop_box, nullptr);
             EXPECT_FLOAT_EQ(p.crop_box->fury, 2);
         }},
        {"PageBoxIgnoreAllEndsDsc",
         std::string(PS) + "%%EndComments\n%%Page: 1 1\n%%PageBoundingBox: 1 2 3 4\n"
                           "%%PageBoundingBox: 1 2 3 4\n%%Page: 2 2\n",
         {{CDSC_MSG_DUPLICATE_HEADER, CDSC_ANSWER_IGNORE_ALL}},
         {CDSC_MSG_DUPLICATE_HEADER},
         [](const Scan& s, const std::string&) {
             EXPECT_EQ(s.scan_rc, CDSC_SCAN_NOT_DSC);
             EXPECT_EQ(s.dsc->page_count, 1u);
         }},
        {"PageMediaAndTrailerValues",
         std::string(PS) + "%%DocumentMedia: (Big Sheet) 1000 2000 80 () ()\n"
                           "%%Pages: (atend)\n%%Orientation: (atend)\n%%PageOrder: (atend)\n"
                           "%%DocumentProcessColors: (atend)\n%%EndComments\n"
                           "%%BeginDefaults\n%%PageMedia: (big sheet)\n%%EndDefaults\n"
                           "%%Page: 1 1\n%%PageMedia: (Big Sheet)\n%%Page: 2 2\n%%Trailer\n"
                           "%%Pages: 2\n%%Orientation: Landscape\n%%PageOrder: Descend\n"
                           "%%DocumentMedia: A5 421 595 70 () ()\n"
                           "%%DocumentProcessColors: Cyan\n%%+ Black\n%%EOF\n",
         {},
         {},
         [](const Scan& s, const std::string&) {
             const CDSC* c = s.dsc;
             // Values given as (atend) in the header are filled in from the trailer.
             // %%DocumentMedia there adds A5 to the list and does not replace it, so the count is
             // 2.
             EXPECT_EQ(c->page_pages, 2u);
             EXPECT_EQ(c->page_orientation, CDSC_ORIENTATION_LANDSCAPE);
             EXPECT_EQ(c->page_order, CDSC_PAGE_ORDER_DESCEND);
             ASSERT_EQ(c->media_count, 2u);
             // The default says (big sheet) and the page (Big Sheet); both lead to the same
             // declared entry, since case is ignored.
             EXPECT_EQ(c->page_media, c->media[0]);
             EXPECT_EQ(c->page[0].media, c->media[0]);
             ASSERT_NE(c->colours, nullptr);
             EXPECT_EQ(str(c->colours->name), "Cyan");
             // %%+ continues the line before it, so Black is linked behind Cyan.
             ASSERT_NE(c->colours->next, nullptr);
             EXPECT_EQ(str(c->colours->next->name), "Black");
         }},
        {"AtendInTrailerIsUnknown",
         std::string(PS) + "%%EndComments\n%%Page: 1 1\n%%Trailer\n%%BoundingBox: (atend)\n"
                           "%%Pages: atend\n",
         {},
         {},
         [](const Scan& s, const std::string&) {
             // The trailer has to give the value itself. A second (atend) cannot be deferred
             // further, so no box is stored and the line is reported as unknown.
             EXPECT_EQ(s.dsc->bbox, nullptr);
             EXPECT_TRUE(s.debug_has("Unknown in Trailer section"));
             EXPECT_TRUE(s.debug_has("%%Pages: atend"));
         }},
        {"EmbeddedDocumentSkipped",
         std::string(PS) + "%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
                           "%%BeginDocument: inner.eps\n%!PS-Adobe-3.0 EPSF-3.0\n"
                           "%%BoundingBox: 0 0 5 5\n%%Page: 1 1\n%%Trailer\n%%EOF\n"
                           "%%EndDocument\nshowpage\n%%Trailer\n%%EOF\n",
         {},
         {},
         [](const Scan& s, const std::string& d) {
             EXPECT_EQ(s.dsc->page_count, 1u);
             // Lines between %%BeginDocument and %%EndDocument are passed over. at() does count
             // the inner %%Trailer, so the outer one has index 1.
             EXPECT_EQ(s.dsc->page[0].end, at(d, "%%Trailer", 1));
             EXPECT_EQ(s.dsc->begintrailer, at(d, "%%Trailer", 1));
             EXPECT_EQ(s.dsc->bbox, nullptr);
         }},
    };
    return cases;
}

// Appends `pad` bytes of code, so that the last comment lies that far from the end.
std::string padded(const std::string& doc, size_t pad) {
    // filler() cannot make 0 bytes: its n - size - 1 would wrap around. A case without padding is
    // therefore returned unchanged.
    return pad == 0 ? doc : doc + filler(pad);
}

TEST(DscBody, Cases) {
    for (const BodyCase& c : body_cases()) {
        SCOPED_TRACE(c.name);
        Options o;
        o.answers = c.answers;
        std::string doc = padded(c.doc, c.pad);
        Scan s(doc, o);
        EXPECT_EQ(s.messages(), c.messages);
        c.check(s, doc);
    }
}

// In a DOS EPS file the distance of %%Trailer and %%EOF is measured to the end of the
// PostScript section, not to the end of the file with its preview.
TEST(DscBody, DosEpsMeasuresToEndOfPostScript) {
    // Far more than the trailer and %%EOF distances allow. If the preview were counted, the first
    // two documents would raise a question; the third has 200 bytes of real PostScript after %%EOF
    // and must raise one.
    const std::string preview(50000, '\0');
    struct Case {
        std::string ps;
        std::vector<unsigned int> messages;
    };
    const Case cases[] = {
        {std::string(PS) + "%%EndComments\n%%Page: 1 1\n%%Trailer\n%%EOF\n", {}},
        {std::string(PS) + "%%EndComments\n%%Page: 1 1\n%%EOF\n", {}},
        {padded(std::string(PS) + "%%EndComments\n%%Page: 1 1\n%%EOF\n", 200),
         {CDSC_MSG_EOF_TOO_EARLY}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ps.substr(c.ps.size() - 20));
        std::string doc = dsctest::dos_eps(c.ps, preview);
        Scan s(doc);
        EXPECT_EQ(s.messages(), c.messages);
        ASSERT_EQ(s.dsc->page_count, 1u);
        // Offsets in the record count from the start of the file, so the 30-byte header is added
        // to the position in the PostScript.
        EXPECT_EQ(s.dsc->page[0].begin, 30 + at(c.ps, "%%Page:"));
        EXPECT_EQ(s.dsc->doseps_end, 30 + c.ps.size());
    }
}

// Feeding one byte at a time gives the same record, questions and answers as whole blocks.
TEST(DscBody, CasesIndependentOfBlockSize) {
    for (const BodyCase& c : body_cases()) {
        SCOPED_TRACE(c.name);
        std::string doc = padded(c.doc, c.pad);
        Options o;
        o.answers = c.answers;
        // This scan uses the default block size and serves as the reference. With blocks of one
        // byte every keyword is split between calls, so the parser has to carry unfinished lines
        // over.
        Scan whole(doc, o);
        o.block = 1;
        Scan bytes(doc, o);
        EXPECT_EQ(bytes.messages(), whole.messages());
        EXPECT_EQ(bytes.dump(), whole.dump());
        EXPECT_EQ(bytes.scan_rc, whole.scan_rc);
    }
}

// An answer that is none of OK, Cancel and Ignore all acts as Cancel at every question.
TEST(DscBody, UnlistedAnswersActAsCancel) {
    // Together the documents are written to raise questions in the header, the prolog, the pages
    // and the trailer. The two with padding are there for the early %%Trailer and the early %%EOF.
    const std::string docs[] = {
        std::string("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0.5 0 1 1\n%%Pages: atend\n") +
            "%%Orientation: Portrait\n%%Orientation: Landscape\n%%Pages: \n%%EndComments\n" +
            "%%BeginProlog\n%%BeginFont: x\n%%EndProlog\n%%Page: 1 1\n%%Page: 3 3\n" +
            "%%Trailer\n%%Orientation: Landscape\n%%Page: 4 4\n%%EOF\n",
        padded(std::string(PS) + "%%EndComments\n%%Page: 1 1\n%%Trailer\n", 40000),
        padded(std::string(PS) + "%%EndComments\n%%Page: 1 1\n%%EOF\n%%Page: 2 2\n", 500),
        std::string(PS) + "%%DocumentMedia: a 1 2 3 () ()\n%%+ b 1 2 3 () ()\n%%EndComments\n",
    };
    for (const std::string& doc : docs) {
        SCOPED_TRACE(doc.substr(0, 60));
        Scan cancel(doc);
        ASSERT_FALSE(cancel.messages().empty());
        for (int odd : {-1, 3, 99}) {
            Options o;
            // Sets the odd answer for every message number up to and including CDSC_MAX_ERROR, so
            // none falls back to the default.
            for (unsigned int m = 0; m <= CDSC_MAX_ERROR; m++)
                o.answers[m] = odd;
            Scan s(doc, o);
            EXPECT_EQ(s.messages(), cancel.messages()) << odd;
            EXPECT_EQ(s.dump(), cancel.dump()) << odd;
        }
    }
}

// The record does not depend on how the input is cut into blocks, nor on the line ends used
// (apart from the positions, which are checked against the text itself).
TEST(DscBody, BlockSizesAndLineEnds) {
    const std::string lf = std::string("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n") +
                           "%%Pages: 2\n%%EndComments\n%%BeginProlog\n/x 1 def\n%%EndProlog\n"
                           "%%BeginSetup\nsetup\n%%EndSetup\n%%Page: a 1\nA\n%%Page: b 2\nB\n"
                           "%%Trailer\n%%EOF\n";
    Options many;
    // An EPS with two pages raises this question. OK is given, and it is then the one message
    // expected below.
    many.answers[CDSC_MSG_EPS_MANY_PAGES] = CDSC_ANSWER_OK;
    for (std::string_view eol : {"\n", "\r\n", "\r"}) {
        std::string doc = dsctest::with_eol(lf, eol);
        // 1 splits the CR LF pair between blocks, 7 cuts lines at changing places, and 4096 holds
        // the document whole.
        for (size_t block : {size_t{1}, size_t{7}, size_t{4096}}) {
            SCOPED_TRACE(testing::Message() << "eol " << eol.size() << " block " << block);
            Options o = many;
            o.block = block;
            Scan s(doc, o);
            const CDSC* c = s.dsc;
            EXPECT_EQ(s.messages(), std::vector<unsigned int>{CDSC_MSG_EPS_MANY_PAGES});
            // The expected offsets are looked up in doc, with its line ends already changed, so
            // one set of checks fits the three variants.
            EXPECT_EQ(c->endcomments, at(doc, "%%BeginProlog"));
            EXPECT_EQ(c->beginprolog, at(doc, "%%BeginProlog"));
            EXPECT_EQ(c->endprolog, at(doc, "%%BeginSetup"));
            EXPECT_EQ(c->beginsetup, at(doc, "%%BeginSetup"));
            EXPECT_EQ(c->endsetup, at(doc, "%%Page: a"));
            ASSERT_EQ(c->page_count, 2u);
            EXPECT_EQ(str(c->page[1].label), "b");
            EXPECT_EQ(c->page[0].end, at(doc, "%%Page: b"));
            EXPECT_EQ(c->page[1].end, at(doc, "%%Trailer"));
            EXPECT_EQ(c->endtrailer, doc.size());
            ASSERT_NE(c->bbox, nullptr);
            EXPECT_EQ(c->bbox->urx, 10);
        }
    }
}

// Real documents written by Ghostscript.
class DscGhostscript : public testing::Test {
  protected:
    // Returns the document Ghostscript writes for program, or an empty string when the directory
    // or the command fails; the tests stop on an empty result. The output of gs goes to /dev/null,
    // so that is the one sign of trouble.
    static std::string run_gs(const std::string& device, const std::string& program) {
        scratch::ScratchDir dir("dscbody");
        if (!dir.made())
            return {};
        std::string in = dir.file("in.ps");
        std::string out = dir.file("out.ps");
        {
            // The inner block closes the stream, so the program is on disk before gs reads it.
            std::ofstream f(in, std::ios::binary);
            f << program;
        }
        std::string cmd = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=" + device +
                          " -sOutputFile=" + out + " " + in + " >/dev/null 2>&1";
        std::string text;
        if (std::system(cmd.c_str()) == 0)
            text = dsctest::read_file(out);
        return text;
    }
};

// The program has no DSC comments of its own, so the ones under test come from the output device.
// The loop from 1 to 3 shows three pages.
const char* THREE_PAGES = "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
                          "1 1 3 { /n exch def 72 720 moveto (Page ) show n 3 string cvs show "
                          "showpage } for\n";

TEST_F(DscGhostscript, MultiPageWithAtendTrailer) {
    std::string doc = run_gs("ps2write", THREE_PAGES);
    ASSERT_FALSE(doc.empty()) << "Ghostscript did not write the document";
    // Defer the page count and the box to the trailer, as many printer drivers do.
    auto replace_line = [&](std::string_view keyword, const std::string& text) {
        size_t b = at(doc, keyword);
        // A failed ASSERT here leaves the lambda, not the test. The replaced range below stops
        // before the line feed, so the line count stays the same.
        ASSERT_NE(b, 0xFFFFFFFFu) << keyword;
        size_t e = doc.find('\n', b);
        doc.replace(b, e - b, text);
    };
    replace_line("%%Pages:", "%%Pages: (atend)");
    replace_line("%%BoundingBox:", "%%BoundingBox: (atend)");
    // Looked up after the replacements, which change the length of the text and so move the
    // trailer.
    size_t trailer = at(doc, "%%Trailer");
    doc.insert(doc.find('\n', trailer) + 1, "%%Pages: 3\n%%BoundingBox: 0 0 595 842\n");
    for (std::string_view eol : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(eol.size());
        std::string d = dsctest::with_eol(doc, eol);
        Scan s(d);
        const CDSC* c = s.dsc;
        EXPECT_EQ(s.messages(), std::vector<unsigned int>{});
        EXPECT_EQ(c->page_pages, 3u);
        ASSERT_NE(c->bbox, nullptr);
        EXPECT_EQ(c->bbox->ury, 842);
        EXPECT_EQ(c->beginprolog, at(d, "%%BeginProlog"));
        EXPECT_EQ(c->endprolog, at(d, "%%Page: 1 1"));
        ASSERT_EQ(c->page_count, 3u);
        for (unsigned int i = 0; i < 3; i++) {
            EXPECT_EQ(c->page[i].ordinal, static_cast<int>(i + 1));
            EXPECT_EQ(c->page[i].begin, at(d, "%%Page:", static_cast<int>(i)));
            ASSERT_NE(c->page[i].bbox, nullptr);
            // The page box comes from Ghostscript's own comment on the page, not from the box put
            // into the trailer.
            EXPECT_EQ(c->page[i].bbox->urx, 595);
        }
        EXPECT_EQ(c->page[2].end, at(d, "%%Trailer"));
        EXPECT_EQ(c->begintrailer, at(d, "%%Trailer"));
        EXPECT_EQ(c->endtrailer, d.size());
        EXPECT_EQ(c->language_level, 2u);
        EXPECT_NE(str(c->dsc_creator).find("Ghostscript"), std::string::npos);
    }
}

TEST_F(DscGhostscript, EpsWithInterchangePreview) {
    std::string eps = run_gs("eps2write", "%!PS\n10 10 moveto 100 10 lineto 100 80 lineto "
                                          "closepath fill showpage\n");
    ASSERT_FALSE(eps.empty()) << "Ghostscript did not write the EPS";
    // An interchange preview goes right after the header comments.
    size_t end = at(eps, "%%EndComments");
    // at() gives 0xFFFFFFFF for no hit, not npos, so that is the value to compare with.
    ASSERT_NE(end, 0xFFFFFFFFu);
    // Start of the line after %%EndComments. The preview goes there, and the prolog then starts at
    // after + preview.size(), where the preview ends.
    size_t after = eps.find('\n', end) + 1;
    std::string preview = "%%BeginPreview: 8 2 1 2\n% FF00\n% 00FF\n%%EndPreview\n";
    eps.insert(after, preview);
    Scan s(eps);
    const CDSC* c = s.dsc;
    EXPECT_EQ(s.messages(), std::vector<unsigned int>{});
    EXPECT_EQ(c->epsf, 1);
    ASSERT_NE(c->bbox, nullptr);
    EXPECT_EQ(c->bbox->llx, 10);
    EXPECT_EQ(c->bbox->urx, 100);
    EXPECT_EQ(c->preview, CDSC_PREVIEW_INTERCHANGE);
    EXPECT_EQ(c->beginpreview, after);
    EXPECT_EQ(c->endpreview, after + preview.size());
    EXPECT_EQ(c->beginprolog, after + preview.size());
    EXPECT_EQ(c->page_count, 1u);
    EXPECT_EQ(c->page[0].begin, at(eps, "%%Page: 1 1"));
    EXPECT_EQ(c->begintrailer, at(eps, "%%Trailer"));
}

// A real EPS embedded in a page, once properly bracketed and once not.
TEST_F(DscGhostscript, EmbeddedEps) {
    std::string eps = run_gs("eps2write", "%!PS\n0 0 moveto 50 50 lineto stroke showpage\n");
    ASSERT_FALSE(eps.empty()) << "Ghostscript did not write the EPS";
    std::string head = "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%Page: 1 1\n";
    std::string tail = "%%Page: 2 2\nshowpage\n%%Trailer\n%%EOF\n";
    {
        // With the brackets the inner pages, box and trailer do not count, so page 2 of the outer
        // document is in sequence and no question is asked.
        std::string doc = head + "%%BeginDocument: in.eps\n" + eps + "%%EndDocument\n" + tail;
        Scan s(doc);
        EXPECT_EQ(s.messages(), std::vector<unsigned int>{});
        ASSERT_EQ(s.dsc->page_count, 2u);
        EXPECT_EQ(s.dsc->page[1].begin, at(doc, "%%Page: 2 2"));
        EXPECT_EQ(s.dsc->bbox, nullptr);
    }
    {
        // Without the brackets the inner %%Page: 1 1 is out of sequence; OK drops it.
        std::string doc = head + eps + tail;
        // Its %%Trailer then starts the trailer, and OK to the next %%Page: goes back to pages.
        Options o;
        o.answers[CDSC_MSG_PAGE_ORDINAL] = CDSC_ANSWER_OK;
        o.answers[CDSC_MSG_PAGE_IN_TRAILER] = CDSC_ANSWER_OK;
        Scan s(doc, o);
        // The order follows the file: first the repeated ordinal 1, then %%Page: 2 2 inside the
        // trailer that the embedded EPS has started.
        EXPECT_EQ(s.messages(),
                  (std::vector<unsigned int>{CDSC_MSG_PAGE_ORDINAL, CDSC_MSG_PAGE_IN_TRAILER}));
        ASSERT_EQ(s.dsc->page_count, 2u);
        EXPECT_EQ(s.dsc->page[1].begin, at(doc, "%%Page: 2 2"));
    }
}

} // namespace
