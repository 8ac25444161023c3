// Commands that this build does not have yet. Each reports that plainly and fails, so no
// run can end in "OK" without the work having been done. Whoever builds a command removes its
// entry here and puts the real function in its own file.
#include "cli/commands.h"
#include "doc/doc.h"

namespace {

int not_built(Tallix* app, const char* what) {
    debug |= DEBUG_CONSOLE;
    app_csmsgf(app, "%s is not available in this build\n", what);
    return -1;
}

int not_built(Doc* doc, const char* what) {
    return not_built(doc->app, what);
}

} // namespace

int ombrask_test(Doc* doc, OPT&) {
    return not_built(doc, "--test-eps");
}
