// The PostScript copier: line reading, EPS copies with replaced bounding boxes (byte for
// byte), outputs written over their input, failures that leave nothing behind, and single
// pages wrapped for Ghostscript.
#include "eps_test_util.h"

#include "app/output.h"
#include "eps/copy.h"

using namespace epstest;

namespace {

// Expects bare LF line ends: a CR already in front of an LF would be doubled.
std::string crlf(const std::string& s) {
    std::string t;
    for (char c : s) {
        if (c == '\n')
            t += '\r';
        t += c;
    }
    return t;
}

// The fixture atend.eps after its header's first line, without any bounding-box comment.
const std::string ATEND_REST = "%%Title: atend\n"
                               "%%Pages: 1\n"
                               "%%EndComments\n"
                               "%%BeginProlog\n"
                               "/box { newpath 10 10 moveto 190 0 rlineto 0 290 rlineto -190 0 "
                               "rlineto closepath fill } def\n"
                               "%%EndProlog\n"
                               "%%BeginSetup\n"
                               "0 setgray\n"
                               "%%EndSetup\n"
                               "%%Page: 1 1\n"
                               "box\n"
                               "showpage\n"
                               "%%Trailer\n"
                               "%%EOF\n";
// Kept apart from ATEND_REST because copy_eps puts the new box comments between the two.
const std::string FIRST_LINE = "%!PS-Adobe-3.0 EPSF-3.0\n";

// The caller owns the returned handle and must check it for null. Each call overwrites the same
// file, so one handle should be finished with before the next call.
GFile* open_bytes(const Scratch& s, const std::string& bytes) {
    std::string path = s.path("lines.txt");
    write_file(path, bytes);
    return gfile_open(path.c_str(), GFILE_READ);
}

} // namespace

TEST(PsFgets, SplitsLinesKeepingTheirEndings) {
    struct Case {
        std::string input;
        int room;
        std::vector<std::string> pieces;
    };
    // A piece ends after a line end or once room bytes are read, whichever comes first. With room
    // 3, "ab\r\n" therefore gives "ab\r" and then "\n", so a CR LF pair can be split between two
    // pieces.
    const Case cases[] = {
        {"ab\r\ncd", 10, {"ab\r\n", "cd"}},
        {"ab\rcd", 10, {"ab\r", "cd"}},
        {"ab\ncd\n", 10, {"ab\n", "cd\n"}},
        {"\n\r\n\r", 10, {"\n", "\r\n", "\r"}},
        {"abcdefg\n", 3, {"abc", "def", "g\n"}},
        {"ab\r\n", 3, {"ab\r", "\n"}},
        {"", 10, {}},
    };
    Scratch s;
    for (const Case& c : cases) {
        GFilePtr f(open_bytes(s, c.input));
        ASSERT_TRUE(f);
        std::vector<std::string> got;
        char buf[16];
        int n;
        while ((n = ps_fgets(buf, c.room, f.get())) > 0) {
            // Built from the returned count, because a piece that fills the room need not be
            // terminated.
            got.emplace_back(buf, static_cast<size_t>(n));
            // A piece of exactly room bytes leaves no place for a terminator, so only shorter ones
            // are checked.
            if (n < c.room) {
                EXPECT_EQ(buf[n], '\0') << "terminator after a short piece";
            }
        }
        EXPECT_EQ(got, c.pieces) << "input " << testing::PrintToString(c.input);
    }
}

TEST(WithoutEol, DropsTrailingLineEndBytesOnly) {
    struct Case {
        std::string text;
        int length;
        int expected;
    };
    // The length decides, not the end of the string: "abc\n" with length 2 stays 2. Stripping
    // stops at the first other byte, so the CR inside "a\rb\n" remains, and a text of line ends
    // alone goes down to 0.
    const Case cases[] = {
        {"abc\r\n", 5, 3}, {"\r\n", 2, 0}, {"abc", 3, 3}, {"a\rb\n", 4, 3}, {"abc\n", 2, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(without_eol(c.text.data(), c.length), c.expected) << c.text;
}

TEST(PsCopy, CopiesTheRangeAndReportsTheLastRead) {
    Scratch s;
    std::string data(10000, 'x');
    // The repeating alphabet makes a copy that starts at the wrong offset or loses bytes differ
    // from the expected text.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<char>('a' + i % 26);
    GFilePtr in(open_bytes(s, data));
    std::string outpath = s.path("copy.bin");
    GFile* out = gfile_open(outpath.c_str(), GFILE_WRITE_CREATE);
    ASSERT_TRUE(in && out);
    // The 8900 bytes are read as 4096 + 4096 + 708, and the return value is the size of the last
    // read, 708, not the total.
    EXPECT_EQ(ps_copy(out, in.get(), 100, 9000), 8900 - 2 * 4096);
    // A negative begin continues where the last copy stopped.
    EXPECT_EQ(ps_copy(out, in.get(), -1, 9010), 10);
    // An empty range writes nothing, so the file ends up with bytes 100 to 9009: 8900 from the
    // first copy and 10 from the second.
    EXPECT_EQ(ps_copy(out, in.get(), 50, 50), 0);
    EXPECT_EQ(gfile_close(out), 0);
    EXPECT_EQ(read_file(outpath), data.substr(100, 8910));
}

TEST(CopyEps, WritesExactlyTheExpectedBytes) {
    const CDSCBBOX box{10, 10, 200, 300};
    // The fine box differs from the whole-number one, so the expected text shows which of them
    // went into which comment. Its values are written with three decimals.
    const CDSCFBBOX fine{0.1f, 0.1f, 200.0f, 300.0f};
    struct Case {
        const char* fixture;
        const CDSCBBOX* bbox;
        const CDSCFBBOX* hires;
        bool own_boxes; // pass the document's own boxes instead
        std::string expected;
    };
    // The %%Pages: 2 line is copied as it stands, although only the first page follows.
    const std::string epsi_expected = "%!PS-Adobe-3.0 EPSF-3.0\n"
                                      "%%BoundingBox: 0 0 20 10\n"
                                      "%%Pages: 2\n"
                                      "%%EndComments\n"
                                      "%%BeginProlog\n"
                                      "/r { newpath moveto 1 0 rlineto 0 1 rlineto -1 0 rlineto "
                                      "closepath fill } def\n"
                                      "%%EndProlog\n"
                                      "%%BeginSetup\n"
                                      "%%EndSetup\n"
                                      "%%Page: 1 1\n"
                                      "0 0 r 19 9 r\n"
                                      "showpage\n"
                                      "%%Trailer\n"
                                      "%%EOF\n";
    // A null box means that no such comment is written, not that the old one is kept: the second
    // row expects neither the (atend) line nor the one in the trailer.
    const Case cases[] = {
        // (atend) in the header, the real box in the trailer: one box, right after line 1.
        {"atend.eps", &box, nullptr, false,
         FIRST_LINE + "%%BoundingBox: 10 10 200 300\n" + ATEND_REST},
        {"atend.eps", nullptr, nullptr, false, FIRST_LINE + ATEND_REST},
        {"atend.eps", &box, &fine, false,
         FIRST_LINE + "%%BoundingBox: 10 10 200 300\n" +
             "%%HiResBoundingBox: 0.100 0.100 200.000 300.000\n" + ATEND_REST},
        // Copied lines keep CR LF; the inserted line ends with LF alone.
        {"crlf.eps", &box, nullptr, false,
         crlf(FIRST_LINE) + "%%BoundingBox: 10 10 200 300\n" + crlf(ATEND_REST)},
        // The interchange preview and the second page are left out.
        {"epsi_two_pages.eps", nullptr, nullptr, true, epsi_expected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // Declared before the document so that $TEMP already points into the scratch directory
        // when the document is opened, and the document is closed before the directory goes away.
        Scratch s;
        OpenDoc d(fixture(c.fixture));
        ASSERT_EQ(d.result(), 0) << d.log();
        std::string out = s.path("out.eps");
        // The document's own boxes exist only once it has been scanned, so the table can only ask
        // for them with a flag.
        const CDSCBBOX* bbox = c.own_boxes ? d.doc()->dsc->bbox : c.bbox;
        const CDSCFBBOX* hires = c.own_boxes ? d.doc()->dsc->hires_bbox : c.hires;
        ASSERT_EQ(copy_eps(d.doc(), out.c_str(), bbox, hires, 0, 0), 0) << d.log();
        EXPECT_EQ(read_file(out), c.expected);
        EXPECT_EQ(Scratch::listing(s.out()), std::vector<std::string>{"out.eps"});
        // Checked while the document is still open, so the copy itself must have removed its
        // temporary files.
        EXPECT_TRUE(Scratch::temp_files(s.temp()).empty());
    }
}

TEST(CopyEps, LongLinesAreNeitherCutNorDropped) {
    // Lines longer than the 255-byte line buffer come in pieces: the new box goes after the
    // whole first line, and a piece inside a long line that happens to start like a box
    // comment is not a comment.
    Scratch s;
    // 24 + 300 + 1 = 325 bytes, read as pieces of 255 and 70. A box written after the first piece
    // would split this line.
    const std::string first = "%!PS-Adobe-3.0 EPSF-3.0 " + std::string(300, 'a') + "\n";
    // The 9 bytes of "%%Title: " and 246 letters fill the first piece exactly, so the second one
    // begins with "%%BoundingBox:".
    const std::string title = "%%Title: " + std::string(246, 't') + "%%BoundingBox: 1 2 3 4\n";
    const std::string rest = "%%EndComments\n0 0 moveto 10 10 lineto stroke\n%%EOF\n";
    std::string path = s.path("long.eps");
    write_file(path, first + "%%BoundingBox: 0 0 10 10\n" + title + rest);
    OpenDoc d(path);
    ASSERT_EQ(d.result(), 0) << d.log();
    const CDSCBBOX box{0, 0, 10, 10};
    std::string out = s.path("out.eps");
    ASSERT_EQ(copy_eps(d.doc(), out.c_str(), &box, nullptr, 0, 0), 0) << d.log();
    // The new box has the same values and takes the same place as the one dropped, so the copy
    // equals the input.
    EXPECT_EQ(read_file(out), first + "%%BoundingBox: 0 0 10 10\n" + title + rest);
}

TEST(CopyEps, GhostscriptRendersTheCopyInsideTheNewBox) {
    Scratch s;
    OpenDoc d(fixture("atend.eps"));
    ASSERT_EQ(d.result(), 0);
    // The box matches the path drawn by the fixture: from 10 10 it goes 190 to the right and 290
    // up, which ends at 200 300.
    const CDSCBBOX box{10, 10, 200, 300};
    std::string out = s.path("out.eps");
    ASSERT_EQ(copy_eps(d.doc(), out.c_str(), &box, nullptr, 0, 0), 0);
    // If Ghostscript fails, gs_bbox returns its output as text, which then shows up in the failed
    // comparison.
    EXPECT_EQ(gs_bbox(out), "10 10 200 300");
}

TEST(CopyEps, OutputNamedLikeTheInputReplacesItSafely) {
    Scratch s;
    std::string path = s.path("same.eps");
    // The test works on a copy because the document it opens gets overwritten.
    write_file(path, read_file(fixture("atend.eps")));
    OpenDoc d(path);
    ASSERT_EQ(d.result(), 0);
    const CDSCBBOX box{10, 10, 200, 300};
    // The output path is the very file the document is read from, so the input has to stay
    // readable until the copy is complete.
    ASSERT_EQ(copy_eps(d.doc(), path.c_str(), &box, nullptr, 0, 0), 0) << d.log();
    EXPECT_EQ(read_file(path), FIRST_LINE + "%%BoundingBox: 10 10 200 300\n" + ATEND_REST);
    EXPECT_EQ(Scratch::listing(s.out()), std::vector<std::string>{"same.eps"});
}

TEST(CopyEps, FailuresReportAndLeaveNothingBehind) {
    Scratch s;
    std::string path = s.path("in.eps");
    const std::string original = read_file(fixture("atend.eps"));
    write_file(path, original);
    OpenDoc d(path);
    ASSERT_EQ(d.result(), 0);

    std::string missing_dir = s.path("no/such/dir/out.eps");
    // The directory is missing, so this fails on opening the output. The document stays usable for
    // the second attempt.
    EXPECT_EQ(copy_eps(d.doc(), missing_dir.c_str(), nullptr, nullptr, 0, 0), -1);
    EXPECT_NE(d.log().find("Can't open EPS file \"" + missing_dir + "\"\n"), std::string::npos)
        << d.log();

    // The document shrinks after it was scanned: the copy cannot be complete.
    std::string out = s.path("out.eps");
    write_file(out, "previous contents");
    // Overwrites the same file in place instead of putting a new one under its name. The section
    // offsets found by the scan now point beyond the end, so the copy runs out of input part way.
    write_file(path, original.substr(0, 150));
    EXPECT_EQ(copy_eps(d.doc(), out.c_str(), nullptr, nullptr, 0, 0), -1);
    EXPECT_NE(d.log().find("Failed to read document file \"" + path + "\"\n"), std::string::npos)
        << d.log();
    // A copy that breaks off must not touch an output that was there before.
    EXPECT_EQ(read_file(out), "previous contents");
    EXPECT_EQ(Scratch::listing(s.out()), (std::vector<std::string>{"in.eps", "out.eps"}));
}

TEST(CopyPageTemp, WrapsOnePageForGhostscript) {
    const std::string header = "%!PS-Adobe-3.0 EPSF-3.0\n"
                               "%%BoundingBox: 0 0 20 10\n"
                               "%%Pages: 2\n"
                               "%%EndComments\n";
    const std::string prolog = "%%BeginProlog\n"
                               "/r { newpath moveto 1 0 rlineto 0 1 rlineto -1 0 rlineto "
                               "closepath fill } def\n"
                               "%%EndProlog\n"
                               "%%BeginSetup\n"
                               "%%EndSetup\n";
    const std::string trailer = "%%Trailer\n%%EOF\n";
    struct Case {
        int page;
        std::string body;
        std::string box;
    };
    // Pages are counted from 0, so index 1 is "%%Page: 2 2". Each r fills a unit square: those at
    // 0 0 and 19 9 span 0 0 20 10, and the one at 5 5 gives 5 5 6 6.
    const Case cases[] = {
        {0, "%%Page: 1 1\n0 0 r 19 9 r\nshowpage\n", "0 0 20 10"},
        {1, "%%Page: 2 2\n5 5 r\nshowpage\n", "5 5 6 6"},
    };
    OpenDoc d(fixture("epsi_two_pages.eps"));
    ASSERT_EQ(d.result(), 0);
    for (const Case& c : cases) {
        Scratch s;
        std::string path = s.path("page.ps");
        GFile* f = gfile_open(path.c_str(), GFILE_WRITE_CREATE);
        ASSERT_EQ(copy_page_temp(d.doc(), f, c.page), 0);
        ASSERT_EQ(gfile_close(f), 0);
        // The wrapper keeps the real showpage under another name and makes showpage do nothing, so
        // the one inside the page has no effect and the page is output once, by the wrapper. The
        // save and the final restore undo whatever the document defined. The text is spelled out
        // here instead of using the COPY_PAGE constants, so a change to those shows up.
        EXPECT_EQ(read_file(path),
                  std::string("%!\nsave /Tallix_save exch def\n/Tallix_showpage /showpage load "
                              "def\n/showpage {} def\n") +
                      header + prolog + c.body + "\nTallix_showpage\n" + trailer +
                      "\nclear cleardictstack Tallix_save restore\n");
        EXPECT_EQ(gs_bbox(path), c.box);
    }
}

TEST(CopyPageTemp, SeparationFilesAreCopiedWholeOrLeftOut) {
    // A missing plate file leaves only the wrapper.
    {
        Scratch s;
        OpenDoc d(fixture("dcs2_multi.eps"));
        ASSERT_EQ(d.result(), 0);
        // Makes sure that index 1, used below, exists.
        ASSERT_GE(d.doc()->dsc->page_count, 2u);
        std::string path = s.path("plate.ps");
        GFile* f = gfile_open(path.c_str(), GFILE_WRITE_CREATE);
        // A missing plate is not an error: the call returns 0, unlike the refused absolute name
        // further down, which gives -1.
        EXPECT_EQ(copy_page_temp(d.doc(), f, 1), 0);
        ASSERT_EQ(gfile_close(f), 0);
        EXPECT_EQ(read_file(path),
                  std::string(COPY_PAGE_PROLOGUE) + COPY_PAGE_SHOWPAGE + COPY_PAGE_EPILOGUE);
    }
    // A plate file that exists beside the document is copied whole inside the wrapper; one
    // named by an absolute name is refused.
    {
        Scratch s;
        std::string plate = s.path("black.eps");
        const std::string plate_bytes = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 2 2 4 4\n"
                                        "2 2 moveto 2 0 rlineto 0 2 rlineto fill\n";
        // The plate lies in the same directory as both documents, so the two attempts differ only
        // in how the plate is named.
        write_file(plate, plate_bytes);
        std::string absolute = s.path("absolute.eps");
        write_file(absolute, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n"
                             "%%PlateFile: (Black) EPS Local " +
                                 plate + "\n%%EndComments\n%%EOF\n");
        OpenDoc refused(absolute);
        ASSERT_EQ(refused.result(), 0);
        GFile* rf = gfile_open(s.path("refused.ps").c_str(), GFILE_WRITE_CREATE);
        // The plate exists and could be opened, so the refusal comes from the form of its name.
        EXPECT_EQ(copy_page_temp(refused.doc(), rf, 1), -1);
        gfile_close(rf);
        std::string docpath = s.path("dcs.eps");
        write_file(docpath, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n"
                            "%%PlateFile: (Black) EPS Local black.eps"
                            "\n%%EndComments\n"
                            "0 0 moveto 10 10 lineto stroke\n%%EOF\n");
        OpenDoc d(docpath);
        ASSERT_EQ(d.result(), 0);
        std::string path = s.path("plate.ps");
        GFile* f = gfile_open(path.c_str(), GFILE_WRITE_CREATE);
        EXPECT_EQ(copy_page_temp(d.doc(), f, 1), 0);
        ASSERT_EQ(gfile_close(f), 0);
        // The plate has no showpage of its own, so the one from the wrapper outputs it.
        EXPECT_EQ(read_file(path), std::string(COPY_PAGE_PROLOGUE) + plate_bytes +
                                       COPY_PAGE_SHOWPAGE + COPY_PAGE_EPILOGUE);
        // The filled triangle has its corners at 2 2, 4 2 and 4 4.
        EXPECT_EQ(gs_bbox(path), "2 2 4 4");
    }
}

TEST(OutputFile, StandardOutputNamesAndSpecialFiles) {
    EXPECT_TRUE(output_is_stdout(""));
    EXPECT_TRUE(output_is_stdout("-"));
    EXPECT_TRUE(output_is_stdout(nullptr));
    // Only a lone "-" means standard output; a longer name starting with it is an ordinary file.
    EXPECT_FALSE(output_is_stdout("-x"));
    Tallix* app = app_new(nullptr, 0);
    {
        // A special file is written in place: no temporary name, nothing to rename.
        OutputFile out;
        ASSERT_NE(output_open(app, out, "/dev/null"), nullptr);
        EXPECT_EQ(out.tname[0], '\0');
        gfile_puts(out.file, "data");
        EXPECT_EQ(output_commit(app, out), 0);
    }
    {
        Scratch s;
        std::string path = s.path("kept.txt");
        write_file(path, "old");
        OutputFile out;
        ASSERT_NE(output_open(app, out, path.c_str()), nullptr);
        gfile_puts(out.file, "new");
        // Read between open and commit, so the new text must be going somewhere other than the
        // final name.
        EXPECT_EQ(read_file(path), "old") << "the old file stays until the commit";
        output_abort(out);
        EXPECT_EQ(read_file(path), "old");
        EXPECT_EQ(Scratch::listing(s.out()), std::vector<std::string>{"kept.txt"});
    }
    {
        // A full device makes the commit fail.
        OutputFile out;
        // On Linux, writes to /dev/full fail with "no space left on device", while opening it
        // succeeds.
        ASSERT_NE(output_open(app, out, "/dev/full"), nullptr);
        std::string big(100000, 'x');
        // The result of the write is not looked at: the error has to be remembered and reported by
        // the commit.
        gfile_write(out.file, big.data(), big.size());
        EXPECT_EQ(output_commit(app, out), -1);
        // The log is taken by its length. The search leaves out the line end, because the raw log
        // has CR LF.
        std::string log(app->twbuf, static_cast<size_t>(app->twend));
        EXPECT_NE(log.find("Failed to write \"/dev/full\""), std::string::npos) << log;
    }
    app_unref(app);
}
