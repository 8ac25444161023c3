// The main driver: parse the command line, validate the request, open the input document(s),
// run the one command, release everything and report "OK" or "Failed".
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "app/app.h"
#include "app/gfile.h"
#include "app/output.h"
#include "cli/commands.h"
#include "cli/opt.h"
#include "doc/doc.h"
#include "dsc/dsc.h"
#include "mac/mac.h"

namespace {

void set_debug(OPT& opt) {
    debug = 0;
    if (opt.debug) {
        debug = DEBUG_TRACE | DEBUG_CONSOLE;
        opt.quiet = 0;
    }
    if (!opt.quiet)
        debug |= DEBUG_CONSOLE;
}

// Writes one argument and a blank. Arguments are written as they are rather than through a
// format, so a long one cannot overrun the formatting buffer of the message log.
void show_argument(Tallix* app, const char* arg) {
    app_csmsg(app, arg);
    app_csmsg(app, " ");
}

// Shows the whole command line split at the argument where parsing stopped.
void report_argument_error(Tallix* app, int argc, char* argv[], int error_index) {
    debug |= DEBUG_CONSOLE;
    app_csmsgf(app, "ombrask: Error in command line arguments:\n  ");
    for (int i = 0; i < error_index && i < argc; i++)
        show_argument(app, argv[i]);
    app_csmsgf(app, "\n    The next argument is unrecognised, missing, or conflicts:\n  ");
    for (int i = error_index; i < argc; i++)
        show_argument(app, argv[i]);
    app_csmsgf(app, "\n");
}

bool can_read(const char* name) {
    // Opening a pipe or FIFO only to close it again would lose what it holds, or wait for a
    // writer; such a file is opened once, by the reader that copies it.
    struct stat st {};
    if (stat(name, &st) == 0 &&
        (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode)))
        return access(name, R_OK) == 0;
    GFile* gf = gfile_open(name, GFILE_READ);
    if (!gf)
        return false;
    gfile_close(gf);
    return true;
}

bool needs_output(CMD cmd) {
    return cmd != CMD_DCS2_REPORT && cmd != CMD_TEST && cmd != CMD_DUMP;
}

// Every test runs so that all problems are shown at once. Returns true when all passed.
bool validate(Tallix* app, const OPT& opt) {
    bool ok = true;
    auto refuse = [&](const char* fmt, const char* arg) {
        debug |= DEBUG_CONSOLE;
        app_csmsgf(app, fmt, arg);
        ok = false;
    };
    const PreviewCommand* preview = preview_command(opt.cmd);
    if (preview && preview->device == nullptr && preview->source == PreviewSource::device_file &&
        opt.device[0] == '\0')
        refuse("%s requires a device to be specified with --device\n", preview->long_form);
    if (opt.cmd == CMD_UNKNOWN)
        refuse("%s", "No command specified.\n");
    if (opt.input[0] == '\0')
        refuse("%s", "Input file not specified.\n");
    if (opt.custom_colours[0] != '\0' && !can_read(opt.custom_colours))
        refuse("Failed to open \"%s\".\n", opt.custom_colours);
    if (ok && !can_read(opt.input))
        refuse("Failed to open \"%s\".\n", opt.input);
    if (opt.output[0] == '\0' && needs_output(opt.cmd))
        refuse("%s", "Output file not specified.\n");
    return ok;
}

bool has_dcs2(const Doc* doc) {
    return doc && doc->dsc && doc->dsc->dcs2;
}

// --bbox only applies to the commands that copy the PostScript of a single-part EPS file.
void check_bbox(Tallix* app, OPT& opt, const Doc* doc) {
    const PreviewCommand* preview = preview_command(opt.cmd);
    if ((preview && preview->accepts_bbox) || opt.cmd == CMD_COPY) {
        if (has_dcs2(doc)) {
            debug |= DEBUG_CONSOLE;
            app_csmsgf(app, "Ignoring --bbox for DCS 2.0.\n");
            opt.bbox = 0;
        }
        return;
    }
    debug |= DEBUG_CONSOLE;
    app_csmsgf(app, "Can't use --bbox with this command.  Ignoring --bbox.\n");
    opt.bbox = 0;
}

int dispatch(OPT& opt, Doc* doc, Doc* doc2) {
    if (preview_command(opt.cmd))
        return ombrask_add_preview(doc, opt);
    switch (opt.cmd) {
    case CMD_DCS2_MULTI:
    case CMD_DCS2_SINGLE:
        if (has_dcs2(doc)) {
            const int code = ombrask_dcs2_check_files(doc, opt);
            if (code != 0)
                return code;
        }
        return ombrask_dcs2_copy(doc, doc2, opt);
    case CMD_DCS2_REPORT:
        return ombrask_dcs2_report(doc);
    case CMD_PREVIEW:
    case CMD_POSTSCRIPT:
        return ombrask_extract(doc, opt);
    case CMD_BITMAP:
        return ombrask_bitmap(doc, opt);
    case CMD_COPY:
        return ombrask_copy(doc, opt);
    case CMD_DUMP:
        if (doc->dsc)
            dsc_display(doc->dsc, ombrask_dump_fn);
        if (doc->doctype == DOC_PDF && doc_pdf_display(doc, ombrask_dump_fn, nullptr) != 0) {
            debug |= DEBUG_CONSOLE;
            app_csmsgf(doc->app, "Can't read the pages of PDF file \"%s\".\n", doc->name);
            return 1;
        }
        return 0;
    case CMD_TEST:
        if (doc->doctype == DOC_PDF) {
            debug |= DEBUG_CONSOLE;
            app_csmsgf(doc->app, "Input file \"%s\" is a PDF file, not an EPS file.\n", doc->name);
            return 1;
        }
        return ombrask_test(doc, opt);
    default:
        return 1;
    }
}

// Opens the document(s), runs the command and releases the documents again; returns the
// run's result (0 success).
int run_command(Tallix* app, OPT& opt) {
    // A date that cannot be honoured is refused before anything is written with the clock's.
    if (!app_source_date_valid()) {
        debug |= DEBUG_CONSOLE;
        app_csmsgf(app, "SOURCE_DATE_EPOCH is not a whole number of seconds since 1970: \"%s\"\n",
                   app_source_date_text());
        return 1;
    }
    // An input that cannot be rewound is read once, into a copy that every reader then uses;
    // the document takes the copy over when it opens, and removes it.
    struct InputCopy {
        char name[TEMP_NAME_MAX] = {};
        ~InputCopy() {
            if (name[0])
                std::remove(name);
        }
    } input_copy, combine_copy;
    const char* failed = nullptr;
    if (doc_copy_input(app, opt.input, input_copy.name, sizeof input_copy.name) < 0)
        failed = opt.input;
    else if (opt.combine[0] &&
             doc_copy_input(app, opt.combine, combine_copy.name, sizeof combine_copy.name) < 0)
        failed = opt.combine;
    if (failed) {
        debug |= DEBUG_CONSOLE;
        app_csmsgf(app, "Error opening file \"%s\".\n", failed);
        return 1;
    }
    const char* input = input_copy.name[0] ? input_copy.name : opt.input;
    if (opt.cmd == CMD_DUMP)
        dump_macfile(input, 1); // the Macintosh container, if it is one, before the DSC dump
    // Containers without PostScript of their own are taken apart without a DSC document.
    if (opt.cmd == CMD_PREVIEW || opt.cmd == CMD_POSTSCRIPT) {
        const int rc = extract_mac_resource_file(app, input, opt.output, opt.cmd == CMD_PREVIEW);
        if (rc != 1) {
            if (opt.bbox)
                check_bbox(app, opt, nullptr); // the extract commands never use --bbox
            return rc;
        }
    }
    // No output is ever written in place over an input.
    output_protect_input(opt.input);
    output_protect_input(opt.combine);
    // Closed on every way out, also when memory runs out, so their temporary copies go too.
    struct Docs {
        Doc* doc = nullptr;
        Doc* doc2 = nullptr;
        ~Docs() {
            ombrask_close_document(doc);
            ombrask_close_document(doc2);
        }
    } docs;
    docs.doc = ombrask_open_document(app, opt, opt.input, input_copy.name);
    input_copy.name[0] = '\0';
    // Both opens are attempted so that both problems are reported.
    docs.doc2 =
        opt.combine[0] ? ombrask_open_document(app, opt, opt.combine, combine_copy.name) : nullptr;
    combine_copy.name[0] = '\0';
    const bool opened = docs.doc && (docs.doc2 || !opt.combine[0]);
    if (opened && opt.bbox)
        check_bbox(app, opt, docs.doc);
    return opened ? dispatch(opt, docs.doc, docs.doc2) : 1;
}

// What was written to standard output is all there, or the run fails: the data of --dump,
// --dcs2-report, --test-eps and of an output "-" must not be cut short with a success.
int check_stdout(Tallix* app, const OPT& opt, int result) {
    if (needs_output(opt.cmd) && opt.output[0] != '\0')
        return result;
    const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    if (!failed || result != 0)
        return failed ? 1 : result;
    app_log_to_stderr(true);
    debug |= DEBUG_CONSOLE;
    app_csmsgf(app, "Failed to write standard output\n");
    return 1;
}

} // namespace

void ombrask_dump_fn(void*, const char* str) {
    std::fputs(str, stdout);
}

int ombrask_main(int argc, char* argv[]) {
    OPT opt;
    const int error_index = parse_args(opt, argc, argv);
    // The --rename-separation list is freed on every way out.
    struct RenameList {
        OPT& opt;
        ~RenameList() { rename_separation_free(opt); }
    } rename_list{opt};
    set_debug(opt);
    // Data written on standard output must stay only data.
    app_log_to_stderr(std::strcmp(opt.output, "-") == 0);

    // Help and version win over a bad argument that follows them.
    if (opt.help || opt.cmd == CMD_VERSION) {
        if (opt.help)
            print_help();
        else
            print_version();
        return 1;
    }
    if (opt.dpi_render < opt.dpi)
        opt.dpi_render = opt.dpi;

    Tallix* app = app_new(nullptr, 0);
    if (!app) {
        std::fputs("Can't create ombrask app\n", stdout);
        return 1;
    }
    if (error_index != 0) {
        report_argument_error(app, argc, argv, error_index);
        app_unref(app);
        return 1;
    }
    const bool valid = validate(app, opt);
    if (std::strcmp(opt.output, "-") == 0)
        opt.output[0] = '\0'; // standard output
    if (!valid) {
        debug |= DEBUG_CONSOLE;
        app_csmsgf(app, "Run \"ombrask --help\" for more details.\n");
        app_unref(app);
        return 1;
    }
    int result = 1;
    try {
        result = check_stdout(app, opt, run_command(app, opt));
    } catch (const std::bad_alloc&) {
        // Every output and temporary file has been abandoned by its owner on the way out.
        app_out_of_memory(app);
        result = 1;
    }
    app_unref(app);
    if (!opt.quiet)
        std::fprintf(app_log_file(), "%s\n", result == 0 ? "OK" : "Failed");
    return result == 0 ? 0 : 1;
}
