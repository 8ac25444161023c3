// The PostScript copier every EPS writer goes through: byte ranges and lines of a document's
// file, the header copy that replaces the bounding-box comments, the section-by-section EPS
// copy (first page only, no preview), and one page wrapped for rendering on its own.
#pragma once

#include <cstdint>

#include "app/gfile.h"
#include "dsc/dsc.h"

struct Doc;

// Copies the bytes of infile from begin (negative: the current position) up to end,
// exclusive. Returns the byte count of the last read (0 when nothing was copied), or -1 when
// no buffer could be had.
int ps_copy(GFile* outfile, GFile* infile, int64_t begin, int64_t end);

// Copies the range line by line, dropping "%%BoundingBox:" and "%%HiResBoundingBox:" lines.
// Returns 0, or -1 when the input ended or failed before end.
int copy_nobbox(GFile* outfile, GFile* infile, int64_t begin, int64_t end);

// Copies the header range: its first line, then the given boxes (either may be null) as new
// comment lines ending in LF, then the rest without its bounding-box comments.
// Returns 0, or -1 when the input ended or failed before end.
int copy_bbox_header(GFile* outfile, GFile* infile, int64_t begin, int64_t end,
                     const CDSCBBOX* bbox, const CDSCFBBOX* hiresbbox);

// Copies the scanned EPS document into epsname (empty or "-": standard output) with the given
// boxes in its header, without any preview section and without the pages after the first.
// offset (where the copy starts in the final file) and dcs2_multi matter only for DCS 2.0
// documents. Returns 0, or -1 after reporting the failure; a regular output is left untouched
// on failure.
int copy_eps(Doc* doc, const char* epsname, const CDSCBBOX* bbox, const CDSCFBBOX* hires_bbox,
             int offset, int dcs2_multi);

// The same copy written into the open file out, at its current position; epsname is the
// output's name for messages. Returns 0, or -1 after reporting a failure to read; a short
// write shows in gfile_failed(out).
int copy_eps_to(Doc* doc, GFile* out, const char* epsname, const CDSCBBOX* bbox,
                const CDSCFBBOX* hires_bbox, int offset, int dcs2_multi);

// Writes page (from 0) of a DSC document into epsname (empty or "-": standard output) as an
// EPS file: an EPSF first line, the given boxes, the document's header without its boxes and
// page counts, defaults, prolog, setup, that page as page 1 and the trailer, with the
// document's page-device and page-size calls made harmless. Returns 0, or -1 after reporting
// the failure; a regular output is left untouched on failure.
int copy_page_as_eps(Doc* doc, const char* epsname, int page, const CDSCBBOX* bbox,
                     const CDSCFBBOX* hires_bbox);

// Writes page (from 0) of the document with its header, defaults, prolog, setup and trailer
// to f. A separation kept in a file of its own is copied whole from that file (nothing when it
// is missing). Returns 0, or -1 when the document has no DSC record, cannot be read (reported)
// or a write to f came up short (left to the caller, which knows the file, to report).
int copy_page_nosave(Doc* doc, GFile* f, int page);

// The same inside a save/restore wrapper that disables showpage while the document runs;
// one real showpage follows the page, before the trailer, so that Ghostscript can render the
// page on its own.
int copy_page_temp(Doc* doc, GFile* f, int page);

// The wrapper texts of copy_page_temp. The real showpage comes before the trailer and the
// final restore: a document that called setpagedevice inside its own save (or inside the
// wrapper) has the page device put back, and so the page erased, by the matching restore.
inline constexpr char COPY_PAGE_PROLOGUE[] =
    "%!\nsave /Tallix_save exch def\n/Tallix_showpage /showpage load def\n/showpage {} def\n";
inline constexpr char COPY_PAGE_SHOWPAGE[] = "\nTallix_showpage\n";
inline constexpr char COPY_PAGE_EPILOGUE[] = "\nclear cleardictstack Tallix_save restore\n";
