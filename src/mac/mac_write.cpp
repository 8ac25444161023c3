// Writing a resource fork that holds one PICT preview, and the AppleDouble, AppleSingle and
// MacBinary containers around it.
#include <algorithm>
#include <cstring>

#include "app/app.h"
#include "bitmap/byteorder.h"
#include "dsc/macbinary.h"
#include "mac/mac.h"
#include "mac/mac_internal.h"

namespace {

// Writes each container front to back without seeking in the output, so every length and offset
// must be known before its header goes out. For that, write_resource_pict is called twice: with a
// null stream to get the fork's size, then with the real one to write it. The picture file must
// stay unchanged between the two calls. Results of the small writes are mostly ignored, and
// gfile_failed reports them at the end, while copies from input files are checked at once.
constexpr uint32_t PICT_HEADER = 512;
// 256 bytes up to the data, 4 for the picture length and 58 for the map.
constexpr uint32_t FORK_OVERHEAD = 318; // fork header, picture length, map
constexpr uint32_t FINDER_LENGTH = 32;
// Seconds from 1 January 1904, the Macintosh epoch, to 1 January 1970.
constexpr uint32_t MAC_EPOCH_OFFSET = 2082844800u;

bool write_zeros(GFile* f, size_t count) {
    static const unsigned char zeros[256] = {};
    while (count > 0) {
        size_t n = std::min(count, sizeof zeros);
        if (gfile_write(f, zeros, n) != n)
            return false;
        count -= n;
    }
    return true;
}

// write_macbin puts the same type, creator and flag byte in its own header, so a change here
// belongs there too.
void write_finder_info(GFile* f) {
    unsigned char info[FINDER_LENGTH] = {};
    memcpy(info, "EPSF", 4);
    memcpy(info + 4, "MSWD", 4);
    info[8] = 1;
    gfile_write(f, info, sizeof info);
}

// Bytes 8 to 23 are filler and stay zero. Exactly as many write_entry calls as entries must
// follow, because readers take the table to start at byte 26.
void write_apple_header(GFile* f, uint32_t magic, int entries) {
    unsigned char h[26] = {};
    put_bigendian_dword(h, magic);
    put_bigendian_dword(h + 4, 0x00020000);
    put_bigendian_word(h + 24, static_cast<uint16_t>(entries));
    gfile_write(f, h, sizeof h);
}

void write_entry(GFile* f, uint32_t id, uint32_t offset, uint32_t length) {
    write_bigendian_dword(id, f);
    write_bigendian_dword(offset, f);
    write_bigendian_dword(length, f);
}

// Opens the PostScript file and takes its length; false when it cannot be read or is too long
// for a 32-bit fork length.
bool open_eps(const char* epsname, GFilePtr& eps, uint32_t& length) {
    eps.reset(gfile_open(epsname, GFILE_READ));
    if (!eps)
        return false;
    int64_t n = gfile_get_length(eps.get());
    if (n < 0 || n > INT32_MAX)
        return false;
    length = static_cast<uint32_t>(n);
    return true;
}

} // namespace

// Returns the size of the whole fork, or -1. With a null f nothing is written, but the picture is
// still opened and its length checked.
int write_resource_pict(GFile* f, const char* pictname) {
    GFilePtr pict(gfile_open(pictname, GFILE_READ));
    if (!pict)
        return -1;
    int64_t size = gfile_get_length(pict.get());
    // Keeps the total within an int and also catches a negative length. A file of exactly 512
    // bytes passes and gives an empty picture, which get_pict doesn't report as a preview.
    if (size < PICT_HEADER || size - PICT_HEADER > INT32_MAX - FORK_OVERHEAD)
        return -1;
    // The 512-byte header belongs to PICT files only; a PICT resource starts after it.
    uint32_t length = static_cast<uint32_t>(size - PICT_HEADER);
    int total = static_cast<int>(length + FORK_OVERHEAD);
    if (f == nullptr)
        return total;
    // Fork header: data offset, map offset, data length, map length. A 1000-byte picture gives
    // 256, 1260, 1004 and 58, and a total of 1318.
    write_bigendian_dword(256, f);
    write_bigendian_dword(256 + 4 + length, f);
    write_bigendian_dword(4 + length, f);
    write_bigendian_dword(58, f);
    // Fills the gap from the 16-byte header to the data at 256.
    write_zeros(f, 240);
    write_bigendian_dword(length, f);
    // The full length is required because the map offset is already written; a short copy would
    // put the map before it.
    if (gfile_seek(pict.get(), PICT_HEADER, 0) != 0 || !mac_copy_range(pict.get(), f, length, true))
        return -1;
    // Map: reserved copy of the header, handle, file reference, attributes, list offsets.
    write_zeros(f, 16 + 4 + 2 + 2);
    // The type list starts at 28, right after these two words. The name list at 50 follows the
    // type count, one type entry and one reference: 28 + 2 + 8 + 12.
    write_bigendian_word(28, f);
    write_bigendian_word(50, f);
    // Type list: one type, PICT, one resource, references 10 bytes on.
    write_bigendian_word(0, f);
    gfile_write(f, "PICT", 4);
    // Counts are stored less one, so this zero and the one before "PICT" each mean one.
    write_bigendian_word(0, f);
    write_bigendian_word(10, f);
    // Reference: id 256, name at 0, no attributes, data at 0, no handle.
    write_bigendian_word(256, f);
    write_bigendian_word(0, f);
    write_zeros(f, 1 + 3 + 4);
    // The name is preceded by its length, 7, which makes 8 bytes and ends the 58-byte map.
    gfile_write(f, "\007Preview", 8);
    return gfile_failed(f) ? -1 : total;
}

int write_appledouble(GFile* f, const char* pictname) {
    int fork = write_resource_pict(nullptr, pictname);
    if (fork < 0)
        return -1;
    write_apple_header(f, 0x00051607, 2);
    // Two entries end at 26 + 2 * 12 = 50, where the Finder info goes; its 32 bytes put the fork
    // at 82.
    write_entry(f, 9, 50, FINDER_LENGTH);
    write_entry(f, 2, 82, static_cast<uint32_t>(fork));
    write_finder_info(f);
    if (write_resource_pict(f, pictname) < 0)
        return -1;
    return gfile_failed(f) ? -1 : 0;
}

int write_applesingle(GFile* f, const char* epsname, const char* pictname) {
    GFilePtr eps;
    uint32_t data_length = 0;
    if (!open_eps(epsname, eps, data_length))
        return -1;
    int fork = write_resource_pict(nullptr, pictname);
    if (fork < 0)
        return -1;
    write_apple_header(f, 0x00051600, 3);
    // A third entry moves the Finder info to 62 and the data to 94. The resource fork follows
    // unpadded, at 1094 for 1000 bytes of data.
    write_entry(f, 9, 62, FINDER_LENGTH);
    write_entry(f, 1, 94, data_length);
    write_entry(f, 2, 94 + data_length, static_cast<uint32_t>(fork));
    write_finder_info(f);
    if (!mac_copy_range(eps.get(), f, data_length, true))
        return -1;
    if (write_resource_pict(f, pictname) < 0)
        return -1;
    return gfile_failed(f) ? -1 : 0;
}

int write_macbin(GFile* f, const char* name, const char* epsname, const char* pictname) {
    GFilePtr eps;
    uint32_t data_length = 0;
    if (!open_eps(epsname, eps, data_length))
        return -1;
    int fork = write_resource_pict(nullptr, pictname);
    if (fork < 0)
        return -1;
    const char* macname = (name == nullptr || name[0] == '\0') ? "Unknown" : name;
    // A longer name is cut to the limit. It needs no terminator, as its length is stored
    // separately.
    size_t namelen = std::min<size_t>(strlen(macname), macbinary::NAME_LONGEST);
    unsigned char h[macbinary::HEADER_LENGTH] = {};
    h[macbinary::NAME_LENGTH] = static_cast<unsigned char>(namelen);
    memcpy(h + macbinary::NAME, macname, namelen);
    memcpy(h + macbinary::FILE_TYPE, "EPSF", 4);
    memcpy(h + macbinary::FILE_CREATOR, "MSWD", 4);
    h[macbinary::FINDER_FLAGS] = 1;
    put_bigendian_dword(h + macbinary::DATA_LENGTH, data_length);
    // The length without the padding written after the fork.
    put_bigendian_dword(h + macbinary::RESOURCE_LENGTH, static_cast<uint32_t>(fork));
    // Like the clock's, a time past early 2040 wraps around in the 32-bit field.
    uint32_t now = static_cast<uint32_t>(app_output_time().seconds) + MAC_EPOCH_OFFSET;
    put_bigendian_dword(h + macbinary::CREATED, now);
    put_bigendian_dword(h + macbinary::MODIFIED, now);
    gfile_write(f, h, sizeof h);
    if (!mac_copy_range(eps.get(), f, data_length, true))
        return -1;
    // Pads the data so the fork starts where macbin_resource_begin expects it: 1000 bytes get 24
    // zeros. The outer remainder turns a full 128 into 0 when the data already ends on a boundary.
    write_zeros(f, (macbinary::HEADER_LENGTH - data_length % macbinary::HEADER_LENGTH) %
                       macbinary::HEADER_LENGTH);
    if (write_resource_pict(f, pictname) < 0)
        return -1;
    // The resource fork is filled up to a whole block too; one of 1318 bytes gets 90 zeros.
    write_zeros(f,
                static_cast<size_t>((macbinary::HEADER_LENGTH - fork % macbinary::HEADER_LENGTH) %
                                    macbinary::HEADER_LENGTH));
    return gfile_failed(f) ? -1 : 0;
}
