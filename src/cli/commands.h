// The commands of the program. Each takes the opened input document and the run's OPT and
// returns 0 on success or a failure value; each reports its own failures.
#pragma once

#include "app/app.h"
#include "app/gfile.h"
#include "cli/opt.h"

struct Doc;
struct Tallix;

// Opens and scans name as a document of app and applies the acceptance rules of the command
// in opt. Returns the document, linked into the application's list, or nullptr (reported).
Doc* ombrask_open_document(Tallix* app, OPT& opt, const char* name);
// Closes a document from ombrask_open_document, removes it from its application's list and
// releases it. Does nothing for nullptr.
void ombrask_close_document(Doc* doc);

// Output callback of --dump: writes str unchanged to standard output.
void ombrask_dump_fn(void* caller_data, const char* str);

// Add a TIFF, metafile, interchange, PICT or user preview (cmd CMD_TIFF4 .. CMD_USER).
int ombrask_add_preview(Doc* doc, OPT& opt);

// Extract the PostScript or the preview section of a DOS EPS or Macintosh file.
int ombrask_extract(Doc* doc, OPT& opt);
// Copy an EPS file, optionally with a measured bounding box; bitmap input becomes EPS.
int ombrask_copy(Doc* doc, OPT& opt);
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
