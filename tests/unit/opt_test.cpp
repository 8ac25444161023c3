// The command-line grammar: where parsing stops, and what each option leaves in OPT.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cli/opt.h"

namespace {

// Owns a writable argv built from a list of words; argv[0] is the program name.
struct Args {
    // Holds the characters that argv points at, so the pointers stay good while this vector lives
    // and is not changed. A copied Args would still point at the words of the original.
    std::vector<std::string> words;
    std::vector<char*> argv;
    explicit Args(std::vector<std::string> w) : words(std::move(w)) {
        // The name goes in before a pointer is taken, since an insertion at the front shifts the
        // strings and would leave earlier pointers wrong. It also makes the first word given
        // argument 1, which is how the expected error indexes below are counted.
        words.insert(words.begin(), "ombrask");
        // By reference: data() of a loop copy would dangle as soon as the next word is reached.
        for (std::string& s : words)
            argv.push_back(s.data());
        // Ends the array as main's argv ends. argc() counts words, so the null is left out:
        // {"--copy", "in"} gives argc 3 and four pointers.
        argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words.size()); }
};

// Parses once in the constructor and keeps the result. The Args is gone when the constructor
// returns, so what the tests read from opt must not point into argv.
struct Parsed {
    OPT opt;
    int error = 0;
    explicit Parsed(std::vector<std::string> words) {
        Args a(std::move(words));
        error = parse_args(opt, a.argc(), a.argv.data());
    }
    // Runs also where a test has already freed the list itself, so freeing an emptied list must do
    // no harm.
    ~Parsed() { rename_separation_free(opt); }
};

TEST(ParseArgs, DefaultsWhenNothingIsGiven) {
    // With no words argc is 1, so what is checked here is the state before an option has been
    // seen.
    Parsed p({});
    EXPECT_EQ(p.error, 0);
    EXPECT_EQ(p.opt.cmd, CMD_UNKNOWN);
    // Lies below the levels 0, 1 and 2 that the three --ignore options store, so "none given" can
    // be told from --ignore-information, which stores 0.
    EXPECT_EQ(p.opt.dscwarn, -1);
    EXPECT_STREQ(p.opt.gs, gsexe);
    EXPECT_FLOAT_EQ(p.opt.dpi, 72.0f);
    EXPECT_FLOAT_EQ(p.opt.dpi_render, 0.0f);
    // The defaults 2 and 1 of these two fields are also what an out-of-range value gives, as the
    // table of numeric values below shows.
    EXPECT_EQ(p.opt.image_compress, 2);
    EXPECT_EQ(p.opt.image_encode, 1);
    EXPECT_EQ(p.opt.mac_type, CMAC_TYPE_NONE);
    // The field counts from zero, so the default means the first page, the same as --page-number
    // 1.
    EXPECT_EQ(p.opt.page, 0);
    EXPECT_EQ(p.opt.rename_sep, nullptr);
    EXPECT_STREQ(p.opt.input, "");
    EXPECT_STREQ(p.opt.output, "");
}

TEST(ParseArgs, EveryCommandFormSetsItsCommand) {
    // Long and short spellings stand next to each other and must give the same command.
    // --add-user-preview is left out because it takes a value; it is checked with the options that
    // fill fields.
    const struct {
        const char* arg;
        CMD cmd;
    } cases[] = {
        {"--add-tiff4-preview", CMD_TIFF4},
        {"-t4", CMD_TIFF4},
        {"--add-tiff6u-preview", CMD_TIFF6U},
        {"-t6u", CMD_TIFF6U},
        {"--add-tiff6p-preview", CMD_TIFF6P},
        {"-t6p", CMD_TIFF6P},
        {"--add-tiff-preview", CMD_TIFF},
        {"-tg", CMD_TIFF},
        {"--add-interchange-preview", CMD_INTERCHANGE},
        {"-i", CMD_INTERCHANGE},
        {"--add-metafile-preview", CMD_WMF},
        {"-w", CMD_WMF},
        {"--add-pict-preview", CMD_PICT},
        {"--dcs2-multi", CMD_DCS2_MULTI},
        {"--dcs2-single", CMD_DCS2_SINGLE},
        {"--dcs2-report", CMD_DCS2_REPORT},
        {"--extract-preview", CMD_PREVIEW},
        {"-v", CMD_PREVIEW},
        {"--extract-postscript", CMD_POSTSCRIPT},
        {"-p", CMD_POSTSCRIPT},
        {"--bitmap", CMD_BITMAP},
        {"--copy", CMD_COPY},
        {"--dump", CMD_DUMP},
        {"--test-eps", CMD_TEST},
        {"--help", CMD_HELP},
        {"-h", CMD_HELP},
        {"--version", CMD_VERSION},
    };
    for (const auto& c : cases) {
        // The same two names follow each form. That they still arrive as input and output shows
        // that no command here takes the next word as its value, not even --help and --version.
        Parsed p({c.arg, "in.eps", "out.eps"});
        EXPECT_EQ(p.error, 0) << c.arg;
        EXPECT_EQ(p.opt.cmd, c.cmd) << c.arg;
        EXPECT_STREQ(p.opt.input, "in.eps") << c.arg;
        EXPECT_STREQ(p.opt.output, "out.eps") << c.arg;
    }
}

// Where parsing stops: the offending argument, or argc when a value is missing at the end.
TEST(ParseArgs, StopsAtTheOffendingArgument) {
    // Indexes count the program name as 0. In {"--copy", "--output", "o", "in", "second"} the
    // output is already set by the option, so "second", argument 5, is refused. {"--dpi"} has argc
    // 2 and stops at 2. --rename-separation with one of its two values stops at that value: 2 for
    // "Cyan" although argc is 3.
    const struct {
        std::vector<std::string> words;
        int error;
    } cases[] = {
        {{"--copy", "--copy", "in", "out"}, 2},
        {{"--copy", "-p", "in", "out"}, 2},
        {{"--copy", "in", "out", "extra"}, 4},
        {{"--copy", "in", "-"}, 3},
        {{"--copy", "--output", "o", "in", "second"}, 5},
        {{"--copy", "in", "--output", "o", "second"}, 5},
        {{"--dpi"}, 2},
        {{"--copy", "in", "out", "--output"}, 5},
        {{"--rename-separation"}, 2},
        {{"--rename-separation", "Cyan"}, 2},
        {{"--copy", "--rename-separation", "Cyan"}, 3},
        {{"--add-user-preview"}, 2},
        {{"--copy", "--add-user-preview", "p.tif"}, 2},
        {{"--unknown"}, 1},
        {{"--dpi=300"}, 1},
        {{"--COPY"}, 1},
        {{"-t4x"}, 1},
        {{"-"}, 1},
        {{"--copy", "--help"}, 2},
        {{"--version", "--copy"}, 2},
        // Values are taken whatever they look like.
        {{"--output", "--copy", "in"}, 0},
        {{"--device", "-", "--dpi", "--quiet", "-tg", "in", "out"}, 0},
        {{"--rename-separation", "--copy", "-", "--copy", "in", "out"}, 0},
        {{"--add-user-preview", "--version", "in", "out"}, 0},
    };
    for (const auto& c : cases) {
        Parsed p(c.words);
        // The rows have no names, so the words themselves are joined to tell which row failed.
        std::string line;
        for (const std::string& w : c.words)
            line += w + " ";
        EXPECT_EQ(p.error, c.error) << line;
    }
}

// After --copy the three conflicts stop at the same argument but leave different traces: --help
// sets its flag and keeps the command, --version replaces the command, and --dump changes nothing.
TEST(ParseArgs, HelpAndVersionAreNotedEvenWhenTheyConflict) {
    Parsed help({"--copy", "--help"});
    EXPECT_EQ(help.error, 2);
    EXPECT_EQ(help.opt.help, 1);
    EXPECT_EQ(help.opt.cmd, CMD_COPY);
    // The names after --version are never reached: parsing has stopped at argument 2.
    Parsed version({"--copy", "--version", "a", "b"});
    EXPECT_EQ(version.error, 2);
    EXPECT_EQ(version.opt.help, 0);
    EXPECT_EQ(version.opt.cmd, CMD_VERSION);
    Parsed other({"--copy", "--dump"});
    EXPECT_EQ(other.error, 2);
    EXPECT_EQ(other.opt.cmd, CMD_COPY);
}

TEST(ParseArgs, OptionsFillTheirFields) {
    using Check = std::function<void(const OPT&)>;
    // Each row carries its own check, as the fields differ in type. Rows with two options of one
    // kind show that the later one wins, even when it lowers the level: --ignore-errors then
    // --ignore-information leaves 0.
    const struct {
        std::vector<std::string> words;
        Check check;
    } cases[] = {
        {{"--replace-composite"}, [](const OPT& o) { EXPECT_EQ(o.composite, 1); }},
        {{"--missing-separations"}, [](const OPT& o) { EXPECT_EQ(o.missing_separations, 1); }},
        {{"--combine-separations", "b.eps"},
         [](const OPT& o) { EXPECT_STREQ(o.combine, "b.eps"); }},
        {{"--combine-tolerance", "12"}, [](const OPT& o) { EXPECT_EQ(o.tolerance, 12); }},
        {{"--custom-colours", "c.txt"},
         [](const OPT& o) { EXPECT_STREQ(o.custom_colours, "c.txt"); }},
        {{"--device", "pnggray"}, [](const OPT& o) { EXPECT_STREQ(o.device, "pnggray"); }},
        {{"--bbox"}, [](const OPT& o) { EXPECT_EQ(o.bbox, 1); }},
        {{"-b"}, [](const OPT& o) { EXPECT_EQ(o.bbox, 1); }},
        {{"--ignore-information"}, [](const OPT& o) { EXPECT_EQ(o.dscwarn, 0); }},
        {{"--ignore-warnings"}, [](const OPT& o) { EXPECT_EQ(o.dscwarn, 1); }},
        {{"--ignore-errors"}, [](const OPT& o) { EXPECT_EQ(o.dscwarn, 2); }},
        {{"--ignore-errors", "--ignore-information"},
         [](const OPT& o) { EXPECT_EQ(o.dscwarn, 0); }},
        {{"--gs", "/opt/gs/bin/gs"}, [](const OPT& o) { EXPECT_STREQ(o.gs, "/opt/gs/bin/gs"); }},
        {{"--gs-args", "-dSAFER -dNOINTERPOLATE"},
         [](const OPT& o) { EXPECT_STREQ(o.gsargs, "-dSAFER -dNOINTERPOLATE"); }},
        {{"--mac-binary"}, [](const OPT& o) { EXPECT_EQ(o.mac_type, CMAC_TYPE_MACBIN); }},
        {{"--mac-double"}, [](const OPT& o) { EXPECT_EQ(o.mac_type, CMAC_TYPE_DOUBLE); }},
        {{"--mac-rsrc"}, [](const OPT& o) { EXPECT_EQ(o.mac_type, CMAC_TYPE_RSRC); }},
        {{"--mac-single"}, [](const OPT& o) { EXPECT_EQ(o.mac_type, CMAC_TYPE_SINGLE); }},
        {{"--mac-single", "--mac-rsrc"},
         [](const OPT& o) { EXPECT_EQ(o.mac_type, CMAC_TYPE_RSRC); }},
        {{"--output", "-"}, [](const OPT& o) { EXPECT_STREQ(o.output, "-"); }},
        {{"--output", "a", "--output", "b"}, [](const OPT& o) { EXPECT_STREQ(o.output, "b"); }},
        {{"--quiet"}, [](const OPT& o) { EXPECT_EQ(o.quiet, 1); }},
        {{"--debug"}, [](const OPT& o) { EXPECT_EQ(o.debug, 1); }},
        {{"-d"}, [](const OPT& o) { EXPECT_EQ(o.debug, 1); }},
        {{"--doseps-reverse"}, [](const OPT& o) { EXPECT_EQ(o.doseps_reverse, 1); }},
        {{"--dpi", "300"}, [](const OPT& o) { EXPECT_FLOAT_EQ(o.dpi, 300.0f); }},
        {{"--dpi-render", "144.5"}, [](const OPT& o) { EXPECT_FLOAT_EQ(o.dpi_render, 144.5f); }},
        {{"--add-user-preview", "p.bmp"},
         [](const OPT& o) {
             // This option is a command and takes a value at once, so both fields are checked.
             EXPECT_EQ(o.cmd, CMD_USER);
             EXPECT_STREQ(o.user_preview, "p.bmp");
         }},
        // The output option takes the output, so the second positional is refused (see above);
        // the first positional is still the input.
        {{"--output", "o", "in"},
         [](const OPT& o) {
             EXPECT_STREQ(o.input, "in");
             EXPECT_STREQ(o.output, "o");
         }},
    };
    for (const auto& c : cases) {
        Parsed p(c.words);
        EXPECT_EQ(p.error, 0) << c.words[0];
        // The expectations inside the checks carry no text, so the trace names the option. Rows
        // that begin with the same option, such as those for --output, share a trace.
        SCOPED_TRACE(c.words[0]);
        c.check(p.opt);
    }
}

TEST(ParseArgs, NumericValuesAreConvertedAndClamped) {
    const struct {
        const char* option;
        const char* value;
        // A pointer to member lets one table cover four fields, which therefore must have the same
        // type.
        int32_t OPT::*field;
        // Page numbers lose one and stop at 0: "3rd" gives 2, and twenty nines saturate at
        // 2147483647 and give 2147483646. For --image-encode, 4294967296 must give 1: cut to 32
        // bits it would become 0, which is a valid setting.
        int32_t expected;
    } cases[] = {
        {"--page-number", "1", &OPT::page, 0},
        {"--page-number", "0", &OPT::page, 0},
        {"--page-number", "-5", &OPT::page, 0},
        {"--page-number", "3", &OPT::page, 2},
        {"--page-number", "3rd", &OPT::page, 2},
        {"--page-number", "third", &OPT::page, 0},
        {"--page-number", "-2147483648", &OPT::page, 0},
        {"--page-number", "99999999999999999999", &OPT::page, 2147483646},
        {"--image-compress", "7", &OPT::image_compress, 2},
        {"--image-compress", "0", &OPT::image_compress, 0},
        {"--image-compress", "1", &OPT::image_compress, 1},
        {"--image-compress", "-1", &OPT::image_compress, 2},
        {"--image-encode", "-1", &OPT::image_encode, 1},
        {"--image-encode", "0", &OPT::image_encode, 0},
        {"--image-encode", "2", &OPT::image_encode, 1},
        {"--image-encode", "4294967296", &OPT::image_encode, 1},
        {"--combine-tolerance", " -7", &OPT::tolerance, -7},
        {"--combine-tolerance", "+9pts", &OPT::tolerance, 9},
        {"--combine-tolerance", "0x10", &OPT::tolerance, 0},
        {"--combine-tolerance", "", &OPT::tolerance, 0},
        {"--combine-tolerance", "99999999999", &OPT::tolerance, 2147483647},
        {"--combine-tolerance", "-99999999999", &OPT::tolerance, -2147483647 - 1},
    };
    for (const auto& c : cases) {
        Parsed p({c.option, c.value});
        EXPECT_EQ(p.error, 0);
        EXPECT_EQ(p.opt.*c.field, c.expected) << c.option << " " << c.value;
    }
}

TEST(ParseArgs, FloatValuesTakeTheLeadingDecimalNumber) {
    const struct {
        const char* text;
        // An exponent without digits is dropped, so "1e" gives 1, while "2E+1x" gives 20. "0x10",
        // "inf" and "nan" give 0, unlike with strtof, and a number too large becomes the largest
        // finite float rather than infinity.
        float expected;
    } cases[] = {
        {"300", 300.0f},
        {"  72.5dpi", 72.5f},
        {"-1.5", -1.5f},
        {".5", 0.5f},
        {"1e2", 100.0f},
        {"1e", 1.0f},
        {"2E+1x", 20.0f},
        {"abc", 0.0f},
        {"", 0.0f},
        {".", 0.0f},
        {"-", 0.0f},
        {"0x10", 0.0f},
        {"inf", 0.0f},
        {"nan", 0.0f},
        {"1e999", 3.40282347e+38f},
        {"-1e999", -3.40282347e+38f},
    };
    for (const auto& c : cases) {
        // The same text is tried directly and through --dpi, so the option must convert exactly as
        // the function does and add no clamping of its own: "-1.5" stays negative.
        EXPECT_FLOAT_EQ(opt_float_value(c.text), c.expected) << "[" << c.text << "]";
        Parsed p({"--dpi", c.text});
        EXPECT_FLOAT_EQ(p.opt.dpi, c.expected) << "[" << c.text << "]";
    }
}

// A name that does not fit would silently name another file: it is refused at its argument.
TEST(ParseArgs, OverlongNamesAreRefusedAtTheirArgument) {
    // The two lengths sit on either side of the limit: 255 characters is the longest name accepted
    // and 256 the shortest refused.
    const std::string fits(255, 'a');
    const std::string too_long(256, 'a');
    // Each option after a command, so that its value is argument 3.
    const std::vector<std::string> options[] = {{"--dump", "--output"},
                                                {"--dump", "--combine-separations"},
                                                {"--dump", "--custom-colours"},
                                                {"--dump", "--gs"},
                                                {"--dump", "--add-user-preview"}};
    for (const auto& words : options) {
        std::vector<std::string> ok = words, refused = words;
        // This option is itself a command, so after --dump it would be refused as argument 2.
        // --quiet fills the same place and keeps the name at argument 3.
        if (words[1] == "--add-user-preview")
            ok[0] = refused[0] = "--quiet";
        ok.push_back(fits);
        refused.push_back(too_long);
        EXPECT_EQ(Parsed(ok).error, 0) << words[1];
        EXPECT_EQ(Parsed(refused).error, 3) << words[1];
    }
    EXPECT_EQ(Parsed({"--copy", too_long, "out"}).error, 2);
    EXPECT_EQ(Parsed({"--copy", "in", too_long}).error, 3);
    Parsed p({"--copy", fits, fits});
    EXPECT_EQ(p.error, 0);
    // The lengths show that the longest names arrive whole, not cut to fit.
    EXPECT_EQ(std::strlen(p.opt.input), 255u);
    EXPECT_EQ(std::strlen(p.opt.output), 255u);
}

TEST(ParseArgs, DeviceAndGhostscriptArgumentsAreCutToTheirField) {
    // Unlike file names, these two values are shortened without an error: 100 characters become 63
    // and 2000 become 1023.
    Parsed p({"--device", std::string(100, 'd'), "--gs-args", std::string(2000, 'g')});
    EXPECT_EQ(p.error, 0);
    EXPECT_EQ(std::string(p.opt.device), std::string(63, 'd'));
    EXPECT_EQ(std::string(p.opt.gsargs), std::string(1023, 'g'));
}

TEST(ParseArgs, RenameSeparationsAppendInOrder) {
    // Renames are spread before, between and after the command and the names, and must still be
    // listed in the order given.
    Parsed p({"--rename-separation", "Cyan", "Blue", "--copy", "--rename-separation",
              std::string(255, 'x'), "Spot", "in", "out", "--rename-separation", "PANTONE 300 C",
              std::string(254, 'y')});
    ASSERT_EQ(p.error, 0);
    std::vector<std::pair<std::string, std::string>> got;
    for (const RENAME_SEPARATION* rs = p.opt.rename_sep; rs; rs = rs->next)
        got.emplace_back(rs->oldname, rs->newname);
    // An old name of 255 characters is stored as an empty string, not cut, and its new name is
    // kept. One of 254 characters is stored whole.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Cyan", "Blue"}, {"", "Spot"}, {"PANTONE 300 C", std::string(254, 'y')}};
    EXPECT_EQ(got, expected);
    // Freed here so that the reset to null can be seen; got holds copies and does not depend on
    // the list.
    rename_separation_free(p.opt);
    EXPECT_EQ(p.opt.rename_sep, nullptr);
}

} // namespace
