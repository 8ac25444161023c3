// --copy: the EPS copied with its own bounding box, or with one measured by Ghostscript
// (--bbox); bitmap input goes to the image writer instead.
#include "app/app.h"
#include "app/gfile.h"
#include "app/output.h"
#include "cli/commands.h"
#include "cli/gs.h"
#include "doc/doc.h"
#include "dsc/dsc.h"
#include "eps/copy.h"

namespace {

// The boxes of page (from 0) measured by Ghostscript.
int measure_page(Doc* doc, OPT& opt, int page, CDSCBBOX* bbox, CDSCFBBOX* hires) {
    TempName name;
    GFile* f = app_temp_gfile(doc->app, name.name, sizeof name.name);
    if (!f) {
        app_csmsgf(doc->app, "Can't create temporary ps file \"%s\"\n", name.name);
        return -1;
    }
    int code = copy_page_temp(doc, f, page);
    if (gfile_close(f) != 0)
        code = -1; // a cut page would be measured wrongly
    if (code == 0)
        code = calculate_bbox(doc, opt, name.name, bbox, hires);
    return code;
}

int copy_with_measured_bbox(Doc* doc, OPT& opt) {
    CDSCBBOX bbox{0, 0, 0, 0};
    CDSCFBBOX hires{0, 0, 0, 0};
    int code = measure_page(doc, opt, 0, &bbox, &hires);
    if (code == 0)
        code = copy_eps(doc, opt.output, &bbox, &hires, 0, 0);
    return code;
}

// One page of a PostScript document made an EPS file: the only page, or the one asked for.
int copy_page_with_measured_bbox(Doc* doc, OPT& opt) {
    const unsigned int page_count = doc->dsc->page_count;
    int page = 0;
    if (page_count > 1 && !opt.page_given) {
        debug |= DEBUG_CONSOLE;
        app_csmsgf(doc->app,
                   "The document has %u pages and an EPS file has one: choose it with "
                   "--page-number\n",
                   page_count);
        return -1;
    }
    if (opt.page_given && page_count > 0) {
        page = opt.page;
        if (page < 0 || static_cast<unsigned int>(page) >= page_count) {
            debug |= DEBUG_CONSOLE;
            app_csmsgf(doc->app, "Page %d was asked for, but the document has %u page%s\n",
                       page + 1, page_count, page_count == 1 ? "" : "s");
            return -1;
        }
    }
    CDSCBBOX bbox{0, 0, 0, 0};
    CDSCFBBOX hires{0, 0, 0, 0};
    int code = measure_page(doc, opt, page, &bbox, &hires);
    if (code == 0)
        code = copy_page_as_eps(doc, opt.output, page, &bbox, &hires);
    return code;
}

} // namespace

bool copy_makes_eps(const Doc* doc) {
    const CDSC* dsc = doc->dsc;
    if (doc->doctype != DOC_PS || dsc == nullptr || dsc->epsf)
        return false;
    // A file with neither pages nor PostScript after its comments (an empty one) has nothing
    // to make an EPS file of.
    return dsc->page_count > 0 || dsc->endprolog > dsc->beginprolog ||
           dsc->endsetup > dsc->beginsetup;
}

int ombrask_copy(Doc* doc, OPT& opt) {
    if (doc->doctype == DOC_BITMAP)
        return ombrask_copy_bitmap(doc, opt);
    if (opt.bbox && copy_makes_eps(doc))
        return copy_page_with_measured_bbox(doc, opt);
    if (opt.bbox)
        return copy_with_measured_bbox(doc, opt);
    const CDSC* dsc = doc->dsc;
    return copy_eps(doc, opt.output, dsc ? dsc->bbox : nullptr, dsc ? dsc->hires_bbox : nullptr, 0,
                    0);
}
