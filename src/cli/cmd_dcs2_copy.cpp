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
// Returns the open file (name in tname) or null after reporting; the caller removes tname.
GFile* render_composite(Doc* doc, OPT& opt, char* tname, int tlen) {
    GFile* f = app_temp_gfile(doc->app, tname, tlen);
    if (f == nullptr) {
        app_csmsgf(doc->app, "Can't create temporary composite EPS file \"%s\"\n", tname);
        return nullptr;
    }
    // A custom colours file that is partly unreadable still gives what it could.
    custom_colours_read(opt);
    int code = ombrask_dcs2_composite(doc, opt, f);
    custom_colours_free(opt);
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
    char compname[TEMP_NAME_MAX] = {};
    struct TempComposite {
        char* name;
        ~TempComposite() { remove_temp(name); }
    } remove_composite{compname};
    GFilePtr composite;
    if (opt.composite) {
        composite.reset(render_composite(doc, opt, compname, sizeof compname));
        if (!composite)
            return -1;
    }
    GFilePtr docfile(gfile_open(doc_name(doc), GFILE_READ));
    GFilePtr docfile2(doc2 ? gfile_open(doc_name(doc2), GFILE_READ) : nullptr);
    if (!docfile || (doc2 && !docfile2))
        return -1;
    const bool multi = opt.cmd == CMD_DCS2_MULTI;
    uint32_t complen = 0;
    if (!multi) {
        // Measuring pass: nothing is written, the composite's length is counted.
        if (copy_dcs2(doc, docfile.get(), doc2, docfile2.get(), nullptr, opt.output, 0, 0, 0,
                      opt.missing_separations, &complen, composite.get(), opt.rename_sep,
                      opt.tolerance) != 0)
            return -1;
        gfile_seek(docfile.get(), 0, 0);
        if (docfile2)
            gfile_seek(docfile2.get(), 0, 0);
        if (composite)
            gfile_seek(composite.get(), 0, 0);
    }
    OutputFile out;
    if (output_open(app, out, opt.output) == nullptr) {
        app_msgf(app, "Failed to open \"%s\" for writing\n", opt.output);
        return -1;
    }
    DCS2_PLATES plates;
    int code = copy_dcs2(doc, docfile.get(), doc2, docfile2.get(), out.file, opt.output, 0,
                         multi ? 1 : 0, 1, opt.missing_separations, &complen, composite.get(),
                         opt.rename_sep, opt.tolerance, &plates);
    if (code != 0) {
        output_abort(out);
        return code;
    }
    // The plates and the main file are all put in place, or none of them.
    return dcs2_place_outputs(app, plates, &out);
}
