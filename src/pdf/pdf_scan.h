// PDF scanner: reads just enough of a PDF file (cross-reference table, trailer, catalog and
// page tree) to count its pages and find the rotation and boxes of a page, without
// interpreting any content. The document layer opens one per PDF input.
#pragma once

struct PDFSCAN;

struct PDFBBOX {
    float llx = 0;
    float lly = 0;
    float urx = 0;
    float ury = 0;
};

// Message sink: receives every message of the scanner as (handle, text, length).
// Without one the scanner writes its messages to standard output.
using PDFSCAN_PRINT_FN = int (*)(void* handle, const char* str, int len);

// Opens filename and reads its structure and the media of page 0. Returns a scanner, or null
// when anything fails; the reasons have then been reported through fn.
PDFSCAN* pdf_scan_open(const char* filename, void* handle, PDFSCAN_PRINT_FN fn);

// Number of pages; 0 for a null scanner.
int pdf_scan_page_count(PDFSCAN* ps);

// Rotation and boxes of page pagenum (from 0). A page without /CropBox gets its media box,
// one without /Rotate gets 0. Returns 0, or -1 (reported) when the page or its media box
// cannot be found.
int pdf_scan_page_media(PDFSCAN* ps, int pagenum, int* rotate, PDFBBOX* mediabox, PDFBBOX* cropbox);

// Receives one page's number (from 0), rotation and boxes.
using PDFSCAN_PAGE_FN = int (*)(void* data, int pagenum, int rotate, const PDFBBOX& mediabox,
                                const PDFBBOX& cropbox);

// Walks the page tree once, in page order, and hands each of the counted pages to fn: one
// pass for every page, where asking page by page would walk the tree again for each. Returns
// 0, or -1 (reported) when a page or its media box cannot be found or fn returns non-zero.
int pdf_scan_each_page(PDFSCAN* ps, PDFSCAN_PAGE_FN fn, void* data);

// Releases the scanner and everything it holds; ps must not be null.
void pdf_scan_close(PDFSCAN* ps);
