// What the PDF scanner's own files share: the scanner record, the buffered tokenizer and the
// operand stack on which tokens are built into PDF objects.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "pdf/pdf_scan.h"

enum rtype {
    invalidtype = 0,
    marktype = 1,
    nulltype = 2,
    booltype = 3,
    integertype = 4,
    realtype = 5,
    nametype = 6,
    stringtype = 7,
    arraytype = 8,
    dicttype = 9,
    optype = 10,
    streamtype = 11,
    objtype = 12,
    commenttype = 13,
};

// Names of the rtype values, for messages.
extern const char* const rtype_names[14];

struct ref;

// One object on the stack or inside an array or dictionary. Names, strings and element arrays
// point into scanner memory.
struct ref {
    rtype type = invalidtype;
    int32_t rsize = 0; // name/string length, element or pair count, generation of a reference
    union {
        int32_t intval;
        int32_t boolval;
        float realval;
        const char* nameval;
        const char* strval;
        ref* arrayval;
        ref* dictval;      // key, value, key, value...
        int64_t streamval; // file offset just after "stream"
        int32_t objval;    // object number of an indirect reference
    } value = {0};
};

// One copy held in scanner memory; the list is released at once by the cleanup.
struct PDFMEM {
    std::unique_ptr<char[]> ptr;
    int len = 0;
    std::unique_ptr<PDFMEM> next;
    // Unlinks iteratively so that a long list cannot exhaust the call stack.
    ~PDFMEM() {
        std::unique_ptr<PDFMEM> p = std::move(next);
        while (p)
            p = std::move(p->next);
    }
};

// Where an object is: at a file offset, or as the index-th object of an object stream.
struct PDFXREF {
    int64_t offset = 0;
    int32_t generation = 0;
    bool used = false;
    int32_t stream = 0; // object stream holding it; 0 when it lies at offset
    int32_t index = 0;
};

// One used entry of the cross-reference sections, and the order of the section it came from:
// the sections are read newest first, and the first entry read for an object is the one used.
struct PDFXREF_ENTRY {
    int32_t objnum = 0;
    PDFXREF x;
};

// An object stream decoded once and kept: its object numbers and where each one begins.
struct PDFOBJSTM {
    int32_t objnum = 0;
    int32_t extends = 0;
    std::vector<char> data;
    int64_t first = 0;
    std::vector<std::pair<int32_t, int64_t>> members; // object number, offset from first
};

enum PDFSEEK { PDFSEEK_CUR = 0, PDFSEEK_END = 1, PDFSEEK_SET = 2 };

constexpr int PDF_BUFLEN_INIT = 256;
constexpr int PDF_OSTACK_STEP = 256;
constexpr int PDF_OSTACK_MAX = 4096;
constexpr int PDF_OBJS_STEP = 256;
constexpr int PDF_OBJS_MAX = 1024;
// Most bytes one stream may decode to: a cross-reference stream of eight million objects
// fits, a small file cannot make the scanner allocate gigabytes.
constexpr int64_t PDF_STREAM_MAX = int64_t{64} << 20;
// Decoded object streams kept between operations.
constexpr int PDF_OBJSTM_CACHE = 16;

struct FileCloser {
    void operator()(FILE* f) const {
        if (f)
            fclose(f);
    }
};

struct PDFSCAN {
    void* handle = nullptr;
    PDFSCAN_PRINT_FN print_fn = nullptr;
    char filename[1024] = {};
    std::unique_ptr<FILE, FileCloser> file;
    std::vector<char> buf;
    int buflen = 0;
    int len = 0;
    int64_t offset = 0; // file offset of buf[0]
    int begin = 0;
    int end = 0;
    rtype token_type = invalidtype;
    bool instream = false;
    int64_t xref_offset = 0;
    // Used entries by object number, once the sections are read; while they are read, in
    // reading order.
    std::vector<PDFXREF_ENTRY> xref;
    bool xref_sorted = false;
    int xref_len = 0;
    // Decoded object streams, most recently used first.
    std::vector<std::unique_ptr<PDFOBJSTM>> objstms;
    // Bytes an object stream member is tokenized from instead of the file (null: the file).
    const char* mem = nullptr;
    int64_t mem_len = 0;
    int64_t mem_pos = 0;
    int root = 0;
    int info = 0;
    int pages = 0;
    int page_count = 0;
    int pagenum = -1;
    int rotate = 0;
    PDFBBOX mediabox;
    PDFBBOX cropbox;
    std::unique_ptr<PDFMEM> memory_head;
    PDFMEM* memory_tail = nullptr;
    std::vector<ref> ostack;
    int ostack_idx = 0;
    int ostack_len = 0;
    int ostack_maxlen = 0;
    // Index of the topmost mark (0: none), and for each mark the index of the one below it,
    // so that closing a container never searches the whole stack.
    int ostack_mark = 0;
    std::vector<int> ostack_prev_mark;
    std::vector<ref> objs;
    int objs_count = 0;
    int objs_len = 0;
    int objs_maxlen = 0;
    // Set once a full cache has been reported in the current operation: a long /Kids walk
    // would otherwise repeat the message for every further object.
    bool objs_full_reported = false;
    // Length of the file when it was opened: the read buffer never grows beyond it.
    int64_t file_length = 0;
    // Bytes read since the current operation (opening, or finding one page's media) began,
    // and the most it may read: a damaged file must not make it reread the file endlessly.
    int64_t read_total = 0;
    int64_t read_limit = 0;
    // Bytes decoded from streams in the current operation, and the most it may decode.
    int64_t decode_total = 0;
    int64_t decode_limit = 0;
};

// Tokenizer (pdf_token.cpp).
int pdf_scan_token(const char* buf, int buflen, rtype* ttype, int* tbegin, int* tend);
int pdf_scan_next_token(PDFSCAN* ps);
int pdf_scan_seek(PDFSCAN* ps, int64_t offset, PDFSEEK whence);
void* pdf_scan_alloc(PDFSCAN* ps, const void* ptr, int len);
void pdf_scan_release_memory(PDFSCAN* ps);
int pdf_scan_write(PDFSCAN* ps, const char* str, int len);
int pdf_scan_msgf(PDFSCAN* ps, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Starts an operation: the reading it may do is bounded by a multiple of the file length.
void pdf_scan_start_reading(PDFSCAN* ps);

// Operand stack and objects (pdf_stack.cpp).
constexpr ref invalidref{};
ref make_int(int value);
ref make_name(PDFSCAN* ps, const char* text, int len);
ref make_string(PDFSCAN* ps, const char* text, int len);
int push_stack(PDFSCAN* ps, ref r);
ref pop_stack(PDFSCAN* ps);
ref top_stack(PDFSCAN* ps);
ref index_stack(PDFSCAN* ps, int n);
void clear_stack(PDFSCAN* ps);
ref push_token(PDFSCAN* ps);
int process_op(PDFSCAN* ps);
ref array_to_mark(PDFSCAN* ps);
ref dict_to_mark(PDFSCAN* ps);
ref dict_get(PDFSCAN* ps, const char* name);
// Value of key name in dictionary d; invalidref when d is no dictionary or lacks it.
ref dict_lookup(const ref& d, const char* name);
bool nameref_equals(const ref& r, const char* name);
bool is_optoken(PDFSCAN* ps, const char* str);
int type_check(PDFSCAN* ps, rtype type);
int op_check(PDFSCAN* ps, const char* str);
// Value of an integer token's text (strtol rules); false when it does not fit in 64 bits.
bool pdf_token_to_int64(const char* text, int len, int64_t* value);

// Structure reading (pdf_xref.cpp, pdf_scan.cpp).
// Deepest page tree the scanner follows, downwards through /Kids or upwards through /Parent;
// far deeper than any writer builds one.
constexpr int PDF_MAX_TREE_DEPTH = 256;
int pdf_scan_init(PDFSCAN* ps, const char* filename);
void pdf_scan_cleanup(PDFSCAN* ps);
int pdf_scan_find_xref_offset(PDFSCAN* ps);
// Reads the section at offset and its trailer; prev gets the trailer's /Prev (0 when none).
int pdf_scan_read_xref(PDFSCAN* ps, int64_t offset, int64_t* prev);
// Reads the section at xref_offset and the sections its /Prev chain leads to.
int pdf_scan_read_xref_chain(PDFSCAN* ps);
// Records a used entry of the section being read; -1 (reported) past the limit of entries.
int pdf_scan_add_xref(PDFSCAN* ps, int64_t objnum, const PDFXREF& x);
// Takes the trailer dictionary on top of the stack: /Root, /Prev and /XRefStm.
int pdf_scan_take_trailer(PDFSCAN* ps, int64_t* prev, int64_t* xrefstm);
int pdf_scan_read_trailer(PDFSCAN* ps, int64_t* prev);
// Entry of objnum in the sections read, or null.
const PDFXREF* pdf_scan_xref_find(const PDFSCAN* ps, int objnum);
// Reads object objnum and pushes it on the stack.
int pdf_scan_read_object(PDFSCAN* ps, int objnum);
// Positions the tokenizer after "objnum gen obj" of an object stored at a file offset.
int pdf_scan_locate_object(PDFSCAN* ps, int objnum);
// Reads the tokens of one object up to "endobj" and leaves the object on the stack.
int pdf_scan_read_object_body(PDFSCAN* ps);
int pdf_scan_read_integer(PDFSCAN* ps, int64_t* value);

// Streams (pdf_stream.cpp). With the tokenizer after "objnum gen obj", reads the stream's
// dictionary (left on the stack) and its data, decoded by its filters and predictor.
int pdf_scan_read_stream(PDFSCAN* ps, int objnum, std::vector<char>* data);
// Cross-reference streams and object streams (pdf_objstm.cpp).
// Reads the cross-reference stream object at offset; its dictionary is left on the stack.
int pdf_scan_read_xref_stream(PDFSCAN* ps, int64_t offset);
// Reads object objnum, the index-th object of object stream stream, and pushes it.
int pdf_scan_read_compressed(PDFSCAN* ps, int objnum, const PDFXREF& x);
int pdf_scan_read_catalog(PDFSCAN* ps);
int pdf_scan_read_page_count(PDFSCAN* ps);
int pdf_scan_find_page(PDFSCAN* ps, int pagenum);
int pdf_scan_read_bbox(const ref& r, PDFBBOX* box);
