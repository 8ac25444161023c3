// Feeds arbitrary bytes to the BMP reader, both from memory (without the file header) and as a
// whole file, and walks every row of what it returns through the converters. The stream reader
// gets the file's bytes in pieces of sizes taken from the input and must give what the file
// reader gives: the same refusal, or the same image.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/bitmap_read.h"
#include "image/image.h"
#include "scratch_dir.h"

namespace {

void touch(const IMAGE* img) {
    if (!img)
        return;
    std::vector<unsigned char> row(static_cast<size_t>(img->width) * 3 + 8);
    for (uint32_t y = 0; y < img->height; y++) {
        const unsigned char* src = img->image + static_cast<size_t>(y) * img->raster;
        image_to_24RGB(img, row.data(), src);
        image_to_mono(img, row.data(), src);
        image_to_grey(img, row.data(), src);
    }
}

// The stream reader on the same bytes, in pieces of 1 to 256 bytes chosen by the bytes
// themselves (and the rest at once), against the file reader's image.
void same_as_stream(const IMAGE* want, const uint8_t* data, size_t size) {
    BmpStream stream;
    size_t at = 0;
    for (size_t k = 0; at < size; k++) {
        const size_t piece = k < 64 ? 1 + data[(k * 7) % size] : size - at;
        const size_t n = std::min(piece, size - at);
        if (!stream.feed({data + at, n}))
            break;
        at += n;
    }
    ImagePtr got = stream.finish();
    if ((got != nullptr) != (want != nullptr))
        __builtin_trap();
    if (!want)
        return;
    if (got->width != want->width || got->height != want->height || got->format != want->format ||
        got->raster != want->raster ||
        std::memcmp(got->image, want->image, static_cast<size_t>(want->raster) * want->height) != 0)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IMAGE* img = bmp_to_image(data, size);
    touch(img);
    bitmap_image_free(img);
    static const std::string name = scratch_dir("bmp") + "/input";
    if (FILE* f = std::fopen(name.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        img = bmpfile_to_image(name.c_str());
        touch(img);
        same_as_stream(img, data, size);
        bitmap_image_free(img);
        std::remove(name.c_str());
    }
    return 0;
}
