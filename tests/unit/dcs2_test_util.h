// Helpers of the DCS 2.0 tests: single-file and multi-file documents built from separation
// bodies (offsets computed here, independently of the writer), and the plate comments of an
// output read back with a plain text parse.
#pragma once

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "eps_test_util.h"

namespace dcs2test {

struct Sep {
    std::string name;
    std::string body;
};

inline std::string plate_line(const std::string& name, size_t offset, size_t length) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%%%%PlateFile: (%s) EPS #%010zu %010zu\n", name.c_str(), offset,
                  length);
    return buf;
}

// A single-file DCS 2.0 document: header (first line, extra comments, plate comments,
// %%EndComments), body, then the separations in order. declared_extra lengthens the last
// separation's declared length beyond what the file holds; continued writes the second and
// later plate comments as "%%+" continuations of the first.
inline std::string single_file(const std::string& extra, const std::vector<Sep>& seps,
                               const std::string& body, size_t declared_extra = 0,
                               bool continued = false) {
    const std::string first = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n" + extra;
    auto line = [&](size_t i, size_t offset, size_t length) {
        std::string l = plate_line(seps[i].name, offset, length);
        return continued && i > 0 ? "%%+" + l.substr(12) : l;
    };
    size_t plates = 0;
    for (size_t i = 0; i < seps.size(); i++)
        plates += line(i, 0, 0).size();
    const std::string tail = "%%EndComments\n" + body;
    size_t at = first.size() + plates + tail.size();
    std::string header = first;
    for (size_t i = 0; i < seps.size(); i++) {
        size_t len = seps[i].body.size() + (i + 1 == seps.size() ? declared_extra : 0);
        header += line(i, at, len);
        at += seps[i].body.size();
    }
    std::string file = header + tail;
    for (const Sep& s : seps)
        file += s.body;
    return file;
}

// A separation body that is a small EPS file of its own.
inline std::string plate_body(const std::string& name, size_t pad = 0) {
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%Title: " + name +
           "\n%%EndComments\n0 0 10 10 rectfill\n" + std::string(pad, '%') + "\n%%EOF\n";
}

struct Plate {
    std::string name;
    std::string where; // "#" for the single-file form, else the file name
    size_t offset = 0;
    size_t length = 0;
};

// The %%PlateFile: comments of a written file, parsed as text.
inline std::vector<Plate> plates_of(const std::string& file) {
    std::vector<Plate> plates;
    static const std::regex single(R"(%%PlateFile: \((.*)\) EPS #(\d{10}) (\d{10})\r\n)");
    static const std::regex multi(R"(%%PlateFile: \((.*)\) EPS Local ([^\r\n]*)\r\n)");
    size_t pos = 0;
    for (;;) {
        size_t end = file.find('\n', pos);
        if (end == std::string::npos)
            break;
        std::string line = file.substr(pos, end + 1 - pos);
        pos = end + 1;
        std::smatch m;
        if (std::regex_match(line, m, single))
            plates.push_back({m[1], "#", std::stoul(m[2]), std::stoul(m[3])});
        else if (std::regex_match(line, m, multi))
            plates.push_back({m[1], m[2], 0, 0});
        if (line.rfind("%%EndComments", 0) == 0)
            break;
    }
    return plates;
}

} // namespace dcs2test
