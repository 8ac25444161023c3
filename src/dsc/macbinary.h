// The 128-byte MacBinary header, named once for its two readers: the DSC parser, which looks
// into a MacBinary file for the EPS in its data fork, and the Macintosh container reader, which
// takes any MacBinary file apart (and whose writer writes this layout).
//
// The two readers accept different files on purpose. Both need a zero version byte, a name of
// 1 to 63 bytes and the zero byte at 74. The DSC parser reads only a file that says it is EPS
// (type "EPSF"), since it looks for PostScript there and nothing else; the container reader
// takes any type and creator whose codes are printable, and also needs the zero byte at 82,
// because without the type code to go by it must tell MacBinary from arbitrary bytes. Both
// refuse forks that run past the end of the file; the DSC parser, which places the resource
// fork after the padded data fork, counts that padding too, the container reader only the data.
#pragma once

#include <cstdint>

namespace macbinary {

constexpr unsigned int HEADER_LENGTH = 128;
constexpr unsigned int VERSION = 0;     // zero
constexpr unsigned int NAME_LENGTH = 1; // 1 to NAME_LONGEST, the name follows
constexpr unsigned int NAME = 2;
constexpr unsigned int NAME_LONGEST = 63;
constexpr unsigned int FILE_TYPE = 65;    // four bytes
constexpr unsigned int FILE_CREATOR = 69; // four bytes
constexpr unsigned int FINDER_FLAGS = 73;
constexpr unsigned int ZERO_74 = 74;         // zero
constexpr unsigned int ZERO_82 = 82;         // zero
constexpr unsigned int DATA_LENGTH = 83;     // big-endian, 32 bits
constexpr unsigned int RESOURCE_LENGTH = 87; // big-endian, 32 bits
constexpr unsigned int CREATED = 91;         // big-endian seconds since 1904
constexpr unsigned int MODIFIED = 95;

// What both readers require of the first bytes (n of them at h).
inline bool header_plausible(const unsigned char* h, uint64_t n) {
    return n >= HEADER_LENGTH && h[VERSION] == 0 && h[NAME_LENGTH] >= 1 &&
           h[NAME_LENGTH] <= NAME_LONGEST && h[ZERO_74] == 0;
}

// The forks follow the header, each padded to a multiple of the header length.
inline uint64_t resource_begin(uint64_t data_length) {
    return (HEADER_LENGTH + data_length + HEADER_LENGTH - 1) / HEADER_LENGTH * HEADER_LENGTH;
}

} // namespace macbinary
