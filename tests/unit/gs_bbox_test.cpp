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

namespace {

namespace fs = std::filesystem;

class CalculateBbox : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/gs_bbox_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        temp = dir + "/temp";
        fs::create_directory(temp);
        const char* old = std::getenv("TEMP");
        had_temp = old != nullptr;
        if (had_temp)
            old_temp = old;
        setenv("TEMP", temp.c_str(), 1);
        saved_debug = debug;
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
        fs::remove_all(dir);
    }

    std::string write(const std::string& name, const std::string& text) {
        std::string path = dir + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    std::string fake_gs(const std::string& body) {
        std::string path = write("fake-gs", "#!/bin/sh\n" + body);
        chmod(path.c_str(), 0755);
        return path;
    }
    std::string log() const { return app->twbuf; }
    bool temp_empty() const { return fs::is_empty(temp); }

    std::string dir;
    std::string temp;
    std::string old_temp;
    bool had_temp = false;
    unsigned saved_debug = 0;
    Tallix* app = nullptr;
    Doc doc;
    OPT opt;
};

struct PageCase {
    const char* what;
    const char* marks;
    CDSCBBOX bbox;
    CDSCFBBOX hires;
};

TEST_F(CalculateBbox, MeasuresWhatTheBboxDeviceReportsLessTheShift) {
    // What Ghostscript 10's bbox device reports at its default resolution, less the
    // 3000-point shift: it pads the marked area by a fraction of a point.
    const PageCase cases[] = {
        {"rectangle",
         "10 20 moveto 110 20 lineto 110 220 lineto 10 220 lineto closepath fill",
         {9, 19, 111, 221},
         {9.991f, 19.986f, 110.009f, 220.002f}},
        {"negative",
         "-50 -30 moveto -10 -30 lineto -10 -5 lineto closepath fill",
         {-51, -31, -9, -4},
         // The device says 2949.983910 2969.999909 2990.015909 2995.001909; the half is
         // added before truncation toward zero, so negative values move up by a thousandth.
         {-50.015f, -29.999f, -9.983f, -4.997f}},
        {"empty page", "", {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const PageCase& c : cases) {
        std::string ps = write("page.ps", std::string("%!PS\n") + c.marks + "\nshowpage\n");
        CDSCBBOX bbox{1, 1, 1, 1};
        CDSCFBBOX hires{1, 1, 1, 1};
        ASSERT_EQ(calculate_bbox(&doc, opt, ps.c_str(), &bbox, &hires), 0) << c.what << log();
        EXPECT_EQ(bbox.llx, c.bbox.llx) << c.what;
        EXPECT_EQ(bbox.lly, c.bbox.lly) << c.what;
        EXPECT_EQ(bbox.urx, c.bbox.urx) << c.what;
        EXPECT_EQ(bbox.ury, c.bbox.ury) << c.what;
        EXPECT_NEAR(hires.fllx, c.hires.fllx, 1e-4) << c.what;
        EXPECT_NEAR(hires.flly, c.hires.flly, 1e-4) << c.what;
        EXPECT_NEAR(hires.furx, c.hires.furx, 1e-4) << c.what;
        EXPECT_NEAR(hires.fury, c.hires.fury, 1e-4) << c.what;
        EXPECT_TRUE(temp_empty()) << c.what;
    }
    // Without --quiet the command line and the report lines are logged.
    EXPECT_NE(log().find("-sDEVICE=bbox   -c \"<</PageSize [9400 9400] /PageOffset [3000 "
                         "3000]>> setpagedevice\" -f \"" +
                         dir + "/page.ps\""),
              std::string::npos)
        << log();
    EXPECT_NE(log().find("%%BoundingBox: 3009 3019 3111 3221"), std::string::npos);
    EXPECT_NE(log().find("%%HiResBoundingBox: 3009.99"), std::string::npos);
}

TEST_F(CalculateBbox, PassesQuietAndExtraArgumentsInPlace) {
    std::string args = dir + "/args";
    std::string gs = fake_gs("for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + args +
                             "'; done\n"
                             "echo '%%BoundingBox: 3000 3000 3001 3001' >&2\n"
                             "echo '%%HiResBoundingBox: 3000 3000 3000.5 3000.5' >&2\n");
    copy_text(opt.gs, sizeof opt.gs, gs.c_str());
    copy_text(opt.gsargs, sizeof opt.gsargs, "-dSAFER \"-sPAPERSIZE=a 4\"");
    opt.quiet = 1;
    std::string ps = dir + "/x y.ps";
    CDSCBBOX bbox{};
    CDSCFBBOX hires{};
    ASSERT_EQ(calculate_bbox(&doc, opt, ps.c_str(), &bbox, &hires), 0);
    std::ifstream in(args);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(),
              "-dQUIET\n-dNOPAUSE\n-dBATCH\n-sDEVICE=bbox\n-dSAFER\n-sPAPERSIZE=a 4\n-c\n"
              "<</PageSize [9400 9400] /PageOffset [3000 3000]>> setpagedevice\n-f\n" +
                  ps + "\n");
    EXPECT_EQ(bbox.urx, 1);
    EXPECT_FLOAT_EQ(hires.furx, 0.5f);
    EXPECT_EQ(log(), ""); // quiet: neither the command nor the report
}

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
    EXPECT_EQ(bbox.llx, 1);
    EXPECT_EQ(bbox.ury, 4);
    EXPECT_FLOAT_EQ(hires.fury, 4.0f);
    EXPECT_TRUE(temp_empty());
}

struct FailCase {
    const char* what;
    const char* gs_body; // null: the interpreter does not exist
    const char* messages;
};

TEST_F(CalculateBbox, FailuresAreReportedAndLeaveNoTemporaryFile) {
    const FailCase cases[] = {
        {"missing interpreter", nullptr, "Ghostscript failed to obtain bounding box\r\n"},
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
    opt.quiet = 1;
    for (const FailCase& c : cases) {
        std::string gs = c.gs_body ? fake_gs(c.gs_body) : dir + "/nonexistent";
        copy_text(opt.gs, sizeof opt.gs, gs.c_str());
        app->twend = 0;
        app->twbuf[0] = '\0';
        CDSCBBOX bbox{};
        CDSCFBBOX hires{};
        EXPECT_EQ(calculate_bbox(&doc, opt, "page.ps", &bbox, &hires), -1) << c.what;
        EXPECT_EQ(log(), c.messages) << c.what;
        EXPECT_TRUE(temp_empty()) << c.what;
    }
}

TEST_F(CalculateBbox, DebugKeepsTheReportFile) {
    debug = DEBUG_TRACE;
    std::string gs = fake_gs("echo '%%BoundingBox: 3000 3000 3001 3001' >&2\n"
                             "echo '%%HiResBoundingBox: 3000 3000 3001 3001' >&2\n");
    copy_text(opt.gs, sizeof opt.gs, gs.c_str());
    CDSCBBOX bbox{};
    CDSCFBBOX hires{};
    ASSERT_EQ(calculate_bbox(&doc, opt, "page.ps", &bbox, &hires), 0);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(temp)) {
        files++;
        std::ifstream in(entry.path());
        std::stringstream ss;
        ss << in.rdbuf();
        EXPECT_NE(ss.str().find("%%HiResBoundingBox: 3000 3000 3001 3001"), std::string::npos);
    }
    EXPECT_EQ(files, 1);
}

TEST_F(CalculateBbox, TemporaryFileThatCannotBeMadeIsReported) {
    setenv("TEMP", (dir + "/no/such/dir").c_str(), 1);
    CDSCBBOX bbox{};
    CDSCFBBOX hires{};
    EXPECT_EQ(calculate_bbox(&doc, opt, "page.ps", &bbox, &hires), -1);
    EXPECT_NE(log().find("Can't create temporary bbox file \"" + dir + "/no/such/dir/tallix"),
              std::string::npos)
        << log();
}

struct ReportCase {
    const char* what;
    std::string report;
    int result;
    CDSCBBOX bbox;
    CDSCFBBOX hires;
};

TEST_F(CalculateBbox, ParsesTheReportLineByLine) {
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
