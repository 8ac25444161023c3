// Fuzzes container recognition and the PICT lookup in resource forks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

#include "mac/mac.h"

// Puts the input in an anonymous memory file, so no scratch directory is needed, and looks up a
// PICT only when get_mactype recognises a container.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = memfd_create("mac_read", 0);
    if (fd < 0)
        return 0;
    if (write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    GFilePtr f(gfile_open_handle(fd, GFILE_READ));
    if (!f) {
        // Without a GFile the descriptor still has to be closed here.
        close(fd);
        return 0;
    }
    std::unique_ptr<CMACFILE> mac(get_mactype(f.get()));
    if (mac)
        get_pict(f.get(), mac.get(), 0);
    return 0;
}
