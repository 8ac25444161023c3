// Helpers of the EPS container tests: a scratch directory that is also $TEMP, whole-file
// reads and writes, little-endian packing done independently of the code under test, running
// the independent readers (Ghostscript, exiftool, file, tiffinfo) without a shell, and a
// scanned document with its application record.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/app.h"
#include "doc/doc.h"
#include "dsc/dsc.h"
#include "scratch_dir.h"

namespace epstest {

inline std::string fixture(const std::string& name) {
    return std::string(OMBRASK_FIXTURES) + "/eps/" + name;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++)
        s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

inline std::string le16(uint32_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

inline uint32_t get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = (v << 8) | static_cast<unsigned char>(s.at(at + static_cast<size_t>(i)));
    return v;
}

// A DOS EPS header packed by hand, for files the tests build without write_doseps_header.
inline std::string doseps_header(uint32_t ps_begin, uint32_t ps_length, uint32_t wmf_begin,
                                 uint32_t wmf_length, uint32_t tiff_begin, uint32_t tiff_length) {
    return std::string("\xC5\xD0\xD3\xC6", 4) + le32(ps_begin) + le32(ps_length) + le32(wmf_begin) +
           le32(wmf_length) + le32(tiff_begin) + le32(tiff_length) + "\xFF\xFF";
}

struct RunResult {
    int status = -1;
    std::string out; // standard output and standard error together
};

// Runs a program with its arguments, no shell involved; with_stderr false drops standard
// error so that out holds exactly what the program wrote on standard output.
inline RunResult run(const std::vector<std::string>& argv, bool with_stderr = true) {
    RunResult r;
    int fds[2];
    if (pipe(fds) != 0)
        return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        if (with_stderr) {
            dup2(fds[1], 2);
        } else {
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
        }
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        r.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// The box Ghostscript's bbox device measures for a PostScript file: its %%HiResBoundingBox
// rounded to whole points, as "llx lly urx ury". (Its %%BoundingBox always rounds outwards,
// which turns an exact 10 10 200 300 into 9 9 201 301.)
inline std::string gs_bbox(const std::string& path) {
    RunResult r = run({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=bbox", path});
    size_t at = r.out.find("%%HiResBoundingBox:");
    if (r.status != 0 || at == std::string::npos)
        return "gs failed: " + r.out;
    std::istringstream in(r.out.substr(at + 19));
    double v[4] = {};
    in >> v[0] >> v[1] >> v[2] >> v[3];
    std::string box;
    for (double x : v)
        box += (box.empty() ? "" : " ") + std::to_string(std::lround(x));
    return box;
}

// A scratch directory, made the temporary directory ($TEMP) for the duration of a test, with
// a separate directory for outputs so that leftovers of either kind can be seen.
class Scratch {
  public:
    Scratch() : dir_("ombrask-eps") {
        root_ = dir_.path.string();
        std::filesystem::create_directory(temp());
        std::filesystem::create_directory(out());
        const char* old = getenv("TEMP");
        had_temp_ = old != nullptr;
        if (had_temp_)
            old_temp_ = old;
        setenv("TEMP", temp().c_str(), 1);
    }
    ~Scratch() {
        if (had_temp_)
            setenv("TEMP", old_temp_.c_str(), 1);
        else
            unsetenv("TEMP");
    }
    std::string temp() const { return root_ + "/temp"; }
    std::string out() const { return root_ + "/out"; }
    std::string path(const std::string& name) const { return out() + "/" + name; }
    // Names left in a directory, sorted.
    static std::vector<std::string> listing(const std::string& dir) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The files anywhere below dir: what is left in TEMP (the private directory the temporary
    // files are made in goes only at exit).
    static std::vector<std::string> temp_files(const std::string& dir) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
            if (!e.is_directory())
                names.push_back(e.path().lexically_relative(dir).string());
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    scratch::ScratchDir dir_;
    std::string root_;
    std::string old_temp_;
    bool had_temp_ = false;
};

// A document opened and scanned by the document layer, with its own application record.
class OpenDoc {
  public:
    explicit OpenDoc(const std::string& path) {
        app_ = app_new(nullptr, 0);
        doc_ = doc_new(app_);
        doc_add(doc_, app_);
        result_ = doc_open(doc_, path.c_str());
    }
    ~OpenDoc() {
        doc_close(doc_);
        doc_remove(doc_);
        doc_unref(doc_);
        app_unref(app_);
    }
    Doc* doc() const { return doc_; }
    Tallix* app() const { return app_; }
    int result() const { return result_; }
    // The message log with the log's CR LF line ends turned back into LF.
    std::string log() const {
        std::string s(app_->twbuf, static_cast<size_t>(app_->twend));
        std::string t;
        for (char c : s)
            if (c != '\r')
                t.push_back(c);
        return t;
    }

  private:
    Tallix* app_ = nullptr;
    Doc* doc_ = nullptr;
    int result_ = -1;
};

} // namespace epstest
