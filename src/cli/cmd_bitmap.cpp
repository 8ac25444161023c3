// --bitmap: one page rendered by Ghostscript at --dpi straight into the output file.
#include "app/app.h"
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

    // Standard output is handed to Ghostscript as "-".
    if (output_is_stdout(opt.output))
        return make_preview_file(doc, opt, page, "", device, opt.dpi, &bbox, &hires, opt.bbox);

    // Ghostscript writes under a temporary name beside the output, renamed on success, so a
    // failed render leaves no output and never destroys the input.
    OutputFile out;
    if (!output_open(doc->app, out, opt.output)) {
        app_csmsgf(doc->app, "Failed to open \"%s\" for writing\n", opt.output);
        return -1;
    }
    const char* target = out.tname[0] ? out.tname : out.name;
    int code = make_preview_file(doc, opt, page, target, device, opt.dpi, &bbox, &hires, opt.bbox);
    if (code != 0) {
        output_abort(out);
        return code;
    }
    return output_commit(doc->app, out);
}
