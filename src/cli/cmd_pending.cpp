// Commands that this build does not have yet. Each reports that plainly and fails, so no
// run can end in "OK" without the work having been done. Whoever builds a command removes its
// entry here and puts the real function in its own file.
#include "cli/commands.h"

namespace {

// The application record of the run, known once a document open was attempted; every
// document reaches a command through ombrask_open_document.
Tallix* pending_app = nullptr;

int not_built(const char* what)
{
    if (pending_app) {
        debug |= DEBUG_CONSOLE;
        app_csmsgf(pending_app, "%s is not available in this build\n", what);
    }
    return -1;
}

} // namespace

Doc* ombrask_open_document(Tallix* app, OPT&, const char*)
{
    pending_app = app;
    not_built("Opening documents");
    return nullptr;
}

int ombrask_add_preview(Doc*, OPT&) { return not_built("Adding a preview"); }
int ombrask_extract(Doc*, OPT&) { return not_built("Extracting a section"); }
int ombrask_copy(Doc*, OPT&) { return not_built("--copy"); }
int ombrask_copy_bitmap(Doc*, OPT&) { return not_built("Copying a bitmap to EPS"); }
int ombrask_bitmap(Doc*, OPT&) { return not_built("--bitmap"); }
int ombrask_test(Doc*, OPT&) { return not_built("--test-eps"); }
int ombrask_dcs2_copy(Doc*, Doc*, OPT&) { return not_built("DCS 2.0 copying"); }
int ombrask_dcs2_report(Doc*) { return not_built("--dcs2-report"); }
int ombrask_dcs2_check_files(Doc*, OPT&) { return not_built("DCS 2.0 file checks"); }
int ombrask_dcs2_composite(Doc*, OPT&, GFile*) { return not_built("DCS 2.0 composites"); }
