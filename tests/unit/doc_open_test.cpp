// The front end's acceptance rule: which documents each command gets, under each ignore level.
#include "doc_test_env.h"

#include <zlib.h>

#include <string>

#include "cli/commands.h"
#include "cli/opt.h"
#include "dsc/dsc.h"

namespace {

using OpenDocument = DocTest;

// One row of the acceptance table. The refusal is a fragment of the expected log text, so a row
// also pins down which check turned the document away.
struct AcceptCase {
    const char* fixture;
    CMD cmd;
    int dscwarn;
    const char* refusal; // nullptr when the document is accepted
};

const char* const NOT_EPSF = "is not EPSF.\n";
const char* const NO_DSC = "didn't have DSC comments.\n";
const char* const UNACCEPTABLE = "EPS had unacceptable warnings or errors.\n";

// TIFF output and copying need EPSF input with no complaint above the ignore level: -1 and 0
// refuse warnings, 1 lets them pass, and 2 lets errors pass too. Dump and test disregard such
// complaints and take documents that are not EPSF, though dump refuses PostScript without DSC
// comments. Severity is judged first: manypages.eps is refused for its error at level 1, and for
// not being EPSF only at level 2.
TEST_F(OpenDocument, AcceptsByCommandAndIgnoreLevel) {
    // info.eps raises an information message, warn.eps a warning, error.eps an error;
    // manypages.eps an error whose Cancel answer makes it not EPS.
    const std::string bmp = write_file("image.bmp", std::string("BM\x46\0\0\0", 6));
    const std::string pdf = write_file("doc.pdf", "%PDF-1.4\n");
    const AcceptCase cases[] = {
        {"plain.eps", CMD_TIFF4, -1, nullptr},        {"plain.eps", CMD_COPY, -1, nullptr},
        {"info.eps", CMD_TIFF4, -1, nullptr},         {"warn.eps", CMD_TIFF4, -1, UNACCEPTABLE},
        {"warn.eps", CMD_TIFF4, 0, UNACCEPTABLE},     {"warn.eps", CMD_TIFF4, 1, nullptr},
        {"warn.eps", CMD_TIFF4, 2, nullptr},          {"error.eps", CMD_COPY, -1, UNACCEPTABLE},
        {"error.eps", CMD_COPY, 1, UNACCEPTABLE},     {"error.eps", CMD_COPY, 2, nullptr},
        {"manypages.eps", CMD_COPY, 1, UNACCEPTABLE}, {"manypages.eps", CMD_COPY, 2, NOT_EPSF},
        {"warn.eps", CMD_DUMP, -1, nullptr},          {"error.eps", CMD_TEST, -1, nullptr},
        {"multi.ps", CMD_TIFF4, -1, NOT_EPSF},        {"multi.ps", CMD_TEST, -1, nullptr},
        {"multi.ps", CMD_DCS2_REPORT, -1, nullptr},   {"nodsc.ps", CMD_DUMP, -1, NO_DSC},
        {"nodsc.ps", CMD_COPY, -1, NO_DSC},           {"plain.pcl", CMD_DUMP, -1, nullptr},
        {"plain.pcl", CMD_COPY, -1, NOT_EPSF},        {"pjl.ps", CMD_TIFF4, -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " cmd " + std::to_string(c.cmd) + " level " +
                     std::to_string(c.dscwarn));
        // Without this, the text of an earlier refusal could satisfy the search made for a later
        // row.
        clear_log();
        debug = 0;
        OPT opt;
        opt.cmd = c.cmd;
        opt.dscwarn = c.dscwarn;
        const std::string name = fixture(c.fixture);
        Doc* doc = ombrask_open_document(app, opt, name.c_str());
        if (c.refusal) {
            EXPECT_EQ(doc, nullptr);
            EXPECT_NE(log().find(c.refusal), std::string::npos) << log();
            // The pointer is null here, so ombrask_close_document has to accept null.
            ombrask_close_document(doc);
        } else {
            ASSERT_NE(doc, nullptr) << log();
            EXPECT_EQ(app->doclist, doc);
            // Closing comes first, while the references still keep the document alive. doc_remove
            // then gives up the list's reference and doc_unref the last one.
            doc_close(doc);
            doc_remove(doc);
            doc_unref(doc);
        }
        // Reached on both paths: a refused document must have left the list and returned its
        // application reference, just as a closed one has.
        EXPECT_EQ(app->doclist, nullptr);
        EXPECT_EQ(app->refcount, 1);
    }

    // Inputs without DSC: the bitmap may be copied but not turned into TIFF, while the PDF is
    // refused for copying and accepted by dump, test and the DCS 2.0 report.
    const struct {
        std::string path;
        CMD cmd;
        const char* refusal;
    } others[] = {
        {bmp, CMD_COPY, nullptr}, {bmp, CMD_TIFF4, NOT_EPSF}, {pdf, CMD_COPY, NOT_EPSF},
        {pdf, CMD_DUMP, nullptr}, {pdf, CMD_TEST, nullptr},   {pdf, CMD_DCS2_REPORT, nullptr},
    };
    for (const auto& c : others) {
        SCOPED_TRACE(c.path + " cmd " + std::to_string(c.cmd));
        clear_log();
        debug = 0;
        OPT opt;
        opt.cmd = c.cmd;
        Doc* doc = ombrask_open_document(app, opt, c.path.c_str());
        EXPECT_EQ(doc == nullptr, c.refusal != nullptr) << log();
        if (c.refusal) {
            EXPECT_NE(log().find(std::string("Input file \"") + c.path + "\" " + c.refusal),
                      std::string::npos)
                << log();
        }
        if (doc) {
            // Acceptance does not imply a DSC record, so code handling these inputs must check for
            // null before using doc->dsc.
            EXPECT_EQ(doc->dsc, nullptr);
        }
        ombrask_close_document(doc);
    }
}

TEST_F(OpenDocument, ARefusedCompressedDocumentLeavesNoCopy) {
    const std::string eps = read_file(fixture("multi.ps"));
    const std::string path = (dir / "multi.ps.gz").string();
    gzFile gz = gzopen(path.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, eps.data(), static_cast<unsigned>(eps.size()));
    // Closing writes out the rest of the compressed stream; without it the open below would read a
    // truncated file.
    gzclose(gz);
    OPT opt;
    opt.cmd = CMD_TIFF4;
    EXPECT_EQ(ombrask_open_document(app, opt, path.c_str()), nullptr);
    EXPECT_NE(log().find(NOT_EPSF), std::string::npos);
    // The input is unpacked to a temporary file before it can be judged, so the refusal path has
    // to delete that copy itself.
    EXPECT_EQ(temp_count(), 0);

    opt.cmd = CMD_DUMP;
    Doc* doc = ombrask_open_document(app, opt, path.c_str());
    ASSERT_NE(doc, nullptr);
    // For an accepted document the unpacked copy stays as long as the document is in use and goes
    // with the calls below.
    EXPECT_EQ(temp_count(), 1);
    doc_close(doc);
    doc_remove(doc);
    doc_unref(doc);
    EXPECT_EQ(temp_count(), 0);
}

TEST_F(OpenDocument, OpenFailureIsReportedWithTheName) {
    OPT opt;
    opt.cmd = CMD_DUMP;
    const std::string missing = (dir / "none.eps").string();
    EXPECT_EQ(ombrask_open_document(app, opt, missing.c_str()), nullptr);
    EXPECT_NE(log().find("Error opening file \"" + missing + "\".\n"), std::string::npos) << log();
    // A document that failed to open must not stay on the list, since the caller gets no pointer
    // with which to remove it.
    EXPECT_EQ(app->doclist, nullptr);
}

} // namespace
