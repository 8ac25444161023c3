// PostScript image writer and its encoders: the exact text for small cases, and Ghostscript
// decoding what they wrote back to the same bytes and pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "bitmap/bitmap_read.h"
#include "image/image.h"
#include "image/image_eps.h"
#include "image/lzw.h"
#include "raster_helpers.h"

namespace {

using namespace raster_test;
using Bytes = std::vector<unsigned char>;

// The standard PackBits decoder, kept apart from the encoder.
Bytes unpackbits(const Bytes& in) {
    // Every packet opens with a signed count n. From 0 to 127 it announces n + 1 literal bytes,
    // from -1 to -127 it repeats the next byte 1 - n times, and -128 is a no-op without data. The
    // input must consist of whole packets.
    Bytes out;
    for (size_t i = 0; i < in.size();) {
        // The signed cast matters: 0xFE has to read as -2, which means three copies, and not as
        // 254 literals.
        const int n = static_cast<signed char>(in[i++]);
        if (n >= 0) {
            out.insert(out.end(), in.begin() + static_cast<long>(i),
                       in.begin() + static_cast<long>(i) + n + 1);
            i += static_cast<size_t>(n) + 1;
        } else if (n != -128) {
            // 1 - n maps -1 to two copies and -127 to 128, the longest run one packet can hold.
            out.insert(out.end(), static_cast<size_t>(1 - n), in[i++]);
        }
    }
    return out;
}

// Sizes the buffer for the worst case, one count byte per 128 literals and one more for a partial
// packet: 700 bytes give 700 + 5 + 1 = 706. packbits returns the length it wrote, and the vector
// is cut to that so that tests can compare it whole.
Bytes pack(const Bytes& raw) {
    Bytes comp(raw.size() + raw.size() / 128 + 1);
    comp.resize(
        static_cast<size_t>(packbits(comp.data(), raw.data(), static_cast<int>(raw.size()))));
    return comp;
}

// Pins down where the encoder switches packets. A pair inside literals stays literal (A B B C
// becomes one packet of four), while three equal bytes break out into a run, 0xFE being -2. A pair
// at the start does become a run. Runs are split at 128 bytes, so 130 equal bytes give 0x81 for
// 128 and 0xFF for the last two.
TEST(PackBits, KnownPackets) {
    const unsigned char A = 'A', B = 'B', C = 'C';
    const struct {
        Bytes raw, packed;
    } cases[] = {
        {{A}, {0x00, A}},
        {{A, A, B}, {0xFF, A, 0x00, B}},
        {{A, B, B, C}, {0x03, A, B, B, C}},
        {{A, B, B, B, C}, {0x00, A, 0xFE, B, 0x00, C}},
        {Bytes(130, 'x'), {0x81, 'x', 0xFF, 'x'}},
        {Bytes(128, 'x'), {0x81, 'x'}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pack(c.raw), c.packed);
}

// The fixed seed repeats the same 400 inputs on each run, so a trial number from a failure message
// identifies its data. Odd trials use one to four symbols, even trials use the full byte range,
// which is mostly literals.
TEST(PackBits, RoundTripsAndStaysWithinBound) {
    std::mt19937 rng(3);
    for (int trial = 0; trial < 400; trial++) {
        // Lengths run from 1 to 700, enough to cross the 128-byte packet limit several times; the
        // empty input does not occur.
        Bytes raw(1 + rng() % 700);
        const unsigned alphabet = 1 + rng() % 4; // few symbols: many short runs
        for (auto& b : raw)
            b = static_cast<unsigned char>(trial % 2 ? rng() % alphabet : rng());
        const Bytes packed = pack(raw);
        // pack allocates exactly this many bytes, so a larger result would mean that packbits had
        // written past the buffer.
        EXPECT_LE(packed.size(), raw.size() + raw.size() / 128 + 1);
        ASSERT_EQ(unpackbits(packed), raw) << "trial " << trial;
    }
}

// A full group of four bytes gives five characters, or the short form z when all are zero. A
// partial group of n bytes gives n + 1 characters and may not use z, so one zero byte is "!!". For
// 0xFFFFFFFF the base-85 digits are 82, 23, 54, 12, 0, and adding 33 to each yields s8W-!.
TEST(Ascii85, Groups) {
    const struct {
        Bytes in;
        int count;
        std::string out;
    } cases[] = {
        {{0, 0, 0, 0}, 4, "z"},
        {{0, 0, 0, 0}, 0, ""},
        {{0, 0, 0, 0}, 1, "!!"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 4, "s8W-!"},
        {{'M', 'a', 'n', ' '}, 4, "9jqo^"},
        {{'M', 'a', 9, 9}, 2, "9jn"},
    };
    for (const auto& c : cases) {
        // a85write clears the unused tail of the group in place, so it works on a copy and the
        // table stays as written.
        Bytes buf = c.in;
        char line[8] = {};
        const int n = a85write(line, buf.data(), c.count);
        EXPECT_EQ(std::string(line, static_cast<size_t>(n)), c.out);
        // The text alone cannot prove the clearing: 'M', 'a', 9, 9 encoded with its last two bytes
        // left in place would still begin with 9jn. The buffer is therefore inspected as well.
        if (c.count && c.count < 4) {
            EXPECT_EQ(buf[3], 0) << "missing bytes are zeroed";
        }
    }
}

// Compresses data in calls of random sizes and random output room.
Bytes lzw_stream(const Bytes& data, std::mt19937& rng) {
    // One state carries the code table and pending bits across all calls of the loop, so the
    // random cuts must not show in the decoded result.
    lzw_state* s = lzw_new();
    EXPECT_NE(s, nullptr);
    Bytes out;
    unsigned char buf[64];
    size_t pos = 0;
    bool ended = false;
    while (!ended) {
        // inlen and outlen go in as the bytes offered and the room available, and come back as the
        // bytes consumed and written. The random part is at least 1, so a zero length arises only
        // when the data is used up.
        int inlen = static_cast<int>(std::min<size_t>(data.size() - pos, 1 + rng() % 300));
        // Room is 8 to 63 bytes, small enough that the compressor often has to stop before it has
        // taken all the input offered.
        int outlen = static_cast<int>(8 + rng() % (sizeof buf - 8));
        // Must be read before the call, which overwrites inlen: a call that consumed nothing for
        // lack of room would otherwise look like the end.
        const bool last = inlen == 0;
        lzw_compress(s, data.data() + pos, &inlen, buf, &outlen);
        // Advances by what was consumed, not by what was offered; the rest is offered again in the
        // next round.
        pos += static_cast<size_t>(inlen);
        out.insert(out.end(), buf, buf + outlen);
        ended = last;
    }
    lzw_free(s);
    return out;
}

// Checks the smallest stream bit by bit: a clear code, one literal and an end code, packed from
// the high bit down with five zero bits of padding. The bytes come to 0x80, 0x18, 0xE0, 0x20.
TEST(Lzw, SingleByteStream) {
    lzw_state* s = lzw_new();
    ASSERT_NE(s, nullptr);
    unsigned char in = 'c', out[16];
    int inlen = 1, outlen = sizeof out;
    lzw_compress(s, &in, &inlen, out, &outlen);
    EXPECT_EQ(inlen, 1);
    // A zero input length finishes the stream. The second call writes behind the first one's
    // output and gets just the room left in out.
    int endin = 0, endout = sizeof out - outlen;
    lzw_compress(s, nullptr, &endin, out + outlen, &endout);
    // 256, 'c', 257 in nine bits each: 27 bits in four bytes.
    const uint32_t bits = (256u << 23) | (uint32_t{'c'} << 14) | (257u << 5);
    // Only the total is fixed; how the four bytes are divided between the two calls is left open.
    EXPECT_EQ(outlen + endout, 4);
    EXPECT_EQ(Bytes(out, out + 4),
              Bytes({static_cast<unsigned char>(bits >> 24), static_cast<unsigned char>(bits >> 16),
                     static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits)}));
    lzw_free(s);
}

// Uses Ghostscript's LZWDecode as an independent judge: each input is compressed to a file, one
// generated PostScript program decodes them all, and the results are compared with the originals.
TEST(Lzw, GhostscriptDecodesWhatWasCompressed) {
    // Random data makes the codes grow and the output ratio forces table resets; constant
    // data fills the table; text lies between.
    std::mt19937 rng(11);
    std::vector<Bytes> inputs;
    Bytes noise(60000), zeros(90000, 0), text;
    for (auto& b : noise)
        b = static_cast<unsigned char>(rng());
    // The line number wraps at 97, so the text repeats after 97 lines and offers long matches
    // without being constant.
    for (int i = 0; i < 3000; i++)
        for (char ch : std::string("line ") + std::to_string(i % 97) + " of words\n")
            text.push_back(static_cast<unsigned char>(ch));
    inputs = {noise, zeros, text, Bytes{'q'}};
    ScratchDir dir;
    std::string ps = "%!PS\n/buf 4096 string def\n";
    for (size_t i = 0; i < inputs.size(); i++) {
        const std::string comp = dir.file("c" + std::to_string(i)),
                          dec = dir.file("d" + std::to_string(i));
        const Bytes z = lzw_stream(inputs[i], rng);
        write_file(comp, std::string(z.begin(), z.end()));
        // The loop writes the string before it tests the flag from readstring, because the last
        // read returns a partly filled string together with false. Testing first would lose the
        // tail. closefile flushes the output, and the names in and out are redefined for each
        // input.
        ps +=
            "/in (" + comp + ") (r) file /LZWDecode filter def /out (" + dec +
            ") (w) file def\n{ in buf readstring exch out exch writestring not { exit } if } loop\n"
            "out closefile\n";
    }
    write_file(dir.file("decode.ps"), ps);
    // The program opens its files by path from within PostScript, which is why this run uses
    // -dNOSAFER while render_all can use -dSAFER.
    RunResult r =
        run({"gs", "-q", "-dNOSAFER", "-dNODISPLAY", "-dBATCH", "-dNOPAUSE", dir.file("decode.ps")},
            dir);
    ASSERT_EQ(r.status, 0) << r.out;
    for (size_t i = 0; i < inputs.size(); i++) {
        const std::string dec = read_file(dir.file("d" + std::to_string(i)));
        // Comparing to a bool keeps a mismatch from printing up to 90000 bytes; the message gives
        // the index and the decoded size instead.
        EXPECT_EQ(dec == std::string(inputs[i].begin(), inputs[i].end()), true)
            << "input " << i << " size " << dec.size();
    }
}

// Writes img with image_to_eps into a string.
std::string eps_text(const IMAGE* img, int use_a85, int compress, int* code, float fllx = 0,
                     float flly = 0, float furx = 0, float fury = 0) {
    // The whole image is written, from 0, 0 to its width and height. With the four box values left
    // at zero the page takes its size from the pixels, as the one-pixel test shows with its box 0
    // 0 1 1. The file has to be closed before it is read back, and the writer's result goes to
    // code for the caller to check.
    ScratchDir dir;
    const std::string name = dir.file("out.eps");
    GFile* f = gfile_open(name.c_str(), GFILE_WRITE_CREATE);
    *code = image_to_eps(f, img, 0, 0, static_cast<int>(img->width), static_cast<int>(img->height),
                         fllx, flly, furx, fury, use_a85, compress);
    gfile_close(f);
    return read_file(name);
}

// Splits at newlines and drops them. Text after the last newline is not returned, so a file that
// ends in a newline yields no empty last entry.
std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> v;
    size_t pos = 0, nl;
    while ((nl = s.find('\n', pos)) != std::string::npos) {
        v.push_back(s.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return v;
}

// Compares a complete file once, so any change to the header, the dictionary or the trailer shows
// here. The single zero pixel is 00 in hex and !! in ASCII85, each followed by its end marker.
TEST(ImageToEps, OnePixelTexts) {
    unsigned char zero = 0;
    IMAGE img{1, 1, 1, IMAGE_GREY | IMAGE_DEPTH_8, &zero};
    int code;
    const std::string hex = eps_text(&img, 0, 0, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(hex,
              "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1 1\n%%Pages: 1\n%%EndComments\n"
              "%%Page: 1 1\ngsave\n0 0 translate\n1 1 scale\n/DeviceGray setcolorspace\n"
              "<<\n /ImageType 1\n /Width 1\n /Height 1\n /BitsPerComponent 8\n /Decode [ 0 1 ]\n"
              " /ImageMatrix [1 0 0 -1 0 1]\n /DataSource currentfile /ASCIIHexDecode filter\n"
              ">>\nimage\n00>\ngrestore\nshowpage\n%%Trailer\n%%EOF\n");
    // An explicit box adds the HiRes comment and sets the placement: the lower left corner becomes
    // the translation, and the scale is the difference of the corners, 2.5 - 0.5 = 2 by 1.25 -
    // 0.25 = 1.
    const std::string a85 = eps_text(&img, 1, 0, &code, 0.5f, 0.25f, 2.5f, 1.25f);
    EXPECT_NE(a85.find("%%HiResBoundingBox: 0.5 0.25 2.5 1.25\n"), std::string::npos);
    EXPECT_NE(a85.find("gsave\n0.5 0.25 translate\n2 1 scale\n"), std::string::npos);
    EXPECT_NE(
        a85.find(" /DataSource currentfile /ASCII85Decode filter\n>>\nimage\n!!~>\ngrestore\n"),
        std::string::npos);
}

// Checks what each layout puts in the image dictionary. Native 1-bit data keeps its bits and
// reverses Decode, since 1 is black there; native 4-bit data is expanded to 8-bit RGB. Compressed
// colour is read plane by plane through one string per component, each as long as the width of 2,
// whereas compressed grey goes straight through the filter chain.
TEST(ImageToEps, DictionaryForEachLayout) {
    Bytes pixels(64, 0);
    const struct {
        const char* name;
        uint32_t format;
        int compress;
        std::vector<std::string> present;
    } cases[] = {
        {"native 1 bit",
         0x30101,
         0,
         {" /BitsPerComponent 1", " /Decode [ 1 0 ]", "/DeviceGray setcolorspace"}},
        {"grey 4 bit", IMAGE_GREY | IMAGE_DEPTH_4, 0, {" /BitsPerComponent 4", " /Decode [ 0 1 ]"}},
        {"native 4 bit",
         IMAGE_NATIVE | IMAGE_DEPTH_4,
         0,
         {" /BitsPerComponent 8", "/DeviceRGB setcolorspace"}},
        {"bgr run-length",
         0x30804,
         1,
         {"/infile currentfile /ASCII85Decode filter /RunLengthDecode filter def",
          "/str0 2 string def", "/str2 2 string def", " /MultipleDataSources true",
          "  {infile str2 readstring pop}", " /Decode [ 0 1 0 1 0 1 ]"}},
        {"cmyk lzw",
         IMAGE_CMYK | IMAGE_DEPTH_8,
         2,
         {"/infile currentfile /ASCII85Decode filter /LZWDecode filter def", "/str3 2 string def",
          "/DeviceCMYK setcolorspace"}},
        {"grey lzw",
         IMAGE_GREY | IMAGE_DEPTH_8,
         2,
         {" /DataSource currentfile /ASCII85Decode filter\n /LZWDecode filter\n>>"}},
        {"grey run-length",
         IMAGE_GREY | IMAGE_DEPTH_8,
         1,
         {" /DataSource currentfile /ASCII85Decode filter\n /RunLengthDecode filter\n>>"}},
    };
    for (const auto& c : cases) {
        // The image is 2 by 3 with 8 bytes a row, so 24 of the 64 bytes are in use. Eight bytes
        // just hold two CMYK pixels, the widest layout in the table.
        IMAGE img{2, 3, 8, c.format, pixels.data()};
        int code;
        const std::string eps = eps_text(&img, 1, c.compress, &code);
        ASSERT_EQ(code, 0) << c.name;
        for (const auto& p : c.present)
            EXPECT_NE(eps.find(p), std::string::npos) << c.name << ": " << p;
    }
    {
        IMAGE img{2, 3, 8, IMAGE_GREY | IMAGE_DEPTH_8, pixels.data()};
        int code;
        const std::string plain = eps_text(&img, 0, 0, &code);
        EXPECT_EQ(eps_text(&img, 0, 3, &code), plain) << "an unknown level is no compression";
        EXPECT_EQ(eps_text(&img, 0, -1, &code), plain);
    }
    // Unsupported formats must be refused before the first byte goes out: the result is -1 and the
    // file stays empty, without even a header.
    for (uint32_t bad : {uint32_t{IMAGE_NATIVE | IMAGE_DEPTH_16}, uint32_t{0x72001},
                         uint32_t{IMAGE_RGB | IMAGE_DEPTH_4}, 0u}) {
        IMAGE img{2, 3, 8, bad, pixels.data()};
        int code;
        EXPECT_EQ(eps_text(&img, 1, 0, &code), "") << std::hex << bad;
        EXPECT_EQ(code, -1);
    }
}

TEST(ImageToEps, LineLengthsAndGroupsAcrossRows) {
    // Two rows of two zero bytes: the ASCII85 group of four spans the row end and is "z".
    Bytes zeros(4, 0);
    IMAGE img{2, 2, 2, IMAGE_GREY | IMAGE_DEPTH_8, zeros.data()};
    int code;
    // Encoding each row by itself would give two groups of two bytes, "!!!" twice, in place of the
    // single z.
    EXPECT_NE(eps_text(&img, 1, 0, &code).find("image\nz~>\n"), std::string::npos);
    std::mt19937 rng(5);
    // Setting the low bit makes every byte nonzero, so no group collapses to z and line lengths do
    // not depend on the random data.
    Bytes noise(50 * 30);
    for (auto& b : noise)
        b = static_cast<unsigned char>(rng() | 1);
    IMAGE big{50, 30, 50, IMAGE_GREY | IMAGE_DEPTH_8, noise.data()};
    for (int a85 = 0; a85 < 2; a85++) {
        const auto lines = lines_of(eps_text(&big, a85, 0, &code));
        // Finds the encoded data between the image operator and grestore; both lines themselves
        // are left out of the checks.
        size_t first = 0;
        while (lines[first] != "image")
            first++;
        size_t last = first + 1;
        while (lines[last] != "grestore")
            last++;
        ASSERT_GT(last - first, 3u);
        // The last data line is skipped because it holds the remainder and the end marker. In hex,
        // 1500 bytes are 3000 digits: 42 lines of 70 and a rest of 60.
        for (size_t i = first + 1; i + 1 < last; i++) {
            if (a85) {
                // A line ends once it has 70 characters, and a group is not split, so a group of
                // five added at 69 can bring it to 74.
                EXPECT_GE(lines[i].size(), 70u);
                EXPECT_LE(lines[i].size(), 74u);
            } else {
                EXPECT_EQ(lines[i].size(), 70u);
            }
        }
    }
}

// Renders every EPS of one page size in one Ghostscript run; page i goes to out-i.ppm.
std::vector<Picture> render_all(const ScratchDir& dir, const std::vector<std::string>& files, int w,
                                int h, const std::string& device = "ppmraw") {
    // At 72 dots per inch one point is one device pixel, so with -g set to the image size the page
    // shows each image pixel exactly once. That allows the tests to compare bytes without any
    // tolerance.
    std::vector<std::string> args = {"gs",
                                     "-q",
                                     "-dSAFER",
                                     "-dNOPAUSE",
                                     "-dBATCH",
                                     "-sDEVICE=" + device,
                                     "-r72",
                                     "-g" + std::to_string(w) + "x" + std::to_string(h),
                                     "-sOutputFile=" + dir.file("out-%d.pnm")};
    args.insert(args.end(), files.begin(), files.end());
    RunResult r = run(args, dir);
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<Picture> pics;
    for (size_t i = 0; i < files.size(); i++) {
        Picture p;
        // Ghostscript counts pages from 1 across all input files. The match between page and file
        // holds because each EPS issues one showpage.
        const std::string data = read_file(dir.file("out-" + std::to_string(i + 1) + ".pnm"));
        if (device == "ppmraw") {
            EXPECT_TRUE(parse_pnm(data, &p)) << files[i];
        } else {
            // CMYK PAM: header up to ENDHDR, then four bytes a pixel.
            const size_t at = data.find("ENDHDR\n");
            p.width = w;
            p.height = h;
            p.channels = 4;
            // The 7 is the length of "ENDHDR\n". If the marker is missing, the pixels stay empty
            // and the caller's comparison fails.
            if (at != std::string::npos)
                p.pixels.assign(data.begin() + static_cast<long>(at) + 7, data.end());
        }
        pics.push_back(p);
    }
    return pics;
}

// The picture each layout should show, top row first, as RGB (CMYK: its own four bytes).
Bytes expected_pixels(const IMAGE* img) {
    Bytes out;
    const bool cmyk = (img->format & IMAGE_COLOUR_MASK) == IMAGE_CMYK;
    for (uint32_t y = 0; y < img->height; y++) {
        // A bottom-first image stores its lowest row first, so picture row 0 of 11 is stored row
        // 10.
        const uint32_t stored = (img->format & IMAGE_BOTTOMFIRST) ? img->height - 1 - y : y;
        const unsigned char* row = img->image + static_cast<size_t>(stored) * img->raster;
        if (cmyk) {
            // Takes width * 4 bytes and not the raster, which leaves the row padding out. Four
            // bytes a pixel match the picture from the pam device.
            out.insert(out.end(), row, row + img->width * 4);
            continue;
        }
        Bytes rgb(img->width * 3);
        EXPECT_EQ(image_to_24RGB(img, rgb.data(), row), 0);
        out.insert(out.end(), rgb.begin(), rgb.end());
    }
    return out;
}

// Runs ten layouts through both text encodings and all three compression levels, 60 files in all,
// and compares each rendered page with expected_pixels. CMYK images are kept apart because they
// need a device that keeps four channels.
TEST(ImageToEps, GhostscriptRendersTheSamePixels) {
    constexpr uint32_t W = 37, H = 11;
    std::mt19937 rng(17);
    const uint32_t formats[] = {IMAGE_GREY | IMAGE_DEPTH_8,
                                0x30804,
                                IMAGE_RGB | IMAGE_DEPTH_8,
                                0x30884,
                                0x30101,
                                0x30102,
                                IMAGE_GREY | IMAGE_DEPTH_4,
                                IMAGE_NATIVE | IMAGE_DEPTH_4,
                                IMAGE_NATIVE | IMAGE_DEPTH_8,
                                IMAGE_CMYK | IMAGE_DEPTH_8};
    std::vector<IMAGE*> images;
    for (uint32_t format : formats) {
        // image_depth needs just the format, so a record without pixels serves to work out the row
        // size before the image is allocated.
        IMAGE probe{W, 1, 0, format, nullptr};
        const int depth = image_depth(&probe);
        // Rounds the bits up to bytes and adds three: 37 pixels at 1 bit take 5 + 3 = 8 bytes, at
        // 24 bits 111 + 3 = 114. The padding is filled with the same mix of data, so a writer that
        // ignored the raster would shift the picture.
        const uint32_t raster = (W * static_cast<uint32_t>(depth) + 7) / 8 + 3; // padded rows
        IMAGE* img = image_new(W, H, raster, format);
        ASSERT_NE(img, nullptr);
        // Runs of equal bytes and noise, so that both compressors have work of both kinds.
        for (uint32_t i = 0; i < raster * H; i++)
            img->image[i] = static_cast<unsigned char>((i / 7) % 3 ? rng() : 0x55);
        images.push_back(img);
    }
    ScratchDir dir;
    std::vector<std::string> rgb_files, cmyk_files;
    std::vector<std::pair<IMAGE*, std::string>> rgb_cases, cmyk_cases;
    for (IMAGE* img : images)
        for (int a85 = 0; a85 < 2; a85++)
            for (int compress = 0; compress < 3; compress++) {
                // The sum of both list sizes numbers the files without gaps or clashes, although
                // they are divided between two lists.
                const std::string name =
                    dir.file("i" + std::to_string(rgb_files.size() + cmyk_files.size()) + ".eps");
                GFile* f = gfile_open(name.c_str(), GFILE_WRITE_CREATE);
                ASSERT_EQ(image_to_eps(f, img, 0, 0, W, H, 0, 0, 0, 0, a85, compress), 0);
                ASSERT_EQ(gfile_close(f), 0);
                const std::string what = std::to_string(img->format) +
                                         " a85=" + std::to_string(a85) +
                                         " compress=" + std::to_string(compress);
                if ((img->format & IMAGE_COLOUR_MASK) == IMAGE_CMYK) {
                    cmyk_files.push_back(name);
                    cmyk_cases.emplace_back(img, what);
                } else {
                    rgb_files.push_back(name);
                    rgb_cases.emplace_back(img, what);
                }
            }
    // Entry i of the pictures belongs to entry i of the cases, since both lists were filled
    // together.
    const auto rgb = render_all(dir, rgb_files, W, H);
    for (size_t i = 0; i < rgb_cases.size(); i++)
        EXPECT_EQ(rgb[i].pixels == expected_pixels(rgb_cases[i].first), true)
            << rgb_cases[i].second;
    // This run writes to the same out-N names as the one before. The RGB pictures are already in
    // memory, so overwriting their files does no harm.
    const auto cmyk = render_all(dir, cmyk_files, W, H, "pam");
    for (size_t i = 0; i < cmyk_cases.size(); i++)
        EXPECT_EQ(cmyk[i].pixels == expected_pixels(cmyk_cases[i].first), true)
            << cmyk_cases[i].second;
    for (IMAGE* img : images)
        bitmap_image_free(img);
}

TEST(ImageToEps, LargeLzwImagesDecode) {
    // Wide noisy rows overflow the output buffer of a row once codes are 12 bits wide; every
    // input byte must still arrive.
    constexpr uint32_t W = 400, H = 60;
    std::mt19937 rng(23);
    // Rows are 400 * 3 = 1200 bytes without padding; the first 30 rows take the pattern and the
    // other 30 take noise.
    IMAGE* img = image_new(W, H, W * 3, 0x804);
    ASSERT_NE(img, nullptr);
    // A repeating pattern first grows the code table to 11 bits at a good ratio; noise rows
    // after it then make about 1.45 bytes of codes a byte, more than a row's output buffer.
    unsigned char pattern[32];
    for (auto& b : pattern)
        b = static_cast<unsigned char>(rng());
    for (uint32_t i = 0; i < W * 3 * H; i++)
        img->image[i] = i < W * 3 * 30 ? pattern[i % 32] : static_cast<unsigned char>(rng());
    ScratchDir dir;
    std::vector<std::string> files;
    // Covers hex and ASCII85 at level 2, because the compressed bytes go through a different text
    // encoder in each case.
    for (int a85 = 0; a85 < 2; a85++) {
        files.push_back(dir.file("big" + std::to_string(a85) + ".eps"));
        GFile* f = gfile_open(files.back().c_str(), GFILE_WRITE_CREATE);
        ASSERT_EQ(image_to_eps(f, img, 0, 0, W, H, 0, 0, 0, 0, a85, 2), 0);
        gfile_close(f);
    }
    const auto pics = render_all(dir, files, W, H);
    for (const auto& p : pics)
        EXPECT_EQ(p.pixels == expected_pixels(img), true);
    bitmap_image_free(img);
}

} // namespace
