// The time written into outputs. SOURCE_DATE_EPOCH, when set, stands in for the clock, so that
// the same input gives the same bytes on every run.
#include <cstdlib>

#include "app/app.h"

namespace {

// The last second of year 9999: four-digit years are all that dates in outputs can hold.
constexpr std::time_t SOURCE_DATE_MAX = 253402300799;

} // namespace

int parse_source_date(const char* text, std::time_t* seconds) {
    if (text == nullptr || text[0] == '\0')
        return 0;
    std::time_t value = 0;
    for (const char* p = text; *p; p++) {
        if (*p < '0' || *p > '9')
            return -1;
        value = value * 10 + (*p - '0');
        if (value > SOURCE_DATE_MAX)
            return -1;
    }
    if (seconds)
        *seconds = value;
    return 1;
}

const char* app_source_date_text() {
    return std::getenv("SOURCE_DATE_EPOCH");
}

bool app_source_date_valid() {
    return parse_source_date(app_source_date_text(), nullptr) >= 0;
}

OutputTime app_output_time() {
    OutputTime t{std::time(nullptr), false};
    std::time_t fixed = 0;
    if (parse_source_date(app_source_date_text(), &fixed) > 0)
        t = {fixed, true};
    return t;
}
