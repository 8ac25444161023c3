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

int copy_with_measured_bbox(Doc* doc, OPT& opt) {
    TempName name;
    GFile* f = app_temp_gfile(doc->app, name.name, sizeof name.name);
    if (!f) {
        app_csmsgf(doc->app, "Can't create temporary ps file \"%s\"\n", name.name);
        return -1;
    }
    int code = copy_page_temp(doc, f, 0);
    if (gfile_close(f) != 0)
        code = -1; // a cut page would be measured wrongly
    CDSCBBOX bbox{0, 0, 0, 0};
    CDSCFBBOX hires{0, 0, 0, 0};
    if (code == 0)
        code = calculate_bbox(doc, opt, name.name, &bbox, &hires);
    if (code == 0)
        code = copy_eps(doc, opt.output, &bbox, &hires, 0, 0);
    return code;
}

} // namespace

int ombrask_copy(Doc* doc, OPT& opt) {
    if (doc->doctype == DOC_BITMAP)
        return ombrask_copy_bitmap(doc, opt);
    if (opt.bbox)
        return copy_with_measured_bbox(doc, opt);
    const CDSC* dsc = doc->dsc;
    return copy_eps(doc, opt.output, dsc ? dsc->bbox : nullptr, dsc ? dsc->hires_bbox : nullptr, 0,
                    0);
}
