// Bounding-box measurement: runs Ghostscript's bbox device over a one-page file on an
// enlarged, shifted page (so marks at negative coordinates are seen too), parses the report it
// writes to standard error, and takes the device's own padding off the measured box. Marks the
// first window misses or touches are found by a coarse run over a far larger window and measured
// again in a window placed around them.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "app/gfile.h"
#include "app/output.h"
#include "cli/gs.h"
#include "doc/doc.h"
#include "dsc/dsc.h"

namespace {

// The bbox device works in fixed-point device coordinates that end a little above 2^23
// pixels; every window stays within 8,000,000 pixels a side.
constexpr double window_pixels = 8000000.0;
// The first window: 8000 dpi (a device pixel is 0.009 pt, so the measured box is within
// 0.01 pt of the marks), 72000 points square, shifted by 3000 so that marks from -3000 to
// 69000 points are measured.
constexpr int bbox_resolution = 8000;
constexpr long long bbox_page_size = 72000;
constexpr long long bbox_page_offset = 3000;
// The coarse window: 4 dpi over 144,000,000 points centred on the origin. Beyond it lies what
// cannot be measured.
constexpr int coarse_resolution = 4;
constexpr long long coarse_page_size = 144000000;
constexpr long long coarse_page_offset = 72000000;
// Room around the coarse box for its pixels and the single-precision arithmetic of the
// interpreter at such distances.
constexpr double coarse_margin = 128.0;
constexpr size_t report_line_max = 255;

// Four integers, each less the page shift; false unless all four are there and in range.
// A page without marks is reported as 0 0 0 0 and stays the empty box rather than becoming
// minus the shift.
bool parse_int_box(const char* p, long long shift, CDSCBBOX* box) {
    long long v[4];
    bool all_zero = true;
    for (long long& x : v) {
        char* end = nullptr;
        errno = 0;
        long n = std::strtol(p, &end, 10);
        if (end == p || errno == ERANGE)
            return false;
        all_zero = all_zero && n == 0;
        x = static_cast<long long>(n) - shift;
        if (x < INT_MIN || x > INT_MAX)
            return false;
        p = end;
    }
    if (all_zero)
        v[0] = v[1] = v[2] = v[3] = 0;
    box->llx = static_cast<int>(v[0]);
    box->lly = static_cast<int>(v[1]);
    box->urx = static_cast<int>(v[2]);
    box->ury = static_cast<int>(v[3]);
    return true;
}

// Four numbers as the device wrote them (the shift still in), and whether any is not zero.
bool parse_report_numbers(const char* p, double v[4], bool* marks) {
    *marks = false;
    for (int i = 0; i < 4; i++) {
        char* end = nullptr;
        double f = std::strtod(p, &end);
        if (end == p || !std::isfinite(f))
            return false;
        *marks = *marks || f != 0.0;
        v[i] = f;
        p = end;
    }
    return true;
}

bool parse_float_box(const char* p, long long shift, double raw[4], bool* marks, CDSCFBBOX* box) {
    if (!parse_report_numbers(p, raw, marks))
        return false;
    float v[4] = {0, 0, 0, 0};
    if (*marks) {
        for (int i = 0; i < 4; i++) {
            v[i] = round_float(static_cast<float>(raw[i] - static_cast<double>(shift)), 1000);
            if (!std::isfinite(v[i])) // too large to keep to a thousandth
                return false;
        }
    }
    box->fllx = v[0];
    box->flly = v[1];
    box->furx = v[2];
    box->fury = v[3];
    return true;
}

// The report is read in pieces the way a line reader with a 256-byte buffer reads it: a line,
// or its next 255 bytes when it is longer. Memory stays bounded however much the interpreter
// writes to standard error.
struct ReportScan {
    Tallix* app;
    const OPT& opt;
    long long shift; // the window's shift, taken off the reported numbers
    CDSCBBOX* bbox;
    CDSCFBBOX* hires_bbox;
    double raw[4] = {0, 0, 0, 0}; // the fine box as reported, shift included
    bool marks = false;           // the fine box is not 0 0 0 0
    bool got_bbox = false;
    bool got_hires = false;
    std::string line; // the piece being assembled

    ReportScan(Tallix* a, const OPT& o, long long sh, CDSCBBOX* b, CDSCFBBOX* h)
        : app(a), opt(o), shift(sh), bbox(b), hires_bbox(h) {}

    bool done() const { return got_bbox && got_hires; }

    void piece(const std::string& text) {
        static constexpr char bbox_tag[] = "%%BoundingBox: ";
        static constexpr char hires_tag[] = "%%HiResBoundingBox: ";
        if (text.compare(0, sizeof bbox_tag - 1, bbox_tag) == 0) {
            if (parse_int_box(text.c_str() + sizeof bbox_tag - 1, shift, bbox))
                got_bbox = true;
        } else if (text.compare(0, sizeof hires_tag - 1, hires_tag) == 0) {
            if (parse_float_box(text.c_str() + sizeof hires_tag - 1, shift, raw, &marks,
                                hires_bbox))
                got_hires = true;
        }
    }

    void feed(std::string_view data) {
        while (!data.empty() && !done()) {
            size_t room = report_line_max - line.size();
            size_t nl = data.find('\n');
            size_t take = nl == std::string_view::npos ? data.size() : nl + 1;
            bool complete = take >= room || nl != std::string_view::npos;
            if (take > room)
                take = room;
            line.append(data.substr(0, take));
            data.remove_prefix(take);
            if (complete) {
                piece(line);
                line.clear();
            }
        }
    }

    int finish() {
        if (!line.empty() && !done())
            piece(line);
        line.clear();
        if (!got_bbox)
            app_csmsgf(app, "Didn't get bounding box\n");
        if (!got_hires)
            app_csmsgf(app, "Didn't get hires bounding box\n");
        return done() ? 0 : -1;
    }
};

// One measuring window: the device resolution, the page's side in points and the shift that
// puts user-space point (0, 0) at (offset, offset) on it.
struct BboxWindow {
    int resolution;
    long long size;
    long long xoffset;
    long long yoffset;
};

// What one run measured: the fine box in user space (the shift taken off), or no marks.
struct BboxMeasure {
    bool marks = false;
    double box[4] = {0, 0, 0, 0};
    bool touches = false; // the box reaches the window's edge: marks may lie beyond it
};

// Reads the report file and parses it.
int read_bbox_report(Tallix* app, OPT& opt, const char* name, const BboxWindow& w, BboxMeasure* m) {
    GFilePtr f(gfile_open(name, GFILE_READ));
    if (!f) {
        app_csmsgf(app, "Can't open temporary bbox file \"%s\"\n", name);
        return -1;
    }
    CDSCBBOX bbox{0, 0, 0, 0};
    CDSCFBBOX hires{0, 0, 0, 0};
    ReportScan scan(app, opt, 0, &bbox, &hires);
    char buf[4096];
    size_t n;
    while (!scan.done() && (n = gfile_read(f.get(), buf, sizeof buf)) > 0)
        scan.feed(std::string_view(buf, n));
    f.reset();
    if (scan.finish() != 0)
        return -1;
    m->marks = scan.marks;
    if (!m->marks)
        return 0;
    // Within a pixel and a half of an edge the marks may have been clipped.
    const double edge = 1.5 * 72.0 / w.resolution;
    const double size = static_cast<double>(w.size);
    const long long offsets[4] = {w.xoffset, w.yoffset, w.xoffset, w.yoffset};
    for (int i = 0; i < 4; i++) {
        m->touches = m->touches || scan.raw[i] <= edge || scan.raw[i] >= size - edge;
        m->box[i] = scan.raw[i] - static_cast<double>(offsets[i]);
    }
    return 0;
}

// Runs the bbox device over psname in one window.
int measure_window(Tallix* app, OPT& opt, const char* psname, const BboxWindow& w, BboxMeasure* m) {
    TempName report;
    if (temp_file_create(app, report.name, sizeof report.name) != 0) {
        app_csmsgf(app, "Can't create temporary bbox file \"%s\"\n", report.name);
        return -1;
    }
    // Interpolation cannot move a mark, only slow the run down; the fixed media and resolution
    // keep the document's own setpagedevice from shrinking or moving the window.
    char numbers[256];
    std::snprintf(numbers, sizeof numbers,
                  " -dNOPAUSE -dBATCH -dNOINTERPOLATE -dFIXEDMEDIA -dFIXEDRESOLUTION -sDEVICE=bbox"
                  " -r%d -dDEVICEWIDTHPOINTS=%lld -dDEVICEHEIGHTPOINTS=%lld ",
                  w.resolution, w.size, w.size);
    GS_COMMAND cmd;
    gs_command_start(cmd, opt);
    gs_command_add(cmd, " ");
    gs_command_add(cmd, opt.quiet ? "-dQUIET" : "");
    gs_command_add(cmd, numbers);
    gs_command_add_args(cmd, opt.gsargs);
    // The device's quick box of a stroke with projecting caps is the path widened by the
    // largest reach of any join or cap on both axes; the stroke's own outline gives the exact
    // box. Hairlines stay strokes: their outline is empty.
    std::snprintf(numbers, sizeof numbers,
                  " -c \"<</PageOffset [%lld %lld]>> setpagedevice /stroke { currentlinewidth 0"
                  " eq { systemdict /stroke get exec } { strokepath fill } ifelse } bind def\" -f ",
                  w.xoffset, w.yoffset);
    gs_command_add(cmd, numbers);
    gs_command_add_quoted(cmd, psname);
    gs_command_finish(cmd);
    gs_log_command(app, opt, cmd);

    int code = exec_program(cmd, -1, -1, -1, nullptr, nullptr, report.name);
    if (code != 0) {
        if (code == GS_NOT_STARTED)
            gs_report_not_started(app, cmd);
        else
            app_csmsgf(app, "Ghostscript failed to obtain bounding box\n");
        return -1;
    }
    return read_bbox_report(app, opt, report.name, w, m);
}

// The window placed around the coarse box, at the highest resolution that holds it.
BboxWindow window_around(const BboxMeasure& coarse) {
    double extent = std::max(coarse.box[2] - coarse.box[0], coarse.box[3] - coarse.box[1]);
    extent += 2.0 * coarse_margin;
    double resolution = std::floor(window_pixels * 72.0 / extent);
    BboxWindow w{};
    w.resolution = static_cast<int>(std::clamp(resolution, 1.0, double{bbox_resolution}));
    w.size = static_cast<long long>(window_pixels * 72.0 / w.resolution);
    w.xoffset = -static_cast<long long>(std::floor(coarse.box[0] - coarse_margin));
    w.yoffset = -static_cast<long long>(std::floor(coarse.box[1] - coarse_margin));
    return w;
}

} // namespace

float round_float(float f, int n) {
    float scaled = f * static_cast<float>(n) + 0.5f;
    return std::trunc(scaled) / static_cast<float>(n);
}

int gs_parse_bbox_report(Tallix* app, const OPT& opt, std::string_view report, CDSCBBOX* bbox,
                         CDSCFBBOX* hires_bbox) {
    ReportScan scan(app, opt, bbox_page_offset, bbox, hires_bbox);
    scan.feed(report);
    return scan.finish();
}

void gs_bbox_from_measure(const double box[4], double pixel, CDSCBBOX* bbox,
                          CDSCFBBOX* hires_bbox) {
    // Each reported edge lies on the device's pixel grid, up to one pixel outside the marks
    // (plus the interpreter's rounding, a ten-thousandth of a point). Where the pixel is finer
    // than a hundredth of a point, an edge within a pixel of a whole point is that point;
    // coarser pixels only round outward.
    const double slack = pixel <= 0.0095 ? pixel + 0.0005 : 0.0;
    double ll[2] = {std::floor(box[0] + slack), std::floor(box[1] + slack)};
    double ur[2] = {std::ceil(box[2] - slack), std::ceil(box[3] - slack)};
    for (int i = 0; i < 2; i++) {
        // A box no wider than the slack (a hairline, which the interpreter paints a pixel wide
        // at any resolution) gets at least a point on both sides of it.
        if (ur[i] <= ll[i]) {
            ll[i] = std::floor(box[i] - slack);
            ur[i] = std::ceil(box[i + 2] + slack);
        }
    }
    const auto to_int = [](double v) {
        return static_cast<int>(std::clamp(v, double{INT_MIN}, double{INT_MAX}));
    };
    bbox->llx = to_int(ll[0]);
    bbox->lly = to_int(ll[1]);
    bbox->urx = to_int(ur[0]);
    bbox->ury = to_int(ur[1]);
    // The fine box stays inside the integer one.
    const auto fine = [](double v, double lo, double hi) {
        return round_float(static_cast<float>(std::clamp(v, lo, hi)), 1000);
    };
    hires_bbox->fllx = fine(box[0], ll[0], ur[0]);
    hires_bbox->flly = fine(box[1], ll[1], ur[1]);
    hires_bbox->furx = fine(box[2], ll[0], ur[0]);
    hires_bbox->fury = fine(box[3], ll[1], ur[1]);
}

int calculate_bbox(Doc* doc, OPT& opt, const char* psname, CDSCBBOX* bbox, CDSCFBBOX* hires_bbox) {
    Tallix* app = doc->app;
    BboxWindow w{bbox_resolution, bbox_page_size, bbox_page_offset, bbox_page_offset};
    BboxMeasure m;
    if (measure_window(app, opt, psname, w, &m) != 0)
        return -1;
    if (!m.marks || m.touches) {
        // Nothing seen, or marks cut by the window: look for them over the far larger window.
        const BboxWindow coarse_window{coarse_resolution, coarse_page_size, coarse_page_offset,
                                       coarse_page_offset};
        BboxMeasure coarse;
        if (measure_window(app, opt, psname, coarse_window, &coarse) != 0)
            return -1;
        if (coarse.touches) {
            app_csmsgf(app,
                       "The page's marks reach the limit of what can be measured (%lld to %lld "
                       "points from the origin): the bounding box would be clipped\n",
                       -coarse_page_offset, coarse_page_size - coarse_page_offset);
            return -1;
        }
        if (!coarse.marks) {
            *bbox = CDSCBBOX{0, 0, 0, 0};
            *hires_bbox = CDSCFBBOX{0, 0, 0, 0};
            app_csmsgf(app, "Warning: the page has no marks; its bounding box stays 0 0 0 0\n");
            return 0;
        }
        w = window_around(coarse);
        m = BboxMeasure{};
        if (measure_window(app, opt, psname, w, &m) != 0)
            return -1;
        if (!m.marks || m.touches) {
            app_csmsgf(app, "The page's marks could not be measured in one window\n");
            return -1;
        }
    }
    gs_bbox_from_measure(m.box, 72.0 / w.resolution, bbox, hires_bbox);
    if (!opt.quiet) {
        app_msgf(app, "%%%%BoundingBox: %d %d %d %d\n", bbox->llx, bbox->lly, bbox->urx, bbox->ury);
        app_msgf(app, "%%%%HiResBoundingBox: %.3f %.3f %.3f %.3f\n",
                 static_cast<double>(hires_bbox->fllx), static_cast<double>(hires_bbox->flly),
                 static_cast<double>(hires_bbox->furx), static_cast<double>(hires_bbox->fury));
    }
    return 0;
}
