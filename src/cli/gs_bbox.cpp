// Bounding-box measurement: runs Ghostscript's bbox device over a one-page file on an
// enlarged, shifted page (so marks at negative coordinates are seen too) and parses the
// report it writes to standard error.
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

// The page is 9400 points square and shifted by 3000, so marks from -3000 to 6400 points
// on either axis are measured; the shift is taken off the report again.
constexpr int bbox_page_size = 9400;
constexpr int bbox_page_offset = 3000;
constexpr size_t report_line_max = 255;

// Four integers, each less the page shift; false unless all four are there and in range.
// A page without marks is reported as 0 0 0 0 and stays the empty box rather than becoming
// -3000 -3000 -3000 -3000.
bool parse_int_box(const char* p, CDSCBBOX* box) {
    long long v[4];
    bool all_zero = true;
    for (long long& x : v) {
        char* end = nullptr;
        errno = 0;
        long n = std::strtol(p, &end, 10);
        if (end == p || errno == ERANGE)
            return false;
        all_zero = all_zero && n == 0;
        x = static_cast<long long>(n) - bbox_page_offset;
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

bool parse_float_box(const char* p, CDSCFBBOX* box) {
    float v[4];
    bool all_zero = true;
    for (float& x : v) {
        char* end = nullptr;
        float f = std::strtof(p, &end);
        if (end == p || !std::isfinite(f))
            return false;
        all_zero = all_zero && f == 0.0f;
        x = round_float(f - static_cast<float>(bbox_page_offset), 1000);
        if (!std::isfinite(x)) // too large to keep to a thousandth
            return false;
        p = end;
    }
    if (all_zero)
        v[0] = v[1] = v[2] = v[3] = 0.0f;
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
    CDSCBBOX* bbox;
    CDSCFBBOX* hires_bbox;
    bool got_bbox = false;
    bool got_hires = false;
    std::string line; // the piece being assembled

    bool done() const { return got_bbox && got_hires; }

    void piece(const std::string& text) {
        static constexpr char bbox_tag[] = "%%BoundingBox: ";
        static constexpr char hires_tag[] = "%%HiResBoundingBox: ";
        if (text.compare(0, sizeof bbox_tag - 1, bbox_tag) == 0) {
            if (!opt.quiet)
                app_msgf(app, "%s", text.c_str());
            if (parse_int_box(text.c_str() + sizeof bbox_tag - 1, bbox))
                got_bbox = true;
        } else if (text.compare(0, sizeof hires_tag - 1, hires_tag) == 0) {
            if (!opt.quiet)
                app_msgf(app, "%s", text.c_str());
            if (parse_float_box(text.c_str() + sizeof hires_tag - 1, hires_bbox))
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

// Reads the report file and parses it.
int read_bbox_report(Tallix* app, OPT& opt, const char* name, CDSCBBOX* bbox,
                     CDSCFBBOX* hires_bbox) {
    GFilePtr f(gfile_open(name, GFILE_READ));
    if (!f) {
        app_csmsgf(app, "Can't open temporary bbox file \"%s\"\n", name);
        return -1;
    }
    ReportScan scan{app, opt, bbox, hires_bbox, false, false, {}};
    char buf[4096];
    size_t n;
    while (!scan.done() && (n = gfile_read(f.get(), buf, sizeof buf)) > 0)
        scan.feed(std::string_view(buf, n));
    f.reset();
    return scan.finish();
}

} // namespace

float round_float(float f, int n) {
    float scaled = f * static_cast<float>(n) + 0.5f;
    return std::trunc(scaled) / static_cast<float>(n);
}

int gs_parse_bbox_report(Tallix* app, const OPT& opt, std::string_view report, CDSCBBOX* bbox,
                         CDSCFBBOX* hires_bbox) {
    ReportScan scan{app, opt, bbox, hires_bbox, false, false, {}};
    scan.feed(report);
    return scan.finish();
}

int calculate_bbox(Doc* doc, OPT& opt, const char* psname, CDSCBBOX* bbox, CDSCFBBOX* hires_bbox) {
    Tallix* app = doc->app;
    char tempname[256] = {};
    if (temp_file_create(app, tempname, sizeof tempname) != 0) {
        app_csmsgf(app, "Can't create temporary bbox file \"%s\"\n", tempname);
        return -1;
    }

    char setpage[128];
    std::snprintf(setpage, sizeof setpage,
                  "  -c \"<</PageSize [%d %d] /PageOffset [%d %d]>> setpagedevice\" -f ",
                  bbox_page_size, bbox_page_size, bbox_page_offset, bbox_page_offset);
    GS_COMMAND cmd;
    gs_command_add_quoted(cmd, opt.gs);
    gs_command_add(cmd, " ");
    gs_command_add(cmd, opt.quiet ? "-dQUIET" : "");
    gs_command_add(cmd, " -dNOPAUSE -dBATCH -sDEVICE=bbox ");
    gs_command_add_args(cmd, opt.gsargs);
    gs_command_add(cmd, setpage);
    gs_command_add_quoted(cmd, psname);
    gs_command_finish(cmd);
    gs_log_command(app, opt, cmd);

    int code = exec_program(cmd, -1, -1, -1, nullptr, nullptr, tempname);
    if (code != 0)
        app_csmsgf(app, "Ghostscript failed to obtain bounding box\n");
    else
        code = read_bbox_report(app, opt, tempname, bbox, hires_bbox);
    remove_temp(tempname);
    return code == 0 ? 0 : -1;
}
