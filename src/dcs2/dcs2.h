// DCS 2.0 separated documents: copying between the single-file form (separations appended to
// the composite, located by byte offsets) and the multi-file form (one file per separation),
// the output names of separations and the colour comments rebuilt from them, the checks that
// two documents can be combined, and the colour values of separations and custom colours.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/gfile.h"
#include "dsc/dsc.h"

struct Doc;
struct OutputFile;
struct Tallix;

// The plate files of a multi-file copy, written but not yet in place.
using DCS2_PLATES = std::vector<std::unique_ptr<OutputFile>>;

enum CUSTOM_TYPE : int32_t {
    CUSTOM_CMYK = 0,
    CUSTOM_RGB = 1,
};

// One entry of a custom colour list, read from a custom colours file by custom_colours_read
// and freed by custom_colours_free.
struct CUSTOM_COLOUR {
    char name[256];
    CUSTOM_TYPE type;
    float cyan;
    float magenta;
    float yellow;
    float black;
    float red;
    float green;
    float blue;
    CUSTOM_COLOUR* next;
};

// One separation renaming (--rename-separation). Both names are heap copies owned by the node;
// whoever builds the list frees it.
struct RENAME_SEPARATION {
    char* oldname;
    char* newname;
    RENAME_SEPARATION* next;
};

// One DCS 2.0 copy: the document doc (its file docfile open for reading), the document doc2
// whose separations are added (docfile2), a composite file that replaces the composite body,
// and the output. offset is where the output begins in the final file (30 under a DOS EPS
// header). The multi-file form writes one plate file per separation, named epsname + "." +
// the separation's output name made safe for a file name. rename renames separations;
// tolerance is the combine check's allowance in points.
struct Dcs2CopyRequest {
    Doc* doc = nullptr;
    GFile* docfile = nullptr;
    Doc* doc2 = nullptr;
    GFile* docfile2 = nullptr;
    GFile* composite = nullptr;
    const char* epsname = "";
    int offset = 0;
    bool multi = false;
    bool missing_separations = false;
    const RENAME_SEPARATION* rename = nullptr;
    int tolerance = 0;
    // Given: the plate files of the multi-file form are handed over here unplaced.
    DCS2_PLATES* plates = nullptr;
};

// Copies the request's documents into the file that open_output gives (null: reported by it,
// the copy fails). The single-file form points its plate offsets behind the composite, whose
// length a first pass measures without writing; the files are then rewound and the output is
// opened only for the real pass. Returns 0, or -1 after reporting the failure.
int dcs2_copy(const Dcs2CopyRequest& request, const std::function<GFile*()>& open_output);

// One pass of the copy, the engine of dcs2_copy: with write_all false (epsfile may be null:
// nothing is written, bytes are only counted) it leaves the composite length in *complen; the
// real pass is given that length. Returns 0, or -1 after reporting the failure (duplicate names
// and a failed combine check are reported by their checks).
int copy_dcs2(const Dcs2CopyRequest& request, GFile* epsfile, int write_all, uint32_t* complen);

// Puts a multi-file copy in place all or nothing: every plate file and the main output (when
// given) must have taken all their bytes before any is renamed into place, and a rename that
// fails removes the files already placed. copy_dcs2 does this itself for its plates unless the
// request gives plates to fill, so that the caller can place them together with its main
// output. Returns 0, or -1 after reporting (every output is then abandoned).
int dcs2_place_outputs(Tallix* app, DCS2_PLATES& plates, OutputFile* main);

// Locates separation pagenum (from 1) of the document. For a separation in a file of its own,
// *fname is the name the document gives (looked up beside the document, see named_file_open)
// and the range is 0 to its length (0, 0 when it cannot be opened: the result is then 1).
// Otherwise *fname is null and the range is the page's, with both ends cut to file_length, the
// length of the document's own file, so that nothing past its end is ever described.
// Returns 1 when the separation's file is missing, -1 when its name is refused (reported),
// else 0.
int dcs2_separation(Doc* doc, int pagenum, uint64_t file_length, const char** fname,
                    uint64_t* pbegin, uint64_t* pend);

// True when the separation has data to copy (its own file, if it has one, can be opened).
bool dcs2_separation_present(Doc* doc, int pagenum);

// The newname of the first rename entry whose oldname equals name exactly, else name.
const char* separation_name(const RENAME_SEPARATION* rs, const char* name);

// Fills renamed (page_count entries) with the output name of every page: entry 0 the
// composite's label, entry i that of separation i. Returns -1 when two separations have the
// same label or would end up with the same output name (the later one keeps its label).
int rename_separations(CDSC* dsc, const RENAME_SEPARATION* rs, const char** renamed);

// Cyan, Magenta, Yellow or Black, case ignored.
bool is_process_colour(const char* name);

// Appends " name" (fix_process: the present process separations) or " (name)" (fix_custom:
// the other present separations) to the comment held in buf, whole entries only, never beyond
// buflen - 1 characters. Returns the number of entries appended.
int fix_process(Doc* doc, char* buf, int buflen, const char* const* renamed);
int fix_custom(Doc* doc, char* buf, int buflen, const char* const* renamed);

// Writes the %%CMYKCustomColor: (or %%RGBCustomColor:) lines of the present custom
// separations that have a colour record of that kind, under their output names; count lines
// were already written for the same header, so the first line here is "%%+" unless count is 0.
// Returns count plus the lines written.
int write_cmyk_custom(GFile* gf, Doc* doc, const char* const* renamed, int count);
int write_rgb_custom(GFile* gf, Doc* doc, const char* const* renamed, int count);

// The two documents' bounding boxes must agree within tolerance points and no output name may
// appear in both. Returns 0, or -1 (reported, except when a document lacks DCS 2.0 records or
// a bounding box).
int check_dcs2_combine(Doc* doc1, Doc* doc2, const char* const* renamed1,
                       const char* const* renamed2, int tolerance);

// The file-name form of a separation's output name: every "/" and control byte becomes "_",
// and a name that would be empty, "." or ".." gets a leading "_". The comments keep the name
// itself.
std::string plate_name_component(const char* name);

// Colours. RGB becomes CMYK as cyan = 1 - red and so on, with the common part moved to black.
void rgb_to_cmyk(float red, float green, float blue, float* cyan, float* magenta, float* yellow,
                 float* black);

// The CMYK equivalent of a separation name: the document's CMYK or RGB custom colour record of
// that name (case ignored), else the process colour of that name. Returns 0, or -1 when
// nothing is known about the name.
int colour_to_cmyk(CDSC* dsc, const char* name, float* cyan, float* magenta, float* yellow,
                   float* black);

// One line of a custom colours file ("%%CMYKCustomColor: c m y k name" or
// "%%RGBCustomColor: r g b name"). Returns true and fills colour (next left null) when the
// line is a colour line.
bool custom_colour_parse(const char* line, CUSTOM_COLOUR* colour);

// Reads the custom colours file filename (nothing when it is empty) and appends its colours to
// the list *colours in file order. Returns 0, 1 when some line was not a colour line, -1 when
// the file cannot be opened or memory ran short.
int custom_colours_read(const char* filename, CUSTOM_COLOUR** colours);
// Frees every entry of the list and leaves it empty.
void custom_colours_free(CUSTOM_COLOUR** colours);
// The first entry of the list whose name equals name exactly, or null.
CUSTOM_COLOUR* custom_colours_find(CUSTOM_COLOUR* colours, const char* name);
