// Area-averaging down-scaler for previews and the CMYK merge of DCS composites.
#include <algorithm>
#include <cstring>

#include "image/alloc.h"
#include "image/image.h"

namespace {

// Works on pixel buffers through two independent entry points. image_merge_cmyk adds a grey layer
// to a CMYK picture as weighted ink, pairing rows from the top whatever order each buffer stores
// them in. image_down_scale averages source pixels by area, counted in sixteenths: build_scale
// finds where each output pixel ends along both axes, a row summer folds one source row
// horizontally into sum1, those rows are weighted vertically into sumn, and write_row divides by
// the total weight. Both check layouts and row lengths before touching a pixel and return -1 when
// they refuse.
int rows_top_first_index(const IMAGE* img, uint32_t y) {
    return static_cast<int>((img->format & IMAGE_BOTTOMFIRST) ? img->height - 1 - y : y);
}

} // namespace

// The layer's grey counts as light, so its ink is 255 minus the value, and each factor says how
// much of that ink the matching component receives. With d[k] at 100, a layer value of 55 and a
// factor of 0.5, the ink is 200 and the component becomes 200. The picture is changed in place, so
// merging a layer twice adds its ink twice.
int image_merge_cmyk(IMAGE* img, const IMAGE* layer, float cyan, float magenta, float yellow,
                     float black) {
    if (!img || !layer || !img->image || !layer->image)
        return -1;
    if ((img->format & (IMAGE_COLOUR_MASK | IMAGE_DEPTH_MASK | IMAGE_LITTLEENDIAN)) !=
        (IMAGE_CMYK | IMAGE_DEPTH_8))
        return -1;
    if ((layer->format & (IMAGE_COLOUR_MASK | IMAGE_DEPTH_MASK)) != (IMAGE_GREY | IMAGE_DEPTH_8))
        return -1;
    if (img->width != layer->width || img->height != layer->height)
        return -1;
    // Rows shorter than their pixels would make the walk leave the buffers.
    if (img->raster < static_cast<uint64_t>(img->width) * 4 || layer->raster < layer->width)
        return -1;
    const float factor[4] = {cyan, magenta, yellow, black};
    for (uint32_t y = 0; y < img->height; y++) {
        unsigned char* d =
            img->image + static_cast<size_t>(rows_top_first_index(img, y)) * img->raster;
        const unsigned char* s =
            layer->image + static_cast<size_t>(rows_top_first_index(layer, y)) * layer->raster;
        for (uint32_t x = 0; x < img->width; x++, d += 4) {
            const float ink = static_cast<float>(255 - s[x]);
            for (int k = 0; k < 4; k++) {
                float sum = static_cast<float>(d[k]) + ink * factor[k];
                // A negative factor could take the sum below zero, which no byte can hold.
                d[k] = sum > 255.0f ? 255 : sum < 0.0f ? 0 : static_cast<unsigned char>(sum);
            }
        }
    }
    return 0;
}

namespace {

// One entry per output pixel, used for columns and rows alike. frac stays within 1 to 16, and the
// remaining 16 - frac sixteenths of pixel end open the next output pixel.
struct ScalePixel {
    uint32_t end;  // last source pixel contributing to this output pixel
    uint32_t frac; // sixteenths of that pixel inside this output pixel
};

// Components read from a source pixel, or -1.
int source_components(uint32_t format) {
    const uint32_t depth = format & IMAGE_DEPTH_MASK;
    const uint32_t alpha = format & IMAGE_ALPHA_MASK;
    switch (format & IMAGE_COLOUR_MASK) {
    case IMAGE_NATIVE:
        return depth == IMAGE_DEPTH_1 ? 1 : -1;
    case IMAGE_GREY:
        return (depth == IMAGE_DEPTH_1 || depth == IMAGE_DEPTH_8) ? 1 : -1;
    case IMAGE_RGB:
        if (depth != IMAGE_DEPTH_8)
            return -1;
        // A format flagged with both a first and a last extra component gives 5, which
        // image_down_scale refuses because no destination has more than 4. That keeps the
        // four-entry pixel buffer in sum_row large enough.
        return 3 + ((alpha & (IMAGE_ALPHA_FIRST | IMAGE_UNUSED_FIRST)) ? 1 : 0) +
               ((alpha & (IMAGE_ALPHA_LAST | IMAGE_UNUSED_LAST)) ? 1 : 0);
    case IMAGE_CMYK:
        return depth == IMAGE_DEPTH_8 ? 4 : -1;
    default:
        return -1;
    }
}

int dest_components(uint32_t format) {
    if ((format & IMAGE_DEPTH_MASK) != IMAGE_DEPTH_8)
        return -1;
    switch (format & IMAGE_COLOUR_MASK) {
    case IMAGE_GREY:
        return 1;
    case IMAGE_RGB:
        return (format & IMAGE_ALPHA_MASK) ? 4 : 3;
    case IMAGE_CMYK:
        return 4;
    default:
        return -1;
    }
}

// Output pixel o ends at (o + 1) * 16 * n_in / n_out sixteenths. For 10 pixels into 4 the ends
// fall at 40, 80, 120 and 160, giving end/frac pairs 2/8, 4/16, 7/8 and 9/16. n_out must lie
// between 1 and n_in: then end grows by at least one per entry and a source pixel is shared by at
// most two output pixels, which the row summers depend on.
void build_scale(ScalePixel* sp, uint32_t n_out, uint32_t n_in) {
    for (uint32_t o = 0; o < n_out; o++) {
        uint64_t pos = (static_cast<uint64_t>(o) + 1) * 16 * n_in / n_out;
        sp[o].end = static_cast<uint32_t>(pos / 16);
        sp[o].frac = static_cast<uint32_t>(pos % 16);
        // An end falling exactly between two pixels is recorded as the whole of the pixel before
        // it. Otherwise the last entry would name a pixel past the row, such as pixel 10 of a
        // 10-pixel row.
        if (sp[o].frac == 0) {
            sp[o].end = static_cast<uint32_t>(pos / 16 - 1);
            sp[o].frac = 16;
        }
    }
}

// Component values of source row at pixel x into v.
inline void read_pixel(uint32_t format, int ncomp, const unsigned char* row, uint32_t x,
                       unsigned* v) {
    if ((format & IMAGE_DEPTH_MASK) == IMAGE_DEPTH_1) {
        // The leftmost pixel is the top bit of its byte. A set bit gives 0 for IMAGE_NATIVE but
        // 255 for IMAGE_GREY.
        unsigned bit = (row[x >> 3] >> (7 - (x & 7))) & 1;
        bool native = (format & IMAGE_COLOUR_MASK) == IMAGE_NATIVE;
        v[0] = (bit != 0) == native ? 0 : 255;
        return;
    }
    const unsigned char* p = row + static_cast<size_t>(x) * ncomp;
    for (int k = 0; k < ncomp; k++)
        v[k] = p[k];
}

// Sums one source row into sum1, one entry per component of each output pixel, for any source.
void sum_row(uint32_t format, int ncomp, const unsigned char* row, uint32_t width_in,
             uint32_t width_out, const ScalePixel* spx, uint64_t* sum1) {
    unsigned v[4] = {};
    // Clearing the first output pixel is enough: each later one is started by the assignment
    // below, which overwrites what the previous row left there.
    std::fill(sum1, sum1 + ncomp, 0);
    uint32_t xo = 0;
    for (uint32_t xi = 0; xi < width_in && xo < width_out; xi++) {
        read_pixel(format, ncomp, row, xi, v);
        uint64_t* s = sum1 + static_cast<size_t>(xo) * ncomp;
        const ScalePixel& p = spx[xo];
        for (int k = 0; k < ncomp; k++) {
            if (xi < p.end) {
                s[k] += 16ull * v[k];
            } else {
                s[k] += static_cast<uint64_t>(p.frac) * v[k];
                // The last output pixel has no successor, and storing a remainder for it would run
                // past the end of sum1.
                if (xo + 1 < width_out)
                    s[ncomp + k] = static_cast<uint64_t>(16 - p.frac) * v[k];
            }
        }
        if (xi == p.end)
            xo++;
    }
}

// The same sums for 8-bit sources of NC components, the usual case (a rendered RGB page),
// output pixel by output pixel: the pixels wholly inside it, then the one it shares with the
// next. The sums and their order are those of sum_row.
template <int NC>
void sum_row8(const unsigned char* row, uint32_t width_out, const ScalePixel* spx, uint64_t* sum1) {
    uint64_t carry[NC] = {};
    uint32_t xi = 0;
    for (uint32_t xo = 0; xo < width_out; xo++) {
        const ScalePixel& p = spx[xo];
        uint64_t acc[NC];
        for (int k = 0; k < NC; k++)
            acc[k] = carry[k];
        for (; xi < p.end; xi++) {
            const unsigned char* px = row + static_cast<size_t>(xi) * NC;
            for (int k = 0; k < NC; k++)
                acc[k] += 16ull * px[k];
        }
        // xi equals p.end here, because each end lies beyond the one before; the last is width_in
        // - 1, so the read stays inside the row.
        const unsigned char* px = row + static_cast<size_t>(xi) * NC;
        for (int k = 0; k < NC; k++) {
            sum1[static_cast<size_t>(xo) * NC + k] = acc[k] + static_cast<uint64_t>(p.frac) * px[k];
            carry[k] = static_cast<uint64_t>(16 - p.frac) * px[k];
        }
        xi++;
    }
}

void write_row(const IMAGE* newimg, uint32_t yo, uint32_t width_out, int ncomp_in, int ncomp_out,
               const uint64_t* sumn, uint64_t maxval) {
    unsigned char* d = newimg->image + static_cast<size_t>(yo) * newimg->raster;
    const uint32_t alpha = newimg->format & IMAGE_ALPHA_MASK;
    for (uint32_t xo = 0; xo < width_out; xo++) {
        for (int k = 0; k < ncomp_in; k++) {
            // maxval is rounded down on each axis, so a pixel can gather slightly more weight than
            // it. 10 columns into 3 get weights 53, 53 and 54 against a divisor of 53, and 255 in
            // the third would come out as 259 without the clamp.
            uint64_t v = sumn[static_cast<size_t>(xo) * ncomp_in + k] / maxval;
            auto byte = static_cast<unsigned char>(v > 255 ? 255 : v);
            if (ncomp_in == ncomp_out) {
                *d++ = byte;
                continue;
            }
            for (int j = 0; j < ncomp_out; j++) {
                bool unused = (j == 0 && alpha == IMAGE_UNUSED_FIRST) ||
                              (j == ncomp_out - 1 && alpha == IMAGE_UNUSED_LAST);
                *d++ = unused ? 0 : byte;
            }
        }
    }
}

} // namespace

int image_down_scale(IMAGE* newimg, const IMAGE* oldimg) {
    if (!newimg || !oldimg || !newimg->image || !oldimg->image)
        return -1;
    const int ncomp_in = source_components(oldimg->format);
    const int ncomp_out = dest_components(newimg->format);
    // Components are matched by position and never converted, so the counts must agree unless a
    // single grey value is to be repeated across the output pixel.
    if (ncomp_in < 0 || ncomp_out < 0 || ncomp_in > ncomp_out ||
        (ncomp_in != ncomp_out && ncomp_in != 1))
        return -1;
    // Four-component RGB and CMYK would pass the count test, and so would grey into CMYK, where
    // light would be stored as ink.
    const bool cmyk_in = (oldimg->format & IMAGE_COLOUR_MASK) == IMAGE_CMYK;
    const bool cmyk_out = (newimg->format & IMAGE_COLOUR_MASK) == IMAGE_CMYK;
    if (cmyk_in != cmyk_out)
        return -1;
    // Empty images would divide by zero below.
    if (oldimg->width == 0 || oldimg->height == 0 || newimg->width == 0 || newimg->height == 0)
        return -1;
    const uint32_t width_in = oldimg->width, height_in = oldimg->height;
    // A destination larger than the source is not enlarged into: only its first width_out columns
    // and height_out rows are written. The cap also keeps to build_scale's limit on n_out.
    const uint32_t width_out = std::min(newimg->width, width_in);
    const uint32_t height_out = std::min(newimg->height, height_in);
    // Rows must hold the pixels walked over, or the walk would leave the buffers.
    const uint64_t in_row = (oldimg->format & IMAGE_DEPTH_MASK) == IMAGE_DEPTH_1
                                ? (static_cast<uint64_t>(width_in) + 7) / 8
                                : static_cast<uint64_t>(width_in) * ncomp_in;
    if (oldimg->raster < in_row || newimg->raster < static_cast<uint64_t>(width_out) * ncomp_out)
        return -1;
    // The weight of one output pixel's area. 10 by 10 into 4 by 4 gives 40 * 40 = 1600, so a solid
    // 200 sums to 320000 and divides back to 200.
    const uint64_t maxval = (16ull * width_in / width_out) * (16ull * height_in / height_out);

    auto spx = alloc_array<ScalePixel>(width_out);
    auto spy = alloc_array<ScalePixel>(height_out);
    const size_t nsum = static_cast<size_t>(width_out) * ncomp_in;
    // 64-bit sums: 32 bits wrap once the scale factors multiply to more than 65536.
    auto sum1 = alloc_array<uint64_t>(nsum);
    // The first output row is added to sumn without clearing it, so this array has to start at
    // zero.
    auto sumn = alloc_array<uint64_t>(nsum);
    if (!spx || !spy || !sum1 || !sumn)
        return -1;
    build_scale(spx.get(), width_out, width_in);
    build_scale(spy.get(), height_out, height_in);

    const bool eight_bit = (oldimg->format & IMAGE_DEPTH_MASK) == IMAGE_DEPTH_8;
    uint32_t yo = 0;
    // Rows are read and written in storage order without consulting IMAGE_BOTTOMFIRST, so both
    // images are taken to run the same way.
    for (uint32_t yi = 0; yi < height_in && yo < height_out; yi++) {
        const unsigned char* row = oldimg->image + static_cast<size_t>(yi) * oldimg->raster;
        if (eight_bit && ncomp_in == 3)
            sum_row8<3>(row, width_out, spx.get(), sum1.get());
        else if (eight_bit && ncomp_in == 4)
            sum_row8<4>(row, width_out, spx.get(), sum1.get());
        else if (eight_bit && ncomp_in == 1)
            sum_row8<1>(row, width_out, spx.get(), sum1.get());
        else
            sum_row(oldimg->format, ncomp_in, row, width_in, width_out, spx.get(), sum1.get());
        const ScalePixel& q = spy[yo];
        if (yi < q.end) {
            for (size_t i = 0; i < nsum; i++)
                sumn[i] += 16 * sum1[i];
        } else {
            for (size_t i = 0; i < nsum; i++)
                sumn[i] += q.frac * sum1[i];
            write_row(newimg, yo, width_out, ncomp_in, ncomp_out, sumn.get(), maxval);
            yo++;
            // q still describes the row just written although yo has moved on. The rest of this
            // source row replaces the finished sums and opens the next output row.
            if (yo < height_out)
                for (size_t i = 0; i < nsum; i++)
                    sumn[i] = (16 - q.frac) * sum1[i];
        }
    }
    return 0;
}
