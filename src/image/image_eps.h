// PostScript image writer: an IMAGE as a one-page EPS file drawing it with a level 2 image
// dictionary, its data as ASCII85 or hexadecimal text, optionally run-length or LZW
// compressed; and the PackBits encoder shared with the TIFF and PICT writers.
#pragma once

#include <cstdint>
#include <span>

#include "app/gfile.h"
#include "image/image.h"

// compress: 0 none, 1 run-length, 2 LZW. The fractional box is used when fllx < furx and
// flly < fury. Returns 0, or -1 (nothing written) for an unsupported layout or no memory.
int image_to_eps(GFile* f, const IMAGE* img, int llx, int lly, int urx, int ury, float fllx,
                 float flly, float furx, float fury, int use_a85, int compress);

// A JPEG picture as its file holds it, for embedding unchanged.
struct DCT_IMAGE {
    uint32_t width = 0, height = 0;
    int components = 0;    // 1 grey, 3 RGB, 4 CMYK
    bool inverted = false; // inks stored inverted (Adobe CMYK): Decode 1 0
    bool progressive = false;
    std::span<const unsigned char> data;
};
// The page of an EPS image: its box, and the fractional box used when fllx < furx and
// flly < fury.
struct EPS_PAGE {
    int llx = 0, lly = 0, urx = 0, ury = 0;
    float fllx = 0, flly = 0, furx = 0, fury = 0;
};
// The JPEG data as a one-page EPS drawing it through the DCTDecode filter, as ASCII85 or
// hexadecimal text. Returns 0, or -1 (nothing written) when the record is unusable.
int dct_to_eps(GFile* f, const DCT_IMAGE& dct, const EPS_PAGE& page, int use_a85);

// ASCII85 of count (0 to 4) bytes of buf into line; returns the characters written. A short
// group first zeroes the missing bytes of buf.
int a85write(char* line, unsigned char* buf, int count);

// PackBits of length bytes of raw into comp, which must hold length + length / 128 + 1 bytes.
// Returns the bytes written.
int packbits(unsigned char* comp, const unsigned char* raw, int length);
