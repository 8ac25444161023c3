// EPS Interchange (EPSI) files: the document's PostScript with new bounding-box comments and a
// hexadecimal preview bitmap in comment lines right after the header comments.
#pragma once

#include "dsc/dsc.h"
#include "image/image.h"

struct Doc;
struct GFile;

// Writes the preview section of img (the part devbbox selects, in pixels, clamped to the
// image first), from its "%%BeginPreview:" line to its "%%EndPreview" line, at the current
// position of f. The preview is 1 bit deep for 1-bit native or grey images, else 8-bit grey
// (255 = black). Every line ends with CR LF and holds at most 76 bytes.
// Returns 0, or -1 (nothing written) when the image layout cannot be converted or no row
// buffer can be had.
int write_interchange(GFile* f, IMAGE* img, CDSCBBOX devbbox);

// Writes the EPSI file epsname (empty or "-": standard output): the document's header with
// bbox and hires_bbox (either may be null), the preview of img, then defaults, prolog, setup,
// the first page and the trailer. A preview the document had is replaced. DCS 2.0 documents
// are refused. Returns 0, or -1 after reporting; nothing is left behind on failure.
int make_eps_interchange(Doc* doc, IMAGE* img, CDSCBBOX devbbox, const CDSCBBOX* bbox,
                         const CDSCFBBOX* hires_bbox, const char* epsname);
