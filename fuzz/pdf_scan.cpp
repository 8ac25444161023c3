// Fuzz harness of the PDF scanner: the input becomes a file that is opened, counted, asked for
// the media of its first and last pages and walked page by page; the tokenizer also runs over
// the raw bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pdf/pdf_scan.h"
#include "pdf/pdf_scan_internal.h"
#include "scratch_dir.h"

namespace {

int discard(void*, const char*, int len) {
    return len;
}

const std::string& input_file() {
    static const std::string name = scratch_dir("pdf") + "/input";
    return name;
}

void tokenize_all(const uint8_t* data, size_t size) {
    const char* buf = reinterpret_cast<const char*>(data);
    int len = static_cast<int>(size);
    int pos = 0;
    while (pos < len) {
        rtype t = invalidtype;
        int b = 0;
        int e = 0;
        int rc = pdf_scan_token(buf + pos, len - pos, &t, &b, &e);
        if (rc == 1)
            break;
        if (b < 0 || e <= b || pos + e > len)
            abort();
        pos += e;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tokenize_all(data, size);
    const std::string& name = input_file();
    FILE* f = fopen(name.c_str(), "wb");
    if (!f)
        return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    PDFSCAN* ps = pdf_scan_open(name.c_str(), nullptr, discard);
    if (ps) {
        int count = pdf_scan_page_count(ps);
        for (int p = 0; p < count && p < 4; p++) {
            int rotate = 0;
            PDFBBOX media;
            PDFBBOX crop;
            pdf_scan_page_media(ps, p, &rotate, &media, &crop);
        }
        pdf_scan_page_media(ps, count - 1, nullptr, nullptr, nullptr);
        auto each = [](void*, int, int, const PDFBBOX&, const PDFBBOX&) { return 0; };
        pdf_scan_each_page(ps, each, nullptr);
        pdf_scan_close(ps);
    }
    return 0;
}
