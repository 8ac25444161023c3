// Numbered texts: the titles of DSC problem reports and, by message number, their
// explanations; any other number yields "String %d\n".
#include "app/app.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int IDS_DSC_INFO = 2250;
constexpr int IDS_DSC_LINEFMT = 2253;
constexpr int IDS_DSC_EXPLAIN = 2400;
constexpr int DSC_MESSAGES = 16;

const char* const titles[] = {"DSC Information\n", "DSC Warning\n", "DSC Error\n",
                              "%sAt line %d:"};

const char* const* explanations = nullptr;

const char* lookup(Tallix* app, int id) {
    if (id >= IDS_DSC_INFO && id <= IDS_DSC_LINEFMT)
        return titles[id - IDS_DSC_INFO];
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

void app_set_explanations(const char* const* table) { explanations = table; }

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
