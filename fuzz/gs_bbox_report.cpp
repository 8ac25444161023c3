// Feeds arbitrary bytes as the bbox device's report and checks that whatever is accepted is a
// real box: every value parsed, the fine values finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/app.h"
#include "cli/gs.h"
#include "dsc/dsc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Tallix* app = app_new(nullptr, 0);
    static OPT opt; // not quiet: the report lines go through the message log too
    debug = 0;
    CDSCBBOX bbox{0, 0, 0, 0};
    CDSCFBBOX hires{0, 0, 0, 0};
    std::string_view report(reinterpret_cast<const char*>(data), size);
    if (gs_parse_bbox_report(app, opt, report, &bbox, &hires) == 0) {
        if (!std::isfinite(hires.fllx) || !std::isfinite(hires.flly) ||
            !std::isfinite(hires.furx) || !std::isfinite(hires.fury))
            std::abort();
    }
    return 0;
}
