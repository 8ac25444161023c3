// Numbered texts: the titles of DSC problem reports and, by message number, their
// explanations; any other number yields "String %d\n".
#include "app/app.h"

#include <cstdio>
#include <cstring>

namespace {

// Maps message numbers to texts and copies them into a caller's buffer. load_text and
// load_dsc_explanation work out a number, and load_string looks it up, making a text when there is
// none.
constexpr int IDS_DSC_INFO = 2250;
constexpr int IDS_DSC_LINEFMT = 2253;
constexpr int IDS_DSC_EXPLAIN = 2400;
constexpr int DSC_MESSAGES = 16;
constexpr int IDS_UNCOMPRESS_NO_TEMP = 662;
constexpr int IDS_DOSEPS_BAD_SECTIONS = 670;

const char* const titles[] = {"DSC Information\n", "DSC Warning\n", "DSC Error\n", "%sAt line %d:"};

const char* const* explanations = nullptr;

const char* lookup(Tallix* app, int id) {
    if (id >= IDS_DSC_INFO && id <= IDS_DSC_LINEFMT)
        return titles[id - IDS_DSC_INFO];
    // An explanation owns two numbers, its text and an empty second part: explanation 3 has 2406
    // and 2407.
    if (app != nullptr && id >= IDS_DSC_EXPLAIN && id < IDS_DSC_EXPLAIN + 2 * DSC_MESSAGES) {
        int e = (id - IDS_DSC_EXPLAIN) / 2;
        if ((id - IDS_DSC_EXPLAIN) % 2 == 1)
            return "";
        if (explanations != nullptr && explanations[e] != nullptr)
            return explanations[e];
    }
    return nullptr;
}

} // namespace

// Only the pointer is kept, so the table must outlive its use and hold DSC_MESSAGES entries; a
// null entry gets the numbered fallback.
void app_set_explanations(const char* const* table) {
    explanations = table;
}

// Returns the bytes needed with the terminating null, 11 for "DSC Error\n", whether or not they
// fit. A buffer that is too short is left empty, not cut off, so a null buf can ask for the size.
int load_string(Tallix* app, int id, char* buf, int len) {
    if (buf != nullptr && len != 0)
        buf[0] = '\0';
    char fallback[256];
    const char* text = lookup(app, id);
    if (text == nullptr) {
        snprintf(fallback, sizeof fallback, "String %d\n", id);
        text = fallback;
    }
    int need = static_cast<int>(strlen(text)) + 1;
    if (buf == nullptr || len < need)
        return need;
    narrow_to_cs(buf, len, text, need);
    return need;
}

int load_text(Tallix* app, AppText text, char* buf, int len) {
    int id = 0;
    switch (text) {
    case AppText::dsc_information:
    case AppText::dsc_warning:
    case AppText::dsc_error:
        // Needs the three enumerators to be consecutive and in the order of titles.
        id = IDS_DSC_INFO + (static_cast<int>(text) - static_cast<int>(AppText::dsc_information));
        break;
    case AppText::dsc_line_format:
        id = IDS_DSC_LINEFMT;
        break;
    case AppText::uncompress_no_temp:
        id = IDS_UNCOMPRESS_NO_TEMP;
        break;
    case AppText::doseps_bad_sections:
        id = IDS_DOSEPS_BAD_SECTIONS;
        break;
    }
    return load_string(app, id, buf, len);
}

int load_dsc_explanation(Tallix* app, unsigned int explanation, int part, char* buf, int len) {
    return load_string(app, IDS_DSC_EXPLAIN + 2 * static_cast<int>(explanation) + part, buf, len);
}
