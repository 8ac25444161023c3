// DCS plate comments, process and custom colours, the separation fix-up and plate file lookup,
// on inline headers and on single-file and multi-file DCS 2.0 documents assembled from EPS
// files written by Ghostscript.
#include <cstdio>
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

// The header is left open, without %%EndComments, so each test can append its own comment lines
// before closing it.
constexpr const char* HEAD = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n";

// Labels come back in page order, so comparing the whole vector checks page count, order and names
// in one go.
std::vector<std::string> page_labels(const Scan& s) {
    std::vector<std::string> out;
    for (unsigned int i = 0; i < s.dsc->page_count; i++)
        out.push_back(str(s.dsc->page[i].label));
    return out;
}

// Flattens the linked list in list order so tests can index it. The pointers refer to the
// document's own nodes, so they must not be freed or used once the scanned document is gone.
std::vector<const CDCS2*> separations(const Scan& s) {
    std::vector<const CDCS2*> out;
    for (const CDCS2* p = s.dsc->dcs2; p != nullptr; p = p->next)
        out.push_back(p);
    return out;
}

// One document and the exact colour list it must produce. Length and order both count, so an extra
// or reordered colour fails the case.
struct ColourCase {
    const char* name;
    std::string comments; // header lines after HEAD
    std::string trailer;  // trailer lines after %%Trailer
    // name, type, custom, then c m y k r g b
    struct Expected {
        const char* name;
        CDSC_COLOUR_TYPE type;
        CDSC_CUSTOM_COLOUR custom;
        float v[7];
    };
    std::vector<Expected> colours;
};

TEST(DscDcs, Colours) {
    using E = ColourCase::Expected;
    // The less obvious cases: in CmykThenCustomKeepsValues, "gold" matches the existing "Gold",
    // which keeps its spelling and its CMYK values and only gains the custom type, while Navy,
    // never listed, stays of unknown type. In RgbGroupsAndContinuation the last group has just two
    // numbers and no name, so it adds no colour. An (atend) found in the trailer itself has
    // nothing left to defer to and gives an empty list.
    const ColourCase cases[] = {
        {"Process",
         "%%DocumentProcessColors: Cyan Magenta Yellow Black\n",
         "",
         {E{"Cyan", CDSC_COLOUR_PROCESS, CDSC_CUSTOM_COLOUR_CMYK, {1, 0, 0, 0, 0, 0, 0}},
          E{"Magenta", CDSC_COLOUR_PROCESS, CDSC_CUSTOM_COLOUR_CMYK, {0, 1, 0, 0, 0, 0, 0}},
          E{"Yellow", CDSC_COLOUR_PROCESS, CDSC_CUSTOM_COLOUR_CMYK, {0, 0, 1, 0, 0, 0, 0}},
          E{"Black", CDSC_COLOUR_PROCESS, CDSC_CUSTOM_COLOUR_CMYK, {0, 0, 0, 1, 0, 0, 0}}}},
        {"ProcessRgbAndOther",
         "%%DocumentProcessColors: red\n%%+ Green (Odd one)\n",
         "",
         {E{"red", CDSC_COLOUR_PROCESS, CDSC_CUSTOM_COLOUR_RGB, {0, 0, 0, 0, 1, 0, 0}},
          E{"Green", CDSC_COLOUR_PROCESS, CDSC_CUSTOM_COLOUR_RGB, {0, 0, 0, 0, 0, 1, 0}},
          E{"Odd one", CDSC_COLOUR_PROCESS, CDSC_CUSTOM_COLOUR_UNKNOWN, {0, 0, 0, 0, 0, 0, 0}}}},
        {"CustomThenCmyk",
         "%%DocumentCustomColors: (Spot Red)\n%%CMYKCustomColor: 0 0.9 0.8 0 (Spot Red)\n",
         "",
         {E{"Spot Red", CDSC_COLOUR_CUSTOM, CDSC_CUSTOM_COLOUR_CMYK, {0, 0.9f, 0.8f, 0, 0, 0, 0}}}},
        {"CmykThenCustomKeepsValues",
         "%%CMYKCustomColor: 0.1 0.2 0.3 0.4 Gold 1 1 0 0 Navy\n"
         "%%DocumentCustomColors: gold\n",
         "",
         {E{"Gold", CDSC_COLOUR_CUSTOM, CDSC_CUSTOM_COLOUR_CMYK, {0.1f, 0.2f, 0.3f, 0.4f, 0, 0, 0}},
          E{"Navy", CDSC_COLOUR_UNKNOWN, CDSC_CUSTOM_COLOUR_CMYK, {1, 1, 0, 0, 0, 0, 0}}}},
        {"RgbGroupsAndContinuation",
         "%%RGBCustomColor: 1 0.5 0 Orange\n%%+ 0 0 0.5 (Deep Blue) 0.2 0.2\n",
         "",
         {E{"Orange", CDSC_COLOUR_UNKNOWN, CDSC_CUSTOM_COLOUR_RGB, {0, 0, 0, 0, 1, 0.5f, 0}},
          E{"Deep Blue", CDSC_COLOUR_UNKNOWN, CDSC_CUSTOM_COLOUR_RGB, {0, 0, 0, 0, 0, 0, 0.5f}}}},
        {"AtendFromTrailer",
         "%%DocumentProcessColors: (atend)\n%%DocumentCustomColors: (atend)\n",
         "%%DocumentProcessColors: Black\n%%DocumentCustomColors: Pantone\n",
         {E{"Black", CDSC_COLOUR_PROCESS, CDSC_CUSTOM_COLOUR_CMYK, {0, 0, 0, 1, 0, 0, 0}},
          E{"Pantone", CDSC_COLOUR_CUSTOM, CDSC_CUSTOM_COLOUR_UNKNOWN, {0, 0, 0, 0, 0, 0, 0}}}},
        {"AtendInTrailerIsUnknown", "", "%%DocumentProcessColors: (atend)\n", {}},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The page between header and trailer keeps the two sets of comments in separate sections,
        // which the (atend) cases depend on.
        Scan s(std::string(HEAD) + c.comments + "%%EndComments\n%%Page: 1 1\n%%Trailer\n" +
               c.trailer);
        std::vector<const CDSCCOLOUR*> got;
        for (const CDSCCOLOUR* p = s.dsc->colours; p != nullptr; p = p->next)
            got.push_back(p);
        // Fatal on a mismatch, because the loop below indexes both vectors with the same i.
        ASSERT_EQ(got.size(), c.colours.size());
        for (size_t i = 0; i < got.size(); i++) {
            const E& e = c.colours[i];
            const CDSCCOLOUR* g = got[i];
            EXPECT_EQ(str(g->name), e.name);
            EXPECT_EQ(g->type, e.type) << e.name;
            EXPECT_EQ(g->custom, e.custom) << e.name;
            // Same order as v: the four CMYK values, then the three RGB ones. Values of the model
            // a colour does not use are expected to be zero.
            const float values[7] = {g->cyan, g->magenta, g->yellow, g->black,
                                     g->red,  g->green,   g->blue};
            for (int k = 0; k < 7; k++)
                EXPECT_FLOAT_EQ(values[k], e.v[k]) << e.name << " value " << k;
            // Lookup by name must return this very node, not merely one with equal values, so a
            // duplicate entry under the same name would be noticed.
            EXPECT_EQ(dsc_find_colour(s.dsc, e.name), g);
        }
        // Even the incomplete RGB group and the (atend) in the trailer must pass without a
        // message.
        EXPECT_EQ(s.messages(), std::vector<unsigned int>{});
    }
}

// Calls the scanner directly because the return code of a single dsc_scan_data call is what is
// being checked.
TEST(DscDcs, UnreadablePlateFileGetsUnknownCode) {
    struct Case {
        const char* line;
        int code;
    };
    // In order: a negative offset, a negative size, a missing size, and Local without a file name.
    // The blank line differs: it keeps the plate code although it adds no separation either.
    const Case cases[] = {
        {"%%PlateFile: (Cyan) EPS #-5 100\n", CDSC_COMMENT_UNKNOWN},
        {"%%PlateFile: (Cyan) EPS #500 -100\n", CDSC_COMMENT_UNKNOWN},
        {"%%PlateFile: (Cyan) EPS #500\n", CDSC_COMMENT_UNKNOWN},
        {"%%PlateFile: (Cyan) EPS Local\n", CDSC_COMMENT_UNKNOWN},
        {"%%PlateFile:   \n", CDSC_PLATEFILE}, // nothing to read: ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The scan returns the code of the last line it processed.
        std::string doc = std::string(HEAD) + c.line;
        CDSC* d = dsc_init(nullptr);
        // A known length to compare with afterwards. An accepted plate would shorten it to the
        // plate's offset, as SingleFileHeader shows with 40000, so an unchanged 100000 proves that
        // the rejected line had no effect.
        dsc_set_length(d, 100000);
        EXPECT_EQ(dsc_scan_data(d, doc.data(), static_cast<int>(doc.size())), c.code);
        EXPECT_EQ(d->dcs2, nullptr);
        EXPECT_EQ(d->file_length, 100000u);
        // Each case has its own document. The checks above are non-fatal, so this release is
        // reached even when one of them fails.
        dsc_unref(d);
    }
}

TEST(DscDcs, SingleFileHeader) {
    // The separations lie from offset 40000 on; nothing there is scanned as the composite.
    std::string doc = std::string(HEAD) + "%%PlateFile: (Cyan) EPS #40000 12000\n" +
                      "%%PlateFile: Magenta EPS #52000 12000\n%%EndComments\n%%Page: 1 1\n";
    const std::string tail = "showpage\n%%Trailer\n%%EOF\n";
    // Pads with newlines so that the composite, tail included, is exactly 40000 bytes long, which
    // is the offset the first plate declares.
    doc += std::string(40000 - doc.size() - tail.size(), '\n') + tail;
    // These page comments are bait: if the scan ran past 40000, they would add pages and break the
    // label check below.
    doc += "%!PS-Adobe-3.0 EPSF-3.0\n%%Page: 1 1\n%%Page: 2 2\n";
    // Makes the file long enough for both plates, which end at 40000 + 12000 = 52000 and 52000 +
    // 12000 = 64000.
    doc += std::string(100000 - doc.size(), '\n');
    Scan s(doc);
    EXPECT_EQ(s.messages(), std::vector<unsigned int>{});
    // The length is cut back to the lowest plate offset, which keeps the separations out of the
    // scan of the composite.
    EXPECT_EQ(s.dsc->file_length, 40000u);
    auto seps = separations(s);
    ASSERT_EQ(seps.size(), 2u);
    EXPECT_EQ(str(seps[0]->colourname), "Cyan");
    EXPECT_EQ(str(seps[0]->filetype), "EPS");
    // A plate given by offset lies in this same file, so it has neither a location nor a file
    // name.
    EXPECT_EQ(seps[0]->location, nullptr);
    EXPECT_EQ(seps[0]->filename, nullptr);
    EXPECT_EQ(seps[0]->begin, 40000u);
    EXPECT_EQ(seps[0]->end, 52000u);
    EXPECT_EQ(seps[1]->begin, 52000u);
    // The page labelled "1" in the document is relabelled "Composite", and one page per plate is
    // appended in header order.
    EXPECT_EQ(page_labels(s), (std::vector<std::string>{"Composite", "Cyan", "Magenta"}));
    const CDSCPAGE* p = s.dsc->page;
    // The composite page begins at the top of the file rather than at its %%Page line, so it
    // carries its own header.
    EXPECT_EQ(p[0].begin, 0u);
    EXPECT_EQ(p[0].end, 40000u);
    EXPECT_EQ(p[1].ordinal, 2);
    EXPECT_EQ(p[1].begin, 40000u);
    EXPECT_EQ(p[1].end, 52000u);
    EXPECT_EQ(p[2].ordinal, 3);
    EXPECT_EQ(p[2].end, 64000u);
    // The sections are folded into the composite.
    EXPECT_EQ(s.dsc->endcomments, 0u);
    EXPECT_EQ(s.dsc->begintrailer, 0u);
    // Page 1 is a plate, but an embedded one, so there is no separate file to return.
    EXPECT_EQ(dsc_find_platefile(s.dsc, 1), nullptr);
}

// In a DOS EPS file the composite ends with the PostScript section, even when the
// separations lie further on.
TEST(DscDcs, SingleFileInsideDosEps) {
    // The ten zeros are a placeholder. The real offset depends on the length of this text, so it
    // is filled in afterwards at the same width.
    std::string ps = std::string(HEAD) + "%%PlateFile: (Cyan) EPS #0000000000 0000000040\n" +
                     "%%EndComments\n%%Page: 1 1\nshowpage\n%%Trailer\n%%EOF\n";
    const size_t gap = 100;
    const std::string sep = "%!PS-Adobe-3.0 EPSF-3.0\n%%Page: 1 1\n%%EOF\n";
    char offset[16];
    // The offset counts from the start of the whole DOS EPS file: 30 bytes of binary header, then
    // the PostScript, then the gap.
    std::snprintf(offset, sizeof offset, "%010zu", 30 + ps.size() + gap);
    // Overwrites exactly ten characters after the '#', so ps.size(), already used in the offset,
    // stays correct.
    ps.replace(ps.find('#') + 1, 10, offset);
    // The separations follow the PostScript section, after a gap.
    std::string doc = dsctest::dos_eps(ps, std::string(gap, '\n') + sep);
    Scan s(doc);
    EXPECT_EQ(s.messages(), std::vector<unsigned int>{});
    ASSERT_NE(s.dsc->doseps, nullptr);
    EXPECT_EQ(page_labels(s), (std::vector<std::string>{"Composite", "Cyan"}));
    EXPECT_EQ(s.dsc->page[0].begin, 30u);
    // The composite stops where the PostScript section does, 100 bytes before the plate, so the
    // gap belongs to neither page.
    EXPECT_EQ(s.dsc->page[0].end, 30 + ps.size());
    EXPECT_EQ(s.dsc->page[1].begin, 30 + ps.size() + gap);
    // The end is the plate's begin plus the 40 declared in its comment; it is not measured from
    // the text.
    EXPECT_EQ(s.dsc->page[1].end, 30 + ps.size() + gap + 40);
}

TEST(DscDcs, MultiFileHeader) {
    std::string doc = std::string(HEAD) +
                      "%%PlateFile: (Cyan) EPS Local pic.c.eps\n"
                      "%%PlateFile: (Magenta) EPSF Local (my pic.m.eps) ignored\n"
                      "%%PlateFile: (Yellow) EPS Local pic.y.eps\n"
                      "%%+ (Black) EPS Local pic.k.eps\n"
                      "%%PlateFile: (Spot) TIFF Local spot.tif\n%%EndComments\n%%Trailer\n";
    Scan s(doc);
    EXPECT_EQ(s.messages(), std::vector<unsigned int>{});
    auto seps = separations(s);
    // Five separations but only four plate pages: the TIFF plate stays in the list without getting
    // a page. The %%+ line counts as a further plate.
    ASSERT_EQ(seps.size(), 5u);
    // The parentheses keep the spaces in the name, and the word after the closing one is dropped.
    EXPECT_EQ(str(seps[1]->filename), "my pic.m.eps");
    EXPECT_EQ(str(seps[1]->location), "Local");
    EXPECT_EQ(str(seps[3]->colourname), "Black");
    EXPECT_EQ(page_labels(s),
              (std::vector<std::string>{"Composite", "Cyan", "Magenta", "Yellow", "Black"}));
    // These plates live in other files, so their pages have no byte range in this one.
    for (unsigned int i = 1; i < 5; i++) {
        EXPECT_EQ(s.dsc->page[i].begin, 0u);
        EXPECT_EQ(s.dsc->page[i].end, 0u);
    }
    // The composite covers the header and trailer.
    EXPECT_EQ(s.dsc->page[0].begin, 0u);
    EXPECT_EQ(s.dsc->page[0].end, doc.size());
    // The index is the page number with the composite at 0, so plates start at 1.
    EXPECT_EQ(str(dsc_find_platefile(s.dsc, 1)), "pic.c.eps");
    EXPECT_EQ(str(dsc_find_platefile(s.dsc, 2)), "my pic.m.eps");
    EXPECT_EQ(str(dsc_find_platefile(s.dsc, 4)), "pic.k.eps");
    EXPECT_EQ(dsc_find_platefile(s.dsc, 5), nullptr); // the TIFF plate has no page
    EXPECT_EQ(dsc_find_platefile(s.dsc, 0), nullptr);
    EXPECT_EQ(s.dsc->dcs1, 0);
}

TEST(DscDcs, Dcs1Plates) {
    std::string doc = std::string(HEAD) +
                      "%%CyanPlate: cyan.eps\n%%MagentaPlate: magenta.eps\n%%YellowPlate:   \n"
                      "%%BlackPlate: black file.eps\r\n%%EndComments\n%%Page: 1 1\n";
    Scan s(doc);
    auto seps = separations(s);
    // Four plate comments give three separations, because the blank YellowPlate line adds none.
    ASSERT_EQ(seps.size(), 3u);
    EXPECT_EQ(s.dsc->dcs1, 1);
    // These comments carry only a file name. The colour comes from the keyword, while the EPS type
    // and the Local location are filled in.
    EXPECT_EQ(str(seps[0]->colourname), "Cyan");
    EXPECT_EQ(str(seps[0]->filetype), "EPS");
    EXPECT_EQ(str(seps[0]->location), "Local");
    EXPECT_EQ(str(seps[2]->colourname), "Black");
    // An unbracketed name keeps its inner space, and the CR of the CRLF line end is not part of
    // it.
    EXPECT_EQ(str(seps[2]->filename), "black file.eps");
    EXPECT_EQ(str(dsc_find_platefile(s.dsc, 1)), "cyan.eps");
    EXPECT_EQ(page_labels(s), (std::vector<std::string>{"Composite", "Cyan", "Magenta", "Black"}));
}

// Real EPS files written by Ghostscript, put together as DCS 2.0 documents.
class DscDcsGhostscript : public testing::Test {
  protected:
    // Renders the drawing with Ghostscript and returns the EPS text. An empty string means
    // failure, whether of the scratch directory or of the command, so callers test for it before
    // building on the result.
    static std::string eps(const std::string& drawing) {
        scratch::ScratchDir dir("dscdcs");
        if (!dir.made())
            return {};
        std::string in = dir.file("in.ps");
        std::string out = dir.file("out.eps");
        {
            // The inner scope closes the stream, and so flushes it, before Ghostscript opens the
            // file.
            std::ofstream f(in, std::ios::binary);
            f << "%!PS\n" << drawing << "\nshowpage\n";
        }
        std::string cmd = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=eps2write -sOutputFile=" + out +
                          " " + in + " >/dev/null 2>&1";
        std::string text;
        if (std::system(cmd.c_str()) == 0)
            text = dsctest::read_file(out);
        return text;
    }
    // Adds comment lines at the end of a header.
    static std::string with_comments(std::string doc, const std::string& lines) {
        size_t at = doc.find("%%EndComments");
        if (at != std::string::npos)
            doc.insert(at, lines);
        return doc;
    }
};

TEST_F(DscDcsGhostscript, SingleFile) {
    const char* colours[] = {"Cyan", "Magenta", "Yellow", "Black"};
    std::string composite = eps("0.2 0.4 0.6 0.1 setcmykcolor 10 10 80 60 rectfill");
    ASSERT_FALSE(composite.empty()) << "Ghostscript did not write the EPS";
    std::vector<std::string> plates;
    // Grey levels of 0, 0.2, 0.4 and 0.6 give each plate different content.
    for (int i = 0; i < 4; i++)
        plates.push_back(eps(std::to_string(0.2 * i) + " setgray 10 10 80 60 rectfill"));
    // Fixed-width offsets, so the header length does not depend on them.
    auto header = [&](const std::vector<size_t>& offsets) {
        std::string lines;
        char buf[128];
        for (int i = 0; i < 4; i++) {
            std::snprintf(buf, sizeof buf, "%%%%PlateFile: (%s) EPS #%010zu %010zu\n", colours[i],
                          offsets[i], plates[static_cast<size_t>(i)].size());
            lines += buf;
        }
        return with_comments(composite, lines);
    };
    // First pass with zero offsets, needed only for its length: the plates start after the header,
    // whose size includes the lines that give their offsets.
    std::string doc = header({0, 0, 0, 0});
    std::vector<size_t> offsets;
    // The first plate starts right where the composite ends, and each later one follows directly
    // on the one before.
    size_t pos = doc.size();
    for (const std::string& p : plates) {
        offsets.push_back(pos);
        pos += p.size();
    }
    // Second pass with the real offsets. Ten digits either way, so the length, and with it every
    // offset, still holds.
    doc = header(offsets);
    for (const std::string& p : plates)
        doc += p;
    Scan s(doc);
    EXPECT_EQ(s.messages(), std::vector<unsigned int>{});
    EXPECT_EQ(page_labels(s),
              (std::vector<std::string>{"Composite", "Cyan", "Magenta", "Yellow", "Black"}));
    EXPECT_EQ(s.dsc->page[0].begin, 0u);
    EXPECT_EQ(s.dsc->page[0].end, offsets[0]);
    for (size_t i = 0; i < 4; i++) {
        const CDSCPAGE& p = s.dsc->page[i + 1];
        EXPECT_EQ(p.begin, offsets[i]);
        EXPECT_EQ(p.end, offsets[i] + plates[i].size());
        // Checks the offsets against the actual bytes: each plate page must begin on the first
        // line of an EPS file.
        EXPECT_EQ(doc.compare(p.begin, 10, "%!PS-Adobe"), 0);
    }
    // Nothing follows the last plate, so its end is also the end of the file.
    EXPECT_EQ(s.dsc->page[4].end, doc.size());
    ASSERT_NE(s.dsc->bbox, nullptr);
    // The rectangle starts at x = 10, so this is the bounding box of the composite's own header.
    EXPECT_EQ(s.dsc->bbox->llx, 10);
}

TEST_F(DscDcsGhostscript, MultiFile) {
    std::string composite = eps("1 0 0 0 setcmykcolor 0 0 50 50 rectfill");
    ASSERT_FALSE(composite.empty()) << "Ghostscript did not write the EPS";
    // The plate files are only named, never created, so the pages and file names below come from
    // the header alone.
    std::string doc = with_comments(composite, "%%PlateFile: (Cyan) EPS Local art.c.eps\n"
                                               "%%PlateFile: (Magenta) EPS Local art.m.eps\n"
                                               "%%DocumentProcessColors: Cyan Magenta\n");
    Scan s(doc);
    EXPECT_EQ(s.messages(), std::vector<unsigned int>{});
    EXPECT_EQ(page_labels(s), (std::vector<std::string>{"Composite", "Cyan", "Magenta"}));
    EXPECT_EQ(s.dsc->page[0].begin, 0u);
    // With no plate embedded, the composite runs to the end of the file.
    EXPECT_EQ(s.dsc->page[0].end, doc.size());
    EXPECT_EQ(str(dsc_find_platefile(s.dsc, 2)), "art.m.eps");
    ASSERT_NE(s.dsc->colours, nullptr);
    // Cyan is listed first in %%DocumentProcessColors, so it heads the colour list with full cyan.
    EXPECT_EQ(s.dsc->colours->cyan, 1);
}

} // namespace
