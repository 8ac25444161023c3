// The document's side of the DSC parser: the error callback that shows each DSC problem
// according to the chosen ignore level and answers it without asking anybody, and the
// debug dump of the parsed record.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "doc/doc.h"
#include "dsc/dsc.h"

namespace {

constexpr size_t MESSAGE_SIZE = 4096;

// A damaged file can repeat one problem millions of times: a run shows this many DSC messages
// and then only counts them.
constexpr unsigned int DSC_MESSAGES_SHOWN = 100;
unsigned int messages_shown = 0;
unsigned int messages_hidden = 0;

// Appends up to n bytes of text, keeping the buffer NUL-terminated.
void append(std::vector<char>& buf, size_t& used, const char* text, size_t n) {
    n = std::min(n, buf.size() - 1 - used);
    std::memcpy(buf.data() + used, text, n);
    used += n;
    buf[used] = '\0';
}

constexpr AppText SEVERITY_TITLES[] = {AppText::dsc_information, AppText::dsc_warning,
                                       AppText::dsc_error};

// The user's message: title, line number and line (when given), explanation.
void build_message(Tallix* app, CDSC* dsc, int severity, unsigned int explanation, const char* line,
                   unsigned int line_len, std::vector<char>& buf) {
    char title[256] = "";
    if (severity >= CDSC_ERROR_INFORM && severity <= CDSC_ERROR_ERROR)
        load_text(app, SEVERITY_TITLES[severity - CDSC_ERROR_INFORM], title,
                  static_cast<int>(sizeof title));
    size_t used = 0;
    if (line) {
        char format[256];
        load_text(app, AppText::dsc_line_format, format, static_cast<int>(sizeof format));
        char heading[512];
        // The numbered text is the format "%sAt line %d:".
        std::snprintf(heading, sizeof heading, format, title, static_cast<int>(dsc->line_count));
        append(buf, used, heading, std::strlen(heading));
        append(buf, used, "\n   ", 4);
        // The line keeps its own line ending.
        append(buf, used, line, std::min<size_t>(line_len, 256));
    } else {
        append(buf, used, title, std::strlen(title));
        append(buf, used, "\n", 1);
    }
    for (int part : {0, 1}) {
        used = std::strlen(buf.data());
        load_dsc_explanation(app, explanation, part, buf.data() + used,
                             static_cast<int>(buf.size() - used));
    }
}

} // namespace

int show_dsc_error(void* caller_data, CDSC* dsc, unsigned int explanation, const char* line,
                   unsigned int line_len) {
    Doc* doc = static_cast<Doc*>(caller_data);
    if (explanation > dsc->max_error)
        return CDSC_ANSWER_OK;
    const int severity = dsc->severity[explanation];
    if (severity > doc->dsc_warn) {
        if (messages_shown >= DSC_MESSAGES_SHOWN) {
            messages_hidden++;
            return CDSC_ANSWER_OK; // the answer a shown message gets
        }
        messages_shown++;
    }
    if (dsc->debug_print_fn)
        dsc_debug_report(dsc, severity, explanation, line, line_len);
    if (severity <= doc->dsc_warn)
        return CDSC_ANSWER_CANCEL;

    int response = CDSC_ANSWER_CANCEL;
    std::vector<char> message;
    try {
        message.assign(MESSAGE_SIZE, '\0');
    } catch (...) {
        return CDSC_ANSWER_CANCEL;
    }
    build_message(doc->app, dsc, severity, explanation, line, line_len, message);
    response = get_dsc_response(doc->app, message.data());

    if (dsc->debug_print_fn) {
        switch (response) {
        case CDSC_ANSWER_OK:
            dsc_debug_print(dsc, "Response = OK\n");
            break;
        case CDSC_ANSWER_CANCEL:
            dsc_debug_print(dsc, "Response = Cancel\n");
            break;
        case CDSC_ANSWER_IGNORE_ALL:
            dsc_debug_print(dsc, "Response = Ignore All DSC\n");
            break;
        default:
            break;
        }
    }
    return response;
}

void doc_dsc_messages_flush(Doc* doc) {
    if (messages_hidden == 0)
        return;
    app_msgf(doc->app, "%u more DSC messages were not shown\n", messages_hidden);
    messages_hidden = 0;
}

void doc_dsc_messages_reset() {
    messages_shown = 0;
    messages_hidden = 0;
}

void doc_dump(Doc* doc) {
    app_msgf(doc->app, "DSC dump for %.200s\n", doc->name);
    if (doc->dsc)
        dsc_display(doc->dsc, doc_message);
    app_msg(doc->app, "End of DSC dump\n");
}
