// Test helper: runs the DSC parser over a document held in memory, answering its questions by
// message number and recording every question and debug text.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "dsc/dsc.h"

namespace dsctest {

struct Asked {
    unsigned int message;
    std::string line;
};

struct Options {
    std::map<unsigned int, int> answers; // by message number; Cancel otherwise
    size_t block = 4096;
    bool set_length = true;
    bool fixup = true;
};

class Scan {
  public:
    Scan(std::string_view text, Options options = {}) : options_(std::move(options)) {
        dsc = dsc_init(this);
        dsc_set_error_function(dsc, &Scan::on_error);
        dsc_set_debug_function(dsc, &Scan::on_debug);
        if (options_.set_length)
            dsc_set_length(dsc, static_cast<unsigned int>(text.size()));
        for (size_t at = 0; at < text.size(); at += options_.block) {
            size_t n = std::min(options_.block, text.size() - at);
            scan_rc = dsc_scan_data(dsc, text.data() + at, static_cast<int>(n));
            if (scan_rc == CDSC_SCAN_FAILED || scan_rc == CDSC_SCAN_NOT_DSC)
                return;
        }
        if (options_.fixup)
            fixup_rc = dsc_fixup(dsc);
    }
    ~Scan() { dsc_unref(dsc); }
    Scan(const Scan&) = delete;
    Scan& operator=(const Scan&) = delete;

    std::vector<unsigned int> messages() const {
        std::vector<unsigned int> out;
        for (const Asked& a : asked)
            out.push_back(a.message);
        return out;
    }
    // The line given with the first question, or "" when none was asked.
    std::string first_line() const { return asked.empty() ? std::string() : asked[0].line; }
    bool debug_has(std::string_view text) const { return debug.find(text) != std::string::npos; }

    // The record as the dump prints it.
    std::string dump() {
        dump_.clear();
        dsc_display(dsc, &Scan::on_dump);
        return dump_;
    }

    CDSC* dsc = nullptr;
    int scan_rc = 0;
    int fixup_rc = 0;
    std::vector<Asked> asked;
    std::string debug;

  private:
    static int on_error(void* caller, CDSC*, unsigned int explanation, const char* line,
                        unsigned int len) {
        auto* self = static_cast<Scan*>(caller);
        self->asked.push_back({explanation, line ? std::string(line, len) : std::string()});
        auto it = self->options_.answers.find(explanation);
        return it == self->options_.answers.end() ? CDSC_ANSWER_CANCEL : it->second;
    }
    static void on_debug(void* caller, const char* text) {
        static_cast<Scan*>(caller)->debug += text;
    }
    static void on_dump(void* caller, const char* text) {
        static_cast<Scan*>(caller)->dump_ += text;
    }
    Options options_;
    std::string dump_;
};

inline std::string str(const char* s) {
    return s ? std::string(s) : std::string("<null>");
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces every LF by the given line terminator.
inline std::string with_eol(std::string_view text, std::string_view eol) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += eol;
        else
            out += c;
    }
    return out;
}

// A DOS EPS file: the 30-byte header, the PostScript, then `preview` as a TIFF section.
inline std::string dos_eps(const std::string& ps, const std::string& preview = {}) {
    auto le32 = [](std::string& out, size_t v) {
        for (int i = 0; i < 4; i++)
            out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    std::string doc = "\xC5\xD0\xD3\xC6";
    le32(doc, 30);
    le32(doc, ps.size());
    le32(doc, 0);
    le32(doc, 0);
    le32(doc, preview.empty() ? 0 : 30 + ps.size());
    le32(doc, preview.size());
    doc += "\xFF\xFF";
    return doc + ps + preview;
}

} // namespace dsctest
