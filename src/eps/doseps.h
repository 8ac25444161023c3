// The DOS EPS binary file: its 30-byte header, extracting its PostScript or preview section,
// and two small helpers every preview writer shares (clamping a device box to an image and
// cropping a row on the left).
#pragma once

#include <cstdint>

#include "app/output.h"
#include "dsc/dsc.h"
#include "image/image.h"

struct Doc;
struct GFile;
struct Tallix;

constexpr unsigned int DOSEPS_HEADER_LENGTH = 30;
// The first four bytes of a DOS EPS file: C5 D0 D3 C6.
constexpr unsigned int DOSEPS_MAGIC = 0xC6D3D0C5;
// The key that starts a placeable metafile: D7 CD C6 9A.
constexpr unsigned int METAFILE_KEY = 0x9AC6CDD7;
constexpr unsigned int METAFILE_HEADER_LENGTH = 22;

// Rectangle of a placeable metafile header, 16 bits each.
struct WINRECT {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
};

// The placeable metafile header put in front of an extracted metafile that lacks one.
struct METAFILEHEADER {
    uint32_t key;
    uint16_t hmf;
    WINRECT bbox;
    uint16_t inch;
    uint32_t reserved;
    uint16_t checksum;
};

// Writes the 30-byte header for doseps at the current position of outfile: magic, the six
// offsets and lengths, then the low 16 bits of checksum; all little-endian.
void write_doseps_header(const CDSCDOSEPS* doseps, GFile* outfile);

// The header of a DOS EPS file holding a PostScript and a preview section (a metafile, or
// else a TIFF), the preview first when reverse.
CDSCDOSEPS doseps_layout(uint32_t ps_length, uint32_t preview_length, bool metafile, bool reverse);
// The header holds 32-bit offsets: false (reported) when the sections cannot be described.
bool doseps_fits(Tallix* app, uint64_t ps_length, uint64_t preview_length);
// Copies the document with the given boxes into the temporary file psname (made here) as the
// PostScript section of a DOS EPS file whose preview of preview_length bytes comes first when
// reverse; DCS 2.0 plate offsets then count from the start of that file.
int copy_eps_for_doseps(Doc* doc, TempName& psname, const CDSCBBOX* bbox,
                        const CDSCFBBOX* hires_bbox, uint64_t preview_length, int reverse);

// Writes the placeable header for a metafile of a document with the given bounding box (null:
// 595 x 842 points), checksum included.
void write_metafile_header(const CDSCBBOX* bbox, GFile* outfile);

// Copies the PostScript section (preview zero) or the preview section (the metafile when there
// is one, else the TIFF) of an opened DOS EPS document into outname (empty or "-": standard
// output). A metafile without a placeable header gets one. Returns 0, or -1 after reporting.
int extract_doseps(Doc* doc, const char* outname, int preview);

// Clamps the device bounding box (pixels, x from the left, y from the bottom, upper bounds
// exclusive) to the image; an empty result becomes the whole image.
void validate_devbbox(const IMAGE* img, CDSCBBOX* devbbox);

// Shifts the row of bwidth bytes left by offset bits in place, filling with 1 bits.
void shift_preview(unsigned char* preview, int bwidth, int offset);
