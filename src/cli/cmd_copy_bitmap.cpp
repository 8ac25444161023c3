// --copy of a bitmap file: the picture as an EPS image, sized by --dpi; a JPEG keeps its own
// compressed data.
#include <climits>
#include <cmath>

#include "app/app.h"
#include "app/output.h"
#include "bitmap/bitmap_read.h"
#include "cli/commands.h"
#include "doc/doc.h"
#include "image/image_eps.h"

namespace {

// The page of a width x height picture at --dpi; false after a message when there is none.
bool page_at_dpi(Tallix* app, const OPT& opt, uint32_t width, uint32_t height, EPS_PAGE* page) {
    // The page size divides by the resolution ("--dpi abc" reads as 0).
    if (!(opt.dpi > 0.0f) || !std::isfinite(opt.dpi)) {
        debug |= DEBUG_CONSOLE;
        app_csmsgf(app, "Resolution must be greater than 0 dpi to copy a bitmap (--dpi %g)\n",
                   static_cast<double>(opt.dpi));
        return false;
    }
    double w = width * 72.0 / opt.dpi;
    double h = height * 72.0 / opt.dpi;
    if (w + 0.999 >= static_cast<double>(INT_MAX) || h + 0.999 >= static_cast<double>(INT_MAX)) {
        debug |= DEBUG_CONSOLE;
        app_csmsgf(app, "Resolution %g dpi makes the bitmap too large for a bounding box\n",
                   static_cast<double>(opt.dpi));
        return false;
    }
    *page = EPS_PAGE{0,    0,    static_cast<int>(w + 0.999), static_cast<int>(h + 0.999),
                     0.0f, 0.0f, static_cast<float>(w),       static_cast<float>(h)};
    return true;
}

// Writes the output with write(file); removes it when that fails.
template <typename Write> int write_output(Tallix* app, const OPT& opt, Write write) {
    OutputFile out;
    if (!output_open(app, out, opt.output)) {
        app_msgf(app, "Failed to open \"%s\" for writing\n", opt.output);
        return -1;
    }
    int code = write(out.file);
    if (code != 0) {
        output_abort(out);
        return code;
    }
    return output_commit(app, out);
}

// A JPEG goes into the EPS as it is, under the DCTDecode filter.
int copy_jpeg(Doc* doc, OPT& opt) {
    Tallix* app = doc->app;
    JPEG_FILE jpeg;
    BitmapWhy why;
    if (jpegfile_read(doc_name(doc), &jpeg, &why) != 0) {
        bitmap_report_refused(app, doc_name(doc), BITMAP_JPEG, why);
        return -1;
    }
    EPS_PAGE page;
    if (!page_at_dpi(app, opt, jpeg.width, jpeg.height, &page))
        return -1;
    const DCT_IMAGE dct{jpeg.width,    jpeg.height,      jpeg.components,
                        jpeg.inverted, jpeg.progressive, jpeg.data};
    return write_output(app, opt,
                        [&](GFile* f) { return dct_to_eps(f, dct, page, opt.image_encode); });
}

} // namespace

int ombrask_copy_bitmap(Doc* doc, OPT& opt) {
    Tallix* app = doc->app;
    if (bitmap_file_kind(doc_name(doc)) == BITMAP_JPEG)
        return copy_jpeg(doc, opt);
    BITMAP_KIND kind = BITMAP_NONE;
    BitmapWhy why;
    ImagePtr img = bitmap_file_to_image(doc_name(doc), &kind, &why);
    if (!img) {
        bitmap_report_refused(app, doc_name(doc), kind, why);
        return -1;
    }
    EPS_PAGE page;
    if (!page_at_dpi(app, opt, img->width, img->height, &page))
        return -1;
    return write_output(app, opt, [&](GFile* f) {
        return image_to_eps(f, img.get(), page.llx, page.lly, page.urx, page.ury, page.fllx,
                            page.flly, page.furx, page.fury, opt.image_encode, opt.image_compress);
    });
}
