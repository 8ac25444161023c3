// Bounding-box measurement: the real bbox device on pages the tests draw, and stand-in
// interpreters for the ways a run can fail (exits non-zero, missing, writes garbage).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app.h"
#include "cli/gs.h"
#include "doc/doc.h"
#include "dsc/dsc.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Fixture that makes each run observable. TEMP points at a fresh directory inside the scratch
// directory, so a leftover report file can be found by walking it, and the messages of the run are
// read from the log buffer of the app that doc points to. TEMP and debug belong to the whole
// process, so SetUp saves them and TearDown puts them back for the tests that follow.
class CalculateBbox : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.made());
        dir = scratch.path.string();
        temp = dir + "/temp";
        fs::create_directory(temp);
        // The value is copied into old_temp before setenv, which may invalidate the pointer from
        // getenv. had_temp keeps an unset TEMP apart from an empty one, so TearDown knows whether
        // to set or to remove it.
        const char* old = std::getenv("TEMP");
        had_temp = old != nullptr;
        if (had_temp)
            old_temp = old;
        setenv("TEMP", temp.c_str(), 1);
        saved_debug = debug;
        // With debug tracing on the report file is kept, and the temp_empty checks would fail.
        debug = 0;
        app = app_new(nullptr, 0);
        ASSERT_NE(app, nullptr);
        doc.app = app;
    }
    void TearDown() override {
        app_unref(app);
        debug = saved_debug;
        if (had_temp)
            setenv("TEMP", old_temp.c_str(), 1);
        else
            unsetenv("TEMP");
    }

    std::string write(const std::string& name, const std::string& text) {
        std::string path = dir + "/" + name;
        // The unnamed stream closes at the end of this statement, so the text is on disk before
        // the path is handed to another process.
        std::ofstream(path) << text;
        return path;
    }
    // The name is the same on each call, so a second script replaces the first. The caller still
    // has to copy the returned path into opt.gs.
    std::string fake_gs(const std::string& body) {
        std::string path = write("fake-gs", "#!/bin/sh\n" + body);
        chmod(path.c_str(), 0755);
        return path;
    }
    std::string log() const { return app->twbuf; }
    // No file is left anywhere below TEMP (the private directory itself goes at exit).
    bool temp_empty() const {
        // Directories are passed over because the private one stays until the process ends; a
        // single file at any depth makes the answer false.
        for (const auto& e : fs::recursive_directory_iterator(temp))
            if (!e.is_directory())
                return false;
        return true;
    }

    scratch::ScratchDir scratch{"gs_bbox_test"};
    std::string dir;
    std::string temp;
    std::string old_temp;
    bool had_temp = false;
    unsigned saved_debug = 0;
    Tallix* app = nullptr;
    Doc doc;
    OPT opt;
};

// One page and what it must measure: marks is the PostScript that draws it, bbox the whole-point
// box and hires the fine one, both in points.
struct PageCase {
    const char* what;
    const char* marks;
    CDSCBBOX bbox;
    CDSCFBBOX hires;
};

// This test leaves opt.gs alone and so needs a working Ghostscript. In the fractions row rectfill
// takes a corner and a size, so the right edge is 10.3 + 50.25 = 60.55 and the top 20.7 + 60.6 =
// 81.3; rounded outward, the integer box is 10 20 61 82.
TEST_F(CalculateBbox, MeasuresTheMarksLessTheDevicePadding) {
    // The bbox device rounds each edge outward to its pixel grid; the boxes are the marks'
    // own, the fine one to a hundredth of a point.
    const PageCase cases[] = {
        {"rectangle",
         "10 20 moveto 110 20 lineto 110 220 lineto 10 220 lineto closepath fill",
         {10, 20, 110, 220},
         {10, 20, 110, 220}},
        {"negative",
         "-50 -30 moveto -10 -30 lineto -10 -5 lineto closepath fill",
         {-50, -30, -10, -5},
         {-50, -30, -10, -5}},
        {"fractions",
         "10.3 20.7 50.25 60.6 rectfill",
         {10, 20, 61, 82},
         {10.3f, 20.7f, 60.55f, 81.3f}},
        {"empty page", "", {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const PageCase& c : cases) {
        // The bbox device reports when a page is shown, so even the page without marks needs its
        // showpage.
        std::string ps = write("page.ps", std::string("%!PS\n") + c.marks + "\nshowpage\n");
        // The boxes start at 1 so that the zeros expected for the empty page must have been
        // written by the call.
        CDSCBBOX bbox{1, 1, 1, 1};
        CDSCFBBOX hires{1, 1, 1, 1};
        ASSERT_EQ(calculate_bbox(&doc, opt, ps.c_str(), &bbox, &hires), 0) << c.what << log();
        EXPECT_EQ(bbox.llx, c.bbox.llx) << c.what;
        EXPECT_EQ(bbox.lly, c.bbox.lly) << c.what;
        EXPECT_EQ(bbox.urx, c.bbox.urx) << c.what;
        EXPECT_EQ(bbox.ury, c.bbox.ury) << c.what;
        EXPECT_NEAR(hires.fllx, c.hires.fllx, 0.01) << c.what;
        EXPECT_NEAR(hires.flly, c.hires.flly, 0.01) << c.what;
        EXPECT_NEAR(hires.furx, c.hires.furx, 0.01) << c.what;
        EXPECT_NEAR(hires.fury, c.hires.fury, 0.01) << c.what;
        EXPECT_TRUE(temp_empty()) << c.what;
    }
    // Without --quiet the command line and the boxes are logged, and a page without marks is
    // said to have none.
    EXPECT_NE(log().find("-sDEVICE=bbox -r8000 -dDEVICEWIDTHPOINTS=72000 "
                         "-dDEVICEHEIGHTPOINTS=72000  -c \"<</PageOffset [3000 3000]>> "
                         "setpagedevice /stroke {"),
              std::string::npos)
        << log();
    // The path is built from dir, which differs from run to run, and the quotes are those of the
    // logged text, not part of the argument.
    EXPECT_NE(log().find("-f \"" + dir + "/page.ps\""), std::string::npos) << log();
    EXPECT_NE(log().find("%%BoundingBox: 10 20 110 220"), std::string::npos);
    EXPECT_NE(log().find("%%HiResBoundingBox: 10.000 20.000 110.000 220.000"), std::string::npos);
    EXPECT_NE(log().find("Warning: the page has no marks; its bounding box stays 0 0 0 0"),
              std::string::npos);
}

// Feeds measured edges straight to the conversion, without an interpreter. With fine pixels an
// edge up to about 0.0091 outside a whole point is taken as that point: 9.9909 becomes 10, while
// 9.985 stays outside and its integer edge is 9. The fine box moves only in that same case;
// 10.2959 is merely kept to a thousandth, 10.296.
TEST(BboxFromMeasure, TakesOffThePaddingOfFinePixelsOnly) {
    struct Case {
        const char* what;
        double box[4];
        // Size of a device pixel in points; it decides whether the padding is taken off at all. At
        // 0.075 the edge 9.99 is left as it is and its integer edge is 9, though it lies well
        // within a pixel of 10.
        double pixel;
        CDSCBBOX bbox;
        CDSCFBBOX hires;
    };
    // 72 points to the inch at 8000 pixels to the inch gives 0.009 points, the resolution
    // calculate_bbox asks for with -r8000.
    const double fine = 72.0 / 8000;
    const Case cases[] = {
        // Edges a pixel (and the interpreter's ten-thousandth) outside whole points.
        {"whole points",
         {9.9909, 19.9909, 110.0089, 220.0089},
         fine,
         {10, 20, 110, 220},
         {10, 20, 110, 220}},
        {"exact edges", {10, 20, 110, 220}, fine, {10, 20, 110, 220}, {10, 20, 110, 220}},
        {"fractions",
         {10.2959, 20.6959, 60.5509, 81.3049},
         fine,
         {10, 20, 61, 82},
         {10.296f, 20.696f, 60.551f, 81.305f}},
        {"negative",
         {-50.0089, -30.0089, -9.9911, -4.9911},
         fine,
         {-50, -30, -10, -5},
         {-50, -30, -10, -5}},
        // Just over a pixel beyond a whole point stays outside it.
        {"beyond the slack",
         {9.985, 19.985, 110.015, 220.015},
         fine,
         {9, 19, 111, 221},
         {9.985f, 19.985f, 110.015f, 220.015f}},
        // Coarse pixels (a low resolution for very wide art) are only rounded outward.
        {"coarse pixels",
         {9.99, 19.99, 110.01, 220.01},
         0.075,
         {9, 19, 111, 221},
         {9.99f, 19.99f, 110.01f, 220.01f}},
        // A hairline: no height, a point on either side.
        {"hairline", {10, 29.9999, 110, 29.9999}, fine, {10, 29, 110, 31}, {10, 30, 110, 30}},
    };
    for (const Case& c : cases) {
        CDSCBBOX bbox{};
        CDSCFBBOX hires{};
        gs_bbox_from_measure(c.box, c.pixel, &bbox, &hires);
        EXPECT_EQ(bbox.llx, c.bbox.llx) << c.what;
        EXPECT_EQ(bbox.lly, c.bbox.lly) << c.what;
        EXPECT_EQ(bbox.urx, c.bbox.urx) << c.what;
        EXPECT_EQ(bbox.ury, c.bbox.ury) << c.what;
        // The tolerance covers rounding to a thousandth and a little float error, yet is far below
        // the 0.009 of a pixel, so padding left on a whole-point edge would be noticed.
        EXPECT_NEAR(hires.fllx, c.hires.fllx, 0.0011) << c.what;
        EXPECT_NEAR(hires.flly, c.hires.flly, 0.0011) << c.what;
        EXPECT_NEAR(hires.furx, c.hires.furx, 0.0011) << c.what;
        EXPECT_NEAR(hires.fury, c.hires.fury, 0.0011) << c.what;
    }
}

// The fake interpreter writes each argument on a line of its own, which shows both the order and
// where one argument ends. The user's gsargs come after the device options and before -c, so the
// second -dSAFER in the expected text is the user's and the first is the program's own.
TEST_F(CalculateBbox, PassesQuietAndExtraArgumentsInPlace) {
    std::string args = dir + "/args";
    std::string gs = fake_gs("for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + args +
                             "'; done\n"
                             "echo '%%BoundingBox: 3000 3000 3001 3001' >&2\n"
                             "echo '%%HiResBoundingBox: 3000 3000 3000.5 3000.5' >&2\n");
    copy_text(opt.gs, sizeof opt.gs, gs.c_str());
    // The quoted part holds a blank and must arrive as the single argument -sPAPERSIZE=a 4.
    copy_text(opt.gsargs, sizeof opt.gsargs, "-dSAFER \"-sPAPERSIZE=a 4\"");
    opt.quiet = 1;
    // The file is never created, since the fake interpreter does not open it; only its name
    // matters, and the blank in it must not split the argument.
    std::string ps = dir + "/x y.ps";
    CDSCBBOX bbox{};
    CDSCFBBOX hires{};
    ASSERT_EQ(calculate_bbox(&doc, opt, ps.c_str(), &bbox, &hires), 0);
    std::ifstream in(args);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(),
              "-dSAFER\n-dQUIET\n-dNOPAUSE\n-dBATCH\n-dNOINTERPOLATE\n-dFIXEDMEDIA\n-dFIXEDRESOLUTION\n"
              "-sDEVICE=bbox\n-r8000\n-dDEVICEWIDTHPOINTS=72000\n-dDEVICEHEIGHTPOINTS=72000\n"
              "-dSAFER\n-sPAPERSIZE=a 4\n-c\n"
              "<</PageOffset [3000 3000]>> setpagedevice /stroke { currentlinewidth 0 eq { "
              "systemdict /stroke get exec } { strokepath fill } ifelse } bind def\n-f\n" +
                  ps + "\n");
    // The page is shifted by 3000 points before it is measured and the shift is taken off again:
    // 3001 - 3000 = 1, and 3000.5 - 3000 = 0.5 below.
    EXPECT_EQ(bbox.urx, 1);
    EXPECT_FLOAT_EQ(hires.furx, 0.5f);
    EXPECT_EQ(log(), ""); // quiet: neither the command nor the report
}

// The cut falls exactly where the second tag starts: the tag with its blank is 15 bytes, the two
// numbers with their blanks 10 and the x's 230, together 255. The shell's printf needs %%%% to
// print the two percent signs that echo prints from %%.
TEST_F(CalculateBbox, ReadsAReportOfAnySizeInPieces) {
    // 30 MB of long warning lines before the report cross every read boundary. A box line
    // padded past 255 bytes is cut: its first piece holds no four numbers, and the box line
    // that follows it on the same line starts the next piece, so it counts.
    std::string gs = fake_gs("awk 'BEGIN { s = sprintf(\"%700s\", \"\"); gsub(/ /, \"w\", s);"
                             " for (i = 0; i < 43000; i++) print s }' >&2\n"
                             "printf '%%%%BoundingBox: 3000 3000 ' >&2\n"
                             "printf 'x%.0s' $(seq 1 230) >&2\n"
                             "echo '%%BoundingBox: 3001 3002 3003 3004' >&2\n"
                             "echo '%%HiResBoundingBox: 3001 3002 3003 3004' >&2\n");
    copy_text(opt.gs, sizeof opt.gs, gs.c_str());
    opt.quiet = 1;
    CDSCBBOX bbox{};
    CDSCFBBOX hires{};
    ASSERT_EQ(calculate_bbox(&doc, opt, "page.ps", &bbox, &hires), 0) << log();
    // 3001 and 3004 less the shift of 3000, so the values come from the second box line and not
    // from the one that was cut.
    EXPECT_EQ(bbox.llx, 1);
    EXPECT_EQ(bbox.ury, 4);
    EXPECT_FLOAT_EQ(hires.fury, 4.0f);
    EXPECT_TRUE(temp_empty());
}

// A run that must fail, with the exact log text it leaves; the messages end in a carriage return
// and a line feed.
struct FailCase {
    const char* what;
    const char* gs_body; // null: the interpreter does not exist
    const char* messages; // null: the message of a program that cannot be started
};

// The failing exit status counts before the report does: the row that exits with 1 prints two good
// boxes and still fails. The rows with one bad line give a good line for the other box, so exactly
// one message is expected.
TEST_F(CalculateBbox, FailuresAreReportedAndLeaveNoTemporaryFile) {
    const FailCase cases[] = {
        {"missing interpreter", nullptr, nullptr},
        {"exits non-zero",
         "echo '%%BoundingBox: 3000 3000 3001 3001' >&2\n"
         "echo '%%HiResBoundingBox: 3000 3000 3001 3001' >&2\nexit 1\n",
         "Ghostscript failed to obtain bounding box\r\n"},
        {"no report", "echo banner\n",
         "Didn't get bounding box\r\nDidn't get hires bounding box\r\n"},
        {"garbage numbers",
         "echo '%%BoundingBox: a b c d' >&2\necho '%%HiResBoundingBox: 1 2 3 4' >&2\n",
         "Didn't get bounding box\r\n"},
        {"three numbers only",
         "echo '%%BoundingBox: 1 2 3 4' >&2\necho '%%HiResBoundingBox: 1 2 3' >&2\n",
         "Didn't get hires bounding box\r\n"},
        {"number out of range",
         "echo '%%BoundingBox: 1 2 3 99999999999999999999' >&2\n"
         "echo '%%HiResBoundingBox: 1 2 3 4' >&2\n",
         "Didn't get bounding box\r\n"},
        {"killed", "kill -9 $$\n", "Ghostscript failed to obtain bounding box\r\n"},
    };
    // Quiet keeps the command line and the report out of the log, which leaves only the error
    // message to compare.
    opt.quiet = 1;
    for (const FailCase& c : cases) {
        std::string gs = c.gs_body ? fake_gs(c.gs_body) : dir + "/nonexistent";
        copy_text(opt.gs, sizeof opt.gs, gs.c_str());
        // Both the end position and the text are reset, so the log compared below holds the
        // messages of this case alone.
        app->twend = 0;
        app->twbuf[0] = '\0';
        CDSCBBOX bbox{};
        CDSCFBBOX hires{};
        EXPECT_EQ(calculate_bbox(&doc, opt, "page.ps", &bbox, &hires), -1) << c.what;
        // The tail is the system's text for a file that does not exist, so the reason has to come
        // from the failed start itself.
        const std::string expected =
            c.messages ? c.messages
                       : "Can't start Ghostscript \"" + gs + "\": No such file or directory\r\n";
        EXPECT_EQ(log(), expected) << c.what;
        EXPECT_TRUE(temp_empty()) << c.what;
    }
}

// The opposite of the temp_empty checks: with tracing on, exactly one file must remain, and it
// must hold what the interpreter wrote to standard error.
TEST_F(CalculateBbox, DebugKeepsTheReportFile) {
    // TearDown restores the saved value, so the setting does not reach later tests.
    debug = DEBUG_TRACE;
    std::string gs = fake_gs("echo '%%BoundingBox: 3000 3000 3001 3001' >&2\n"
                             "echo '%%HiResBoundingBox: 3000 3000 3001 3001' >&2\n");
    copy_text(opt.gs, sizeof opt.gs, gs.c_str());
    CDSCBBOX bbox{};
    CDSCFBBOX hires{};
    ASSERT_EQ(calculate_bbox(&doc, opt, "page.ps", &bbox, &hires), 0);
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(temp)) {
        if (entry.is_directory())
            continue;
        files++;
        std::ifstream in(entry.path());
        std::stringstream ss;
        ss << in.rdbuf();
        EXPECT_NE(ss.str().find("%%HiResBoundingBox: 3000 3000 3001 3001"), std::string::npos);
    }
    EXPECT_EQ(files, 1);
}

TEST_F(CalculateBbox, TemporaryFileThatCannotBeMadeIsReported) {
    // Replaces the directory made in SetUp with one whose parents do not exist either; TearDown
    // restores the TEMP from before the test.
    setenv("TEMP", (dir + "/no/such/dir").c_str(), 1);
    CDSCBBOX bbox{};
    CDSCFBBOX hires{};
    EXPECT_EQ(calculate_bbox(&doc, opt, "page.ps", &bbox, &hires), -1);
    EXPECT_NE(log().find("Can't create temporary directory in \"" + dir + "/no/such/dir\""),
              std::string::npos)
        << log();
    // The failure is logged twice, first for the directory and then for the file that was to go
    // into it.
    EXPECT_NE(log().find("Can't create temporary bbox file"), std::string::npos) << log();
}

// A report text and its outcome. The boxes are compared for failing reports too, because a box
// that was found is filled in even when the other is missing.
struct ReportCase {
    const char* what;
    std::string report;
    int result;
    CDSCBBOX bbox;
    CDSCFBBOX hires;
};

// Covers the parser without starting a process. Each value has the 3000 point shift taken off and
// fine values are kept to a thousandth, so 3004.0004 gives 4. A box of four zeros is not shifted,
// or an empty page would end up at -3000. In the overwrite row 3005 replaces 3001, but the 3009
// line comes after both boxes are known and is ignored.
TEST_F(CalculateBbox, ParsesTheReportLineByLine) {
    // The tag and its blank take 15 bytes, so with 240 x's the first piece is exactly 255 bytes
    // and the second tag starts a new one.
    const std::string long_line(255 - 15, 'x');
    const ReportCase cases[] = {
        {"both",
         "%%BoundingBox: 3001 3002 3003 3004\n%%HiResBoundingBox: 3001.5 3002.25 3003 3004.0004\n",
         0,
         {1, 2, 3, 4},
         {1.5f, 2.25f, 3.0f, 4.0f}},
        {"crlf and other lines between",
         "GPL Ghostscript\r\n%%HiResBoundingBox: 3000 3000 3010 3010\r\nwarning\r\n"
         "%%BoundingBox: 3000 3000 3010 3010\r\n",
         0,
         {0, 0, 10, 10},
         {0, 0, 10, 10}},
        {"a later line overwrites until both are found",
         "%%BoundingBox: 3001 3001 3002 3002\n%%BoundingBox: 3005 3005 3006 3006\n"
         "%%HiResBoundingBox: 3005 3005 3006 3006\n%%BoundingBox: 3009 3009 3010 3010\n",
         0,
         {5, 5, 6, 6},
         {5, 5, 6, 6}},
        {"the tag must start the line",
         " %%BoundingBox: 3001 3001 3002 3002\n%%HiResBoundingBox: 3005 3005 3006 3006\n",
         -1,
         {0, 0, 0, 0},
         {5, 5, 6, 6}},
        {"no marks is the empty box",
         "%%BoundingBox: 0 0 0 0\n%%HiResBoundingBox: 0.000000 0.000000 0.000000 0.000000\n",
         0,
         {0, 0, 0, 0},
         {0, 0, 0, 0}},
        {"lines are read 255 bytes at a time",
         "%%BoundingBox: " + long_line +
             "%%BoundingBox: 3001 3001 3002 3002\n"
             "%%HiResBoundingBox: 3001 3001 3002 3002\n",
         0,
         {1, 1, 2, 2},
         {1, 1, 2, 2}},
        {"no line feed at the end",
         "%%HiResBoundingBox: 3001 3001 3002 3002\n%%BoundingBox: 3001 3001 3002 3002",
         0,
         {1, 1, 2, 2},
         {1, 1, 2, 2}},
        {"not a number",
         "%%BoundingBox: 1 2 3\n%%HiResBoundingBox: nan 1 2 3\n",
         -1,
         {0, 0, 0, 0},
         {0, 0, 0, 0}},
        {"fine value too large to keep to a thousandth",
         "%%BoundingBox: 3001 3001 3002 3002\n%%HiResBoundingBox: 3e38 3000 3001 3001\n",
         -1,
         {1, 1, 2, 2},
         {0, 0, 0, 0}},
    };
    opt.quiet = 1;
    for (const ReportCase& c : cases) {
        // Zeros here show a box that was not found: the call must leave it as it was.
        CDSCBBOX bbox{0, 0, 0, 0};
        CDSCFBBOX hires{0, 0, 0, 0};
        EXPECT_EQ(gs_parse_bbox_report(app, opt, c.report, &bbox, &hires), c.result) << c.what;
        EXPECT_EQ(bbox.llx, c.bbox.llx) << c.what;
        EXPECT_EQ(bbox.lly, c.bbox.lly) << c.what;
        EXPECT_EQ(bbox.urx, c.bbox.urx) << c.what;
        EXPECT_EQ(bbox.ury, c.bbox.ury) << c.what;
        EXPECT_FLOAT_EQ(hires.fllx, c.hires.fllx) << c.what;
        EXPECT_FLOAT_EQ(hires.flly, c.hires.flly) << c.what;
        EXPECT_FLOAT_EQ(hires.furx, c.hires.furx) << c.what;
        EXPECT_FLOAT_EQ(hires.fury, c.hires.fury) << c.what;
    }
}

} // namespace
