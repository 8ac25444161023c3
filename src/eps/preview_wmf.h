// DOS EPS files with a Windows metafile preview: the rendered image drawn by bands of
// stretch-DIB records. The metafile's size is computed from the image and the box before
// anything is written, so that the DOS EPS header in front of it is exact.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_read.h"
#include "dsc/dsc.h"
#include "image/image.h"

struct Doc;
struct GFile;

// The metafile header, written as nine little-endian words.
struct tagMFH {
    uint16_t type;       // 1: metafile in memory
    uint16_t headersize; // 9 words
    uint16_t version;    // 0x0300
    uint32_t size;       // whole metafile, in 16-bit words
    uint16_t nobj;       // no objects
    uint32_t maxrec;     // largest record, in words
    uint16_t noparam;
};

// Why the part devbbox selects (already clamped) of img cannot become a metafile, or null
// when it can: only 1, 4, 8 and 24 bits a pixel; a row must fit in one record's 64000 bytes;
// the records' coordinates are signed 16-bit, so neither side may exceed 32767 pixels.
const char* metafile_refusal(const IMAGE* img, const CDSCBBOX& devbbox);

// Clamps *pdevbbox to the image and fills mf, its size and largest record included.
// Returns 0, or -1 when metafile_refusal refuses the image.
int metafile_init(IMAGE* img, CDSCBBOX* pdevbbox, tagMFH* mf);

// Writes exactly 2 * mf->size bytes: the metafile drawing the part devbbox (clamped, as
// metafile_init left it) of img, at xdpi x ydpi. Returns 0, or -1 (nothing written) when the
// image is refused or no buffer can be had.
int write_metafile(GFile* f, IMAGE* img, CDSCBBOX devbbox, float xdpi, float ydpi,
                   const tagMFH* mf);

// Fills *pbmi for img at xdpi x ydpi (no compression, 2^depth colours up to 8 bits) and
// returns pbmi.
tagBITMAP2* make_bmp_info(tagBITMAP2* pbmi, IMAGE* img, float xdpi, float ydpi);

// Writes the 40-byte header and, up to 8 bits a pixel, the 2^biBitCount palette entries
// (blue, green, red, 0) of img's layout.
void write_bitmap_info(IMAGE* img, const tagBITMAP2* pbmi, GFile* f);

// Packs a copy of the document carrying bbox and hires_bbox (either may be null) with the
// metafile of img into the DOS EPS file epsname (empty or "-": standard output); reverse puts
// the metafile before the PostScript. Returns 0, or -1 after reporting; an image that cannot
// be a metafile is refused before any file is made, and nothing is left behind on failure.
int make_eps_metafile(Doc* doc, IMAGE* img, CDSCBBOX devbbox, const CDSCBBOX* bbox,
                      const CDSCFBBOX* hires_bbox, float xdpi, float ydpi, int reverse,
                      const char* epsname);
