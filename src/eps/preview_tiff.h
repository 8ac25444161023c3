// DOS EPS files with a TIFF preview made from a rendered image, or with a preview file the
// user supplies (TIFF, Windows metafile or placeable metafile), packed with a copy of the
// document's PostScript.
#pragma once

#include <cstddef>

#include "bitmap/tiff.h"
#include "dsc/dsc.h"
#include "eps/doseps.h"
#include "image/image.h"

struct Doc;

enum PREVIEW_TYPE : int {
    PREVIEW_UNKNOWN = 0,
    PREVIEW_TIFF = 1,
    PREVIEW_WMF = 2,
};

// The kind of a user preview from its first count bytes ("II" or "MM": TIFF; 01 00 09 00 or
// the placeable key D7 CD C6 9A: metafile). Fewer than four bytes are unknown.
PREVIEW_TYPE classify_preview(const unsigned char* head, size_t count);

// Writes img (the part devbbox selects, in pixels) as a TIFF preview of resolution xdpi x ydpi
// (TIFF 4 when tiff4, PackBits when use_packbits) and packs it with a copy of the document
// carrying bbox and hires_bbox (either may be null) into the DOS EPS file epsname (empty or
// "-": standard output); reverse puts the preview before the PostScript.
// Returns 0, -1 or the TIFF writer's failure code; nothing is left behind on failure.
// With start begun by make_eps_tiff_begin (the same boxes, order and output), the file it
// began is finished instead; pre as for image_to_tiff.
int make_eps_tiff(Doc* doc, IMAGE* img, CDSCBBOX devbbox, const CDSCBBOX* bbox,
                  const CDSCFBBOX* hires_bbox, float xdpi, float ydpi, int tiff4, int use_packbits,
                  int reverse, const char* epsname, DosEpsStart* start = nullptr,
                  const TiffPrepack* pre = nullptr);
// Begins the DOS EPS file of make_eps_tiff before the image exists (see doseps_begin): the
// PostScript is copied while the preview is still being rendered.
void make_eps_tiff_begin(DosEpsStart& start, Doc* doc, const CDSCBBOX* bbox,
                         const CDSCFBBOX* hires_bbox, int reverse, const char* epsname);

// Packs the user's preview file (TIFF or metafile; a placeable metafile loses its 22-byte
// header) with a copy of the document keeping its own boxes into the DOS EPS file epsname.
// Returns 0 or -1; nothing is left behind on failure.
int make_eps_user(Doc* doc, const char* preview_name, int reverse, const char* epsname);
