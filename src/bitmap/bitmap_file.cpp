// The one entry for bitmap files: the first bytes pick the reader, and one message says why a
// file gave no image. Also the release of every IMAGE record.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "app/gfile.h"
#include "bitmap/bitmap_read.h"

// Classifies a bitmap file by its first bytes, hands it to the matching reader and words the
// refusal when no image results. bitmap_file_to_image opens the file once through bitmap_file_kind
// just to classify it, then passes the reader the name rather than an open file. When it returns
// null, the kind and reason it filled in are what bitmap_report_refused needs. No state is kept
// between calls.
const char* const BITMAP_FORMATS_READ = "BMP, PNM, PAM, PNG, TIFF, JPEG";

void BitmapWhy::set(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // Text longer than 255 characters is cut and still ends in a NUL. No argument may point into
    // text itself, because vsnprintf must not read from the buffer it writes.
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
}

void bitmap_image_free(IMAGE* img) {
    if (!img || !img->image)
        return;
    // The pixels go before the record, which holds the only pointer used to reach them.
    std::free(img->image);
    std::memset(img, 0, sizeof *img);
    std::free(img);
}

// Each test checks length before touching head, so a short or empty buffer falls through to
// BITMAP_NONE.
BITMAP_KIND bitmap_sniff(const unsigned char* head, size_t length) {
    if (length >= 2 && head[0] == 'B' && head[1] == 'M')
        return BITMAP_BMP;
    if (length >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7')
        return BITMAP_PNM;
    if (length >= 4 && std::memcmp(head, "\x89PNG", 4) == 0)
        return BITMAP_PNG;
    // Classic and big TIFF, both byte orders.
    if (length >= 4 && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0 ||
                        std::memcmp(head, "II+\0", 4) == 0 || std::memcmp(head, "MM\0+", 4) == 0))
        return BITMAP_TIFF;
    if (length >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return BITMAP_JPEG;
    return BITMAP_NONE;
}

const char* bitmap_kind_name(BITMAP_KIND kind) {
    switch (kind) {
    case BITMAP_BMP:
        return "BMP";
    case BITMAP_PNM:
        return "PNM";
    case BITMAP_PNG:
        return "PNG";
    case BITMAP_TIFF:
        return "TIFF";
    case BITMAP_JPEG:
        return "JPEG";
    case BITMAP_NONE:
        break;
    }
    return "bitmap";
}

BITMAP_KIND bitmap_file_kind(const char* filename) {
    unsigned char head[BITMAP_SNIFF_LENGTH];
    size_t got = 0;
    if (GFilePtr f{gfile_open(filename, GFILE_READ)})
        got = gfile_read(f.get(), head, sizeof head);
    // A file that did not open leaves got at 0, so the uninitialised head is never examined.
    return bitmap_sniff(head, got);
}

ImagePtr bitmap_file_to_image(const char* filename, BITMAP_KIND* kind, BitmapWhy* why) {
    const BITMAP_KIND found = bitmap_file_kind(filename);
    // Stored before any reader runs, so the caller has the kind even when the result is null.
    if (kind)
        *kind = found;
    switch (found) {
    case BITMAP_BMP:
        return ImagePtr(bmpfile_to_image(filename, why));
    case BITMAP_PNM:
        return ImagePtr(pnmfile_to_image(filename, why));
    case BITMAP_PNG:
        return ImagePtr(pngfile_to_image(filename, why));
    case BITMAP_TIFF:
        return ImagePtr(tifffile_to_image(filename, why));
    case BITMAP_JPEG:
        if (why)
            why->set("a JPEG is only embedded as it is, by --copy");
        break;
    case BITMAP_NONE:
        break;
    }
    return nullptr;
}

void bitmap_report_refused(Tallix* app, const char* filename, BITMAP_KIND kind,
                           const BitmapWhy& why) {
    // BITMAP_NONE has no reader behind it and so no reason in why; the message lists the accepted
    // formats instead.
    if (kind == BITMAP_NONE)
        app_csmsgf(app, "File \"%s\" is not a bitmap in a format that is read: %s\n", filename,
                   BITMAP_FORMATS_READ);
    else
        app_csmsgf(app, "Bitmap file \"%s\" can't be read as %s: %s\n", filename,
                   bitmap_kind_name(kind), why.text[0] ? why.text : "its data is damaged");
}
