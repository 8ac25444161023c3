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

struct DumpTo {
    void (*fn)(void* caller_data, const char* str);
    void* caller_data;
};

int dump_page(void* data, int pagenum, int rotate, const PDFBBOX& media, const PDFBBOX& crop) {
    const auto* to = static_cast<const DumpTo*>(data);
    char line[256];
    std::snprintf(line, sizeof line, "page %d", pagenum + 1);
    append_box(line, sizeof line, "mediabox", media);
    if (!same_box(media, crop))
        append_box(line, sizeof line, "cropbox", crop);
    size_t used = std::strlen(line);
    if (rotate != 0)
        std::snprintf(line + used, sizeof line - used, " rotate %d\n", rotate);
    else
        std::snprintf(line + used, sizeof line - used, "\n");
    to->fn(to->caller_data, line);
    return 0;
}

} // namespace

int doc_pdf_display(Doc* doc, void (*fn)(void* caller_data, const char* str), void* caller_data) {
    if (!doc->pdfscan)
        return -1;
    fn(caller_data, "== PDF dump ==\n");
    char line[64];
    std::snprintf(line, sizeof line, "pages %d\n", doc->page_count);
    fn(caller_data, line);
    DumpTo to{fn, caller_data};
    if (pdf_scan_each_page(doc->pdfscan, dump_page, &to) != 0)
        return -1;
    fn(caller_data, "== END PDF dump ==\n");
    return 0;
}
