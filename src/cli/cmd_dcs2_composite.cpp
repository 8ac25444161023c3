// --replace-composite: every separation rendered grey by Ghostscript, added as ink of its
// colour to one CMYK image, and that image written as the new composite EPS.
#include <memory>

#include "app/app.h"
#include "bitmap/bitmap_read.h"
#include "cli/commands.h"
#include "cli/render.h"
#include "dcs2/dcs2.h"
#include "doc/doc.h"
#include "dsc/dsc.h"
#include "image/image.h"
#include "image/image_eps.h"

namespace {

// The separation's ink: the document's colour comments or process names, overridden by the
// custom colours file. False when neither knows the name.
bool separation_cmyk(Doc* doc, OPT& opt, const char* name, float v[4]) {
    bool known = colour_to_cmyk(doc->dsc, name, &v[0], &v[1], &v[2], &v[3]) == 0;
    if (const CUSTOM_COLOUR* cc = custom_colours_find(opt.colours, name)) {
        known = true;
        if (cc->type == CUSTOM_RGB) {
            rgb_to_cmyk(cc->red, cc->green, cc->blue, &v[0], &v[1], &v[2], &v[3]);
        } else {
            v[0] = cc->cyan;
            v[1] = cc->magenta;
            v[2] = cc->yellow;
            v[3] = cc->black;
        }
    }
    return known;
}

// Renders separation i and adds it to the composite. Returns 0 (also for a blank separation,
// which is not rendered) or -1 after reporting.
int merge_separation(Doc* doc, OPT& opt, IMAGE* image, unsigned int i, CDSCBBOX& bbox,
                     CDSCFBBOX& hires) {
    Tallix* app = doc->app;
    const char* name = doc->dsc->page[i].label;
    if (name == nullptr) {
        app_msgf(app, "Page %u doesn't have a label\n", i);
        return -1;
    }
    float v[4] = {0, 0, 0, 0};
    if (!separation_cmyk(doc, opt, name, v)) {
        app_msgf(app, "Unrecognised colour (%s)\n", name);
        return -1;
    }
    if (v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0) {
        if (!opt.quiet)
            app_msgf(app, "Skipping blank separation %s\n", name);
        return 0;
    }
    if (!opt.quiet)
        app_msgf(app, "Creating image from separation %s\n", name);
    ImagePtr layer(make_preview_image(doc, opt, static_cast<int>(i), "bmpgray", &bbox, &hires, 0));
    if (!layer) {
        app_msgf(app, "Failed to make image for separation (%s)\n", name);
        return -1;
    }
    if (!opt.quiet)
        app_msgf(app, "Merging separation %g %g %g %g  %s\n", static_cast<double>(v[0]),
                 static_cast<double>(v[1]), static_cast<double>(v[2]), static_cast<double>(v[3]),
                 name);
    if (image_merge_cmyk(image, layer.get(), v[0], v[1], v[2], v[3]) != 0) {
        app_msgf(app, "Failed to merge separation (%s)\n", name);
        return -1;
    }
    return 0;
}

} // namespace

int ombrask_dcs2_composite(Doc* doc, OPT& opt, GFile* compfile) {
    CDSC* dsc = doc->dsc;
    if (dsc == nullptr || dsc->dcs2 == nullptr || dsc->bbox == nullptr)
        return -1;
    CDSCBBOX bbox = *dsc->bbox;
    CDSCFBBOX hires = dsc->hires_bbox ? *dsc->hires_bbox : CDSCFBBOX{0, 0, 0, 0};
    int width = 0, height = 0;
    float xoffset = 0, yoffset = 0;
    if (calc_device_size(opt.dpi, &bbox, &hires, &width, &height, &xoffset, &yoffset) != 0) {
        app_csmsgf(doc->app, "BoundingBox is invalid\n");
        return -1;
    }
    const uint64_t raster = 4ULL * static_cast<uint64_t>(width);
    if (raster > UINT32_MAX)
        return -1;
    ImagePtr image(image_new(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                             static_cast<uint32_t>(raster), IMAGE_CMYK | IMAGE_DEPTH_8));
    if (!image)
        return -1;
    for (unsigned int i = 1; i < dsc->page_count; i++)
        if (merge_separation(doc, opt, image.get(), i, bbox, hires) != 0)
            return -1;
    if (!opt.quiet)
        app_msgf(doc->app, "Writing composite as EPS\n");
    return image_to_eps(compfile, image.get(), bbox.llx, bbox.lly, bbox.urx, bbox.ury, hires.fllx,
                        hires.flly, hires.furx, hires.fury, opt.image_encode, opt.image_compress);
}
