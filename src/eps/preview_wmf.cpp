// Metafile preview writer. The picture is cut into bands of at most 64000 bytes of bits, each
// one stretch-DIB record with its own bitmap header and palette, written bottom band first.
// All sizes come from one geometry so that the header's count and the bytes written agree.
#include "eps/preview_wmf.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "app/output.h"
#include "bitmap/byteorder.h"
#include "doc/doc.h"
#include "eps/doseps.h"

namespace {

constexpr uint64_t MAX_RECORD_BITS = 64000; // bytes of bits one stretch-DIB record may hold
constexpr int MAX_SIDE = 32767;             // record coordinates are signed 16-bit
constexpr uint32_t BITMAP_INFO_LENGTH = 40;
constexpr uint32_t HEADER_WORDS = 9;
constexpr uint32_t WINDOW_RECORD_WORDS = 5;
constexpr uint32_t STRETCHDIB_WORDS = 14; // record head and parameters, without the bitmap
constexpr uint32_t EOF_RECORD_WORDS = 3;
constexpr uint16_t META_SETWINDOWORG = 0x020B;
constexpr uint16_t META_SETWINDOWEXT = 0x020C;
constexpr uint16_t META_STRETCHDIB = 0x0F43;
constexpr uint32_t SRCCOPY = 0x00CC0020;

// The layout derived from one image and one box. metafile_init sizes the file from it and
// write_metafile writes by it, so both must be given the same clamped box.
struct Geometry {
    int depth = 0;
    uint32_t wx = 0, wy = 0;
    uint64_t bytewidth = 0;   // row length in the bitmap, a multiple of 4
    uint64_t activewidth = 0; // bytes of the row that carry pixels
    uint32_t ny = 0;          // rows of a full band
    uint32_t palcount = 0;
};

bool accepted_depth(int depth) {
    return depth == 1 || depth == 4 || depth == 8 || depth == 24;
}

// Rows are padded to 32 bits as a DIB requires. A box 101 pixels wide at 24 bits has 2424 bits a
// row: activewidth is 303, bytewidth 304, and ny is 64000 / 304 = 210 rows. An inverted box counts
// as empty, and a depth of -1 as 0 bits.
Geometry geometry(const IMAGE* img, const CDSCBBOX& box) {
    Geometry g;
    g.depth = image_depth(img);
    g.wx = static_cast<uint32_t>(std::max(box.urx - box.llx, 0));
    g.wy = static_cast<uint32_t>(std::max(box.ury - box.lly, 0));
    const uint64_t bits = static_cast<uint64_t>(g.wx) * static_cast<uint64_t>(std::max(g.depth, 0));
    g.bytewidth = ((bits + 31) & ~uint64_t{31}) / 8;
    g.activewidth = ((bits + 7) & ~uint64_t{7}) / 8;
    // ny stays 0 when a row is empty or longer than a record may hold. metafile_refusal relies on
    // that, and it also keeps the division from having a zero divisor.
    if (g.bytewidth != 0 && g.bytewidth <= MAX_RECORD_BITS)
        g.ny = static_cast<uint32_t>(MAX_RECORD_BITS / g.bytewidth);
    // This count must match the entries write_bitmap_info writes, because band_words includes 4
    // bytes for each: 2, 16 or 256 entries, and none at 24 bits.
    g.palcount = g.depth <= 8 && g.depth > 0 ? 1u << g.depth : 0;
    return g;
}

// Words of a stretch-DIB record of rows rows.
uint32_t band_words(const Geometry& g, uint32_t rows) {
    return STRETCHDIB_WORDS +
           static_cast<uint32_t>((BITMAP_INFO_LENGTH + 4 * g.palcount + g.bytewidth * rows) / 2);
}

// The fields go out one by one, since the struct in memory may hold padding before its 32-bit
// members. The 18 bytes written are the HEADER_WORDS counted in the size.
void write_header(GFile* f, const tagMFH& mf) {
    write_word(mf.type, f);
    write_word(mf.headersize, f);
    write_word(mf.version, f);
    write_dword(mf.size, f);
    write_word(mf.nobj, f);
    write_dword(mf.maxrec, f);
    write_word(mf.noparam, f);
}

// The stored rows of the box from the bottom up.
struct RowWalk {
    const unsigned char* first;
    long step;
};

// The box counts rows from the bottom of the picture, while the image may store its top row first.
// With height 100 and lly 10, a top-first image starts at stored row 89 and steps backwards; a
// bottom-first one starts at row 10 and steps forwards. The raster is made signed so that it can
// be negated.
RowWalk bottom_up(const IMAGE* img, const CDSCBBOX& box) {
    const long raster = static_cast<long>(img->raster);
    if (img->format & IMAGE_BOTTOMFIRST)
        return {img->image + static_cast<long>(box.lly) * raster, raster};
    return {img->image + (static_cast<long>(img->height) - box.lly - 1) * raster, -raster};
}

} // namespace

const char* metafile_refusal(const IMAGE* img, const CDSCBBOX& devbbox) {
    const Geometry g = geometry(img, devbbox);
    // The depth is tested first because an unsupported depth of -1 also leaves ny at 0, and would
    // otherwise be reported as a row that is too long.
    if (!accepted_depth(g.depth))
        return "only 1, 4, 8 and 24 bits a pixel can be written";
    if (g.wx > static_cast<uint32_t>(MAX_SIDE) || g.wy > static_cast<uint32_t>(MAX_SIDE))
        return "metafile coordinates end at 32767";
    if (g.ny == 0)
        return "a row exceeds the 64000 bytes of one metafile record";
    return nullptr;
}

int metafile_init(IMAGE* img, CDSCBBOX* pdevbbox, tagMFH* mf) {
    validate_devbbox(img, pdevbbox);
    // Passing this test guarantees that ny is at least 1, which the division and remainder below
    // need.
    if (metafile_refusal(img, *pdevbbox) != nullptr)
        return -1;
    const Geometry g = geometry(img, *pdevbbox);
    const uint32_t complete = g.wy / g.ny;
    const uint32_t nylast = g.wy % g.ny;
    uint64_t size = HEADER_WORDS + 2 * WINDOW_RECORD_WORDS + EOF_RECORD_WORDS;
    // An 8-bit box of 1000 x 150 pixels has 64 rows to a band: two full bands of 32546 words and
    // one of 22 rows with 11546 words. With the 22 words of header, window records and end record,
    // the size is 76660 words.
    size += static_cast<uint64_t>(complete) * band_words(g, g.ny);
    if (nylast != 0)
        size += band_words(g, nylast);
    *mf = tagMFH{};
    mf->type = 1;
    mf->headersize = HEADER_WORDS;
    mf->version = 0x0300;
    mf->size = static_cast<uint32_t>(size); // at most 32767 rows of 64000 bytes: fits
    // A full band is never smaller than the remainder, so the last band is the largest record only
    // when there is no full one.
    mf->maxrec = complete != 0 ? band_words(g, g.ny) : band_words(g, nylast);
    return 0;
}

tagBITMAP2* make_bmp_info(tagBITMAP2* pbmi, IMAGE* img, float xdpi, float ydpi) {
    const int depth = image_depth(img);
    *pbmi = tagBITMAP2{};
    pbmi->biSize = BITMAP_INFO_LENGTH;
    pbmi->biWidth = static_cast<int32_t>(img->width);
    pbmi->biHeight = static_cast<int32_t>(img->height);
    pbmi->biPlanes = 1;
    pbmi->biBitCount = static_cast<uint16_t>(depth);
    // Dots per inch become pixels per metre, with the fraction cut off: 72 dpi gives 2834.
    pbmi->biXPelsPerMeter = static_cast<int32_t>(static_cast<double>(xdpi) * 1000.0 / 25.4);
    pbmi->biYPelsPerMeter = static_cast<int32_t>(static_cast<double>(ydpi) * 1000.0 / 25.4);
    const uint32_t colours = depth > 0 && depth <= 8 ? 1u << depth : 0;
    pbmi->biClrUsed = colours;
    pbmi->biClrImportant = colours;
    return pbmi;
}

void write_bitmap_info(IMAGE* img, const tagBITMAP2* pbmi, GFile* f) {
    write_dword(BITMAP_INFO_LENGTH, f);
    write_dword(static_cast<uint32_t>(pbmi->biWidth), f);
    write_dword(static_cast<uint32_t>(pbmi->biHeight), f);
    write_word(pbmi->biPlanes, f);
    write_word(pbmi->biBitCount, f);
    write_dword(pbmi->biCompression, f);
    write_dword(pbmi->biSizeImage, f);
    write_dword(static_cast<uint32_t>(pbmi->biXPelsPerMeter), f);
    write_dword(static_cast<uint32_t>(pbmi->biYPelsPerMeter), f);
    write_dword(pbmi->biClrUsed, f);
    write_dword(pbmi->biClrImportant, f);
    // Above 8 bits the pixels carry their own colours and no palette follows, in step with
    // palcount being 0 in the geometry.
    if (pbmi->biBitCount > 8)
        return;
    const int entries = 1 << pbmi->biBitCount;
    for (int i = 0; i < entries; i++) {
        unsigned char rgb[3] = {0, 0, 0};
        image_colour(img->format, i, &rgb[0], &rgb[1], &rgb[2]);
        const unsigned char entry[4] = {rgb[2], rgb[1], rgb[0], 0};
        gfile_write(f, entry, sizeof entry);
    }
}

int write_metafile(GFile* f, IMAGE* img, CDSCBBOX devbbox, float xdpi, float ydpi,
                   const tagMFH* mf) {
    // The refusal is tested again before the first write, so a failure here leaves f untouched.
    if (img == nullptr || img->image == nullptr || metafile_refusal(img, devbbox) != nullptr)
        return -1;
    const Geometry g = geometry(img, devbbox);
    // Distance in bits from the start of a stored row to the left edge of the box: llx 5 is 5 bits
    // at depth 1, but 120 bits (15 bytes) at depth 24.
    const int bitoffset = devbbox.llx * g.depth;
    // The bitmap row is rounded up to 4 bytes and may be longer than the image's own row.
    size_t buffer = std::max<size_t>(img->raster, static_cast<size_t>(g.bytewidth));
    // image_to_24BGR converts the full image width, not just the box, so the buffer must hold 3
    // bytes for each of those pixels.
    if (g.depth == 24)
        buffer = std::max<size_t>(buffer, 3 * static_cast<size_t>(img->width));
    std::vector<unsigned char> row;
    try {
        row.assign(buffer, 0xFF);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    tagBITMAP2 bmi;
    // The palette length stays explicit (2^depth): libwmf misreads a palette of 0, "all".
    make_bmp_info(&bmi, img, xdpi, ydpi);
    // make_bmp_info described the whole image. Each band is only as wide as the box, and its
    // height is set in the loop below.
    bmi.biWidth = static_cast<int32_t>(g.wx);

    write_header(f, *mf);
    write_dword(WINDOW_RECORD_WORDS, f);
    write_word(META_SETWINDOWORG, f);
    write_word(0, f);
    write_word(0, f);
    write_dword(WINDOW_RECORD_WORDS, f);
    write_word(META_SETWINDOWEXT, f);
    // Metafile records store their parameters in reverse order, so the height comes before the
    // width, and the y values before the x values in the band records too.
    write_word(g.wy, f);
    write_word(g.wx, f);

    // A DIB with a positive height stores its bottom row first. Walking the image upwards
    // therefore gives the right order within each band as well as from band to band.
    const RowWalk walk = bottom_up(img, devbbox);
    const unsigned char* source = walk.first;
    const size_t bytewidth = static_cast<size_t>(g.bytewidth);
    const size_t activewidth = static_cast<size_t>(g.activewidth);
    uint32_t done = 0;
    while (done < g.wy) {
        const uint32_t rows = std::min(g.ny, g.wy - done);
        bmi.biHeight = static_cast<int32_t>(rows);
        write_dword(band_words(g, rows), f);
        write_word(META_STRETCHDIB, f);
        write_dword(SRCCOPY, f);
        write_word(0, f); // colours are RGB values
        // The source rectangle is the whole band. Its destination top is measured from the top of
        // the picture: 150 rows in bands of 64, 64 and 22 are placed at y 86, 22 and 0.
        const uint32_t params[] = {rows, g.wx, 0, 0, rows, g.wx, g.wy - rows - done, 0};
        for (uint32_t p : params)
            write_word(p, f);
        write_bitmap_info(img, &bmi, f);
        for (uint32_t r = 0; r < rows; r++, source += walk.step) {
            if (g.depth == 24)
                image_to_24BGR(img, row.data(), source);
            else
                memcpy(row.data(), source, img->raster);
            // Moves the left edge of the box to the first bit of the row. The whole stored row is
            // shifted, so pixels to the right of the box may still follow the active bytes.
            shift_bits(row.data(), static_cast<int>(img->raster), bitoffset);
            // The bytes that pad the row to a multiple of 4 are overwritten, so that neither
            // pixels beyond the box nor leftovers of the previous row reach the file.
            if (bytewidth > activewidth)
                std::fill(row.begin() + static_cast<long>(activewidth),
                          row.begin() + static_cast<long>(bytewidth), 0xFF);
            gfile_write(f, row.data(), bytewidth);
        }
        done += rows;
    }
    write_dword(EOF_RECORD_WORDS, f);
    write_word(0, f);
    return 0;
}

int make_eps_metafile(Doc* doc, IMAGE* img, CDSCBBOX devbbox, const CDSCBBOX* bbox,
                      const CDSCFBBOX* hires_bbox, float xdpi, float ydpi, int reverse,
                      const char* epsname) {
    if (doc->dsc == nullptr || img == nullptr)
        return -1;
    Tallix* app = doc->app;
    validate_devbbox(img, &devbbox);
    // metafile_init makes the same test but returns only -1; asking here first gives the reason
    // for the message.
    if (const char* why = metafile_refusal(img, devbbox)) {
        app_csmsgf(app, "Can't write a metafile preview of %d x %d pixels at %d bits a pixel: %s\n",
                   devbbox.urx - devbbox.llx, devbbox.ury - devbbox.lly, image_depth(img), why);
        return -1;
    }
    tagMFH mf;
    if (metafile_init(img, &devbbox, &mf) != 0)
        return -1;
    DosEpsRequest request;
    request.doc = doc;
    request.epsname = epsname;
    request.bbox = bbox;
    request.hires_bbox = hires_bbox;
    request.metafile = true;
    request.reverse = reverse != 0;
    request.open_failed = "Can't open output EPS file \"%s\"\n";
    // The header counts 16-bit words, while the section length is in bytes. write_metafile must
    // produce exactly this many.
    const uint64_t wmf_length = 2 * static_cast<uint64_t>(mf.size);
    return write_doseps(request,
                        doseps_known_section(wmf_length, [&](GFile* f, uint64_t, const char*) {
                            return write_metafile(f, img, devbbox, xdpi, ydpi, &mf);
                        }));
}
