// --test-eps: runs the first page inside the checking wrapper through Ghostscript, classifies
// the report lines it writes, compares the declared bounding box with the measured one, and
// weighs both with the DSC problems the parser found and the file's claim to be EPSF.
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "app/app.h"
#include "app/gfile.h"
#include "app/output.h"
#include "cli/commands.h"
#include "cli/eps_test.h"
#include "cli/gs.h"
#include "doc/doc.h"
#include "dsc/dsc.h"
#include "eps/copy.h"

namespace {

constexpr int REPORT_LINE_MAX = 255;

// What the wrapper's report said.
struct Report {
    bool prohibited = false; // an "EPSWARN FAIL: " line
    bool risky = false;      // an "EPSWARN WARNING: " line
    bool passed = false;     // the "EPSWARN PASS" line
};

bool starts_with(std::string_view line, std::string_view prefix) {
    return line.substr(0, prefix.size()) == prefix;
}

// Writes wrapper, page 0 and closing text into f; false when anything came up short.
bool write_test_file(Doc* doc, GFile* f) {
    for (const char* line : epswarn_prolog) {
        gfile_puts(f, line);
        gfile_puts(f, "\n");
        if (gfile_failed(f))
            return false;
    }
    if (copy_page_nosave(doc, f, 0) != 0)
        return false;
    gfile_puts(f, epswarn_epilog);
    return !gfile_failed(f);
}

// Makes the test file; -1 (with its message, or none when the page could not be written).
int make_test_file(Doc* doc, TempName& testname) {
    GFile* f = app_temp_gfile(doc->app, testname.name, sizeof testname.name);
    if (f == nullptr) {
        app_csmsgf(doc->app, "Can't create temporary ps file \"%s\"\n", testname.name);
        return -1;
    }
    bool ok = write_test_file(doc, f);
    if (gfile_close(f) != 0)
        ok = false;
    return ok ? 0 : -1;
}

// Reads the report, showing each line unless --quiet. False when it cannot be opened.
bool read_report(Tallix* app, const OPT& opt, const char* name, Report& report) {
    GFilePtr f(gfile_open(name, GFILE_READ));
    if (!f) {
        app_csmsgf(app, "Can't open temporary file \"%s\"\n", name);
        return false;
    }
    char buf[REPORT_LINE_MAX + 1];
    int n;
    while ((n = ps_fgets(buf, REPORT_LINE_MAX, f.get())) > 0) {
        std::string_view line(buf, static_cast<size_t>(n));
        if (!opt.quiet)
            app_msg_len(app, buf, n);
        if (starts_with(line, "EPSWARN FAIL: "))
            report.prohibited = true;
        else if (starts_with(line, "EPSWARN WARNING: "))
            report.risky = true;
        else if (starts_with(line, "EPSWARN PASS"))
            report.passed = true;
    }
    return true;
}

// How the wrapper run went: interpreted, failed on the file, or not run at all.
enum class WrapperRun { interpreted, failed, not_run };

bool report_is_empty(const char* name) {
    GFilePtr f(gfile_open(name, GFILE_READ));
    return !f || gfile_get_length(f.get()) == 0;
}

// Runs the test file through Ghostscript with its standard output in the report file. An
// interpreter that could not be started, was killed or wrote nothing at all (a real one always
// writes the wrapper's verdict or its own error report) has not tested the file.
WrapperRun run_wrapper(Tallix* app, const OPT& opt, const char* testname, const char* reportname) {
    GS_COMMAND cmd;
    gs_command_start(cmd, opt);
    gs_command_add(cmd, " ");
    gs_command_add(cmd, opt.quiet ? "-dQUIET" : "");
    gs_command_add(cmd, " -dNOEPS -dNOPAUSE -dBATCH -dNODISPLAY ");
    gs_command_add_args(cmd, opt.gsargs);
    gs_command_add(cmd, " ");
    gs_command_add_quoted(cmd, testname);
    gs_command_finish(cmd);
    gs_log_command(app, opt, cmd);
    const int code = exec_program(cmd, -1, -1, -1, nullptr, reportname, nullptr);
    if (code < 0 || report_is_empty(reportname)) {
        debug |= DEBUG_CONSOLE; // there is no verdict to read, even under --quiet
        if (code == GS_NOT_STARTED)
            gs_report_not_started(app, cmd);
        app_csmsgf(app, "File could not be tested: Ghostscript \"%s\" did not run the test\n",
                   opt.gs);
        return WrapperRun::not_run;
    }
    if (code != 0) {
        app_csmsgf(app, "Ghostscript failed to interpret file\n");
        return WrapperRun::failed;
    }
    return WrapperRun::interpreted;
}

// Measures page 0 and compares with the declared box, allowing one point on every side.
// Returns 1 when the box is good, 0 when not, -1 when the page file could not be made.
int check_bbox(Doc* doc, OPT& opt, const CDSCBBOX& declared) {
    Tallix* app = doc->app;
    TempName pagename;
    GFile* f = app_temp_gfile(app, pagename.name, sizeof pagename.name);
    if (f == nullptr) {
        app_csmsgf(app, "Can't create temporary ps file \"%s\"\n", pagename.name);
        return -1;
    }
    int code = copy_page_temp(doc, f, 0);
    if (gfile_close(f) != 0)
        code = -1;
    if (code != 0)
        return -1;
    CDSCBBOX measured{};
    CDSCFBBOX hires{};
    code = calculate_bbox(doc, opt, pagename.name, &measured, &hires);
    if (!opt.quiet)
        app_msg(app, "\n");
    if (code != 0) {
        if (!opt.quiet)
            app_msg(app, "Failed to calculate bounding box\n");
        return 0;
    }
    // In 64 bits: a declared box at the ends of the int range must not wrap.
    const auto wide = [](int v) { return static_cast<int64_t>(v); };
    const bool good = wide(measured.llx) >= wide(declared.llx) - 1 &&
                      wide(measured.lly) >= wide(declared.lly) - 1 &&
                      wide(measured.urx) <= wide(declared.urx) + 1 &&
                      wide(measured.ury) <= wide(declared.ury) + 1;
    if (!opt.quiet) {
        app_msgf(app, "File has   %%%%BoundingBox: %d %d %d %d\n", declared.llx, declared.lly,
                 declared.urx, declared.ury);
        app_msgf(app, "Correct is %%%%BoundingBox: %d %d %d %d\n", measured.llx, measured.lly,
                 measured.urx, measured.ury);
        if (!good)
            app_msg(app, "File bounding box needs to be larger\n");
    }
    return good ? 1 : 0;
}

} // namespace

int ombrask_test(Doc* doc, OPT& opt) {
    Tallix* app = doc->app;
    const CDSC* dsc = doc->dsc;
    const bool dsc_error = dsc && dsc->worst_error == CDSC_ERROR_ERROR;
    const bool dsc_warning = dsc && dsc->worst_error == CDSC_ERROR_WARN;

    TempName testname;
    if (make_test_file(doc, testname) != 0)
        return -1;
    TempName reportname;
    if (temp_file_create(app, reportname.name, sizeof reportname.name) != 0) {
        app_csmsgf(app, "Can't create temporary file \"%s\"\n", reportname.name);
        return -1;
    }
    const WrapperRun run = run_wrapper(app, opt, testname.name, reportname.name);
    testname.remove();
    if (run == WrapperRun::not_run)
        return -1;
    bool failed = run == WrapperRun::failed;
    Report report;
    if (!failed)
        failed = !read_report(app, opt, reportname.name, report);
    reportname.remove();
    if (!opt.quiet)
        app_msg(app, "\n");

    bool box_good = false;
    if (!failed && dsc && dsc->bbox) {
        int code = check_bbox(doc, opt, *dsc->bbox);
        if (code < 0)
            return -1;
        box_good = code == 1;
    } else if (!failed && !opt.quiet) {
        app_msg(app, "Missing %%BoundingBox\n");
    }

    const bool epsf = dsc && dsc->epsf;
    const bool fail = failed || report.prohibited || !report.passed || !box_good || dsc_error ||
                      dsc_warning || !epsf;
    if (!opt.quiet) {
        if (report.risky)
            app_msg(app, "File used operators that sometimes cause problems in an EPS file.\n");
        if (report.prohibited)
            app_msg(app, "File used PostScript operators that are prohibited in an EPS file.\n");
        if (report.passed)
            app_msg(app, "PostScript appears well behaved.\n");
        app_msg(app, epsf ? "File claims to be EPS.\n" : "File is not EPS.\n");
    }
    std::fputs(fail ? "FAIL: File does not comply with EPS specification.\n"
                    : "PASS: File appears to be well behaved EPS.\n",
               stdout);
    std::fflush(stdout);
    return fail ? -1 : 0;
}
