// Helpers of the PDF scanner tests: a scratch directory, whole-file reads and writes, running
// the independent readers (qpdf, pdfinfo) without a shell and comparing the scanner with
// them, and a writer of small PDFs with exact offsets.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/pdf_scan.h"
#include "pdf/pdf_scan_internal.h"
#include "scratch_dir.h"

extern char** environ;

namespace pdf_test {

namespace fs = std::filesystem;

inline int collect_messages(void* handle, const char* str, int len) {
    static_cast<std::string*>(handle)->append(str, static_cast<size_t>(len));
    return len;
}

struct TempDir : scratch::ScratchDir {
    TempDir() : ScratchDir("pdfscan") {}
};

inline void write_file(const std::string& name, const std::string& data) {
    std::ofstream out(name, std::ios::binary);
    out << data;
}

inline std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs argv without a shell; returns the exit status and leaves standard output in *out.
// With merge_stderr, standard error goes into *out as well.
inline int run(const std::vector<std::string>& args, std::string* out = nullptr,
               bool merge_stderr = false) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    if (merge_stderr)
        posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    else
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n = 0;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (out)
        *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Media {
    int rotate = 0;
    PDFBBOX media;
    PDFBBOX crop;
};

// Page count and per-page media as pdfinfo reports them.
struct PdfInfo {
    int pages = -1;
    std::map<int, Media> page;
};

inline PdfInfo pdfinfo(const std::string& file, int last) {
    PdfInfo info;
    std::string out;
    if (run({"pdfinfo", "-box", "-f", "1", "-l", std::to_string(last), file}, &out) != 0)
        return info;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        int n = 0;
        int rot = 0;
        PDFBBOX b;
        if (sscanf(line.c_str(), "Pages: %d", &n) == 1)
            info.pages = n;
        else if (sscanf(line.c_str(), "Page %d rot: %d", &n, &rot) == 2)
            info.page[n].rotate = rot;
        else if (sscanf(line.c_str(), "Page %d MediaBox: %f %f %f %f", &n, &b.llx, &b.lly, &b.urx,
                        &b.ury) == 5)
            info.page[n].media = b;
        else if (sscanf(line.c_str(), "Page %d CropBox: %f %f %f %f", &n, &b.llx, &b.lly, &b.urx,
                        &b.ury) == 5)
            info.page[n].crop = b;
    }
    return info;
}

inline int qpdf_npages(const std::string& file) {
    std::string out;
    if (run({"qpdf", "--show-npages", file}, &out) != 0)
        return -1;
    return atoi(out.c_str());
}

inline void expect_box(const PDFBBOX& got, const PDFBBOX& want, const std::string& what) {
    // pdfinfo prints two decimals.
    EXPECT_NEAR(got.llx, want.llx, 0.006) << what;
    EXPECT_NEAR(got.lly, want.lly, 0.006) << what;
    EXPECT_NEAR(got.urx, want.urx, 0.006) << what;
    EXPECT_NEAR(got.ury, want.ury, 0.006) << what;
}

// Opens file and checks its page count against qpdf and the media of its first pages against
// pdfinfo.
inline void expect_matches_readers(const std::string& file, int first_pages) {
    std::string msgs;
    PDFSCAN* ps = pdf_scan_open(file.c_str(), &msgs, collect_messages);
    ASSERT_NE(ps, nullptr) << file << ": " << msgs;
    int count = pdf_scan_page_count(ps);
    EXPECT_EQ(count, qpdf_npages(file)) << file;
    int last = std::min(count, first_pages);
    PdfInfo info = pdfinfo(file, last);
    EXPECT_EQ(count, info.pages) << file;
    for (int p = 0; p < last; p++) {
        Media m;
        ASSERT_EQ(pdf_scan_page_media(ps, p, &m.rotate, &m.media, &m.crop), 0)
            << file << " page " << p << ": " << msgs;
        const Media& want = info.page[p + 1];
        std::string what = file + " page " + std::to_string(p + 1);
        EXPECT_EQ(((m.rotate % 360) + 360) % 360, want.rotate) << what;
        expect_box(m.media, want.media, what + " MediaBox");
        expect_box(m.crop, want.crop, what + " CropBox");
    }
    pdf_scan_close(ps);
}

// Writes a PDF object by object, remembering offsets, and closes it with a classic
// cross-reference section and trailer.
struct PdfBuilder {
    std::string out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::map<int, size_t> offsets;
    size_t last_xref = 0;

    void obj(int num, const std::string& body) {
        offsets[num] = out.size();
        out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    }
    static std::string entry(size_t offset, char kind) {
        char e[32];
        snprintf(e, sizeof e, "%010zu 00000 %c \n", offset, kind);
        return e;
    }
    // A section with one subsection per run of consecutive object numbers given.
    void xref(const std::vector<int>& nums, const std::string& trailer) {
        size_t at = out.size();
        out += "xref\n";
        for (size_t i = 0; i < nums.size();) {
            size_t j = i;
            while (j + 1 < nums.size() && nums[j + 1] == nums[j] + 1)
                j++;
            out += std::to_string(nums[i]) + " " + std::to_string(j - i + 1) + "\n";
            for (size_t k = i; k <= j; k++)
                out += nums[k] == 0 ? entry(0, 'f') : entry(offsets[nums[k]], 'n');
            i = j + 1;
        }
        out += "trailer\n" + trailer + "\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
        last_xref = at;
    }
    // The section of every object written so far, numbered 0 to the highest.
    void finish(const std::string& trailer) {
        std::vector<int> nums{0};
        int top = offsets.empty() ? 0 : offsets.rbegin()->first;
        for (int n = 1; n <= top; n++)
            nums.push_back(n);
        size_t at = out.size();
        out += "xref\n0 " + std::to_string(top + 1) + "\n" + entry(0, 'f');
        for (int n = 1; n <= top; n++)
            out += offsets.count(n) ? entry(offsets[n], 'n') : entry(0, 'f');
        out += "trailer\n" + trailer + "\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
        last_xref = at;
    }
};

inline std::string page(int parent, const std::string& extra) {
    return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R " + extra + " >>";
}

struct Opened {
    PDFSCAN* ps = nullptr;
    std::string msgs;
    ~Opened() {
        if (ps)
            pdf_scan_close(ps);
    }
};

inline void open_pdf(const TempDir& dir, const std::string& data, Opened* o) {
    std::string name = dir.file("in.pdf");
    write_file(name, data);
    o->ps = pdf_scan_open(name.c_str(), &o->msgs, collect_messages);
}

// Opens data as open_pdf does, and checks that even a hostile file is done with quickly.
inline void open_pdf_quickly(const TempDir& dir, const std::string& data, Opened* o,
                             const std::string& name) {
    auto start = std::chrono::steady_clock::now();
    open_pdf(dir, data, o);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(5)) << name;
}

// PostScript of pages with the given sizes, one setpagedevice each.
inline std::string multipage_ps(const std::vector<std::pair<int, int>>& sizes) {
    std::string ps = "%!PS\n";
    int n = 0;
    for (const auto& [w, h] : sizes) {
        ps += "<< /PageSize [" + std::to_string(w) + " " + std::to_string(h) +
              "] >> setpagedevice\n/Helvetica findfont 12 scalefont setfont 10 10 moveto (page " +
              std::to_string(++n) + ") show showpage\n";
    }
    return ps;
}

} // namespace pdf_test
