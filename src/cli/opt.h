// The parsed command line: one OPT per run, owned by the main driver and handed by reference
// to every command, plus the help and version texts.
#pragma once

#include <cstdint>

#include "dcs2/dcs2.h" // CUSTOM_COLOUR, RENAME_SEPARATION: the lists the options fill
#include "mac/mac.h"   // CMAC_TYPE: the container requested for PICT output

enum CMD : int32_t {
    CMD_UNKNOWN = 0,
    CMD_TIFF4 = 1,
    CMD_TIFF6U = 2,
    CMD_TIFF6P = 3,
    CMD_TIFF = 4,
    CMD_INTERCHANGE = 5,
    CMD_WMF = 6,
    CMD_PICT = 7,
    CMD_USER = 8,
    CMD_DCS2_MULTI = 9,
    CMD_DCS2_SINGLE = 10,
    CMD_DCS2_REPORT = 11,
    CMD_PREVIEW = 12,
    CMD_POSTSCRIPT = 13,
    CMD_BITMAP = 14,
    CMD_COPY = 15,
    CMD_DUMP = 16,
    CMD_HELP = 17,
    CMD_TEST = 18,
    CMD_VERSION = 19,
};

// Build constants.
extern const char ombrask_name[];
extern const char ombrask_version[];
extern const char ombrask_date[];
extern const char ombrask_notice[];
extern const char cmd_help[];
extern const char opt_help[];
// Ghostscript console program, found through PATH; the default of OPT.gs.
inline constexpr char gsexe[] = "gs";

struct OPT {
    CMD cmd = CMD_UNKNOWN;
    char device[64] = {};
    int32_t composite = 0;
    int32_t bbox = 0;
    int32_t dscwarn = -1; // -1 none, 0 information, 1 warnings, 2 errors are ignored
    char gs[256] = "gs";  // gsexe
    char gsargs[1024] = {};
    char input[256] = {};
    char output[256] = {}; // empty after validation means standard output
    char user_preview[256] = {};
    int32_t quiet = 0;
    int32_t debug = 0;
    int32_t doseps_reverse = 0;
    float dpi = 72.0f;
    float dpi_render = 0.0f;
    int32_t help = 0;
    char custom_colours[256] = {};
    CUSTOM_COLOUR* colours = nullptr; // filled and freed by the DCS 2.0 composite
    int32_t missing_separations = 0;
    char combine[256] = {};
    int32_t tolerance = 0;
    RENAME_SEPARATION* rename_sep = nullptr; // freed by rename_separation_free
    CMAC_TYPE mac_type = CMAC_TYPE_NONE;
    int32_t page = 0;       // counted from 0
    int32_t page_given = 0; // --page-number was on the command line
    int32_t image_compress = 2;
    int32_t image_encode = 1;
};

// Fills opt from the command line. Returns 0 when every argument was accepted, otherwise the
// index in argv of the argument at which parsing stopped (argc when a value is missing at the
// end). Prints nothing except "Out of memory\n" to standard error.
// opt must not hold a rename list yet: it is reset to the defaults first.
int parse_args(OPT& opt, int argc, char* argv[]);

// Frees every --rename-separation node with its names and leaves the list empty.
void rename_separation_free(OPT& opt);

void print_version();
void print_help();

// Numeric option values: the leading decimal number of the text, 0 when there is none,
// clamped to the range of the field.
int32_t opt_int_value(const char* text);
float opt_float_value(const char* text);
