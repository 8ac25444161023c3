// --add-*-preview: decides the page box, renders the first page where the container needs a
// picture, and hands image and boxes to the writer of the chosen container. Every preview
// command is one row of the table below; the option parser and the driver read it too.
#include <cstring>
#include <functional>
#include <memory>

#include "app/app.h"
#include "app/output.h"
#include "bitmap/bitmap_read.h"
#include "bitmap/tiff.h"
#include "cli/commands.h"
#include "cli/gs.h"
#include "cli/render.h"
#include "doc/doc.h"
#include "dsc/dsc.h"
#include "eps/doseps.h"
#include "eps/preview_epsi.h"
#include "eps/preview_pict.h"
#include "eps/preview_tiff.h"
#include "eps/preview_wmf.h"

namespace {

int write_tiff(Doc* doc, const OPT& opt, const PreviewInput& in, int tiff4, int packbits) {
    return make_eps_tiff(doc, in.img, in.devbbox, in.bbox, in.hires, opt.dpi, opt.dpi, tiff4,
                         packbits, opt.doseps_reverse, opt.output, in.start, in.prepack);
}

// The TIFF writers of rendered previews, whose DOS EPS file is begun while Ghostscript renders.
bool begins_during_render(const PreviewCommand& p) {
    return p.source == PreviewSource::render &&
           (p.cmd == CMD_TIFF4 || p.cmd == CMD_TIFF6U || p.cmd == CMD_TIFF6P);
}

constexpr PreviewCommand preview_table[] = {
    {CMD_TIFF4, "--add-tiff4-preview", "-t4", "bmpmono", true, true, PreviewSource::render,
     [](Doc* d, const OPT& o, const PreviewInput& in) { return write_tiff(d, o, in, 1, 0); }},
    {CMD_TIFF6U, "--add-tiff6u-preview", "-t6u", "bmp16m", false, true, PreviewSource::render,
     [](Doc* d, const OPT& o, const PreviewInput& in) { return write_tiff(d, o, in, 0, 0); }},
    {CMD_TIFF6P, "--add-tiff6p-preview", "-t6p", "bmp16m", false, true, PreviewSource::render,
     [](Doc* d, const OPT& o, const PreviewInput& in) { return write_tiff(d, o, in, 0, 1); }},
    // Ghostscript writes the preview file itself; --device must name its device.
    {CMD_TIFF, "--add-tiff-preview", "-tg", nullptr, false, false, PreviewSource::device_file,
     [](Doc* d, const OPT& o, const PreviewInput& in) {
         return make_eps_user(d, in.file, o.doseps_reverse, o.output);
     }},
    {CMD_INTERCHANGE, "--add-interchange-preview", "-i", "bmpmono", false, true,
     PreviewSource::render,
     [](Doc* d, const OPT& o, const PreviewInput& in) {
         return make_eps_interchange(d, in.img, in.devbbox, in.bbox, in.hires, o.output);
     }},
    {CMD_WMF, "--add-metafile-preview", "-w", "bmp16m", false, true, PreviewSource::render,
     [](Doc* d, const OPT& o, const PreviewInput& in) {
         return make_eps_metafile(d, in.img, in.devbbox, in.bbox, in.hires, o.dpi, o.dpi,
                                  o.doseps_reverse, o.output);
     }},
    {CMD_PICT, "--add-pict-preview", nullptr, "bmp16m", false, false, PreviewSource::render,
     [](Doc* d, const OPT& o, const PreviewInput& in) {
         return make_eps_pict(d, in.img, in.bbox, in.hires, o.dpi, o.dpi, o.mac_type, o.output);
     }},
    // A bitmap the readers accept becomes a TIFF preview; anything else is packed as it is.
    {CMD_USER, "--add-user-preview", nullptr, nullptr, false, false, PreviewSource::user_file,
     [](Doc* d, const OPT& o, const PreviewInput& in) {
         if (in.img)
             return write_tiff(d, o, in, 0, 1);
         return make_eps_user(d, in.file, o.doseps_reverse, o.output);
     }},
};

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

// The device of the render, or null when --device must give one and did not.
const char* preview_device(const PreviewCommand& p, const OPT& opt) {
    if (p.device_fixed || opt.device[0] == '\0')
        return p.device;
    return opt.device;
}

// Ghostscript writes the preview into a temporary file, packed as a user preview would be.
int add_device_preview(Doc* doc, OPT& opt, const PreviewCommand& p, const char* device,
                       CDSCBBOX* bbox, CDSCFBBOX* hires) {
    TempName name;
    if (!name.create(doc->app)) {
        app_csmsgf(doc->app, "Can't create temporary tiff file \"%s\"\n", name.name);
        return -1;
    }
    int code = make_preview_file(doc, opt, 0, name.name, device, opt.dpi, bbox, hires, opt.bbox);
    if (code == 0 && app_output_time().fixed) {
        // Ghostscript dates its TIFF by the clock; the one fixed date goes in instead.
        char date[20];
        tiff_date_time(date);
        tiff_replace_date_time(name.name, date);
    }
    if (code == 0) {
        // Any device's output would otherwise be refused as a user preview file.
        unsigned char head[4] = {};
        size_t got = 0;
        if (GFilePtr f{gfile_open(name.name, GFILE_READ)})
            got = gfile_read(f.get(), head, sizeof head);
        if (classify_preview(head, got) != PREVIEW_TIFF) {
            if (std::strncmp(device, "tiff", 4) == 0)
                app_csmsgf(doc->app, "Ghostscript device \"%s\" did not write TIFF\n", device);
            else
                app_csmsgf(doc->app,
                           "Ghostscript device \"%s\" did not write TIFF: %s needs a TIFF "
                           "device, such as tiffg4, tiff24nc or tiff32nc\n",
                           device, p.long_form);
            return -1;
        }
    }
    if (code == 0) {
        PreviewInput in;
        in.file = name.name;
        code = p.write(doc, opt, in);
    }
    return code;
}

} // namespace

std::span<const PreviewCommand> preview_commands() {
    return preview_table;
}

const PreviewCommand* preview_command(CMD cmd) {
    for (const PreviewCommand& p : preview_table)
        if (p.cmd == cmd)
            return &p;
    return nullptr;
}

int ombrask_add_preview(Doc* doc, OPT& opt) {
    const PreviewCommand* p = preview_command(opt.cmd);
    if (p == nullptr) {
        app_csmsgf(doc->app, "Not a preview command\n");
        return -1;
    }
    const CDSC* dsc = doc->dsc;
    const char* device = preview_device(*p, opt);
    if (device == nullptr && p->source != PreviewSource::user_file) {
        app_csmsgf(doc->app, "%s requires a device to be specified with --device\n", p->long_form);
        return -1;
    }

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

    if (p->source == PreviewSource::device_file)
        return add_device_preview(doc, opt, *p, device, &bbox, &hires);

    ImagePtr img;
    DosEpsStart start;
    std::unique_ptr<TiffPrepack> prepack;
    const auto usable_hires = [&hires, pass_hires]() {
        return (hires.fllx < hires.furx && hires.flly < hires.fury) ? &hires : pass_hires;
    };
    if (p->source == PreviewSource::user_file) {
        if (user_bitmap(doc, opt.user_preview, &img) != 0)
            return -1;
    } else {
        // The PostScript goes into the output while Ghostscript renders, with the boxes that
        // are final by then.
        std::function<void()> meanwhile;
        if (begins_during_render(*p))
            meanwhile = [&] {
                make_eps_tiff_begin(start, doc, &bbox, usable_hires(), opt.doseps_reverse,
                                    opt.output);
            };
        img.reset(make_preview_image(doc, opt, 0, device, &bbox, &hires, opt.bbox, meanwhile,
                                     p->cmd == CMD_TIFF6P ? &prepack : nullptr));
        if (!img) {
            app_csmsgf(doc->app, "Couldn't make preview image\n");
            return -1;
        }
        pass_hires = usable_hires();
    }

    PreviewInput in;
    in.img = img.get();
    in.devbbox = CDSCBBOX{0, 0, 595, 842};
    if (img) {
        in.devbbox.urx = static_cast<int>(img->width);
        in.devbbox.ury = static_cast<int>(img->height);
    }
    in.bbox = &bbox;
    in.hires = pass_hires;
    in.file = opt.user_preview;
    in.start = &start;
    in.prepack = prepack.get();
    return p->write(doc, opt, in);
}
