// Page rendering with Ghostscript: one page of a document written to a temporary PostScript
// file, a raster device sized to its box, and the result read back as an IMAGE.
#pragma once

#include <functional>
#include <memory>

#include "cli/gs.h"
#include "cli/opt.h"
#include "image/image.h"

struct Doc;
struct CDSCBBOX;
struct CDSCFBBOX;

// Raster size in pixels of a page box at dpi, and the translation in points that moves the
// box's lower-left corner to the origin. The fine box is used when it is usable (non-empty);
// hires_bbox may be null. Returns 0, or -1 when a box is invalid or the size comes out below
// one pixel or beyond the int range. The outputs are set in every case.
int calc_device_size(float dpi, const CDSCBBOX* bbox, const CDSCFBBOX* hires_bbox, int* width,
                     int* height, float* xoffset, float* yoffset);

// Appends " -c \"...\" -f ": PostScript that moves the page origin by x, y points in the
// page device itself (its PageOffset, given in device space, so the sign follows the device's
// own orientation). With -dFIXEDMEDIA and -dFIXEDRESOLUTION on the same command line, the
// document's own setpagedevice, initgraphics or page-size operators cannot undo the offset,
// the size or the resolution the run set up.
void gs_command_add_page_offset(GS_COMMAND& cmd, double x, double y);

// Renders page (from 0) with device at dpi into the file preview (empty: standard output).
// With calc_bbox the boxes are first replaced by the measured ones; hires_bbox may be null
// when calc_bbox is 0. Returns 0, -1, or Ghostscript's non-zero exit code (reported).
int make_preview_file(Doc* doc, OPT& opt, int page, const char* preview, const char* device,
                      float dpi, CDSCBBOX* bbox, CDSCFBBOX* hires_bbox, int calc_bbox);

// Renders page at opt.dpi_render, reads the BMP or PNM back and scales it down to opt.dpi.
// Returns the image (released with bitmap_image_free) or null. meanwhile, when set, may be
// called once while Ghostscript renders (the boxes are final then); it is not called when the
// render is not read as it is made, or does not start. prepack, when set, may receive the
// image's rows packed for a whole-image TIFF 6 PackBits preview while they are read (see
// tiff_prepack_new); it is for the image returned only.
struct TiffPrepack;
IMAGE* make_preview_image(Doc* doc, OPT& opt, int page, const char* device, CDSCBBOX* bbox,
                          CDSCFBBOX* hires_bbox, int calc_bbox,
                          const std::function<void()>& meanwhile = {},
                          std::unique_ptr<TiffPrepack>* prepack = nullptr);
