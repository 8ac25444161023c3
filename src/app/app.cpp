// Application record, message log, numbered texts and the non-interactive dialogs.
#include "app/app.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

// Keeps the reference-counted application record and carries messages to the console stream and
// the record's own log. Formatted texts are expanded in a fixed buffer, and the cs variants are
// converted to narrow text first; both then reach app_msg_len_nolock, which prints if
// DEBUG_CONSOLE is set and appends to twbuf at twend. The dialogs ask nobody: they log their text
// and return a fixed answer.
unsigned debug = 0;

namespace {

constexpr int MSG_BUF_LEN = 2048;
constexpr int LOG_MSG_MAX = 1023;
constexpr int LOG_DISCARD = 1024;
constexpr char PANIC_TEXT[] = "PANIC: internal buffer overflow.  Stack is corrupted\n";

void trace_refcount(Tallix* app, int count) {
    if (debug & DEBUG_REFCOUNT) {
        char buf[256];
        int n = snprintf(buf, sizeof buf, "app refcount=%d\n", count);
        app_msg_len_nolock(app, buf, n);
    }
}

int app_platform_init(Tallix*) {
    return 0;
}
int app_platform_finish(Tallix*) {
    return 0;
}

// Formats into the fixed message buffer; an over-long text is reported and then cut.
template <typename Sink> int format_message(Tallix* app, Sink sink, const char* fmt, va_list ap) {
    char buf[MSG_BUF_LEN];
    int count = vsnprintf(buf, sizeof buf, fmt, ap);
    if (count < 0)
        return count;
    if (count > MSG_BUF_LEN - 2) {
        // The flag stays set afterwards. Through app_msgf the cut text is still longer than
        // LOG_MSG_MAX, so it shows on the console but not in the log.
        debug |= DEBUG_CONSOLE;
        sink(app, PANIC_TEXT);
    }
    sink(app, buf);
    // This is the length of the whole text, even when buf holds less.
    return count;
}

} // namespace

Tallix* app_new(void* handle, int multithread) {
    auto app = std::make_unique<Tallix>();
    app->handle = handle;
    app->multithread = multithread;
    app_init(app.get());
    // The caller owns this first reference and gives it up with app_unref.
    app_ref(app.get());
    return app.release();
}

int app_init(Tallix* app) {
    return app_platform_init(app);
}

int app_ref(Tallix* app) {
    int count = ++app->refcount;
    trace_refcount(app, count);
    return count;
}

int app_unref(Tallix* app) {
    if (app->refcount > 0)
        app->refcount--;
    // Kept in a local because app may be deleted before the return.
    int count = app->refcount;
    trace_refcount(app, count);
    if (count == 0) {
        app_finish(app);
        *app = Tallix{};
        delete app;
    }
    return count;
}

int app_finish(Tallix* app) {
    zlib_free(app);
    bzip2_free(app);
    return app_platform_finish(app);
}

Doc** app_docs(Tallix* app) {
    return &app->doclist;
}
int app_lock(Tallix*) {
    return 0;
}
int app_unlock(Tallix*) {
    return 0;
}

namespace {
// Null for standard output.
FILE* log_stream = nullptr;
} // namespace

void app_log_to_stderr(bool on) {
    log_stream = on ? stderr : nullptr;
}

FILE* app_log_file() {
    return log_stream != nullptr ? log_stream : stdout;
}

int app_log(const char* str, int len) {
    if (len > 0) {
        FILE* f = app_log_file();
        fwrite(str, 1, static_cast<size_t>(len), f);
        fflush(f);
    }
    return len;
}

// Console output comes first, so a null app or an over-long message can still be printed. The
// result counts source bytes, not the carriage returns added.
int app_msg_len_nolock(Tallix* app, const char* str, int len) {
    if (debug & DEBUG_CONSOLE)
        app_log(str, len);
    if (len < 0 || app == nullptr)
        return 0;
    int lf = 0;
    for (int i = 0; i < len; i++)
        if (str[i] == '\n')
            lf++;
    // Each newline is stored as two characters: "a\nb" has len 3 and needs 4.
    int need = len + lf;
    if (need > LOG_MSG_MAX)
        return 0;
    // One discard of the oldest 1024 bytes is enough, as need is at most 1023.
    if (app->twend + need > TWLENGTH - 2) {
        app->twend -= LOG_DISCARD;
        memmove(app->twbuf, app->twbuf + LOG_DISCARD, static_cast<size_t>(app->twend));
    }
    char* p = app->twbuf + app->twend;
    for (int i = 0; i < len; i++) {
        char c = str[i];
        if (c == '\n')
            *p++ = '\r';
        *p++ = c == '\0' ? ' ' : c;
    }
    app->twend += need;
    app->twbuf[app->twend] = '\0';
    return len;
}

int app_msg_len(Tallix* app, const char* str, int len) {
    app_lock(app);
    int n = app_msg_len_nolock(app, str, len);
    app_unlock(app);
    return n;
}

int app_msg(Tallix* app, const char* str) {
    return app_msg_len(app, str, static_cast<int>(strlen(str)));
}

int app_msgf(Tallix* app, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = format_message(
        app, [](Tallix* a, const char* s) { app_msg(a, s); }, fmt, ap);
    va_end(ap);
    return n;
}

int app_csmsg_len_nolock(Tallix* app, const char* str, int len) {
    // The first call only measures; the second converts into whichever buffer is large enough.
    int nlen = cs_to_narrow(nullptr, 0, str, len);
    char local[256];
    std::unique_ptr<char[]> heap;
    char* nstr = local;
    if (nlen > 255) {
        heap.reset(new (std::nothrow) char[static_cast<size_t>(nlen)]);
        // If memory runs out the message is dropped, yet the caller still gets len.
        if (!heap)
            return len;
        nstr = heap.get();
    }
    nlen = cs_to_narrow(nstr, nlen, str, len);
    app_msg_len_nolock(app, nstr, nlen);
    return len;
}

int app_csmsg_len(Tallix* app, const char* str, int len) {
    app_lock(app);
    int n = app_csmsg_len_nolock(app, str, len);
    app_unlock(app);
    return n;
}

int app_csmsg(Tallix* app, const char* str) {
    return app_csmsg_len(app, str, static_cast<int>(strlen(str)));
}

int app_csmsgf(Tallix* app, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = format_message(
        app, [](Tallix* a, const char* s) { app_csmsg(a, s); }, fmt, ap);
    va_end(ap);
    return n;
}

void app_out_of_memory(Tallix* app) {
    // Set before the message so that it reaches the console too.
    debug |= DEBUG_CONSOLE;
    app_msg(app, "out of memory\n");
}

int app_msg_box(Tallix* app, const char* str, int) {
    // Passed as an argument, so percent signs in str are not taken as formats.
    app_csmsgf(app, "%s\n", str);
    return 0;
}

int get_dsc_response(Tallix* app, const char* str) {
    app_csmsgf(app, "\n%s\n", str);
    return 0; // CDSC_ANSWER_OK
}

// Returns whether src fitted with its terminator. With dstsize 4, "abc" fits, while "abcd" is
// stored as "abc" and gives false.
bool copy_text(char* dst, size_t dstsize, const char* src) {
    if (dstsize == 0)
        return false;
    size_t n = strnlen(src, dstsize);
    bool fits = n < dstsize;
    if (!fits)
        n = dstsize - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
    return fits;
}
