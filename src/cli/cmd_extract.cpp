// --extract-postscript and --extract-preview: one section of a DOS EPS or Macintosh file.
#include "app/app.h"
#include "cli/commands.h"
#include "doc/doc.h"
#include "dsc/dsc.h"
#include "eps/copy.h"
#include "eps/doseps.h"
#include "mac/mac.h"

namespace {

// Separations appended to the file itself are located by offsets counted from the start of the
// DOS EPS file, which are wrong once the PostScript section stands alone.
bool has_plates_in_file(const CDSC* dsc) {
    for (const CDCS2* p = dsc->dcs2; p != nullptr; p = p->next)
        if (p->begin != 0 || p->end != 0)
            return true;
    return false;
}

} // namespace

int ombrask_extract(Doc* doc, OPT& opt) {
    const int preview = opt.cmd == CMD_PREVIEW;
    const CDSC* dsc = doc->dsc;
    if (dsc && dsc->macbin)
        return extract_macbin(doc, opt.output, preview);
    // The copy rewrites every plate offset for a file of its own.
    if (!preview && dsc && dsc->doseps && has_plates_in_file(dsc))
        return copy_eps(doc, opt.output, dsc->bbox, dsc->hires_bbox, 0, 0);
    return extract_doseps(doc, opt.output, preview);
}
