// --bitmap: one page rendered by Ghostscript at --dpi, then copied to the output.
#include "app/app.h"
#include "app/gfile.h"
#include "app/output.h"
#include "cli/commands.h"
#include "cli/render.h"
#include "doc/doc.h"
#include "dsc/dsc.h"

int ombrask_bitmap(Doc* doc, OPT& opt) {
    const CDSC* dsc = doc->dsc;
    const char* device = opt.device[0] ? opt.device : "bmp16m";

    CDSCBBOX bbox{0, 0, 0, 0};
    if (dsc && dsc->bbox)
        bbox = *dsc->bbox;
    else
        opt.bbox = 1;
    CDSCFBBOX hires{static_cast<float>(bbox.llx), static_cast<float>(bbox.lly),
                    static_cast<float>(bbox.urx), static_cast<float>(bbox.ury)};
    if (dsc && dsc->hires_bbox)
        hires = *dsc->hires_bbox;

    int page = opt.page;
    const unsigned int page_count = dsc ? dsc->page_count : 0;
    if (page_count == 0)
        page = 0;
    else if (page < 0 || static_cast<unsigned int>(page) >= page_count) {
        debug |= DEBUG_CONSOLE; // the only word on why nothing was rendered, also under --quiet
        app_csmsgf(doc->app, "Page %d was asked for, but the document has %u page%s\n", page + 1,
                   page_count, page_count == 1 ? "" : "s");
        return -1;
    }

    // Ghostscript writes only into a file of the private temporary directory, a name it cannot
    // mistake for a pipe or a pattern; the result is then copied to the output (a file is
    // replaced only when the copy worked, standard output gets the bytes).
    TempName rendered;
    if (!rendered.create(doc->app)) {
        app_csmsgf(doc->app, "Can't create temporary bitmap file \"%s\"\n", rendered.name);
        return -1;
    }
    int code =
        make_preview_file(doc, opt, page, rendered.name, device, opt.dpi, &bbox, &hires, opt.bbox);
    if (code != 0)
        return code;
    GFilePtr in(gfile_open(rendered.name, GFILE_READ));
    if (!in) {
        app_csmsgf(doc->app, "Can't open temporary bitmap file \"%s\"\n", rendered.name);
        return -1;
    }
    OutputFile out;
    if (!output_open(doc->app, out, opt.output)) {
        app_csmsgf(doc->app, "Failed to open \"%s\" for writing\n", opt.output);
        return -1;
    }
    if (gfile_copy(out.file, in.get(), GFILE_TO_END) < 0 || gfile_failed(in.get())) {
        app_csmsgf(doc->app, "Can't read temporary bitmap file \"%s\"\n", rendered.name);
        output_abort(out);
        return -1;
    }
    return output_commit(doc->app, out);
}
