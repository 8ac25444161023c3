// Command-line grammar: exact, case-sensitive option names, values taken from the following
// arguments whatever they look like, and parsing stops at the first argument it cannot accept.
#include <cctype>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "cli/commands.h"
#include "cli/opt.h"

namespace {

struct CommandForm {
    const char* long_form;
    const char* short_form; // nullptr when there is none
    CMD cmd;
};

// The other commands; the preview commands are rows of the preview table.
constexpr CommandForm commands[] = {
    {"--dcs2-multi", nullptr, CMD_DCS2_MULTI},
    {"--dcs2-single", nullptr, CMD_DCS2_SINGLE},
    {"--dcs2-report", nullptr, CMD_DCS2_REPORT},
    {"--extract-preview", "-v", CMD_PREVIEW},
    {"--extract-postscript", "-p", CMD_POSTSCRIPT},
    {"--bitmap", nullptr, CMD_BITMAP},
    {"--copy", nullptr, CMD_COPY},
    {"--dump", nullptr, CMD_DUMP},
    {"--test-eps", nullptr, CMD_TEST},
    {"--help", "-h", CMD_HELP},
    {"--version", nullptr, CMD_VERSION},
};

// What applying an option's values gave: accepted, or refused at one of its values.
constexpr int ACCEPTED = -1;

// A file name or command that does not fit its field would silently name something else,
// so it is refused at its argument (offset 1: the first value) instead of being cut.
template <size_t N> int set_path(char (&field)[N], const char* value) {
    return copy_text(field, N, value) ? ACCEPTED : 1;
}

// Texts that are cut to their field, as documented.
template <size_t N> int set_text(char (&field)[N], const char* value) {
    copy_text(field, N, value);
    return ACCEPTED;
}

char* copy_name(const char* name) {
    // A name too long for a separation name counts as empty.
    if (std::strlen(name) >= 255)
        name = "";
    return strdup(name);
}

int add_rename(OPT& opt, char* const* values) {
    // The node and its names are released by rename_separation_free.
    auto* rs = static_cast<RENAME_SEPARATION*>(std::calloc(1, sizeof(RENAME_SEPARATION)));
    if (rs) {
        rs->oldname = copy_name(values[0]);
        rs->newname = copy_name(values[1]);
    }
    if (!rs || !rs->oldname || !rs->newname) {
        std::fputs("Out of memory\n", stderr);
        if (rs) {
            std::free(rs->oldname);
            std::free(rs->newname);
            std::free(rs);
        }
        return 0;
    }
    RENAME_SEPARATION** tail = &opt.rename_sep;
    while (*tail)
        tail = &(*tail)->next;
    *tail = rs;
    return ACCEPTED;
}

struct OptionForm {
    const char* long_form;
    const char* short_form; // nullptr when there is none
    int values;             // following arguments consumed: 0, 1 or 2
    int (*apply)(OPT& opt, char* const* values);
};

constexpr OptionForm options[] = {
    {"--replace-composite", nullptr, 0,
     [](OPT& o, char* const*) { return o.composite = 1, ACCEPTED; }},
    {"--missing-separations", nullptr, 0,
     [](OPT& o, char* const*) { return o.missing_separations = 1, ACCEPTED; }},
    {"--combine-separations", nullptr, 1,
     [](OPT& o, char* const* v) { return set_path(o.combine, v[0]); }},
    {"--combine-tolerance", nullptr, 1,
     [](OPT& o, char* const* v) { return o.tolerance = opt_int_value(v[0]), ACCEPTED; }},
    {"--rename-separation", nullptr, 2, add_rename},
    {"--custom-colours", nullptr, 1,
     [](OPT& o, char* const* v) { return set_path(o.custom_colours, v[0]); }},
    {"--device", nullptr, 1, [](OPT& o, char* const* v) { return set_text(o.device, v[0]); }},
    {"--page-number", nullptr, 1,
     [](OPT& o, char* const* v) {
         // Pages are counted from 1 on the command line; anything below selects the first.
         const int32_t n = opt_int_value(v[0]);
         o.page = n > 1 ? n - 1 : 0;
         o.page_given = 1;
         return ACCEPTED;
     }},
    {"--bbox", "-b", 0, [](OPT& o, char* const*) { return o.bbox = 1, ACCEPTED; }},
    {"--ignore-information", nullptr, 0,
     [](OPT& o, char* const*) { return o.dscwarn = 0, ACCEPTED; }},
    {"--ignore-warnings", nullptr, 0, [](OPT& o, char* const*) { return o.dscwarn = 1, ACCEPTED; }},
    {"--ignore-errors", nullptr, 0, [](OPT& o, char* const*) { return o.dscwarn = 2, ACCEPTED; }},
    {"--gs", nullptr, 1, [](OPT& o, char* const* v) { return set_path(o.gs, v[0]); }},
    {"--gs-args", nullptr, 1, [](OPT& o, char* const* v) { return set_text(o.gsargs, v[0]); }},
    {"--mac-binary", nullptr, 0,
     [](OPT& o, char* const*) { return o.mac_type = CMAC_TYPE_MACBIN, ACCEPTED; }},
    {"--mac-double", nullptr, 0,
     [](OPT& o, char* const*) { return o.mac_type = CMAC_TYPE_DOUBLE, ACCEPTED; }},
    {"--mac-rsrc", nullptr, 0,
     [](OPT& o, char* const*) { return o.mac_type = CMAC_TYPE_RSRC, ACCEPTED; }},
    {"--mac-single", nullptr, 0,
     [](OPT& o, char* const*) { return o.mac_type = CMAC_TYPE_SINGLE, ACCEPTED; }},
    {"--output", nullptr, 1, [](OPT& o, char* const* v) { return set_path(o.output, v[0]); }},
    {"--quiet", nullptr, 0, [](OPT& o, char* const*) { return o.quiet = 1, ACCEPTED; }},
    {"--debug", "-d", 0, [](OPT& o, char* const*) { return o.debug = 1, ACCEPTED; }},
    {"--doseps-reverse", nullptr, 0,
     [](OPT& o, char* const*) { return o.doseps_reverse = 1, ACCEPTED; }},
    {"--dpi", nullptr, 1,
     [](OPT& o, char* const* v) { return o.dpi = opt_float_value(v[0]), ACCEPTED; }},
    {"--dpi-render", nullptr, 1,
     [](OPT& o, char* const* v) { return o.dpi_render = opt_float_value(v[0]), ACCEPTED; }},
    {"--image-encode", nullptr, 1,
     [](OPT& o, char* const* v) {
         const int32_t n = opt_int_value(v[0]);
         o.image_encode = (n >= 0 && n <= 1) ? n : 1;
         return ACCEPTED;
     }},
    {"--image-compress", nullptr, 1,
     [](OPT& o, char* const* v) {
         const int32_t n = opt_int_value(v[0]);
         o.image_compress = (n >= 0 && n <= 2) ? n : 2;
         return ACCEPTED;
     }},
};

bool matches(const char* arg, const char* long_form, const char* short_form) {
    return std::strcmp(arg, long_form) == 0 || (short_form && std::strcmp(arg, short_form) == 0);
}

// The command an argument names, CMD_UNKNOWN when it names none.
CMD find_command(const char* arg) {
    for (const PreviewCommand& p : preview_commands())
        if (matches(arg, p.long_form, p.short_form))
            return p.cmd;
    for (const CommandForm& c : commands)
        if (matches(arg, c.long_form, c.short_form))
            return c.cmd;
    return CMD_UNKNOWN;
}

// A command whose preview comes from a file named by the next argument.
bool takes_preview_file(CMD cmd) {
    const PreviewCommand* p = preview_command(cmd);
    return p && p->source == PreviewSource::user_file;
}

const OptionForm* find_option(const char* arg) {
    for (const OptionForm& o : options)
        if (matches(arg, o.long_form, o.short_form))
            return &o;
    return nullptr;
}

// Where parsing goes on after one argument (and its values), or where it stopped.
struct Step {
    int next = 0;
    int error = 0; // index of the argument that was refused, 0 when none
};

Step stop(int index) {
    return {0, index};
}

Step take_command(OPT& opt, CMD cmd, int i, int argc, char* argv[]) {
    if (cmd == CMD_HELP)
        opt.help = 1;
    if (opt.cmd != CMD_UNKNOWN) {
        // Like --help, --version is honoured even where it conflicts: the driver answers it
        // before it looks at the error.
        if (cmd == CMD_VERSION)
            opt.cmd = CMD_VERSION;
        return stop(i);
    }
    opt.cmd = cmd;
    if (!takes_preview_file(cmd))
        return {i + 1};
    if (i + 1 >= argc)
        return stop(argc);
    if (set_path(opt.user_preview, argv[i + 1]) != ACCEPTED)
        return stop(i + 1);
    return {i + 2};
}

Step take_option(OPT& opt, const OptionForm& o, int i, int argc, char* argv[]) {
    if (i + o.values >= argc)
        return stop(o.values == 1 ? argc : i + 1);
    const int refused = o.apply(opt, argv + i + 1);
    if (refused != ACCEPTED)
        return stop(i + refused);
    return {i + 1 + o.values};
}

Step take_positional(OPT& opt, int i, const char* arg) {
    if (arg[0] == '-')
        return stop(i); // unrecognised option, a lone "-" included
    static_assert(sizeof opt.input == sizeof opt.output);
    char* field = opt.input[0] == '\0' ? opt.input : opt.output[0] == '\0' ? opt.output : nullptr;
    if (!field || !copy_text(field, sizeof opt.input, arg))
        return stop(i);
    return {i + 1};
}

} // namespace

int32_t opt_int_value(const char* text) {
    // strtol saturates at the range of long; the field is 32 bits.
    const long n = std::strtol(text, nullptr, 10);
    if (n > INT32_MAX)
        return INT32_MAX;
    if (n < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(n);
}

float opt_float_value(const char* text) {
    // Only the decimal form counts: strtod alone would also take hexadecimal, "inf" and "nan".
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        p++;
    const char* start = p;
    if (*p == '+' || *p == '-')
        p++;
    size_t digits = 0;
    while (std::isdigit(static_cast<unsigned char>(*p)))
        p++, digits++;
    if (*p == '.') {
        p++;
        while (std::isdigit(static_cast<unsigned char>(*p)))
            p++, digits++;
    }
    if (digits == 0)
        return 0.0f;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-')
            q++;
        if (std::isdigit(static_cast<unsigned char>(*q))) {
            while (std::isdigit(static_cast<unsigned char>(*q)))
                q++;
            p = q;
        }
    }
    // A hexadecimal prefix such as "0x1" stops at the "x"; copying the decimal part keeps
    // strtod from reading past it.
    const std::string number(start, p);
    const double d = std::strtod(number.c_str(), nullptr);
    if (d > FLT_MAX)
        return FLT_MAX;
    if (d < -FLT_MAX)
        return -FLT_MAX;
    return static_cast<float>(d);
}

int parse_args(OPT& opt, int argc, char* argv[]) {
    opt = OPT{};
    copy_text(opt.gs, sizeof opt.gs, gsexe);
    for (int i = 1; i < argc;) {
        const char* arg = argv[i];
        Step step;
        if (const CMD cmd = find_command(arg); cmd != CMD_UNKNOWN)
            step = take_command(opt, cmd, i, argc, argv);
        else if (const OptionForm* o = find_option(arg))
            step = take_option(opt, *o, i, argc, argv);
        else
            step = take_positional(opt, i, arg);
        if (step.error)
            return step.error;
        i = step.next;
    }
    return 0;
}

void rename_separation_free(OPT& opt) {
    RENAME_SEPARATION* rs = opt.rename_sep;
    while (rs) {
        RENAME_SEPARATION* next = rs->next;
        std::free(rs->oldname);
        std::free(rs->newname);
        std::free(rs);
        rs = next;
    }
    opt.rename_sep = nullptr;
}
