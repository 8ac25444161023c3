// The DSC scanner core: record lifecycle, allocation hooks, string pool and page array, line
// splitting across blocks, skipping of binary data and embedded documents, limits, fix-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "dsc/dsc_internal.h"
#include "dsc_test_util.h"

using namespace dsctest;

namespace {

// Checks the scanner by calling its record functions directly or by feeding it small documents
// built in memory. For the latter, scan() creates the record, sets the input length, passes the
// bytes in blocks and runs the fix-up. Section and page bounds are then compared with positions
// that offset_of() finds in the same text, so the expectations adapt to the line ending. The
// Session given to dsc_new() is the caller data in which questions and debug text collect. The
// small block sizes listed here cut comments and line ends between calls; the large ones deliver a
// short document in a single call.
const std::vector<size_t> kBlockSizes = {1, 2, 3, 7, 64, 255, 4095, 4096};

// Offset of the n-th (from 0) occurrence of `what` in `s`.
unsigned int offset_of(const std::string& s, const std::string& what, int n = 0) {
    size_t pos = s.find(what);
    while (n-- > 0 && pos != std::string::npos) {
        pos = s.find(what, pos + 1);
    }
    EXPECT_NE(pos, std::string::npos) << what;
    return static_cast<unsigned int>(pos);
}

// Builds twelve lines, each closed by `eol`. With a one-byte line end %%BeginProlog starts at 40
// and the pages at 75 and 96; with CR LF every earlier line adds one byte, which gives 43, 81 and
// 104.
std::string two_page_doc(const std::string& eol) {
    return "%!PS-Adobe-3.0" + eol + "%%Pages: 2" + eol + "%%EndComments" + eol + "%%BeginProlog" +
           eol + "/x 1 def" + eol + "%%EndProlog" + eol + "%%Page: 1 1" + eol + "showpage" + eol +
           "%%Page: 2 2" + eol + "showpage" + eol + "%%Trailer" + eol + "%%EOF" + eol;
}

TEST(DscRecord, NewRecordHoldsTheInitialValues) {
    DscPtr dsc(dsc_new(nullptr));
    ASSERT_NE(dsc, nullptr);
    CDSC* d = dsc.get();
    EXPECT_EQ(d->dsc + d->epsf + d->ctrld + d->pjl + d->pdf, 0);
    EXPECT_EQ(d->begincomments + d->endcomments + d->beginprolog + d->endtrailer, 0u);
    EXPECT_EQ(d->page_count, 0u);
    // The page array starts with room for one chunk of 128 pages while page_count is still 0, so
    // capacity and use are separate numbers.
    EXPECT_EQ(d->page_chunk_length, 128u);
    EXPECT_EQ(d->page_pages, 0u);
    EXPECT_EQ(d->max_error, 15u);
    EXPECT_EQ(d->line_count, 1u);
    EXPECT_EQ(d->ref_count, 1);
    EXPECT_EQ(d->worst_error, CDSC_ERROR_NONE);
    EXPECT_EQ(d->severity, dsc_severity);
    EXPECT_EQ(d->scan_section, CDSC_SECTION_TYPE);
    ASSERT_NE(d->string_head, nullptr);
    EXPECT_EQ(d->string_head->length, 4096u);
    EXPECT_EQ(d->string_head->index, 0u);
}

TEST(DscRecord, ReferenceCounting) {
    CDSC* d = dsc_new(nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(dsc_ref(d), 2);
    EXPECT_EQ(dsc_unref(d), 1);
    EXPECT_EQ(dsc_unref(d), 0); // released here
    // Uses a null record, not the one just released: scanning without a record has to report
    // failure instead of dereferencing the pointer.
    EXPECT_EQ(dsc_scan_data(nullptr, "x", 1), CDSC_SCAN_FAILED);

    // A record whose count is already 0 is not released again.
    DscPtr kept(dsc_new(nullptr));
    kept->ref_count = 0;
    EXPECT_EQ(dsc_unref(kept.get()), -1);
    // The deleter of DscPtr calls dsc_unref(), which frees the record only when the count drops
    // from 1 to 0. Left at 0, the call would return -1 again and the record would leak.
    kept->ref_count = 1;
}

TEST(DscRecord, StricmpComparesUpperCasedBytes) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"Letter", "LETTER", 0}, {"a4", "A4", 0}, {"", "", 0},    {"A3", "A4", -1},
        {"A4", "A3", 1},         {"A", "AB", -1}, {"ab", "A", 1}, {"local", "Local", 0},
    };
    for (const Case& c : cases) {
        int r = dsc_stricmp(c.a, c.b);
        // Reduces the result to -1, 0 or 1, because the table fixes only the order. The size of
        // the difference is checked once, after the loop.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
    // The result is the difference of the first bytes that differ, here -2, and not just a sign.
    EXPECT_EQ(dsc_stricmp("A", "C"), 'A' - 'C');
}

TEST(DscRecord, KnownMediaTable) {
    std::map<std::string, std::pair<float, float>> expected = {
        {"11x17", {792, 1224}}, {"A3", {842, 1190}},     {"A4", {595, 842}},
        {"Letter", {612, 792}}, {"ArchF", {2160, 3024}}, {"AnsiE", {2448, 3168}}};
    size_t n = 0;
    // The table ends at an entry with a null name, which the count leaves out. Sizes are compared
    // only for the six media in `expected`, but weight, colour and mediabox are checked for every
    // entry.
    for (const CDSCMEDIA* m = dsc_known_media; m->name != nullptr; m++, n++) {
        auto it = expected.find(m->name);
        if (it != expected.end()) {
            EXPECT_EQ(m->width, it->second.first) << m->name;
            EXPECT_EQ(m->height, it->second.second) << m->name;
        }
        EXPECT_EQ(m->weight, 0.0f);
        EXPECT_EQ(m->colour, nullptr);
        EXPECT_EQ(m->mediabox, nullptr);
    }
    // Other tests pick media by index, such as entry 2 for A4, so a changed order or count in the
    // table affects them too.
    EXPECT_EQ(n, 24u);
    EXPECT_STREQ(dsc_known_media[0].name, "11x17");
    EXPECT_STREQ(dsc_known_media[23].name, "ArchF");
}

TEST(DscRecord, StringPoolChainsBlocksAndRefusesHugeStrings) {
    DscPtr dsc(dsc_new(nullptr));
    std::string big(4095, 'x');
    // 4095 characters and the terminator fill a 4096-byte block exactly. One more character needs
    // 4097 bytes, which no block can hold, so the next request is refused with null.
    char* a = dsc_alloc_string(dsc.get(), big.data(), 4095);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::strlen(a), 4095u);
    EXPECT_EQ(dsc_alloc_string(dsc.get(), big.data(), 4096), nullptr);
    std::string huge(5000, 'y');
    EXPECT_EQ(dsc_alloc_string(dsc.get(), huge.data(), 5000), nullptr);
    // The first block is full by now, so even three characters need a second one. The count of two
    // below also shows that the refused strings left no block in the chain.
    char* b = dsc_alloc_string(dsc.get(), "abc", 3);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b, "abc");
    // Reads the last five characters, at 4090 to 4094, and the terminator at 4095. An overrun by
    // the later requests would show here first.
    EXPECT_STREQ(a + 4090, "xxxxx"); // the first string is intact
    int blocks = 0;
    for (CDSCSTRING* s = dsc->string_head; s != nullptr; s = s->next) {
        blocks++;
    }
    EXPECT_EQ(blocks, 2);

    // The 19 bytes are three of leading white space, ten of title, CR LF and "next". The stored
    // copy drops the white space and stops at the line end, so nothing of the next line gets in.
    char* line = dsc_add_line(dsc.get(), " \t Title here\r\nnext", 19);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "Title here");
}

TEST(DscRecord, PageArrayGrowsBy128) {
    DscPtr dsc(dsc_new(nullptr));
    // 300 pages need three chunks of 128, hence the capacity of 384. The array has to grow twice,
    // at the 129th and the 257th page, and keep the earlier entries.
    for (int i = 1; i <= 300; i++) {
        ASSERT_EQ(dsc_add_page(dsc.get(), i, std::to_string(i).c_str()), 0);
    }
    EXPECT_EQ(dsc->page_count, 300u);
    EXPECT_EQ(dsc->page_chunk_length, 384u);
    EXPECT_EQ(dsc->page[299].ordinal, 300);
    // Index 127 is the last slot of the first chunk, so its label has to survive both times the
    // array grows.
    EXPECT_STREQ(dsc->page[127].label, "128");
    EXPECT_EQ(dsc_set_page_bbox(dsc.get(), 299, 1, 2, 3, 4), 0);
    EXPECT_EQ(dsc->page[299].bbox->ury, 4);
    // Valid indexes run from 0 to page_count - 1. Index 300 lies within the capacity of 384 but
    // past the last page, and must be refused.
    EXPECT_EQ(dsc_set_page_bbox(dsc.get(), 300, 1, 2, 3, 4), -1);
}

TEST(DscRecord, AddMediaCopiesIntoTheRecord) {
    DscPtr dsc(dsc_new(nullptr));
    CDSCBBOX box{0, 0, 100, 200};
    std::string name = "Plain";
    CDSCMEDIA m{name.c_str(), 612, 792, 75, "white", nullptr, &box};
    ASSERT_EQ(dsc_add_media(dsc.get(), &m), 0);
    ASSERT_EQ(dsc_add_media(dsc.get(), &dsc_known_media[2]), 0);
    // The caller's name and box are changed after the call. The record must still hold "Plain" and
    // 100, which it can do only with copies of its own.
    name = "Changed";
    box.urx = 1;
    ASSERT_EQ(dsc->media_count, 2u);
    EXPECT_STREQ(dsc->media[0]->name, "Plain");
    EXPECT_STREQ(dsc->media[0]->colour, "white");
    EXPECT_EQ(dsc->media[0]->type, nullptr);
    EXPECT_EQ(dsc->media[0]->weight, 75.0f);
    ASSERT_NE(dsc->media[0]->mediabox, nullptr);
    EXPECT_NE(dsc->media[0]->mediabox, &box);
    EXPECT_EQ(dsc->media[0]->mediabox->urx, 100);
    EXPECT_STREQ(dsc->media[1]->name, "A4");
    EXPECT_EQ(dsc->media[1]->width, 595.0f);
    EXPECT_EQ(dsc->media[1]->weight, 0.0f);
}

// Allocation hooks: a counting allocator that can be told to fail after n blocks.
struct Arena {
    // Blocks handed out and not yet returned; it must be 0 again once the record is gone.
    long live = 0;
    long calls = 0;
    // Number of allocations that succeed before failure sets in; a negative value switches failing
    // off.
    long fail_after = -1;
};

void* arena_alloc(size_t size, void* closure) {
    auto* a = static_cast<Arena*>(closure);
    // Only successful requests are counted, so once the limit is reached it stays reached. With
    // fail_after 2 the first two blocks are granted and every later request gets null, not just
    // the third.
    if (a->fail_after >= 0 && a->calls >= a->fail_after) {
        return nullptr;
    }
    a->calls++;
    a->live++;
    return std::malloc(size);
}

// The count drops on each call, even for a null block, so the balance holds only if the hook is
// called just for blocks that arena_alloc() gave out.
void arena_free(void* block, void* closure) {
    static_cast<Arena*>(closure)->live--;
    std::free(block);
}

// A first run without failures counts the allocations. The loop then repeats the scan once for
// each of them, with the limit one higher each time, so that each point of failure is reached. 200
// pages exceed the first chunk of 128, which brings the growth of the page array into the
// sequence.
TEST(DscRecord, HooksOwnEveryBlockAndFailuresLeakNothing) {
    std::string doc = "%!PS-Adobe-3.0\n%%Title: many\n%%Pages: 200\n%%EndComments\n";
    for (int i = 1; i <= 200; i++) {
        doc += "%%Page: " + std::to_string(i) + " " + std::to_string(i) + "\nshow\n";
    }
    doc += "%%Trailer\n%%EOF\n";
    Arena full;
    unsigned int full_pages = 0;
    {
        CDSC* d = dsc_init_with_alloc(nullptr, arena_alloc, arena_free, &full);
        ASSERT_NE(d, nullptr);
        // The document is 4056 bytes long, so this loop makes one call. The last block is cut to
        // what remains, which keeps the scanner from reading past the string.
        for (size_t pos = 0; pos < doc.size(); pos += 4096) {
            dsc_scan_data(d, doc.data() + pos,
                          static_cast<int>(std::min<size_t>(4096, doc.size() - pos)));
        }
        dsc_fixup(d);
        EXPECT_GT(d->page_count, 128u);
        EXPECT_EQ(d->memory_exhausted, 0);
        full_pages = d->page_count;
        // The medium is added after full_pages is taken, and the runs below do not add one. Any
        // block it draws raises full.calls, and the highest limits then let a whole scan through
        // without failing.
        CDSCMEDIA m{"A4", 595, 842, 80, nullptr, nullptr, nullptr};
        dsc_add_media(d, &m);
        EXPECT_GT(full.live, 3);
        dsc_unref(d);
    }
    EXPECT_EQ(full.live, 0);

    // Fail at every allocation in turn: creation or scanning fails cleanly, nothing leaks, and
    // a record that lost anything says so instead of passing for a shorter document.
    for (long n = 0; n < full.calls; n++) {
        Arena a;
        a.fail_after = n;
        CDSC* d = dsc_init_with_alloc(nullptr, arena_alloc, arena_free, &a);
        // A null record means that creation itself ran out of blocks. There is nothing to scan or
        // release then, but the balance below must still be zero.
        if (d != nullptr) {
            for (size_t pos = 0; pos < doc.size(); pos += 4096) {
                dsc_scan_data(d, doc.data() + pos,
                              static_cast<int>(std::min<size_t>(4096, doc.size() - pos)));
            }
            dsc_fixup(d);
            // If the array cannot grow, the count must not run ahead of the capacity, or later
            // loops over the pages would read past the array.
            EXPECT_LE(d->page_count, d->page_chunk_length);
            // A run passes if the record admits the loss, or if it has the same page count as the
            // full run and an intact title. A short page count without the flag is the silent loss
            // this guards against.
            EXPECT_TRUE(d->memory_exhausted != 0 ||
                        (d->page_count == full_pages && d->dsc_title != nullptr &&
                         std::strcmp(d->dsc_title, "many") == 0))
                << "failing at allocation " << n << ": " << d->page_count << " pages";
            dsc_unref(d);
        }
        EXPECT_EQ(a.live, 0) << "failing at allocation " << n;
    }
}

TEST(DscLines, PositionsDoNotDependOnBlockSize) {
    for (const std::string eol : {"\n", "\r", "\r\n"}) {
        std::string doc = two_page_doc(eol);
        for (size_t block : kBlockSizes) {
            Session s;
            ScanResult r = scan(s, doc, block);
            ASSERT_TRUE(r.fixed) << block;
            CDSC* d = r.dsc.get();
            SCOPED_TRACE("eol " + std::to_string(eol.size()) + " block " + std::to_string(block));
            EXPECT_EQ(d->dsc, 1);
            EXPECT_EQ(d->begincomments, 0u);
            // Ends are exclusive: a section stops at the offset where the next one starts. With LF
            // both values are 40, just past the line end of %%EndComments.
            EXPECT_EQ(d->endcomments, offset_of(doc, "%%BeginProlog"));
            EXPECT_EQ(d->beginprolog, offset_of(doc, "%%BeginProlog"));
            // The search text includes the colon and the number, so it cannot match the %%Pages:
            // comment further up.
            EXPECT_EQ(d->endprolog, offset_of(doc, "%%Page: 1"));
            ASSERT_EQ(d->page_count, 2u);
            EXPECT_EQ(d->page[0].begin, offset_of(doc, "%%Page: 1"));
            EXPECT_EQ(d->page[0].end, offset_of(doc, "%%Page: 2"));
            EXPECT_EQ(d->page[1].begin, offset_of(doc, "%%Page: 2"));
            EXPECT_EQ(d->page[1].end, offset_of(doc, "%%Trailer"));
            EXPECT_EQ(d->begintrailer, offset_of(doc, "%%Trailer"));
            EXPECT_EQ(d->endtrailer, doc.size());
            EXPECT_EQ(d->line_count, 12u);
            EXPECT_TRUE(s.questions.empty());
        }
    }
}

TEST(DscLines, OneByteFeedingGivesTheSameRecordAsBlocks) {
    std::string crlf_split = two_page_doc("\r\n");
    // The inputs cover plain line ends, a control byte inside a line, a line longer than 4096
    // bytes, page comments hidden in data and a last line without an end. The literal is split
    // after \x1a because a hex escape also takes in the hex digits that follow, here c and d.
    const std::vector<std::string> docs = {
        two_page_doc("\n"),
        crlf_split,
        "%!PS-Adobe-3.0\r\n%%EndComments\r\n%%Page: 1 1\r\nab\x1a"
        "cd\r\n%%EOF\r\n",
        "%!PS-Adobe-3.0\n%%EndComments\n" + std::string(5000, 'q') + "\n%%Page: 1 1\n%%EOF\n",
        "%!PS-Adobe-3.0\n%%Page: 1 1\n%%BeginData: 2 Hex Lines\n%%Page: 2 2\n%%Page: 3 3\n"
        "%%EndData\n%%EOF",
    };
    for (const std::string& doc : docs) {
        Session whole_s;
        // One scan in 4096-byte blocks serves as the reference. Its dump, line count and number of
        // questions must come out the same for every other block size.
        ScanResult whole = scan(whole_s, doc, 4096);
        std::string expected = dump(whole.dsc.get());
        for (size_t block : kBlockSizes) {
            Session s;
            ScanResult r = scan(s, doc, block);
            EXPECT_EQ(dump(r.dsc.get()), expected) << "block " << block;
            EXPECT_EQ(r.dsc->line_count, whole.dsc->line_count) << "block " << block;
            EXPECT_EQ(s.questions.size(), whole_s.questions.size()) << "block " << block;
        }
    }
}

TEST(DscLines, CrLfSplitBetweenBlocksIsOneLine) {
    std::string doc = two_page_doc("\r\n");
    // Page 2 starts at 104 in this document, with the CR at 102 and the LF at 103. The first call
    // therefore gets 103 bytes, and the second begins with the LF.
    size_t cr = doc.find("\r\n%%Page: 2"); // CR the last byte of the first block
    Session s;
    DscPtr d(dsc_new(&s));
    dsc_set_length(d.get(), static_cast<unsigned int>(doc.size()));
    dsc_scan_data(d.get(), doc.data(), static_cast<int>(cr + 1));
    dsc_scan_data(d.get(), doc.data() + cr + 1, static_cast<int>(doc.size() - cr - 1));
    dsc_fixup(d.get());
    ASSERT_EQ(d->page_count, 2u);
    EXPECT_EQ(d->page[1].begin, offset_of(doc, "%%Page: 2"));
    EXPECT_EQ(d->line_count, 12u); // the LF is not an empty line of its own
}

TEST(DscLines, LongLineIsCutAndReportedOnce) {
    std::string doc = "%!PS-Adobe-3.0\n%%EndComments\n" + std::string(5000, 'x') + "\n" +
                      std::string(300, 'y') + "\n%%Page: 1 1\n%%EOF\n";
    // The piece must be 4096 bytes long whether the line arrives byte by byte or in full blocks,
    // so its length cannot depend on how the caller cuts the input.
    for (size_t block : {size_t(1), size_t(4096)}) {
        Session s;
        ScanResult r = scan(s, doc, block);
        ASSERT_EQ(s.questions.size(), 1u) << block;
        EXPECT_EQ(s.questions[0].number, CDSC_MSG_LINE_TOO_LONG);
        EXPECT_EQ(s.questions[0].line, std::string(4096, 'x')); // the first piece
        EXPECT_EQ(s.questions[0].line_count, 3u);
        EXPECT_EQ(r.dsc->long_line, 1);
        EXPECT_EQ(r.dsc->line_count, 6u); // the second piece does not count as a line
        EXPECT_EQ(r.dsc->worst_error, CDSC_ERROR_INFORM);
        ASSERT_EQ(r.dsc->page_count, 1u);
        EXPECT_EQ(r.dsc->page[0].begin, offset_of(doc, "%%Page: 1"));
    }
}

TEST(DscLines, UnterminatedLastLineIsScanned) {
    // The last line without a line end is a line of its own section, which ends with the file.
    const std::string page = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1";
    const std::string body =
        "%!PS-Adobe-3.0\n%%EndComments\n0 0 1 setrgbcolor 10 10 50 50 rectfill";
    const std::string eof = "%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\nshow\n%%Trailer\n%%EOF";
    for (size_t block : kBlockSizes) {
        Session s;
        ScanResult r = scan(s, page, block);
        ASSERT_EQ(r.dsc->page_count, 1u) << block;
        EXPECT_EQ(r.dsc->page[0].begin, offset_of(page, "%%Page:")) << block;
        EXPECT_EQ(r.dsc->page[0].end, page.size()) << block;
        Session s2;
        ScanResult r2 = scan(s2, body, block);
        EXPECT_EQ(r2.dsc->beginprolog, offset_of(body, "0 0 1")) << block;
        EXPECT_EQ(r2.dsc->endprolog, body.size()) << block;
        Session s3;
        ScanResult r3 = scan(s3, eof, block);
        EXPECT_EQ(r3.dsc->begintrailer, offset_of(eof, "%%Trailer")) << block;
        EXPECT_EQ(r3.dsc->endtrailer, eof.size()) << block;
    }
    // A single unterminated line is read by type detection.
    Session s2;
    ScanResult r2 = scan(s2, "%!PS-Adobe-3.0 EPSF-3.0", 4096);
    EXPECT_EQ(r2.dsc->dsc, 1);
    EXPECT_STREQ(r2.dsc->dsc_version, "%!PS-Adobe-3.0 EPSF-3.0");
}

TEST(DscLines, FinalCrEndsTheLastLine) {
    // A CR at the very end could be the first half of a CR LF whose LF is still to come. The end
    // of the input has to settle it, and the trailer must include that last byte.
    std::string doc = "%!PS-Adobe-3.0\r%%EndComments\r%%Page: 1 1\rshow\r%%Trailer\r";
    for (size_t block : kBlockSizes) {
        Session s;
        ScanResult r = scan(s, doc, block);
        EXPECT_EQ(r.dsc->begintrailer, offset_of(doc, "%%Trailer")) << block;
        EXPECT_EQ(r.dsc->endtrailer, doc.size()) << block;
    }
}

// Binary data and embedded documents are consumed without reaching a section scanner.
TEST(DscSkipping, SkippedDataHidesComments) {
    struct Case {
        const char* name;
        std::string body; // between the header and the final %%Page: 2 2
        unsigned int pages;
    };
    // This comment is exactly 12 bytes long, newline included, which is the count used by the byte
    // cases below. If one were let through, it would add a page and break the expected total.
    const std::string p = "%%Page: 9 9\n";
    // Skipping cases expect two pages, the first and the last. In the nested case the first
    // %%EndDocument closes only the inner document, so the page comment after it stays hidden. A
    // negative or zero count skips nothing, and the %%Page: 2 2 in the body makes three.
    const Case cases[] = {
        {"data lines", "%%BeginData: 2 Hex Lines\n" + p + p + "%%EndData\n", 2},
        {"data lines, case of unit", "%%BeginData: 1 Hex lines\n" + p + "%%EndData\n", 2},
        {"data bytes", "%%BeginData: 12 Binary Bytes\n" + p + "%%EndData\n", 2},
        {"data bytes by default", "%%BeginData: 12\n" + p + "%%EndData\n", 2},
        {"binary", "%%BeginBinary: 12\n" + p + "%%EndBinary\n", 2},
        {"binary, 10 bytes", "%%BeginBinary: 10\n%%Page: 9\n%%EndBinary\n", 2},
        {"document", "%%BeginDocument: x.eps\n" + p + "%%EndDocument\n", 2},
        {"nested documents",
         "%%BeginDocument: a\n%%BeginDocument: b\n" + p + "%%EndDocument\n" + p + "%%EndDocument\n",
         2},
        {"negative data count", "%%BeginData: -5 Hex Lines\n%%Page: 2 2\n", 3},
        {"negative binary count", "%%BeginBinary: -100\n%%Page: 2 2\n", 3},
        {"zero count", "%%BeginBinary: 0\n%%Page: 2 2\n", 3},
    };
    for (const Case& c : cases) {
        // The last page gets the ordinal that follows what is visible.
        std::string last = c.pages == 2 ? "%%Page: 2 2\n" : "%%Page: 3 3\n";
        std::string doc =
            "%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\n" + c.body + last + "%%EOF\n";
        for (size_t block : {size_t(1), size_t(5), size_t(4096)}) {
            Session s;
            ScanResult r = scan(s, doc, block);
            EXPECT_EQ(r.dsc->page_count, c.pages) << c.name << " block " << block;
            // The counters must be back at zero when the input ends; a remainder would mean that
            // the skip ran past its own end.
            EXPECT_EQ(r.dsc->skip_bytes, 0) << c.name;
            EXPECT_EQ(r.dsc->skip_lines, 0) << c.name;
            EXPECT_EQ(r.dsc->skip_document, 0) << c.name;
            EXPECT_EQ(r.dsc->page[r.dsc->page_count - 1].begin, offset_of(doc, last)) << c.name;
        }
    }
}

TEST(DscSkipping, BeginDataWithoutCountAsksMessage15) {
    std::string doc = "%!PS-Adobe-3.0\n%%Pages: 2\n%%Page: 1 1\n%%BeginData:\n%%Page: 2 2\n%%EOF\n";
    for (int answer : {CDSC_ANSWER_OK, CDSC_ANSWER_CANCEL, CDSC_ANSWER_IGNORE_ALL}) {
        for (size_t block : {size_t(1), size_t(4096)}) {
            Session s;
            s.answer = answer;
            ScanResult r = scan(s, doc, block);
            // Only the first question is examined, so this asks for at least one, and must stop
            // the test before questions[0] is read from an empty vector.
            ASSERT_FALSE(s.questions.empty());
            EXPECT_EQ(s.questions[0].number, CDSC_MSG_INCORRECT_USAGE);
            EXPECT_EQ(s.questions[0].line, "%%BeginData:\n");
            EXPECT_EQ(s.questions[0].line_count, 4u);
            EXPECT_EQ(r.dsc->worst_error, CDSC_ERROR_WARN);
            // Nothing is skipped whatever the answer: the next page is still found.
            EXPECT_EQ(r.dsc->page_count, 2u) << answer;
        }
    }
}

TEST(DscSkipping, HugeCountsAreClampedAndConsumeTheRest) {
    // 2147483647 is the largest 32-bit int. The longer numbers do not fit in an int, and the one
    // with twenty digits does not fit in 64 bits either. Each must still act as a large positive
    // count, not wrap to a negative one that skips nothing.
    const char* bodies[] = {"%%BeginData: 2147483647 Hex Lines\n",
                            "%%BeginData: 99999999999999999999 Hex Lines\n",
                            "%%BeginBinary: 2147483647\n", "%%BeginBinary: 99999999999999\n"};
    for (const char* body : bodies) {
        std::string doc = std::string("%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\n") + body +
                          "%%Page: 2 2\n%%EOF\n";
        Session s;
        ScanResult r = scan(s, doc, 4096);
        EXPECT_EQ(r.dsc->page_count, 1u) << body;
        // Only one of the two counters is used by a given body, so the sum covers both the line
        // and the byte form. It stays above zero because the input ends long before the count
        // does.
        EXPECT_GT(r.dsc->skip_bytes + r.dsc->skip_lines, 0) << body;
        // The page that input ended in runs to the end of the input.
        EXPECT_EQ(r.dsc->page[0].end, doc.size()) << body;
    }
}

TEST(DscLimits, NothingBeyondTheFileLengthIsScanned) {
    std::string doc = "%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\nshow\n";
    std::string tail = "%%Page: 2 2\nshow\n%%Trailer\n";
    Session s;
    DscPtr d(dsc_new(&s));
    // The declared length is 46 bytes, but the call below passes the tail as well. The page
    // comment at offset 46 is the first byte out of bounds, so page 1 ends there and no trailer is
    // found.
    dsc_set_length(d.get(), static_cast<unsigned int>(doc.size()));
    std::string all = doc + tail;
    dsc_scan_data(d.get(), all.data(), static_cast<int>(all.size()));
    dsc_fixup(d.get());
    EXPECT_EQ(d->page_count, 1u);
    EXPECT_EQ(d->begintrailer, 0u);
    EXPECT_EQ(d->page[0].end, doc.size());
}

TEST(DscLimits, DataAfterEndOfInputIsIgnored) {
    Session s;
    std::string doc = "%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\n";
    DscPtr d(dsc_new(&s));
    dsc_scan_data(d.get(), doc.data(), static_cast<int>(doc.size()));
    // A call with length 0 marks the end of the input. After it the record takes no more data, and
    // later calls return 0 without adding a page.
    EXPECT_EQ(dsc_scan_data(d.get(), nullptr, 0), 0);
    EXPECT_EQ(d->eof, 1);
    std::string more = "%%Page: 2 2\n";
    EXPECT_EQ(dsc_scan_data(d.get(), more.data(), static_cast<int>(more.size())), 0);
    EXPECT_EQ(d->page_count, 1u);
}

TEST(DscFixup, JoinsSectionsAndPages) {
    std::string doc = "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n\n%%BeginProlog\n/a 1 def\n"
                      "%%EndProlog\n%%BeginSetup\n%%EndSetup\n%%Page: 1 1\nshow\n%%Page: 2 2\n"
                      "show\n%%Trailer\n%%EOF\n";
    Session s;
    ScanResult r = scan(s, doc, 4096);
    CDSC* d = r.dsc.get();
    EXPECT_EQ(r.fixup, 0);
    // The blank line after %%EndComments must not leave a gap: the end of each section has to
    // equal the beginning of the next, up to the trailer, which runs to the end of the document.
    EXPECT_EQ(d->endcomments, d->beginprolog);
    EXPECT_EQ(d->endprolog, d->beginsetup);
    EXPECT_EQ(d->endsetup, d->page[0].begin);
    EXPECT_EQ(d->page[0].end, d->page[1].begin);
    EXPECT_EQ(d->page[1].end, d->begintrailer);
    EXPECT_EQ(d->endtrailer, doc.size());
    EXPECT_EQ(d->beginsetup, offset_of(doc, "%%BeginSetup"));
}

TEST(DscFixup, CodeBetweenSetupAndFirstPageJoinsTheSetup) {
    // The count of 4 covers "abc" and its newline, so %%Page: is read as a comment again. The data
    // lies after %%EndSetup and before the first page; the fix-up warns and moves the end of the
    // setup forward to that page.
    std::string doc = "%!PS-Adobe-3.0\n%%EndComments\n%%BeginSetup\n%%EndSetup\n"
                      "%%BeginBinary: 4\nabc\n%%Page: 1 1\n%%EOF\n";
    Session s;
    ScanResult r = scan(s, doc, 4096);
    EXPECT_NE(s.debug.find("Warning: code included between setup and first page\n"),
              std::string::npos);
    EXPECT_EQ(r.dsc->endsetup, offset_of(doc, "%%Page:"));
}

TEST(DscFixup, OnePageWithoutPagesCommentCountsOne) {
    Session s;
    ScanResult r = scan(s, "%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\n%%EOF\n", 4096);
    // Without a %%Pages: comment there is no declared number to contradict, so the count is filled
    // in without a question.
    EXPECT_EQ(r.dsc->page_pages, 1u);
    EXPECT_TRUE(s.questions.empty());
    EXPECT_EQ(r.fixup, 0);
}

TEST(DscFixup, EmptyLabelsGetTheirPosition) {
    DscPtr d(dsc_new(nullptr));
    dsc_add_page(d.get(), 1, "");
    dsc_add_page(d.get(), 2, "x");
    dsc_add_page(d.get(), 3, nullptr);
    // The pages were added by hand, so the declared count is set to match them; otherwise it would
    // disagree with the three pages found.
    d->page_pages = 3;
    EXPECT_EQ(dsc_fixup(d.get()), 0);
    EXPECT_STREQ(d->page[0].label, "1");
    EXPECT_STREQ(d->page[1].label, "x");
    EXPECT_STREQ(d->page[2].label, "3");
}

// The questions of the fix-up reach the callback without a line; each answer acts.
TEST(DscFixup, QuestionsAndAnswers) {
    struct Case {
        const char* name;
        std::string doc;
        bool add_media;
        int answer;
        std::vector<unsigned int> asked;
        int result;
        int epsf;
        unsigned int page_pages;
        bool default_media;
    };
    const std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n";
    const std::string bbox = "%%BoundingBox: 0 0 10 10\n";
    const std::string pages2 = "%%EndComments\n%%Page: 1 1\n%%Page: 2 2\n%%EOF\n";
    const std::string page1 = "%%EndComments\n%%Page: 1 1\n%%EOF\n";
    // For a count of 3 against two pages found, OK corrects it to 2, while Cancel and the unknown
    // answer -7 keep 3. Cancel in the EPSF rows clears epsf. Ignore all changes nothing and makes
    // dsc_fixup() return 1, as does Cancel for a missing bounding box.
    const Case cases[] = {
        {"count OK",
         "%!PS-Adobe-3.0\n%%Pages: 3\n" + pages2,
         false,
         CDSC_ANSWER_OK,
         {5},
         0,
         0,
         2,
         false},
        {"count Cancel",
         "%!PS-Adobe-3.0\n%%Pages: 3\n" + pages2,
         false,
         CDSC_ANSWER_CANCEL,
         {5},
         0,
         0,
         3,
         false},
        {"count other answer",
         "%!PS-Adobe-3.0\n%%Pages: 3\n" + pages2,
         false,
         -7,
         {5},
         0,
         0,
         3,
         false},
        {"count Ignore all",
         "%!PS-Adobe-3.0\n%%Pages: 3\n" + pages2,
         false,
         CDSC_ANSWER_IGNORE_ALL,
         {5},
         1,
         0,
         3,
         false},
        {"no bbox OK", eps + page1, false, CDSC_ANSWER_OK, {6}, 0, 1, 1, false},
        {"no bbox Cancel", eps + page1, false, CDSC_ANSWER_CANCEL, {6}, 1, 0, 1, false},
        {"no bbox Ignore all", eps + page1, false, CDSC_ANSWER_IGNORE_ALL, {6}, 1, 1, 1, false},
        {"many pages OK",
         eps + bbox + "%%Pages: 2\n" + pages2,
         false,
         CDSC_ANSWER_OK,
         {7},
         0,
         1,
         2,
         false},
        {"many pages Cancel",
         eps + bbox + "%%Pages: 2\n" + pages2,
         false,
         CDSC_ANSWER_CANCEL,
         {7},
         0,
         0,
         2,
         false},
        {"many pages Ignore all",
         eps + bbox + "%%Pages: 2\n" + pages2,
         false,
         CDSC_ANSWER_IGNORE_ALL,
         {7},
         1,
         1,
         2,
         false},
        {"media OK", "%!PS-Adobe-3.0\n" + page1, true, CDSC_ANSWER_OK, {8}, 0, 0, 1, true},
        {"media Cancel", "%!PS-Adobe-3.0\n" + page1, true, CDSC_ANSWER_CANCEL, {8}, 0, 0, 1, false},
        {"media Ignore all",
         "%!PS-Adobe-3.0\n" + page1,
         true,
         CDSC_ANSWER_IGNORE_ALL,
         {8},
         1,
         0,
         1,
         false},
    };
    for (const Case& c : cases) {
        Session s;
        s.answer = c.answer;
        // The steps of scan() are written out here because media have to be added between the last
        // block and the fix-up.
        DscPtr d(dsc_new(&s));
        dsc_set_error_function(d.get(), record_question);
        dsc_scan_data(d.get(), c.doc.data(), static_cast<int>(c.doc.size()));
        if (c.add_media) {
            // Two media and no default: the single-medium rule does not apply.
            dsc_add_media(d.get(), &dsc_known_media[2]);
            dsc_add_media(d.get(), &dsc_known_media[8]);
        }
        int result = dsc_fixup(d.get());
        std::vector<unsigned int> asked;
        for (const Question& q : s.questions) {
            asked.push_back(q.number);
            EXPECT_EQ(q.line, "") << c.name;
        }
        EXPECT_EQ(asked, c.asked) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(d->epsf, c.epsf) << c.name;
        EXPECT_EQ(d->page_pages, c.page_pages) << c.name;
        EXPECT_EQ(d->page_media != nullptr, c.default_media) << c.name;
        if (c.default_media) {
            // The default is a pointer to the record's own first medium, not a separate copy.
            EXPECT_EQ(d->page_media, d->media[0]) << c.name;
        }
    }
}

TEST(DscFixup, SingleMediumBecomesTheDefault) {
    DscPtr d(dsc_new(nullptr));
    dsc_add_media(d.get(), &dsc_known_media[8]);
    EXPECT_EQ(dsc_fixup(d.get()), 0);
    // With just one medium the choice is clear, so it becomes the default even though this record
    // has no callback to ask.
    EXPECT_EQ(d->page_media, d->media[0]);
}

} // namespace
