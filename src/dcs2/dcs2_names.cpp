// Output names of separations (--rename-separation), the plate file name made from them, and
// the colour comments of a rewritten header, rebuilt from the separations actually written.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/app.h"
#include "dcs2/dcs2.h"
#include "dcs2/dcs2_internal.h"
#include "doc/doc.h"

namespace {

// Appends text when the whole of it fits within buflen - 1 characters.
bool append_entry(char* buf, int buflen, const std::string& text) {
    size_t used = std::strlen(buf);
    // The cast to size_t is reached only when buflen is positive, so a zero or negative length
    // can't turn into a huge limit. With buflen 10 and 5 characters already in buf, an entry of up
    // to 4 characters fits. A refused entry leaves buf untouched.
    if (buflen <= 0 || used + text.size() > static_cast<size_t>(buflen) - 1)
        return false;
    // Copying one byte more than the text brings its terminating NUL along, which the strlen of
    // the next call relies on.
    std::memcpy(buf + used, text.c_str(), text.size() + 1);
    return true;
}

// Appends to whatever buf already holds, so buf must be NUL-terminated on entry. The result counts
// the entries appended here, not those the document has.
int fix_names(Doc* doc, char* buf, int buflen, const char* const* renamed, bool process) {
    int count = 0;
    for (const std::string& entry : colour_name_entries(doc, renamed, process)) {
        // Stopping at the first entry that doesn't fit keeps buf an unbroken start of the list; a
        // shorter later entry is not tried.
        if (!append_entry(buf, buflen, entry))
            break;
        count++;
    }
    return count;
}

std::string custom_value_text(const CDSCCOLOUR& c, bool cmyk, const char* name) {
    char text[512];
    // snprintf cuts a very long name at 511 characters, which loses nothing more because
    // custom_colour_lines limits the whole line to DCS2_LINE_MAX anyway.
    if (cmyk)
        std::snprintf(text, sizeof text, " %g %g %g %g (%s)", static_cast<double>(c.cyan),
                      static_cast<double>(c.magenta), static_cast<double>(c.yellow),
                      static_cast<double>(c.black), name);
    else
        std::snprintf(text, sizeof text, " %g %g %g (%s)", static_cast<double>(c.red),
                      static_cast<double>(c.green), static_cast<double>(c.blue), name);
    return text;
}

int write_custom(GFile* gf, Doc* doc, const char* const* renamed, int count, bool cmyk) {
    std::string lines;
    int result = custom_colour_lines(doc, renamed, count, cmyk, lines);
    gfile_write(gf, lines.data(), lines.size());
    return result;
}

} // namespace

// The output name decides the kind, not the input label: a custom separation renamed to Cyan is
// listed among the process colours. renamed runs parallel to dsc->page and needs page_count
// elements.
std::vector<std::string> colour_name_entries(Doc* doc, const char* const* renamed, bool process) {
    std::vector<std::string> entries;
    CDSC* dsc = doc ? doc->dsc : nullptr;
    if (dsc == nullptr || dsc->dcs2 == nullptr || renamed == nullptr)
        return entries;
    // Index 0 is passed over here and in the other loops over separations; with a page_count of 0
    // or 1 the list stays empty.
    for (unsigned int i = 1; i < dsc->page_count; i++) {
        const char* name = renamed[i];
        if (name == nullptr || is_process_colour(name) != process ||
            !dcs2_separation_present(doc, static_cast<int>(i)))
            continue;
        entries.push_back(process ? std::string(" ") + name : std::string(" (") + name + ")");
    }
    return entries;
}

int custom_colour_lines(Doc* doc, const char* const* renamed, int count, bool cmyk,
                        std::string& lines) {
    CDSC* dsc = doc ? doc->dsc : nullptr;
    if (dsc == nullptr || dsc->dcs2 == nullptr || renamed == nullptr)
        return count;
    const CDSC_CUSTOM_COLOUR kind = cmyk ? CDSC_CUSTOM_COLOUR_CMYK : CDSC_CUSTOM_COLOUR_RGB;
    for (unsigned int i = 1; i < dsc->page_count; i++) {
        const char* label = dsc->page[i].label;
        const char* name = renamed[i];
        if (label == nullptr || name == nullptr || is_process_colour(name) ||
            !dcs2_separation_present(doc, static_cast<int>(i)))
            continue;
        // The colour records carry the names of the input, before renaming.
        const CDSCCOLOUR* c = dsc->colours;
        // Takes the first record whose name equals the label exactly, case included. If that
        // record is of another kind, the separation gets no line, even if a later record has the
        // same name.
        while (c != nullptr && (c->name == nullptr || std::strcmp(c->name, label) != 0))
            c = c->next;
        if (c == nullptr || c->custom != kind)
            continue;
        // Only a count of 0 opens the comment with its keyword. Two matching separations from
        // count 0 give one %%CMYKCustomColor: line and one %%+ line, and return 2; starting from
        // 2, both would be %%+ lines.
        std::string line = count == 0 ? (cmyk ? "%%CMYKCustomColor:" : "%%RGBCustomColor:") : "%%+";
        line += custom_value_text(*c, cmyk, name);
        if (line.size() > DCS2_LINE_MAX)
            line.resize(DCS2_LINE_MAX);
        lines += line + "\r\n";
        count++;
    }
    return count;
}

// The first matching entry wins and its result is not looked up again: with A to B and B to C, A
// becomes B. The pointer returned is the list's own or the caller's, so neither may be freed while
// the result is in use.
const char* separation_name(const RENAME_SEPARATION* rs, const char* name) {
    if (name == nullptr)
        return name;
    for (; rs != nullptr; rs = rs->next)
        if (rs->oldname != nullptr && rs->newname != nullptr && std::strcmp(rs->oldname, name) == 0)
            return rs->newname;
    return name;
}

// Fills renamed, which needs page_count elements, even when it returns -1 for a duplicate. The
// early return of 0 leaves the array unwritten.
int rename_separations(CDSC* dsc, const RENAME_SEPARATION* rs, const char** renamed) {
    if (dsc == nullptr || renamed == nullptr || dsc->page_count == 0)
        return 0;
    bool duplicate = false;
    renamed[0] = dsc->page[0].label;
    for (unsigned int i = 1; i < dsc->page_count; i++) {
        const char* label = dsc->page[i].label;
        const char* n = separation_name(rs, label);
        // A label already seen at a lower index counts as a duplicate even when no renaming was
        // asked for.
        for (unsigned int j = 1; j < i && n != nullptr; j++) {
            const char* other = dsc->page[j].label;
            if (label != nullptr && other != nullptr && std::strcmp(label, other) == 0) {
                n = nullptr;
                duplicate = true;
            }
        }
        // Compares with output names already settled, so the earlier separation keeps a disputed
        // name. For labels Red and Blue with Blue renamed to Red, index 2 falls back to Blue and
        // the result is -1. Swapping the two names passes.
        for (unsigned int j = 1; j < i && n != nullptr; j++) {
            if (renamed[j] != nullptr && std::strcmp(renamed[j], n) == 0) {
                n = nullptr;
                duplicate = true;
            }
        }
        renamed[i] = n != nullptr ? n : label;
    }
    return duplicate ? -1 : 0;
}

bool is_process_colour(const char* name) {
    if (name == nullptr)
        return false;
    for (const char* process : {"Cyan", "Magenta", "Yellow", "Black"})
        if (dsc_stricmp(name, process) == 0)
            return true;
    return false;
}

int fix_process(Doc* doc, char* buf, int buflen, const char* const* renamed) {
    return fix_names(doc, buf, buflen, renamed, true);
}

int fix_custom(Doc* doc, char* buf, int buflen, const char* const* renamed) {
    return fix_names(doc, buf, buflen, renamed, false);
}

int write_cmyk_custom(GFile* gf, Doc* doc, const char* const* renamed, int count) {
    return write_custom(gf, doc, renamed, count, true);
}

int write_rgb_custom(GFile* gf, Doc* doc, const char* const* renamed, int count) {
    return write_custom(gf, doc, renamed, count, false);
}

std::string plate_name_component(const char* name) {
    std::string safe = name != nullptr ? name : "";
    for (char& c : safe) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the test for control
        // characters; as unsigned they are kept, so UTF-8 names survive.
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || u < 0x20 || u == 0x7F)
            c = '_';
    }
    // These results would be no usable file name or would name a directory; the prefix turns ".."
    // into "_..".
    if (safe.empty() || safe == "." || safe == "..")
        safe.insert(safe.begin(), '_');
    return safe;
}

int check_dcs2_combine(Doc* doc1, Doc* doc2, const char* const* renamed1,
                       const char* const* renamed2, int tolerance) {
    if (doc1 == nullptr || doc2 == nullptr || doc1->dsc == nullptr || doc2->dsc == nullptr)
        return -1;
    CDSC* d1 = doc1->dsc;
    CDSC* d2 = doc2->dsc;
    if (d1->dcs2 == nullptr || d2->dcs2 == nullptr || d1->bbox == nullptr || d2->bbox == nullptr)
        return -1;
    const int a[4] = {d1->bbox->llx, d1->bbox->lly, d1->bbox->urx, d1->bbox->ury};
    const int b[4] = {d2->bbox->llx, d2->bbox->lly, d2->bbox->urx, d2->bbox->ury};
    for (int k = 0; k < 4; k++) {
        // 64-bit so that extreme boxes and tolerances cannot wrap.
        int64_t lo = static_cast<int64_t>(b[k]) - tolerance;
        int64_t hi = static_cast<int64_t>(b[k]) + tolerance;
        // Both limits are inclusive and each edge is tested by itself: an edge of 100 with
        // tolerance 2 accepts 98 to 102.
        if (a[k] < lo || a[k] > hi) {
            app_msgf(doc1->app, "Bounding Boxes don't match\n");
            return -1;
        }
    }
    for (unsigned int i = 1; i < d1->page_count; i++) {
        for (unsigned int j = 1; j < d2->page_count; j++) {
            // Without a rename array the input labels are compared, so a clash is judged on the
            // output names wherever renaming applies.
            const char* n1 = renamed1 ? renamed1[i] : d1->page[i].label;
            const char* n2 = renamed2 ? renamed2[j] : d2->page[j].label;
            if (n1 != nullptr && n2 != nullptr && std::strcmp(n1, n2) == 0) {
                app_msgf(doc1->app, "Separation \"%s\" appears in both files\n", n1);
                return -1;
            }
        }
    }
    return 0;
}
