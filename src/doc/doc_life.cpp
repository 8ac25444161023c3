// Document lifecycle: creation, the application's document list, reference counting, opening
// and closing, and the small accessors and callbacks the commands and parsers use.
#include <cstdio>
#include <memory>
#include <new>

#include "doc/doc.h"
#include "doc/doc_internal.h"
#include "dsc/dsc.h"

namespace {

// Uses the message call that takes no lock, because doc_new and doc_add reach it through doc_ref
// while holding the application lock.
void trace_refcount(Doc* doc, int count) {
    if (!(debug & DEBUG_REFCOUNT) || !doc->app)
        return;
    char buf[256];
    const int len = std::snprintf(buf, sizeof buf, "doc refcount=%d\n", count);
    app_msg_len_nolock(doc->app, buf, len);
}

} // namespace

// Overwrites the record without releasing anything, so it suits only a record that owns no parser
// record, PDF scanner or temporary file.
int doc_init(Doc* doc) {
    // The member initialisers give the fresh state: type unknown, page count unknown,
    // warnings level, verbose.
    *doc = Doc{};
    doc->doctype = DOC_UNKNOWN;
    doc->page_count = -1;
    doc->ignore_dsc = 0;
    doc->dsc_warn = CDSC_ERROR_WARN;
    doc->verbose = 1;
    return 0;
}

Doc* doc_new(Tallix* app) {
    std::unique_ptr<Doc> doc(new (std::nothrow) Doc);
    if (!doc) {
        app_msg(app, "Out of memory\n");
        return nullptr;
    }
    // load_string finds the DSC explanation texts through the application layer, which
    // must not depend on the parser itself.
    app_set_explanations(dsc_message);
    app_lock(app);
    // Must precede setting app and taking the reference, since it resets the whole record.
    doc_init(doc.get());
    doc->app = app;
    app_ref(app);
    doc_ref(doc.get());
    app_unlock(app);
    // From here on the reference count owns the record; doc_unref frees it.
    return doc.release();
}

// Appends at the tail and takes a reference for the list, separate from the one doc_new gave its
// caller.
int doc_add(Doc* doc, Tallix* app) {
    app_lock(app);
    Doc** link = app_docs(app);
    while (*link)
        link = &(*link)->next;
    *link = doc;
    doc->next = nullptr;
    doc_ref(doc);
    app_unlock(app);
    return 0;
}

int doc_remove(Doc* doc) {
    Tallix* app = doc->app;
    int result = 0;
    app_lock(app);
    Doc** link = app_docs(app);
    if (!*link) {
        const char msg[] = "App has no Doc\n";
        app_msg_len_nolock(app, msg, static_cast<int>(sizeof msg - 1));
        result = -1;
    } else {
        while (*link && *link != doc)
            link = &(*link)->next;
        if (!*link) {
            const char msg[] = "Doc not found\n";
            app_msg_len_nolock(app, msg, static_cast<int>(sizeof msg - 1));
            result = -1;
        } else {
            *link = doc->next;
            doc->next = nullptr;
            // Drops the list's reference, which may free doc; hence the unlinking comes first and
            // the unlock uses the local app.
            doc_unref(doc);
        }
    }
    app_unlock(app);
    return result;
}

int doc_ref(Doc* doc) {
    doc->refcount++;
    trace_refcount(doc, doc->refcount);
    return doc->refcount;
}

int doc_unref(Doc* doc) {
    if (doc->refcount > 0)
        doc->refcount--;
    const int count = doc->refcount;
    trace_refcount(doc, count);
    if (count == 0) {
        // Runs while doc->app is still set, as the PDF scanner was opened with that application
        // for its messages.
        doc_close(doc);
        Tallix* app = doc->app;
        doc->app = nullptr;
        if (app)
            app_unref(app);
        std::unique_ptr<Doc> owned(doc);
        *owned = Doc{};
    }
    return count;
}

int doc_open(Doc* doc, const char* filename) {
    return doc_open_copy(doc, filename, "");
}

// A non-empty copy becomes the document's property: doc_close deletes it, even after a failed
// scan. Since doc_close also clears doc->name first, filename must not point into it. A result of
// 1, PostScript without a DSC record, leaves the document open.
int doc_open_copy(Doc* doc, const char* filename, const char* copy) {
    doc_close(doc);
    copy_text(doc->name, sizeof doc->name, filename);
    if (copy[0]) {
        copy_text(doc->tname, sizeof doc->tname, copy);
        doc->copied = 1;
    }
    const int code = doc_scan(doc);
    if (code < 0)
        doc_close(doc);
    return code;
}

int doc_close(Doc* doc) {
    if (doc->tname[0])
        std::remove(doc->tname);
    doc->name[0] = '\0';
    doc->tname[0] = '\0';
    doc->copied = 0;
    doc->doctype = DOC_UNKNOWN;
    doc->gzip = 0;
    doc->bzip2 = 0;
    doc->page_count = 0;
    doc->length1 = doc->length2 = 0;
    doc->time1 = doc->time2 = 0;
    if (doc->dsc) {
        dsc_unref(doc->dsc);
        doc->dsc = nullptr;
    }
    doc->ctrld = 0;
    doc->pjl = 0;
    doc_pdf_close(doc);
    return 0;
}

// During gunzip the gzip flag is set but tname may still be empty, so the original is read; a
// following bzip2 pass then reads the first copy.
const char* doc_name(Doc* doc) {
    if (doc->tname[0] && (doc->gzip || doc->bzip2 || doc->copied))
        return doc->tname;
    return doc->name;
}

// Problems with severity at or below level are answered Cancel without a message: at
// CDSC_ERROR_WARN (1), only CDSC_ERROR_ERROR (2) is shown.
void doc_dsc_warn(Doc* doc, int level) {
    doc->dsc_warn = level;
}
void doc_verbose(Doc* doc, int flag) {
    doc->verbose = flag;
}
void doc_ignore_dsc(Doc* doc, int flag) {
    doc->ignore_dsc = flag;
}

void doc_message(void* caller_data, const char* str) {
    Doc* doc = static_cast<Doc*>(caller_data);
    if (doc && doc->app)
        app_msg(doc->app, str);
}

// The handle is the application, not the Doc that doc_message expects; doc_pdf_open passes
// doc->app.
int doc_msg_len(void* handle, const char* str, int len) {
    return app_msg_len(static_cast<Tallix*>(handle), str, len);
}
