// The --dump text of a PDF document: its page count and each page's boxes and rotation, as
// the PDF scanner finds them.
#include <cstdio>
#include <cstring>

#include "doc/doc.h"
#include "pdf/pdf_scan.h"

namespace {

// Appends " name llx lly urx ury" to line, each number as short as it is exact.
void append_box(char* line, size_t size, const char* name, const PDFBBOX& b) {
    size_t used = std::strlen(line);
    std::snprintf(line + used, size - used, " %s %.7g %.7g %.7g %.7g", name, b.llx, b.lly, b.urx,
                  b.ury);
}

bool same_box(const PDFBBOX& a, const PDFBBOX& b) {
    return a.llx == b.llx && a.lly == b.lly && a.urx == b.urx && a.ury == b.ury;
}

} // namespace

int doc_pdf_display(Doc* doc, void (*fn)(void* caller_data, const char* str), void* caller_data) {
    if (!doc->pdfscan)
        return -1;
    fn(caller_data, "== PDF dump ==\n");
    char line[256];
    std::snprintf(line, sizeof line, "pages %d\n", doc->page_count);
    fn(caller_data, line);
    for (int p = 0; p < doc->page_count; p++) {
        int rotate = 0;
        PDFBBOX media;
        PDFBBOX crop;
        if (pdf_scan_page_media(doc->pdfscan, p, &rotate, &media, &crop) != 0)
            return -1;
        std::snprintf(line, sizeof line, "page %d", p + 1);
        append_box(line, sizeof line, "mediabox", media);
        if (!same_box(media, crop))
            append_box(line, sizeof line, "cropbox", crop);
        if (rotate != 0) {
            size_t used = std::strlen(line);
            std::snprintf(line + used, sizeof line - used, " rotate %d", rotate);
        }
        std::snprintf(line + std::strlen(line), sizeof line - std::strlen(line), "\n");
        fn(caller_data, line);
    }
    fn(caller_data, "== END PDF dump ==\n");
    return 0;
}
