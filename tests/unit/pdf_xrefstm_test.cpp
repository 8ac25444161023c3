// PDF scanner on cross-reference streams and object streams written here byte by byte: every
// predictor and field layout, hybrid files, high object numbers, /Extends, and damaged or
// hostile streams that must end with a message within the scanner's limits.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "pdf/pdf_scan.h"
#include "pdf/pdf_scan_internal.h"
#include "pdf_test_util.h"

using namespace pdf_test;

namespace {

std::string deflate_text(const std::string& data) {
    uLongf n = compressBound(static_cast<uLong>(data.size()));
    std::string out(n, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &n,
                        reinterpret_cast<const Bytef*>(data.data()),
                        static_cast<uLong>(data.size()), 9),
              Z_OK);
    out.resize(n);
    return out;
}

// Deflated zeros, made in pieces so that the test never holds them decoded.
std::string deflated_zeros(size_t n) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    std::string zeros(1 << 16, '\0');
    std::string out;
    char buf[1 << 16];
    size_t left = n;
    int flush = Z_NO_FLUSH;
    do {
        size_t chunk = std::min(left, zeros.size());
        left -= chunk;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef*>(zeros.data());
        z.avail_in = static_cast<uInt>(chunk);
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            deflate(&z, flush);
            out.append(buf, sizeof buf - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

struct Entry {
    int type = 0;
    int64_t f2 = 0;
    int64_t f3 = 0;
};

struct XrefOptions {
    std::array<int, 3> w = {1, 4, 2};
    int predictor = 12; // 1: none, 2: TIFF, 10-15: PNG
    bool compress = true;
    std::vector<std::pair<int, int>> index; // subsections; empty: 0 to the highest object
    std::string extra;                      // more of the dictionary
    int first_filter = -1;                  // PNG filter byte of the first row, if not the usual
};

// Writes objects at known offsets, object streams, and cross-reference streams describing
// them, the way PDF 1.5 writers lay them out.
struct StreamPdf {
    std::string out = "%PDF-1.5\n%\xe2\xe3\xcf\xd3\n";
    std::map<int, Entry> entries;

    void obj(int num, const std::string& body) {
        entries[num] = {1, static_cast<int64_t>(out.size()), 0};
        out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    }
    static std::string stream_object(const std::string& dict, const std::string& data,
                                     bool compress) {
        std::string enc = compress ? deflate_text(data) : data;
        return "<< " + dict + " /Length " + std::to_string(enc.size()) +
               (compress ? " /Filter /FlateDecode" : "") + " >>\nstream\n" + enc + "\nendstream";
    }
    // Object stream num holding the members in order.
    void objstm(int num, const std::vector<std::pair<int, std::string>>& members,
                const std::string& extra = "", bool compress = true) {
        std::string header;
        std::string body;
        for (size_t i = 0; i < members.size(); i++) {
            header += std::to_string(members[i].first) + " " + std::to_string(body.size()) + " ";
            entries[members[i].first] = {2, num, static_cast<int64_t>(i)};
            body += members[i].second + "\n";
        }
        // Entries of extra come first, so that they are the ones found.
        obj(num, stream_object("/Type /ObjStm " + extra + " /N " + std::to_string(members.size()) +
                                   " /First " + std::to_string(header.size()),
                               header + body, compress));
    }
    static void put(std::string* row, int64_t v, int width) {
        for (int i = width - 1; i >= 0; i--)
            row->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
    static std::string predict(const std::vector<std::string>& rows, int predictor,
                               int first_filter) {
        std::string out;
        std::string prior(rows.empty() ? 0 : rows[0].size(), '\0');
        for (size_t r = 0; r < rows.size(); r++) {
            const auto& x = rows[r];
            if (predictor == 1) {
                out += x;
            } else if (predictor == 2) {
                for (size_t i = 0; i < x.size(); i++)
                    out.push_back(static_cast<char>(x[i] - (i > 0 ? x[i - 1] : 0)));
            } else {
                // Predictor 15 lets each row choose: here they take turns.
                int filter = predictor == 15 ? static_cast<int>(r % 5) : predictor - 10;
                out.push_back(
                    static_cast<char>(r == 0 && first_filter >= 0 ? first_filter : filter));
                for (size_t i = 0; i < x.size(); i++) {
                    int a = i > 0 ? static_cast<unsigned char>(x[i - 1]) : 0;
                    int b = static_cast<unsigned char>(prior[i]);
                    int c = i > 0 ? static_cast<unsigned char>(prior[i - 1]) : 0;
                    int p = a + b - c;
                    int pa = abs(p - a);
                    int pb = abs(p - b);
                    int pc = abs(p - c);
                    int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                    int pred = filter == 0   ? 0
                               : filter == 1 ? a
                               : filter == 2 ? b
                               : filter == 3 ? (a + b) / 2
                                             : paeth;
                    out.push_back(static_cast<char>(static_cast<unsigned char>(x[i]) - pred));
                }
            }
            prior = x;
        }
        return out;
    }
    // The cross-reference stream object num over the entries, without the file's end.
    size_t xref_object(int num, const std::string& trailer, const XrefOptions& o) {
        size_t at = out.size();
        entries[num] = {1, static_cast<int64_t>(at), 0};
        std::vector<std::pair<int, int>> index = o.index;
        int top = entries.rbegin()->first;
        if (index.empty())
            index.push_back({0, top + 1});
        std::vector<std::string> rows;
        std::string index_text;
        for (const auto& [first, count] : index) {
            index_text += std::to_string(first) + " " + std::to_string(count) + " ";
            for (int n = first; n < first + count; n++) {
                Entry e = entries.count(n) ? entries[n] : Entry{};
                std::string row;
                put(&row, e.type, o.w[0]);
                put(&row, e.f2, o.w[1]);
                put(&row, e.f3, o.w[2]);
                rows.push_back(row);
            }
        }
        int columns = o.w[0] + o.w[1] + o.w[2];
        std::string dict = "/Type /XRef /Size " + std::to_string(top + 1) + " /W [" +
                           std::to_string(o.w[0]) + " " + std::to_string(o.w[1]) + " " +
                           std::to_string(o.w[2]) + "] /Index [" + index_text + "] " + trailer +
                           " " + o.extra;
        if (o.predictor != 1)
            dict += " /DecodeParms << /Predictor " + std::to_string(o.predictor) + " /Columns " +
                    std::to_string(columns) + " >>";
        out += std::to_string(num) + " 0 obj\n" +
               stream_object(dict, predict(rows, o.predictor, o.first_filter), o.compress) +
               "\nendobj\n";
        return at;
    }
    void end(size_t xref_at) { out += "startxref\n" + std::to_string(xref_at) + "\n%%EOF\n"; }
    // A classic section of the objects stored at offsets, and the file's end. The objects in
    // object streams are left out, as hybrid files do.
    void classic(const std::string& trailer) {
        size_t at = out.size();
        std::string table = PdfBuilder::entry(0, 'f');
        int first = 0;
        int count = 1;
        out += "xref\n";
        auto flush = [&] {
            out += std::to_string(first) + " " + std::to_string(count) + "\n" + table;
            table.clear();
            count = 0;
        };
        for (const auto& [n, e] : entries) {
            if (e.type != 1)
                continue;
            if (n != first + count) {
                flush();
                first = n;
            }
            table += PdfBuilder::entry(static_cast<size_t>(e.f2), 'n');
            count++;
        }
        flush();
        out += "trailer\n" + trailer + "\n";
        end(at);
    }
};

// Media box width 100 + page index names each page.
std::string leaf(int i, const std::string& extra = "") {
    return page(2, "/MediaBox [0 0 " + std::to_string(100 + i) + " 50]" + extra);
}

void expect_pages(const std::string& name, const std::string& data, int pages,
                  bool readers = true) {
    SCOPED_TRACE(name);
    TempDir dir;
    std::string file = dir.file("in.pdf");
    write_file(file, data);
    if (readers)
        expect_matches_readers(file, pages);
    std::string msgs;
    PDFSCAN* ps = pdf_scan_open(file.c_str(), &msgs, collect_messages);
    ASSERT_NE(ps, nullptr) << name << ": " << msgs;
    EXPECT_EQ(pdf_scan_page_count(ps), pages) << name;
    for (int p = 0; p < pages; p++) {
        Media m;
        ASSERT_EQ(pdf_scan_page_media(ps, p, &m.rotate, &m.media, &m.crop), 0)
            << name << " page " << p << ": " << msgs;
        EXPECT_EQ(m.media.urx, 100 + p) << name << " page " << p;
    }
    EXPECT_EQ(msgs, "") << name;
    pdf_scan_close(ps);
}

// Catalog 1, page tree 2, pages 3..5: the catalog and the first pages in an object stream.
std::string three_pages(const XrefOptions& o, bool in_stream = true) {
    StreamPdf b;
    std::vector<std::pair<int, std::string>> members = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"},
        {3, leaf(0)},
        {4, leaf(1, " /Rotate 90 /CropBox [1 1 50 40]")}};
    if (in_stream) {
        b.objstm(6, members);
    } else {
        for (const auto& [n, body] : members)
            b.obj(n, body);
    }
    b.obj(5, leaf(2));
    b.end(b.xref_object(7, "/Root 1 0 R", o));
    return b.out;
}

TEST(PdfXrefStream, PredictorsAndFieldWidths) {
    struct Case {
        const char* name;
        XrefOptions o;
        bool in_stream;
    };
    std::vector<Case> cases = {
        {"no predictor", {{1, 4, 2}, 1, true, {}, ""}, true},
        {"no filter", {{1, 2, 1}, 1, false, {}, ""}, true},
        {"TIFF predictor", {{1, 3, 1}, 2, true, {}, ""}, true},
        {"offsets of eight bytes", {{1, 8, 2}, 12, true, {}, ""}, true},
        {"type field of two bytes", {{2, 4, 2}, 15, true, {}, ""}, true},
        {"no type field, all in the file", {{0, 3, 1}, 12, true, {}, ""}, false},
        {"no generation field, all in the file", {{1, 3, 0}, 12, true, {}, ""}, false},
        {"subsections", {{1, 2, 1}, 12, true, {{0, 3}, {3, 5}}, ""}, true},
    };
    for (int p = 10; p <= 15; p++)
        cases.push_back({"PNG predictor", {{1, 2, 2}, p, true, {}, ""}, true});
    for (const auto& c : cases)
        expect_pages(std::string(c.name) + " " + std::to_string(c.o.predictor),
                     three_pages(c.o, c.in_stream), 3);
    // The rotated page's entries came out of the object stream.
    TempDir dir;
    Opened o;
    open_pdf(dir, three_pages({}), &o);
    ASSERT_NE(o.ps, nullptr) << o.msgs;
    Media m;
    ASSERT_EQ(pdf_scan_page_media(o.ps, 1, &m.rotate, &m.media, &m.crop), 0) << o.msgs;
    EXPECT_EQ(m.rotate, 90);
    expect_box(m.crop, {1, 1, 50, 40}, "crop box");
}

// A classic table for the objects at offsets, and in its trailer /XRefStm naming a stream of
// the compressed ones, which readers of classic tables never see.
TEST(PdfXrefStream, HybridFile) {
    StreamPdf b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.objstm(
        6,
        {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"}, {3, leaf(0)}, {4, leaf(1)}});
    b.obj(5, leaf(2));
    XrefOptions o;
    o.index = {{2, 3}};
    size_t stm = b.xref_object(7, "", o);
    std::string hybrid = b.out;
    StreamPdf copy = b;
    b.classic("<< /Size 8 /Root 1 0 R /XRefStm " + std::to_string(stm) + " >>");
    expect_pages("hybrid", b.out, 3);
    // Without /XRefStm the compressed objects are missing, as for any reader of classic tables.
    copy.classic("<< /Size 8 /Root 1 0 R >>");
    TempDir dir;
    Opened without;
    open_pdf(dir, copy.out, &without);
    EXPECT_EQ(without.ps, nullptr);
    EXPECT_NE(without.msgs.find("Object 2 is unused\n"), std::string::npos) << without.msgs;
}

// An update appended as a second cross-reference stream whose /Prev names the first.
TEST(PdfXrefStream, UpdateChainsThroughPrev) {
    StreamPdf b;
    b.objstm(6, {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                 {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                 {3, page(2, "/MediaBox [0 0 999 50]")}});
    size_t first = b.xref_object(7, "/Root 1 0 R", {});
    b.end(first);
    // The update replaces the page tree and page 3 and adds page 4, in a new object stream.
    b.objstm(8, {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"}, {3, leaf(0)}});
    b.obj(4, leaf(1));
    XrefOptions o;
    o.index = {{2, 3}, {8, 2}};
    b.end(b.xref_object(9, "/Root 1 0 R /Prev " + std::to_string(first), o));
    expect_pages("update", b.out, 2);
}

// Subsections may start at any object number: only their entries take room.
TEST(PdfXrefStream, HighObjectNumbers) {
    // Classic: objects 1 and 1000-1003, in subsections "0 2" and "1000 4".
    PdfBuilder c;
    c.obj(1, "<< /Type /Catalog /Pages 1000 0 R >>");
    c.obj(1000, "<< /Type /Pages /Kids [1001 0 R 1002 0 R 1003 0 R] /Count 3 >>");
    for (int i = 0; i < 3; i++)
        c.obj(1001 + i, page(1000, "/MediaBox [0 0 " + std::to_string(100 + i) + " 50]"));
    c.xref({0, 1, 1000, 1001, 1002, 1003}, "<< /Size 1004 /Root 1 0 R >>");
    ASSERT_NE(c.out.find("\n1000 4\n"), std::string::npos);
    expect_pages("classic 1000 4", c.out, 3);

    // A stream: members numbered from 100000 (the readers agree), and near the 32-bit limit
    // (where they give up, and the scanner still needs only the entries' bytes).
    for (int high : {100000, 2000000000}) {
        StreamPdf s;
        std::string h = std::to_string(high);
        s.objstm(
            6, {{1, "<< /Type /Catalog /Pages " + h + " 0 R >>"},
                {high, "<< /Type /Pages /Kids [" + std::to_string(high + 1) + " 0 R] /Count 1 >>"},
                {high + 1, page(high, "/MediaBox [0 0 100 50]")}});
        XrefOptions o;
        o.index = {{0, 2}, {6, 2}, {high, 2}};
        s.end(s.xref_object(7, "/Root 1 0 R", o));
        expect_pages("stream at " + h, s.out, 1, high == 100000);
    }
}

// /Extends: an object the entry places in one stream is found in the stream it extends.
TEST(PdfXrefStream, ObjectStreamExtends) {
    StreamPdf b;
    b.objstm(8, {{3, leaf(0)}, {4, leaf(1)}});
    b.objstm(6,
             {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
              {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"}},
             "/Extends 8 0 R");
    // Both pages listed in stream 6, which only extends the one holding them.
    b.entries[3] = {2, 6, 5};
    b.entries[4] = {2, 6, 6};
    b.end(b.xref_object(7, "/Root 1 0 R", {}));
    // Readers of the cross-reference entries alone cannot follow this.
    expect_pages("extends", b.out, 2, false);
}

// Each case is a damaged or hostile file: it ends quickly, with the message given.
TEST(PdfXrefStream, DamagedStreamsEndWithAMessage) {
    struct Case {
        const char* name;
        std::string data;
        int pages; // 0: does not open
        std::string message;
    };
    std::vector<Case> cases;
    // Replaces the last occurrence: the cross-reference stream is written last.
    auto replaced = [](std::string d, const std::string& from, const std::string& to) {
        size_t at = d.rfind(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            d.replace(at, from.size(), to);
        return d;
    };
    std::string good = three_pages({{1, 2, 1}, 1, false, {}, ""});
    cases.push_back({"width of nine bytes", replaced(good, "/W [1 2 1]", "/W [1 9 1]"), 0,
                     "Cross-reference stream 7 has bad /W or /Size\n"});
    cases.push_back({"widths of zero", replaced(good, "/W [1 2 1]", "/W [0 0 0]"), 0,
                     "Cross-reference stream 7 has bad /W or /Size\n"});
    cases.push_back({"no /Size", replaced(good, "/Size 8", "/Sise 8"), 0,
                     "Cross-reference stream 7 has bad /W or /Size\n"});
    cases.push_back({"odd /Index", replaced(good, "/Index [0 8 ]", "/Index [0 8 9]"), 0,
                     "Cross-reference stream 7 has bad /Index\n"});
    cases.push_back({"more entries than data", replaced(good, "/Index [0 8 ]", "/Index [0 9 ]"), 0,
                     "subsection 0 9 doesn't fit in the cross-reference stream\n"});
    cases.push_back({"entries beyond 32 bits",
                     replaced(good, "/Index [0 8 ]", "/Index [2147483647 8 ]"), 0,
                     "subsection 2147483647 8 doesn't fit in the cross-reference stream\n"});
    cases.push_back({"not /XRef", replaced(good, "/Type /XRef", "/Type /XRaf"), 0,
                     "Object 7 is not a cross-reference stream\n"});
    cases.push_back({"not a stream", replaced(good, "\nstream\n", "\nendobj\n"), 0,
                     "Object 7 is not a stream\n"});
    cases.push_back({"other filter",
                     replaced(three_pages({}), "/Filter /FlateDecode >>\nstream\nx",
                              "/Filter /LZWDecode >>\nstream\nx"),
                     0, "Stream 7: only /FlateDecode is read\n"});
    cases.push_back({"predictor 3", replaced(three_pages({}), "/Predictor 12", "/Predictor 3"), 0,
                     "Stream 7: predictor 3 with 8 bits per component is not read\n"});
    cases.push_back(
        {"no /Length, data runs to endstream", replaced(good, "/Length", "/Lenxth"), 3, ""});
    cases.push_back(
        {"/Length past the end", replaced(good, "/Length", "/Length 99999999 /L"), 3, ""});
    cases.push_back({"PNG filter type 7", three_pages({{1, 2, 1}, 12, true, {}, "", 7}), 0,
                     "Stream 7 has PNG filter type 7\n"});
    {
        std::string d = three_pages({});
        size_t data = d.rfind(">>\nstream\n") + 10;
        d[data + 2] = static_cast<char>(~d[data + 2]);
        d[data + 3] = static_cast<char>(~d[data + 3]);
        cases.push_back({"damaged Flate data", d, 0, "Flate data of stream 7 is damaged\n"});
    }
    // Object streams.
    auto with_objstm = [](const std::string& extra, const std::string& header_fix) {
        StreamPdf b;
        b.objstm(6,
                 {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                  {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                  {3, leaf(0)}},
                 extra, false);
        if (!header_fix.empty()) {
            size_t at = b.out.find("stream\n") + 7;
            b.out.replace(at, header_fix.size(), header_fix);
        }
        b.end(b.xref_object(7, "/Root 1 0 R", {}));
        return b.out;
    };
    cases.push_back({"plain object stream", with_objstm("", ""), 1, ""});
    cases.push_back({"/N too large", with_objstm("/N 300000", ""), 0,
                     "Object stream 6 has bad /N or /First\n"});
    cases.push_back({"/First past the data", with_objstm("/First 99999", ""), 0,
                     "Object stream 6 has bad /N or /First\n"});
    cases.push_back(
        {"header not numbers", with_objstm("", "1 x"), 0, "Object stream 6 has a bad header\n"});
    cases.push_back({"member not where listed", with_objstm("", "9"), 0,
                     "Object 1 is not in object stream 6\n"});
    cases.push_back({"extends itself", with_objstm("/Extends 6 0 R", "9"), 0,
                     "Object 1 is not in object stream 6\n"});
    {
        // The object stream is listed as inside itself.
        StreamPdf b;
        b.objstm(6, {{1, "<< /Type /Catalog /Pages 2 0 R >>"}});
        b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.obj(3, leaf(0));
        b.entries[6] = {2, 6, 0};
        b.end(b.xref_object(7, "/Root 1 0 R", {}));
        cases.push_back({"object stream inside itself", b.out, 0, "bad entry for object 6\n"});
        StreamPdf c;
        c.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        c.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        c.obj(3, leaf(0));
        c.entries[2] = {2, 3, 0};
        c.end(c.xref_object(7, "/Root 1 0 R", {}));
        cases.push_back({"member of a page", c.out, 0, "Object 3 is not a stream\n"});
    }
    {
        // Two cross-reference streams naming each other as /Prev.
        StreamPdf b;
        b.objstm(6, {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                     {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                     {3, leaf(0)}});
        size_t second_at = b.out.size() + 400;
        size_t first = b.xref_object(7, "/Root 1 0 R /Prev " + std::to_string(second_at), {});
        ASSERT_LT(b.out.size(), second_at);
        b.out.resize(second_at, '\n');
        XrefOptions o;
        o.index = {{3, 1}};
        b.end(b.xref_object(8, "/Root 1 0 R /Prev " + std::to_string(first), o));
        cases.push_back({"prev streams loop", b.out, 1, ""});
    }
    {
        // A small file whose cross-reference stream would decode to 100 MiB.
        StreamPdf b;
        b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        std::string z = deflated_zeros(size_t{100} << 20);
        size_t at = b.out.size();
        b.out += "7 0 obj\n<< /Type /XRef /Size 8 /W [1 2 1] /Root 1 0 R /Length " +
                 std::to_string(z.size()) + " /Filter /FlateDecode >>\nstream\n" + z +
                 "\nendstream\nendobj\n";
        b.end(at);
        cases.push_back(
            {"inflates to 100 MiB", b.out, 0, "Stream 7 decodes to more than 67108864 bytes\n"});
    }
    {
        // Pages spread over object streams that each decode to 12 MiB: together more than one
        // operation may decode.
        StreamPdf b;
        std::string kids;
        const int n = 12;
        for (int i = 0; i < n; i++)
            kids += std::to_string(100 + i) + " 0 R ";
        b.objstm(6,
                 {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                  {2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>"}});
        // The padding is a member of its own, never read: only the decoding counts.
        for (int i = 0; i < n; i++)
            b.objstm(200 + i, {{100 + i, "<< /Type /Pages /Kids [] /Count 0 >>"},
                               {300 + i, "(" + std::string(size_t{12} << 20, ' ') + ")"}});
        b.end(b.xref_object(7, "/Root 1 0 R", {}));
        ASSERT_LT(b.out.size(), size_t{1} << 20);
        cases.push_back(
            {"decoded bytes of one operation", b.out, 0, "Decode limit reached in stream"});
    }
    TempDir dir;
    for (const auto& c : cases) {
        Opened o;
        open_pdf_quickly(dir, c.data, &o, c.name);
        EXPECT_EQ(o.ps != nullptr, c.pages > 0) << c.name << ": " << o.msgs;
        if (o.ps) {
            EXPECT_EQ(pdf_scan_page_count(o.ps), c.pages) << c.name;
        }
        EXPECT_NE(o.msgs.find(c.message), std::string::npos) << c.name << ": messages were\n"
                                                             << o.msgs.substr(0, 2000);
    }
}

} // namespace
