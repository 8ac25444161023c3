// Benchmark driver: scans one file with the DSC parser the way the program does (its 4096-byte
// blocks handed over a read at a time, then the fix-up) and prints what it found, so the work
// cannot be skipped. The file is read in 128 KB pieces, as cat reads them, so that the
// comparison is of the parser and not of the number of read calls.
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "dsc/dsc.h"

namespace {
// Page-aligned, as the kernel copies into an aligned buffer several times faster.
alignas(4096) char buffer[128 * 1024];
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dsc_scan_bench FILE\n");
        return 1;
    }
    int fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    CDSC* dsc = dsc_new(nullptr);
    if (dsc == nullptr) {
        close(fd);
        return 1;
    }
    off_t length = lseek(fd, 0, SEEK_END);
    lseek(fd, 0, SEEK_SET);
    dsc_set_length(dsc, static_cast<unsigned int>(length));
    int result = 0;
    ssize_t n;
    bool done = false;
    while (!done && (n = read(fd, buffer, sizeof buffer)) > 0) {
        result = dsc_scan_blocks(dsc, buffer, static_cast<size_t>(n), 4096);
        done = result == CDSC_SCAN_FAILED || result == CDSC_SCAN_NOT_DSC;
    }
    close(fd);
    if (result != CDSC_SCAN_FAILED && result != CDSC_SCAN_NOT_DSC) {
        dsc_fixup(dsc);
    }
    std::printf("pages %u lines %u trailer %u\n", dsc->page_count, dsc->line_count,
                dsc->begintrailer);
    dsc_unref(dsc);
    return 0;
}
