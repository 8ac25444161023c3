// The commands of the program. Each takes the opened input document and the run's OPT and
// returns 0 on success or a failure value; each reports its own failures.
#pragma once

#include <span>

#include "app/app.h"
#include "app/gfile.h"
#include "cli/opt.h"
#include "dsc/dsc.h"

struct Doc;
struct Tallix;
struct IMAGE;

// What a preview writer is handed: the picture (null for a preview file that is packed as it
// is), the part of it to use in pixels, the page boxes (hires may be null) and the preview file
// (the user's, or the one Ghostscript wrote).
struct DosEpsStart;
struct TiffPrepack;

struct PreviewInput {
    IMAGE* img = nullptr;
    CDSCBBOX devbbox{0, 0, 0, 0};
    const CDSCBBOX* bbox = nullptr;
    const CDSCFBBOX* hires = nullptr;
    const char* file = nullptr;
    DosEpsStart* start = nullptr;         // a DOS EPS file begun during the render, or null
    const TiffPrepack* prepack = nullptr; // img's rows packed during the render, or null
};

// Where a preview command gets its picture: a render of the first page, a file Ghostscript
// writes with the --device given, or the file named after the command.
enum class PreviewSource { render, device_file, user_file };

// One preview command: its option names, the Ghostscript device it renders with (null: --device
// must name one), whether that device is used whatever --device says, whether --bbox applies,
// and the writer of its container.
struct PreviewCommand {
    CMD cmd;
    const char* long_form;
    const char* short_form; // nullptr when there is none
    const char* device;
    bool device_fixed;
    bool accepts_bbox;
    PreviewSource source;
    int (*write)(Doc* doc, const OPT& opt, const PreviewInput& in);
};

// Every preview command, and the row of one (null when cmd is not a preview command).
std::span<const PreviewCommand> preview_commands();
const PreviewCommand* preview_command(CMD cmd);

// Opens and scans name as a document of app and applies the acceptance rules of the command
// in opt. Returns the document, linked into the application's list, or nullptr (reported).
// A copy from doc_copy_input, when not empty, is taken over by the document and read instead.
Doc* ombrask_open_document(Tallix* app, OPT& opt, const char* name, const char* copy = "");
// Closes a document from ombrask_open_document, removes it from its application's list and
// releases it. Does nothing for nullptr.
void ombrask_close_document(Doc* doc);

// Output callback of --dump: writes str unchanged to standard output.
void ombrask_dump_fn(void* caller_data, const char* str);

// Adds the preview of the command opt.cmd; a command that is not a preview command fails
// (reported) and writes nothing.
int ombrask_add_preview(Doc* doc, OPT& opt);

// Extract the PostScript or the preview section of a DOS EPS or Macintosh file.
int ombrask_extract(Doc* doc, OPT& opt);
// Copy an EPS file, optionally with a measured bounding box; bitmap input becomes EPS.
int ombrask_copy(Doc* doc, OPT& opt);
// True when --copy --bbox of the document writes one of its pages as a new EPS file: a DSC
// PostScript document that is not EPS (no EPSF claim, no box, more than one page).
bool copy_makes_eps(const Doc* doc);
int ombrask_copy_bitmap(Doc* doc, OPT& opt);
// Render one page to a bitmap file.
int ombrask_bitmap(Doc* doc, OPT& opt);

// Check that the file behaves as EPS: 0 when it passed, -1 otherwise.
int ombrask_test(Doc* doc, OPT& opt);

// DCS 2.0: copy between the single-file and multi-file forms (doc2 from
// --combine-separations, or nullptr), report the separations (0 fine, 2 warning printed,
// 1 no DCS 2.0 information), check that the separation files exist, and render the composite.
int ombrask_dcs2_copy(Doc* doc, Doc* doc2, OPT& opt);
int ombrask_dcs2_report(Doc* doc);
int ombrask_dcs2_check_files(Doc* doc, OPT& opt);
int ombrask_dcs2_composite(Doc* doc, OPT& opt, GFile* compfile);
