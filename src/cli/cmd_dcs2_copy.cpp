// --dcs2-single and --dcs2-multi: a DCS 2.0 document rewritten into either form, optionally
// with renamed, dropped or combined separations and a composite rendered from them.
#include <cstdio>

#include "app/app.h"
#include "app/output.h"
#include "cli/commands.h"
#include "dcs2/dcs2.h"
#include "doc/doc.h"
#include "dsc/dsc.h"

namespace {

// The composite rendered from the separations into a temporary file, reopened for reading.
// Returns the open file or null after reporting; tname is removed when its scope ends.
GFile* render_composite(Doc* doc, OPT& opt, TempName& temp) {
    char* tname = temp.name;
    GFile* f = app_temp_gfile(doc->app, tname, sizeof temp.name);
    if (f == nullptr) {
        app_csmsgf(doc->app, "Can't create temporary composite EPS file \"%s\"\n", tname);
        return nullptr;
    }
    // A custom colours file that is partly unreadable still gives what it could.
    custom_colours_read(opt.custom_colours, &opt.colours);
    int code = ombrask_dcs2_composite(doc, opt, f);
    custom_colours_free(&opt.colours);
    if (gfile_close(f) != 0 && code == 0) {
        app_csmsgf(doc->app, "Failed to write temporary composite EPS file \"%s\"\n", tname);
        code = -1;
    }
    if (code != 0)
        return nullptr;
    return gfile_open(tname, GFILE_READ);
}

} // namespace

int ombrask_dcs2_copy(Doc* doc, Doc* doc2, OPT& opt) {
    Tallix* app = doc->app;
    if (doc->dsc == nullptr || doc->dsc->dcs2 == nullptr) {
        debug |= DEBUG_CONSOLE;
        app_msgf(app, "Input file is not DCS 2.0\n");
        return -1;
    }
    TempName compname;
    GFilePtr composite;
    if (opt.composite) {
        composite.reset(render_composite(doc, opt, compname));
        if (!composite)
            return -1;
    }
    GFilePtr docfile(gfile_open(doc_name(doc), GFILE_READ));
    GFilePtr docfile2(doc2 ? gfile_open(doc_name(doc2), GFILE_READ) : nullptr);
    if (!docfile || (doc2 && !docfile2))
        return -1;
    Dcs2CopyRequest request;
    request.doc = doc;
    request.docfile = docfile.get();
    request.doc2 = doc2;
    request.docfile2 = docfile2.get();
    request.composite = composite.get();
    request.epsname = opt.output;
    request.multi = opt.cmd == CMD_DCS2_MULTI;
    request.missing_separations = opt.missing_separations != 0;
    request.rename = opt.rename_sep;
    request.tolerance = opt.tolerance;
    DCS2_PLATES plates;
    request.plates = &plates;
    OutputFile out;
    const int code = dcs2_copy(request, [&]() -> GFile* {
        if (output_open(app, out, opt.output) == nullptr)
            app_msgf(app, "Failed to open \"%s\" for writing\n", opt.output);
        return out.file;
    });
    if (code != 0) {
        output_abort(out);
        return code;
    }
    // The plates and the main file are all put in place, or none of them.
    return dcs2_place_outputs(app, plates, &out);
}
