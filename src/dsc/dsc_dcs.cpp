// DCS and colour comments of the DSC parser: DCS 2.0 %%PlateFile: and the DCS 1.0 plate
// comments become the separation list, the process and custom colour comments the colour list;
// after the scan the composite and the separations are turned into pages.
#include "dsc/dsc_internal.h"

#include <climits>

namespace {

// Value start for a comment or its "%%+" continuation; 0 when the line is neither.
unsigned int comment_offset(const CDSC* dsc, std::string_view keyword) {
    // The keyword is tested first. A "%%+" line gives 3 whatever the keyword is, so the caller
    // must already know that the continuation belongs to its comment.
    if (dsc_line_is(dsc, keyword))
        return static_cast<unsigned int>(keyword.size());
    if (dsc_line_is(dsc, "%%+"))
        return 3;
    return 0;
}

// A pool copy of a non-empty text; *ok is cleared when the pool is full.
const char* store(CDSC* dsc, const char* text, bool* ok) {
    // Empty text gives a null field without counting as a failure. The flag is only ever cleared
    // here, so one flag can collect the result of several calls.
    if (text == nullptr || text[0] == '\0')
        return nullptr;
    const char* s = dsc_alloc_string(dsc, text, static_cast<unsigned int>(std::strlen(text)));
    if (s == nullptr)
        *ok = false;
    return s;
}

// Adds at the tail, so the list keeps the order of the comments. dsc_dcs2_fixup numbers its pages
// and dsc_find_platefile counts its files in that order.
void append_separation(CDSC* dsc, CDCS2* sep) {
    CDCS2** tail = &dsc->dcs2;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = sep;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool is_white(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A separation that lives in a file of its own.
bool is_local_eps(const CDCS2* s) {
    // The colour name is required too, because dsc_dcs2_fixup uses it as the page label.
    return s->location != nullptr && dsc_stricmp(s->location, "Local") == 0 &&
           s->filetype != nullptr &&
           (dsc_stricmp(s->filetype, "EPS") == 0 || dsc_stricmp(s->filetype, "EPSF") == 0) &&
           s->colourname != nullptr;
}

// Returns the colour of that name or appends a new one. The type applies to a new record only; an
// existing one comes back unchanged, so a caller that must set the type does so itself. Null means
// that memory ran out.
CDSCCOLOUR* find_or_add_colour(CDSC* dsc, const char* name, CDSC_COLOUR_TYPE type) {
    if (CDSCCOLOUR* c = dsc_find_colour(dsc, name))
        return c;
    CDSCCOLOUR* c = new_record<CDSCCOLOUR>(dsc);
    if (c == nullptr)
        return nullptr;
    c->name = dsc_alloc_string(dsc, name, static_cast<unsigned int>(std::strlen(name)));
    if (c->name == nullptr) {
        // The record is not linked yet, so freeing it leaves the colour list as it was.
        dsc_memfree(dsc, c);
        return nullptr;
    }
    c->type = type;
    c->custom = CDSC_CUSTOM_COLOUR_UNKNOWN;
    CDSCCOLOUR** tail = &dsc->colours;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = c;
    return c;
}

// Gives a colour with a process name its full value in its own component and 0 in the others of
// that model: "Magenta" becomes CMYK 0 1 0 0, "Red" becomes RGB 1 0 0. Case does not matter, and
// any other name leaves the record untouched.
void set_process_values(CDSCCOLOUR* c) {
    struct Process {
        const char* name;
        CDSC_CUSTOM_COLOUR custom;
        // A pointer to member, so that one table row can name the component to be set to 1.
        float CDSCCOLOUR::*unit;
    };
    static constexpr Process table[] = {
        {"Cyan", CDSC_CUSTOM_COLOUR_CMYK, &CDSCCOLOUR::cyan},
        {"Magenta", CDSC_CUSTOM_COLOUR_CMYK, &CDSCCOLOUR::magenta},
        {"Yellow", CDSC_CUSTOM_COLOUR_CMYK, &CDSCCOLOUR::yellow},
        {"Black", CDSC_CUSTOM_COLOUR_CMYK, &CDSCCOLOUR::black},
        {"Red", CDSC_CUSTOM_COLOUR_RGB, &CDSCCOLOUR::red},
        {"Green", CDSC_CUSTOM_COLOUR_RGB, &CDSCCOLOUR::green},
        {"Blue", CDSC_CUSTOM_COLOUR_RGB, &CDSCCOLOUR::blue},
    };
    for (const Process& p : table) {
        if (dsc_stricmp(c->name, p.name) != 0)
            continue;
        c->custom = p.custom;
        if (p.custom == CDSC_CUSTOM_COLOUR_CMYK) {
            c->cyan = c->magenta = c->yellow = c->black = 0;
        } else {
            c->red = c->green = c->blue = 0;
        }
        c->*p.unit = 1;
        return;
    }
}

// %%DocumentProcessColors: and %%DocumentCustomColors: share their reading.
int parse_colour_names(CDSC* dsc, std::string_view keyword, CDSC_COLOUR_TYPE type) {
    // Returns 0 when the line was read or deferred by "(atend)", 1 when "(atend)" stands outside
    // the comments section, and -1 when the line is another comment or memory ran out. Colours
    // added before a failure stay in the list.
    unsigned int n = comment_offset(dsc, keyword);
    if (n == 0)
        return -1;
    while (n < dsc->line_length && is_blank(dsc->line[n]))
        n++;
    const char* p = dsc->line + n;
    unsigned int len = dsc->line_length - n;
    if (dsc_is_keyword(p, len, "(atend)")) {
        if (dsc->scan_section == CDSC_SECTION_COMMENTS)
            return 0;
        dsc_unknown(dsc);
        return 1;
    }
    unsigned int i = 0;
    while (i < len) {
        char name[256];
        unsigned int used = 0;
        dsc_copy_string(name, sizeof name, p + i, len - i, &used);
        if (used == 0)
            break;
        // Advancing before the empty-name test matters: the continue below would otherwise read
        // the same text again without end.
        i += used;
        if (name[0] == '\0')
            continue;
        CDSCCOLOUR* c = find_or_add_colour(dsc, name, type);
        if (c == nullptr)
            return -1;
        // Overrides the type of a colour that is already known. A name first met in
        // %%CMYKCustomColor: is stored as unknown, and becomes custom once %%DocumentCustomColors:
        // lists it.
        c->type = type;
        if (type == CDSC_COLOUR_PROCESS)
            set_process_values(c);
    }
    return 0;
}

// %%CMYKCustomColor: and %%RGBCustomColor: groups of values each followed by a colour name.
int parse_custom_values(CDSC* dsc, std::string_view keyword, int count) {
    // With count 4, "0 0.5 1 0 Orange" is one group: four numbers into v, then the name. With
    // count 3 only v[0] to v[2] are filled. Several groups may follow each other on one line.
    unsigned int n = comment_offset(dsc, keyword);
    if (n == 0)
        return -1;
    const char* p = dsc->line + n;
    unsigned int len = dsc->line_length - n;
    unsigned int i = 0;
    while (!dsc_rest_is_blank(p + i, len - i)) {
        float v[4] = {0, 0, 0, 0};
        bool complete = true;
        for (int k = 0; k < count && complete; k++) {
            unsigned int used = 0;
            v[k] = dsc_get_real(p + i, len - i, &used);
            complete = used != 0;
            i += used;
        }
        char name[256];
        unsigned int used = 0;
        if (complete) {
            dsc_copy_string(name, sizeof name, p + i, len - i, &used);
            complete = used != 0;
            i += used;
        }
        // A group cut short ends the reading but is no error: the groups before it are kept and
        // the result is still 0.
        if (!complete)
            break;
        if (name[0] == '\0')
            continue;
        // The unknown type is for new colours only. One already listed as process or custom keeps
        // its type and just receives the values.
        CDSCCOLOUR* c = find_or_add_colour(dsc, name, CDSC_COLOUR_UNKNOWN);
        if (c == nullptr)
            return -1;
        if (count == 4) {
            c->custom = CDSC_CUSTOM_COLOUR_CMYK;
            c->cyan = v[0];
            c->magenta = v[1];
            c->yellow = v[2];
            c->black = v[3];
        } else {
            c->custom = CDSC_CUSTOM_COLOUR_RGB;
            c->red = v[0];
            c->green = v[1];
            c->blue = v[2];
        }
    }
    return 0;
}

// "#offset length" of a separation inside this file; false when either number is missing or
// negative (it would otherwise become a huge unsigned offset). Two ints that are not negative
// always add up within an unsigned.
bool read_range(const char* p, unsigned int len, unsigned int* begin, unsigned int* end) {
    // The text starts after the '#'. "1000 500" gives begin 1000 and end 1500, so end is the first
    // byte past the separation. The outputs are written only on success.
    unsigned int used = 0, used2 = 0;
    int offset = dsc_get_int(p, len, &used);
    if (used == 0)
        return false;
    int length = dsc_get_int(p + used, len - used, &used2);
    if (used2 == 0 || offset < 0 || length < 0)
        return false;
    *begin = static_cast<unsigned int>(offset);
    *end = static_cast<unsigned int>(offset) + static_cast<unsigned int>(length);
    return true;
}

// Inside a Macintosh container the offsets count from the start of the data fork, as a
// Macintosh reader sees the file; they are moved to count from the container's first byte.
// False when that would pass the largest offset.
bool from_data_fork(const CDSC* dsc, unsigned int* begin, unsigned int* end) {
    // A begin of 0 is left alone, since dsc_dcs2_fixup takes 0 to mean that the separation is not
    // inside this file.
    if (dsc->macbin == nullptr || *begin == 0)
        return true;
    unsigned int base = dsc->macbin->data_begin;
    // Testing end is enough because begin is never larger. The subtraction keeps the test itself
    // from wrapping. With a data fork at 128, the range 1000 to 1500 becomes 1128 to 1628.
    if (*end > UINT_MAX - base)
        return false;
    *begin += base;
    *end += base;
    return true;
}

} // namespace

// Reads colour name and file type, then one of two forms: "#1000 500" for a range inside this
// file, or a location and file name such as "Local cyan.eps" for a separate file. Returns 0 for a
// stored separation or a blank value, and -1 for another comment, an unreadable value or lack of
// memory.
int dsc_parse_platefile(CDSC* dsc) {
    unsigned int n = comment_offset(dsc, "%%PlateFile:");
    if (n == 0)
        return -1;
    const char* p = dsc->line + n;
    unsigned int len = dsc->line_length - n;
    if (dsc_rest_is_blank(p, len))
        return 0;
    char colourname[256], filetype[256], location[256];
    // Stays empty in the single-file form, so the stored location is null and is_local_eps rejects
    // the record.
    location[0] = '\0';
    unsigned int i = 0, used = 0;
    dsc_copy_string(colourname, sizeof colourname, p, len, &used);
    i += used;
    dsc_copy_string(filetype, sizeof filetype, p + i, len - i, &used);
    i += used;
    while (i < len && is_white(p[i]))
        i++;
    unsigned int begin = 0, end = 0;
    bool single_file = i < len && p[i] == '#';
    const char* filename_text = nullptr;
    unsigned int filename_len = 0;
    bool readable;
    if (single_file) {
        readable =
            read_range(p + i + 1, len - i - 1, &begin, &end) && from_data_fork(dsc, &begin, &end);
    } else {
        dsc_copy_string(location, sizeof location, p + i, len - i, &used);
        i += used;
        // The file name is the rest of the line, or the text of a closed parenthesis.
        const char* rest = p + i;
        unsigned int rest_len = len - i;
        while (rest_len > 0 && is_blank(*rest)) {
            rest++;
            rest_len--;
        }
        filename_text = rest;
        filename_len = rest_len;
        // Parentheses allow text after the name: "(a b.eps) x" yields "a b.eps". The first ')'
        // closes it; without one the whole rest is kept, including the '('.
        if (rest_len > 0 && rest[0] == '(') {
            const void* close = std::memchr(rest + 1, ')', rest_len - 1);
            if (close != nullptr) {
                filename_text = rest + 1;
                filename_len =
                    static_cast<unsigned int>(static_cast<const char*>(close) - rest - 1);
            }
        }
        // Only tells whether any name precedes the line terminator. The length handed to
        // dsc_add_line is still filename_len.
        unsigned int name_len = 0;
        while (name_len < filename_len && filename_text[name_len] != '\r' &&
               filename_text[name_len] != '\n')
            name_len++;
        readable = used != 0 && name_len != 0;
    }
    if (!readable) {
        dsc_unknown(dsc);
        return -1;
    }
    CDCS2* sep = new_record<CDCS2>(dsc);
    if (sep == nullptr)
        return -1;
    bool ok = true;
    sep->colourname = store(dsc, colourname, &ok);
    sep->filetype = store(dsc, filetype, &ok);
    sep->location = store(dsc, location, &ok);
    if (filename_text != nullptr) {
        sep->filename = dsc_add_line(dsc, filename_text, filename_len);
        ok = ok && sep->filename != nullptr;
    }
    // The separation joins the list only when every field was stored, so a failure never leaves a
    // half-filled record there.
    if (!ok) {
        dsc_memfree(dsc, sep);
        return -1;
    }
    sep->begin = begin;
    sep->end = end;
    // The separations appended to a single-file document are not PostScript of the composite.
    if (single_file && dsc->file_length != 0 && dsc->file_length > begin)
        dsc->file_length = begin;
    append_separation(dsc, sep);
    return 0;
}

// Turns "%%CyanPlate: cyan.eps" and its three sisters into the same kind of record that
// %%PlateFile: makes for a separate file. Returns 0 for a stored plate or a blank value, otherwise
// -1.
int dsc_parse_dcs1plate(CDSC* dsc) {
    struct Plate {
        std::string_view keyword;
        const char* colour;
    };
    static constexpr Plate plates[] = {{"%%CyanPlate:", "Cyan"},
                                       {"%%MagentaPlate:", "Magenta"},
                                       {"%%YellowPlate:", "Yellow"},
                                       {"%%BlackPlate:", "Black"}};
    // A "%%+" line does not name its plate, so the keyword is looked up in last_line while the
    // value is still taken from the current line.
    bool continued = dsc_line_is(dsc, "%%+");
    const char* kw = continued ? dsc->last_line : dsc->line;
    unsigned int kwlen = continued ? static_cast<unsigned int>(std::strlen(kw)) : dsc->line_length;
    const Plate* plate = nullptr;
    for (const Plate& candidate : plates)
        if (dsc_is_keyword(kw, kwlen, candidate.keyword))
            plate = &candidate;
    if (plate == nullptr)
        return -1;
    unsigned int n = continued ? 3 : static_cast<unsigned int>(plate->keyword.size());
    const char* p = dsc->line + n;
    unsigned int len = dsc->line_length - n;
    if (dsc_rest_is_blank(p, len))
        return 0;
    CDCS2* sep = new_record<CDCS2>(dsc);
    if (sep == nullptr)
        return -1;
    bool ok = true;
    sep->colourname = store(dsc, plate->colour, &ok);
    // These two values are what is_local_eps asks for, so the later steps handle DCS 1.0 plates
    // and separate DCS 2.0 files alike.
    sep->filetype = store(dsc, "EPS", &ok);
    sep->location = store(dsc, "Local", &ok);
    sep->filename = dsc_add_line(dsc, p, len);
    if (!ok || sep->filename == nullptr) {
        dsc_memfree(dsc, sep);
        return -1;
    }
    append_separation(dsc, sep);
    dsc->dcs1 = 1;
    return 0;
}

int dsc_parse_process_colours(CDSC* dsc) {
    return parse_colour_names(dsc, "%%DocumentProcessColors:", CDSC_COLOUR_PROCESS);
}

int dsc_parse_custom_colours(CDSC* dsc) {
    return parse_colour_names(dsc, "%%DocumentCustomColors:", CDSC_COLOUR_CUSTOM);
}

int dsc_parse_cmyk_custom_colour(CDSC* dsc) {
    return parse_custom_values(dsc, "%%CMYKCustomColor:", 4);
}

int dsc_parse_rgb_custom_colour(CDSC* dsc) {
    return parse_custom_values(dsc, "%%RGBCustomColor:", 3);
}

// Ignores case, so "cyan" and "Cyan" share one record. The name must not be null.
CDSCCOLOUR* dsc_find_colour(CDSC* dsc, const char* name) {
    for (CDSCCOLOUR* c = dsc->colours; c != nullptr; c = c->next)
        if (c->name != nullptr && dsc_stricmp(c->name, name) == 0)
            return c;
    return nullptr;
}

// Makes the composite page cover the whole composite document, then adds a page for each usable
// separation. It belongs after the scan, when section ends and separations are known. A second
// call would add the separation pages again, since the list is kept.
int dsc_dcs2_fixup(CDSC* dsc) {
    if (dsc->dcs2 == nullptr)
        return 0;
    // A start value for the minimum search below, larger than the positions it is compared with.
    constexpr unsigned int UNSET = 999999999;
    if (dsc->page_count == 0) {
        int rc = dsc_add_page(dsc, 1, "Composite");
        if (rc != 0)
            return rc;
    } else if (dsc->page_count == 1) {
        // A single existing page becomes the composite and is relabelled. With several pages the
        // last one takes that role and keeps its label.
        const char* label = dsc_alloc_string(dsc, "Composite", 9);
        if (label == nullptr)
            return -1;
        dsc->page[0].label = label;
    }
    if (dsc->page_count == 0)
        return -1;
    // Held by index: adding pages below may move the page array.
    const unsigned int composite = dsc->page_count - 1;
    CDSCPAGE* cp = &dsc->page[composite];
    if (cp->begin == cp->end) {
        cp->begin = UNSET;
        cp->end = 0;
    }
    // Pointers to the fields, because the loop both reads the ranges and clears them. With
    // comments 0 to 50, a page 50 to 200 and a trailer 200 to 250, the composite becomes 0 to 250.
    unsigned int* sections[][2] = {
        {&dsc->begincomments, &dsc->endcomments}, {&dsc->beginpreview, &dsc->endpreview},
        {&dsc->begindefaults, &dsc->enddefaults}, {&dsc->beginprolog, &dsc->endprolog},
        {&dsc->beginsetup, &dsc->endsetup},       {&dsc->begintrailer, &dsc->endtrailer}};
    for (auto& section : sections) {
        // An empty section must be passed over: its 0 0 would otherwise pull the start of the
        // composite to 0.
        if (*section[0] == *section[1])
            continue;
        if (*section[0] < cp->begin)
            cp->begin = *section[0];
        if (*section[1] > cp->end)
            cp->end = *section[1];
        *section[0] = 0;
        *section[1] = 0;
    }
    // No range was found at all, so the page becomes 0 to 0 instead of keeping the sentinel.
    if (cp->begin == UNSET)
        cp->begin = cp->end;
    bool found = false;
    unsigned int first_begin = 0;
    for (const CDCS2* s = dsc->dcs2; s != nullptr; s = s->next) {
        bool inside = s->begin != 0 && s->colourname != nullptr;
        if (!inside && !is_local_eps(s))
            continue;
        // The composite is already counted: if it is the only page, the first separation gets
        // ordinal 2.
        int ordinal = static_cast<int>(dsc->page_count + 1);
        int rc = dsc_add_page(dsc, ordinal, s->colourname);
        if (rc != 0)
            return rc;
        CDSCPAGE* page = &dsc->page[dsc->page_count - 1];
        // A separation in its own file has no bytes here, hence the empty range 0 0.
        page->begin = inside ? s->begin : 0;
        page->end = inside ? s->end : 0;
        // Keeps the lowest start, since the comments need not list the separations in file order.
        if (inside && (!found || s->begin < first_begin)) {
            first_begin = s->begin;
            found = true;
        }
    }
    // Fetched again by index, because dsc_add_page may have moved the array and left the earlier
    // pointer dangling.
    cp = &dsc->page[composite];
    // The composite ends where the first appended separation starts; a trailer range reaching past
    // that point is cut off.
    if (found)
        cp->end = first_begin;
    if (dsc->doseps_end != 0 && cp->end > dsc->doseps_end)
        cp->end = dsc->doseps_end;
    return 0;
}

// Returns the file name of the page-th local separation, counted from 1; 0, a negative or a too
// large number gives null. The text stays owned by the record.
const char* dsc_find_platefile(CDSC* dsc, int page) {
    if (dsc == nullptr)
        return nullptr;
    int count = 0;
    for (const CDCS2* s = dsc->dcs2; s != nullptr; s = s->next) {
        if (s->begin != s->end)
            return nullptr; // single-file form: no separate files
        // The count goes up only for separations that pass the test, so other entries do not use
        // up a number.
        if (is_local_eps(s) && ++count == page)
            return s->filename;
    }
    return nullptr;
}
