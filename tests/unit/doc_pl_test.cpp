// The printer-language probe on hand-made job headers.
#include <gtest/gtest.h>

#include <string>

#include "doc/doc.h"

namespace {

const std::string UEL = "\033%-12345X";

struct PlCase {
    const char* what;
    std::string data;
    PclType type;
    unsigned int resolution;
};

TEST(DocPl, ClassifiesJobHeaders) {
    // After the UEL string the answer is PCL until a complete, known language word changes it, so
    // both HPGL2 and the cut "POSTSCRIP" leave PCL. The equals sign is optional for ENTER LANGUAGE
    // but required for SET RESOLUTION. Only 15 bytes of the resolution are read: thirteen zeros
    // and "12" give 12. Scanning ends at the first line that is not PJL, so a language named after
    // it has no effect.
    const PlCase cases[] = {
        {"empty", "", PCLTYPE_UNKNOWN, 0},
        {"PostScript", "%!PS-Adobe-3.0\n", PCLTYPE_UNKNOWN, 0},
        {"PCL reset", "\033E\033&l0O", PCLTYPE_PCL, 0},
        {"PCL percent", "\033%0B", PCLTYPE_PCL, 0},
        {"PCL star", "\033*r1A", PCLTYPE_PCL, 0},
        {"PCL ampersand", "\033&k2G", PCLTYPE_PCL, 0},
        {"ESC alone", "\033", PCLTYPE_UNKNOWN, 0},
        {"ESC other", "\033Z", PCLTYPE_UNKNOWN, 0},
        {"PCL XL stream", ") HP-PCL XL;2;0\n", PCLTYPE_PXL, 0},
        {"PCL XL cut", ") HP-PCL X", PCLTYPE_UNKNOWN, 0},
        {"bare UEL is PCL", UEL, PCLTYPE_PCL, 0},
        {"UEL then PostScript without PJL", UEL + "%!PS\n", PCLTYPE_PCL, 0},
        {"enter PostScript spaced", UEL + "@PJL ENTER LANGUAGE = POSTSCRIPT\n%!PS\n",
         PCLTYPE_POSTSCRIPT, 0},
        {"enter PostScript tight", UEL + "@PJL ENTER LANGUAGE=POSTSCRIPT\r\n", PCLTYPE_POSTSCRIPT,
         0},
        {"enter PostScript at probe end", UEL + "@PJL ENTER LANGUAGE=POSTSCRIPT",
         PCLTYPE_POSTSCRIPT, 0},
        {"enter PostScript without equals", UEL + "@PJL ENTER LANGUAGE POSTSCRIPT\n",
         PCLTYPE_POSTSCRIPT, 0},
        {"enter PCL", UEL + "@PJL ENTER LANGUAGE=PCL\n", PCLTYPE_PCL, 0},
        {"enter PCL XL", UEL + "@PJL ENTER LANGUAGE = PCLXL\n", PCLTYPE_PXL, 0},
        {"enter unknown keeps PCL", UEL + "@PJL ENTER LANGUAGE = HPGL2\n", PCLTYPE_PCL, 0},
        {"cut language word", UEL + "@PJL ENTER LANGUAGE=POSTSCRIP", PCLTYPE_PCL, 0},
        {"resolution then PostScript",
         UEL + "@PJL JOB\n@PJL SET RESOLUTION = 600\n@PJL ENTER LANGUAGE = POSTSCRIPT\n",
         PCLTYPE_POSTSCRIPT, 600},
        {"resolution tight", UEL + "@PJL SET RESOLUTION=1200\r\n", PCLTYPE_PCL, 1200},
        {"resolution without equals ignored", UEL + "@PJL SET RESOLUTION 600\n", PCLTYPE_PCL, 0},
        {"resolution read from 15 bytes", UEL + "@PJL SET RESOLUTION=0000000000000123456\n",
         PCLTYPE_PCL, 12},
        {"UEL inside the header", UEL + "@PJL\n" + UEL + "@PJL ENTER LANGUAGE=POSTSCRIPT\n",
         PCLTYPE_POSTSCRIPT, 0},
        {"stops at first non-PJL line", UEL + "@PJL\nnot pjl\n@PJL ENTER LANGUAGE=POSTSCRIPT\n",
         PCLTYPE_PCL, 0},
    };
    for (const auto& c : cases) {
        // No row expects 77, so the rows expecting 0 show that doc_pl_parse sets the resolution
        // even when the header has none.
        unsigned int res = 77;
        EXPECT_EQ(doc_pl_parse(c.data.data(), static_cast<int>(c.data.size()), &res), c.type)
            << c.what;
        EXPECT_EQ(res, c.resolution) << c.what;
    }
}

TEST(DocPl, PjlParseNeedsTheExitSequence) {
    unsigned int res = 5;
    const std::string data = "@PJL ENTER LANGUAGE=POSTSCRIPT\n";
    // Without the exit sequence in front, doc_pjl_parse leaves the resolution as it was, so its
    // caller must initialise it.
    EXPECT_EQ(doc_pjl_parse(data.data(), static_cast<int>(data.size()), &res), PCLTYPE_UNKNOWN);
    EXPECT_EQ(res, 5u);
}

// The length covers a line and the whole run of CR and LF after it, so blank lines go with the
// line before: "ab\n\n\ncd" gives 2 + 3 = 5. Data with no line end counts in full, and a run at
// the very start is a line by itself, so "\rabc" gives 1.
TEST(DocPl, ReadlineSpansTheLineEndRun) {
    const struct {
        std::string data;
        int length;
    } cases[] = {
        {"", 0},          {"abc", 3},        {"abc\n", 4}, {"abc\r\ndef", 5},
        {"\n\r\n\rx", 4}, {"ab\n\n\ncd", 5}, {"\rabc", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(doc_pl_readline(c.data.data(), static_cast<int>(c.data.size())), c.length)
            << c.data;
}

} // namespace
