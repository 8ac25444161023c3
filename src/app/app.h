// The application record: the list of open documents, the optional decompression libraries,
// the bounded message log that every message of the system goes through, numbered texts,
// temporary files and character-set copies.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "app/gfile.h"

struct Doc;

constexpr unsigned DEBUG_TRACE = 0x01;
constexpr unsigned DEBUG_CONSOLE = 0x08;
constexpr unsigned DEBUG_REFCOUNT = 0x80;

// Process-wide flag word: what is echoed to standard output and traced.
extern unsigned debug;

struct ZLIB {
    int loaded = 0;
    uint32_t hmodule = 0;
};

struct BZIP2 {
    int loaded = 0;
    uint32_t hmodule = 0;
};

constexpr int TWLENGTH = 16384;

struct Tallix {
    void* handle = nullptr;
    int refcount = 0;
    Doc* doclist = nullptr;
    ZLIB zlib;
    BZIP2 bzip2;
    int multithread = 0;
    char twbuf[TWLENGTH] = {};
    int twend = 0;
};

// Record lifetime.
Tallix* app_new(void* handle, int multithread);
int app_init(Tallix* app);
int app_ref(Tallix* app);
int app_unref(Tallix* app);
int app_finish(Tallix* app);
Doc** app_docs(Tallix* app);
int app_lock(Tallix* app);
int app_unlock(Tallix* app);

// Messages. Each returns the length it was given (or the formatted length).
int app_msg_len_nolock(Tallix* app, const char* str, int len);
int app_msg_len(Tallix* app, const char* str, int len);
int app_msg(Tallix* app, const char* str);
int app_msgf(Tallix* app, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int app_csmsg_len_nolock(Tallix* app, const char* str, int len);
int app_csmsg_len(Tallix* app, const char* str, int len);
int app_csmsg(Tallix* app, const char* str);
int app_csmsgf(Tallix* app, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int app_log(const char* str, int len);
// Where the console messages go: standard output unless the data itself goes there, when
// everything that is not the data is sent to standard error instead.
void app_log_to_stderr(bool on);
FILE* app_log_file();

// Reports that memory ran out, also under --quiet: the run then fails rather than go on with a
// record or an image that is missing parts.
void app_out_of_memory(Tallix* app);

// Numbered texts and the non-interactive replacements for dialogs. load_string copies the text
// of number id into buf (len bytes) and returns the bytes it needs; a number without a text
// gives "String <id>\n".
int load_string(Tallix* app, int id, char* buf, int len);
// The numbered texts the program asks for by name; strings.cpp alone knows their numbers.
enum class AppText {
    dsc_information, // the titles of DSC problem reports, by severity from information
    dsc_warning,
    dsc_error,
    dsc_line_format,     // "%sAt line %d:", the title and the line number
    uncompress_no_temp,  // no temporary file for the uncompressed document
    doseps_bad_sections, // a DOS EPS header describes sections the file cannot hold
};
int load_text(Tallix* app, AppText text, char* buf, int len);
// The explanation of DSC message explanation: part 0 its text, part 1 what follows it.
int load_dsc_explanation(Tallix* app, unsigned int explanation, int part, char* buf, int len);
int app_msg_box(Tallix* app, const char* str, int icon);
int get_dsc_response(Tallix* app, const char* str);

// Temporary files: "tallix" + six unique characters inside the run's private directory (see
// app_run_dir); created with mode 0600. The caller removes the file; whatever is left goes with
// the directory when the run ends.
GFile* app_temp_gfile(Tallix* app, char* fname, int len);
FILE* app_temp_file(Tallix* app, char* fname, int len);
// Room for any temporary name the system accepts (its path length limit).
constexpr int TEMP_NAME_MAX = 4096;
// The directory the private directory is made in: $TEMP, else $TMPDIR, else P_tmpdir ("/tmp"),
// as given (possibly relative).
const char* app_temp_dir();
// The run's private directory, an absolute name: made with mkdtemp (mode 0700) on first use and
// removed with its contents at exit or on a signal (files kept under DEBUG_TRACE). Null after
// reporting why it could not be made.
const char* app_run_dir(Tallix* app);
// Whether a file name lies inside the run's private directory (so its bytes are temporary data).
bool app_in_run_dir(const char* name);
// Removes the private directory with everything in it now (under DEBUG_TRACE only when it is
// empty); the next temporary file makes a new one. Runs at exit by itself.
void app_temp_finish();
// A new empty directory (mode 0700) inside the private one, for one child process's own
// temporary files; its name in dname. Returns 0, or -1 after reporting.
int app_temp_subdir(Tallix* app, char* dname, int len);
// Removes such a directory with everything in it (under DEBUG_TRACE only when empty).
void app_remove_temp_dir(const char* dname);

// The time written into outputs (TIFF DateTime, Macintosh container dates): SOURCE_DATE_EPOCH
// when it is set, else the clock. A fixed time is meant to be written as UTC, the clock's as
// local time.
struct OutputTime {
    std::time_t seconds;
    bool fixed;
};
OutputTime app_output_time();
// SOURCE_DATE_EPOCH as given (nullptr when unset), and whether it is usable: unset or empty,
// or a whole number of seconds since 1970 (digits only) up to the end of year 9999.
const char* app_source_date_text();
bool app_source_date_valid();
// 1 and *seconds set for a usable value, 0 for none (nullptr or empty), -1 for anything else.
int parse_source_date(const char* text, std::time_t* seconds);

// Optional libraries. zlib and libbz2 are linked in, so loading always succeeds.
int dll_open(uint32_t* hmodule, const char* name, char* msg, int msglen);
void* dll_sym(uint32_t hmodule, const char* name);
int dll_close(uint32_t hmodule);
int zlib_load(Tallix* app);
void zlib_free(Tallix* app);
int zlib_uncompress(Tallix* app, GFile* outfile, const char* filename);
int bzip2_load(Tallix* app);
void bzip2_free(Tallix* app);
int bzip2_uncompress(Tallix* app, GFile* outfile, const char* filename);

// Character set copies: both encodings are the same bytes here.
constexpr int CODEPAGE_SBCS = 0;
constexpr int CODEPAGE_UTF8 = 1;
constexpr int CODEPAGE_EUC = 2;
constexpr int CODEPAGE_SJIS = 3;
extern int global_codepage;
int cs_to_narrow(char* nstr, int nlen, const char* wstr, int wlen);
int narrow_to_cs(char* wstr, int wlen, const char* nstr, int nlen);

// Copies src into a fixed-size text field of dstsize bytes, cutting it to dstsize - 1 bytes.
// Returns true when the whole text fitted.
bool copy_text(char* dst, size_t dstsize, const char* src);

// The DSC parser's explanation texts, by message number, for load_string. Installed by the
// document layer so that this module depends on no other.
void app_set_explanations(const char* const* table);
