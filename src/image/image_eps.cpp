// PostScript image writer: streams an IMAGE a row at a time into a level 2 image dictionary.
#include "image/image_eps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "image/alloc.h"
#include "image/lzw.h"

// Writes pictures to a GFile as single-page EPS: the page header and image dictionary as
// PostScript text, then the pixel data as hex or ASCII85. For a raster, the layout is chosen
// first, then the header, then each row from the top down is converted if needed, gathered,
// optionally compressed and passed to TextOut. For a JPEG, the coded bytes go through TextOut
// unchanged and the printer decodes them. The header, the gathering and the compression all depend
// on the same layout and must agree. Bytes that do not fill an ASCII85 group wait in the caller's
// buffer until more arrive or the text is finished.
int a85write(char* line, unsigned char* buf, int count) {
    if (count <= 0)
        return 0;
    // A short tail is padded in place, so buf must have room for four bytes whatever count is.
    if (count < 4)
        std::memset(buf + count, 0, static_cast<size_t>(4 - count));
    uint32_t value = (static_cast<uint32_t>(buf[0]) << 24) | (static_cast<uint32_t>(buf[1]) << 16) |
                     (static_cast<uint32_t>(buf[2]) << 8) | buf[3];
    // Only a full group may shrink to 'z'. A short group of zeros keeps its digits, because their
    // number tells the decoder how many bytes to give back: two zero bytes become "!!!".
    if (count == 4 && value == 0) {
        line[0] = 'z';
        return 1;
    }
    char digits[5];
    // Remainders come out lowest digit first, so the array is filled from its end.
    for (int i = 4; i >= 0; i--) {
        digits[i] = static_cast<char>(value % 85 + '!');
        value /= 85;
    }
    // A group of count bytes needs count + 1 digits: the single byte 0x4D is padded to 0x4D000000,
    // whose first two digits 24 and 63 are written as "9`".
    std::memcpy(line, digits, static_cast<size_t>(count + 1));
    return count + 1;
}

namespace {

struct LzwFree {
    void operator()(lzw_state* s) const { lzw_free(s); }
};

// How a row looks once it is ready for output. For images with convert set, bits and compwidth
// describe the converted row, not the stored one.
struct EpsLayout {
    int bits = 8; // bits per component
    int ncomp = 1;
    size_t compwidth = 0; // packed bytes of one component's row
    bool convert = false; // rows go through image_to_24RGB first
    bool reverse = false; // stored B,G,R: emit R,G,B
    bool invert = false;  // native 1-bit: 1 = black
};

// Fills l from the format word, or returns false for layouts that cannot be written. It relies on
// l still holding its defaults, since flags are only ever switched on here.
bool choose_eps_layout(const IMAGE* img, EpsLayout* l) {
    const uint32_t depth = img->format & IMAGE_DEPTH_MASK;
    const size_t w = img->width;
    if (depth == IMAGE_DEPTH_1) {
        l->bits = 1;
        // Rounds up to whole bytes: 10 pixels take 2 bytes.
        l->compwidth = (w + 7) / 8;
    } else if (depth == IMAGE_DEPTH_4) {
        l->bits = 4;
        l->compwidth = (w + 1) / 2;
    } else if (depth == IMAGE_DEPTH_8) {
        l->bits = 8;
        l->compwidth = w;
    } else {
        return false;
    }
    switch (img->format & IMAGE_COLOUR_MASK) {
    case IMAGE_CMYK:
        // Components are whole bytes only: packed multi-component rows have no layout here.
        if (l->bits != 8)
            return false;
        l->ncomp = 4;
        break;
    case IMAGE_RGB:
        if (l->bits != 8)
            return false;
        l->ncomp = 3;
        // The converter drops the extra byte and already delivers R,G,B, so reverse stays clear;
        // setting both would swap the colours back.
        if (img->format & IMAGE_ALPHA_MASK)
            l->convert = true;
        else
            l->reverse = (img->format & IMAGE_LITTLEENDIAN) != 0;
        break;
    case IMAGE_GREY:
        l->ncomp = 1;
        break;
    case IMAGE_NATIVE:
        // One-bit native rows stay packed and are turned round by the Decode array alone; deeper
        // native pixels are palette indices and must be expanded to RGB.
        if (l->bits == 1) {
            l->ncomp = 1;
            l->invert = true;
        } else {
            l->ncomp = 3;
            l->convert = true;
        }
        break;
    default:
        return false;
    }
    // The converter emits one byte per component, so the packed sizes set above no longer hold: a
    // 4-bit row of 5 pixels had 3 bytes but becomes 3 components of 5 bytes.
    if (l->convert) {
        l->bits = 8;
        l->compwidth = w;
    }
    return true;
}

// Text lines of the data, 70 (hex) or 70 to 74 (ASCII85) characters long.
struct TextOut {
    GFile* f;
    bool a85;
    char line[96];
    int len = 0;
    // Called after each group or hex pair, so a line never breaks inside one. At most 69
    // characters are waiting when a group of up to 5 is added, which keeps line within its 96
    // bytes.
    void end_line_if_full() {
        if (len > 69) {
            line[len++] = '\n';
            gfile_write(f, line, static_cast<size_t>(len));
            len = 0;
        }
    }
    // Encodes from buf; returns the bytes left over (ASCII85 groups wait for four bytes).
    size_t encode(unsigned char* buf, size_t count) {
        static const char hex[] = "0123456789abcdef";
        size_t i = 0;
        if (a85) {
            for (; count - i >= 4; i += 4) {
                len += a85write(line + len, buf + i, 4);
                end_line_if_full();
            }
        } else {
            for (; i < count; i++) {
                line[len++] = hex[buf[i] >> 4];
                line[len++] = hex[buf[i] & 15];
                end_line_if_full();
            }
        }
        // The rest moves to the front so that the caller can append new bytes at buf + result and
        // complete the group. At most 3 bytes remain for ASCII85 and none for hex.
        std::memmove(buf, buf + i, count - i);
        return count - i;
    }
    // Writes the short last group and the end-of-data mark. Hex ignores count because encode
    // leaves nothing behind in that mode.
    void finish(unsigned char* buf, size_t count) {
        if (a85) {
            len += a85write(line + len, buf, static_cast<int>(count));
            line[len++] = '~';
            line[len++] = '>';
        } else {
            line[len++] = '>';
        }
        line[len++] = '\n';
        gfile_write(f, line, static_cast<size_t>(len));
        len = 0;
    }
};

// The header comments, the page and the picture's square mapped onto the box; level is the
// language level the page needs when it is above 2 (0: not said).
void write_page_start(GFile* f, const int box[4], const float fbox[4], int ncomp, int level) {
    char s[256];
    auto put = [f](const char* t) { gfile_puts(f, t); };
    put("%!PS-Adobe-3.0 EPSF-3.0\n");
    std::snprintf(s, sizeof s, "%%%%BoundingBox: %d %d %d %d\n", box[0], box[1], box[2], box[3]);
    put(s);
    // An empty or reversed fractional box counts as not given, and the integer box then places the
    // picture.
    const bool fine = fbox[0] < fbox[2] && fbox[1] < fbox[3];
    if (fine) {
        std::snprintf(s, sizeof s, "%%%%HiResBoundingBox: %g %g %g %g\n", double(fbox[0]),
                      double(fbox[1]), double(fbox[2]), double(fbox[3]));
        put(s);
    }
    if (level) {
        std::snprintf(s, sizeof s, "%%%%LanguageLevel: %d\n", level);
        put(s);
    }
    put("%%Pages: 1\n%%EndComments\n%%Page: 1 1\ngsave\n");
    if (fine) {
        // Moves the origin to the lower left corner and makes the box one unit wide and high: 10.5
        // to 110.5 gives a translate of 10.5 and a scale of 100. The gsave before it is undone by
        // the grestore each caller writes last.
        std::snprintf(s, sizeof s, "%g %g translate\n%g %g scale\n", double(fbox[0]),
                      double(fbox[1]), double(fbox[2] - fbox[0]), double(fbox[3] - fbox[1]));
    } else {
        std::snprintf(s, sizeof s, "%d %d translate\n%d %d scale\n", box[0], box[1],
                      box[2] - box[0], box[3] - box[1]);
    }
    put(s);
    put(ncomp == 1   ? "/DeviceGray setcolorspace\n"
        : ncomp == 3 ? "/DeviceRGB setcolorspace\n"
                     : "/DeviceCMYK setcolorspace\n");
}

void write_header(GFile* f, const EpsLayout& l, const IMAGE* img, const int box[4],
                  const float fbox[4], bool use_a85, int compress, bool separate) {
    char s[256];
    auto put = [f](const char* t) { gfile_puts(f, t); };
    write_page_start(f, box, fbox, l.ncomp, 0);
    const char* decode_filter = use_a85 ? "/ASCII85Decode filter" : "/ASCIIHexDecode filter";
    const char* comp_filter = compress == 2 ? "/LZWDecode filter" : "/RunLengthDecode filter";
    // With separate planes all components read in turn from one shared decoded stream, so it is
    // named once. Each string holds width bytes, exactly one plane of one row, as multi-component
    // data is always 8 bits deep here.
    if (separate) {
        std::snprintf(s, sizeof s, "/infile currentfile %s %s def\n", decode_filter, comp_filter);
        put(s);
        for (int i = 0; i < l.ncomp; i++) {
            std::snprintf(s, sizeof s, "/str%d %u string def\n", i, img->width);
            put(s);
        }
    }
    std::snprintf(s, sizeof s,
                  "<<\n /ImageType 1\n /Width %u\n /Height %u\n /BitsPerComponent %d\n", img->width,
                  img->height, l.bits);
    put(s);
    put(" /Decode [ ");
    for (int i = 0; i < l.ncomp; i++)
        put(l.invert ? "1 0 " : "0 1 ");
    put("]\n");
    // Maps the unit square to pixels with row 0 on top: y = 1 gives -height + height = 0, and y =
    // 0 gives height. Rows must therefore be sent top first. The height is cast before negation so
    // that the sign survives.
    std::snprintf(s, sizeof s, " /ImageMatrix [%u 0 0 %d 0 %u]\n", img->width,
                  -static_cast<int>(img->height), img->height);
    put(s);
    if (separate) {
        put(" /MultipleDataSources true\n /DataSource [\n");
        for (int i = 0; i < l.ncomp; i++) {
            std::snprintf(s, sizeof s, "  {infile str%d readstring pop}\n", i);
            put(s);
        }
        put(" ]\n");
    } else {
        std::snprintf(s, sizeof s, " /DataSource currentfile %s\n", decode_filter);
        put(s);
        if (compress)
            put(compress == 2 ? " /LZWDecode filter\n" : " /RunLengthDecode filter\n");
    }
    // The data has to follow this line directly, since currentfile reads on from here.
    put(">>\nimage\n");
}

// One row of picture-order input bytes: planes when separate, else pixels.
void gather_row(const EpsLayout& l, const unsigned char* src, unsigned char* dst, bool separate,
                size_t width) {
    // Single-component rows may be packed below a byte, so they are copied whole instead of pixel
    // by pixel.
    if (l.ncomp == 1) {
        std::memcpy(dst, src, l.compwidth);
        return;
    }
    const int n = l.ncomp;
    for (size_t x = 0; x < width; x++) {
        for (int k = 0; k < n; k++) {
            // For B,G,R storage, output component 0 is taken from byte 2 and component 2 from byte
            // 0.
            const int from = l.reverse ? n - 1 - k : k;
            const unsigned char v = src[x * n + static_cast<size_t>(from)];
            // Two pixels RGB RGB become RR GG BB when separate, matching the order in which the
            // header's strings are filled.
            if (separate)
                dst[static_cast<size_t>(k) * width + x] = v;
            else
                dst[x * n + static_cast<size_t>(k)] = v;
        }
    }
}

} // namespace

// Returns 0, or -1 for an image or layout it cannot write or when a buffer cannot be obtained. All
// those checks come before write_header, so -1 means that nothing has been written to f.
int image_to_eps(GFile* f, const IMAGE* img, int llx, int lly, int urx, int ury, float fllx,
                 float flly, float furx, float fury, int use_a85, int compress) {
    if (!img || !img->image)
        return -1;
    EpsLayout l;
    if (!choose_eps_layout(img, &l))
        return -1;
    // Levels outside 0..2 write plain data, so the filters named must say the same.
    if (compress != 1 && compress != 2)
        compress = 0;
    const bool separate = l.ncomp > 1 && compress != 0;
    const size_t rowbytes = l.compwidth * static_cast<size_t>(l.ncomp);
    // Room for the row, its PackBits growth and the ASCII85 carry-over. LZW output that does
    // not fit is drained to text and compression goes on, so no input is ever dropped.
    // LZW gets a little more so that the end of the stream always fits after a drain.
    const size_t outsize = rowbytes * 5 / 4 + 4 + (compress == 2 ? 16 : 0);
    auto inrow = alloc_bytes(rowbytes);
    auto outbuf = alloc_bytes(outsize);
    std::unique_ptr<unsigned char[]> convrow;
    if (l.convert)
        convrow = alloc_bytes(rowbytes);
    std::unique_ptr<lzw_state, LzwFree> lzw;
    if (compress == 2)
        lzw.reset(lzw_new());
    if (!inrow || !outbuf || (l.convert && !convrow) || (compress == 2 && !lzw))
        return -1;

    const int box[4] = {llx, lly, urx, ury};
    const float fbox[4] = {fllx, flly, furx, fury};
    write_header(f, l, img, box, fbox, use_a85 != 0, compress, separate);

    TextOut text{f, use_a85 != 0, {}, 0};
    unsigned char* out = outbuf.get();
    size_t pending = 0;
    const bool bottom = (img->format & IMAGE_BOTTOMFIRST) != 0;
    // Feeds one piece of the single LZW stream that spans all rows. inlen and outlen go in as the
    // bytes available and the room left, and come back as bytes consumed and produced; draining to
    // text after each call makes room for the rest. The body runs at least once, which the closing
    // call with no data depends on.
    auto lzw_feed = [&](const unsigned char* data, size_t count) {
        int left = static_cast<int>(count);
        do {
            int inlen = left;
            int outlen = static_cast<int>(outsize - pending);
            lzw_compress(lzw.get(), data, &inlen, out + pending, &outlen);
            data += inlen;
            left -= inlen;
            pending = text.encode(out, pending + static_cast<size_t>(outlen));
        } while (left > 0);
    };
    for (uint32_t y = 0; y < img->height; y++) {
        // Bottom-first storage is read backwards: with 3 rows, output row 0 is stored row 2.
        const uint32_t stored = bottom ? img->height - 1 - y : y;
        const unsigned char* src = img->image + static_cast<size_t>(stored) * img->raster;
        if (l.convert) {
            image_to_24RGB(img, convrow.get(), src);
            src = convrow.get();
        }
        gather_row(l, src, inrow.get(), separate, img->width);
        if (compress == 1) {
            // Each row is packed on its own, behind the up to 3 bytes still waiting for their
            // ASCII85 group.
            pending += static_cast<size_t>(
                packbits(out + pending, inrow.get(), static_cast<int>(rowbytes)));
            pending = text.encode(out, pending);
        } else if (compress == 2) {
            lzw_feed(inrow.get(), rowbytes);
        } else {
            std::memcpy(out + pending, inrow.get(), rowbytes);
            pending = text.encode(out, pending + rowbytes);
        }
    }
    // The end of the LZW stream must be in the buffer before finish writes the last group and the
    // end mark.
    if (compress == 2)
        lzw_feed(nullptr, 0);
    text.finish(out, pending);
    gfile_puts(f, "grestore\nshowpage\n%%Trailer\n%%EOF\n");
    return 0;
}

// Wraps already coded JPEG data without decoding it, so width, height and components in the record
// must match the data. Returns -1 before writing anything if one of them is unusable or the data
// is empty.
int dct_to_eps(GFile* f, const DCT_IMAGE& dct, const EPS_PAGE& page, int use_a85) {
    if (dct.data.empty() || !dct.width || !dct.height ||
        (dct.components != 1 && dct.components != 3 && dct.components != 4))
        return -1;
    const int box[4] = {page.llx, page.lly, page.urx, page.ury};
    const float fbox[4] = {page.fllx, page.flly, page.furx, page.fury};
    // Progressive coding came with language level 3.
    write_page_start(f, box, fbox, dct.components, dct.progressive ? 3 : 0);
    char s[256];
    auto put = [f](const char* t) { gfile_puts(f, t); };
    const char* ascii = use_a85 ? "/ASCII85Decode" : "/ASCIIHexDecode";
    // The text filter is named so that it can be read to its end after the image: bytes after
    // the picture's end marker must not be taken for PostScript. The procedure is scanned whole
    // before it runs, so the data starts right after the line that calls it.
    std::snprintf(s, sizeof s, "1 dict begin\n/jpegdata currentfile %s filter def\n{\n<<\n", ascii);
    put(s);
    std::snprintf(s, sizeof s, " /ImageType 1\n /Width %u\n /Height %u\n /BitsPerComponent 8\n",
                  dct.width, dct.height);
    put(s);
    put(" /Decode [ ");
    // Inverted samples are corrected by the Decode array, as the coded bytes cannot be changed
    // here.
    for (int i = 0; i < dct.components; i++)
        put(dct.inverted ? "1 0 " : "0 1 ");
    put("]\n");
    std::snprintf(s, sizeof s, " /ImageMatrix [%u 0 0 %d 0 %u]\n", dct.width,
                  -static_cast<int>(dct.height), dct.height);
    put(s);
    put(" /DataSource jpegdata /DCTDecode filter\n>>\nimage\njpegdata flushfile\n} exec\n");
    TextOut text{f, use_a85 != 0, {}, 0};
    // Up to 3 bytes carried over plus 4096 new ones fit, and the last short group still has room
    // for its padding.
    unsigned char chunk[4096 + 4];
    size_t pending = 0;
    for (size_t at = 0; at < dct.data.size();) {
        const size_t n = std::min<size_t>(4096, dct.data.size() - at);
        std::memcpy(chunk + pending, dct.data.data() + at, n);
        at += n;
        pending = text.encode(chunk, pending + n);
    }
    text.finish(chunk, pending);
    // The end closes the dictionary opened for jpegdata, and grestore then matches the gsave of
    // write_page_start.
    gfile_puts(f, "end\ngrestore\nshowpage\n%%Trailer\n%%EOF\n");
    return 0;
}
