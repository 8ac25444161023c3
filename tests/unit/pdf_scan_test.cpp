// PDF scanner: tokenizer and object stack on small inputs, structure reading on PDFs built here
// with exact offsets, and page counts and boxes of real PDFs (Ghostscript's pdfwrite, qpdf
// rewrites, groff and cairo output made here) checked against qpdf and pdfinfo.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/pdf_scan.h"
#include "pdf/pdf_scan_internal.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- helpers

int collect_messages(void* handle, const char* str, int len) {
    static_cast<std::string*>(handle)->append(str, static_cast<size_t>(len));
    return len;
}

class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "pdfscan.XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        path_ = mkdtemp(buf.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    fs::path path_;
};

void write_file(const std::string& name, const std::string& data) {
    std::ofstream out(name, std::ios::binary);
    out << data;
}

std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs argv without a shell; returns the exit status and leaves standard output in *out.
int run(const std::vector<std::string>& args, std::string* out = nullptr) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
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

PdfInfo pdfinfo(const std::string& file, int last) {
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

int qpdf_npages(const std::string& file) {
    std::string out;
    if (run({"qpdf", "--show-npages", file}, &out) != 0)
        return -1;
    return atoi(out.c_str());
}

void expect_box(const PDFBBOX& got, const PDFBBOX& want, const std::string& what) {
    // pdfinfo prints two decimals.
    EXPECT_NEAR(got.llx, want.llx, 0.006) << what;
    EXPECT_NEAR(got.lly, want.lly, 0.006) << what;
    EXPECT_NEAR(got.urx, want.urx, 0.006) << what;
    EXPECT_NEAR(got.ury, want.ury, 0.006) << what;
}

// Opens file and checks its page count against qpdf and the media of its first pages against
// pdfinfo.
void expect_matches_readers(const std::string& file, int first_pages) {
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

std::string page(int parent, const std::string& extra) {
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

void open_pdf(const TempDir& dir, const std::string& data, Opened* o) {
    std::string name = dir.file("in.pdf");
    write_file(name, data);
    o->ps = pdf_scan_open(name.c_str(), &o->msgs, collect_messages);
}

// ---------------------------------------------------------------- tokenizer

struct Tok {
    rtype type;
    std::string text;
};

std::vector<Tok> tokenize(const std::string& s) {
    std::vector<Tok> toks;
    int pos = 0;
    for (;;) {
        rtype t = invalidtype;
        int b = 0;
        int e = 0;
        int rc = pdf_scan_token(s.data() + pos, static_cast<int>(s.size()) - pos, &t, &b, &e);
        if (rc != 0)
            break;
        toks.push_back({t, s.substr(static_cast<size_t>(pos + b), static_cast<size_t>(e - b))});
        pos += e;
    }
    return toks;
}

TEST(PdfToken, SplitsTokensByKind) {
    struct Case {
        std::string input; // followed by a space so that the last token is complete
        std::vector<Tok> want;
    };
    const std::vector<Case> cases = {
        {"<</Type/Pages/Count 3>>",
         {{marktype, "<<"},
          {nametype, "/Type"},
          {nametype, "/Pages"},
          {nametype, "/Count"},
          {integertype, "3"},
          {optype, ">>"}}},
        {"[1 2 0 R]",
         {{marktype, "["},
          {integertype, "1"},
          {integertype, "2"},
          {integertype, "0"},
          {optype, "R"},
          {optype, "]"}}},
        {"-.5 + 1e5 12.5 -7",
         {{realtype, "-.5"},
          {integertype, "+"},
          {optype, "1e5"},
          {realtype, "12.5"},
          {integertype, "-7"}}},
        {"true false truex null",
         {{booltype, "true"}, {booltype, "false"}, {optype, "truex"}, {optype, "null"}}},
        {"(a\\)b)(a(b)c)()",
         {{stringtype, "(a\\)b)"}, {stringtype, "(a(b)c)"}, {stringtype, "()"}}},
        {"<41 42><>", {{stringtype, "<41 42>"}, {stringtype, "<>"}}},
        {"%comment here\r\n1", {{commenttype, "%comment here"}, {integertype, "1"}}},
        {"/A/B{}/C)",
         {{nametype, "/A"},
          {nametype, "/B"},
          {optype, "{"},
          {optype, "}"},
          {nametype, "/C"},
          {optype, ")"}}},
        {std::string("\t\0\f\r\nobj", 8), {{optype, "obj"}}},
        {"/", {{nametype, "/"}}},
    };
    for (const auto& c : cases) {
        std::vector<Tok> got = tokenize(c.input + " ");
        ASSERT_EQ(got.size(), c.want.size()) << c.input;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].type, c.want[i].type) << c.input << " token " << i;
            EXPECT_EQ(got[i].text, c.want[i].text) << c.input << " token " << i;
        }
    }
}

TEST(PdfToken, ReportsIncompleteAndLoneGreaterThan) {
    struct Case {
        std::string input;
        int rc;
    };
    const std::vector<Case> cases = {
        {"", 1},    {"  \n ", 1}, {"/Name", 1}, {"123", 1},     {"(abc", 1},  {"(ab\\", 1},
        {"<", 1},   {"<41", 1},   {">", 1},     {"%no end", 1}, {"(a(b)", 1}, {"> ", -1},
        {">a", -1}, {"[", 0},     {">>", 0},    {"]", 0},       {"<<", 0},    {"( )", 0},
    };
    for (const auto& c : cases) {
        rtype t = invalidtype;
        int b = -1;
        int e = -1;
        EXPECT_EQ(pdf_scan_token(c.input.data(), static_cast<int>(c.input.size()), &t, &b, &e),
                  c.rc)
            << "[" << c.input << "]";
    }
}

// A scanner reading the given bytes from a file, tokenized as the object reader does.
struct Scanner {
    TempDir dir;
    PDFSCAN ps;
    std::string msgs;
    explicit Scanner(const std::string& data) {
        std::string name = dir.file("t.pdf");
        write_file(name, data);
        ps.handle = &msgs;
        ps.print_fn = collect_messages;
        EXPECT_EQ(pdf_scan_init(&ps, name.c_str()), 0);
    }
    ~Scanner() { pdf_scan_cleanup(&ps); }
    // Reads every token to the end of the file, building objects on the stack.
    void build() {
        while (pdf_scan_next_token(&ps) == 0) {
            if (ps.token_type == optype)
                process_op(&ps);
            else
                push_token(&ps);
        }
    }
    std::vector<std::string> tokens() {
        std::vector<std::string> t;
        while (pdf_scan_next_token(&ps) == 0)
            t.emplace_back(ps.buf.data() + ps.begin, static_cast<size_t>(ps.end - ps.begin));
        return t;
    }
};

TEST(PdfStack, BuildsObjectsFromTokens) {
    Scanner s("<</Type/Pages/Count 3/Kids[1 0 R 7 2 R]/Big 99999999999/F false/X null/R -.5>>");
    s.build();
    ASSERT_EQ(s.ps.ostack_idx, 1);
    ref d = top_stack(&s.ps);
    ASSERT_EQ(d.type, dicttype);
    EXPECT_EQ(d.rsize, 7);
    EXPECT_TRUE(nameref_equals(dict_get(&s.ps, "Type"), "Pages"));
    EXPECT_EQ(dict_get(&s.ps, "Count").value.intval, 3);
    ref kids = dict_get(&s.ps, "Kids");
    ASSERT_EQ(kids.type, arraytype);
    ASSERT_EQ(kids.rsize, 2);
    EXPECT_EQ(kids.value.arrayval[0].type, objtype);
    EXPECT_EQ(kids.value.arrayval[0].value.objval, 1);
    EXPECT_EQ(kids.value.arrayval[1].value.objval, 7);
    EXPECT_EQ(kids.value.arrayval[1].rsize, 2);
    EXPECT_EQ(dict_get(&s.ps, "Big").type, invalidtype); // does not fit 32 bits
    EXPECT_EQ(dict_get(&s.ps, "F").type, booltype);
    EXPECT_EQ(dict_get(&s.ps, "F").value.boolval, 0);
    EXPECT_EQ(dict_get(&s.ps, "X").type, nulltype);
    EXPECT_FLOAT_EQ(dict_get(&s.ps, "R").value.realval, -0.5f);
    EXPECT_EQ(dict_get(&s.ps, "Missing").type, invalidtype);
    EXPECT_EQ(s.msgs, "EOF in pdf_scan_next_token\n");
}

TEST(PdfStack, ReportsMalformedInput) {
    struct Case {
        std::string input;
        std::string message;
        int depth; // objects left on the stack
    };
    const std::vector<Case> cases = {
        {"1 2 ]", "array_to_mark: no mark on stack\n", 2},
        {">>", "dict_to_mark: no mark on stack\n", 0},
        {"<< /A >>", "dict_to_mark: must have name/value pairs\n", 2},
        {"[ 1e5 ]", "process_op: unrecognised operator \"1e5\"\n", 1},
        {"1 0 obj endobj", "ignoring obj token\nignoring endobj token\n", 2},
        {"/A R", "", 1},          // R without two integers leaves the stack alone
        {"[ 1 << 2 ] >>", "", 1}, // either closing operator closes either kind of mark
        {"[ 1 > ]", "process_op: unrecognised operator \">\"\n", 1},
    };
    for (const auto& c : cases) {
        Scanner s(c.input + " ");
        s.build();
        EXPECT_EQ(s.msgs, c.message + "EOF in pdf_scan_next_token\n") << c.input;
        EXPECT_EQ(s.ps.ostack_idx, c.depth) << c.input;
    }
}

TEST(PdfStack, StackLimitsAndEmptyStack) {
    Scanner s(std::string(5000, '['));
    s.build();
    EXPECT_EQ(s.ps.ostack_idx, PDF_OSTACK_MAX - 1);
    EXPECT_EQ(s.ps.ostack_len, PDF_OSTACK_MAX);
    EXPECT_NE(s.msgs.find("push_stack: stack overflow\n"), std::string::npos);
    clear_stack(&s.ps);
    s.msgs.clear();
    EXPECT_EQ(pop_stack(&s.ps).type, invalidtype);
    EXPECT_EQ(top_stack(&s.ps).type, invalidtype);
    EXPECT_EQ(index_stack(&s.ps, -1).type, invalidtype);
    push_stack(&s.ps, make_int(5));
    EXPECT_EQ(index_stack(&s.ps, 0).value.intval, 5);
    EXPECT_EQ(index_stack(&s.ps, 1).type, invalidtype);
    EXPECT_EQ(s.msgs, "pop_stack: stack underflow\ntop_stack: stack is empty\n"
                      "index_stack: index must not be negative\n"
                      "index_stack: stack isn't that deep\n");
}

TEST(PdfToken, SkipsStreamDataAndRefillsTheBuffer) {
    // The stream holds bytes that would be tokens, and "e"s near the buffer's edge.
    std::string data = "<< /Length 600 >> stream\n(((<<>)) >" + std::string(600, 'e') +
                       " endstrea endstream endobj /" + std::string(1000, 'N') + " 42 /End";
    Scanner s(data);
    EXPECT_EQ(s.tokens(),
              (std::vector<std::string>{"<<", "/Length", "600", ">>", "stream", "endstream",
                                        "endobj", "/" + std::string(1000, 'N'), "42"}));
    // A name that ends exactly at the end of the file is never completed.
    EXPECT_EQ(s.msgs, "EOF in pdf_scan_next_token\n");
    EXPECT_GE(s.ps.buflen, 1001);
    EXPECT_LE(s.ps.buflen, static_cast<int>(data.size()));
}

TEST(PdfToken, BufferNeverGrowsPastTheFile) {
    // An unterminated string: the buffer grows to the file length, then end of file.
    std::string data = "1 (" + std::string(100000, 'x');
    Scanner s(data);
    EXPECT_EQ(s.tokens(), std::vector<std::string>{"1"});
    EXPECT_EQ(s.msgs, "EOF in pdf_scan_next_token\n");
    EXPECT_LE(s.ps.buflen, static_cast<int>(data.size()));
}

TEST(PdfToken, SeekOrigins) {
    Scanner s("0123456789 abc def ");
    EXPECT_EQ(pdf_scan_seek(&s.ps, 11, PDFSEEK_SET), 0);
    ASSERT_EQ(pdf_scan_next_token(&s.ps), 0);
    EXPECT_EQ(s.ps.offset + s.ps.begin, 11);
    EXPECT_EQ(pdf_scan_seek(&s.ps, 1, PDFSEEK_CUR), 0);
    ASSERT_EQ(pdf_scan_next_token(&s.ps), 0);
    EXPECT_EQ(std::string(s.ps.buf.data() + s.ps.begin, 3), "def");
    EXPECT_EQ(pdf_scan_seek(&s.ps, 0, PDFSEEK_END), 0);
    EXPECT_EQ(s.ps.offset, 19);
    EXPECT_EQ(pdf_scan_seek(&s.ps, 0, static_cast<PDFSEEK>(7)), -1);
    EXPECT_NE(pdf_scan_seek(&s.ps, -5, PDFSEEK_SET), 0);
}

// ---------------------------------------------------------------- structure

// A document whose page tree is given as objects 2 and up; object 1 is the catalog.
std::string document(const std::map<int, std::string>& objects) {
    PdfBuilder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    for (const auto& [n, body] : objects)
        b.obj(n, body);
    b.finish("<< /Size " + std::to_string(objects.rbegin()->first + 1) + " /Root 1 0 R >>");
    return b.out;
}

TEST(PdfStructure, FindsPagesInTreesAndInheritsBoxes) {
    // Every leaf's media box width names it: 100 + its index in page order.
    struct Case {
        const char* name;
        std::map<int, std::string> objects;
        int pages;
        int page;
        Media want;
    };
    const std::string mb = "/MediaBox [0 0 ";
    const std::vector<Case> cases = {
        {"two nodes of 2 and 3, page 3",
         {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 5 >>"},
          {3, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>"},
          {4, "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R 8 0 R 9 0 R] /Count 3 >>"},
          {5, page(3, mb + "100 10]")},
          {6, page(3, mb + "101 10]")},
          {7, page(4, mb + "102 10]")},
          {8, page(4, mb + "103 10] /Rotate 90 /CropBox [1 2 3.5 4]")},
          {9, page(4, mb + "104 10]")}},
         5,
         3,
         {90, {0, 0, 103, 10}, {1, 2, 3.5f, 4}}},
        {"leaf, node of 3, leaf: page 4",
         {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 8 0 R] /Count 5 >>"},
          {3, page(2, mb + "100 10]")},
          {4, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R 7 0 R] /Count 3 >>"},
          {5, page(4, mb + "101 10]")},
          {6, page(4, mb + "102 10]")},
          {7, page(4, mb + "103 10]")},
          {8, page(2, mb + "104 10]")}},
         5,
         4,
         {0, {0, 0, 104, 10}, {0, 0, 104, 10}}},
        {"media box and rotation from the nodes above",
         {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate 270 /MediaBox [0 0 300 400] >>"},
          {3, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 /MediaBox [5 5 50 60] >>"},
          {4, page(3, "")}},
         1,
         0,
         {270, {5, 5, 50, 60}, {5, 5, 50, 60}}},
        {"real and negative numbers in boxes",
         {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
          {3, page(2, "/MediaBox [-10.5 -.25 595.276 841.89] /CropBox [0 0 1 1] /Rotate -90")}},
         1,
         0,
         {-90, {-10.5f, -0.25f, 595.276f, 841.89f}, {0, 0, 1, 1}}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        Opened o;
        open_pdf(dir, document(c.objects), &o);
        ASSERT_NE(o.ps, nullptr) << c.name << ": " << o.msgs;
        EXPECT_EQ(pdf_scan_page_count(o.ps), c.pages) << c.name;
        Media m;
        ASSERT_EQ(pdf_scan_page_media(o.ps, c.page, &m.rotate, &m.media, &m.crop), 0)
            << c.name << ": " << o.msgs;
        EXPECT_EQ(m.rotate, c.want.rotate) << c.name;
        expect_box(m.media, c.want.media, c.name);
        expect_box(m.crop, c.want.crop, c.name);
        // Every leaf is reached, in page order.
        for (int p = 0; p < c.pages; p++) {
            Media each;
            ASSERT_EQ(pdf_scan_page_media(o.ps, p, &each.rotate, &each.media, &each.crop), 0)
                << c.name << " page " << p << ": " << o.msgs;
            if (c.pages > 1) {
                EXPECT_EQ(each.media.urx, 100 + p) << c.name << " page " << p;
            }
        }
        EXPECT_EQ(o.msgs, "") << c.name;
        // The reader agrees on what these files say.
        EXPECT_EQ(qpdf_npages(dir.file("in.pdf")), c.pages) << c.name;
    }
}

TEST(PdfStructure, CachedPageIsServedWithoutTheFile) {
    TempDir dir;
    Opened o;
    open_pdf(dir,
             document({{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
                       {3, page(2, "/MediaBox [0 0 10 20]")},
                       {4, page(2, "/MediaBox [0 0 30 40]")}}),
             &o);
    ASSERT_NE(o.ps, nullptr) << o.msgs;
    fs::remove(dir.file("in.pdf"));
    Media m;
    ASSERT_EQ(pdf_scan_page_media(o.ps, 0, &m.rotate, &m.media, &m.crop), 0);
    EXPECT_EQ(m.media.ury, 20);
    EXPECT_EQ(pdf_scan_page_media(o.ps, 1, &m.rotate, &m.media, &m.crop), -1);
    EXPECT_EQ(o.msgs, "Couldn't open PDF file\n");
    EXPECT_EQ(pdf_scan_page_media(nullptr, 0, &m.rotate, &m.media, &m.crop), -1);
    EXPECT_EQ(pdf_scan_page_count(nullptr), 0);
}

TEST(PdfStructure, UpdatedFileKeepsNewestEntries) {
    PdfBuilder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.obj(3, page(2, "/MediaBox [0 0 100 100]"));
    b.finish("<< /Size 4 /Root 1 0 R >>");
    size_t first = b.last_xref;
    // The update replaces page 3 and adds a second page 4; object 1 is only in the old section.
    b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    b.obj(3, page(2, "/MediaBox [0 0 200 200]"));
    b.obj(4, page(2, "/MediaBox [0 0 300 300]"));
    b.xref({2, 3, 4}, "<< /Size 5 /Root 1 0 R /Prev " + std::to_string(first) + " >>");
    TempDir dir;
    write_file(dir.file("in.pdf"), b.out);
    expect_matches_readers(dir.file("in.pdf"), 2);
    Opened o;
    open_pdf(dir, b.out, &o);
    ASSERT_NE(o.ps, nullptr) << o.msgs;
    Media m;
    ASSERT_EQ(pdf_scan_page_media(o.ps, 0, &m.rotate, &m.media, &m.crop), 0);
    EXPECT_EQ(m.media.urx, 200);
    EXPECT_EQ(o.ps->xref_len, 5);
}

TEST(PdfStructure, FailuresAreReported) {
    auto with_catalog = [](const std::string& catalog) {
        return document({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                         {3, page(2, "/MediaBox [0 0 1 1]")},
                         {4, catalog}});
    };
    // Replaces the trailer's /Root of a valid document.
    auto with_root = [](const std::string& root) {
        std::string d = document({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                  {3, page(2, "/MediaBox [0 0 1 1]")},
                                  {5, "<< /Type /Catalog /Pages 2 0 R >>"},
                                  {6, "<< /Type /Pages /Kids [3 0 R] /Count 0 >>"},
                                  {7, "<< /Type /Catalog /Pages 6 0 R >>"},
                                  {8, "<< /Type /Catalog /Pages 2 >>"}});
        d.replace(d.find("/Root 1 0 R"), 11, "/Root " + root);
        return d;
    };
    struct Case {
        const char* name;
        std::string data;
        std::string message; // must appear among the messages
    };
    std::string no_eof = document(
        {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}, {3, page(2, "/MediaBox [0 0 1 1]")}});
    no_eof.resize(no_eof.size() - 6);
    no_eof += std::string(5000, ' ');
    std::string no_startxref = with_catalog("<<>>");
    no_startxref.replace(no_startxref.rfind("startxref"), 9, "startxrex");
    std::string zero_xref = with_catalog("<<>>");
    size_t number = zero_xref.rfind("startxref\n") + 10;
    zero_xref.replace(number, zero_xref.find('\n', number) - number, "0");
    std::string not_xref = with_catalog("<<>>");
    not_xref.replace(not_xref.rfind("xref\n0 "), 4, "xrex");
    const std::vector<Case> cases = {
        {"no %%EOF in the last 4096 bytes", no_eof, "Failed to find %%EOF\n"},
        {"no startxref", no_startxref, "Failed to find startxref\n"},
        {"offset 0", zero_xref, "Failed to find cross reference table\n"},
        {"no xref keyword", not_xref, "Expecting \"xref\" and found \"xrex\"\n"},
        {"root beyond the table", with_root("99 0 R"),
         "Object reference 99 doesn't exist.  There are only 9 objects\n"
         "Didn't find object 99\nDidn't find Root object\n"},
        {"negative root", with_root("-3 0 R"),
         "Object reference -3 doesn't exist.  There are only 9 objects\n"},
        {"root 0", with_root("0 0 R"), "Object 0 is always unused\n"},
        {"unused root", with_root("4 0 R"), "Object 4 is unused\n"},
        {"root not a reference", with_root("5"), "trailer /Root requires indirect reference\n"},
        {"root not a catalog", with_root("2 0 R"), "Root object didn't have /Type /Catalog\n"},
        {"no pages", with_root("7 0 R"), "Not that many pages\n"},
        {"pages not a reference", with_root("8 0 R"),
         "Root object didn't indirect reference to /Pages\n"},
        {"page without media box",
         document({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}, {3, page(2, "")}}),
         "Page 1 has no /MediaBox\n"},
        {"kid of another type",
         document({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}, {3, "<< /Type /Font >>"}}),
         "pdf_scan_find_page: object 3 isn't Pages or Page\n"},
        {"kids not an array", document({{2, "<< /Type /Pages /Kids 3 0 R /Count 1 >>"}}),
         "/Pages object 2 must contain /Kids array\n"},
        {"count not an integer", document({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1.0 >>"}}),
         "Pages object didn't integer /Count\n"},
        {"direct kid", document({{2, "<< /Type /Pages /Kids [<< /Type /Page >>] /Count 1 >>"}}),
         "pdf_scan_find_page: /Kids entry isn't an indirect reference\n"},
        {"wrong object at the offset",
         [&] {
             std::string d = with_catalog("<<>>");
             d.replace(d.find("3 0 obj"), 1, "8");
             return d;
         }(),
         "Didn't find object 3\n"},
        {"broken trailer",
         [&] {
             std::string d = with_catalog("<<>>");
             d.replace(d.rfind("<< /Size"), 2, "/X");
             return d;
         }(),
         "Error reading trailer\n"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        Opened o;
        open_pdf(dir, c.data, &o);
        EXPECT_EQ(o.ps, nullptr) << c.name;
        EXPECT_NE(o.msgs.find(c.message), std::string::npos) << c.name << ": messages were\n"
                                                             << o.msgs;
    }
    std::string msgs;
    std::string longname(1100, 'a');
    EXPECT_EQ(pdf_scan_open(longname.c_str(), &msgs, collect_messages), nullptr);
    EXPECT_EQ(pdf_scan_open(dir.file("missing.pdf").c_str(), &msgs, collect_messages), nullptr);
    EXPECT_EQ(msgs, "Couldn't open PDF file\nCouldn't open PDF file\n");
}

// Damaged structures that would loop, recurse or allocate without bound end quickly with a
// reported failure (or, where nothing is lost, a result).
TEST(PdfStructure, HostileStructuresEndCleanly) {
    struct Case {
        const char* name;
        std::string data;
        bool opens;
        std::string message;
    };
    std::vector<Case> cases = {
        {"kids loop back to the root",
         document({{2, "<< /Type /Pages /Kids [3 0 R] /Count 4 >>"},
                   {3, "<< /Type /Pages /Kids [2 0 R] /Count 4 >>"}}),
         false, "Failed to find page 1\n"},
        {"node is its own kid",
         document({{2, "<< /Type /Pages /Kids [3 0 R] /Count 2 >>"},
                   {3, "<< /Type /Pages /Kids [3 0 R] /Count 2 >>"}}),
         false, "Failed to find page 1\n"},
        {"parent chain loops without a media box",
         document({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 4 0 R >>"},
                   {3, page(2, "")},
                   {4, "<< /Type /Pages /Parent 2 0 R >>"}}),
         false, "Page 1 has no /MediaBox\n"},
        {"page is its own parent",
         document({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}, {3, page(3, "")}}), false,
         "Page 1 has no /MediaBox\n"},
        {"parent chain loops above a media box",
         document({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 3 0 R >>"},
                   {3, page(2, "/MediaBox [0 0 5 5]")}}),
         true, ""},
    };
    // A /Prev chain that loops between two sections, and a section whose /Prev is itself.
    {
        PdfBuilder b;
        b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.obj(3, page(2, "/MediaBox [0 0 7 7]"));
        size_t second = b.out.size() + 1000; // where the second section will start
        b.finish("<< /Size 4 /Root 1 0 R /Prev " + std::to_string(second) + " >>");
        size_t first = b.last_xref;
        ASSERT_LT(b.out.size(), second);
        b.out.resize(second, ' ');
        b.xref({3}, "<< /Size 4 /Root 1 0 R /Prev " + std::to_string(first) + " >>");
        ASSERT_EQ(b.last_xref, second);
        cases.push_back({"prev chain loops", b.out, true, ""});
        std::string self = document({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                     {3, page(2, "/MediaBox [0 0 1 1]")}});
        std::string at = self.substr(self.rfind("startxref\n") + 10);
        self.replace(self.rfind("/Root 1 0 R"), 11,
                     "/Root 1 0 R /Prev " + std::to_string(atoi(at.c_str())));
        cases.push_back({"prev names its own section", self, true, ""});
    }
    // A long /Prev chain is followed without recursion.
    {
        PdfBuilder b;
        b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.obj(3, page(2, "/MediaBox [0 0 7 7]"));
        b.finish("<< /Size 4 /Root 1 0 R >>");
        for (int i = 0; i < 5000; i++)
            b.xref({3}, "<< /Root 1 0 R /Prev " + std::to_string(b.last_xref) + " >>");
        cases.push_back({"5000 sections", b.out, true, ""});
    }
    // Objects whose strings swallow every later object: reading each would reread the rest of
    // the file, so the reading of one operation is bounded.
    {
        PdfBuilder b;
        b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        std::string kids;
        for (int k = 10; k < 20010; k++)
            kids += std::to_string(k) + " 0 R ";
        b.obj(2, "<< /Type /Pages /Kids [" + kids + "3 0 R] /Count 1 >>");
        b.obj(3, page(2, "/MediaBox [0 0 1 1]"));
        for (int k = 10; k < 20010; k++) {
            b.offsets[k] = b.out.size();
            b.out += std::to_string(k) + " 0 obj << /Type /Pages /Count 0 /X (";
        }
        b.out += std::string(20000, ')') + " >> endobj\n";
        b.finish("<< /Size 20010 /Root 1 0 R >>");
        cases.push_back(
            {"overlapping objects", b.out, false, "Read limit reached in pdf_scan_next_token\n"});
    }
    // Page trees deeper than the limit are not followed; shallower ones are.
    for (int depth : {PDF_MAX_TREE_DEPTH - 10, PDF_MAX_TREE_DEPTH + 10}) {
        std::map<int, std::string> objs;
        for (int n = 2; n < depth + 2; n++)
            objs[n] = "<< /Type /Pages /Kids [" + std::to_string(n + 1) + " 0 R] /Count 1 >>";
        objs[depth + 2] = page(depth + 1, "/MediaBox [0 0 8 8]");
        bool ok = depth < PDF_MAX_TREE_DEPTH;
        cases.push_back({ok ? "deep tree" : "too deep tree", document(objs), ok,
                         ok ? "" : "Failed to find page 1\n"});
    }
    const std::vector<std::pair<const char*, std::string>> subsections = {
        {"huge count", "0 2000000000"},           {"sum overflows", "2147483647 2"},
        {"first beyond 32 bits", "4294967297 1"}, {"negative count", "0 -1"},
        {"more than the file holds", "0 100000"},
    };
    for (const auto& [name, header] : subsections) {
        std::string d = document({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                  {3, page(2, "/MediaBox [0 0 1 1]")}});
        d.replace(d.rfind("xref\n0 4") + 5, 3, header);
        cases.push_back({name, d, false, "doesn't fit in the file\n"});
    }
    TempDir dir;
    for (const auto& c : cases) {
        Opened o;
        auto start = std::chrono::steady_clock::now();
        open_pdf(dir, c.data, &o);
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::seconds(5)) << c.name;
        EXPECT_EQ(o.ps != nullptr, c.opens) << c.name << ": " << o.msgs;
        if (c.opens) {
            EXPECT_EQ(pdf_scan_page_count(o.ps), 1) << c.name;
        }
        EXPECT_NE(o.msgs.find(c.message), std::string::npos) << c.name << ": messages were\n"
                                                             << o.msgs.substr(0, 2000);
    }
}

TEST(PdfStructure, HandWrittenFixtures) {
    struct Case {
        const char* file;
        int pages;
        int page;
        Media want;
    };
    const std::vector<Case> cases = {
        {"classic.pdf", 3, 2, {90, {0, 0, 420, 595}, {10, 10, 410, 585}}},
        {"update.pdf", 2, 1, {0, {0, 0, 842, 595}, {0, 0, 842, 595}}},
        {"cr-lines.pdf", 1, 0, {0, {0, 0, 144, 72}, {0, 0, 144, 72}}},
    };
    for (const auto& c : cases) {
        std::string name = std::string(OMBRASK_FIXTURES) + "/pdf/" + c.file;
        expect_matches_readers(name, 3);
        std::string msgs;
        PDFSCAN* ps = pdf_scan_open(name.c_str(), &msgs, collect_messages);
        ASSERT_NE(ps, nullptr) << c.file << ": " << msgs;
        EXPECT_EQ(pdf_scan_page_count(ps), c.pages) << c.file;
        Media m;
        ASSERT_EQ(pdf_scan_page_media(ps, c.page, &m.rotate, &m.media, &m.crop), 0) << msgs;
        EXPECT_EQ(m.rotate, c.want.rotate) << c.file;
        expect_box(m.media, c.want.media, c.file);
        expect_box(m.crop, c.want.crop, c.file);
        EXPECT_EQ(msgs, "") << c.file;
        pdf_scan_close(ps);
    }
}

// ---------------------------------------------------------------- real files

// PostScript of pages with the given sizes, one setpagedevice each.
std::string multipage_ps(const std::vector<std::pair<int, int>>& sizes) {
    std::string ps = "%!PS\n";
    int n = 0;
    for (const auto& [w, h] : sizes) {
        ps += "<< /PageSize [" + std::to_string(w) + " " + std::to_string(h) +
              "] >> setpagedevice\n/Helvetica findfont 12 scalefont setfont 10 10 moveto (page " +
              std::to_string(++n) + ") show showpage\n";
    }
    return ps;
}

TEST(PdfReal, GhostscriptPdfwriteAndQpdfRewrites) {
    TempDir dir;
    std::vector<std::pair<int, int>> sizes = {{612, 792}, {200, 300}, {842, 595}, {100, 1000}};
    for (int i = 0; i < 40; i++)
        sizes.push_back({300 + i, 400 + i});
    write_file(dir.file("in.ps"), multipage_ps(sizes));
    std::string pdf = dir.file("gs.pdf");
    ASSERT_EQ(run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                   "-sOutputFile=" + pdf, dir.file("in.ps")}),
              0);
    expect_matches_readers(pdf, static_cast<int>(sizes.size()));

    // The same pages rotated and rewritten by qpdf, with and without a linearized layout.
    std::string rotated = dir.file("rotated.pdf");
    ASSERT_EQ(run({"qpdf", "--object-streams=disable", "--rotate=+90:2,4", pdf, rotated}), 0);
    expect_matches_readers(rotated, 6);
    std::string linear = dir.file("linear.pdf");
    ASSERT_EQ(run({"qpdf", "--object-streams=disable", "--linearize", pdf, linear}), 0);
    expect_matches_readers(linear, 6);
}

TEST(PdfReal, CrossReferenceStreamsFailCleanly) {
    TempDir dir;
    write_file(dir.file("in.ps"), multipage_ps({{612, 792}, {300, 300}}));
    std::string pdf = dir.file("gs.pdf");
    ASSERT_EQ(run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                   "-sOutputFile=" + pdf, dir.file("in.ps")}),
              0);
    std::string streams = dir.file("streams.pdf");
    ASSERT_EQ(run({"qpdf", "--object-streams=generate", pdf, streams}), 0);
    std::string trailer;
    run({"qpdf", "--show-object=trailer", streams}, &trailer);
    ASSERT_NE(trailer.find("/Type /XRef"), std::string::npos) << trailer;
    std::string msgs;
    EXPECT_EQ(pdf_scan_open(streams.c_str(), &msgs, collect_messages), nullptr);
    EXPECT_EQ(msgs.rfind("Error at offset ", 0), 0u) << msgs;
    EXPECT_NE(msgs.find("Expecting optype and found integertype\n"), std::string::npos) << msgs;
}

// PDFs written here by the producers users meet (Ghostscript's pdfwrite in its compressed and
// uncompressed forms, groff through ps2pdf, cairo, qpdf rewrites), so that the result depends on
// no file that happens to be installed. Those with classic cross-reference tables are read and
// checked against qpdf and pdfinfo; every one is also read after qpdf has rewritten it with a
// classic table.
TEST(PdfReal, ProducersAgreeWithQpdfAndPdfinfo) {
    TempDir dir;
    write_file(dir.file("in.ps"),
               multipage_ps({{612, 792}, {200, 300}, {842, 595}, {100, 1000}, {300, 301}}));
    const std::vector<std::string> gs = {"gs",      "-q",        "-dSAFER",
                                         "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite"};
    auto gs_pdf = [&](const std::string& name, const std::vector<std::string>& extra) {
        std::vector<std::string> args = gs;
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("-sOutputFile=" + dir.file(name));
        args.push_back(dir.file("in.ps"));
        EXPECT_EQ(run(args), 0) << name;
        return dir.file(name);
    };
    std::vector<std::string> files = {
        gs_pdf("gs-compressed.pdf", {"-dCompressStreams=true", "-dCompatibilityLevel=1.5"}),
        gs_pdf("gs-plain.pdf", {"-dCompressPages=false", "-dCompressStreams=false"}),
    };

    // groff's PostScript, one portrait and one landscape document, through ps2pdf.
    write_file(dir.file("doc.ms"), ".TL\nA title\n.PP\nFirst page.\n.bp\n.PP\nSecond page.\n");
    for (const std::string orient : {"portrait", "landscape"}) {
        std::string ps;
        std::vector<std::string> groff = {"groff", "-ms", "-Tps"};
        if (orient == "landscape")
            groff.push_back("-P-l");
        groff.push_back(dir.file("doc.ms"));
        ASSERT_EQ(run(groff, &ps), 0) << orient;
        write_file(dir.file("groff-" + orient + ".ps"), ps);
        std::string pdf = dir.file("groff-" + orient + ".pdf");
        ASSERT_EQ(run({"ps2pdf", dir.file("groff-" + orient + ".ps"), pdf}), 0) << orient;
        files.push_back(pdf);
    }

    // cairo's writer, through poppler's pdftocairo.
    std::string cairo = dir.file("cairo.pdf");
    ASSERT_EQ(run({"pdftocairo", "-pdf", files[0], cairo}), 0);
    files.push_back(cairo);

    // qpdf's rewrites: rotated pages, a linearized layout, and cross-reference and object
    // streams.
    std::string rotated = dir.file("qpdf-rotated.pdf");
    ASSERT_EQ(run({"qpdf", "--object-streams=disable", "--rotate=+90:2,4", files[1], rotated}), 0);
    files.push_back(rotated);
    std::string linear = dir.file("qpdf-linear.pdf");
    ASSERT_EQ(run({"qpdf", "--object-streams=disable", "--linearize", files[0], linear}), 0);
    files.push_back(linear);
    std::string streams = dir.file("qpdf-streams.pdf");
    ASSERT_EQ(run({"qpdf", "--object-streams=generate", files[2], streams}), 0);
    files.push_back(streams);

    int n = 0;
    for (const auto& f : files) {
        ASSERT_EQ(read_file(f).rfind("%PDF-", 0), 0u) << f;
        std::string trailer;
        run({"qpdf", "--show-object=trailer", f}, &trailer);
        if (trailer.find("/Type /XRef") == std::string::npos) {
            expect_matches_readers(f, 5);
        } else {
            std::string msgs;
            EXPECT_EQ(pdf_scan_open(f.c_str(), &msgs, collect_messages), nullptr) << f;
            EXPECT_EQ(msgs.rfind("Error at offset ", 0), 0u) << f << ": " << msgs;
        }
        std::string classic = dir.file("classic" + std::to_string(n++) + ".pdf");
        ASSERT_EQ(run({"qpdf", "--object-streams=disable", f, classic}), 0) << f;
        expect_matches_readers(classic, 5);
    }
}

} // namespace

namespace {

// The program itself reports the page count the scanner finds, under --debug.
TEST(PdfReal, ProgramReportsPageCount) {
    TempDir dir;
    write_file(dir.file("in.ps"), multipage_ps({{612, 792}, {300, 300}, {200, 100}}));
    std::string gs_pdf = dir.file("gs.pdf");
    ASSERT_EQ(run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                   "-sOutputFile=" + gs_pdf, dir.file("in.ps")}),
              0);
    std::string streams = dir.file("streams.pdf");
    ASSERT_EQ(run({"qpdf", "--object-streams=generate", gs_pdf, streams}), 0);
    const std::string fixtures = std::string(OMBRASK_FIXTURES) + "/pdf/";
    struct Case {
        std::string file;
        int pages;
    };
    const std::vector<Case> cases = {
        {fixtures + "classic.pdf", 3},
        {fixtures + "update.pdf", 2},
        {gs_pdf, qpdf_npages(gs_pdf)},
        {streams, 0}, // cross-reference streams are not read
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(run({OMBRASK_BINARY, "--debug", "--dump", c.file}, &out), 0) << c.file;
        EXPECT_NE(out.find("PDF page count " + std::to_string(c.pages) + "\n"), std::string::npos)
            << c.file << ":\n"
            << out;
    }
}

} // namespace

namespace {

// More pages than the object cache holds: every page is still found, and the full cache is
// reported once per page looked up, not once per object read after it filled.
TEST(PdfReal, PagesBeyondTheObjectCache) {
    TempDir dir;
    std::vector<std::pair<int, int>> sizes;
    for (int i = 0; i < 700; i++)
        sizes.push_back({100 + i, 200});
    write_file(dir.file("in.ps"), multipage_ps(sizes));
    std::string pdf = dir.file("gs.pdf");
    ASSERT_EQ(run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                   "-sOutputFile=" + pdf, dir.file("in.ps")}),
              0);
    expect_matches_readers(pdf, 700);
    std::string msgs;
    PDFSCAN* ps = pdf_scan_open(pdf.c_str(), &msgs, collect_messages);
    ASSERT_NE(ps, nullptr) << msgs;
    Media m;
    ASSERT_EQ(pdf_scan_page_media(ps, 699, &m.rotate, &m.media, &m.crop), 0) << msgs;
    EXPECT_EQ(m.media.urx, 799);
    EXPECT_EQ(msgs, "obj_add: too many objects to cache\n");
    pdf_scan_close(ps);
}

} // namespace
