// The raster device size for a page box at a resolution, shared by previews, bitmaps and the
// DCS 2.0 composite.
#include <climits>
#include <cmath>
#include <cstdio>

#include "cli/render.h"
#include "dsc/dsc.h"

namespace {

// Pixels for a length in points: truncated after adding a half, and false when that is not
// a usable device size (below one pixel, beyond int, or not a number at all).
bool device_pixels(double points, float dpi, int* pixels) {
    double v = points * static_cast<double>(dpi) / 72.0 + 0.5;
    bool representable = v >= 0.0 && v < static_cast<double>(INT_MAX) + 1.0; // false for NaN
    *pixels = representable ? static_cast<int>(v) : 0;
    return representable && v >= 1.0;
}

// The translation that moves a box corner to the origin. The arithmetic alone can give
// negative zero (compilers may turn 0 - x into -x), which would be logged as "-0.000000".
float origin_offset(double corner) {
    auto v = static_cast<float>(-corner);
    return v == 0.0f ? 0.0f : v;
}

} // namespace

int calc_device_size(float dpi, const CDSCBBOX* bbox, const CDSCFBBOX* hires_bbox, int* width,
                     int* height, float* xoffset, float* yoffset) {
    CDSCBBOX box = bbox ? *bbox : CDSCBBOX{0, 0, 0, 0};
    CDSCFBBOX fbox = hires_bbox ? *hires_bbox : CDSCFBBOX{0, 0, 0, 0};
    bool invalid = !(box.urx > box.llx && box.ury > box.lly);
    if (fbox.fllx > fbox.furx || fbox.flly > fbox.fury)
        invalid = true;
    bool fine_usable = fbox.fllx < fbox.furx && fbox.flly < fbox.fury;
    bool sized;
    if (fine_usable) {
        sized = device_pixels(static_cast<double>(fbox.furx) - fbox.fllx, dpi, width);
        sized = device_pixels(static_cast<double>(fbox.fury) - fbox.flly, dpi, height) && sized;
        *xoffset = origin_offset(fbox.fllx);
        *yoffset = origin_offset(fbox.flly);
    } else {
        sized = device_pixels(static_cast<double>(box.urx) - box.llx, dpi, width);
        sized = device_pixels(static_cast<double>(box.ury) - box.lly, dpi, height) && sized;
        *xoffset = origin_offset(box.llx);
        *yoffset = origin_offset(box.lly);
    }
    return (invalid || !sized) ? -1 : 0;
}

void gs_command_add_page_offset(GS_COMMAND& cmd, double x, double y) {
    char text[512];
    std::snprintf(text, sizeof text,
                  " -c \"<< /PageOffset %f %f matrix defaultmatrix dtransform"
                  " currentpagedevice /HWResolution get aload pop 3 -1 roll exch div 72 mul"
                  " 3 1 roll div 72 mul exch 2 array astore >> setpagedevice\" -f ",
                  x, y);
    gs_command_add(cmd, text);
}
