// Helpers shared by the DSC parser tests: scanning a byte string in blocks of a given size,
// collecting questions and debug text, and building container files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dsc/dsc.h"

namespace dsctest {

struct Question {
    unsigned int number;
    std::string line;
    unsigned int line_count;
};

// Caller data of a scanned record: the answer to give and what was asked and printed.
struct Session {
    int answer = CDSC_ANSWER_CANCEL;
    std::vector<Question> questions;
    std::string debug;
};

struct DscDeleter {
    void operator()(CDSC* dsc) const {
        if (dsc != nullptr) {
            dsc_unref(dsc);
        }
    }
};
using DscPtr = std::unique_ptr<CDSC, DscDeleter>;

inline int record_question(void* caller_data, CDSC* dsc, unsigned int explanation, const char* line,
                           unsigned int line_len) {
    auto* s = static_cast<Session*>(caller_data);
    s->questions.push_back(
        {explanation, line != nullptr ? std::string(line, line_len) : "", dsc->line_count});
    return s->answer;
}

inline void record_debug(void* caller_data, const char* text) {
    static_cast<Session*>(caller_data)->debug += text;
}

struct ScanResult {
    DscPtr dsc;
    int last = 0;  // last result of dsc_scan_data
    int fixup = 0; // result of dsc_fixup, when it ran
    bool fixed = false;
};

// Feeds input in blocks of `block` bytes the way the program does: stop at -1 or 1, otherwise
// fix up after the last block.
inline ScanResult scan(Session& session, const std::string& input, size_t block,
                       bool set_length = true) {
    ScanResult r;
    r.dsc.reset(dsc_new(&session));
    dsc_set_error_function(r.dsc.get(), record_question);
    dsc_set_debug_function(r.dsc.get(), record_debug);
    if (set_length) {
        dsc_set_length(r.dsc.get(), static_cast<unsigned int>(input.size()));
    }
    for (size_t pos = 0; pos < input.size(); pos += block) {
        size_t n = input.size() - pos < block ? input.size() - pos : block;
        r.last = dsc_scan_data(r.dsc.get(), input.data() + pos, static_cast<int>(n));
        if (r.last == CDSC_SCAN_FAILED || r.last == CDSC_SCAN_NOT_DSC) {
            return r;
        }
    }
    r.fixup = dsc_fixup(r.dsc.get());
    r.fixed = true;
    return r;
}

inline void append_dump(void* caller_data, const char* text) {
    *static_cast<std::string*>(caller_data) += text;
}

// The dump text of a record, with its caller data pointed at a string for the time of the call.
inline std::string dump(CDSC* dsc) {
    std::string out;
    void* saved = dsc->caller_data;
    dsc->caller_data = &out;
    dsc_display(dsc, append_dump);
    dsc->caller_data = saved;
    return out;
}

inline void put_le32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}
inline void put_be32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        s[at + i] = static_cast<char>((v >> (8 * (3 - i))) & 0xFF);
    }
}
inline void put_be16(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>((v >> 8) & 0xFF);
    s[at + 1] = static_cast<char>(v & 0xFF);
}

// A DOS EPS file: 30-byte header, `gap` filler bytes, the PostScript, then a fake TIFF section.
inline std::string make_doseps(const std::string& ps, size_t gap, const std::string& tiff,
                               uint32_t ps_length_field = 0xFFFFFFFF) {
    std::string f(30 + gap, '\0');
    f[0] = static_cast<char>(0xC5);
    f[1] = static_cast<char>(0xD0);
    f[2] = static_cast<char>(0xD3);
    f[3] = static_cast<char>(0xC6);
    uint32_t ps_begin = static_cast<uint32_t>(30 + gap);
    put_le32(f, 4, ps_begin);
    put_le32(f, 8,
             ps_length_field == 0xFFFFFFFF ? static_cast<uint32_t>(ps.size()) : ps_length_field);
    put_le32(f, 20, tiff.empty() ? 0 : static_cast<uint32_t>(ps_begin + ps.size()));
    put_le32(f, 24, static_cast<uint32_t>(tiff.size()));
    f[28] = static_cast<char>(0xFF);
    f[29] = static_cast<char>(0xFF);
    return f + ps + tiff;
}

// A MacBinary file of type EPSF holding `data` as data fork and `resource` as resource fork.
inline std::string make_macbinary(const std::string& data, const std::string& resource,
                                  uint32_t resource_length_field = 0xFFFFFFFF) {
    std::string f(128, '\0');
    f[1] = 5;
    f.replace(2, 5, "a.eps");
    f.replace(65, 4, "EPSF");
    f.replace(69, 4, "????");
    put_be32(f, 83, static_cast<uint32_t>(data.size()));
    put_be32(f, 87,
             resource_length_field == 0xFFFFFFFF ? static_cast<uint32_t>(resource.size())
                                                 : resource_length_field);
    std::string padded = data;
    padded.resize((data.size() + 127) / 128 * 128, '\0');
    return f + padded + resource;
}

struct AppleEntry {
    uint32_t id;
    uint32_t offset;
    uint32_t length;
};

// An AppleSingle (double = false) or AppleDouble header with the given entries, then `body`.
inline std::string make_apple(bool is_double, const std::vector<AppleEntry>& entries,
                              const std::string& body, uint32_t version = 0x00020000) {
    std::string f(26 + 12 * entries.size(), '\0');
    f[1] = 5;
    f[2] = 0x16;
    f[3] = is_double ? 7 : 0;
    put_be32(f, 4, version);
    put_be16(f, 24, static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); i++) {
        put_be32(f, 26 + 12 * i, entries[i].id);
        put_be32(f, 30 + 12 * i, entries[i].offset);
        put_be32(f, 34 + 12 * i, entries[i].length);
    }
    return f + body;
}

} // namespace dsctest
