// PostScript image writer: an IMAGE as a one-page EPS file drawing it with a level 2 image
// dictionary, its data as ASCII85 or hexadecimal text, optionally run-length or LZW
// compressed; and the PackBits encoder shared with the TIFF and PICT writers.
#pragma once

#include "app/gfile.h"
#include "image/image.h"

// compress: 0 none, 1 run-length, 2 LZW. The fractional box is used when fllx < furx and
// flly < fury. Returns 0, or -1 (nothing written) for an unsupported layout or no memory.
int image_to_eps(GFile* f, const IMAGE* img, int llx, int lly, int urx, int ury, float fllx,
                 float flly, float furx, float fury, int use_a85, int compress);

// ASCII85 of count (0 to 4) bytes of buf into line; returns the characters written. A short
// group first zeroes the missing bytes of buf.
int a85write(char* line, unsigned char* buf, int count);

// PackBits of length bytes of raw into comp, which must hold length + length / 128 + 1 bytes.
// Returns the bytes written.
int packbits(unsigned char* comp, const unsigned char* raw, int length);
