// Feeds arbitrary files to the TIFF reader and walks every row of what it returns;
// libtiff's errors must leave nothing behind.
#include <cstdio>

#include "bitmap/bitmap_read.h"
#include "picture_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name = picture_file("tiff_read", data, size);
    if (name.empty())
        return 0;
    BitmapWhy why;
    ImagePtr img(tifffile_to_image(name.c_str(), &why));
    std::remove(name.c_str());
    walk_rows(img.get());
    return 0;
}
