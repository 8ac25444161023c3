// --extract-postscript and --extract-preview: one section of a DOS EPS or Macintosh file.
#include "app/app.h"
#include "cli/commands.h"
#include "doc/doc.h"
#include "dsc/dsc.h"
#include "eps/doseps.h"
#include "mac/mac.h"

int ombrask_extract(Doc* doc, OPT& opt) {
    const int preview = opt.cmd == CMD_PREVIEW;
    if (doc->dsc && doc->dsc->macbin)
        return extract_macbin(doc, opt.output, preview);
    return extract_doseps(doc, opt.output, preview);
}
