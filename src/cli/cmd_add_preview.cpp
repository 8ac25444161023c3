// --add-*-preview: decides the page box, renders the first page where the container needs a
// picture, and hands image and boxes to the writer of the chosen container.
#include "app/app.h"
#include "app/output.h"
#include "bitmap/bitmap_read.h"
#include "bitmap/tiff.h"
#include "cli/commands.h"
#include "cli/gs.h"
#include "cli/render.h"
#include "doc/doc.h"
#include "dsc/dsc.h"
#include "eps/preview_epsi.h"
#include "eps/preview_pict.h"
#include "eps/preview_tiff.h"
#include "eps/preview_wmf.h"

namespace {

const char* preview_device(const OPT& opt) {
    if (opt.cmd == CMD_TIFF4)
        return "bmpmono"; // a TIFF 4 preview is black and white whatever --device says
    if (opt.device[0])
        return opt.device;
    if (opt.cmd == CMD_INTERCHANGE)
        return "bmpmono";
    return "bmp16m";
}

// --add-tiff-preview: Ghostscript writes the TIFF (or metafile) itself at --dpi.
int add_device_preview(Doc* doc, OPT& opt, const char* device, CDSCBBOX* bbox, CDSCFBBOX* hires) {
    char name[TEMP_NAME_MAX] = {};
    if (temp_file_create(doc->app, name, sizeof name) != 0) {
        app_csmsgf(doc->app, "Can't create temporary tiff file \"%s\"\n", name);
        return -1;
    }
    int code = make_preview_file(doc, opt, 0, name, device, opt.dpi, bbox, hires, opt.bbox);
    if (code == 0 && app_output_time().fixed) {
        // Ghostscript dates its TIFF by the clock; the one fixed date goes in instead.
        char date[20];
        tiff_date_time(date);
        tiff_replace_date_time(name, date);
    }
    if (code == 0)
        code = make_eps_user(doc, name, opt.doseps_reverse, opt.output);
    remove_temp(name);
    return code;
}

// The user's preview file: a BMP, PNM or PNG becomes an image for the TIFF writer; a TIFF
// keeps its bytes once libtiff has read it; anything else is left to the writer, which takes
// metafiles. -1 after the reader's reason.
int user_bitmap(Doc* doc, const char* name, ImagePtr* img) {
    const BITMAP_KIND kind = bitmap_file_kind(name);
    if (kind == BITMAP_NONE || kind == BITMAP_JPEG)
        return 0;
    BitmapWhy why;
    if (kind == BITMAP_TIFF) {
        if (ImagePtr(tifffile_to_image(name, &why)))
            return 0; // readable: its own bytes go in
    } else {
        *img = bitmap_file_to_image(name, nullptr, &why);
        if (*img)
            return 0;
    }
    bitmap_report_refused(doc->app, name, kind, why);
    return -1;
}

int call_writer(Doc* doc, OPT& opt, IMAGE* img, CDSCBBOX devbbox, const CDSCBBOX* bbox,
                const CDSCFBBOX* hires) {
    const float dpi = opt.dpi;
    switch (opt.cmd) {
    case CMD_TIFF4:
        return make_eps_tiff(doc, img, devbbox, bbox, hires, dpi, dpi, 1, 0, opt.doseps_reverse,
                             opt.output);
    case CMD_TIFF6U:
        return make_eps_tiff(doc, img, devbbox, bbox, hires, dpi, dpi, 0, 0, opt.doseps_reverse,
                             opt.output);
    case CMD_TIFF6P:
        return make_eps_tiff(doc, img, devbbox, bbox, hires, dpi, dpi, 0, 1, opt.doseps_reverse,
                             opt.output);
    case CMD_USER:
        if (img)
            return make_eps_tiff(doc, img, devbbox, bbox, hires, dpi, dpi, 0, 1, opt.doseps_reverse,
                                 opt.output);
        return make_eps_user(doc, opt.user_preview, opt.doseps_reverse, opt.output);
    case CMD_INTERCHANGE:
        return make_eps_interchange(doc, img, devbbox, bbox, hires, opt.output);
    case CMD_WMF:
        return make_eps_metafile(doc, img, devbbox, bbox, hires, dpi, dpi, opt.doseps_reverse,
                                 opt.output);
    case CMD_PICT:
        return make_eps_pict(doc, img, bbox, hires, dpi, dpi, opt.mac_type, opt.output);
    default:
        break;
    }
    return -1;
}

} // namespace

int ombrask_add_preview(Doc* doc, OPT& opt) {
    if (opt.cmd < CMD_TIFF4 || opt.cmd > CMD_USER)
        return 0;
    const CDSC* dsc = doc->dsc;
    const char* device = preview_device(opt);

    CDSCBBOX bbox{0, 0, 0, 0};
    if (dsc && dsc->bbox)
        bbox = *dsc->bbox;
    else
        opt.bbox = 1; // no declared box: measure it whatever the command
    CDSCFBBOX hires{0, 0, 0, 0};
    const CDSCFBBOX* pass_hires = nullptr;
    if (dsc && dsc->hires_bbox) {
        hires = *dsc->hires_bbox;
        pass_hires = &hires;
    }

    if (opt.cmd == CMD_TIFF)
        return add_device_preview(doc, opt, device, &bbox, &hires);

    ImagePtr img;
    if (opt.cmd == CMD_USER) {
        if (user_bitmap(doc, opt.user_preview, &img) != 0)
            return -1;
    } else {
        img.reset(make_preview_image(doc, opt, 0, device, &bbox, &hires, opt.bbox));
        if (!img) {
            app_csmsgf(doc->app, "Couldn't make preview image\n");
            return -1;
        }
        if (hires.fllx < hires.furx && hires.flly < hires.fury)
            pass_hires = &hires;
    }

    CDSCBBOX devbbox{0, 0, 595, 842};
    if (img) {
        devbbox.urx = static_cast<int>(img->width);
        devbbox.ury = static_cast<int>(img->height);
    }
    return call_writer(doc, opt, img.get(), devbbox, &bbox, pass_hires);
}
