// --extract-postscript and --extract-preview: one section of a DOS EPS or Macintosh file.
#include "app/app.h"
#include "cli/commands.h"
#include "doc/doc.h"
#include "dsc/dsc.h"
#include "eps/doseps.h"

#if __has_include("mac/mac.h")
#include "mac/mac.h"
#endif

namespace {

// The Macintosh containers come with a module of their own; a build without it says so.
#if __has_include("mac/mac.h")
int extract_mac(Doc* doc, const char* outname, int preview) {
    return extract_macbin(doc, outname, preview);
}
#else
int extract_mac(Doc* doc, const char*, int) {
    debug |= DEBUG_CONSOLE;
    app_csmsgf(doc->app, "Extracting from a Macintosh file is not available in this build\n");
    return -1;
}
#endif

} // namespace

int ombrask_extract(Doc* doc, OPT& opt) {
    const int preview = opt.cmd == CMD_PREVIEW;
    if (doc->dsc && doc->dsc->macbin)
        return extract_mac(doc, opt.output, preview);
    return extract_doseps(doc, opt.output, preview);
}
