// The DOS EPS binary file: its 30-byte header, the one assembler that writes such files for
// every preview writer, extracting its PostScript or preview section, and the device box
// clamp every preview writer shares.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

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

// Where the PostScript section of a DOS EPS file starts: behind the header, and behind the
// preview of preview_length bytes when reverse puts the preview first. DCS 2.0 plate offsets in
// the PostScript count from the start of the final file, so they are written from this.
uint64_t doseps_ps_offset(uint64_t preview_length, bool reverse);
// The header of a DOS EPS file holding a PostScript and a preview section (a metafile, or
// else a TIFF), the preview first when reverse.
CDSCDOSEPS doseps_layout(uint32_t ps_length, uint32_t preview_length, bool metafile, bool reverse);
// The header holds 32-bit offsets: false (reported) when the sections cannot be described.
bool doseps_fits(Tallix* app, uint64_t ps_length, uint64_t preview_length);

// Writes one section at the current position of out, which is at bytes into the final file;
// where names out for messages. Returns 0 or a failure code.
using DosEpsWriter = std::function<int(GFile* out, uint64_t at, const char* where)>;

// The preview section of a DOS EPS file being assembled: the bytes of an open file, or bytes a
// writer produces, of a length known in advance or known only once written (measured).
struct DosEpsSection {
    GFile* file = nullptr; // copied from its current position when set
    const char* name = ""; // the file's name, for messages
    DosEpsWriter write;    // otherwise this writes the section
    uint64_t length = 0;   // the known length
    bool measured = false; // the length is known only once written
    const char* kind = ""; // names the temporary file of a measured section ("TIFF")
};
// length bytes of file, from its current position; a file that ends earlier is reported.
DosEpsSection doseps_file_section(GFile* file, const char* name, uint64_t length);
// A writer whose output has exactly length bytes; it reports its own failures.
DosEpsSection doseps_known_section(uint64_t length, DosEpsWriter write);
// A writer whose length is measured. Its failures are reported by the assembler, as failures
// to write the output or the temporary kind file that holds the section first.
DosEpsSection doseps_measured_section(const char* kind, DosEpsWriter write);

// What a DOS EPS file is made of besides its preview: the document's PostScript with the given
// boxes (either may be null), the kind of preview, the order, the output and the messages of
// the writer that asks (open_failed takes the output's name; no_memory may be null).
struct DosEpsRequest {
    Doc* doc = nullptr;
    const char* epsname = ""; // empty or "-": standard output
    const CDSCBBOX* bbox = nullptr;
    const CDSCFBBOX* hires_bbox = nullptr;
    bool metafile = false;
    bool reverse = false;
    const char* open_failed = "";
    const char* no_memory = nullptr;
};

// Assembles the DOS EPS file. A regular output is written under a temporary name: the sections
// go straight into it and the header, whose lengths only then are known, is written last over a
// placeholder. Standard output and special files cannot be rewound: for them the PostScript
// and a measured preview are first written to temporary files, which gives their lengths
// before the header. Returns 0, -1 or the preview writer's failure code, after reporting;
// nothing is left behind on failure.
int write_doseps(const DosEpsRequest& request, const DosEpsSection& preview);

// A DOS EPS file begun before its preview exists, so that the copy of the PostScript overlaps
// the making of the preview: the output is opened and, when it is a regular file that puts the
// PostScript first, the placeholder header and the PostScript are written. code is 0, or the
// failure (reported) that ends the file. A file begun and never finished is removed.
struct DosEpsAssembly;
struct DosEpsStart {
    DosEpsRequest request;
    std::unique_ptr<DosEpsAssembly> assembly;
    int code = 0;
    DosEpsStart();
    ~DosEpsStart();
    DosEpsStart(const DosEpsStart&) = delete;
    DosEpsStart& operator=(const DosEpsStart&) = delete;
};
void doseps_begin(DosEpsStart& start);
// Finishes a file begun with doseps_begin (its request, not another) with the preview, as
// write_doseps would have written it whole; a start that failed returns its code.
int write_doseps_begun(DosEpsStart& start, const DosEpsSection& preview);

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
