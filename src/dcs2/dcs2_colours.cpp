// Colour values of separations: the document's custom colour comments, the process colour
// names, and the custom colours file of --custom-colours, which overrides both.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "app/app.h"
#include "dcs2/dcs2.h"

namespace {

// Turns colour names and colour text into channel values along two separate paths. colour_to_cmyk
// searches the document's parsed colour records and falls back to a fixed table of process
// colours. The other path reads a file into a linked list: custom_colours_read hands each line to
// custom_colour_parse, which consumes a string view from the front, keyword first, then the
// numbers, then the name. The caller owns the list, searches it with custom_colours_find and
// releases it with custom_colours_free.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A plain decimal number: sign, digits, optional fraction and exponent. Hexadecimal, "inf" and
// "nan", which a library conversion would take, are not numbers here.
bool read_number(std::string_view& s, float* value) {
    // s is shortened only on success, so a failed call leaves both it and *value untouched.
    size_t i = 0;
    while (i < s.size() && is_blank(s[i]))
        i++;
    size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        i++;
    // Digits on both sides of the point are counted together, so "5." and ".5" are numbers while
    // "." or "-" alone is not.
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        i++, digits++;
    if (i < s.size() && s[i] == '.') {
        i++;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            i++, digits++;
    }
    if (digits == 0)
        return false;
    // The exponent counts only if it has a digit. For "1e", i stays at the "e" and the separator
    // check below rejects the text.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t e = i + 1;
        if (e < s.size() && (s[e] == '+' || s[e] == '-'))
            e++;
        size_t exp_digits = 0;
        while (e < s.size() && s[e] >= '0' && s[e] <= '9')
            e++, exp_digits++;
        if (exp_digits != 0)
            i = e;
    }
    // The number must end at a separator, or "1x" would read as 1.
    if (i < s.size() && !is_blank(s[i]))
        return false;
    // strtof needs a terminated string, and the view runs on into the rest of the line, so the
    // number is copied out first.
    std::string text(s.substr(start, i - start));
    *value = std::strtof(text.c_str(), nullptr);
    // The blank after the number stays in s; the next read_number or read_name call skips it.
    s.remove_prefix(i);
    return true;
}

// The colour name after the last number: a parenthesised text (to ")" or the end of the
// line) or one word. Empty when there is none.
std::string read_name(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        i++;
    s.remove_prefix(i);
    std::string_view name;
    if (!s.empty() && s[0] == '(') {
        s.remove_prefix(1);
        size_t close = s.find(')');
        name = close == std::string_view::npos ? s : s.substr(0, close);
        // Without a closing parenthesis the text still carries the line end kept by fgets, which
        // must not become part of the name.
        size_t eol = name.find_first_of("\r\n");
        if (eol != std::string_view::npos)
            name = name.substr(0, eol);
    } else {
        size_t end = s.find_first_of(" \t\r\n");
        name = end == std::string_view::npos ? s : s.substr(0, end);
    }
    // 255 characters and the terminator exactly fill CUSTOM_COLOUR::name.
    return std::string(name.substr(0, 255));
}

} // namespace

// Black is the smallest of the three complements, so subtracting it leaves no channel negative.
// For example, RGB 0.2 0.5 0.4 has complements 0.8 0.5 0.6 and becomes CMYK 0.3 0 0.1 0.5.
void rgb_to_cmyk(float red, float green, float blue, float* cyan, float* magenta, float* yellow,
                 float* black) {
    float c = 1.0f - red;
    float m = 1.0f - green;
    float y = 1.0f - blue;
    float k = c < m ? c : m;
    if (y < k)
        k = y;
    if (k > 0) {
        c -= k;
        m -= k;
        y -= k;
    }
    *cyan = c;
    *magenta = m;
    *yellow = y;
    *black = k;
}

int colour_to_cmyk(CDSC* dsc, const char* name, float* cyan, float* magenta, float* yellow,
                   float* black) {
    if (dsc == nullptr || name == nullptr)
        return -1;
    // The search stops at the first record with this name, whatever its kind; a later duplicate is
    // not consulted.
    const CDSCCOLOUR* c = dsc->colours;
    while (c != nullptr && (c->name == nullptr || dsc_stricmp(c->name, name) != 0))
        c = c->next;
    if (c != nullptr && c->custom == CDSC_CUSTOM_COLOUR_CMYK) {
        *cyan = c->cyan;
        *magenta = c->magenta;
        *yellow = c->yellow;
        *black = c->black;
        return 0;
    }
    if (c != nullptr && c->custom == CDSC_CUSTOM_COLOUR_RGB) {
        rgb_to_cmyk(c->red, c->green, c->blue, cyan, magenta, yellow, black);
        return 0;
    }
    struct Process {
        const char* name;
        float c, m, y, k;
    };
    static constexpr Process process[] = {{"Cyan", 1, 0, 0, 0},
                                          {"Magenta", 0, 1, 0, 0},
                                          {"Yellow", 0, 0, 1, 0},
                                          {"Black", 0, 0, 0, 1}};
    // Reached only when no CMYK or RGB record was found, so a document that defines its own
    // "Black" takes precedence over this table.
    for (const Process& p : process) {
        if (dsc_stricmp(name, p.name) == 0) {
            *cyan = p.c;
            *magenta = p.m;
            *yellow = p.y;
            *black = p.k;
            return 0;
        }
    }
    return -1;
}

bool custom_colour_parse(const char* line, CUSTOM_COLOUR* colour) {
    if (line == nullptr || colour == nullptr)
        return false;
    std::string_view s(line);
    constexpr std::string_view cmyk_kw = "%%CMYKCustomColor:";
    constexpr std::string_view rgb_kw = "%%RGBCustomColor:";
    // The keyword must start the line and match in case.
    bool cmyk = s.substr(0, cmyk_kw.size()) == cmyk_kw;
    bool rgb = !cmyk && s.substr(0, rgb_kw.size()) == rgb_kw;
    if (!cmyk && !rgb)
        return false;
    s.remove_prefix(cmyk ? cmyk_kw.size() : rgb_kw.size());
    float v[4] = {0, 0, 0, 0};
    const int count = cmyk ? 4 : 3;
    // One missing or malformed number rejects the whole line, before *colour has been touched.
    for (int k = 0; k < count; k++)
        if (!read_number(s, &v[k]))
            return false;
    std::string name = read_name(s);
    if (name.empty())
        return false;
    *colour = CUSTOM_COLOUR{};
    copy_text(colour->name, sizeof colour->name, name.c_str());
    // type tells which channels are meaningful; those of the other colour model stay zero.
    colour->type = cmyk ? CUSTOM_CMYK : CUSTOM_RGB;
    if (cmyk) {
        colour->cyan = v[0];
        colour->magenta = v[1];
        colour->yellow = v[2];
        colour->black = v[3];
    } else {
        colour->red = v[0];
        colour->green = v[1];
        colour->blue = v[2];
    }
    colour->next = nullptr;
    return true;
}

int custom_colours_read(const char* filename, CUSTOM_COLOUR** colours) {
    if (filename == nullptr || filename[0] == '\0')
        return 0;
    FILE* f = std::fopen(filename, "rb");
    if (f == nullptr)
        return -1;
    // tail points at the link to fill, either the list head or the last entry's next, so an empty
    // list needs no special case and file order is kept.
    CUSTOM_COLOUR** tail = colours;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    int result = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        CUSTOM_COLOUR colour;
        // A blank line also counts as unrecognised: it sets the result to 1, but reading goes on.
        if (!custom_colour_parse(line, &colour)) {
            if (debug & DEBUG_TRACE)
                std::printf("Unrecognised line: %s\n", line); // the line keeps its own end
            result = 1;
            continue;
        }
        if (debug & DEBUG_TRACE) {
            if (colour.type == CUSTOM_CMYK)
                std::printf("CMYK Colour: %g %g %g %g (%s)\n", static_cast<double>(colour.cyan),
                            static_cast<double>(colour.magenta), static_cast<double>(colour.yellow),
                            static_cast<double>(colour.black), colour.name);
            else
                std::printf("RGB Colour: %g %g %g (%s)\n", static_cast<double>(colour.red),
                            static_cast<double>(colour.green), static_cast<double>(colour.blue),
                            colour.name);
        }
        // When allocation fails, the entries already appended stay on the list for the caller to
        // free.
        auto* entry = new (std::nothrow) CUSTOM_COLOUR(colour);
        if (entry == nullptr) {
            result = -1;
            break;
        }
        *tail = entry;
        tail = &entry->next;
    }
    std::fclose(f);
    return result;
}

void custom_colours_free(CUSTOM_COLOUR** colours) {
    CUSTOM_COLOUR* c = *colours;
    while (c != nullptr) {
        // The link must be read before delete, since the entry is gone afterwards.
        CUSTOM_COLOUR* next = c->next;
        delete c;
        c = next;
    }
    *colours = nullptr;
}

CUSTOM_COLOUR* custom_colours_find(CUSTOM_COLOUR* colours, const char* name) {
    if (name == nullptr)
        return nullptr;
    // Unlike colour_to_cmyk, this match respects case; among duplicates the entry nearest the head
    // wins.
    for (CUSTOM_COLOUR* c = colours; c != nullptr; c = c->next)
        if (std::strcmp(c->name, name) == 0)
            return c;
    return nullptr;
}
