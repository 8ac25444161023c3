// The DSC parser: a push parser that turns the text of a PostScript document (plain or inside a
// DOS EPS or Macintosh container) into one CDSC record. It knows bytes and callbacks only: the
// caller feeds blocks with dsc_scan_data, finishes with dsc_fixup, and answers questions about
// malformed comments through the error callback.
#pragma once

#include <cstddef>

// Scan results of dsc_scan_data, dsc_fixup and the section scanners.
enum CDSC_SCAN_RESULT : int {
    CDSC_SCAN_FAILED = -1,
    CDSC_SCAN_OK = 0,
    CDSC_SCAN_NOT_DSC = 1,
    CDSC_SCAN_RESCAN = 10,    // the line ended the section; offer it to the next one
    CDSC_SCAN_NEED_DATA = 11, // type detection needs more bytes
};

// Answers of the error callback.
enum CDSC_ANSWER : int {
    CDSC_ANSWER_OK = 0,
    CDSC_ANSWER_CANCEL = 1,
    CDSC_ANSWER_IGNORE_ALL = 2,
};

// Comment codes kept in CDSC::id. The hundreds digit names the section family.
enum CDSC_COMMENT_CODE : int {
    CDSC_COMMENT_NONE = 0,
    CDSC_COMMENT_UNKNOWN = 100,
    CDSC_PSADOBE = 200,
    CDSC_BEGINCOMMENTS = 201,
    CDSC_ENDCOMMENTS = 202,
    CDSC_PAGES = 203,
    CDSC_CREATOR = 204,
    CDSC_CREATIONDATE = 205,
    CDSC_TITLE = 206,
    CDSC_FOR = 207,
    CDSC_LANGUAGELEVEL = 208,
    CDSC_BOUNDINGBOX = 209,
    CDSC_ORIENTATION = 210,
    CDSC_PAGEORDER = 211,
    CDSC_DOCUMENTMEDIA = 212,
    CDSC_DOCUMENTPAPERSIZES = 213,
    CDSC_DOCUMENTPAPERFORMS = 214,
    CDSC_DOCUMENTPAPERCOLORS = 215,
    CDSC_DOCUMENTPAPERWEIGHTS = 216,
    CDSC_DOCUMENTDATA = 217,
    CDSC_REQUIREMENTS = 218,
    CDSC_DOCUMENTNEEDEDFONTS = 219,
    CDSC_DOCUMENTSUPPLIEDFONTS = 220,
    CDSC_HIRESBOUNDINGBOX = 221,
    CDSC_CROPBOX = 222,
    CDSC_PLATEFILE = 223,
    CDSC_DOCUMENTPROCESSCOLORS = 224,
    CDSC_DOCUMENTCUSTOMCOLORS = 225,
    CDSC_CMYKCUSTOMCOLOR = 226,
    CDSC_RGBCUSTOMCOLOR = 227,
    CDSC_BEGINPREVIEW = 301,
    CDSC_ENDPREVIEW = 302,
    CDSC_BEGINDEFAULTS = 401,
    CDSC_ENDDEFAULTS = 402,
    CDSC_BEGINPROLOG = 501,
    CDSC_ENDPROLOG = 502,
    CDSC_BEGINFONT = 503,
    CDSC_ENDFONT = 504,
    CDSC_BEGINFEATURE = 505,
    CDSC_ENDFEATURE = 506,
    CDSC_BEGINRESOURCE = 507,
    CDSC_ENDRESOURCE = 508,
    CDSC_BEGINPROCSET = 509,
    CDSC_ENDPROCSET = 510,
    CDSC_BEGINSETUP = 601,
    CDSC_ENDSETUP = 602,
    CDSC_FEATURE = 603,
    CDSC_PAPERCOLOR = 604,
    CDSC_PAPERFORM = 605,
    CDSC_PAPERWEIGHT = 606,
    CDSC_PAPERSIZE = 607,
    CDSC_PAGE = 700,
    CDSC_PAGETRAILER = 701,
    CDSC_BEGINPAGESETUP = 702,
    CDSC_ENDPAGESETUP = 703,
    CDSC_PAGEMEDIA = 704,
    CDSC_PAGEORIENTATION = 705,
    CDSC_PAGEBOUNDINGBOX = 706,
    CDSC_INCLUDEFONT = 707,
    CDSC_VIEWINGORIENTATION = 708,
    CDSC_PAGECROPBOX = 709,
    CDSC_TRAILER = 800,
    CDSC_EOF = 900,
};

// Scanner states (CDSC::scan_section). A "pre" state decides on its first line whether the
// section begins there.
enum CDSC_SECTION : int {
    CDSC_SECTION_TYPE = 0,
    CDSC_SECTION_COMMENTS = 1,
    CDSC_SECTION_PRE_PREVIEW = 2,
    CDSC_SECTION_PREVIEW = 3,
    CDSC_SECTION_PRE_DEFAULTS = 4,
    CDSC_SECTION_DEFAULTS = 5,
    CDSC_SECTION_PRE_PROLOG = 6,
    CDSC_SECTION_PROLOG = 7,
    CDSC_SECTION_PRE_SETUP = 8,
    CDSC_SECTION_SETUP = 9,
    CDSC_SECTION_PRE_PAGE = 10,
    CDSC_SECTION_PAGE = 11,
    CDSC_SECTION_PRE_TRAILER = 12,
    CDSC_SECTION_TRAILER = 13,
    CDSC_SECTION_EOF = 14,
};

// CDSC::preview
enum CDSC_PREVIEW_TYPE : unsigned int {
    CDSC_PREVIEW_NONE = 0,
    CDSC_PREVIEW_INTERCHANGE = 1, // EPSI, found as %%BeginPreview
    CDSC_PREVIEW_TIFF = 2,
    CDSC_PREVIEW_METAFILE = 3,
    CDSC_PREVIEW_PICT = 4,
};

// CDSC::document_data
enum CDSC_DOCUMENT_DATA : unsigned int {
    CDSC_DATA_UNKNOWN = 0,
    CDSC_DATA_CLEAN7BIT = 1,
    CDSC_DATA_CLEAN8BIT = 2,
    CDSC_DATA_BINARY = 3,
};

// CDSC::page_order
enum CDSC_PAGE_ORDER : unsigned int {
    CDSC_PAGE_ORDER_UNKNOWN = 0,
    CDSC_PAGE_ORDER_ASCEND = 1,
    CDSC_PAGE_ORDER_DESCEND = 2,
    CDSC_PAGE_ORDER_SPECIAL = 3,
};

// CDSC::page_orientation, CDSCPAGE::orientation
enum CDSC_ORIENTATION_ENUM : unsigned int {
    CDSC_ORIENTATION_UNKNOWN = 0,
    CDSC_ORIENTATION_PORTRAIT = 1,
    CDSC_ORIENTATION_LANDSCAPE = 2,
};

enum CDSC_COLOUR_TYPE : int {
    CDSC_COLOUR_UNKNOWN = 0,
    CDSC_COLOUR_PROCESS = 1,
    CDSC_COLOUR_CUSTOM = 2,
};

enum CDSC_CUSTOM_COLOUR : int {
    CDSC_CUSTOM_COLOUR_UNKNOWN = 0,
    CDSC_CUSTOM_COLOUR_RGB = 1,
    CDSC_CUSTOM_COLOUR_CMYK = 2,
};

enum CDSC_MESSAGE_SEVERITY : int {
    CDSC_ERROR_NONE = -1,
    CDSC_ERROR_INFORM = 0,
    CDSC_ERROR_WARN = 1,
    CDSC_ERROR_ERROR = 2,
};

// Message numbers: index into dsc_message and dsc_severity.
enum CDSC_MESSAGE : unsigned int {
    CDSC_MSG_BBOX_NOT_INTEGER = 0,
    CDSC_MSG_TRAILER_TOO_EARLY = 1,
    CDSC_MSG_EOF_TOO_EARLY = 2,
    CDSC_MSG_PAGE_IN_TRAILER = 3,
    CDSC_MSG_PAGE_ORDINAL = 4,
    CDSC_MSG_PAGE_COUNT_MISMATCH = 5,
    CDSC_MSG_EPS_NO_BBOX = 6,
    CDSC_MSG_EPS_MANY_PAGES = 7,
    CDSC_MSG_NO_DEFAULT_MEDIA = 8,
    CDSC_MSG_ATEND_UNBRACKETED = 9,
    CDSC_MSG_DUPLICATE_HEADER = 10,
    CDSC_MSG_DUPLICATE_TRAILER = 11,
    CDSC_MSG_BEGIN_END_MISMATCH = 12,
    CDSC_MSG_NOT_IN_PAGE = 13,
    CDSC_MSG_LINE_TOO_LONG = 14,
    CDSC_MSG_INCORRECT_USAGE = 15,
};

constexpr unsigned int CDSC_MAX_ERROR = 15;
constexpr unsigned int CDSC_DATA_LENGTH = 8192;  // input buffer
constexpr unsigned int CDSC_LINE_LENGTH = 255;   // longest conforming line
constexpr unsigned int CDSC_STRING_CHUNK = 4096; // string-pool block
constexpr unsigned int CDSC_PAGE_CHUNK = 128;    // page array growth

struct CDSC;

// Integer box in points.
struct CDSCBBOX {
    int llx;
    int lly;
    int urx;
    int ury;
};

// Box in points as floats.
struct CDSCFBBOX {
    float fllx;
    float flly;
    float furx;
    float fury;
};

// Viewing matrix from %%ViewingOrientation:, in the order written.
struct CDSCCTM {
    float xx;
    float xy;
    float yx;
    float yy;
};

struct CDSCMEDIA {
    const char* name;   // may be absent
    float width;        // points
    float height;       // points
    float weight;       // grams per square metre
    const char* colour; // may be absent
    const char* type;   // may be absent
    CDSCBBOX* mediabox; // owned; only set by dsc_add_media
};

struct CDSCPAGE {
    int ordinal;
    const char* label;
    unsigned int begin;
    unsigned int end;
    unsigned int orientation;     // CDSC_ORIENTATION_*
    const CDSCMEDIA* media;       // into CDSC::media or dsc_known_media; not owned
    CDSCBBOX* bbox;               // owned
    CDSCCTM* viewing_orientation; // owned
    CDSCFBBOX* crop_box;          // owned
};

// Sections of a DOS EPS file, as read from its header.
struct CDSCDOSEPS {
    unsigned int ps_begin;
    unsigned int ps_length;
    unsigned int wmf_begin;
    unsigned int wmf_length;
    unsigned int tiff_begin;
    unsigned int tiff_length;
    unsigned int checksum; // 16-bit header field, not verified
};

// Forks of a MacBinary, AppleSingle or AppleDouble container; an absent fork is 0, 0.
struct CDSCMACBIN {
    unsigned int data_begin;
    unsigned int data_length;
    unsigned int resource_begin;
    unsigned int resource_length;
};

// One block of the string pool.
struct CDSCSTRING {
    unsigned int index;  // bytes used
    unsigned int length; // capacity
    char* data;
    CDSCSTRING* next;
};

// One DCS separation.
struct CDCS2 {
    const char* colourname;
    const char* filetype;
    const char* location;
    const char* filename;
    unsigned int begin; // byte range inside this file (single-file form); 0, 0 otherwise
    unsigned int end;
    CDCS2* next;
};

struct CDSCCOLOUR {
    const char* name;
    CDSC_COLOUR_TYPE type;
    CDSC_CUSTOM_COLOUR custom; // which of the value sets below is meaningful
    float red;
    float green;
    float blue;
    float cyan;
    float magenta;
    float yellow;
    float black;
    CDSCCOLOUR* next;
};

using CDSC_MEMALLOC_FN = void* (*)(size_t size, void* closure_data);
using CDSC_MEMFREE_FN = void (*)(void* block, void* closure_data);
using CDSC_DEBUG_FN = void (*)(void* caller_data, const char* text);
using CDSC_ERROR_FN = int (*)(void* caller_data, CDSC* dsc, unsigned int explanation,
                              const char* line, unsigned int line_len);
using CDSC_DISPLAY_FN = void (*)(void* caller_data, const char* text);

// The parser state and its result. All positions are byte offsets from the first byte fed.
struct CDSC {
    int dsc;              // first line began with "%!PS-Adobe"
    int ctrld;            // input began with Ctrl-D
    int pjl;              // input began with the PJL universal exit sequence
    int epsf;             // first line claims EPSF
    int pdf;              // input began with "%PDF-"
    unsigned int preview; // CDSC_PREVIEW_*
    const char* dsc_version;
    unsigned int language_level;
    unsigned int document_data; // CDSC_DATA_*
    unsigned int begincomments;
    unsigned int endcomments;
    unsigned int beginpreview;
    unsigned int endpreview;
    unsigned int begindefaults;
    unsigned int enddefaults;
    unsigned int beginprolog;
    unsigned int endprolog;
    unsigned int beginsetup;
    unsigned int endsetup;
    unsigned int begintrailer;
    unsigned int endtrailer;
    CDSCPAGE* page; // page_chunk_length entries, page_count valid
    unsigned int page_count;
    unsigned int page_pages;       // declared by %%Pages:
    unsigned int page_order;       // CDSC_PAGE_ORDER_*
    unsigned int page_orientation; // CDSC_ORIENTATION_*
    CDSCCTM* viewing_orientation;
    unsigned int media_count;
    CDSCMEDIA** media;
    const CDSCMEDIA* page_media; // into media or dsc_known_media; not owned
    CDSCBBOX* bbox;
    CDSCBBOX* page_bbox;
    CDSCDOSEPS* doseps;
    const char* dsc_title;
    const char* dsc_creator;
    const char* dsc_date;
    const char* dsc_for;
    unsigned int max_error;
    const int* severity; // dsc_severity
    void* caller_data;
    int id;                  // comment code of the last line, or a scan result
    int scan_section;        // CDSC_SECTION_*
    unsigned int doseps_end; // end of the PostScript inside a container; 0 for plain input
    unsigned int page_chunk_length;
    unsigned int file_length; // 0 when unknown
    int skip_document;
    int skip_bytes;
    int skip_lines;
    int skip_pjl;
    int begin_font_count;
    int begin_feature_count;
    int begin_resource_count;
    int begin_procset_count;
    char data[CDSC_DATA_LENGTH];
    unsigned int data_length;
    unsigned int data_index;
    unsigned int data_offset;
    int eof;
    char* line; // current line, inside data
    unsigned int line_length;
    int eol;
    int last_cr; // stays 0: a CR that ends the buffered data waits for the next byte instead
    unsigned int line_count;
    int long_line;
    char last_line[256]; // last header or trailer comment line, NUL-terminated
    CDSCSTRING* string_head;
    CDSCSTRING* string;
    CDSC_MEMALLOC_FN memalloc;
    CDSC_MEMFREE_FN memfree;
    void* mem_closure_data;
    CDSC_DEBUG_FN debug_print_fn;
    CDSC_ERROR_FN dsc_error_fn;
    CDSCFBBOX* hires_bbox;
    float bbox_reals[4]; // the %%BoundingBox: values when they were real numbers
    int bbox_reals_set;  // bbox_reals holds them (the fix-up makes them the fine box)
    CDSCFBBOX* crop_box;
    CDCS2* dcs2;
    CDSCCOLOUR* colours;
    int ref_count;
    CDSCMACBIN* macbin;
    int dcs1;
    CDSC_MESSAGE_SEVERITY worst_error;
    int plain_pass_off; // plain lines go through the line reader too (set by the owner)
    // Set when an allocation failed: the record is then incomplete and must not be used.
    int memory_exhausted;
};

// Built-in tables.
extern const CDSCMEDIA dsc_known_media[]; // ends with an entry whose name is absent
extern const char* const dsc_message[];   // explanation texts by message number, then absent
extern const int dsc_severity[];          // severity by message number, then a final 0
extern const char* const dsc_scan_section_name[]; // display names by CDSC_SECTION_*

// Record lifecycle.
CDSC* dsc_new(void* caller_data);
CDSC* dsc_init(void* caller_data);
CDSC* dsc_init_with_alloc(void* caller_data, CDSC_MEMALLOC_FN memalloc, CDSC_MEMFREE_FN memfree,
                          void* closure_data);
int dsc_ref(CDSC* dsc);
int dsc_unref(CDSC* dsc);
void dsc_free(CDSC* dsc);

// Configuration, before the first block.
int dsc_set_length(CDSC* dsc, unsigned int len);
int dsc_set_error_function(CDSC* dsc, CDSC_ERROR_FN fn);
int dsc_set_debug_function(CDSC* dsc, CDSC_DEBUG_FN fn);
// Turns the pass that takes in plain lines without the line reader on (the default) or off.
// The record is the same either way; off, every line takes the reader's path, which the
// differential tests compare against.
void dsc_set_plain_line_pass(CDSC* dsc, int on);
void dsc_debug_print(CDSC* dsc, const char* text);

// Feeds length bytes (at most 4096 per call; 0 signals end of input). Returns -1 (no record or
// unusable input), 1 (not DSC), otherwise a value >= 0 meaning "continue".
int dsc_scan_data(CDSC* dsc, const char* data, int length);
// The largest block dsc_scan_data takes.
constexpr unsigned int DSC_BLOCK_MAX = 4096;
// Scans length bytes as calls of dsc_scan_data on its blocks of `block` bytes (at most 4096)
// one after another would, stopping where such a caller stops: at -1, at 1, or when memory ran
// out. Plain lines are taken in where they lie, across blocks. For the blocks of one document
// to be the same whatever it is read in, length is a multiple of block but in the last call.
// Returns as that last dsc_scan_data call would.
int dsc_scan_blocks(CDSC* dsc, const char* data, size_t length, unsigned int block);
// Completes the record after the last block. Returns 0, 1 (a question answered Ignore all, or
// the EPS claim refused) or -1 (a page label could not be stored).
int dsc_fixup(CDSC* dsc);

// Adding to the record.
int dsc_add_page(CDSC* dsc, int ordinal, const char* label);
int dsc_add_media(CDSC* dsc, const CDSCMEDIA* media);
int dsc_set_page_bbox(CDSC* dsc, unsigned int page_number, int llx, int lly, int urx, int ury);

// File name of the separation numbered page (from 1) when it is kept in a file of its own.
const char* dsc_find_platefile(CDSC* dsc, int page);

// Case-insensitive comparison: difference of the first differing upper-cased bytes, or 0.
int dsc_stricmp(const char* a, const char* b);

// Ready-made console error callback: reports through the debug callback, answers Cancel.
// Writes a problem report through the debug callback: the severity heading, "At line %d:" and
// the line cut to 255 bytes (when a line is given), then the explanation text.
void dsc_debug_report(CDSC* dsc, int severity, unsigned int explanation, const char* line,
                      unsigned int line_len);
int dsc_error_fn(void* caller_data, CDSC* dsc, unsigned int explanation, const char* line,
                 unsigned int line_len);

// Writes a human-readable account of the record, one dfn(caller_data, text) call per piece.
void dsc_display(CDSC* dsc, CDSC_DISPLAY_FN dfn);
