// Copying a fork or the PICT preview out of a Macintosh container.
#include <vector>

#include "app/output.h"
#include "mac/mac.h"
#include "mac/mac_internal.h"

// Copies one byte range of an open container into a new output file. extract_mac_data refuses a
// zero begin or length, which is how CMACFILE marks a part it does not have, then writes any zero
// header and leaves the rest to mac_copy_range. The output is committed only after a full copy and
// aborted otherwise.
bool mac_copy_range(GFile* f, GFile* out, uint64_t length, bool require_all) {
    const int64_t copied = gfile_copy(out, f, length);
    if (copied < 0 || gfile_failed(out))
        return false;
    return !require_all || static_cast<uint64_t>(copied) == length;
}

int extract_mac_data(GFile* f, const char* outname, uint32_t begin, uint32_t length, int header) {
    if (f == nullptr || outname == nullptr || begin == 0 || length == 0)
        return -1;
    if (gfile_seek(f, begin, 0) != 0)
        return -1;
    OutputFile out;
    if (output_open(nullptr, out, outname) == nullptr)
        return -1;
    if (header > 0 && header < 4096) {
        std::vector<unsigned char> zeros(static_cast<size_t>(header), 0);
        gfile_write(out.file, zeros.data(), zeros.size());
    }
    if (!mac_copy_range(f, out.file, length, true)) {
        output_abort(out);
        return -1;
    }
    return output_commit(nullptr, out);
}

int extract_mac_pict(GFile* f, CMACFILE* mac, const char* outname) {
    // A PICT file carries 512 bytes ahead of the picture, which the resource does not hold.
    return extract_mac_data(f, outname, mac->pict_begin, mac->pict_length, 512);
}

int extract_mac_epsf(GFile* f, CMACFILE* mac, const char* outname) {
    return extract_mac_data(f, outname, mac->data_begin, mac->data_length, 0);
}
