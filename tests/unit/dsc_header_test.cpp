// Header comments and the value parsers: token readers, boxes, page counts, orientation, order,
// media, deferred values, duplicates and "%%+" continuations.
#include <cfloat>
#include <climits>
#include <functional>

#include <gtest/gtest.h>

#include "dsc/dsc_internal.h"
#include "dsc_scan_helper.h"

using dsctest::Options;
using dsctest::Scan;
using dsctest::str;

namespace {

// used is the number of characters the reader moved past, not the number of digits. A caller adds
// it to its position to read the next value, so it matters as much as the value.
struct IntCase {
    const char* text;
    int value;
    unsigned int used;
};

// Leading blanks and one blank after the number count as used: "  42 x" takes 2 + 2 + 1 = 5. A
// newline is left alone, so "+5\n" takes 2. Signs and digits are taken as one run even when they
// make no sense together: "7-3" gives 7 but uses 3 characters, and "--5" gives 0 and uses 3.
// Values out of range are held at INT_MAX or INT_MIN.
TEST(DscTokens, GetInt) {
    const IntCase cases[] = {
        {"  42 x", 42, 5},
        {"-17", -17, 3},
        {"+5\n", 5, 2},
        {"--5", 0, 3},
        {"", 0, 0},
        {"  x", 0, 2},
        {"7-3", 7, 3},
        {"\t9\t", 9, 3},
        {"99999999999", INT_MAX, 11},
        {"-99999999999", INT_MIN, 12},
        {"2147483647", INT_MAX, 10},
        {"-2147483648", INT_MIN, 11},
    };
    for (const IntCase& c : cases) {
        // A start value that no case expects, so a reader that forgets to set used fails even
        // where 0 is the right answer.
        unsigned int used = 1234;
        int v = dsc_get_int(c.text, static_cast<unsigned int>(std::strlen(c.text)), &used);
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
    // Only the given length is looked at.
    unsigned int used = 0;
    // The text goes on after the two characters, so a reader that ran to the NUL would return
    // 12345.
    EXPECT_EQ(dsc_get_int("12345", 2, &used), 12);
    EXPECT_EQ(used, 2u);
}

// The same rules as for integers, with the point and the exponent letter added to the run. A lone
// "e" is therefore used up although its value is 0, while "3x" stops before the x. Values too
// large for a float are held at FLT_MAX with their sign kept.
TEST(DscTokens, GetReal) {
    struct RealCase {
        const char* text;
        float value;
        unsigned int used;
    };
    const RealCase cases[] = {
        {"1.5e3 ", 1500.0f, 6}, {" -0.25", -0.25f, 6}, {"100.2 200", 100.2f, 6}, {"e", 0.0f, 1},
        {"", 0.0f, 0},          {"1e99", FLT_MAX, 4},  {"-1e99", -FLT_MAX, 5},   {"3x", 3.0f, 1},
    };
    for (const RealCase& c : cases) {
        unsigned int used = 1234;
        float v = dsc_get_real(c.text, static_cast<unsigned int>(std::strlen(c.text)), &used);
        EXPECT_FLOAT_EQ(v, c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
}

// A string is either a word that ends at a blank or line end, or text in parentheses. "  abc def"
// uses 6, counting the blank after the word, while "(Cover page) 1" uses 12 and stops right behind
// the closing parenthesis. Inner pairs nest, and an unclosed string ends at the newline. Octal 101
// becomes A; in \8 there is no octal digit, so a NUL is written and the 8 is copied as text.
TEST(DscTokens, CopyString) {
    struct StringCase {
        std::string text;
        // Size of the output buffer with the NUL included: with 4, "abcdefgh" yields "abc" and
        // uses 3.
        unsigned int slen;
        std::string value;
        unsigned int used;
    };
    const StringCase cases[] = {
        {"(Cover page) 1", 256, "Cover page", 12},
        {"  abc def", 256, "abc", 6},
        {"(a(b)c) x", 256, "a(b)c", 7},
        {"(a\\)b)", 256, "a)b", 6},
        {"(\\101BC)", 256, "ABC", 8},
        {"(a\\nb\\tc)", 256, "a\nb\tc", 9},
        {"(a\\\\b)", 256, "a\\b", 6},
        {"(a\\qb)", 256, "a\\qb", 6},
        {std::string("(\\8)", 4), 256,
         std::string("\0"
                     "8",
                     2),
         4},
        {"abc\r\nxyz", 256, "abc", 4},
        {"(open paren\n", 256, "open paren", 12},
        {"()", 256, "", 2},
        {"abcdefgh", 4, "abc", 3},
        {"abcd", 4, "abc", 3},  // text as long as the buffer: room is kept for the NUL
        {"a\\", 256, "a\\", 2}, // a backslash too near the end is kept
    };
    for (const StringCase& c : cases) {
        char buf[256];
        // Filled with Z so that the check for the NUL below proves it was written and was not
        // there before.
        std::memset(buf, 'Z', sizeof buf);
        unsigned int used = 1234;
        dsc_copy_string(buf, c.slen, c.text.data(), static_cast<unsigned int>(c.text.size()),
                        &used);
        // Built with an explicit length because one expected value starts with a NUL, where a C
        // string would end at once.
        EXPECT_EQ(std::string(buf, c.value.size()), c.value) << c.text;
        EXPECT_EQ(buf[c.value.size()], '\0') << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
}

// The EPSF mark turns on the questions asked about EPS files. A body without a usable bounding box
// therefore expects CDSC_MSG_EPS_NO_BBOX, and many bodies carry a small box to avoid it.
constexpr const char* EPS = "%!PS-Adobe-3.0 EPSF-3.0\n";

// One document and what its scan must give. answers maps a message to the reply it gets; a message
// without an entry gets the default of the scan helper. messages is the full list of questions in
// the order they are asked, so an empty list means that none may come.
struct HeaderCase {
    const char* name;
    std::string body; // after the first line
    std::map<unsigned int, int> answers;
    std::vector<unsigned int> messages;
    std::function<void(const Scan&)> check;
};

const CDSCBBOX* bbox(const Scan& s) {
    return s.dsc->bbox;
}

// The ASSERT returns from this function alone. A null box fails the case without being read, and
// the checks that follow the call still run.
void expect_box(const CDSCBBOX* b, int llx, int lly, int urx, int ury) {
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->llx, llx);
    EXPECT_EQ(b->lly, lly);
    EXPECT_EQ(b->urx, urx);
    EXPECT_EQ(b->ury, ury);
}

// The table is built on the first call and kept, so the returned reference stays valid. The checks
// capture nothing and read what they need from the scan they are given.
const std::vector<HeaderCase>& header_cases() {
    static const std::vector<HeaderCase> cases = {
        {"IntegerBox",
         "%%BoundingBox: 0 0 612 792\n%%EndComments\n",
         {},
         {},
         [](const Scan& s) { expect_box(bbox(s), 0, 0, 612, 792); }},
        {"FloatBoxOk",
         "%%BoundingBox: 0.5 0.5 100.2 200.7\n%%EndComments\n",
         {{CDSC_MSG_BBOX_NOT_INTEGER, CDSC_ANSWER_OK}},
         {CDSC_MSG_BBOX_NOT_INTEGER},
         [](const Scan& s) { expect_box(bbox(s), 0, 0, 101, 201); }},
        // Cancel keeps the box too: real numbers are taken as the interpreter's EPS cropping
        // takes them, rounded outward, and they become the fine box when there is none.
        {"FloatBoxCancel",
         "%%BoundingBox: 0.5 0.5 100.2 200.7\n%%EndComments\n",
         {},
         {CDSC_MSG_BBOX_NOT_INTEGER},
         [](const Scan& s) {
             // Lower edges go down and upper edges go up: 0.5 becomes 0, 100.2 becomes 101 and
             // 200.7 becomes 201. The integer box thus holds the whole of the real one.
             expect_box(bbox(s), 0, 0, 101, 201);
             EXPECT_EQ(s.dsc->epsf, 1);
             ASSERT_NE(s.dsc->hires_bbox, nullptr);
             EXPECT_FLOAT_EQ(s.dsc->hires_bbox->fllx, 0.5f);
             EXPECT_FLOAT_EQ(s.dsc->hires_bbox->fury, 200.7f);
         }},
        {"FloatBoxNegativeRoundsOutward",
         "%%BoundingBox: -0.5 -10.2 -0.7 3\n%%HiResBoundingBox: -0.4 -10.1 -0.8 2.9\n"
         "%%EndComments\n",
         {},
         {CDSC_MSG_BBOX_NOT_INTEGER},
         [](const Scan& s) {
             // Outward is not the same as away from zero. The lower edges -0.5 and -10.2 go down
             // to -1 and -11, but the upper edge -0.7 goes up to 0.
             expect_box(bbox(s), -1, -11, 0, 3);
             ASSERT_NE(s.dsc->hires_bbox, nullptr); // the document's own fine box stays
             EXPECT_FLOAT_EQ(s.dsc->hires_bbox->fllx, -0.4f);
         }},
        {"FloatBoxThenIntegerBox",
         "%%BoundingBox: (atend)\n%%EndComments\n%%BoundingBox: 0.5 0.5 1.5 1.5\n%%Trailer\n"
         "%%BoundingBox: 1 2 3 4\n%%EOF\n",
         {},
         {},
         [](const Scan& s) {
             // The box of real numbers stands after the header and before %%Trailer. It must raise
             // no question and leave no fine box, and the deferred value comes from the trailer.
             expect_box(bbox(s), 1, 2, 3, 4);
             EXPECT_EQ(s.dsc->hires_bbox, nullptr);
         }},
        {"FloatBoxIncomplete",
         "%%BoundingBox: 1.5 2 x\n%%EndComments\n",
         {{CDSC_MSG_BBOX_NOT_INTEGER, CDSC_ANSWER_OK}, {CDSC_MSG_EPS_NO_BBOX, CDSC_ANSWER_OK}},
         {CDSC_MSG_BBOX_NOT_INTEGER, CDSC_MSG_EPS_NO_BBOX},
         [](const Scan& s) { EXPECT_EQ(bbox(s), nullptr); }},
        {"AtendBoxFromTrailer",
         "%%BoundingBox: (atend)\n%%EndComments\n%%Page: 1 1\nshowpage\n%%Trailer\n"
         "%%BoundingBox: 1 2 3 4\n%%EOF\n",
         {},
         {},
         [](const Scan& s) { expect_box(bbox(s), 1, 2, 3, 4); }},
        {"DuplicateInHeader",
         "%%BoundingBox: 1 2 3 4\n%%BoundingBox: 5 6 7 8\n%%EndComments\n",
         {},
         {CDSC_MSG_DUPLICATE_HEADER},
         [](const Scan& s) {
             // In the header the first value wins; in the trailer, as the next case shows, the
             // later one replaces it.
             expect_box(bbox(s), 1, 2, 3, 4);
             // The question quotes the repeated line, not the one that was kept.
             EXPECT_EQ(s.first_line(), "%%BoundingBox: 5 6 7 8\n");
         }},
        {"DuplicateInTrailer",
         "%%BoundingBox: 1 2 3 4\n%%EndComments\n%%Page: 1 1\n%%Trailer\n"
         "%%BoundingBox: 5 6 7 8\n",
         {},
         {CDSC_MSG_DUPLICATE_TRAILER},
         [](const Scan& s) { expect_box(bbox(s), 5, 6, 7, 8); }},
        {"DuplicateIgnoreAllDropsLineOnly",
         "%%BoundingBox: 1 2 3 4\n%%BoundingBox: 5 6 7 8\n%%Title: t\n%%EndComments\n",
         {{CDSC_MSG_DUPLICATE_HEADER, CDSC_ANSWER_IGNORE_ALL}},
         {CDSC_MSG_DUPLICATE_HEADER},
         [](const Scan& s) {
             // The reply drops the repeated box but does not stop the reading of comments, so the
             // title after it is still taken.
             expect_box(bbox(s), 1, 2, 3, 4);
             EXPECT_EQ(str(s.dsc->dsc_title), "t");
         }},
        {"PagesAtendUnbracketed",
         "%%Pages: atend\n%%EndComments\n",
         {},
         {CDSC_MSG_ATEND_UNBRACKETED, CDSC_MSG_EPS_NO_BBOX},
         [](const Scan& s) { EXPECT_EQ(s.dsc->page_pages, 0u); }},
        {"PagesAndOrder",
         "%%BoundingBox: 0 0 1 1\n%%Pages: 3 -1\n%%EndComments\n",
         {{CDSC_MSG_EPS_MANY_PAGES, CDSC_ANSWER_OK}},
         {CDSC_MSG_PAGE_COUNT_MISMATCH, CDSC_MSG_EPS_MANY_PAGES},
         [](const Scan& s) {
             // The second number of %%Pages: gives the page order, and -1 means descending. The
             // document has no %%Page: lines, hence the mismatch question, and 3 pages are too
             // many for an EPS, hence the other.
             EXPECT_EQ(s.dsc->page_pages, 3u);
             EXPECT_EQ(s.dsc->page_order, CDSC_PAGE_ORDER_DESCEND);
         }},
        {"PagesWithoutNumber",
         "%%BoundingBox: 0 0 1 1\n%%Pages: x\n%%EndComments\n",
         {},
         {CDSC_MSG_INCORRECT_USAGE},
         [](const Scan& s) { EXPECT_EQ(s.dsc->page_pages, 0u); }},
        {"PagesClamped",
         "%%BoundingBox: 0 0 1 1\n%%Pages: 99999999999\n%%EndComments\n",
         {{CDSC_MSG_EPS_MANY_PAGES, CDSC_ANSWER_OK}},
         {CDSC_MSG_PAGE_COUNT_MISMATCH, CDSC_MSG_EPS_MANY_PAGES},
         [](const Scan& s) { EXPECT_EQ(s.dsc->page_pages, static_cast<unsigned>(INT_MAX)); }},
        {"NegativePagesCountAsNone",
         "%%BoundingBox: 0 0 1 1\n%%Pages: -3\n%%EndComments\n",
         {},
         {},
         [](const Scan& s) { EXPECT_EQ(s.dsc->page_pages, 0u); }},
        {"PageOrderNeedsBlank",
         "%%BoundingBox: 0 0 1 1\n%%PageOrder:Ascend\n%%EndComments\n",
         {},
         {},
         [](const Scan& s) {
             EXPECT_EQ(s.dsc->page_order, CDSC_PAGE_ORDER_UNKNOWN);
             EXPECT_TRUE(s.debug_has("Unknown in Comments section at line 3:\n  %%PageOrder:"));
         }},
        {"PageOrderAscend",
         "%%BoundingBox: 0 0 1 1\n%%PageOrder: Ascend\n%%EndComments\n",
         {},
         {},
         [](const Scan& s) { EXPECT_EQ(s.dsc->page_order, CDSC_PAGE_ORDER_ASCEND); }},
        {"Orientation",
         "%%BoundingBox: 0 0 1 1\n%%Orientation: Landscape\n%%Orientation: Portrait\n"
         "%%EndComments\n",
         {},
         {CDSC_MSG_DUPLICATE_HEADER},
         [](const Scan& s) { EXPECT_EQ(s.dsc->page_orientation, CDSC_ORIENTATION_LANDSCAPE); }},
        {"PaperSizes",
         "%%BoundingBox: 0 0 1 1\n%%DocumentPaperSizes: a4 Letter\n%%EndComments\n",
         {},
         {CDSC_MSG_NO_DEFAULT_MEDIA},
         [](const Scan& s) {
             // The comment gives nothing but names, so the sizes and the weight must come from the
             // known media.
             ASSERT_EQ(s.dsc->media_count, 2u);
             EXPECT_EQ(str(s.dsc->media[0]->name), "a4");
             EXPECT_EQ(s.dsc->media[0]->width, 595);
             EXPECT_EQ(s.dsc->media[0]->height, 842);
             EXPECT_EQ(s.dsc->media[0]->weight, 80);
             EXPECT_EQ(str(s.dsc->media[1]->name), "Letter");
             EXPECT_EQ(s.dsc->media[1]->width, 612);
             EXPECT_EQ(s.dsc->media[1]->height, 792);
         }},
        {"PaperListsFillByIndex",
         "%%BoundingBox: 0 0 1 1\n%%DocumentPaperSizes: A3\n%%DocumentPaperColors: blue pink\n"
         "%%DocumentPaperWeights: 75 120\n%%DocumentPaperForms: Plain\n%%+ Glossy\n"
         "%%EndComments\n",
         {},
         {CDSC_MSG_NO_DEFAULT_MEDIA},
         [](const Scan& s) {
             // Each list fills one field by position. A3 names the first entry only; the second
             // colour and weight need a second entry, which is created without a name.
             ASSERT_EQ(s.dsc->media_count, 2u);
             const CDSCMEDIA* a = s.dsc->media[0];
             const CDSCMEDIA* b = s.dsc->media[1];
             EXPECT_EQ(str(a->name), "A3");
             EXPECT_EQ(a->width, 842);
             EXPECT_EQ(str(a->colour), "blue");
             EXPECT_EQ(a->weight, 75);
             // A continuation line starts again at media[0].
             EXPECT_EQ(str(a->type), "Glossy");
             EXPECT_EQ(b->name, nullptr);
             EXPECT_EQ(str(b->colour), "pink");
             EXPECT_EQ(b->weight, 120);
             // An entry created by a colour or weight starts with a width of 595, the same as a4
             // above.
             EXPECT_EQ(b->width, 595);
             EXPECT_EQ(b->type, nullptr);
         }},
        {"DocumentMedia",
         "%%BoundingBox: 0 0 1 1\n%%DocumentMedia: Plain 612 792 80 white ()\n"
         "%%+ (Big one) 1000 2000 90.5 (pale blue) coated\n%%DocumentMedia: Short 1 2 3 red\n"
         "%%PageMedia: big ONE\n%%EndComments\n",
         {},
         {CDSC_MSG_NO_DEFAULT_MEDIA},
         [](const Scan& s) {
             // An entry needs name, width, height, weight, colour and type. "Short 1 2 3 red"
             // lacks the type, so it is not added and its line goes to the debug text. Names and
             // colours in parentheses may hold blanks.
             ASSERT_EQ(s.dsc->media_count, 2u);
             const CDSCMEDIA* m = s.dsc->media[0];
             EXPECT_EQ(str(m->name), "Plain");
             EXPECT_EQ(m->width, 612);
             EXPECT_EQ(m->height, 792);
             EXPECT_EQ(m->weight, 80);
             EXPECT_EQ(str(m->colour), "white");
             EXPECT_EQ(str(m->type), "");
             m = s.dsc->media[1];
             EXPECT_EQ(str(m->name), "Big one");
             EXPECT_FLOAT_EQ(m->weight, 90.5f);
             EXPECT_EQ(str(m->colour), "pale blue");
             EXPECT_EQ(str(m->type), "coated");
             EXPECT_TRUE(s.debug_has("%%DocumentMedia: Short"));
             // %%PageMedia: is not a header comment.
             EXPECT_TRUE(s.debug_has("%%PageMedia: big ONE"));
         }},
        {"TextComments",
         "%%BoundingBox: 0 0 1 1\n%%Title: (My title)\n%%Creator:   me\r\n%%CreationDate: today\n"
         "%%For: you\n%%For: them\n%%EndComments\n",
         {},
         {},
         [](const Scan& s) {
             // Text values are kept as written, parentheses included, but without the blanks
             // before them or the CR at the end. A repeated %%For: replaces the earlier one and
             // asks nothing, unlike a repeated box.
             EXPECT_EQ(str(s.dsc->dsc_title), "(My title)");
             EXPECT_EQ(str(s.dsc->dsc_creator), "me");
             EXPECT_EQ(str(s.dsc->dsc_date), "today");
             EXPECT_EQ(str(s.dsc->dsc_for), "them");
         }},
        {"TextContinuationJoins",
         "%%BoundingBox: 0 0 1 1\n%%Title: A long\n%%+ title\n",
         {},
         {},
         [](const Scan& s) { EXPECT_EQ(str(s.dsc->dsc_title), "A long title"); }},
        {"LevelAndData",
         "%%BoundingBox: 0 0 1 1\n%%LanguageLevel: 2\n%%LanguageLevel: 7\n"
         "%%DocumentData: Binary\n%%Requirements: color\n%%EndComments\n",
         {},
         {},
         [](const Scan& s) {
             // A level of 7 is not accepted: the earlier 2 stays and the line is noted in the
             // debug text. %%Requirements: is known, so it leaves no such note.
             EXPECT_EQ(s.dsc->language_level, 2u);
             EXPECT_EQ(s.dsc->document_data, CDSC_DATA_BINARY);
             EXPECT_TRUE(s.debug_has("%%LanguageLevel: 7"));
             EXPECT_FALSE(s.debug_has("%%Requirements"));
         }},
        {"HiResAndCrop",
         "%%BoundingBox: 0 0 1 1\n%%HiResBoundingBox: 0.5 1.25 99.75 200\n"
         "%%CropBox: 1 2 3\n%%EndComments\n",
         {},
         {},
         [](const Scan& s) {
             // All four numbers are needed: the crop box has three, so none is recorded, and no
             // question is asked.
             ASSERT_NE(s.dsc->hires_bbox, nullptr);
             EXPECT_FLOAT_EQ(s.dsc->hires_bbox->flly, 1.25f);
             EXPECT_FLOAT_EQ(s.dsc->hires_bbox->furx, 99.75f);
             EXPECT_EQ(s.dsc->crop_box, nullptr);
         }},
    };
    return cases;
}

TEST(DscHeader, Cases) {
    for (const HeaderCase& c : header_cases()) {
        // Names the case in any failure, since the whole table runs in one test.
        SCOPED_TRACE(c.name);
        Options o;
        o.answers = c.answers;
        Scan s(std::string(EPS) + c.body, o);
        // Compares order and count as well, so an unexpected extra question fails the case.
        EXPECT_EQ(s.messages(), c.messages);
        c.check(s);
    }
}

// Where the header ends: the line that ends it belongs to what follows.
TEST(DscHeader, HeaderEnd) {
    // None of these needs %%EndComments before it. A blank or tab after the %, an empty line,
    // PostScript code or a comment that opens a later part is enough.
    const char* enders[] = {"% plain comment\n",
                            "%\tplain\n",
                            "\n",
                            "\r\n",
                            "0 0 moveto\n",
                            "%%BeginProlog\n",
                            "%%BeginFoo\n",
                            "%%Page: 1 1\n",
                            "%%Trailer\n",
                            "%%EOF\n",
                            "%%BeginSetup\n"};
    const std::string head = std::string(EPS) + "%%BoundingBox: 0 0 1 1\n";
    Options scan_only; // the fix-up would join the blank line to the header
    scan_only.fixup = false;
    for (const char* ender : enders) {
        SCOPED_TRACE(ender);
        Scan s(head + ender + "more\n", scan_only);
        EXPECT_EQ(s.dsc->begincomments, 0u);
        // The header must stop exactly at the start of the ending line. The "more" line behind it
        // shows that the end is not simply the end of the input.
        EXPECT_EQ(s.dsc->endcomments, head.size());
    }
    // %%BeginComments keeps the header going; "%!" and "%%+" lines stay in it too.
    std::string kept = head + "%%BeginComments\n%!odd\n%%+ x\n";
    // An explicit %%EndComments does belong to the header, so the end lies behind its 14 bytes,
    // newline included.
    Scan s(kept + "%%EndComments\n");
    EXPECT_EQ(s.dsc->endcomments, kept.size() + 14);
    // The input stops right after the line, so the result of the scan is the code for that line.
    Scan first(std::string(EPS) + "%%BeginComments\n", scan_only);
    EXPECT_EQ(first.scan_rc, CDSC_BEGINCOMMENTS);
}

TEST(DscHeader, LastLineKeepsRoomForNul) {
    // A comment line far longer than last_line, continued by "%%+".
    std::string longline = "%%DocumentMedia:" + std::string(400, ' ') + "\n";
    // The continuation is read by the keyword in the stored last line. Cutting the long line must
    // keep its start, or the media after "%%+" could not be matched to %%DocumentMedia:.
    Scan s(std::string(EPS) + "%%BoundingBox: 0 0 1 1\n" + longline +
           "%%+ Plain 612 792 80 white plain\n%%EndComments\n");
    // The buffer is filled up to its last byte, which holds the NUL. One character more would
    // leave the text without an end.
    EXPECT_EQ(std::strlen(s.dsc->last_line), sizeof s.dsc->last_line - 1);
    // The long line holds nothing but blanks after its keyword and adds no entry, so the count
    // comes from the continuation.
    ASSERT_EQ(s.dsc->media_count, 1u);
    EXPECT_EQ(str(s.dsc->media[0]->type), "plain");
}

TEST(DscHeader, TextTooLongForPoolFailsOnlyThatLine) {
    // Joined with its continuation the title no longer fits into a pool block.
    std::string first(3000, 'x');
    std::string title = "%%Title: " + first + "\n%%+ " + std::string(1500, 'y') + "\n";
    Scan s(std::string(EPS) + title + "%%Creator: me\n%%BoundingBox: 0 0 1 1\n%%EndComments\n");
    // The title set by the first line must survive when joining it with the 1500 further
    // characters fails. The two lines after it are then read as usual, which shows that the
    // failure does not end the scan.
    EXPECT_EQ(str(s.dsc->dsc_title), first);
    EXPECT_EQ(str(s.dsc->dsc_creator), "me");
    ASSERT_NE(s.dsc->bbox, nullptr);
}

} // namespace
