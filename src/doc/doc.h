// The document layer: one input document, what kind of file it turned out to be, its
// decompressed temporary copy, and the DSC record the parser built from it. Documents hang on
// the application record's list and are reference counted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/app.h"

struct CDSC;
struct PDFSCAN;

enum DocType : int32_t {
    DOC_UNKNOWN = 0,
    DOC_PS = 1,
    DOC_PDF = 2,
    DOC_PCL = 3,
    DOC_BITMAP = 4,
};

// Result of the printer-language probe.
enum PclType : int32_t {
    PCLTYPE_UNKNOWN = 0,
    PCLTYPE_PCL = 1,
    PCLTYPE_PXL = 2,
    PCLTYPE_POSTSCRIPT = 3,
};

struct Doc {
    void* handle = nullptr;
    Tallix* app = nullptr; // holds one reference on the application
    Doc* next = nullptr;   // next document in the application's list
    int32_t refcount = 0;
    void* viewlist = nullptr;
    char text_name[256] = {};
    char name[256] = {};            // the file given to doc_open
    char tname[TEMP_NAME_MAX] = {}; // temporary decompressed copy, empty when there is none
    // Set when tname holds the copy of an input that cannot be rewound (a pipe, a FIFO, a
    // character device): every reader then reads the copy, messages still name the input.
    int32_t copied = 0;
    DocType doctype = DOC_UNKNOWN;
    int32_t gzip = 0;
    int32_t bzip2 = 0;
    int32_t page_count = -1; // -1 unknown, PDF page count, 1 for a bitmap
    uint32_t length1 = 0;
    uint32_t length2 = 0;
    uint32_t time1 = 0;
    uint32_t time2 = 0;
    uint32_t dpi = 0; // resolution announced by a PJL header
    CDSC* dsc = nullptr;
    int32_t ignore_dsc = 0;
    int32_t dsc_warn = 1; // DSC messages of this severity or lower are answered silently
    int32_t verbose = 1;  // pass the DSC parser's debug output to the message log
    int32_t ctrld = 0;    // the file starts with Ctrl-D
    int32_t pjl = 0;      // the file starts with the PJL universal exit sequence
    PDFSCAN* pdfscan = nullptr;
};

// Lifecycle (doc_life.cpp).
Doc* doc_new(Tallix* app);
int doc_init(Doc* doc);
int doc_add(Doc* doc, Tallix* app);
int doc_remove(Doc* doc);
int doc_ref(Doc* doc);
int doc_unref(Doc* doc);
// 0 scanned, 1 PostScript without DSC comments (no CDSC), -1 failure (document left closed).
int doc_open(Doc* doc, const char* filename);
// As doc_open, for an input already copied by doc_copy_input: the document takes the copy
// (and removes it when closed) and reads only it.
int doc_open_copy(Doc* doc, const char* filename, const char* copy);
// Input that cannot be rewound (a pipe, a FIFO, a character device) is read once, into a new
// temporary file within the disk limit, named in copy. Returns 0 when the input needs no copy
// (copy is then empty), 1 when copied, -1 after a reported failure (nothing left behind).
int doc_copy_input(Tallix* app, const char* filename, char* copy, int len);
int doc_close(Doc* doc);
// The file to read the document from: the decompressed or copied input when there is one.
const char* doc_name(Doc* doc);
void doc_dsc_warn(Doc* doc, int level);
void doc_verbose(Doc* doc, int flag);
void doc_ignore_dsc(Doc* doc, int flag);
// Debug callback of the DSC parser; caller_data is the Doc.
void doc_message(void* caller_data, const char* str);
// Message callback of the PDF scanner; handle is the application record.
int doc_msg_len(void* handle, const char* str, int len);

// The --dump text of a PDF document, line by line through fn (doc_pdf.cpp): its page count
// and each page's media box, its crop box where it differs and its rotation where there is
// one. -1 when the document has no readable PDF structure or a page's boxes cannot be found.
int doc_pdf_display(Doc* doc, void (*fn)(void* caller_data, const char* str), void* caller_data);

// Scanning (doc_scan.cpp). Same results as doc_open.
int doc_scan(Doc* doc);
// Error callback of the DSC parser; caller_data is the Doc. Returns a CDSC_ANSWER_* code.
int show_dsc_error(void* caller_data, CDSC* dsc, unsigned int explanation, const char* line,
                   unsigned int line_len);
// After the first 100 DSC messages of a run the rest are only counted: this shows one line with
// the count of those not shown since the last call, if any. doc_dsc_messages_reset starts the
// count of a run afresh (for tests).
void doc_dsc_messages_flush(Doc* doc);
void doc_dsc_messages_reset();
// Logs the DSC dump of the document between a heading and a closing line.
void doc_dump(Doc* doc);
// Decompress doc->name into a new temporary file named in doc->tname; 0 or -1.
int doc_gunzip(Doc* doc);
int doc_bunzip2(Doc* doc);

// Printer-language probe (doc_pl.cpp).
constexpr char PJL_UEL[] = "\033%-12345X"; // the 9-byte universal exit sequence
constexpr size_t PJL_UEL_LEN = 9;
PclType doc_pl_parse(const char* str, int len, unsigned int* resolution);
PclType doc_pjl_parse(const char* str, int len, unsigned int* resolution);
// Length of the first line including the whole run of CR/LF bytes ending it; 0 when empty.
int doc_pl_readline(const char* str, int len);
