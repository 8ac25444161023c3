// Feeds arbitrary files to the JPEG reader and writes what it accepts as EPS to a null file;
// libjpeg's error jumps must leave nothing behind.
#include <cstdio>

#include "app/gfile.h"
#include "bitmap/bitmap_read.h"
#include "image/image_eps.h"
#include "picture_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name = picture_file("jpeg_read", data, size);
    if (name.empty())
        return 0;
    JPEG_FILE jpeg;
    BitmapWhy why;
    const int code = jpegfile_read(name.c_str(), &jpeg, &why);
    std::remove(name.c_str());
    if (code == 0) {
        GFilePtr out(gfile_open("/dev/null", GFILE_WRITE_CREATE));
        if (out) {
            const DCT_IMAGE dct{jpeg.width,    jpeg.height,      jpeg.components,
                                jpeg.inverted, jpeg.progressive, jpeg.data};
            dct_to_eps(out.get(), dct, EPS_PAGE{0, 0, 10, 10, 0, 0, 10, 10}, 1);
        }
    }
    return 0;
}
