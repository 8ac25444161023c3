// Replacing the DateTime of a TIFF file another program wrote (Ghostscript's TIFF devices
// take it from the clock), so that a fixed SOURCE_DATE_EPOCH reaches those previews too.
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bitmap/byteorder.h"
#include "bitmap/tiff.h"

namespace {

// Closes the descriptor on whichever return is taken; a failed open leaves -1, which is skipped.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0)
            close(fd);
    }
};

// Succeeds only if all count bytes lie inside size and arrive in one read. Testing offset first
// keeps size - offset from going negative, and subtracting avoids a sum that could overflow.
bool read_at(int fd, int64_t offset, unsigned char* buf, size_t count, int64_t size) {
    if (offset < 0 || offset > size || count > static_cast<uint64_t>(size - offset))
        return false;
    return pread(fd, buf, count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
}

} // namespace

int tiff_replace_date_time(const char* name, const char date[20]) {
    Fd file{open(name, O_RDWR | O_CLOEXEC)};
    struct stat st {};
    if (file.fd < 0 || fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    const int64_t size = st.st_size;
    unsigned char header[8];
    if (!read_at(file.fd, 0, header, sizeof header, size))
        return -1;
    const bool little = header[0] == 'I' && header[1] == 'I';
    if (!little && !(header[0] == 'M' && header[1] == 'M'))
        return -1;
    // Every number after the two order bytes goes through word or dword, since the file may be in
    // either byte order.
    auto word = [little](const unsigned char* p) {
        return little ? get_word(p) : get_bigendian_word(p);
    };
    auto dword = [little](const unsigned char* p) {
        return little ? get_dword(p) : get_bigendian_dword(p);
    };
    if (word(header + 2) != TIFF_MAGIC)
        return -1;
    const int64_t directory = dword(header + 4);
    unsigned char count_bytes[2];
    if (!read_at(file.fd, directory, count_bytes, sizeof count_bytes, size))
        return -1;
    const unsigned entries = word(count_bytes);
    for (unsigned i = 0; i < entries; i++) {
        unsigned char entry[12];
        // Entries are 12 bytes each after the 2-byte count, so entry 3 starts at directory + 38.
        if (!read_at(file.fd, directory + 2 + 12 * static_cast<int64_t>(i), entry, sizeof entry,
                     size))
            return -1;
        if (word(entry) != TAG_DATE_TIME)
            continue;
        // Twenty bytes don't fit the entry's 4-byte value field, so that field holds the text's
        // file offset.
        if (word(entry + 2) != TIFF_ASCII || dword(entry + 4) != TIFF_DATE_TIME_LENGTH)
            return 0;
        const int64_t offset = dword(entry + 8);
        // Keeps the write from lengthening the file: with 1000 bytes, 980 is the last offset
        // accepted.
        if (offset > size || TIFF_DATE_TIME_LENGTH > size - offset)
            return 0;
        return pwrite(file.fd, date, TIFF_DATE_TIME_LENGTH, static_cast<off_t>(offset)) ==
                       static_cast<ssize_t>(TIFF_DATE_TIME_LENGTH)
                   ? 1
                   : -1;
    }
    return 0;
}
