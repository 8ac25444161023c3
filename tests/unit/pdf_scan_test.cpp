// PDF scanner: tokenizer and object stack on small inputs, structure reading on PDFs built here
// with exact offsets, and page counts and boxes of real PDFs (Ghostscript's pdfwrite, qpdf
// rewrites, groff and cairo output made here) checked against qpdf and pdfinfo.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/pdf_scan.h"
#include "pdf/pdf_scan_internal.h"
#include "pdf_test_util.h"

using namespace pdf_test;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- tokenizer

struct Tok {
    rtype type;
    // The exact source bytes with their delimiters: the slash of a name, the brackets of a string,
    // and escapes left as written.
    std::string text;
};

// Scans the string token by token until the scanner returns something other than 0. An error and
// an unfinished token end the list alike, so a caller notices either by the number of tokens.
std::vector<Tok> tokenize(const std::string& s) {
    std::vector<Tok> toks;
    int pos = 0;
    for (;;) {
        rtype t = invalidtype;
        int b = 0;
        int e = 0;
        int rc = pdf_scan_token(s.data() + pos, static_cast<int>(s.size()) - pos, &t, &b, &e);
        if (rc != 0)
            break;
        // b and e count from the pointer passed in, not from the start of s, so pos is added to
        // find the text.
        toks.push_back({t, s.substr(static_cast<size_t>(pos + b), static_cast<size_t>(e - b))});
        // Advances by e rather than by the token's length, because e also covers the white space
        // skipped before the token. In "[1 2" the scan after "1" starts at the space and returns b
        // 1 and e 2.
        pos += e;
    }
    return toks;
}

TEST(PdfToken, SplitsTokensByKind) {
    struct Case {
        std::string input; // followed by a space so that the last token is complete
        std::vector<Tok> want;
    };
    // Opening brackets are marks and closing ones operators, since closing is what builds the
    // object. "1e5" is an operator because PDF numbers have no exponent, and "+" alone counts as
    // an integer. The row with the zero byte gives its length, 8, or the string would end at that
    // byte.
    const std::vector<Case> cases = {
        {"<</Type/Pages/Count 3>>",
         {{marktype, "<<"},
          {nametype, "/Type"},
          {nametype, "/Pages"},
          {nametype, "/Count"},
          {integertype, "3"},
          {optype, ">>"}}},
        {"[1 2 0 R]",
         {{marktype, "["},
          {integertype, "1"},
          {integertype, "2"},
          {integertype, "0"},
          {optype, "R"},
          {optype, "]"}}},
        {"-.5 + 1e5 12.5 -7",
         {{realtype, "-.5"},
          {integertype, "+"},
          {optype, "1e5"},
          {realtype, "12.5"},
          {integertype, "-7"}}},
        {"true false truex null",
         {{booltype, "true"}, {booltype, "false"}, {optype, "truex"}, {optype, "null"}}},
        {"(a\\)b)(a(b)c)()",
         {{stringtype, "(a\\)b)"}, {stringtype, "(a(b)c)"}, {stringtype, "()"}}},
        {"<41 42><>", {{stringtype, "<41 42>"}, {stringtype, "<>"}}},
        {"%comment here\r\n1", {{commenttype, "%comment here"}, {integertype, "1"}}},
        {"/A/B{}/C)",
         {{nametype, "/A"},
          {nametype, "/B"},
          {optype, "{"},
          {optype, "}"},
          {nametype, "/C"},
          {optype, ")"}}},
        {std::string("\t\0\f\r\nobj", 8), {{optype, "obj"}}},
        {"/", {{nametype, "/"}}},
    };
    for (const auto& c : cases) {
        std::vector<Tok> got = tokenize(c.input + " ");
        // Must stop the test on a mismatch, as the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(got.size(), c.want.size()) << c.input;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].type, c.want[i].type) << c.input << " token " << i;
            EXPECT_EQ(got[i].text, c.want[i].text) << c.input << " token " << i;
        }
    }
}

TEST(PdfToken, ReportsIncompleteAndLoneGreaterThan) {
    struct Case {
        std::string input;
        int rc;
    };
    // 1 asks for more bytes, -1 is an error and 0 a complete token. "/Name" and "123" could go on
    // in the next bytes, so they stay unfinished, while "[" and ">>" are complete by themselves. A
    // lone ">" may still become ">>"; once a space or a letter follows, it is an error.
    const std::vector<Case> cases = {
        {"", 1},    {"  \n ", 1}, {"/Name", 1}, {"123", 1},     {"(abc", 1},  {"(ab\\", 1},
        {"<", 1},   {"<41", 1},   {">", 1},     {"%no end", 1}, {"(a(b)", 1}, {"> ", -1},
        {">a", -1}, {"[", 0},     {">>", 0},    {"]", 0},       {"<<", 0},    {"( )", 0},
    };
    for (const auto& c : cases) {
        rtype t = invalidtype;
        int b = -1;
        int e = -1;
        // The input is passed without an added space, since the end of the data is the very thing
        // tested here.
        EXPECT_EQ(pdf_scan_token(c.input.data(), static_cast<int>(c.input.size()), &t, &b, &e),
                  c.rc)
            << "[" << c.input << "]";
    }
}

// A scanner reading the given bytes from a file, tokenized as the object reader does.
struct Scanner {
    // Declared first and so destroyed last: the folder outlives the scanner that reads from it.
    TempDir dir;
    PDFSCAN ps;
    // ps.handle points here, so a Scanner must stay where it was built; in a copy the messages
    // would still go to the old string.
    std::string msgs;
    explicit Scanner(const std::string& data) {
        std::string name = dir.file("t.pdf");
        write_file(name, data);
        // Set before pdf_scan_init so that a failure while opening is collected too.
        ps.handle = &msgs;
        ps.print_fn = collect_messages;
        // The data need not be a PDF: the tests pass bare tokens. EXPECT is used because the fatal
        // assertions of GoogleTest return from the function, which a constructor does not allow.
        EXPECT_EQ(pdf_scan_init(&ps, name.c_str()), 0);
    }
    ~Scanner() { pdf_scan_cleanup(&ps); }
    // Reads every token to the end of the file, building objects on the stack.
    void build() {
        // Ends at the first result other than 0, normally the end of the file. That last call
        // reports its own message, which is why the tests expect an EOF line after each build.
        while (pdf_scan_next_token(&ps) == 0) {
            // Operators act on what is already stacked, such as "]" gathering everything back to
            // its mark; other tokens, marks included, are pushed.
            if (ps.token_type == optype)
                process_op(&ps);
            else
                push_token(&ps);
        }
    }
    std::vector<std::string> tokens() {
        std::vector<std::string> t;
        // The text is copied out before the next call, which may refill or enlarge the buffer that
        // begin and end index.
        while (pdf_scan_next_token(&ps) == 0)
            t.emplace_back(ps.buf.data() + ps.begin, static_cast<size_t>(ps.end - ps.begin));
        return t;
    }
};

TEST(PdfStack, BuildsObjectsFromTokens) {
    // Needs no space at the end, because ">>" is complete as soon as its second character is read.
    Scanner s("<</Type/Pages/Count 3/Kids[1 0 R 7 2 R]/Big 99999999999/F false/X null/R -.5>>");
    s.build();
    ASSERT_EQ(s.ps.ostack_idx, 1);
    ref d = top_stack(&s.ps);
    ASSERT_EQ(d.type, dicttype);
    // Counts pairs, not objects: Type, Count, Kids, Big, F, X and R. Big is among them although
    // its value could not be stored.
    EXPECT_EQ(d.rsize, 7);
    EXPECT_TRUE(nameref_equals(dict_get(&s.ps, "Type"), "Pages"));
    EXPECT_EQ(dict_get(&s.ps, "Count").value.intval, 3);
    ref kids = dict_get(&s.ps, "Kids");
    ASSERT_EQ(kids.type, arraytype);
    // The six tokens "1 0 R 7 2 R" have become two references, each R having replaced the two
    // integers before it.
    ASSERT_EQ(kids.rsize, 2);
    EXPECT_EQ(kids.value.arrayval[0].type, objtype);
    EXPECT_EQ(kids.value.arrayval[0].value.objval, 1);
    EXPECT_EQ(kids.value.arrayval[1].value.objval, 7);
    // In a reference rsize carries the generation, here the 2 of "7 2 R".
    EXPECT_EQ(kids.value.arrayval[1].rsize, 2);
    EXPECT_EQ(dict_get(&s.ps, "Big").type, invalidtype); // does not fit 32 bits
    EXPECT_EQ(dict_get(&s.ps, "F").type, booltype);
    EXPECT_EQ(dict_get(&s.ps, "F").value.boolval, 0);
    EXPECT_EQ(dict_get(&s.ps, "X").type, nulltype);
    EXPECT_FLOAT_EQ(dict_get(&s.ps, "R").value.realval, -0.5f);
    // A missing key gives the same type as Big above, so a caller cannot tell an absent value from
    // an unusable one.
    EXPECT_EQ(dict_get(&s.ps, "Missing").type, invalidtype);
    // The EOF line from build() stands alone: the number that does not fit is not reported.
    EXPECT_EQ(s.msgs, "EOF in pdf_scan_next_token\n");
}

TEST(PdfStack, ReportsMalformedInput) {
    struct Case {
        std::string input;
        std::string message;
        int depth; // objects left on the stack
    };
    // The depths show what a failed operator leaves behind. "<< /A >>" keeps the mark and the
    // name, so 2, while "[ 1e5 ]" drops the unknown word and still closes an empty array, so 1. In
    // "[ 1 << 2 ] >>" the "]" turns the inner part into an array, and ">>" then pairs 1 with that
    // array.
    const std::vector<Case> cases = {
        {"1 2 ]", "array_to_mark: no mark on stack\n", 2},
        {">>", "dict_to_mark: no mark on stack\n", 0},
        {"<< /A >>", "dict_to_mark: must have name/value pairs\n", 2},
        {"[ 1e5 ]", "process_op: unrecognised operator \"1e5\"\n", 1},
        {"1 0 obj endobj", "ignoring obj token\nignoring endobj token\n", 2},
        {"/A R", "", 1},          // R without two integers leaves the stack alone
        {"[ 1 << 2 ] >>", "", 1}, // either closing operator closes either kind of mark
        {"[ 1 > ]", "process_op: unrecognised operator \">\"\n", 1},
    };
    for (const auto& c : cases) {
        // The added space completes a last word such as R or endobj, which would otherwise be held
        // back as unfinished.
        Scanner s(c.input + " ");
        s.build();
        EXPECT_EQ(s.msgs, c.message + "EOF in pdf_scan_next_token\n") << c.input;
        EXPECT_EQ(s.ps.ostack_idx, c.depth) << c.input;
    }
}

TEST(PdfStack, StackLimitsAndEmptyStack) {
    // Each bracket pushes a mark and none is closed, so the stack fills up while the reader goes
    // on through the remaining brackets.
    Scanner s(std::string(5000, '['));
    s.build();
    // One place stays unused: pushing is refused at PDF_OSTACK_MAX - 1, while the allocated length
    // reaches the full limit.
    EXPECT_EQ(s.ps.ostack_idx, PDF_OSTACK_MAX - 1);
    EXPECT_EQ(s.ps.ostack_len, PDF_OSTACK_MAX);
    EXPECT_NE(s.msgs.find("push_stack: stack overflow\n"), std::string::npos);
    clear_stack(&s.ps);
    // Drops the overflow messages, so that the exact comparison at the end covers just the five
    // failing calls below, in the order they are made.
    s.msgs.clear();
    EXPECT_EQ(pop_stack(&s.ps).type, invalidtype);
    EXPECT_EQ(top_stack(&s.ps).type, invalidtype);
    EXPECT_EQ(index_stack(&s.ps, -1).type, invalidtype);
    push_stack(&s.ps, make_int(5));
    // Index 0 is the top of the stack.
    EXPECT_EQ(index_stack(&s.ps, 0).value.intval, 5);
    // A mark left open before the stack was cleared is not taken for a later one's.
    ref mark;
    mark.type = marktype;
    push_stack(&s.ps, make_int(1));
    push_stack(&s.ps, mark);
    push_stack(&s.ps, make_int(2));
    clear_stack(&s.ps);
    push_stack(&s.ps, make_int(3));
    // Before the clear the stack held 5, 1, the mark and 2; now it holds 3 alone. Finding a mark
    // here would mean that clear_stack had emptied the stack but kept its record of open marks.
    EXPECT_EQ(array_to_mark(&s.ps).type, invalidtype);
    // The failed call must leave the 3 where it was.
    EXPECT_EQ(s.ps.ostack_idx, 1);
    EXPECT_EQ(index_stack(&s.ps, 0).value.intval, 3);
    clear_stack(&s.ps);
    push_stack(&s.ps, make_int(5));
    // With one object stacked, index 1 is the first that is too deep.
    EXPECT_EQ(index_stack(&s.ps, 1).type, invalidtype);
    EXPECT_EQ(s.msgs, "pop_stack: stack underflow\ntop_stack: stack is empty\n"
                      "index_stack: index must not be negative\n"
                      "array_to_mark: no mark on stack\n"
                      "index_stack: stack isn't that deep\n");
}

TEST(PdfToken, SkipsStreamDataAndRefillsTheBuffer) {
    // The stream holds bytes that would be tokens, and "e"s near the buffer's edge.
    std::string data = "<< /Length 600 >> stream\n(((<<>)) >" + std::string(600, 'e') +
                       " endstrea endstream endobj /" + std::string(1000, 'N') + " 42 /End";
    // The 600 given as /Length is shorter than the real data, so the skipping has to look for the
    // keyword itself. It must pass over "endstrea", which lacks one letter, and must not read the
    // open brackets as a string, which would swallow the rest.
    Scanner s(data);
    EXPECT_EQ(s.tokens(),
              (std::vector<std::string>{"<<", "/Length", "600", ">>", "stream", "endstream",
                                        "endobj", "/" + std::string(1000, 'N'), "42"}));
    // A name that ends exactly at the end of the file is never completed.
    EXPECT_EQ(s.msgs, "EOF in pdf_scan_next_token\n");
    // The long name with its slash takes 1001 bytes and has to lie in the buffer as a whole.
    EXPECT_GE(s.ps.buflen, 1001);
    EXPECT_LE(s.ps.buflen, static_cast<int>(data.size()));
}

TEST(PdfToken, BufferNeverGrowsPastTheFile) {
    // An unterminated string: the buffer grows to the file length, then end of file.
    std::string data = "1 (" + std::string(100000, 'x');
    Scanner s(data);
    // The number before the bracket is delivered; the open string is never handed out in part.
    EXPECT_EQ(s.tokens(), std::vector<std::string>{"1"});
    EXPECT_EQ(s.msgs, "EOF in pdf_scan_next_token\n");
    EXPECT_LE(s.ps.buflen, static_cast<int>(data.size()));
}

TEST(PdfToken, SeekOrigins) {
    // "abc" starts at offset 11 and ends before 14, "def" starts at 15, and the text is 19 bytes
    // long.
    Scanner s("0123456789 abc def ");
    EXPECT_EQ(pdf_scan_seek(&s.ps, 11, PDFSEEK_SET), 0);
    ASSERT_EQ(pdf_scan_next_token(&s.ps), 0);
    // begin counts within the buffer and offset is where the buffer starts in the file, so their
    // sum is the token's place in the file.
    EXPECT_EQ(s.ps.offset + s.ps.begin, 11);
    // The current position is the end of the last token, 14, so one more gives 15 and "def" is
    // read whole. Counted from the token's start it would give "bc".
    EXPECT_EQ(pdf_scan_seek(&s.ps, 1, PDFSEEK_CUR), 0);
    ASSERT_EQ(pdf_scan_next_token(&s.ps), 0);
    EXPECT_EQ(std::string(s.ps.buf.data() + s.ps.begin, 3), "def");
    EXPECT_EQ(pdf_scan_seek(&s.ps, 0, PDFSEEK_END), 0);
    EXPECT_EQ(s.ps.offset, 19);
    // A value outside the enumeration on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
    EXPECT_EQ(pdf_scan_seek(&s.ps, 0, static_cast<PDFSEEK>(7)), -1);
#pragma GCC diagnostic pop
    // The contract here is just a result other than 0, not a particular code.
    EXPECT_NE(pdf_scan_seek(&s.ps, -5, PDFSEEK_SET), 0);
}

// ---------------------------------------------------------------- structure

// A document whose page tree is given as objects 2 and up; object 1 is the catalog.
std::string document(const std::map<int, std::string>& objects) {
    PdfBuilder b;
    // The catalog always names object 2, so each map passed in needs the root of its page tree
    // there.
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    for (const auto& [n, body] : objects)
        b.obj(n, body);
    // /Size is the highest number plus one. The map is sorted, so its last key is the highest, and
    // it must not be empty. Numbers left out of the map become unused entries, which one of the
    // failure tests relies on.
    b.finish("<< /Size " + std::to_string(objects.rbegin()->first + 1) + " /Root 1 0 R >>");
    return b.out;
}

TEST(PdfStructure, FindsPagesInTreesAndInheritsBoxes) {
    // Every leaf's media box width names it: 100 + its index in page order.
    struct Case {
        const char* name;
        std::map<int, std::string> objects;
        int pages;
        // Counts from zero, so the fourth of five leaves is page 3 and has width 103.
        int page;
        Media want;
    };
    // Left open so that each row can finish it with its own width and height.
    const std::string mb = "/MediaBox [0 0 ";
    // The first two trees place leaves at different depths, so that whole nodes have to be skipped
    // by their /Count. In the third, the box of the nearer node, [5 5 50 60], wins over the
    // root's, while /Rotate comes from two levels up. Without a /CropBox the crop box equals the
    // media box.
    const std::vector<Case> cases = {
        {"two nodes of 2 and 3, page 3",
         {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 5 >>"},
          {3, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>"},
          {4, "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R 8 0 R 9 0 R] /Count 3 >>"},
          {5, page(3, mb + "100 10]")},
          {6, page(3, mb + "101 10]")},
          {7, page(4, mb + "102 10]")},
          {8, page(4, mb + "103 10] /Rotate 90 /CropBox [1 2 3.5 4]")},
          {9, page(4, mb + "104 10]")}},
         5,
         3,
         {90, {0, 0, 103, 10}, {1, 2, 3.5f, 4}}},
        {"leaf, node of 3, leaf: page 4",
         {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 8 0 R] /Count 5 >>"},
          {3, page(2, mb + "100 10]")},
          {4, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R 7 0 R] /Count 3 >>"},
          {5, page(4, mb + "101 10]")},
          {6, page(4, mb + "102 10]")},
          {7, page(4, mb + "103 10]")},
          {8, page(2, mb + "104 10]")}},
         5,
         4,
         {0, {0, 0, 104, 10}, {0, 0, 104, 10}}},
        {"media box and rotation from the nodes above",
         {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate 270 /MediaBox [0 0 300 400] >>"},
          {3, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 /MediaBox [5 5 50 60] >>"},
          {4, page(3, "")}},
         1,
         0,
         {270, {5, 5, 50, 60}, {5, 5, 50, 60}}},
        {"real and negative numbers in boxes",
         {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
          {3, page(2, "/MediaBox [-10.5 -.25 595.276 841.89] /CropBox [0 0 1 1] /Rotate -90")}},
         1,
         0,
         {-90, {-10.5f, -0.25f, 595.276f, 841.89f}, {0, 0, 1, 1}}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        Opened o;
        open_pdf(dir, document(c.objects), &o);
        ASSERT_NE(o.ps, nullptr) << c.name << ": " << o.msgs;
        EXPECT_EQ(pdf_scan_page_count(o.ps), c.pages) << c.name;
        Media m;
        ASSERT_EQ(pdf_scan_page_media(o.ps, c.page, &m.rotate, &m.media, &m.crop), 0)
            << c.name << ": " << o.msgs;
        EXPECT_EQ(m.rotate, c.want.rotate) << c.name;
        expect_box(m.media, c.want.media, c.name);
        expect_box(m.crop, c.want.crop, c.name);
        // Every leaf is reached, in page order.
        for (int p = 0; p < c.pages; p++) {
            Media each;
            ASSERT_EQ(pdf_scan_page_media(o.ps, p, &each.rotate, &each.media, &each.crop), 0)
                << c.name << " page " << p << ": " << o.msgs;
            // The width rule holds for the trees with several leaves; the single-page rows have
            // boxes of their own.
            if (c.pages > 1) {
                EXPECT_EQ(each.media.urx, 100 + p) << c.name << " page " << p;
            }
        }
        // One walk over the tree gives every page as asking for each does.
        std::vector<Media> walked;
        // The callback captures nothing and gets its list through data, as the scanner takes a
        // plain function with a pointer.
        auto keep = [](void* data, int pagenum, int rotate, const PDFBBOX& media,
                       const PDFBBOX& crop) {
            auto* v = static_cast<std::vector<Media>*>(data);
            // The number must equal the count already stored, which proves that pages come in
            // order from 0 with none left out or repeated.
            EXPECT_EQ(pagenum, static_cast<int>(v->size()));
            v->push_back({rotate, media, crop});
            // 0 asks the walk to go on; another value stops it, as the failure test below shows.
            return 0;
        };
        ASSERT_EQ(pdf_scan_each_page(o.ps, keep, &walked), 0) << c.name << ": " << o.msgs;
        // Guards the indexing below, which would run past the end if the walk had delivered fewer
        // pages.
        ASSERT_EQ(static_cast<int>(walked.size()), c.pages) << c.name;
        for (int p = 0; p < c.pages; p++) {
            Media each;
            ASSERT_EQ(pdf_scan_page_media(o.ps, p, &each.rotate, &each.media, &each.crop), 0);
            EXPECT_EQ(walked[static_cast<size_t>(p)].rotate, each.rotate) << c.name << " " << p;
            expect_box(walked[static_cast<size_t>(p)].media, each.media, c.name);
            expect_box(walked[static_cast<size_t>(p)].crop, each.crop, c.name);
        }
        // Checked after the lookups and the walk, so none of them may have reported anything.
        EXPECT_EQ(o.msgs, "") << c.name;
        // The reader agrees on what these files say.
        EXPECT_EQ(qpdf_npages(dir.file("in.pdf")), c.pages) << c.name;
    }
}

// A walk over every page stops, reported, where a page cannot be found; the first page alone
// is fine in each of these files, so they open.
TEST(PdfStructure, PageWalkFailures) {
    struct Case {
        const char* name;
        std::map<int, std::string> objects;
        int walked; // pages handed over before the failure
        std::string message;
    };
    const std::string mb = "/MediaBox [0 0 10 10]";
    // The messages count pages from one: with /Count 3 and two leaves, two pages are handed over
    // and page 3 is reported missing. The node that leads back to the root would offer page 1
    // again, so the walk has to give up rather than go round.
    const std::vector<Case> cases = {
        {"second page without media box",
         {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
          {3, page(2, mb)},
          {4, page(2, "")}},
         1,
         "Page 2 has no /MediaBox\n"},
        {"fewer leaves than counted",
         {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>"},
          {3, page(2, mb)},
          {4, page(2, mb)}},
         2,
         "Failed to find page 3\n"},
        {"node leads back to the root",
         {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
          {3, page(2, mb)},
          {4, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"}},
         1,
         "Failed to find page 2\n"},
        {"kid of another type",
         {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
          {3, page(2, mb)},
          {4, "<< /Type /Font >>"}},
         1,
         "pdf_scan_find_page: object 4 isn't Pages or Page\n"},
        {"stopped by the receiver",
         {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
          {3, page(2, mb)},
          {4, page(2, mb)}},
         1,
         ""},
    };
    TempDir dir;
    for (const auto& c : cases) {
        Opened o;
        open_pdf(dir, document(c.objects), &o);
        ASSERT_NE(o.ps, nullptr) << c.name << ": " << o.msgs;
        struct Seen {
            int pages = 0;
            bool stop_after_one = false;
        } seen;
        // An empty message marks the row in which the receiver itself ends the walk after its
        // first page.
        seen.stop_after_one = c.message.empty();
        auto count = [](void* data, int, int, const PDFBBOX&, const PDFBBOX&) {
            auto* s = static_cast<Seen*>(data);
            ++s->pages;
            return s->stop_after_one ? 1 : 0;
        };
        // Stopping by the receiver gives the same -1 as a damaged tree; what differs is that
        // nothing is reported.
        EXPECT_EQ(pdf_scan_each_page(o.ps, count, &seen), -1) << c.name;
        EXPECT_EQ(seen.pages, c.walked) << c.name;
        EXPECT_EQ(o.msgs, c.message) << c.name;
    }
    Media m;
    // Without a scanner the call fails before the callback, null here, would be needed.
    EXPECT_EQ(pdf_scan_each_page(nullptr, nullptr, &m), -1);
}

TEST(PdfStructure, CachedPageIsServedWithoutTheFile) {
    TempDir dir;
    Opened o;
    open_pdf(dir,
             document({{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
                       {3, page(2, "/MediaBox [0 0 10 20]")},
                       {4, page(2, "/MediaBox [0 0 30 40]")}}),
             &o);
    ASSERT_NE(o.ps, nullptr) << o.msgs;
    // Opening has already read the first page. Asking for the second has to open the file again by
    // name, so removing it makes that failure visible.
    fs::remove(dir.file("in.pdf"));
    Media m;
    ASSERT_EQ(pdf_scan_page_media(o.ps, 0, &m.rotate, &m.media, &m.crop), 0);
    // Comes from memory: 20 is the height of page 1, read before the file was removed.
    EXPECT_EQ(m.media.ury, 20);
    EXPECT_EQ(pdf_scan_page_media(o.ps, 1, &m.rotate, &m.media, &m.crop), -1);
    EXPECT_EQ(o.msgs, "Couldn't open PDF file\n");
    EXPECT_EQ(pdf_scan_page_media(nullptr, 0, &m.rotate, &m.media, &m.crop), -1);
    EXPECT_EQ(pdf_scan_page_count(nullptr), 0);
}

TEST(PdfStructure, UpdatedFileKeepsNewestEntries) {
    PdfBuilder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.obj(3, page(2, "/MediaBox [0 0 100 100]"));
    b.finish("<< /Size 4 /Root 1 0 R >>");
    // Taken before the next section is written, as last_xref then moves on to that one.
    size_t first = b.last_xref;
    // The update replaces page 3 and adds a second page 4; object 1 is only in the old section.
    b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    b.obj(3, page(2, "/MediaBox [0 0 200 200]"));
    b.obj(4, page(2, "/MediaBox [0 0 300 300]"));
    // Lists the changed objects alone. The catalog has to be found through /Prev in the first
    // section.
    b.xref({2, 3, 4}, "<< /Size 5 /Root 1 0 R /Prev " + std::to_string(first) + " >>");
    TempDir dir;
    write_file(dir.file("in.pdf"), b.out);
    expect_matches_readers(dir.file("in.pdf"), 2);
    Opened o;
    open_pdf(dir, b.out, &o);
    ASSERT_NE(o.ps, nullptr) << o.msgs;
    Media m;
    ASSERT_EQ(pdf_scan_page_media(o.ps, 0, &m.rotate, &m.media, &m.crop), 0);
    // The first section gives width 100 for this object, so 200 shows that following /Prev does
    // not overwrite newer entries.
    EXPECT_EQ(m.media.urx, 200);
    // The table covers objects 0 to 4, as the /Size of the update says.
    EXPECT_EQ(o.ps->xref_len, 5);
}

TEST(PdfStructure, FailuresAreReported) {
    // The text given becomes object 4, which nothing refers to; object 1 remains the catalog. The
    // callers below use it to get a sound document, which they then damage.
    auto with_catalog = [](const std::string& catalog) {
        return document({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                         {3, page(2, "/MediaBox [0 0 1 1]")},
                         {4, catalog}});
    };
    // Replaces the trailer's /Root of a valid document.
    auto with_root = [](const std::string& root) {
        // Object 4 is left out to give an unused entry. Objects 5 to 8 are targets for /Root: 7
        // leads to a tree of no pages, and 8 has a plain number where a reference is needed. The
        // highest number is 8, hence the "9 objects" in the messages.
        std::string d = document({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                  {3, page(2, "/MediaBox [0 0 1 1]")},
                                  {5, "<< /Type /Catalog /Pages 2 0 R >>"},
                                  {6, "<< /Type /Pages /Kids [3 0 R] /Count 0 >>"},
                                  {7, "<< /Type /Catalog /Pages 6 0 R >>"},
                                  {8, "<< /Type /Catalog /Pages 2 >>"}});
        // 11 is the length of "/Root 1 0 R". The trailer stands after the objects and the table,
        // so a longer or shorter text there moves none of the recorded offsets.
        d.replace(d.find("/Root 1 0 R"), 11, "/Root " + root);
        return d;
    };
    struct Case {
        const char* name;
        std::string data;
        std::string message; // must appear among the messages
    };
    std::string no_eof = document(
        {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}, {3, page(2, "/MediaBox [0 0 1 1]")}});
    // Cuts six bytes, the room of %%EOF with its newline, and then adds 5000 blanks, so the last
    // 4096 bytes hold nothing but spaces.
    no_eof.resize(no_eof.size() - 6);
    no_eof += std::string(5000, ' ');
    std::string no_startxref = with_catalog("<<>>");
    // The replacement has the same length, so just the keyword is lost and no offset changes.
    no_startxref.replace(no_startxref.rfind("startxref"), 9, "startxrex");
    std::string zero_xref = with_catalog("<<>>");
    // 10 is the length of "startxref\n", so this is where the digits of the offset begin.
    size_t number = zero_xref.rfind("startxref\n") + 10;
    zero_xref.replace(number, zero_xref.find('\n', number) - number, "0");
    std::string not_xref = with_catalog("<<>>");
    // Searching for "0 " after the line end finds the table's own header and passes over
    // "startxref", which also ends in "xref" but is followed by an offset.
    not_xref.replace(not_xref.rfind("xref\n0 "), 4, "xrex");
    const std::vector<Case> cases = {
        {"no %%EOF in the last 4096 bytes", no_eof, "Failed to find %%EOF\n"},
        {"no startxref", no_startxref, "Failed to find startxref\n"},
        {"offset 0", zero_xref, "Failed to find cross reference table\n"},
        {"no xref keyword", not_xref, "Expecting \"xref\" and found \"xrex\"\n"},
        {"root beyond the table", with_root("99 0 R"),
         "Object reference 99 doesn't exist.  There are only 9 objects\n"
         "Didn't find object 99\nDidn't find Root object\n"},
        {"negative root", with_root("-3 0 R"),
         "Object reference -3 doesn't exist.  There are only 9 objects\n"},
        {"root 0", with_root("0 0 R"), "Object 0 is always unused\n"},
        {"unused root", with_root("4 0 R"), "Object 4 is unused\n"},
        {"root not a reference", with_root("5"), "trailer /Root requires indirect reference\n"},
        {"root not a catalog", with_root("2 0 R"), "Root object didn't have /Type /Catalog\n"},
        {"no pages", with_root("7 0 R"), "Not that many pages\n"},
        {"pages not a reference", with_root("8 0 R"),
         "Root object didn't indirect reference to /Pages\n"},
        {"page without media box",
         document({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}, {3, page(2, "")}}),
         "Page 1 has no /MediaBox\n"},
        {"kid of another type",
         document({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}, {3, "<< /Type /Font >>"}}),
         "pdf_scan_find_page: object 3 isn't Pages or Page\n"},
        {"kids not an array", document({{2, "<< /Type /Pages /Kids 3 0 R /Count 1 >>"}}),
         "/Pages object 2 must contain /Kids array\n"},
        {"count not an integer", document({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1.0 >>"}}),
         "Pages object didn't integer /Count\n"},
        {"direct kid", document({{2, "<< /Type /Pages /Kids [<< /Type /Page >>] /Count 1 >>"}}),
         "pdf_scan_find_page: /Kids entry isn't an indirect reference\n"},
        {"wrong object at the offset",
         [&] {
             std::string d = with_catalog("<<>>");
             // Swaps one digit for another, so the table still leads to this place but the object
             // there says it is number 8. Reading object 3 has to notice the difference.
             d.replace(d.find("3 0 obj"), 1, "8");
             return d;
         }(),
         "Didn't find object 3\n"},
        {"broken trailer",
         [&] {
             std::string d = with_catalog("<<>>");
             // Two characters for two: the trailer begins with a name instead of opening a
             // dictionary, so the ">>" at its end has no mark to match.
             d.replace(d.rfind("<< /Size"), 2, "/X");
             return d;
         }(),
         "Error reading trailer\n"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        Opened o;
        open_pdf(dir, c.data, &o);
        EXPECT_EQ(o.ps, nullptr) << c.name;
        // Searches rather than compares, since one failure may be reported at several levels: a
        // root beyond the table gives three lines.
        EXPECT_NE(o.msgs.find(c.message), std::string::npos) << c.name << ": messages were\n"
                                                             << o.msgs;
    }
    std::string msgs;
    // A name of 1100 characters is refused with the same message as a file that does not exist.
    std::string longname(1100, 'a');
    EXPECT_EQ(pdf_scan_open(longname.c_str(), &msgs, collect_messages), nullptr);
    EXPECT_EQ(pdf_scan_open(dir.file("missing.pdf").c_str(), &msgs, collect_messages), nullptr);
    EXPECT_EQ(msgs, "Couldn't open PDF file\nCouldn't open PDF file\n");
}

// Damaged structures that would loop, recurse or allocate without bound end quickly with a
// reported failure (or, where nothing is lost, a result).
TEST(PdfStructure, HostileStructuresEndCleanly) {
    struct Case {
        const char* name;
        std::string data;
        bool opens;
        // Searched for in what was reported. The rows that open leave it empty, which matches
        // whatever text there is.
        std::string message;
    };
    // In the first two trees /Count promises pages but no leaf can be reached. The last has a
    // looping parent chain too, yet opens, because the page has its own box and the chain need not
    // be climbed for one.
    std::vector<Case> cases = {
        {"kids loop back to the root",
         document({{2, "<< /Type /Pages /Kids [3 0 R] /Count 4 >>"},
                   {3, "<< /Type /Pages /Kids [2 0 R] /Count 4 >>"}}),
         false, "Failed to find page 1\n"},
        {"node is its own kid",
         document({{2, "<< /Type /Pages /Kids [3 0 R] /Count 2 >>"},
                   {3, "<< /Type /Pages /Kids [3 0 R] /Count 2 >>"}}),
         false, "Failed to find page 1\n"},
        {"parent chain loops without a media box",
         document({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 4 0 R >>"},
                   {3, page(2, "")},
                   {4, "<< /Type /Pages /Parent 2 0 R >>"}}),
         false, "Page 1 has no /MediaBox\n"},
        {"page is its own parent",
         document({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}, {3, page(3, "")}}), false,
         "Page 1 has no /MediaBox\n"},
        {"parent chain loops above a media box",
         document({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 3 0 R >>"},
                   {3, page(2, "/MediaBox [0 0 5 5]")}}),
         true, ""},
    };
    // A /Prev chain that loops between two sections, and a section whose /Prev is itself.
    {
        PdfBuilder b;
        b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.obj(3, page(2, "/MediaBox [0 0 7 7]"));
        // The first trailer must name the second section before that is written, so its place is
        // fixed 1000 bytes ahead.
        size_t second = b.out.size() + 1000; // where the second section will start
        b.finish("<< /Size 4 /Root 1 0 R /Prev " + std::to_string(second) + " >>");
        size_t first = b.last_xref;
        // The first table and trailer must fit in those 1000 bytes; otherwise the resize below
        // would cut them instead of padding.
        ASSERT_LT(b.out.size(), second);
        b.out.resize(second, ' ');
        b.xref({3}, "<< /Size 4 /Root 1 0 R /Prev " + std::to_string(first) + " >>");
        // Confirms that the section landed where the first trailer says. Otherwise the chain would
        // lead to a wrong place and would not be a loop.
        ASSERT_EQ(b.last_xref, second);
        cases.push_back({"prev chain loops", b.out, true, ""});
        std::string self = document({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                     {3, page(2, "/MediaBox [0 0 1 1]")}});
        std::string at = self.substr(self.rfind("startxref\n") + 10);
        // The trailer follows the table, so adding /Prev there leaves the table's offset true.
        // atoi stops at the newline after the digits.
        self.replace(self.rfind("/Root 1 0 R"), 11,
                     "/Root 1 0 R /Prev " + std::to_string(atoi(at.c_str())));
        cases.push_back({"prev names its own section", self, true, ""});
    }
    // A long /Prev chain is followed without recursion.
    {
        PdfBuilder b;
        b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.obj(3, page(2, "/MediaBox [0 0 7 7]"));
        b.finish("<< /Size 4 /Root 1 0 R >>");
        // Each round names the section before it, as last_xref is read before the new section
        // changes it. With the first one that makes a chain of 5001.
        for (int i = 0; i < 5000; i++)
            b.xref({3}, "<< /Root 1 0 R /Prev " + std::to_string(b.last_xref) + " >>");
        cases.push_back({"5000 sections", b.out, true, ""});
    }
    // Objects whose strings swallow every later object: reading each would reread the rest of
    // the file, so the reading of one operation is bounded.
    {
        PdfBuilder b;
        b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        std::string kids;
        // The single real page comes after 20000 kids, each of which has to be read before it can
        // be passed over.
        for (int k = 10; k < 20010; k++)
            kids += std::to_string(k) + " 0 R ";
        b.obj(2, "<< /Type /Pages /Kids [" + kids + "3 0 R] /Count 1 >>");
        b.obj(3, page(2, "/MediaBox [0 0 1 1]"));
        for (int k = 10; k < 20010; k++) {
            // Recorded by hand, because these objects are never closed and so cannot be written
            // with obj().
            b.offsets[k] = b.out.size();
            // About 41 bytes each, some 820,000 together. The open bracket makes a string that
            // runs on through all later objects, so reading each kid to its end would take around
            // 8 GB.
            b.out += std::to_string(k) + " 0 obj << /Type /Pages /Count 0 /X (";
        }
        // Nested brackets count, so the first object's string needs all 20000 closing ones and the
        // last object's needs one.
        b.out += std::string(20000, ')') + " >> endobj\n";
        b.finish("<< /Size 20010 /Root 1 0 R >>");
        cases.push_back(
            {"overlapping objects", b.out, false, "Read limit reached in pdf_scan_next_token\n"});
    }
    // Page trees deeper than the limit are not followed; shallower ones are.
    for (int depth : {PDF_MAX_TREE_DEPTH - 10, PDF_MAX_TREE_DEPTH + 10}) {
        std::map<int, std::string> objs;
        // Builds a chain in which each node from 2 to depth + 1 has the next object as its one
        // kid; the leaf is object depth + 2.
        for (int n = 2; n < depth + 2; n++)
            objs[n] = "<< /Type /Pages /Kids [" + std::to_string(n + 1) + " 0 R] /Count 1 >>";
        objs[depth + 2] = page(depth + 1, "/MediaBox [0 0 8 8]");
        // The depths lie ten below and ten above the limit, so the rows do not depend on how the
        // limit itself is counted.
        bool ok = depth < PDF_MAX_TREE_DEPTH;
        cases.push_back({ok ? "deep tree" : "too deep tree", document(objs), ok,
                         ok ? "" : "Failed to find page 1\n"});
    }
    // These replace the "first count" line of the table. An entry takes 20 bytes, so 100000 of
    // them need 2,000,000, far more than these small files hold. 4294967297 would become a
    // harmless 1 if it were cut to 32 bits.
    const std::vector<std::pair<const char*, std::string>> subsections = {
        {"huge count", "0 2000000000"},           {"sum overflows", "2147483647 2"},
        {"first beyond 32 bits", "4294967297 1"}, {"negative count", "0 -1"},
        {"more than the file holds", "0 100000"},
    };
    for (const auto& [name, header] : subsections) {
        std::string d = document({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                  {3, page(2, "/MediaBox [0 0 1 1]")}});
        // Skips the five bytes of "xref\n" and replaces "0 4", the line for objects 0 to 3. The
        // table's own offset lies before the change and stays right.
        d.replace(d.rfind("xref\n0 4") + 5, 3, header);
        cases.push_back({name, d, false, "doesn't fit in the file\n"});
    }
    TempDir dir;
    for (const auto& c : cases) {
        Opened o;
        open_pdf_quickly(dir, c.data, &o, c.name);
        EXPECT_EQ(o.ps != nullptr, c.opens) << c.name << ": " << o.msgs;
        if (c.opens) {
            // Each row that opens was built with a single page, whatever loops surround it.
            EXPECT_EQ(pdf_scan_page_count(o.ps), 1) << c.name;
            int pages = 0;
            auto count = [](void* data, int, int, const PDFBBOX&, const PDFBBOX&) {
                ++*static_cast<int*>(data);
                return 0;
            };
            // The walk visits the structure again, so it has to end as well, not just the opening.
            EXPECT_EQ(pdf_scan_each_page(o.ps, count, &pages), 0) << c.name << ": " << o.msgs;
            EXPECT_EQ(pages, 1) << c.name;
        }
        EXPECT_NE(o.msgs.find(c.message), std::string::npos) << c.name << ": messages were\n"
                                                             << o.msgs.substr(0, 2000);
    }
}

TEST(PdfStructure, HandWrittenFixtures) {
    struct Case {
        const char* file;
        int pages;
        int page;
        Media want;
    };
    // Pages count from zero here, so page 2 of classic.pdf is its third, the one that is both
    // rotated and cropped.
    const std::vector<Case> cases = {
        {"classic.pdf", 3, 2, {90, {0, 0, 420, 595}, {10, 10, 410, 585}}},
        {"update.pdf", 2, 1, {0, {0, 0, 842, 595}, {0, 0, 842, 595}}},
        {"cr-lines.pdf", 1, 0, {0, {0, 0, 144, 72}, {0, 0, 144, 72}}},
    };
    for (const auto& c : cases) {
        std::string name = std::string(OMBRASK_FIXTURES) + "/pdf/" + c.file;
        expect_matches_readers(name, 3);
        std::string msgs;
        // Opened where it lies instead of through a copy, and therefore closed by hand at the end
        // of the round.
        PDFSCAN* ps = pdf_scan_open(name.c_str(), &msgs, collect_messages);
        ASSERT_NE(ps, nullptr) << c.file << ": " << msgs;
        EXPECT_EQ(pdf_scan_page_count(ps), c.pages) << c.file;
        Media m;
        ASSERT_EQ(pdf_scan_page_media(ps, c.page, &m.rotate, &m.media, &m.crop), 0) << msgs;
        EXPECT_EQ(m.rotate, c.want.rotate) << c.file;
        expect_box(m.media, c.want.media, c.file);
        expect_box(m.crop, c.want.crop, c.file);
        EXPECT_EQ(msgs, "") << c.file;
        pdf_scan_close(ps);
    }
}

// ---------------------------------------------------------------- real files

TEST(PdfReal, GhostscriptPdfwriteAndQpdfRewrites) {
    TempDir dir;
    std::vector<std::pair<int, int>> sizes = {{612, 792}, {200, 300}, {842, 595}, {100, 1000}};
    // No two pages have the same size, so a page taken for another shows up as a wrong box. With
    // the four above this makes 44 pages.
    for (int i = 0; i < 40; i++)
        sizes.push_back({300 + i, 400 + i});
    write_file(dir.file("in.ps"), multipage_ps(sizes));
    std::string pdf = dir.file("gs.pdf");
    // -dBATCH makes Ghostscript leave after the file and -dNOPAUSE keeps it from waiting at each
    // page; without them the test would hang for input.
    ASSERT_EQ(run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                   "-sOutputFile=" + pdf, dir.file("in.ps")}),
              0);
    expect_matches_readers(pdf, static_cast<int>(sizes.size()));

    // The same pages rotated and rewritten by qpdf, with and without a linearized layout.
    std::string rotated = dir.file("rotated.pdf");
    // The plus sign turns pages 2 and 4 by 90 degrees from whatever rotation they already have.
    ASSERT_EQ(run({"qpdf", "--object-streams=disable", "--rotate=+90:2,4", pdf, rotated}), 0);
    expect_matches_readers(rotated, 6);
    std::string linear = dir.file("linear.pdf");
    ASSERT_EQ(run({"qpdf", "--object-streams=disable", "--linearize", pdf, linear}), 0);
    expect_matches_readers(linear, 6);
}

// True when qpdf reports that file ends with a cross-reference stream.
bool has_xref_stream(const std::string& file) {
    std::string trailer;
    // With a cross-reference stream the trailer is that stream's own dictionary, which carries
    // /Type /XRef; a classic trailer has no such entry. The exit status is not looked at: with no
    // output the answer is false.
    run({"qpdf", "--show-object=trailer", file}, &trailer);
    return trailer.find("/Type /XRef") != std::string::npos;
}

// qpdf's cross-reference and object streams (with its PNG predictor on the cross-reference
// data), alone, linearized, and over many pages, and those files rewritten by cairo and by
// qpdf again with a classic table.
TEST(PdfReal, CrossReferenceAndObjectStreams) {
    TempDir dir;
    std::vector<std::pair<int, int>> sizes = {{612, 792}, {300, 300}, {842, 595}};
    // Makes 153 pages. Width and height grow at different rates, so neighbouring pages differ in
    // both.
    for (int i = 0; i < 150; i++)
        sizes.push_back({200 + i, 300 + 2 * i});
    write_file(dir.file("in.ps"), multipage_ps(sizes));
    std::string pdf = dir.file("gs.pdf");
    ASSERT_EQ(run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                   "-sOutputFile=" + pdf, dir.file("in.ps")}),
              0);
    struct Case {
        const char* name;
        std::vector<std::string> qpdf; // options before the input
    };
    // The names also become file names: the rewrite after the loop reads linearized.pdf, so that
    // row must keep its name.
    const std::vector<Case> cases = {
        {"streams", {"--object-streams=generate"}},
        {"linearized", {"--object-streams=generate", "--linearize"}},
        {"rotated", {"--object-streams=generate", "--rotate=+90:1-3", "--rotate=-90:5"}},
        {"uncompressed data", {"--object-streams=generate", "--compress-streams=n"}},
    };
    for (const auto& c : cases) {
        std::string out = dir.file(std::string(c.name) + ".pdf");
        // qpdf takes its options first, then the input and the output.
        std::vector<std::string> args = {"qpdf"};
        args.insert(args.end(), c.qpdf.begin(), c.qpdf.end());
        args.push_back(pdf);
        args.push_back(out);
        ASSERT_EQ(run(args), 0) << c.name;
        // Together with the /ObjStm check below this proves that the file really uses the streams.
        // Had qpdf written a classic table, the comparison would pass without trying them.
        ASSERT_TRUE(has_xref_stream(out)) << c.name;
        ASSERT_NE(read_file(out).find("/ObjStm"), std::string::npos) << c.name;
        expect_matches_readers(out, static_cast<int>(sizes.size()));
    }
    // A second generation: qpdf reading its own streams back and writing them anew.
    std::string again = dir.file("again.pdf");
    ASSERT_EQ(run({"qpdf", "--object-streams=generate", "--rotate=+180:2",
                   dir.file("linearized.pdf"), again}),
              0);
    expect_matches_readers(again, 10);
}

// PDFs written here by the producers users meet (Ghostscript's pdfwrite in its compressed and
// uncompressed forms, groff through ps2pdf, cairo, qpdf rewrites with classic tables and with
// cross-reference and object streams), so that the result depends on no file that happens to
// be installed. Each is checked against qpdf and pdfinfo, and again after qpdf has rewritten it
// with a classic table.
TEST(PdfReal, ProducersAgreeWithQpdfAndPdfinfo) {
    TempDir dir;
    write_file(dir.file("in.ps"),
               multipage_ps({{612, 792}, {200, 300}, {842, 595}, {100, 1000}, {300, 301}}));
    const std::vector<std::string> gs = {"gs",      "-q",        "-dSAFER",
                                         "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite"};
    // Writes the same five pages with the given extra options and returns the full path, so that
    // the calls can stand in the list below.
    auto gs_pdf = [&](const std::string& name, const std::vector<std::string>& extra) {
        std::vector<std::string> args = gs;
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("-sOutputFile=" + dir.file(name));
        args.push_back(dir.file("in.ps"));
        // EXPECT, because a fatal assertion cannot be used in a function that returns a value.
        EXPECT_EQ(run(args), 0) << name;
        return dir.file(name);
    };
    // The order matters: further down files[0], files[1] and files[2] stand for the compressed,
    // the plain and the first groff file.
    std::vector<std::string> files = {
        gs_pdf("gs-compressed.pdf", {"-dCompressStreams=true", "-dCompatibilityLevel=1.5"}),
        gs_pdf("gs-plain.pdf", {"-dCompressPages=false", "-dCompressStreams=false"}),
    };

    // groff's PostScript, one portrait and one landscape document, through ps2pdf.
    write_file(dir.file("doc.ms"), ".TL\nA title\n.PP\nFirst page.\n.bp\n.PP\nSecond page.\n");
    for (const std::string orient : {"portrait", "landscape"}) {
        std::string ps;
        std::vector<std::string> groff = {"groff", "-ms", "-Tps"};
        // -P hands -l on to groff's PostScript driver, which then sets the page in landscape.
        if (orient == "landscape")
            groff.push_back("-P-l");
        groff.push_back(dir.file("doc.ms"));
        // groff writes to standard output, so its PostScript is caught in a string and saved for
        // ps2pdf.
        ASSERT_EQ(run(groff, &ps), 0) << orient;
        write_file(dir.file("groff-" + orient + ".ps"), ps);
        std::string pdf = dir.file("groff-" + orient + ".pdf");
        ASSERT_EQ(run({"ps2pdf", dir.file("groff-" + orient + ".ps"), pdf}), 0) << orient;
        files.push_back(pdf);
    }

    // cairo's writer, through poppler's pdftocairo.
    std::string cairo = dir.file("cairo.pdf");
    ASSERT_EQ(run({"pdftocairo", "-pdf", files[0], cairo}), 0);
    files.push_back(cairo);

    // qpdf's rewrites: rotated pages, a linearized layout, and cross-reference and object
    // streams.
    std::string rotated = dir.file("qpdf-rotated.pdf");
    // Made from Ghostscript's file because its five pages include a page 4; the groff document has
    // just two.
    ASSERT_EQ(run({"qpdf", "--object-streams=disable", "--rotate=+90:2,4", files[1], rotated}), 0);
    files.push_back(rotated);
    std::string linear = dir.file("qpdf-linear.pdf");
    ASSERT_EQ(run({"qpdf", "--object-streams=disable", "--linearize", files[0], linear}), 0);
    files.push_back(linear);
    std::string streams = dir.file("qpdf-streams.pdf");
    ASSERT_EQ(run({"qpdf", "--object-streams=generate", files[2], streams}), 0);
    files.push_back(streams);

    // The same with cross-reference and object streams, from groff's and cairo's files.
    for (const std::string& f : {files[2], cairo}) {
        // The loop runs over copies of the two names, so f stays valid when push_back below moves
        // the strings held in files.
        std::string out = f + ".streams.pdf";
        ASSERT_EQ(run({"qpdf", "--object-streams=generate", f, out}), 0) << f;
        files.push_back(out);
    }
    // The last file added is the rewrite of cairo's output; this makes sure that it has the stream
    // form.
    EXPECT_TRUE(has_xref_stream(files.back()));

    int n = 0;
    for (const auto& f : files) {
        // rfind with position 0 looks at the start alone, so this tests for the header there.
        ASSERT_EQ(read_file(f).rfind("%PDF-", 0), 0u) << f;
        expect_matches_readers(f, 5);
        // A number instead of the old name keeps the ten rewrites apart.
        std::string classic = dir.file("classic" + std::to_string(n++) + ".pdf");
        ASSERT_EQ(run({"qpdf", "--object-streams=disable", f, classic}), 0) << f;
        expect_matches_readers(classic, 5);
    }
}

} // namespace

namespace {

// The program itself reports the page count the scanner finds, under --debug.
TEST(PdfReal, ProgramReportsPageCount) {
    TempDir dir;
    write_file(dir.file("in.ps"), multipage_ps({{612, 792}, {300, 300}, {200, 100}}));
    std::string gs_pdf = dir.file("gs.pdf");
    ASSERT_EQ(run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                   "-sOutputFile=" + gs_pdf, dir.file("in.ps")}),
              0);
    std::string streams = dir.file("streams.pdf");
    ASSERT_EQ(run({"qpdf", "--object-streams=generate", gs_pdf, streams}), 0);
    const std::string fixtures = std::string(OMBRASK_FIXTURES) + "/pdf/";
    struct Case {
        std::string file;
        int pages;
    };
    // The rewrite with streams is held to the count of the file it came from, which a rewrite must
    // not change.
    const std::vector<Case> cases = {
        {fixtures + "classic.pdf", 3},
        {fixtures + "update.pdf", 2},
        {gs_pdf, qpdf_npages(gs_pdf)},
        {streams, qpdf_npages(gs_pdf)},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(run({OMBRASK_BINARY, "--debug", "--dump", c.file}, &out), 0) << c.file;
        // The line end is part of the search, so a count of 3 is not found in one of 30.
        EXPECT_NE(out.find("PDF page count " + std::to_string(c.pages) + "\n"), std::string::npos)
            << c.file << ":\n"
            << out;
    }
}

// The dump of a PDF, read back: page count, and for each page its boxes and rotation.
struct Dump {
    // Starts at -1, so a dump without a "pages" line cannot match a real count.
    int pages = -1;
    // Keyed by the page number as printed, which starts at 1, unlike the scanner's own numbers.
    std::map<int, Media> page;
    std::map<int, bool> crop_listed;
};

// Reads the dump line by line and passes over what fits neither form, such as the banners and the
// final OK.
Dump parse_dump(const std::string& out) {
    Dump d;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        int n = 0;
        if (sscanf(line.c_str(), "pages %d", &d.pages) == 1)
            continue;
        PDFBBOX b;
        int used = 0;
        // %n stores how many characters were read and is not counted in the result, so a full
        // match gives 5. For "page 3 mediabox 0 0 420 595 cropbox 10 10 410 585 rotate 90" used
        // becomes 27.
        if (sscanf(line.c_str(), "page %d mediabox %f %f %f %f%n", &n, &b.llx, &b.lly, &b.urx,
                   &b.ury, &used) != 5)
            continue;
        Media& m = d.page[n];
        m.media = b;
        // The dump names a crop box only when it differs, so the media box stands in until one is
        // read.
        m.crop = b;
        std::string rest = line.substr(static_cast<size_t>(used));
        if (sscanf(rest.c_str(), " cropbox %f %f %f %f%n", &m.crop.llx, &m.crop.lly, &m.crop.urx,
                   &m.crop.ury, &used) == 4) {
            d.crop_listed[n] = true;
            // used now counts within rest: in the same example 22 characters are cut, which leaves
            // " rotate 90". Without a crop box the rotation follows directly and nothing is cut.
            rest = rest.substr(static_cast<size_t>(used));
        }
        // The result is not looked at: on a line without a rotation the field keeps its initial
        // value.
        sscanf(rest.c_str(), " rotate %d", &m.rotate);
    }
    return d;
}

// --dump of a PDF lists its pages without --debug: the same pages, boxes and rotations as
// pdfinfo reports, the crop box only where it differs from the media box.
TEST(PdfReal, DumpListsPagesAndBoxes) {
    TempDir dir;
    std::vector<std::pair<int, int>> sizes = {{612, 792}, {300, 300}, {200, 100}, {595, 842}};
    // Widths rise while heights fall, so no two of these 120 pages share a size and a swapped pair
    // would show.
    for (int i = 0; i < 120; i++)
        sizes.push_back({100 + i, 500 - i});
    write_file(dir.file("in.ps"), multipage_ps(sizes));
    std::string gs_pdf = dir.file("gs.pdf");
    ASSERT_EQ(run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                   "-sOutputFile=" + gs_pdf, dir.file("in.ps")}),
              0);
    std::string streams = dir.file("streams.pdf");
    // +90 adds to the rotation page 2 already has, while 180 without a sign sets that of page 4.
    ASSERT_EQ(run({"qpdf", "--object-streams=generate", "--rotate=+90:2", "--rotate=180:4", gs_pdf,
                   streams}),
              0);
    std::string gz = dir.file("streams.pdf.gz");
    std::string packed;
    // gzip -c writes to standard output, which leaves streams.pdf in place for the comparison.
    ASSERT_EQ(run({"gzip", "-c", streams}, &packed), 0);
    write_file(gz, packed);
    const std::string fixtures = std::string(OMBRASK_FIXTURES) + "/pdf/";
    for (const std::string& f :
         {fixtures + "classic.pdf", fixtures + "update.pdf", gs_pdf, streams, gz}) {
        std::string out;
        EXPECT_EQ(run({OMBRASK_BINARY, "--dump", f}, &out), 0) << f;
        Dump d = parse_dump(out);
        // The program is given the gzip file, but qpdf and pdfinfo are asked about the plain file
        // it was made from.
        std::string plain = f == gz ? streams : f;
        int pages = qpdf_npages(plain);
        EXPECT_EQ(d.pages, pages) << f << ":\n" << out;
        PdfInfo info = pdfinfo(plain, pages);
        for (int p = 1; p <= pages; p++) {
            std::string what = f + " page " + std::to_string(p);
            // Must come before the lookups below: indexing the map with a missing page would
            // quietly add an empty one.
            ASSERT_TRUE(d.page.count(p)) << what << ":\n" << out;
            EXPECT_EQ(d.page[p].rotate, info.page[p].rotate) << what;
            expect_box(d.page[p].media, info.page[p].media, what + " media");
            expect_box(d.page[p].crop, info.page[p].crop, what + " crop");
            // A crop box counts as different if even one of its four edges does; the dump must
            // then list it, and must leave it out otherwise.
            bool differs = info.page[p].crop.llx != info.page[p].media.llx ||
                           info.page[p].crop.lly != info.page[p].media.lly ||
                           info.page[p].crop.urx != info.page[p].media.urx ||
                           info.page[p].crop.ury != info.page[p].media.ury;
            EXPECT_EQ(d.crop_listed[p], differs) << what;
        }
    }
    // The exact text, for the fixture whose third page is rotated and cropped.
    std::string out;
    EXPECT_EQ(run({OMBRASK_BINARY, "--dump", fixtures + "classic.pdf"}, &out), 0);
    EXPECT_EQ(out, "== PDF dump ==\n"
                   "pages 3\n"
                   "page 1 mediabox 0 0 595 842\n"
                   "page 2 mediabox 0 0 420 595 rotate 90\n"
                   "page 3 mediabox 0 0 420 595 cropbox 10 10 410 585 rotate 90\n"
                   "== END PDF dump ==\n"
                   "OK\n");
}

// What the program says of PDF input it cannot take, and of PDF structure it cannot read.
TEST(PdfReal, ProgramRefusesPdfCleanly) {
    TempDir dir;
    const std::string classic = std::string(OMBRASK_FIXTURES) + "/pdf/classic.pdf";
    std::string damaged = dir.file("damaged.pdf");
    std::string data = read_file(classic);
    // The first half keeps the header, so the file is still taken for a PDF, but the
    // cross-reference data at the end is gone.
    write_file(damaged, data.substr(0, data.size() / 2));
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--test-eps", classic},
         "Input file \"" + classic + "\" is a PDF file, not an EPS file.\n"},
        {{"--dump", damaged}, "Can't read the pages of PDF file \"" + damaged + "\".\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {OMBRASK_BINARY};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string out;
        EXPECT_EQ(run(args, &out, true), 1) << c.args[0];
        EXPECT_NE(out.find(c.message), std::string::npos) << c.args[0] << ":\n" << out;
        // A refusal must not run on into EPS checks or leave a half-written dump, and it has to
        // say that it failed.
        EXPECT_EQ(out.find("EPSWARN"), std::string::npos) << out;
        EXPECT_EQ(out.find("== PDF dump =="), std::string::npos) << out;
        EXPECT_NE(out.find("Failed"), std::string::npos) << out;
    }
}
} // namespace

namespace {

// More pages than the object cache holds: every page is still found, and the full cache is
// reported once per page looked up, not once per object read after it filled.
TEST(PdfReal, PagesBeyondTheObjectCache) {
    TempDir dir;
    std::vector<std::pair<int, int>> sizes;
    // Widths run from 100 to 799, so the width alone tells which page was found.
    for (int i = 0; i < 700; i++)
        sizes.push_back({100 + i, 200});
    write_file(dir.file("in.ps"), multipage_ps(sizes));
    std::string pdf = dir.file("gs.pdf");
    ASSERT_EQ(run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                   "-sOutputFile=" + pdf, dir.file("in.ps")}),
              0);
    expect_matches_readers(pdf, 700);
    std::string msgs;
    PDFSCAN* ps = pdf_scan_open(pdf.c_str(), &msgs, collect_messages);
    ASSERT_NE(ps, nullptr) << msgs;
    Media m;
    // The number counts from zero, so 699 is the last page, whose width is 100 + 699.
    ASSERT_EQ(pdf_scan_page_media(ps, 699, &m.rotate, &m.media, &m.crop), 0) << msgs;
    EXPECT_EQ(m.media.urx, 799);
    // An exact match: opening the file reported nothing, and one lookup reports the full cache
    // once, however many objects it reads after that.
    EXPECT_EQ(msgs, "obj_add: too many objects to cache\n");
    pdf_scan_close(ps);
}

} // namespace
