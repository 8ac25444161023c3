// The version line and the help text.
#include <cstdio>

#include "cli/opt.h"

// Holds the program's identity strings and help texts as constants and writes them to standard
// output. The help printer calls the version printer first, so both show the same version line.
// The constants get external linkage only because opt.h declares them extern; without that
// include, const would keep them local to this unit.
const char ombrask_name[] = "ombrask";
// The macro must expand to a string literal, because it initialises a char array.
const char ombrask_version[] = OMBRASK_VERSION;
const char ombrask_date[] = "2026-12-22";
const char ombrask_notice[] =
    "Copyright (C) 2026 the ombrask authors. This program comes with no warranty.";

// Kept by hand apart from the tables find_command searches, so a command added or renamed there
// needs its line changed here too. The closing empty line separates this list from the options
// printed after it.
const char cmd_help[] = "Commands (one only):\n"
                        "  --add-tiff4-preview        or  -t4\n"
                        "  --add-tiff6u-preview       or  -t6u\n"
                        "  --add-tiff6p-preview       or  -t6p\n"
                        "  --add-tiff-preview         or  -tg\n"
                        "  --add-interchange-preview  or  -i\n"
                        "  --add-metafile-preview     or  -w\n"
                        "  --add-pict-preview\n"
                        "  --add-user-preview filename\n"
                        "  --dcs2-multi\n"
                        "  --dcs2-single\n"
                        "  --dcs2-report\n"
                        "  --extract-postscript       or  -p\n"
                        "  --extract-preview          or  -v\n"
                        "  --bitmap\n"
                        "  --copy\n"
                        "  --dump\n"
                        "  --help                     or  -h\n"
                        "  --test-eps\n"
                        "  --version\n"
                        "\n";

// Adjacent literals join into one string, so each row needs its own \n.
const char opt_help[] = "Options:\n"
                        "  --bbox                     or  -b\n"
                        "  --combine-separations filename\n"
                        "  --combine-tolerance pts\n"
                        "  --custom-colours filename\n"
                        "  --debug                    or  -d\n"
                        "  --device name\n"
                        "  --doseps-reverse\n"
                        "  --dpi resolution\n"
                        "  --dpi-render resolution\n"
                        "  --ignore-information\n"
                        "  --ignore-warnings\n"
                        "  --ignore-errors\n"
                        "  --gs command\n"
                        "  --gs-args arguments\n"
                        "  --mac-binary\n"
                        "  --mac-double\n"
                        "  --mac-rsrc\n"
                        "  --mac-single\n"
                        "  --missing-separations\n"
                        "  --output filename\n"
                        "  --page-number\n"
                        "  --quiet\n"
                        "  --rename-separation old_name new_name\n"
                        "  --replace-composite\n";

void print_version() {
    std::printf("%s %s %s\n", ombrask_name, ombrask_version, ombrask_date);
}

void print_help() {
    print_version();
    // The notice has no newline of its own, so the format adds it.
    std::printf("%s\n", ombrask_notice);
    // The order of the two names matters: take_positional fills the input first, then the output
    // if --output has not already set it.
    std::fputs("Usage: ombrask command [options] inputfile outputfile\n", stdout);
    // fputs adds no newline and interprets no % signs, so the text comes out exactly as stored.
    std::fputs(cmd_help, stdout);
    std::fputs(opt_help, stdout);
}
