// Page rendering: the device sizing rule, one page rendered by Ghostscript into a file, and
// the rendered file read back and scaled to the preview resolution.
#include <climits>
#include <cmath>
#include <cstdio>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "app/app.h"
#include "app/gfile.h"
#include "app/limits.h"
#include "app/output.h"
#include "bitmap/bitmap_read.h"
#include "bitmap/tiff.h"
#include "cli/gs.h"
#include "cli/render.h"
#include "doc/doc.h"
#include "dsc/dsc.h"
#include "eps/copy.h"

namespace {

// Bytes per pixel image_down_scale writes for a destination of this format.
uint32_t scaled_bytes_per_pixel(uint32_t format) {
    uint32_t model = format & IMAGE_COLOUR_MASK;
    if (model == IMAGE_CMYK || (model == IMAGE_RGB && (format & IMAGE_ALPHA_MASK) != 0))
        return 4;
    if (model == IMAGE_RGB)
        return 3;
    return 1;
}

// The rendered image at the preview size, or null when it cannot be made.
IMAGE* scale_to_preview(OPT& opt, const IMAGE* rendered, const CDSCBBOX* bbox,
                        const CDSCFBBOX* hires_bbox) {
    int width = 0;
    int height = 0;
    float xoffset = 0;
    float yoffset = 0;
    calc_device_size(opt.dpi, bbox, hires_bbox, &width, &height, &xoffset, &yoffset);
    if (width <= 0 || height <= 0)
        return nullptr;
    uint32_t format = rendered->format;
    // The down-scaler cannot write 1-bit pixels: a bitonal page is averaged into 8-bit grey
    // rather than handed back at the rendering size.
    if ((format & IMAGE_DEPTH_MASK) == IMAGE_DEPTH_1)
        format = IMAGE_GREY | IMAGE_DEPTH_8 | (format & (IMAGE_BOTTOMFIRST | IMAGE_LITTLEENDIAN));
    uint64_t raster = static_cast<uint64_t>(width) * scaled_bytes_per_pixel(format);
    if (raster > UINT32_MAX)
        return nullptr;
    IMAGE* img = image_new(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                           static_cast<uint32_t>(raster), format);
    if (!img)
        return nullptr;
    if (image_down_scale(img, rendered) != 0) {
        bitmap_image_free(img);
        return nullptr;
    }
    return img;
}

// Writes the page wrapped for rendering into a new temporary file.
int write_page_file(Doc* doc, int page, TempName& name) {
    GFile* f = app_temp_gfile(doc->app, name.name, sizeof name.name);
    if (!f) {
        app_csmsgf(doc->app, "Can't create temporary ps file \"%s\"\n", name.name);
        return -1;
    }
    int code = copy_page_temp(doc, f, page);
    // A short write (full disk) would hand Ghostscript a cut page.
    if (gfile_close(f) != 0)
        code = -1;
    if (code != 0) {
        name.remove();
        return -1;
    }
    return 0;
}

// The media of page (from 0): its own %%PageMedia, the document's default, its only
// %%DocumentMedia, or US Letter, the interpreter's usual page.
CDSCBBOX page_media_box(const CDSC* dsc, int page) {
    const CDSCMEDIA* media = nullptr;
    if (dsc && page >= 0 && static_cast<unsigned int>(page) < dsc->page_count)
        media = dsc->page[page].media;
    if (!media && dsc)
        media = dsc->page_media;
    if (!media && dsc && dsc->media_count >= 1)
        media = dsc->media[0];
    CDSCBBOX box{0, 0, 612, 792};
    if (media && media->width >= 1 && media->height >= 1 && media->width < 1e6f &&
        media->height < 1e6f) {
        box.urx = static_cast<int>(std::lround(media->width));
        box.ury = static_cast<int>(std::lround(media->height));
    }
    return box;
}

// Where a render goes: a file (empty: standard output), or with pipe a FIFO of that name whose
// bytes go to the reader while Ghostscript runs. A temporary render's bytes count against the
// disk limit, whichever way they come back.
struct RenderTarget {
    const char* file = nullptr;
    const PipeReader* pipe = nullptr;
    const std::function<void()>* meanwhile = nullptr; // called while a piped render runs
    bool temporary = false;
};

// The render of make_preview_file and make_preview_image.
int render_page(Doc* doc, OPT& opt, int page, const RenderTarget& target, const char* device,
                float dpi, CDSCBBOX* bbox, CDSCFBBOX* hires_bbox, int calc_bbox) {
    const char* preview = target.file;
    Tallix* app = doc->app;
    TempName page_file;
    if (write_page_file(doc, page, page_file) != 0)
        return -1;
    const char* pagename = page_file.name;

    CDSCFBBOX measured_hires{0, 0, 0, 0};
    if (!hires_bbox)
        hires_bbox = &measured_hires;
    int code = 0;
    if (calc_bbox)
        code = calculate_bbox(doc, opt, pagename, bbox, hires_bbox);
    // A document without a box whose page has no marks is rendered at its media size; one
    // without pages or media (an empty file) has no page to show and keeps failing.
    const CDSC* dsc = doc->dsc;
    const bool has_pages = dsc && (dsc->page_count > 0 || dsc->media_count > 0);
    if (calc_bbox && code == 0 && has_pages && !dsc->bbox && bbox->urx <= bbox->llx) {
        *bbox = page_media_box(doc->dsc, page);
        *hires_bbox = CDSCFBBOX{0, 0, 0, 0};
    }
    int width = 0;
    int height = 0;
    float xoffset = 0;
    float yoffset = 0;
    if (code == 0)
        code = calc_device_size(dpi, bbox, hires_bbox, &width, &height, &xoffset, &yoffset);
    if (code != 0) {
        app_csmsgf(app, "BoundingBox is invalid\n");
        return -1;
    }
    // Refused before Ghostscript allocates or writes anything. The bytes of a temporary render
    // are estimated at four per pixel, as much as any device the renders use writes.
    const auto pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (limit_check_area(static_cast<uint64_t>(width), static_cast<uint64_t>(height),
                         "Rendered page") != 0 ||
        (target.temporary && limit_charge_disk(4 * pixels, "Rendered page") != 0))
        return -1;

    char numbers[128];
    GS_COMMAND cmd;
    gs_command_start(cmd, opt);
    gs_command_add(cmd, " ");
    gs_command_add(cmd, opt.quiet ? "-dQUIET" : "");
    gs_command_add(cmd, " -dNOPAUSE -dBATCH -dFIXEDMEDIA -dFIXEDRESOLUTION -sDEVICE=");
    // The device name is one argument whatever it holds.
    gs_command_add_literal(cmd, device);
    gs_command_add(cmd, " -sOutputFile=");
    gs_command_add_quoted(cmd, gs_output_name((preview && preview[0]) ? preview : "-"));
    std::snprintf(numbers, sizeof numbers, " -r%g -g%dx%d ", static_cast<double>(dpi), width,
                  height);
    gs_command_add(cmd, numbers);
    gs_command_add_args(cmd, opt.gsargs);
    gs_command_add_page_offset(cmd, xoffset, yoffset);
    gs_command_add_quoted(cmd, pagename);
    gs_command_finish(cmd);
    gs_log_command(app, opt, cmd);

    if (target.pipe)
        code = exec_program_reading(cmd, preview, *target.pipe,
                                    target.meanwhile ? *target.meanwhile : nullptr);
    else
        code = exec_program(cmd, -1, -1, -1, nullptr, nullptr, nullptr);
    if (code == GS_NOT_STARTED)
        gs_report_not_started(app, cmd);
    else if (code != 0)
        app_csmsgf(app, "Ghostscript failed to create preview image\n");
    return code;
}

// Whether the render can come back through a FIFO: a BMP device, whose writer never seeks, no
// --gs-args that could choose another device or output, and no --debug, which keeps the file.
bool render_through_pipe(const OPT& opt, const char* device) {
    std::string_view args = opt.gsargs;
    return (debug & DEBUG_TRACE) == 0 && std::string_view(device).starts_with("bmp") &&
           args.find("DEVICE") == std::string_view::npos &&
           args.find("OutputFile") == std::string_view::npos;
}

// The bytes of a piped render: a BMP is read as it arrives; anything else (or a BMP whose
// headers are too long to hold) goes to a temporary file and through the one entry for bitmap
// files, as a render into a file would.
struct PipedBitmap {
    Tallix* app;
    BmpStream bmp;
    std::unique_ptr<TiffPrepack>* prepack = nullptr; // rows also packed into this, when set
    bool spooling = false;
    bool sniffed = false;
    bool failed = false;
    TempName spool_name;
    GFilePtr spool;

    explicit PipedBitmap(Tallix* a) : app(a) {}

    bool spool_bytes(std::span<const unsigned char> bytes) {
        if (!spool) {
            GFile* f = app_temp_gfile(app, spool_name.name, sizeof spool_name.name);
            if (!f) {
                failed = true;
                return false;
            }
            // Charged with the render before it began.
            f->m_temp = false;
            spool.reset(f);
        }
        if (gfile_write(spool.get(), bytes.data(), bytes.size()) != bytes.size()) {
            failed = true;
            return false;
        }
        return true;
    }

    bool take(std::span<const unsigned char> bytes) {
        if (!sniffed) {
            sniffed = true;
            spooling = bytes[0] != 'B';
        }
        if (spooling)
            return spool_bytes(bytes);
        const bool more = bmp.feed(bytes);
        pack_new_rows();
        if (more)
            return true;
        if (!bmp.deferred())
            return false;
        spooling = true;
        return spool_bytes(bmp.kept());
    }

    // The rows stored since the last piece go into the TIFF pack while Ghostscript still works.
    void pack_new_rows() {
        if (!prepack || !bmp.image())
            return;
        if (!*prepack)
            *prepack = tiff_prepack_new(bmp.image());
        if (!*prepack)
            return;
        TiffPrepack& pre = **prepack;
        while (pre.rows < bmp.rows_stored() && !pre.failed)
            tiff_prepack_row(pre, pre.rows);
    }

    ImagePtr finish() {
        if (failed)
            return nullptr;
        if (!spooling)
            return sniffed ? bmp.finish() : nullptr;
        if (!spool || gfile_close(spool.release()) != 0)
            return nullptr;
        return bitmap_file_to_image(spool_name.name);
    }
};

} // namespace

int make_preview_file(Doc* doc, OPT& opt, int page, const char* preview, const char* device,
                      float dpi, CDSCBBOX* bbox, CDSCFBBOX* hires_bbox, int calc_bbox) {
    RenderTarget target;
    target.file = preview;
    return render_page(doc, opt, page, target, device, dpi, bbox, hires_bbox, calc_bbox);
}

IMAGE* make_preview_image(Doc* doc, OPT& opt, int page, const char* device, CDSCBBOX* bbox,
                          CDSCFBBOX* hires_bbox, int calc_bbox,
                          const std::function<void()>& meanwhile,
                          std::unique_ptr<TiffPrepack>* prepack) {
    TempName name;
    if (!name.create(doc->app)) {
        app_csmsgf(doc->app, "Can't create temporary bitmap file \"%s\"\n", name.name);
        return nullptr;
    }
    CDSCFBBOX no_hires{0, 0, 0, 0};
    if (!hires_bbox)
        hires_bbox = &no_hires;
    ImagePtr img;
    RenderTarget target;
    target.file = name.name;
    target.temporary = true;
    target.meanwhile = &meanwhile;
    // The reserved name becomes a FIFO in the private directory, where nobody else can reach
    // it; a system without FIFOs renders into the file.
    if (render_through_pipe(opt, device) && unlink(name.name) == 0 &&
        mkfifo(name.name, 0600) == 0) {
        PipedBitmap piped(doc->app);
        // A pack of the render's own rows; a scaled image is packed by the writer.
        if (opt.dpi_render == opt.dpi)
            piped.prepack = prepack;
        const PipeReader reader = [&piped](std::span<const unsigned char> bytes) {
            return piped.take(bytes);
        };
        target.pipe = &reader;
        if (render_page(doc, opt, page, target, device, opt.dpi_render, bbox, hires_bbox,
                        calc_bbox) == 0)
            img = piped.finish();
    } else if (render_page(doc, opt, page, target, device, opt.dpi_render, bbox, hires_bbox,
                           calc_bbox) == 0) {
        img = bitmap_file_to_image(name.name);
    }
    if (img && opt.dpi_render != opt.dpi) {
        if (IMAGE* scaled = scale_to_preview(opt, img.get(), bbox, hires_bbox))
            img.reset(scaled);
    }
    return img.release();
}
