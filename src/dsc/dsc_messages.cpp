// Questions the parser asks its caller about malformed documents: the explanation texts, their
// severities, dsc_error and the ready-made console callback.
#include <cstdio>
#include <cstring>

#include "dsc/dsc_internal.h"

// Turns a numeric explanation code into a question for the caller and carries the answer back to
// the parser. The message and severity tables are parallel: one code indexes both, so an entry
// added to one needs its partner at the same position in the other. dsc_error looks up the
// severity, raises the record's worst_error and passes the question to the installed callback.
// dsc_error_fn is a callback that can be installed there; it prints a report through the record's
// debug print hook and answers Cancel without waiting for anyone.
const char* const dsc_message[] = {
    // 0 CDSC_MSG_BBOX_NOT_INTEGER
    "This line is incorrect.\nThe bounding box must be in integer coordinates,\nnot floating "
    "point. A floating point bounding box should\nbe specified using %%HiResBoundingBox:\nA "
    "%%BoundingBox: should still be provided with integer values.\n\n'OK' will convert the "
    "coordinates to integers,\nrounding them outwards.\n'Cancel' will ignore this line\n",
    // 1 CDSC_MSG_TRAILER_TOO_EARLY
    "The trailer is normally at the end of a document.\nThis line was found more than 32k bytes "
    "from the end\nof the file.  Trailers are not usually this long.\nIt is more likely that "
    "another PostScript file has been included,\nwithout enclosing it in %%BeginDocument / "
    "%%EndDocument.\n\n'OK' will assume this is part of an included file.\n'Cancel' will "
    "assume this is the trailer\n",
    // 2 CDSC_MSG_EOF_TOO_EARLY
    "This line normally occurs at the end of a document.\nThis line was found more than 100 "
    "bytes from the end\nof the file.\nIt is more likely that another PostScript file has been "
    "included,\nwithout enclosing it in %%BeginDocument / %%EndDocument.\n\n'OK' will assume "
    "this is part of an included file.\n'Cancel' will assume this is part of the trailer\n",
    // 3 CDSC_MSG_PAGE_IN_TRAILER
    "This %%Page: line occurred in the trailer, which is not legal.\nEPS files should be "
    "encapsulated in %%BeginDocument / %%EndDocument.\nIf is possible that an EPS file was "
    "incorrectly encapsulated,\nand that we have been confused by the %%Trailer in an EPS "
    "file.\n\n'OK' will process more pages.\n'Cancel' will ignore this page comment\n",
    // 4 CDSC_MSG_PAGE_ORDINAL
    "This line is incorrect.\nThe two arguments should be a label and an ordinal.\nThe ordinal "
    "should be 1 for the first page and should\nincrease by 1 for each following page.\nThe "
    "page ordinal is missing or is not in sequence.\n\nIt is likely that this line is part of "
    "an included file that\nwas not enclosed in %%BeginDocument / %%EndDocument.\n\n'OK' will "
    "ignore this page, assuming it is part of an\nincorrectly encapsulated EPS file.\n'Cancel' "
    "will treat this as a valid page\n",
    // 5 CDSC_MSG_PAGE_COUNT_MISMATCH
    "%%Pages: doesn't match number of %%Page:\n\n'OK' will adjust the page count to match the "
    "number of %%Page:\ncomments found\n'Cancel' will set the page count from %%Pages:\n",
    // 6 CDSC_MSG_EPS_NO_BBOX
    "This EPS file is missing the required %%BoundingBox:\nSee the Tallix help for details of "
    "how to add/adjust the\nbounding box.\n\n'OK' will assume this as an EPS file\n'Cancel' "
    "will assume this is NOT an EPS file.\n",
    // 7 CDSC_MSG_EPS_MANY_PAGES
    "EPS files may have 0 or 1 pages.  This 'EPS' file has\nmore than this and so is not an EPS "
    "file.\nYou cannot use `Print To` `Encapsulated PostScript File` for\nprinting multipage "
    "files.  The correct method is to connect\nthe printer to FILE: or to select 'Print to "
    "File'.\n\n'OK' will assume this as an EPS file\n'Cancel' will assume this is NOT an EPS "
    "file.\n",
    // 8 CDSC_MSG_NO_DEFAULT_MEDIA
    "Media was specified with %%DocumentMedia:, but no default\nmedia was specified with "
    "%%PageMedia:.\n\n'OK' will set the default media to the first listed media.\n'Cancel' "
    "will not set a default media.\n",
    // 9 CDSC_MSG_ATEND_UNBRACKETED
    "This line is incorrect\nTo defer a value, you must use '(atend)', not 'atend'\n\n'OK' will "
    "assume that (atend) was meant.\n'Cancel' will ignore this line.\n",
    // 10 CDSC_MSG_DUPLICATE_HEADER
    "This comment is duplicated in the header, which is unnecessary.\nThe first occurence of a "
    "header line takes precedence.\n\n'OK' or 'Cancel' will ignore the duplicate line.\n",
    // 11 CDSC_MSG_DUPLICATE_TRAILER
    "This comment is duplicated in the trailer, which is unnecessary.\nThe last occurence of a "
    "trailer line takes precedence.\n\n'OK' or 'Cancel' will use the duplicate line.\n",
    // 12 CDSC_MSG_BEGIN_END_MISMATCH
    "The number of Begin and End comments do not match.\n\n'OK' or 'Cancel' will ignore this "
    "mismatch.\n",
    // 13 CDSC_MSG_NOT_IN_PAGE
    "This line is incorrect because it should not occur\nwithin a page.  This probably "
    "indicates that an EPS file\nwas incorrectly encapsulated.  The line will be ignored.\n\n'OK' "
    "or 'Cancel' will ignore this line.\n",
    // 14 CDSC_MSG_LINE_TOO_LONG
    "\n\nLines in DSC documents must be shorter than 255 characters.\n",
    // 15 CDSC_MSG_INCORRECT_USAGE
    "This DSC comment line is incorrect.\nPlease refer to the DSC specification.\n'OK' or "
    "'Cancel' will ignore this mismatch.\n",
    nullptr,
};

// Default severities, in the order of dsc_message. dsc_reset points each record's severity field
// here, and the two lookups below also fall back to it when that field is null. The closing 0 sits
// at the same index as the nullptr that ends dsc_message.
const int dsc_severity[] = {
    CDSC_ERROR_INFORM, // 0 bounding box not integer
    CDSC_ERROR_WARN,   // 1 trailer too early
    CDSC_ERROR_WARN,   // 2 %%EOF too early
    CDSC_ERROR_ERROR,  // 3 page in trailer
    CDSC_ERROR_ERROR,  // 4 page ordinal
    CDSC_ERROR_ERROR,  // 5 page count mismatch
    CDSC_ERROR_ERROR,  // 6 EPS without bounding box
    CDSC_ERROR_ERROR,  // 7 EPS with many pages
    CDSC_ERROR_WARN,   // 8 no default media
    CDSC_ERROR_WARN,   // 9 atend without parentheses
    CDSC_ERROR_INFORM, // 10 duplicate in header
    CDSC_ERROR_INFORM, // 11 duplicate in trailer
    CDSC_ERROR_WARN,   // 12 begin/end mismatch
    CDSC_ERROR_INFORM, // 13 not in page
    CDSC_ERROR_INFORM, // 14 line too long
    CDSC_ERROR_WARN,   // 15 incorrect usage
    0,
};

// Listed in the order in which the scanners move through a document. A "pre-" entry stands for the
// gap before a section, where the scanner is still waiting for the line that opens it.
const char* const dsc_scan_section_name[] = {
    "Type",     "Comments",   "pre-Preview", "Preview",   "pre-Defaults",
    "Defaults", "pre-Prolog", "Prolog",      "pre-Setup", "Setup",
    "pre-Page", "Page",       "pre-Trailer", "Trailer",   "EOF",
};

// Returns the callback's answer unchanged, or Cancel when the code is out of range or no callback
// is installed. The severity is recorded before the callback is asked, so worst_error is kept up
// to date even for a caller that installed none.
int dsc_error(CDSC* dsc, unsigned int explanation, const char* line, unsigned int line_len) {
    // Guards both table lookups. The code is unsigned, so a negative value passed by mistake
    // becomes very large and is turned away here too.
    if (explanation > CDSC_MAX_ERROR) {
        return CDSC_ANSWER_CANCEL;
    }
    // A table supplied through the record replaces the built-in one completely, so it needs an
    // entry for every code up to CDSC_MAX_ERROR.
    int severity =
        dsc->severity != nullptr ? dsc->severity[explanation] : dsc_severity[explanation];
    // worst_error only rises here: a warning that follows an error leaves the error in place. The
    // comparison depends on the severity constants growing with seriousness.
    if (severity > dsc->worst_error) {
        dsc->worst_error = static_cast<CDSC_MESSAGE_SEVERITY>(severity);
    }
    if (dsc->dsc_error_fn != nullptr) {
        return dsc->dsc_error_fn(dsc->caller_data, dsc, explanation, line, line_len);
    }
    return CDSC_ANSWER_CANCEL;
}

// Sends the report in pieces: heading, quoted line, explanation. The pieces go through
// dsc_debug_print, so nothing appears when the record has no print hook. The severity comes from
// the caller and is not looked up again.
void dsc_debug_report(CDSC* dsc, int severity, unsigned int explanation, const char* line,
                      unsigned int line_len) {
    switch (severity) {
    case CDSC_ERROR_INFORM:
        dsc_debug_print(dsc, "\nDSC Information");
        break;
    case CDSC_ERROR_WARN:
        dsc_debug_print(dsc, "\nDSC Warning");
        break;
    case CDSC_ERROR_ERROR:
        dsc_debug_print(dsc, "\nDSC Error");
        break;
    // An unknown severity loses only its heading; the line and the explanation are still printed.
    default:
        break;
    }
    dsc_debug_print(dsc, "\n");
    // Without a line to quote, the line number is left out as well.
    if (line != nullptr && line_len > 0) {
        // One buffer serves twice, first for the line number and then for the quoted text, so the
        // number has to be printed before the copy overwrites it.
        char text[300];
        std::snprintf(text, sizeof text, "At line %d:\n", static_cast<int>(dsc->line_count));
        dsc_debug_print(dsc, text);
        dsc_debug_print(dsc, "  ");
        // Clips the quote to fit the buffer. A line of 400 bytes gives n = 255, and the terminator
        // goes to text[255], well inside the 300 bytes.
        unsigned int n = line_len < 255 ? line_len : 255;
        // The line comes with a length and need not be terminated, so it is copied by count and
        // the terminator is added by hand.
        std::memcpy(text, line, n);
        text[n] = '\0';
        dsc_debug_print(dsc, text);
    }
    // The range test has to come first, because it protects the table access to its right.
    if (explanation <= CDSC_MAX_ERROR && dsc_message[explanation] != nullptr)
        dsc_debug_print(dsc, dsc_message[explanation]);
}

// Has the signature dsc_error expects of a callback. A new record does not use it by itself:
// dsc_reset keeps whatever hook was set, which is null at first, so the caller has to install it
// with dsc_set_error_function.
int dsc_error_fn(void* caller_data, CDSC* dsc, unsigned int explanation, const char* line,
                 unsigned int line_len) {
    (void)caller_data;
    // Codes above max_error are accepted silently. With max_error at 5, code 9 returns OK and
    // prints nothing, while code 5 is still reported. The second test keeps the table lookup in
    // range if max_error was set too high.
    if (explanation > dsc->max_error || explanation > CDSC_MAX_ERROR) {
        return CDSC_ANSWER_OK;
    }
    // With nowhere to print, the answer is the same Cancel as below and the report is not built.
    if (dsc->debug_print_fn == nullptr) {
        return CDSC_ANSWER_CANCEL;
    }
    int severity =
        dsc->severity != nullptr ? dsc->severity[explanation] : dsc_severity[explanation];
    dsc_debug_report(dsc, severity, explanation, line, line_len);
    // The printed answer has to match the value returned on the next line.
    dsc_debug_print(dsc, "Response = Cancel\n");
    return CDSC_ANSWER_CANCEL;
}
