// Macintosh containers: recognition, the PICT lookup in resource forks, the writers' exact
// layouts, and the containers read back by other programs.
#include "mac/mac.h"

#include "scratch_dir.h"
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

namespace {

struct TempDir : scratch::ScratchDir {
    TempDir() : ScratchDir("ombrask-mac") {}
};

// Stores v with the high byte first, growing the buffer with zeros if needed. With at equal to the
// size it appends, which the expected entry tables below use.
void put32(Bytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 4)
        b.resize(at + 4);
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// Keeps the low 16 bits of v, high byte first, and grows the buffer as put32 does.
void put16(Bytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 2)
        b.resize(at + 2);
    b[at] = static_cast<unsigned char>(v >> 8);
    b[at + 1] = static_cast<unsigned char>(v);
}

// Does not check the range, so the caller must know that at + 3 is inside; the layout tests assert
// the size first. The bytes are widened before the shift because a byte of 0x80 or more shifted by
// 24 would not fit a signed int.
uint32_t get32(const Bytes& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

void write_bytes(const std::string& name, const Bytes& b) {
    // The stream is a temporary and closes at the end of this statement, so the data is in the
    // file before a test reopens it. An existing file is replaced, which lets loops reuse one
    // name.
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes read_bytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    // A file that cannot be opened yields an empty vector, so a missing output shows up as a
    // failed comparison.
    return {std::istreambuf_iterator<char>(in), {}};
}

std::unique_ptr<CMACFILE> describe(const std::string& name) {
    GFilePtr f(gfile_open(name.c_str(), GFILE_READ));
    // Null stands both for a file that does not open and for one that is not recognised. The
    // unique_ptr takes over the object that get_mactype returns.
    return std::unique_ptr<CMACFILE>(f ? get_mactype(f.get()) : nullptr);
}

// Builds the 128-byte header alone; callers append or resize for the forks. The name length is at
// 1, the name at 2, type and creator together at 65 to 72, and the fork lengths at 83 and 87.
Bytes macbinary_header(uint32_t data_length, uint32_t rsrc_length) {
    Bytes h(128, 0);
    h[1] = 5;
    memcpy(&h[2], "a.eps", 5);
    memcpy(&h[65], "EPSFMSWD", 8);
    put32(h, 83, data_length);
    put32(h, 87, rsrc_length);
    return h;
}

// A PICT file of the given total size: the 512-byte header, then recognisable picture bytes.
std::string make_pict(const TempDir& d, size_t size) {
    Bytes b(size, 0);
    // Neighbouring bytes differ by 7, so a copy shifted by one byte does not compare equal. The
    // first picture byte is 512 * 7 + 1 = 3585, stored as 1. For a size of 512 or less the loop
    // does not run and the file is all zeros.
    for (size_t i = 512; i < size; i++)
        b[i] = static_cast<unsigned char>(i * 7 + 1);
    std::string name = d.file("p" + std::to_string(size) + ".pict");
    write_bytes(name, b);
    return name;
}

std::string make_ps(const TempDir& d, size_t size) {
    std::string head = "%!PS-Adobe-3.0 EPSF-3.0\n";
    // The size is raised if needed to hold the 24-byte heading and a final newline; the sizes used
    // in the tests are all larger than that.
    Bytes b(std::max(size, head.size() + 1), ' ');
    memcpy(b.data(), head.data(), head.size());
    b.back() = '\n';
    std::string name = d.file("p" + std::to_string(size) + ".ps");
    write_bytes(name, b);
    return name;
}

// Runs the writer w on a new file and returns what it wrote. The result code goes out through rc,
// so a test can look at both the code and the bytes after a failure.
template <typename Writer> Bytes write_container(const TempDir& d, Writer w, int& rc) {
    std::string out = d.file("container.out");
    GFile* f = gfile_open(out.c_str(), GFILE_WRITE_CREATE);
    rc = w(f);
    // Closed before reading back, so that buffered output has reached the file.
    gfile_close(f);
    return read_bytes(out);
}

// A resource fork with the given (type, id, data) resources, laid out as the writer does.
Bytes make_fork(const std::vector<std::tuple<std::string, int, Bytes>>& res) {
    Bytes data;
    std::vector<uint32_t> offsets;
    for (auto& [type, id, bytes] : res) {
        // Offsets count from the start of the data area and point at the 4-byte length, not at the
        // bytes after it.
        offsets.push_back(static_cast<uint32_t>(data.size()));
        Bytes len;
        put32(len, 0, static_cast<uint32_t>(bytes.size()));
        data.insert(data.end(), len.begin(), len.end());
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    // One type entry per resource keeps the builder simple; each points at its own reference.
    Bytes map(28, 0);
    // The type list starts right after the 28 fixed bytes of the map. The 0xffff at 26 is a
    // placeholder, as these forks have no names.
    put16(map, 24, 28);
    put16(map, 26, 0xffff);
    size_t n = res.size();
    // Counts are stored less one, here and in the type entries, where 0 means one reference.
    put16(map, 28, static_cast<uint32_t>(n - 1));
    for (size_t i = 0; i < n; i++) {
        size_t e = 30 + 8 * i;
        map.resize(e + 8);
        memcpy(&map[e], std::get<0>(res[i]).data(), 4);
        put16(map, e + 4, 0);
        // Counted from the type list at 28, not from the start of the map. With four resources,
        // entry 1 holds 2 + 32 + 12 = 46, and 28 + 46 = 74 is the r computed for it in the next
        // loop.
        put16(map, e + 6, static_cast<uint32_t>(2 + 8 * n + 12 * i));
    }
    for (size_t i = 0; i < n; i++) {
        size_t r = 30 + 8 * n + 12 * i;
        put16(map, r, static_cast<uint32_t>(std::get<1>(res[i])));
        put16(map, r + 2, 0xffff);
        // The data offset has the low 24 bits; the top byte is for attributes and stays zero for
        // forks this small.
        put32(map, r + 4, offsets[i]);
        put32(map, r + 8, 0);
    }
    Bytes fork(256, 0);
    // The data area starts at 256 and the map follows it directly, ending the fork. get_mactype
    // depends on that end, as the case with one extra byte shows.
    put32(fork, 0, 256);
    put32(fork, 4, static_cast<uint32_t>(256 + data.size()));
    put32(fork, 8, static_cast<uint32_t>(data.size()));
    put32(fork, 12, static_cast<uint32_t>(map.size()));
    fork.insert(fork.end(), data.begin(), data.end());
    fork.insert(fork.end(), map.begin(), map.end());
    return fork;
}

} // namespace

TEST(MacType, RecognitionTable) {
    TempDir d;
    struct Case {
        const char* what;
        Bytes bytes;
        CMAC_TYPE expect;
    };
    Bytes macbin = macbinary_header(1000, 406);
    // The data fork is padded to a multiple of 128: 128 + 1024 = 1152. The resource fork's 406
    // bytes get 106 more to make 512.
    macbin.resize(1152 + 406 + 106, 0);
    Bytes bad_type = macbin;
    // The type occupies 65 to 68 and the creator 69 to 72, so this case and the next change the
    // second character of each.
    bad_type[66] = 0x1f;
    Bytes high_type = macbin;
    high_type[70] = 0x7b;
    Bytes name0 = macbin;
    // 0 and 64 are the values just outside the accepted name lengths of 1 to 63.
    name0[1] = 0;
    Bytes name64 = macbin;
    name64[1] = 64;
    Bytes cut_macbin = macbinary_header(1000, 406);
    // The header promises 1000 bytes of data after its own 128, more than the whole file has.
    cut_macbin.resize(900, 0);
    // 26 bytes is the smallest header: the signature, the version and, at 24, an entry count of
    // zero. The case of 25 bytes is one short of it.
    Bytes single_v3(26, 0);
    put32(single_v3, 0, 0x00051600);
    put32(single_v3, 4, 0x00030000);
    Bytes single_v1 = single_v3;
    put32(single_v1, 4, 0x00010000);
    Bytes many_entries = single_v1;
    // At 12 bytes an entry the table alone would need 786420 bytes.
    put16(many_entries, 24, 65535);
    many_entries.resize(100, 0);
    Bytes past_end = single_v1;
    put16(past_end, 24, 1);
    // One entry of 1000 bytes at offset 38, which is 26 + 12 and also where the file ends.
    put32(past_end, 26, 1);
    put32(past_end, 30, 38);
    put32(past_end, 34, 1000);
    Bytes fork = make_fork({{"PICT", 256, Bytes(10, 1)}});
    Bytes fork_extra = fork;
    fork_extra.push_back(0);
    std::vector<Case> cases = {
        {"MacBinary", macbin, CMAC_TYPE_MACBIN},
        {"type byte below 0x20", bad_type, CMAC_TYPE_NONE},
        {"creator byte above 0x7a", high_type, CMAC_TYPE_NONE},
        {"empty name", name0, CMAC_TYPE_NONE},
        {"name of 64", name64, CMAC_TYPE_NONE},
        {"MacBinary cut short", cut_macbin, CMAC_TYPE_NONE},
        {"AppleSingle version 3", single_v3, CMAC_TYPE_NONE},
        {"AppleSingle version 1", single_v1, CMAC_TYPE_SINGLE},
        {"65535 entries in 100 bytes", many_entries, CMAC_TYPE_NONE},
        {"entry past the end", past_end, CMAC_TYPE_NONE},
        {"25 bytes", Bytes(25, 0), CMAC_TYPE_NONE},
        {"bare resource fork", fork, CMAC_TYPE_RSRC},
        {"fork map not at the end", fork_extra, CMAC_TYPE_NONE},
        {"plain EPS", Bytes(200, '%'), CMAC_TYPE_NONE},
    };
    for (const Case& c : cases) {
        std::string name = d.file("case");
        write_bytes(name, c.bytes);
        auto mac = describe(name);
        // A null description counts as CMAC_TYPE_NONE, so the table does not care which of the two
        // reports an unknown file.
        EXPECT_EQ(mac ? mac->type : CMAC_TYPE_NONE, c.expect) << c.what;
    }
    write_bytes(d.file("mb"), macbin);
    auto mac = describe(d.file("mb"));
    ASSERT_TRUE(mac);
    EXPECT_EQ(mac->data_begin, 128u);
    EXPECT_EQ(mac->data_length, 1000u);
    // 128 + 1000 rounded up to 1152, while the lengths are reported without padding.
    EXPECT_EQ(mac->resource_begin, 1152u);
    EXPECT_EQ(mac->resource_length, 406u);
    // Built from a count of four, so no terminating zero is needed.
    EXPECT_EQ(std::string(mac->file_type, 4), "EPSF");
    EXPECT_EQ(std::string(mac->file_creator, 4), "MSWD");
}

TEST(MacPict, LastPictResource256WinsAndOtherIdsAreIgnored) {
    TempDir d;
    // The lengths and fill bytes all differ, so the result tells which resource was picked.
    Bytes first(20, 0xaa), other(30, 0xbb), second(40, 0xcc);
    Bytes fork = make_fork(
        {{"PICT", 256, first}, {"PICT", 257, other}, {"ICON", 256, other}, {"PICT", 256, second}});
    write_bytes(d.file("fork.rsrc"), fork);
    GFilePtr f(gfile_open(d.file("fork.rsrc").c_str(), GFILE_READ));
    std::unique_ptr<CMACFILE> mac(get_mactype(f.get()));
    ASSERT_TRUE(mac);
    EXPECT_EQ(get_pict(f.get(), mac.get(), 0), 0);
    EXPECT_EQ(mac->pict_length, 40u);
    // Ensures that the whole picture lies inside the fork before it is indexed.
    ASSERT_LT(mac->pict_begin + 40, fork.size() + 1);
    EXPECT_EQ(fork[mac->pict_begin], 0xcc);
    EXPECT_EQ(fork[mac->pict_begin - 1], 40); // the low byte of its length
}

TEST(MacPict, DamagedMapsFailCleanly) {
    TempDir d;
    Bytes good = make_fork({{"PICT", 256, Bytes(16, 3)}});
    // 256 + 4 + 16 = 276 here. The single type entry is at map + 30, with its count at 34 and list
    // offset at 36; its reference starts at map + 38, with the data offset at 42.
    uint32_t map = get32(good, 4);
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        // True for a 16-bit field, false for a 32-bit one.
        bool word;
    };
    std::vector<Case> cases = {
        {"type list outside the map", map + 24, 0xfff0, true},
        {"type count beyond the map", map + 28, 0xffff, true},
        {"reference list outside the map", map + 36, 0xfff0, true},
        {"reference count too large", map + 34, 0xffff, true},
        {"picture longer than the data area", 256, 0x7fffffff, false},
        {"data offset past the area", map + 42, 0x00fffff0, false},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that one field is damaged at a time.
        Bytes bad = good;
        if (c.word)
            put16(bad, c.at, c.value);
        else
            put32(bad, c.at, c.value);
        write_bytes(d.file("bad.rsrc"), bad);
        GFilePtr f(gfile_open(d.file("bad.rsrc").c_str(), GFILE_READ));
        std::unique_ptr<CMACFILE> mac(get_mactype(f.get()));
        // The damage spares the 16 header bytes, so the file must still be recognised and the
        // refusal has to come from get_pict.
        ASSERT_TRUE(mac) << c.what;
        EXPECT_EQ(get_pict(f.get(), mac.get(), 0), -1) << c.what;
    }
    // Many types all pointing at the same long reference list would mean billions of reads.
    Bytes loop = good;
    // Stored less one, this claims 4097 types: the original entry and the 4096 added by the loop.
    put16(loop, map + 28, 0x1000);
    for (int i = 1; i < 0x1001; i++) {
        size_t e = map + 30 + 8 * static_cast<size_t>(i);
        if (loop.size() < e + 8)
            loop.resize(e + 8);
        memcpy(&loop[e], "PICT", 4);
        put16(loop, e + 4, 0x0fff);
        // 10 from the type list is map + 38, where the added entries now lie, so they would be
        // read as references themselves.
        put16(loop, e + 6, 10);
    }
    // The header must state the longer map. Otherwise the map would not end the fork, get_mactype
    // would not recognise it and get_pict would not be tested.
    put32(loop, 12, static_cast<uint32_t>(loop.size() - map));
    write_bytes(d.file("loop.rsrc"), loop);
    GFilePtr f(gfile_open(d.file("loop.rsrc").c_str(), GFILE_READ));
    std::unique_ptr<CMACFILE> mac(get_mactype(f.get()));
    ASSERT_TRUE(mac);
    EXPECT_EQ(get_pict(f.get(), mac.get(), 0), -1);
}

TEST(MacPict, NoResourceForkIsOne) {
    CMACFILE mac;
    mac.type = CMAC_TYPE_MACBIN;
    mac.resource_begin = 1152;
    TempDir d;
    write_bytes(d.file("x"), Bytes(10, 0));
    GFilePtr f(gfile_open(d.file("x").c_str(), GFILE_READ));
    // 1 means that there is no resource fork to search, distinct from the -1 for a damaged one. A
    // missing description gets the same answer.
    EXPECT_EQ(get_pict(f.get(), &mac, 0), 1);
    EXPECT_EQ(get_pict(f.get(), nullptr, 0), 1);
}

TEST(MacWrite, ResourceForkLayout) {
    TempDir d;
    std::string pict = make_pict(d, 600);
    // Without a file the call just reports the length that the fork will have, the 406 that the
    // container headers below state.
    EXPECT_EQ(write_resource_pict(nullptr, pict.c_str()), 406);
    int rc = 0;
    Bytes fork = write_container(
        d, [&](GFile* f) { return write_resource_pict(f, pict.c_str()); }, rc);
    EXPECT_EQ(rc, 406);
    ASSERT_EQ(fork.size(), 406u);
    EXPECT_EQ(get32(fork, 0), 256u);
    // 600 - 512 = 88 picture bytes plus their 4-byte length make 92 bytes of data. The map is 28 +
    // 2 + 8 + 12 + 8 = 58, and 256 + 92 + 58 = 406.
    EXPECT_EQ(get32(fork, 4), 256u + 4 + 88);
    EXPECT_EQ(get32(fork, 8), 92u);
    EXPECT_EQ(get32(fork, 12), 58u);
    EXPECT_EQ(get32(fork, 256), 88u);
    Bytes original = read_bytes(pict);
    // The 512-byte file header is left out of the resource; the picture follows its length at 256.
    EXPECT_TRUE(std::equal(original.begin() + 512, original.end(), fork.begin() + 260));
    // The name list closes the map at 348 + 50 = 398. The octal 007 is the length byte of the
    // name.
    EXPECT_EQ(std::string(fork.begin() + 398, fork.end()), std::string("\007Preview"));
    // Read back by our own reader.
    write_bytes(d.file("f.rsrc"), fork);
    GFilePtr f(gfile_open(d.file("f.rsrc").c_str(), GFILE_READ));
    std::unique_ptr<CMACFILE> mac(get_mactype(f.get()));
    ASSERT_TRUE(mac);
    EXPECT_EQ(mac->type, CMAC_TYPE_RSRC);
    EXPECT_EQ(get_pict(f.get(), mac.get(), 0), 0);
    EXPECT_EQ(mac->pict_begin, 260u);
    EXPECT_EQ(mac->pict_length, 88u);
}

TEST(MacWrite, ContainerLayoutsAndSizes) {
    TempDir d;
    std::string pict = make_pict(d, 600);
    std::string ps = make_ps(d, 1000);
    int rc = -1;
    Bytes dbl = write_container(
        d, [&](GFile* f) { return write_appledouble(f, pict.c_str()); }, rc);
    EXPECT_EQ(rc, 0);
    // 26 + 2 * 12 = 50 bytes of header, 32 of Finder information up to 82, then the 406 of the
    // fork.
    ASSERT_EQ(dbl.size(), 488u);
    EXPECT_EQ(get32(dbl, 0), 0x00051607u);
    EXPECT_EQ(get32(dbl, 4), 0x00020000u);
    Bytes expect_entries;
    // Groups of three: entry id, offset, length.
    for (uint32_t v : {9u, 50u, 32u, 2u, 82u, 406u})
        put32(expect_entries, expect_entries.size(), v);
    EXPECT_TRUE(std::equal(expect_entries.begin(), expect_entries.end(), dbl.begin() + 26));
    EXPECT_EQ(std::string(dbl.begin() + 50, dbl.begin() + 58), "EPSFMSWD");
    EXPECT_EQ(dbl[58], 1);

    Bytes single = write_container(
        d, [&](GFile* f) { return write_applesingle(f, ps.c_str(), pict.c_str()); }, rc);
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(single.size(), 1500u);
    Bytes entries;
    // With a third entry the header ends at 62. The parts follow without padding: 62 + 32 = 94, 94
    // + 1000 = 1094, 1094 + 406 = 1500.
    for (uint32_t v : {9u, 62u, 32u, 1u, 94u, 1000u, 2u, 1094u, 406u})
        put32(entries, entries.size(), v);
    EXPECT_TRUE(std::equal(entries.begin(), entries.end(), single.begin() + 26));
    EXPECT_EQ(read_bytes(ps), Bytes(single.begin() + 94, single.begin() + 1094));

    Bytes mb = write_container(
        d, [&](GFile* f) { return write_macbin(f, "a.eps", ps.c_str(), pict.c_str()); }, rc);
    EXPECT_EQ(rc, 0);
    // Unlike AppleSingle, MacBinary pads both forks to multiples of 128, though the header keeps
    // the true lengths of 1000 and 406.
    ASSERT_EQ(mb.size(), 128u + 1024 + 512);
    EXPECT_EQ(mb[1], 5);
    EXPECT_EQ(std::string(mb.begin() + 2, mb.begin() + 7), "a.eps");
    EXPECT_EQ(get32(mb, 83), 1000u);
    EXPECT_EQ(get32(mb, 87), 406u);
    uint32_t date = get32(mb, 91);
    // Macintosh time counts from 1904; the constant is the number of seconds from then to 1970.
    uint32_t now = static_cast<uint32_t>(time(nullptr)) + 2082844800u;
    // The subtraction is unsigned, so a date later than now would wrap to a huge value and fail
    // too.
    EXPECT_LE(now - date, 5u);
    EXPECT_EQ(get32(mb, 95), date);

    for (std::string name : {"dbl", "single", "mb"}) {
        const Bytes& b = name == "dbl" ? dbl : name == "single" ? single : mb;
        write_bytes(d.file(name), b);
        GFilePtr f(gfile_open(d.file(name).c_str(), GFILE_READ));
        std::unique_ptr<CMACFILE> mac(get_mactype(f.get()));
        ASSERT_TRUE(mac) << name;
        // Has to come before extract_mac_pict, because it fills in where the picture lies.
        ASSERT_EQ(get_pict(f.get(), mac.get(), 0), 0) << name;
        EXPECT_EQ(mac->pict_length, 88u) << name;
        std::string out = d.file(name + ".pict");
        EXPECT_EQ(extract_mac_pict(f.get(), mac.get(), out.c_str()), 0) << name;
        // Equal to the whole file although the container holds 88 bytes: extraction puts 512 zero
        // bytes in front, which is what make_pict wrote there.
        EXPECT_EQ(read_bytes(out), read_bytes(pict)) << name;
        // The AppleDouble file was written without the PostScript file, so there is no data fork
        // to extract.
        if (name != "dbl") {
            std::string eps = d.file(name + ".eps");
            EXPECT_EQ(extract_mac_epsf(f.get(), mac.get(), eps.c_str()), 0) << name;
            EXPECT_EQ(read_bytes(eps), read_bytes(ps)) << name;
        }
    }
}

TEST(MacWrite, ShortPictOrMissingFilesFailEveryWriter) {
    TempDir d;
    // One byte short of the 512-byte header.
    std::string pict = make_pict(d, 511);
    std::string ps = make_ps(d, 100);
    int rc = 0;
    EXPECT_EQ(write_resource_pict(nullptr, pict.c_str()), -1);
    Bytes out = write_container(
        d, [&](GFile* f) { return write_appledouble(f, pict.c_str()); }, rc);
    EXPECT_EQ(rc, -1);
    EXPECT_TRUE(out.empty()); // nothing written before the picture was checked
    write_container(
        d, [&](GFile* f) { return write_applesingle(f, ps.c_str(), pict.c_str()); }, rc);
    EXPECT_EQ(rc, -1);
    out = write_container(
        d, [&](GFile* f) { return write_macbin(f, "", ps.c_str(), pict.c_str()); }, rc);
    EXPECT_EQ(rc, -1);
    EXPECT_TRUE(out.empty());
    std::string good = make_pict(d, 600);
    // The picture is good this time, so the missing PostScript file is the sole cause of failure.
    write_container(
        d, [&](GFile* f) { return write_macbin(f, "", "/nonexistent", good.c_str()); }, rc);
    EXPECT_EQ(rc, -1);
}

TEST(MacWrite, EmptyMacintoshNameIsUnknownAndLongNamesAreCut) {
    TempDir d;
    std::string pict = make_pict(d, 600);
    std::string ps = make_ps(d, 40);
    int rc = -1;
    Bytes mb = write_container(
        d, [&](GFile* f) { return write_macbin(f, "", ps.c_str(), pict.c_str()); }, rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(mb[1], 7);
    EXPECT_EQ(std::string(mb.begin() + 2, mb.begin() + 9), "Unknown");
    std::string longname(80, 'n');
    mb = write_container(
        d, [&](GFile* f) { return write_macbin(f, longname.c_str(), ps.c_str(), pict.c_str()); },
        rc);
    // 63 is the longest name the reader accepts. It fills 2 to 64, so the type at 65 must still
    // begin with its E.
    EXPECT_EQ(mb[1], 63);
    EXPECT_EQ(mb[65], 'E');
}

TEST(MacExtract, RefusesEmptyRangesAndCopiesToStandardOutput) {
    TempDir d;
    std::string ps = make_ps(d, 100);
    GFilePtr f(gfile_open(ps.c_str(), GFILE_READ));
    // A start of 0 and a length of 0 are both refused before an output file is created.
    EXPECT_EQ(extract_mac_data(f.get(), d.file("o").c_str(), 0, 10, 0), -1);
    EXPECT_EQ(extract_mac_data(f.get(), d.file("o").c_str(), 10, 0, 0), -1);
    EXPECT_FALSE(fs::exists(d.file("o")));
    // A range running past the end of the file leaves no output behind.
    EXPECT_EQ(extract_mac_data(f.get(), d.file("o").c_str(), 50, 100, 0), -1);
    EXPECT_FALSE(fs::exists(d.file("o")));
    // Start 1, length 3 and two zero bytes in front: the file begins with %!PS, so skipping the
    // percent sign leaves !PS.
    EXPECT_EQ(extract_mac_data(f.get(), d.file("o").c_str(), 1, 3, 2), 0);
    EXPECT_EQ(read_bytes(d.file("o")), (Bytes{0, 0, '!', 'P', 'S'}));
}

TEST(MacDump, DescribesContainersAndIgnoresPlainFiles) {
    TempDir d;
    std::string pict = make_pict(d, 600);
    std::string ps = make_ps(d, 1000);
    int rc = -1;
    Bytes single = write_container(
        d, [&](GFile* f) { return write_applesingle(f, ps.c_str(), pict.c_str()); }, rc);
    write_bytes(d.file("s.as"), single);
    testing::internal::CaptureStdout();
    EXPECT_EQ(dump_macfile(d.file("s.as").c_str(), 1), 0);
    // 1 marks a readable file that is no Macintosh container and -1 one that cannot be opened. The
    // exact comparison below shows that neither prints anything to standard output.
    EXPECT_EQ(dump_macfile(ps.c_str(), 1), 1);
    EXPECT_EQ(dump_macfile(d.file("missing").c_str(), 1), -1);
    std::string out = testing::internal::GetCapturedStdout();
    // The picture starts at 1094 + 256 + 4 = 1354, past the fork's header and the length word.
    EXPECT_EQ(out, "Macintosh Binary Format: AppleSingle\n"
                   " File Type: EPSF\n"
                   " File Creator: MSWD\n"
                   " Finder Info: 62 32\n"
                   " Data Fork: 94 1000\n"
                   " Resource Fork: 1094 406\n"
                   " PICT: 1354 88, 0x54a 0x58\n");
}

TEST(MacDump, VerboseListsTheResourceMap) {
    TempDir d;
    std::string pict = make_pict(d, 600);
    int rc = 0;
    Bytes fork = write_container(
        d, [&](GFile* f) { return write_resource_pict(f, pict.c_str()); }, rc);
    write_bytes(d.file("f.rsrc"), fork);
    testing::internal::CaptureStdout();
    EXPECT_EQ(dump_macfile(d.file("f.rsrc").c_str(), 2), 0);
    std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 can match just at the start, so this tests that the dump begins with
    // these lines.
    EXPECT_EQ(out.rfind("resource data: 256 92\nresource map: 348 58\n", 0), 0u) << out;
    // The dump shows the stored values: count=0 is one reference, and offset=10 is the 2-byte
    // count plus one 8-byte type entry.
    EXPECT_NE(out.find("type 0 PICT count=0 offset=10\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  reflist 0 id=256 name=0 attributes=0x0 data=0 0x0\n"
                       "  length=88 0x58\n"
                       "    name=Preview\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Macintosh Binary Format: Resource\n"), std::string::npos);
}

TEST(MacReaders, OtherProgramsRecogniseOurContainers) {
    TempDir d;
    std::string pict = make_pict(d, 600);
    std::string ps = make_ps(d, 1000);
    int rc = -1;
    write_bytes(
        d.file("x.as"),
        write_container(
            d, [&](GFile* f) { return write_applesingle(f, ps.c_str(), pict.c_str()); }, rc));
    write_bytes(d.file("._x"),
                write_container(
                    d, [&](GFile* f) { return write_appledouble(f, pict.c_str()); }, rc));
    write_bytes(
        d.file("x.bin"),
        write_container(
            d, [&](GFile* f) { return write_macbin(f, "x.eps", ps.c_str(), pict.c_str()); }, rc));
    // Returns the command's standard output, or an empty string if it cannot be started. The
    // checks below therefore fail where file, lsar or macsave is not installed.
    auto run = [](const std::string& cmd) {
        std::string text;
        FILE* p = popen(cmd.c_str(), "r");
        char buf[512];
        size_t n;
        while (p && (n = fread(buf, 1, sizeof buf, p)) > 0)
            text.append(buf, n);
        if (p)
            pclose(p);
        return text;
    };
    EXPECT_NE(run("file -b " + d.file("x.as")).find("AppleSingle"), std::string::npos);
    EXPECT_NE(run("file -b " + d.file("._x")).find("AppleDouble"), std::string::npos);
    // Error output is merged in, so that a failed check shows why the program gave no listing.
    std::string lsar = run("lsar -j " + d.file("x.bin") + " 2>&1");
    EXPECT_NE(lsar.find("x.eps"), std::string::npos) << lsar;
    EXPECT_NE(lsar.find("\"XADFileSize\": 1000"), std::string::npos) << lsar;
    EXPECT_NE(lsar.find("406"), std::string::npos) << lsar;
    // macsave unpacks the MacBinary stream into its forks.
    fs::path unpack = d.path / "unpack";
    fs::create_directory(unpack);
    // macsave writes into the current directory, hence the cd. With -3 the forks become separate
    // files, which the next lines read.
    run("cd " + unpack.string() + " && macsave -3 < " + d.file("x.bin") + " 2>&1");
    EXPECT_EQ(read_bytes((unpack / "x.eps.data").string()), read_bytes(ps));
    // The size without padding, so the header's length was used and not the 512 bytes the fork
    // takes up in the stream.
    EXPECT_EQ(fs::file_size(unpack / "x.eps.rsrc"), 406u);
}
