// The Ghostscript runner: child processes started without a shell, bounding-box measurement
// with the bbox device, and the rounding used for fine boxes.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/opt.h"

struct Doc;
struct Tallix;
struct CDSCBBOX;
struct CDSCFBBOX;

// One command line in two forms made from the same pieces: the text the log shows and the
// argument vector the child receives. Syntax text is split by the command-line quoting rules
// (blanks separate arguments, double quotes group and are removed); literal pieces (file
// names, the program) are copied into the current argument byte for byte, so blanks, quotes,
// "$( )", ";" or "*" in a file name never split or change an argument.
struct GS_COMMAND {
    std::string text;
    std::vector<std::string> argv;
    std::string pending;    // argument being assembled
    bool in_arg = false;    // pending holds an argument (possibly empty, after "")
    bool in_quotes = false; // inside a double-quoted group
};

// Starts a Ghostscript command line: the program (--gs) and an explicit -dSAFER, so that its
// safe mode never rests on a default. --gs-args, added later, can still change it.
void gs_command_start(GS_COMMAND& cmd, const OPT& opt);

// A file name as Ghostscript must see it in -sOutputFile: every "%" doubled, so that no part
// of the name is read as a pipe, a device or a page-number format.
std::string gs_output_name(std::string_view name);

// Appends syntax text: written to the text and split into arguments by the quoting rules.
void gs_command_add(GS_COMMAND& cmd, std::string_view text);
// Appends a literal piece: written to the text unchanged and added to the current argument
// as it stands. Callers put it between double quotes in the syntax text around it.
void gs_command_add_literal(GS_COMMAND& cmd, std::string_view piece);
// Appends "\"piece\"": a literal piece in double quotes, as every file name is written.
void gs_command_add_quoted(GS_COMMAND& cmd, std::string_view piece);
// Appends a separate text of arguments (--gs-args): written to the text unchanged, split by
// the quoting rules on its own, so an unbalanced quote in it cannot swallow what follows.
void gs_command_add_args(GS_COMMAND& cmd, std::string_view text);
// Ends the last argument; call once after the last piece.
void gs_command_finish(GS_COMMAND& cmd);

// Shows the command line (unless --quiet) whole, however long: formatted messages are cut at
// the message buffer's size.
void gs_log_command(Tallix* app, const OPT& opt, const GS_COMMAND& cmd);

// Splits text into arguments by the quoting rules (as --gs-args is split).
std::vector<std::string> gs_split_args(std::string_view text);

// Runs a program and waits for it. For each standard handle: a handle other than -1 is
// inherited in that role, else a non-empty file name redirects it (input opened for reading,
// output and error created or truncated); else standard input is /dev/null, standard output
// goes to our standard error, and standard error is inherited. The child gets TMPDIR and TEMP
// pointing at a new directory of its own inside the run's private one, removed afterwards.
// Returns the child's exit code, GS_NOT_STARTED when the program could not be started (see
// gs_report_not_started), or -1 when its handles could not be set up, it was ended by
// a signal, GS_OPTIONS turns Ghostscript's safe mode off, or it ran past OMBRASK_TIME_LIMIT seconds
// (those two reported). A signal to this process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM) ends
// the child and the run; see app/cleanup.h.
constexpr int GS_NOT_STARTED = -2;
// Says that the command's program could not be started, why, and the name or PATH tried.
void gs_report_not_started(Tallix* app, const GS_COMMAND& command);
int exec_program(const GS_COMMAND& command, int hstdin, int hstdout, int hstderr,
                 const char* stdin_name, const char* stdout_name, const char* stderr_name);
// As exec_program with the default handles, for a child that writes into the FIFO fifo (made
// by the caller): what it writes is handed to consume, in pieces, while the child runs, until
// consume returns false; the rest is read and dropped. The FIFO is read until the child has
// ended (it may close and open it again meanwhile) and what it left there has been read. The
// time limit covers the reading too. meanwhile, when set, is called once the child has started,
// before the reading: work that overlaps the child's.
using PipeReader = std::function<bool(std::span<const unsigned char>)>;
int exec_program_reading(const GS_COMMAND& command, const char* fifo, const PipeReader& consume,
                         const std::function<void()>& meanwhile = {});
// The same for a command line given as text: the program is the text between the first two
// double quotes, the rest is split by the quoting rules. A text without a leading double
// quote takes its first argument as the program.
int exec_program(const char* command, int hstdin, int hstdout, int hstderr, const char* stdin_name,
                 const char* stdout_name, const char* stderr_name);

// True once a handled signal arrived; no further program is started then.
bool gs_interrupted();

// Measures the bounding box of the one-page PostScript file psname with the bbox device,
// wherever the page puts its marks, less the device's own padding. A page without marks gets
// 0 0 0 0 and a warning. Returns 0 with both boxes set, or -1 (reported), also when the marks
// reach beyond what can be measured.
int calculate_bbox(Doc* doc, OPT& opt, const char* psname, CDSCBBOX* bbox, CDSCFBBOX* hires_bbox);

// The boxes for a fine box measured by the bbox device (llx lly urx ury in points) whose
// device pixel is pixel points wide: the integer box exact for marks that end on whole points,
// the fine box within a pixel of the marks and inside the integer box.
void gs_bbox_from_measure(const double box[4], double pixel, CDSCBBOX* bbox, CDSCFBBOX* hires_bbox);

// Parses the bbox device's report (its standard error): lines are taken at most 255 bytes at a
// time; the last "%%BoundingBox: " and "%%HiResBoundingBox: " lines with four numbers each
// before both were found give the boxes, less the page shift. Logs the report lines unless
// --quiet. Returns 0, or -1 after reporting a missing box.
int gs_parse_bbox_report(Tallix* app, const OPT& opt, std::string_view report, CDSCBBOX* bbox,
                         CDSCFBBOX* hires_bbox);

// f kept to 1/n: the integer part of f * n + 0.5, divided by n.
float round_float(float f, int n);
