// Document scanning: classification of each kind of input, decompression into temporary
// copies, the DOS EPS sanity check and the DSC error callback.
#include "doc_test_env.h"

#include <bzlib.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dsc/dsc.h"

namespace {

using DocScan = DocTest;

const std::string UEL = "\033%-12345X";

std::string plain_eps() {
    return DocTest::read_file(DocTest::fixture("plain.eps"));
}

// One input and the document fields expected after doc_open(). The fields are compared even when
// the result is 1, because input that is not recognised still comes back as DOC_PS.
struct ScanCase {
    const char* what;
    std::string data;
    int result;
    DocType type;
    int page_count;
    unsigned dpi;
    // Stays 0 for the PJL job that enters PCL, although its resolution is still taken: dpi is 300
    // there and 600 for the PostScript job.
    int pjl;
    int ctrld;
    int epsf; // -1 when there is no DSC record
};

TEST_F(DocScan, ClassifiesEachKindOfInput) {
    std::string random_bytes;
    uint32_t x = 12345;
    for (int i = 0; i < 3000; i++) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat after a short
        // period.
        random_bytes += static_cast<char>((x >> 16) & 0xff);
    }
    random_bytes[0] = 'Z'; // not a signature this layer knows
    // The BMP and TIFF cases give an explicit length, since a string built from a bare literal
    // ends at its first zero byte. The PDF case has a %!PS line after its own signature to prove
    // that the signature at the start decides. A Ctrl-D or a PJL wrapper is recorded in its field
    // and does not hide the EPS behind it.
    const ScanCase cases[] = {
        {"empty file", "", 0, DOC_PS, 0, 0, 0, 0, 0},
        {"plain EPS", plain_eps(), 0, DOC_PS, 0, 0, 0, 0, 1},
        {"Ctrl-D before EPS", "\004" + plain_eps(), 0, DOC_PS, 0, 0, 0, 1, 1},
        {"PJL-wrapped EPS",
         UEL + "@PJL SET RESOLUTION = 600\n@PJL ENTER LANGUAGE = POSTSCRIPT\n" + plain_eps(), 0,
         DOC_PS, 0, 600, 1, 0, 1},
        {"PJL PCL job", UEL + "@PJL SET RESOLUTION=300\n@PJL ENTER LANGUAGE=PCL\n\033E", 0, DOC_PCL,
         0, 300, 0, 0, -1},
        {"PCL", "\033E\033&l0O", 0, DOC_PCL, 0, 0, 0, 0, -1},
        {"PCL XL", ") HP-PCL XL;2;0\n", 0, DOC_PCL, 0, 0, 0, 0, -1},
        {"PDF with DSC text", "%PDF-1.4\n%!PS-Adobe-3.0 EPSF-3.0\n", 0, DOC_PDF, 0, 0, 0, 0, -1},
        {"BMP", std::string("BM\x46\0\0\0", 6), 0, DOC_BITMAP, 1, 0, 0, 0, -1},
        {"PBM", "P4\n8 1\n\xff", 0, DOC_BITMAP, 1, 0, 0, 0, -1},
        {"PPM", "P6\n1 1\n255\n\0\0\0", 0, DOC_BITMAP, 1, 0, 0, 0, -1},
        {"PNG", "\x89PNG\r\n\x1a\n", 0, DOC_BITMAP, 1, 0, 0, 0, -1},
        {"PAM", "P7\nWIDTH 1\n", 0, DOC_BITMAP, 1, 0, 0, 0, -1},
        {"TIFF little-endian", std::string("II*\0\x08\0\0\0", 8), 0, DOC_BITMAP, 1, 0, 0, 0, -1},
        {"TIFF big-endian", std::string("MM\0*\0\0\0\x08", 8), 0, DOC_BITMAP, 1, 0, 0, 0, -1},
        {"BigTIFF", std::string("II+\0\x08\0\0\0", 8), 0, DOC_BITMAP, 1, 0, 0, 0, -1},
        {"JPEG", "\xFF\xD8\xFF\xE0\0\x10JFIF", 0, DOC_BITMAP, 1, 0, 0, 0, -1},
        {"P8 is not an anymap", "P8\n1 1\n", 1, DOC_PS, 0, 0, 0, 0, -1},
        {"PostScript without DSC", read_file(fixture("nodsc.ps")), 1, DOC_PS, 0, 0, 0, 0, -1},
        {"random bytes", random_bytes, 1, DOC_PS, 0, 0, 0, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = write_file("input", c.data);
        Doc* doc = doc_new(app);
        ASSERT_NE(doc, nullptr);
        doc_verbose(doc, 0);
        EXPECT_EQ(doc_open(doc, path.c_str()), c.result);
        EXPECT_EQ(doc->doctype, c.type);
        EXPECT_EQ(doc->page_count, c.page_count);
        EXPECT_EQ(doc->dpi, c.dpi);
        EXPECT_EQ(doc->pjl, c.pjl);
        EXPECT_EQ(doc->ctrld, c.ctrld);
        if (c.epsf < 0) {
            EXPECT_EQ(doc->dsc, nullptr);
        } else {
            ASSERT_NE(doc->dsc, nullptr);
            EXPECT_EQ(doc->dsc->epsf, c.epsf);
        }
        EXPECT_EQ(doc->pdfscan, nullptr);
        doc_unref(doc);
    }
}

TEST_F(DocScan, ADirectoryIsRejected) {
    Doc* doc = doc_new(app);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc_open(doc, dir.c_str()), -1);
    // The search text starts at the quote that closes the file name, so the test does not depend
    // on the path or the words before it.
    EXPECT_NE(log().find("\" could not be read\n"), std::string::npos) << log();
    EXPECT_EQ(doc->dsc, nullptr);
    doc_unref(doc);
}

// zlib's gz functions work on files, so the data goes through path and is read back. The callers
// pass names in dir, outside the TEMP directory, so the file left there does not count in
// temp_count().
std::string gzip_bytes(const std::string& data, const std::string& path) {
    gzFile gz = gzopen(path.c_str(), "wb");
    EXPECT_NE(gz, nullptr);
    gzwrite(gz, data.data(), static_cast<unsigned>(data.size()));
    gzclose(gz);
    return DocTest::read_file(path);
}

std::string bzip2_bytes(const std::string& data) {
    // Room for the worst case, where bzip2 output is larger than its input: 1000 bytes of input
    // get 1000 + 10 + 700 = 1710.
    std::vector<char> out(data.size() + data.size() / 100 + 700);
    unsigned int len = static_cast<unsigned int>(out.size());
    std::string in = data;
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &len, in.data(),
                                       static_cast<unsigned int>(in.size()), 9, 0, 0),
              BZ_OK);
    return std::string(out.data(), len);
}

TEST_F(DocScan, CompressedInputIsReadFromATemporaryCopy) {
    const std::string eps = plain_eps();
    const std::string gz = gzip_bytes(eps, (dir / "made.gz").string());
    const std::string bz = bzip2_bytes(eps);
    // Two layers: the gzip layer has to come off first, and its output is recognised as bzip2 in
    // turn, so both flags are expected.
    const std::string gz_of_bz = gzip_bytes(bz, (dir / "made2.gz").string());
    const struct {
        const char* what;
        std::string data;
        int gzip;
        int bzip2;
    } cases[] = {
        {"gzip", gz, 1, 0},
        {"bzip2", bz, 0, 1},
        {"gzip holding bzip2", gz_of_bz, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = write_file("input.z", c.data);
        Doc* doc = doc_new(app);
        ASSERT_NE(doc, nullptr);
        doc_verbose(doc, 0);
        ASSERT_EQ(doc_open(doc, path.c_str()), 0);
        EXPECT_EQ(doc->gzip, c.gzip);
        EXPECT_EQ(doc->bzip2, c.bzip2);
        ASSERT_NE(doc->dsc, nullptr);
        EXPECT_EQ(doc->dsc->epsf, 1);
        ASSERT_NE(doc->dsc->bbox, nullptr);
        EXPECT_EQ(doc->dsc->bbox->urx, 110);
        // Exactly one copy exists (an intermediate one is not left behind) and it holds the
        // fully decompressed text.
        EXPECT_EQ(temp_count(), 1);
        EXPECT_STRNE(doc_name(doc), path.c_str());
        EXPECT_EQ(read_file(doc_name(doc)), eps);
        // Kept as a separate string because doc_close() empties the name, and the path is still
        // needed to see that the file is gone.
        const std::string copy = doc_name(doc);
        doc_close(doc);
        EXPECT_FALSE(std::filesystem::exists(copy));
        EXPECT_STREQ(doc_name(doc), "");
        EXPECT_EQ(temp_count(), 0);
        doc_unref(doc);
    }
}

// Decompression failures must return -1, leave no temporary file and create no DSC record. In the
// last case the gzip layer succeeds and the bzip2 layer fails, so the intermediate file has to be
// removed as well.
TEST_F(DocScan, CorruptCompressedInputFailsWithoutACopy) {
    const std::string gz = gzip_bytes(plain_eps(), (dir / "made.gz").string());
    const std::string bz = bzip2_bytes(plain_eps());
    const struct {
        const char* what;
        std::string data;
        const char* message;
    } cases[] = {
        {"truncated gzip", gz.substr(0, gz.size() / 2), "Failed to gunzip file\n"},
        {"gzip magic only", "\x1f\x8b", "Failed to gunzip file\n"},
        {"truncated bzip2", bz.substr(0, bz.size() / 2), "Failed to uncompress bzip2 file\n"},
        {"gzip holding truncated bzip2",
         gzip_bytes(bz.substr(0, bz.size() / 2), (dir / "made3.gz").string()),
         "Failed to uncompress bzip2 file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share the application log. Without clearing it, a message left by an earlier
        // case would satisfy the searches below.
        clear_log();
        const std::string path = write_file("bad.z", c.data);
        Doc* doc = doc_new(app);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc_open(doc, path.c_str()), -1);
        EXPECT_NE(log().find(c.message), std::string::npos) << log();
        EXPECT_NE(log().find("Uncompressing "), std::string::npos);
        EXPECT_EQ(temp_count(), 0);
        EXPECT_EQ(doc->dsc, nullptr);
        doc_unref(doc);
    }
}

// Stores v in little-endian order at offset at; 1030, which is 0x406, becomes 06 04 00 00. The
// string must already reach to at + 4, since bytes are replaced and never appended.
void put_dword(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// A DOS EPS file: 30-byte header, the PostScript, then tiff_present bytes of TIFF section
// while the header announces tiff_length.
std::string doseps(const std::string& ps, uint32_t tiff_length, size_t tiff_present,
                   uint32_t ps_begin = 30) {
    std::string s(30, '\0');
    s[0] = '\xc5';
    s[1] = '\xd0';
    s[2] = '\xd3';
    s[3] = '\xc6';
    // Written as given, while the PostScript itself still follows the header directly. A case can
    // thus announce a start that does not match the file.
    put_dword(s, 4, ps_begin);
    put_dword(s, 8, static_cast<uint32_t>(ps.size()));
    put_dword(s, 20, tiff_length ? static_cast<uint32_t>(30 + ps.size()) : 0);
    put_dword(s, 24, tiff_length);
    // FFFF in the checksum field means that there is no checksum to verify.
    s[28] = '\xff';
    s[29] = '\xff';
    return s + ps + std::string(tiff_present, 'T');
}

TEST_F(DocScan, DosEpsSectionsMustLieInsideTheFile) {
    const std::string ps = plain_eps();
    // With n bytes of PostScript, a 16-byte preview ends at 30 + n + 16. With 15 bytes present the
    // file ends one byte earlier and is refused. For the length 0xfffffff0 the 32-bit sum is 30 +
    // n - 16 = n + 14, which is below the file size n + 46 and would pass a narrow comparison.
    const struct {
        const char* what;
        std::string data;
        int result;
    } cases[] = {
        {"no preview", doseps(ps, 0, 0), 0},
        {"whole preview", doseps(ps, 16, 16), 0},
        {"preview one byte short", doseps(ps, 16, 15), -1},
        {"PostScript begins past the end", doseps(ps, 0, 0, 0x7fffffff), -1},
        // In 32-bit arithmetic the end of this section wraps to a small offset inside the file.
        {"preview length wraps around 4 GiB", doseps(ps, 0xfffffff0u, 16), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear_log();
        const std::string path = write_file("doseps.eps", c.data);
        Doc* doc = doc_new(app);
        ASSERT_NE(doc, nullptr);
        doc_verbose(doc, 0);
        EXPECT_EQ(doc_open(doc, path.c_str()), c.result);
        if (c.result == 0) {
            ASSERT_NE(doc->dsc, nullptr);
            ASSERT_NE(doc->dsc->doseps, nullptr);
            EXPECT_EQ(doc->dsc->epsf, 1);
        } else {
            EXPECT_EQ(doc->dsc, nullptr);
            // Logged, then shown again as the message box.
            const std::string text = log();
            // The text is expected twice, so the second search starts one byte after the first
            // hit; from the same position it would find the first one again.
            const size_t first = text.find("String 670\n\n");
            ASSERT_NE(first, std::string::npos) << text;
            EXPECT_NE(text.find("String 670\n\n", first + 1), std::string::npos) << text;
        }
        doc_unref(doc);
    }
}

// Debug output of the parser, collected per test.
std::string debug_text;
// Appends, so the result does not depend on how many calls the parser uses for one report. The
// text is in a global variable because this plain function ignores its context argument; the tests
// clear it before use.
void collect_debug(void*, const char* text) {
    debug_text += text;
}

// A message is shown when its severity, 0 to 2, is greater than the level. Level -1 shows
// information, warnings and errors, level 0 drops information, level 1 shows just errors and level
// 2 shows nothing. A message that is not shown is answered with Cancel.
TEST_F(DocScan, ErrorCallbackShowsAndAnswersByLevel) {
    Doc* doc = doc_new(app);
    ASSERT_NE(doc, nullptr);
    CDSC* dsc = dsc_new(doc);
    ASSERT_NE(dsc, nullptr);
    dsc->line_count = 7;
    const std::string line = "%%BoundingBox: 0 0 1.5 2\r\n";
    const int levels[] = {-1, 0, 1, 2};
    // One message of each severity: information, warning, error.
    const unsigned messages[] = {CDSC_MSG_DUPLICATE_HEADER, CDSC_MSG_BBOX_NOT_INTEGER,
                                 CDSC_MSG_PAGE_ORDINAL};
    for (int level : levels) {
        for (unsigned msg : messages) {
            for (bool with_debug : {false, true}) {
                SCOPED_TRACE("level " + std::to_string(level) + " message " + std::to_string(msg) +
                             (with_debug ? " debug" : ""));
                doc_dsc_warn(doc, level);
                dsc_set_debug_function(dsc, with_debug ? collect_debug : nullptr);
                debug_text.clear();
                clear_log();
                const int severity = dsc_severity[msg];
                const bool shown = severity > level;
                const int answer =
                    show_dsc_error(doc, dsc, msg, line.data(), static_cast<unsigned>(line.size()));
                EXPECT_EQ(answer, shown ? CDSC_ANSWER_OK : CDSC_ANSWER_CANCEL);
                const char* titles[] = {"DSC Information", "DSC Warning", "DSC Error"};
                // The log indents the quoted line by three spaces and the debug text by two. The
                // CR at the end of the line survives in the log: stored as CR CR LF, it loses one
                // CR in log().
                const std::string expect_log = std::string("\n") + titles[severity] +
                                               "\nAt line 7:\n   " + line + dsc_message[msg] + "\n";
                EXPECT_EQ(log(), shown ? expect_log : "");
                std::string expect_debug;
                if (with_debug) {
                    expect_debug = std::string("\n") + titles[severity] + "\nAt line 7:\n  " +
                                   line + dsc_message[msg];
                    if (shown)
                        expect_debug += "Response = OK\n";
                }
                EXPECT_EQ(debug_text, expect_debug);
            }
        }
    }
    dsc_set_debug_function(dsc, nullptr);
    dsc_unref(dsc);
    doc_unref(doc);
}

TEST_F(DocScan, ErrorCallbackWithoutALine) {
    Doc* doc = doc_new(app);
    ASSERT_NE(doc, nullptr);
    CDSC* dsc = dsc_new(doc);
    ASSERT_NE(dsc, nullptr);
    doc_dsc_warn(doc, -1);
    dsc_set_debug_function(dsc, collect_debug);
    debug_text.clear();
    // With no line and length 0 the report has no "At line" part; the title is followed by the
    // message.
    EXPECT_EQ(show_dsc_error(doc, dsc, CDSC_MSG_EPS_NO_BBOX, nullptr, 0), CDSC_ANSWER_OK);
    EXPECT_EQ(log(), std::string("\nDSC Error\n\n") + dsc_message[CDSC_MSG_EPS_NO_BBOX] + "\n");
    EXPECT_EQ(debug_text,
              std::string("\nDSC Error\n") + dsc_message[CDSC_MSG_EPS_NO_BBOX] + "Response = OK\n");
    // Beyond the table: OK without a word.
    clear_log();
    debug_text.clear();
    EXPECT_EQ(show_dsc_error(doc, dsc, 16, nullptr, 0), CDSC_ANSWER_OK);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(debug_text, "");
    dsc_set_debug_function(dsc, nullptr);
    dsc_unref(dsc);
    doc_unref(doc);
}

TEST_F(DocScan, LongLinesAreCutInBothReports) {
    Doc* doc = doc_new(app);
    ASSERT_NE(doc, nullptr);
    CDSC* dsc = dsc_new(doc);
    ASSERT_NE(dsc, nullptr);
    doc_dsc_warn(doc, -1);
    dsc_set_debug_function(dsc, collect_debug);
    debug_text.clear();
    // 410 bytes: 9 for the keyword and space, 400 letters and the line feed. The debug text keeps
    // the first 255 and the log the first 256. The line feed lies beyond both cuts, so the message
    // follows the last kept letter directly.
    const std::string line = "%%Title: " + std::string(400, 'x') + "\n";
    show_dsc_error(doc, dsc, CDSC_MSG_LINE_TOO_LONG, line.data(),
                   static_cast<unsigned>(line.size()));
    EXPECT_NE(debug_text.find("  " + line.substr(0, 255) + dsc_message[CDSC_MSG_LINE_TOO_LONG]),
              std::string::npos);
    EXPECT_NE(log().find("   " + line.substr(0, 256) + dsc_message[CDSC_MSG_LINE_TOO_LONG]),
              std::string::npos);
    dsc_set_debug_function(dsc, nullptr);
    dsc_unref(dsc);
    doc_unref(doc);
}

TEST_F(DocScan, DumpIsFramedAndLogged) {
    Doc* doc = doc_new(app);
    ASSERT_NE(doc, nullptr);
    doc_verbose(doc, 0);
    ASSERT_EQ(doc_open(doc, fixture("plain.eps").c_str()), 0);
    // Drops what opening has logged, so that the dump has to begin at position 0.
    clear_log();
    doc_dump(doc);
    const std::string text = log();
    // rfind() with position 0 can match at the start of the text only, which makes this a test of
    // the first two lines.
    EXPECT_EQ(text.rfind("DSC dump for " + fixture("plain.eps") + "\n== DSC dump ==\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("boundingbox 10 20 110 70\n"), std::string::npos);
    const std::string tail = "== END DSC dump ==\nEnd of DSC dump\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    doc_unref(doc);
}

} // namespace
