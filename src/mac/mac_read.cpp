// Reading Macintosh containers: which kind a file is, where its forks lie, and where the PICT
// preview sits in the resource fork. Every range read from the file is checked against the
// file (and the fork) before it is used.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bitmap/byteorder.h"
#include "dsc/macbinary.h"
#include "mac/mac.h"
#include "mac/mac_internal.h"

namespace {

// Probes the leading bytes of a file for one container kind after another and records its forks as
// byte ranges from the start of the file in a CMACFILE. get_mactype has to run first: get_pict
// trusts the resource fork range found there and follows the fork's map from header to type list
// to reference lists. Map parsing works on a copy in memory, while resource data is read from the
// file as needed. dump_macfile runs both steps and prints what they found.
constexpr uint32_t APPLESINGLE_MAGIC = 0x00051600;
constexpr uint32_t APPLEDOUBLE_MAGIC = 0x00051607;
constexpr int ENTRY_DATA = 1;
constexpr int ENTRY_RESOURCE = 2;
constexpr int ENTRY_FINDER = 9;
constexpr uint16_t PICT_PREVIEW_ID = 256;

// Accepts bytes 0x20 to 0x7a, so a padded code such as "TEX " passes and one holding a zero byte
// fails.
bool printable_code(const unsigned char* p) {
    for (int i = 0; i < 4; i++)
        if (p[i] < 0x20 || p[i] > 0x7a)
            return false;
    return true;
}

// Fills mac from the table of 12-byte entries. A truncated table or a wanted range that runs past
// the file fails the whole file; if an id occurs twice, the later entry wins.
bool read_entries(GFile* f, CMACFILE& mac, int count, uint64_t flen) {
    for (int i = 0; i < count; i++) {
        unsigned char e[12];
        // The table follows the 26-byte header directly, so entry 2 lies at 26 + 24 = 50.
        if (!mac_read_at(f, 26 + 12 * static_cast<uint64_t>(i), e, sizeof e))
            return false;
        uint32_t id = get_bigendian_dword(e);
        uint32_t begin = get_bigendian_dword(e + 4);
        uint32_t length = get_bigendian_dword(e + 8);
        // Skipped before the range check, so an entry of another kind cannot cause a rejection,
        // whatever its range.
        if (id != ENTRY_DATA && id != ENTRY_RESOURCE && id != ENTRY_FINDER)
            continue;
        // Added in 64 bits: begin 0xfffffff0 with length 0x20 would wrap to 0x10 in 32 bits and
        // pass.
        if (uint64_t{begin} + length > flen)
            return false;
        if (id == ENTRY_DATA) {
            mac.data_begin = begin;
            mac.data_length = length;
        } else if (id == ENTRY_RESOURCE) {
            mac.resource_begin = begin;
            mac.resource_length = length;
        } else {
            mac.finder_begin = begin;
            mac.finder_length = length;
        }
    }
    // Left until after the loop so that the order of the entries doesn't matter. Finder info that
    // is unreadable or shorter than 8 bytes is no error; the type and creator just keep their
    // initial values.
    if (mac.finder_length != 0) {
        unsigned char info[128];
        size_t want = mac.finder_length < sizeof info ? mac.finder_length : sizeof info;
        if (mac_read_at(f, mac.finder_begin, info, want) && want >= 8) {
            memcpy(mac.file_type, info, 4);
            memcpy(mac.file_creator, info + 4, 4);
        }
    }
    return true;
}

bool is_macbinary(const unsigned char* h, size_t n) {
    // Any type of file is taken, so more is asked than of the DSC parser (see dsc/macbinary.h).
    return macbinary::header_plausible(h, n) && h[macbinary::ZERO_82] == 0 &&
           printable_code(h + macbinary::FILE_TYPE) && printable_code(h + macbinary::FILE_CREATOR);
}

} // namespace

bool mac_read_at(GFile* f, uint64_t offset, void* buf, size_t count) {
    if (gfile_seek(f, static_cast<int64_t>(offset), 0) != 0)
        return false;
    return gfile_read(f, buf, count) == count;
}

uint32_t macbin_resource_begin(uint32_t data_length) {
    return static_cast<uint32_t>(macbinary::resource_begin(data_length));
}

// The caller owns the result. Null means a null f, fewer than 26 bytes, or no kind that fits. Once
// the magic number or the MacBinary test has matched, a bad version or range ends the search
// instead of letting a later kind be tried.
CMACFILE* get_mactype(GFile* f) {
    if (f == nullptr)
        return nullptr;
    uint64_t flen = static_cast<uint64_t>(gfile_get_length(f));
    // Zeroed because a file of 26 to 127 bytes fills only part of it, yet is still tested as
    // MacBinary.
    unsigned char h[macbinary::HEADER_LENGTH] = {};
    gfile_seek(f, 0, 0);
    size_t n = gfile_read(f, h, 26);
    if (n < 26)
        return nullptr;
    auto mac = std::make_unique<CMACFILE>();
    uint32_t magic = get_bigendian_dword(h);
    if (magic == APPLESINGLE_MAGIC || magic == APPLEDOUBLE_MAGIC) {
        uint32_t version = get_bigendian_dword(h + 4);
        if (version != 0x00010000 && version != 0x00020000)
            return nullptr;
        mac->type = magic == APPLESINGLE_MAGIC ? CMAC_TYPE_SINGLE : CMAC_TYPE_DOUBLE;
        if (!read_entries(f, *mac, get_bigendian_word(h + 24), flen))
            return nullptr;
        return mac.release();
    }
    // Continues from byte 26, where the first read stopped. Nothing may move the file position in
    // between; read_entries does, but that branch always returns.
    n += gfile_read(f, h + 26, sizeof h - 26);
    if (is_macbinary(h, n)) {
        mac->type = CMAC_TYPE_MACBIN;
        memcpy(mac->file_type, h + macbinary::FILE_TYPE, 4);
        memcpy(mac->file_creator, h + macbinary::FILE_CREATOR, 4);
        mac->data_begin = macbinary::HEADER_LENGTH;
        mac->data_length = get_bigendian_dword(h + macbinary::DATA_LENGTH);
        mac->resource_begin = macbin_resource_begin(mac->data_length);
        mac->resource_length = get_bigendian_dword(h + macbinary::RESOURCE_LENGTH);
        // An empty resource fork is exempt because its rounded start may lie past the end: with
        // 100 data bytes it would start at 256, though the file may stop at 228.
        if (macbinary::HEADER_LENGTH + uint64_t{mac->data_length} > flen ||
            (mac->resource_length != 0 &&
             uint64_t{mac->resource_begin} + mac->resource_length > flen))
            return nullptr;
        return mac.release();
    }
    uint64_t data_offset = get_bigendian_dword(h);
    uint64_t map_offset = get_bigendian_dword(h + 4);
    uint64_t data_length = get_bigendian_dword(h + 8);
    uint64_t map_length = get_bigendian_dword(h + 12);
    // A bare resource fork has no signature, so its layout must match exactly: data at 256, the
    // map right behind it and ending with the file. With 1000 data bytes and a 50-byte map that
    // means a map at 1256 and a length of 1306.
    if (data_offset == 256 && data_offset + data_length == map_offset &&
        map_offset + map_length == flen && flen <= UINT32_MAX) {
        mac->type = CMAC_TYPE_RSRC;
        // A bare fork carries no type or creator, so four spaces stand in for each.
        memcpy(mac->file_type, "    ", 4);
        memcpy(mac->file_creator, "    ", 4);
        // Zero is a real start only for this type; get_pict takes it as a missing fork for the
        // others.
        mac->resource_begin = 0;
        mac->resource_length = static_cast<uint32_t>(flen);
        return mac.release();
    }
    return nullptr;
}

namespace {

// The resource map held in memory, with bounds-checked field access.
struct MapView {
    // Refers to the caller's vector, which must outlive the view and keep its size.
    const std::vector<unsigned char>& bytes;
    // Offsets are sums of 16-bit and 32-bit fields, so the 64-bit addition cannot wrap.
    bool has(uint64_t offset, uint64_t count) const { return offset + count <= bytes.size(); }
    // Does no check itself; the range must have been proved first, by has() or by the minimum map
    // length.
    const unsigned char* at(uint64_t offset) const { return bytes.data() + offset; }
};

// begin counts from the start of the file, the header's offsets from the start of the fork, and
// read_data's offset from the start of the data area.
struct ForkView {
    GFile* f;
    uint64_t begin;
    CMAC_RESOURCE_HEADER header;
    // Reads count bytes at offset inside the fork's data area.
    bool read_data(uint64_t offset, void* buf, size_t count) const {
        if (offset + count > header.data_length)
            return false;
        return mac_read_at(f, begin + header.data_begin + offset, buf, count);
    }
};

void print_map_header(const CMAC_RESOURCE_HEADER& h, const CMAC_RESOURCE_MAP& m, int types) {
    printf("resource data: %ld %ld\n", static_cast<long>(h.data_begin),
           static_cast<long>(h.data_length));
    printf("resource map: %ld %ld\n", static_cast<long>(h.map_begin),
           static_cast<long>(h.map_length));
    printf(" resource handle %ld\n", static_cast<long>(m.reshdl));
    printf(" file reference number %d\n", m.filerefno);
    printf(" attributes 0x%x\n", m.attributes);
    printf(" offset type list %d\n", m.offset_type_list);
    printf(" offset name list %d\n", m.offset_name_list);
    // types is already one more than the stored field, so this prints the raw value.
    printf(" type count %d\n", types - 1);
}

// Walks the references of one type; returns false when the map is damaged.
bool scan_refs(const ForkView& fork, const MapView& map, const CMAC_RESOURCE_MAP& m,
               uint64_t type_list, const CMAC_RESOURCE_TYPE_LIST& t, int debug, uint64_t& refs_seen,
               int64_t& pict_offset) {
    bool is_pict = memcmp(t.type, "PICT", 4) == 0;
    // A reference takes 12 bytes, so a 1200-byte map has room for 100. refs_seen runs on across
    // all types; otherwise many types sharing one long list could make the scan repeat it
    // thousands of times.
    uint64_t max_refs = map.bytes.size() / 12;
    // The stored count is one less than the number of references, hence <=; a count of 0 means
    // one.
    for (uint32_t j = 0; j <= t.count; j++) {
        // Entries of distinct references cannot outnumber what the map holds.
        if (++refs_seen > max_refs)
            return false;
        // Reference lists are located from the start of the type list, not of the map.
        uint64_t pos = type_list + t.offset_ref_list + 12 * uint64_t{j};
        if (!map.has(pos, 12))
            return false;
        const unsigned char* e = map.at(pos);
        // Bytes 4 to 7 pack two fields: the attributes in the top byte and a 24-bit data offset
        // below. 20 00 01 00 gives attributes 0x20 and offset 256.
        CMAC_RESOURCE_REF_LIST r{get_bigendian_word(e), get_bigendian_word(e + 2), e[4],
                                 get_bigendian_dword(e + 4) & 0xffffff, get_bigendian_dword(e + 8)};
        if (debug) {
            printf("  reflist %d id=%d name=%d attributes=0x%x data=%ld 0x%lx\n", j, r.id,
                   r.offset_name, r.attributes, static_cast<long>(r.offset_data),
                   static_cast<unsigned long>(r.offset_data));
            unsigned char len[4];
            // Only debug mode reads the length of every resource, so a bad data offset in an
            // unrelated resource fails the scan there but goes unnoticed otherwise.
            if (!fork.read_data(r.offset_data, len, 4))
                return false;
            uint32_t length = get_bigendian_dword(len);
            printf("  length=%ld 0x%lx\n", static_cast<long>(length),
                   static_cast<unsigned long>(length));
        }
        // Names are checked without debug too, and a damaged one fails the scan. 0xffff marks a
        // missing name or name list.
        if (m.offset_name_list < map.bytes.size() && m.offset_name_list != 0xffff &&
            r.offset_name != 0xffff) {
            uint64_t npos = uint64_t{m.offset_name_list} + r.offset_name;
            // A name is a length byte followed by its characters; the byte itself must be inside
            // the map before it can be used as a count.
            if (!map.has(npos, 1) || !map.has(npos + 1, map.at(npos)[0]))
                return false;
            if (debug)
                printf("    name=%.*s\n", map.at(npos)[0],
                       reinterpret_cast<const char*>(map.at(npos + 1)));
        }
        // The scan goes on after a match, so a later duplicate replaces it and damage further on
        // still fails the call.
        if (is_pict && r.id == PICT_PREVIEW_ID)
            pict_offset = r.offset_data;
    }
    return true;
}

} // namespace

// Returns 1 when there is no resource fork to search, -1 when it is damaged or unreadable, and 0
// when the map was read. Zero doesn't promise a preview: pict_length stays 0 if none was found.
int get_pict(GFile* f, CMACFILE* mac, int debug) {
    if (f == nullptr || mac == nullptr || mac->type == CMAC_TYPE_NONE ||
        (mac->resource_begin == 0 && mac->type != CMAC_TYPE_RSRC) || mac->resource_length == 0)
        return 1;
    mac->pict_begin = 0;
    mac->pict_length = 0;
    unsigned char h[16];
    if (!mac_read_at(f, mac->resource_begin, h, sizeof h))
        return -1;
    ForkView fork{f,
                  mac->resource_begin,
                  {get_bigendian_dword(h), get_bigendian_dword(h + 4), get_bigendian_dword(h + 8),
                   get_bigendian_dword(h + 12)}};
    const CMAC_RESOURCE_HEADER& rh = fork.header;
    // 30 bytes cover the fixed 28-byte part of the map and the type count after it, so the fields
    // read from byte 16 on need no check of their own.
    if (uint64_t{rh.data_begin} + rh.data_length > mac->resource_length ||
        uint64_t{rh.map_begin} + rh.map_length > mac->resource_length || rh.map_length < 30)
        return -1;
    std::vector<unsigned char> bytes(rh.map_length);
    if (!mac_read_at(f, fork.begin + rh.map_begin, bytes.data(), bytes.size()))
        return -1;
    MapView map{bytes};
    const unsigned char* mh = map.at(16);
    CMAC_RESOURCE_MAP m{get_bigendian_dword(mh), get_bigendian_word(mh + 4),
                        get_bigendian_word(mh + 6), get_bigendian_word(mh + 8),
                        get_bigendian_word(mh + 10)};
    uint64_t type_list = m.offset_type_list;
    if (!map.has(type_list, 2))
        return -1;
    // Stored as one less than the number of types.
    int types = get_bigendian_word(map.at(type_list)) + 1;
    if (debug)
        print_map_header(rh, m, types);
    // Negative means not found, since 0 is a valid offset and the one write_resource_pict uses.
    int64_t pict_offset = -1;
    uint64_t refs_seen = 0;
    for (int i = 0; i < types; i++) {
        uint64_t pos = type_list + 2 + 8 * static_cast<uint64_t>(i);
        if (!map.has(pos, 8))
            return -1;
        const unsigned char* e = map.at(pos);
        CMAC_RESOURCE_TYPE_LIST t{};
        memcpy(t.type, e, 4);
        t.count = get_bigendian_word(e + 4);
        t.offset_ref_list = get_bigendian_word(e + 6);
        if (debug)
            printf("type %d %c%c%c%c count=%d offset=%d\n", i, t.type[0], t.type[1], t.type[2],
                   t.type[3], t.count, t.offset_ref_list);
        if (!scan_refs(fork, map, m, type_list, t, debug, refs_seen, pict_offset))
            return -1;
    }
    if (pict_offset >= 0) {
        unsigned char len[4];
        uint64_t offset = static_cast<uint64_t>(pict_offset);
        if (!fork.read_data(offset, len, 4))
            return -1;
        uint32_t length = get_bigendian_dword(len);
        if (offset + 4 + length > rh.data_length)
            return -1;
        if (length != 0) {
            // The extra 4 skips the length field, leaving the start of the picture itself. For a
            // file from write_appledouble this is 82 + 256 + 0 + 4 = 342.
            mac->pict_begin = static_cast<uint32_t>(fork.begin + rh.data_begin + offset + 4);
            mac->pict_length = length;
        }
    }
    return 0;
}

// Returns -1 if the file cannot be opened, 1 if its kind is not recognised and 0 otherwise, even
// when get_pict fails. A verbose above 1 also lists the resource map, ahead of the summary.
int dump_macfile(const char* filename, int verbose) {
    GFilePtr f(gfile_open(filename, GFILE_READ));
    if (!f)
        return -1;
    std::unique_ptr<CMACFILE> mac(get_mactype(f.get()));
    if (mac)
        get_pict(f.get(), mac.get(), verbose > 1);
    f.reset();
    if (!mac)
        return 1;
    if (verbose) {
        // Indexed by m.type, so the order must follow the CMAC_TYPE values.
        static const char* const kinds[] = {"Unknown", "AppleSingle", "AppleDouble", "MacBinary",
                                            "Resource"};
        const CMACFILE& m = *mac;
        printf("Macintosh Binary Format: %s\n", kinds[m.type]);
        printf(" File Type: %c%c%c%c\n", m.file_type[0], m.file_type[1], m.file_type[2],
               m.file_type[3]);
        printf(" File Creator: %c%c%c%c\n", m.file_creator[0], m.file_creator[1], m.file_creator[2],
               m.file_creator[3]);
        printf(" Finder Info: %ld %ld\n", static_cast<long>(m.finder_begin),
               static_cast<long>(m.finder_length));
        printf(" Data Fork: %ld %ld\n", static_cast<long>(m.data_begin),
               static_cast<long>(m.data_length));
        printf(" Resource Fork: %ld %ld\n", static_cast<long>(m.resource_begin),
               static_cast<long>(m.resource_length));
        printf(" PICT: %ld %ld, 0x%lx 0x%lx\n", static_cast<long>(m.pict_begin),
               static_cast<long>(m.pict_length), static_cast<unsigned long>(m.pict_begin),
               static_cast<unsigned long>(m.pict_length));
        fflush(stdout);
    }
    return 0;
}
