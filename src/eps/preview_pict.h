// Macintosh EPS files: the PostScript as data fork and the rendered preview as PICT resource
// 256, packed into an AppleSingle, AppleDouble, MacBinary or bare resource-fork file.
#pragma once

#include "dsc/dsc.h"
#include "image/image.h"
#include "mac/mac.h"

struct Doc;

// The container for an output name when none was asked for: AppleDouble for a name starting
// with ".", AppleSingle for "*.as", a bare resource fork for "*.rsrc" or ".../rsrc", else
// MacBinary. Only the last path component counts, except for the ".../rsrc" form.
CMAC_TYPE pict_container_for(const char* epsname);

// The Macintosh file name for a MacBinary output: the last path component without a ".bin"
// ending.
void pict_mac_name(const char* epsname, char* name, int len);

// Writes the document's first page with bbox/hires_bbox and img as its PICT preview into
// epsname in the container mac_type (CMAC_TYPE_NONE: chosen by name). Returns 0, or non-zero
// after reporting the failure; nothing is left behind on failure.
int make_eps_pict(Doc* doc, IMAGE* img, const CDSCBBOX* bbox, const CDSCFBBOX* hires_bbox,
                  float xdpi, float ydpi, CMAC_TYPE mac_type, const char* epsname);
