// Opening the input document: every command gets a scanned document that passed the
// acceptance rule of the command (EPS with DSC comments and no DSC problems above the level
// the user chose to ignore), or none after a reported reason.
#include "bitmap/bitmap_read.h"
#include "cli/commands.h"
#include "doc/doc.h"
#include "dsc/dsc.h"

namespace {

// Commands that work on any document rather than on EPS only.
bool requires_eps(const OPT& opt, const Doc* doc) {
    switch (opt.cmd) {
    case CMD_DCS2_REPORT:
    case CMD_TEST:
    case CMD_DUMP:
        return false;
    case CMD_BITMAP: // renders any page of any DSC document, measuring the box when it has none
        return doc->dsc == nullptr;
    case CMD_COPY:
        // With a measured box, a page of any DSC document becomes an EPS file.
        if (opt.bbox && copy_makes_eps(doc))
            return false;
        return doc->doctype != DOC_BITMAP;
    default:
        return true;
    }
}

} // namespace

Doc* ombrask_open_document(Tallix* app, OPT& opt, const char* name, const char* copy) {
    Doc* doc = doc_new(app);
    if (!doc) {
        debug |= DEBUG_CONSOLE;
        app_csmsgf(app, "Failed to create new Doc\n");
        return nullptr;
    }
    doc_add(doc, app);
    doc_dsc_warn(doc, opt.dscwarn);
    doc_verbose(doc, opt.debug);
    bool failed = false;
    const int code = doc_open_copy(doc, name, copy);
    if (code < 0) {
        debug |= DEBUG_CONSOLE;
        app_csmsgf(app, "Error opening file \"%s\".\n", name);
        failed = true;
    } else if (code > 0) {
        debug |= DEBUG_CONSOLE;
        app_csmsgf(app, "Input file \"%s\" didn't have DSC comments.\n", name);
        // A picture in a format not read would otherwise be taken for PostScript alone.
        if (opt.cmd == CMD_COPY)
            app_csmsgf(app, "--copy reads EPS files and pictures in these formats: %s\n",
                       BITMAP_FORMATS_READ);
        failed = true;
    }
    const bool require_eps = requires_eps(opt, doc);
    if (!failed && require_eps && (!doc->dsc || !doc->dsc->epsf)) {
        debug |= DEBUG_CONSOLE;
        app_csmsgf(app, "Input file \"%s\" is not EPSF.\n", name);
        failed = true;
    }
    if (!failed && require_eps && doc->dsc && doc->dsc->worst_error > 0 &&
        opt.dscwarn < doc->dsc->worst_error) {
        // Not forced to the console: with --quiet this reason stays in the log.
        app_csmsgf(app, "EPS had unacceptable warnings or errors.\n");
        failed = true;
    }
    if (failed) {
        ombrask_close_document(doc);
        return nullptr;
    }
    return doc;
}

void ombrask_close_document(Doc* doc) {
    if (!doc)
        return;
    doc_close(doc);
    doc_remove(doc);
    doc_unref(doc);
}
