// The plain-line pass promises to leave the record exactly as the line reader and the section
// scanners would, also when it runs across the blocks of a larger read. These tests scan many
// documents with the pass on and off, and as the program reads them, and compare
// everything: the record field by field, every question with its line and line number, and the
// debug text. The documents are the repository's fixtures, hand-made edges (line lengths about
// the 255-byte limit and the 4096-byte piece, CR LF pairs split by blocks, embedded documents,
// counted data, containers and declared lengths that cut lines) and seeded random documents.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dsc_record_text.h"
#include "dsc_scan_helper.h"

namespace {

namespace fs = std::filesystem;

struct Feed {
    size_t block;
    bool set_length;
    int answer;
};

// One document through several feeds; the first difference the pass makes fails the test.
void expect_same_with_and_without_pass(const std::string& doc, const std::string& name,
                                       const std::vector<Feed>& feeds) {
    const auto* data = reinterpret_cast<const uint8_t*>(doc.data());
    for (const Feed& f : feeds) {
        auto blocks = [&f] { return f.block; };
        const std::string with =
            dsc_record_text::scan(data, doc.size(), f.answer, f.set_length, true, blocks);
        const std::string without =
            dsc_record_text::scan(data, doc.size(), f.answer, f.set_length, false, blocks);
        ASSERT_EQ(with, without) << name << " in blocks of " << f.block
                                 << (f.set_length ? ", length given" : ", no length") << ", answer "
                                 << f.answer;
        // As the program reads: many blocks at once, plain lines taken in across them.
        const size_t read_size = f.block * (f.block < 64 ? 1000 : 32);
        const std::string in_reads = dsc_record_text::scan_in_reads(
            data, doc.size(), f.answer, f.set_length, read_size, static_cast<unsigned int>(f.block));
        ASSERT_EQ(in_reads, without) << name << " read " << read_size << " bytes at a time in blocks of "
                                     << f.block << (f.set_length ? ", length given" : ", no length")
                                     << ", answer " << f.answer;
    }
}

const std::vector<Feed> kFeeds = {
    {4096, true, CDSC_ANSWER_CANCEL},  {4096, false, CDSC_ANSWER_OK},
    {7, true, CDSC_ANSWER_IGNORE_ALL}, {4095, false, CDSC_ANSWER_CANCEL},
    {1000, true, CDSC_ANSWER_OK},
};
const std::vector<Feed> kByteFeeds = {{1, true, CDSC_ANSWER_CANCEL}, {1, false, CDSC_ANSWER_OK}};

std::string header(const std::string& eol) {
    return "%!PS-Adobe-3.0 EPSF-3.0" + eol + "%%BoundingBox: 0 0 100 100" + eol + "%%Pages: 2" +
           eol + "%%EndComments" + eol;
}

// A document whose prolog, setup, pages and trailer are made of `body` lines.
std::string sectioned(const std::string& eol, const std::string& body) {
    return header(eol) + "%%BeginProlog" + eol + body + "%%EndProlog" + eol + "%%BeginSetup" + eol +
           body + "%%EndSetup" + eol + "%%Page: 1 1" + eol + body + "%%Page: 2 2" + eol + body +
           "%%Trailer" + eol + body + "%%EOF" + eol;
}

std::string line_of(size_t length, char fill, const std::string& eol) {
    return std::string(length, fill) + eol;
}

TEST(DscFastPass, RepositoryFixturesGiveTheSameRecord) {
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(OMBRASK_FIXTURES)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string doc{std::istreambuf_iterator<char>(in), {}};
        expect_same_with_and_without_pass(doc, entry.path().string(), kFeeds);
        if (doc.size() < 20000)
            expect_same_with_and_without_pass(doc, entry.path().string(), kByteFeeds);
        count++;
    }
    EXPECT_GT(count, 20);
}

// Plain lines of every length about the limits, each kind of line ending, lines that only
// look like comments, and the bytes the reader treats apart (Ctrl-Z, NUL).
TEST(DscFastPass, LineLengthsAndEndingsAboutTheLimits) {
    const std::vector<std::string> eols = {"\n", "\r\n", "\r", "\n\r"};
    const std::vector<size_t> lengths = {0,    1,    2,    15,   16,   17,   62,   63,   64,
                                         65,   127,  128,  253,  254,  255,  256,  257,  4093,
                                         4094, 4095, 4096, 4097, 4098, 8190, 8191, 8192, 9000};
    for (const std::string& eol : eols) {
        for (size_t length : lengths) {
            for (char fill : {'x', '%', ' ', '\x1a', '\0'}) {
                std::string body = line_of(length, fill, eol) + "1 2 moveto" + eol +
                                   line_of(length, 'y', eol) + "%" + eol + "%x" + eol +
                                   line_of(length, fill, eol);
                const std::string doc = sectioned(eol, body);
                expect_same_with_and_without_pass(
                    doc, "length " + std::to_string(length) + " fill " + std::to_string(fill),
                    kFeeds);
            }
        }
    }
}

// A long run of short lines, so that lines and CR LF pairs fall on every offset of the
// 4096-byte blocks and of the 64-byte chunks the pass looks at, with a comment now and then.
TEST(DscFastPass, ShortLinesAcrossEveryBoundary) {
    const std::vector<std::string> eols = {"\n", "\r\n", "\r"};
    for (const std::string& eol : eols) {
        for (size_t width : {1, 5, 9, 10, 31, 63, 64, 65}) {
            std::string body;
            for (int i = 0; i < 3000; i++) {
                body += std::string(width, static_cast<char>('a' + i % 26)) + eol;
                if (i % 997 == 0)
                    body += "%%PageBoundingBox: 0 0 10 10" + eol;
                if (i % 1409 == 0)
                    body += "%%" + eol;
            }
            expect_same_with_and_without_pass(sectioned(eol, body),
                                              "width " + std::to_string(width), kFeeds);
        }
    }
}

// Embedded documents, counted data and binary, lines that end the declared length or the
// PostScript of a DOS EPS container, and an input that ends without a line ending.
TEST(DscFastPass, SkippedDataContainersAndCutInput) {
    for (const std::string eol : {"\n", "\r\n", "\r"}) {
        std::string plain;
        for (int i = 0; i < 200; i++)
            plain += "0 0 moveto 10 10 lineto stroke" + eol;
        const std::vector<std::string> bodies = {
            plain + "%%BeginDocument: x.eps" + eol + plain + "%%EndDocument" + eol + plain,
            plain + "%%BeginDocument: a" + eol + "%%BeginDocument: b" + eol + plain +
                "%%EndDocument" + eol + plain + "%%EndDocument" + eol + plain,
            plain + "%%BeginData: 20 Hex Lines" + eol + plain + "%%EndData" + eol + plain,
            plain + "%%BeginData: 3000 Binary Bytes" + eol + plain + "%%EndData" + eol + plain,
            plain + "%%BeginBinary: 5000" + eol + plain + "%%EndBinary" + eol + plain,
            plain + "%%BeginData:" + eol + plain,
        };
        for (size_t k = 0; k < bodies.size(); k++) {
            const std::string doc = sectioned(eol, bodies[k]);
            expect_same_with_and_without_pass(doc, "body " + std::to_string(k), kFeeds);
            expect_same_with_and_without_pass(doc.substr(0, doc.size() - 7),
                                              "cut body " + std::to_string(k), kFeeds);
            // The PostScript of the container ends in the middle, at the end and between the CR
            // and the LF of a pair; the bytes after it (a preview, or the rest of the document)
            // are no part of its last line.
            std::vector<size_t> ends = {doc.size() / 2, doc.size() / 3 + 1, doc.size() - 1};
            for (size_t cr = doc.find('\r', doc.size() / 4);
                 cr != std::string::npos && ends.size() < 8;
                 cr = doc.find('\r', cr + doc.size() / 9))
                ends.push_back(cr + 1);
            for (size_t ps_end : ends) {
                for (const std::string& after :
                     {std::string("II*\0tiffdata", 12), doc.substr(ps_end)}) {
                    std::string dos = dsctest::dos_eps(doc.substr(0, ps_end), after);
                    expect_same_with_and_without_pass(dos, "DOS EPS " + std::to_string(ps_end),
                                                      kFeeds);
                }
            }
        }
    }
}

// Documents put together at random from comments, plain lines of random lengths and endings,
// and stray bytes; the seed makes every run the same.
TEST(DscFastPass, RandomDocuments) {
    const std::vector<std::string> comments = {
        "%%Page: 1 1",
        "%%Page: x 2",
        "%%BeginProlog",
        "%%EndProlog",
        "%%BeginSetup",
        "%%EndSetup",
        "%%Trailer",
        "%%EOF",
        "%%BeginDefaults",
        "%%EndDefaults",
        "%%BeginPreview: 1 1 1 1",
        "%%EndPreview",
        "%%BoundingBox: 0 0 1 1",
        "%%BeginDocument: z",
        "%%EndDocument",
        "%%BeginData: 2 Hex Lines",
        "%%BeginBinary: 9",
        "%%PageTrailer",
        "%%Pages: 3",
        "%%EndComments",
        "%%BeginPageSetup",
        "%%EndPageSetup",
        "%%+ more",
        "%!PS-Adobe-3.0",
        "%%Unknown: x",
        "%",
        "%%",
    };
    const std::vector<std::string> eols = {"\n", "\r\n", "\r"};
    uint32_t state = 12345;
    auto next = [&state](uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    };
    for (int doc_no = 0; doc_no < 400; doc_no++) {
        std::string doc = header(eols[next(3)]);
        const int lines = 50 + static_cast<int>(next(600));
        for (int i = 0; i < lines; i++) {
            const std::string& eol = eols[next(3)];
            switch (next(6)) {
            case 0:
                doc += comments[next(static_cast<uint32_t>(comments.size()))] + eol;
                break;
            case 1:
                doc += std::string(next(300), 'q') + eol;
                break;
            case 2:
                if (next(20) == 0)
                    doc += std::string(3000 + next(3000), 'L') + eol;
                break;
            case 3:
                doc += static_cast<char>(next(256));
                break;
            default:
                doc += std::string(next(40), static_cast<char>('a' + next(26))) + eol;
                break;
            }
        }
        const Feed feed{1 + next(4096), next(2) == 0, static_cast<int>(next(3))};
        expect_same_with_and_without_pass(doc, "random document " + std::to_string(doc_no),
                                          {feed, {4096, true, CDSC_ANSWER_CANCEL}});
    }
}

} // namespace
