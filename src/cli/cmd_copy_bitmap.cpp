// --copy of a bitmap file: the picture as an EPS image, sized by --dpi.
#include <climits>
#include <cmath>

#include "app/app.h"
#include "app/output.h"
#include "bitmap/bitmap_read.h"
#include "cli/commands.h"
#include "doc/doc.h"
#include "image/image_eps.h"

int ombrask_copy_bitmap(Doc* doc, OPT& opt) {
    Tallix* app = doc->app;
    BITMAP_KIND kind = BITMAP_NONE;
    BitmapWhy why;
    ImagePtr img = bitmap_file_to_image(doc_name(doc), &kind, &why);
    if (!img) {
        bitmap_report_refused(app, doc_name(doc), kind, why);
        return -1;
    }

    // The page size divides by the resolution ("--dpi abc" reads as 0).
    if (!(opt.dpi > 0.0f) || !std::isfinite(opt.dpi)) {
        debug |= DEBUG_CONSOLE;
        app_csmsgf(app, "Resolution must be greater than 0 dpi to copy a bitmap (--dpi %g)\n",
                   static_cast<double>(opt.dpi));
        return -1;
    }
    double w = img->width * 72.0 / opt.dpi;
    double h = img->height * 72.0 / opt.dpi;
    if (w + 0.999 >= static_cast<double>(INT_MAX) || h + 0.999 >= static_cast<double>(INT_MAX)) {
        debug |= DEBUG_CONSOLE;
        app_csmsgf(app, "Resolution %g dpi makes the bitmap too large for a bounding box\n",
                   static_cast<double>(opt.dpi));
        return -1;
    }

    OutputFile out;
    if (!output_open(app, out, opt.output)) {
        app_msgf(app, "Failed to open \"%s\" for writing\n", opt.output);
        return -1;
    }
    int code = image_to_eps(out.file, img.get(), 0, 0, static_cast<int>(w + 0.999),
                            static_cast<int>(h + 0.999), 0.0f, 0.0f, static_cast<float>(w),
                            static_cast<float>(h), opt.image_encode, opt.image_compress);
    if (code != 0) {
        output_abort(out);
        return code;
    }
    return output_commit(app, out);
}
