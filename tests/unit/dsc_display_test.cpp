// The DSC dump: exact texts, order and number formats.
#include <gtest/gtest.h>

#include "dsc/dsc_internal.h"
#include "dsc_test_util.h"

using namespace dsctest;

namespace {

// A record straight from dsc_new, with nothing scanned into it. The section lines and the page
// count are printed even when they are zero, while optional lines such as title or boundingbox are
// left out. The line of flags is still written, which is why the expected text has an empty line
// after the heading.
TEST(DscDisplay, EmptyRecord) {
    DscPtr d(dsc_new(nullptr));
    EXPECT_EQ(dump(d.get()), "== DSC dump ==\n"
                             "\n"
                             "comments 0 0\n"
                             "preview 0 0\n"
                             "defaults 0 0\n"
                             "prolog 0 0\n"
                             "setup 0 0\n"
                             "pages 0\n"
                             "trailer 0 0\n"
                             "== END DSC dump ==\n");
}

// Offsets in the dump count from the start of the container, where the PostScript begins at byte
// 30, so a position inside ps is raised by 30. Here ps is 81 bytes long with %%Page: at 63, which
// gives comments 30 to 93, the page 93 to 111 and the TIFF at 111 with its 4 bytes.
TEST(DscDisplay, DosEpsWithTiffPreview) {
    std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 1 2 30 40\n%%EndComments\n"
                     "%%Page: 1 1\n%%EOF\n";
    std::string file = make_doseps(ps, 0, "TIFF");
    Session s;
    ScanResult r = scan(s, file, 4096);
    std::string out = dump(r.dsc.get());
    // One number serves twice: the preview starts where the PostScript ends, and the page runs up
    // to the same place. With no %%Trailer, the %%EOF line counts as part of the page and the
    // trailer stays 0 0.
    std::string ps_end = std::to_string(30 + ps.size());
    std::string page_at = std::to_string(30 + ps.find("%%Page:"));
    EXPECT_EQ(out, "== DSC dump ==\n"
                   "DSC EPSF DOSEPS \n"
                   "version %!PS-Adobe-3.0 EPSF-3.0\n"
                   "doseps: ps=30 " +
                       std::to_string(ps.size()) + "  wmf=0 0  tiff=" + ps_end +
                       " 4\n"
                       "boundingbox 1 2 30 40\n"
                       "preview type TIFF\n"
                       "comments 30 " +
                       page_at +
                       "\n"
                       "preview 0 0\n"
                       "defaults 0 0\n"
                       "prolog 0 0\n"
                       "setup 0 0\n"
                       "pages 1\n"
                       "page 1 1  " +
                       page_at + " " + ps_end +
                       "\n"
                       "trailer 0 0\n"
                       "== END DSC dump ==\n");
}

// Every optional piece, with records set up by hand.
TEST(DscDisplay, AllPieces) {
    // The record is declared before the local structs it will point to, so it is destroyed after
    // them and must not hold their addresses by then.
    DscPtr d(dsc_new(nullptr));
    CDSC* dsc = d.get();
    dsc->dsc = dsc->epsf = dsc->pdf = dsc->pjl = dsc->ctrld = 1;
    dsc->dsc_title = "T";
    dsc->dsc_creator = "C";
    dsc->dsc_date = "D";
    dsc->dsc_for = "F";
    CDSCBBOX box{1, 2, 3, 4};
    CDSCFBBOX hires{0.5f, 1.25f, 2, 3};
    CDSCCTM ctm{1, 0, 0, -1};
    CDSCMACBIN mac{128, 1000, 1152, 286};
    dsc->bbox = &box;
    dsc->page_bbox = &box;
    dsc->hires_bbox = &hires;
    dsc->crop_box = &hires;
    dsc->viewing_orientation = &ctm;
    dsc->macbin = &mac;
    dsc->language_level = 2;
    dsc->preview = CDSC_PREVIEW_PICT;
    dsc->document_data = CDSC_DATA_BINARY;
    dsc->page_order = CDSC_PAGE_ORDER_DESCEND;
    dsc->page_orientation = CDSC_ORIENTATION_LANDSCAPE;
    CDSCBBOX mbox{0, 0, 612, 792};
    // The null type is printed as (), and the weight as plain 75.5, unlike the six decimals of the
    // real-number boxes.
    CDSCMEDIA plain{"Plain", 612, 792, 75.5f, "white", nullptr, &mbox};
    dsc_add_media(dsc, &plain);
    dsc->page_media = &dsc_known_media[8];
    dsc->page_pages = 2;
    // The label has 32 characters and the dump shows the first 20. The cut falls just after the
    // blank behind "than", so two blanks stand before the 1.
    dsc_add_page(dsc, 1, "A label longer than twenty bytes");
    dsc_add_page(dsc, 2, "2");
    dsc->page[0].begin = 100;
    dsc->page[0].end = 200;
    dsc->page[0].media = dsc->media[0];
    dsc->page[0].orientation = CDSC_ORIENTATION_PORTRAIT;
    dsc->page[0].viewing_orientation = &ctm;
    dsc->page[0].crop_box = &hires;
    dsc->page[1].begin = 200;
    // Too large for a signed 32-bit number, so an offset printed as signed would come out wrong
    // here.
    dsc->page[1].end = 4000000000u;
    // A value without a name of its own is printed as Unknown rather than left out.
    dsc->page[1].orientation = 7;
    // A separation with a file name prints that name, here k.eps; one without prints its byte
    // range behind a #, here #40000 52000. The second is declared first so that the first can link
    // to it.
    CDCS2 sep2{"Black", "EPS", "Local", "k.eps", 0, 0, nullptr};
    CDCS2 sep1{"Cyan", "EPS", nullptr, nullptr, 40000, 52000, &sep2};
    dsc->dcs2 = &sep1;
    // After the two kinds come three RGB values and four CMYK values. The dump prints the set that
    // the custom kind selects: 1 0.5 0 for Spot, 1 0 0 0 for Cyan, and no numbers for Odd.
    CDSCCOLOUR spot{"Spot", CDSC_COLOUR_CUSTOM, CDSC_CUSTOM_COLOUR_RGB, 1, 0.5f, 0, 0, 0, 0, 0,
                    nullptr};
    CDSCCOLOUR cyan{"Cyan", CDSC_COLOUR_PROCESS, CDSC_CUSTOM_COLOUR_CMYK, 0, 0, 0, 1, 0, 0, 0,
                    &spot};
    CDSCCOLOUR odd{"Odd", CDSC_COLOUR_UNKNOWN, CDSC_CUSTOM_COLOUR_UNKNOWN, 0, 0, 0, 0, 0, 0, 0,
                   &cyan};
    dsc->colours = &odd;

    std::string out = dump(dsc);
    // Expected twice: among the header values and again at the very end, after the colours.
    const std::string media = "media 0   (Plain) 612 792 75.5 (white) ()\n"
                              "  mediabox 0 0 612 792\n";
    EXPECT_EQ(out, "== DSC dump ==\n"
                   "DSC EPSF MacBinary PDF PJL CTRLD DCS2.0 \n"
                   "title T\ncreator C\ndate D\nfor F\n"
                   "macbin ps=128 1000  resource=1152 286\n"
                   "boundingbox 1 2 3 4\n"
                   "hiresboundingbox 0.500000 1.250000 2.000000 3.000000\n"
                   "cropbox 0.500000 1.250000 2.000000 3.000000\n"
                   "language level 2\n"
                   "preview type Mac PICT\n"
                   "document data Binary\n"
                   "page order Descend\n"
                   "page orientation Landscape\n"
                   "default page boundingbox 1 2 3 4\n" +
                       media +
                       "default page media Letter\n"
                       "default viewing orientation 1.000000 0.000000 0.000000 -1.000000\n"
                       "comments 0 0\npreview 0 0\ndefaults 0 0\nprolog 0 0\nsetup 0 0\n"
                       "pages 2\n"
                       "page A label longer than  1  100 200\n"
                       "  page media Plain\n"
                       "  page orientation Portrait\n"
                       "  viewing orientation 1.000000 0.000000 0.000000 -1.000000\n"
                       "pagecropbox 0.500000 1.250000 2.000000 3.000000\n"
                       "page 2 2  200 4000000000\n"
                       "  page orientation Unknown\n"
                       "trailer 0 0\n"
                       "DCS 2.0 separations\n"
                       " Cyan #40000 52000\n"
                       " Black k.eps\n"
                       "colours\n"
                       " Odd Unknown\n"
                       " Cyan Process CMYK 1 0 0 0\n"
                       " Spot Custom RGB 1 0.5 0\n" +
                       media + "== END DSC dump ==\n");

    // The list in dcs2 stays in place; setting this flag changes the heading above it.
    dsc->dcs1 = 1;
    EXPECT_NE(dump(dsc).find("DCS 1.0 separations\n"), std::string::npos);

    // Hand the borrowed records back before the record is released.
    dsc->bbox = dsc->page_bbox = nullptr;
    // page_media and page[0].media keep their values: they point into the known media table and to
    // an entry of the record's own list, not to locals of this test.
    dsc->hires_bbox = dsc->crop_box = nullptr;
    dsc->viewing_orientation = nullptr;
    dsc->macbin = nullptr;
    dsc->page[0].viewing_orientation = nullptr;
    dsc->page[0].crop_box = nullptr;
    dsc->dcs2 = nullptr;
    dsc->colours = nullptr;
}

TEST(DscDisplay, CallsGoToTheCallerData) {
    std::string seen;
    // The string goes in as caller data, so text arriving in it shows that dsc_display hands that
    // pointer on to append_dump.
    DscPtr d(dsc_new(&seen));
    dsc_display(d.get(), append_dump);
    EXPECT_EQ(seen.rfind("== DSC dump ==\n", 0), 0u);
    // The closing line is 19 characters long with its newline.
    EXPECT_EQ(seen.substr(seen.size() - 19), "== END DSC dump ==\n");
}

} // namespace
