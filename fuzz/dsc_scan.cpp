// Fuzz harness for the DSC parser. The first four bytes choose the answer given to every
// question, whether the file length is announced, and a seed for the block sizes; the rest is
// the document. The document is scanned in blocks of 4096 bytes and in fuzzer-chosen blocks of
// 1 to 4096 bytes, then a third time with the plain-line pass off, in blocks of 4096 bytes or
// (bit 1 of the second byte) in the chosen blocks, and a fourth time the way the program reads:
// many blocks at once through dsc_scan_blocks. All four must give the same record, questions
// and debug text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/unit/dsc_record_text.h"

using dsc_record_text::scan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) {
        return 0;
    }
    int answer = data[0] % 4 == 3 ? -1 : data[0] % 4; // OK, Cancel, Ignore all, or a stray value
    bool set_length = (data[1] & 1) != 0;
    bool pass_off_cut = (data[1] & 2) != 0;
    uint32_t seed = static_cast<uint32_t>(data[2]) << 8 | data[3];
    data += 4;
    size -= 4;

    auto whole_blocks = [] { return size_t(4096); };
    uint32_t state = 0;
    auto cut_blocks = [&state] {
        state = state * 1103515245u + 12345u;
        uint32_t r = state >> 16;
        // Mostly small blocks, sometimes large ones, so boundaries fall everywhere.
        return static_cast<size_t>((r & 0x100) ? 1 + r % 4096 : 1 + r % 17);
    };
    std::string whole = scan(data, size, answer, set_length, true, whole_blocks);
    state = seed * 2654435761u + 1;
    std::string cut = scan(data, size, answer, set_length, true, cut_blocks);
    if (whole != cut) {
        std::fprintf(stderr, "record differs with block sizes\n--- 4096\n%s\n--- cut\n%s\n",
                     whole.c_str(), cut.c_str());
        std::abort();
    }
    state = seed * 2654435761u + 1;
    std::string off = pass_off_cut ? scan(data, size, answer, set_length, false, cut_blocks)
                                   : scan(data, size, answer, set_length, false, whole_blocks);
    if (off != whole) {
        std::fprintf(stderr,
                     "record differs with the plain-line pass off\n--- on\n%s\n--- off\n%s\n",
                     whole.c_str(), off.c_str());
        std::abort();
    }
    // Past a declared length the record may depend on the blocks, so reads are compared with
    // a scan in blocks of the same size.
    const unsigned int block = (seed & 1) != 0 ? 4096 : 1 + seed % 4096;
    const size_t read_size = size_t{block} * (1 + (seed >> 4) % 40);
    const std::string blocks =
        block == 4096 ? whole
                      : scan(data, size, answer, set_length, true, [block] { return size_t{block}; });
    std::string reads =
        dsc_record_text::scan_in_reads(data, size, answer, set_length, read_size, block);
    if (reads != blocks) {
        std::fprintf(stderr,
                     "record differs when read %zu bytes at a time in blocks of %u\n--- blocks\n"
                     "%s\n--- read\n%s\n",
                     read_size, block, blocks.c_str(), reads.c_str());
        std::abort();
    }
    return 0;
}
