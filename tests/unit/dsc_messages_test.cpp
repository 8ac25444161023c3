// DSC questions: the explanation texts and severities, dsc_error and the console callback.
#include <gtest/gtest.h>

#include <cstring>

#include "dsc/dsc_internal.h"
#include "dsc_test_util.h"

using namespace dsctest;

namespace {

// Position i in the list is the expected severity of message number i, so inserting or reordering
// entries shifts every later check. The seventeen entries reach number 16, one past the last
// number that dsc_error lets through.
TEST(DscMessages, SeverityTable) {
    // A box of real numbers only informs: it is accepted whatever the answer.
    const int expected[] = {0, 1, 1, 2, 2, 2, 2, 2, 1, 1, 0, 0, 1, 0, 0, 1, 0};
    for (size_t i = 0; i < sizeof expected / sizeof expected[0]; i++) {
        EXPECT_EQ(dsc_severity[i], expected[i]) << i;
    }
}

TEST(DscMessages, TextsAreExact) {
    for (unsigned int i = 0; i <= CDSC_MAX_ERROR; i++) {
        ASSERT_NE(dsc_message[i], nullptr) << i;
        // Each text must end its own line, since the console report puts "Response = " straight
        // after it.
        EXPECT_EQ(dsc_message[i][std::strlen(dsc_message[i]) - 1], '\n') << i;
    }
    EXPECT_EQ(dsc_message[CDSC_MAX_ERROR + 1], nullptr);
    const struct {
        unsigned int number;
        const char* text;
    } texts[] = {
        {CDSC_MSG_PAGE_COUNT_MISMATCH,
         "%%Pages: doesn't match number of %%Page:\n\n'OK' will adjust the page count to match "
         "the number of %%Page:\ncomments found\n'Cancel' will set the page count from "
         "%%Pages:\n"},
        {CDSC_MSG_EPS_MANY_PAGES,
         "EPS files may have 0 or 1 pages.  This 'EPS' file has\nmore than this and so is not an "
         "EPS file.\nYou cannot use `Print To` `Encapsulated PostScript File` for\nprinting "
         "multipage files.  The correct method is to connect\nthe printer to FILE: or to select "
         "'Print to File'.\n\n'OK' will assume this as an EPS file\n'Cancel' will assume this is "
         "NOT an EPS file.\n"},
        {CDSC_MSG_LINE_TOO_LONG,
         "\n\nLines in DSC documents must be shorter than 255 characters.\n"},
        {CDSC_MSG_BEGIN_END_MISMATCH,
         "The number of Begin and End comments do not match.\n\n'OK' or 'Cancel' will ignore "
         "this mismatch.\n"},
        {CDSC_MSG_INCORRECT_USAGE,
         "This DSC comment line is incorrect.\nPlease refer to the DSC specification.\n'OK' or "
         "'Cancel' will ignore this mismatch.\n"},
        {CDSC_MSG_ATEND_UNBRACKETED,
         "This line is incorrect\nTo defer a value, you must use '(atend)', not 'atend'\n\n'OK' "
         "will assume that (atend) was meant.\n'Cancel' will ignore this line.\n"},
    };
    for (const auto& t : texts) {
        EXPECT_STREQ(dsc_message[t.number], t.text) << t.number;
    }
    // These texts are checked by a fragment. The wording is expected as it stands, spelling
    // included, so correcting "occurence" in the table fails here.
    EXPECT_NE(std::strstr(dsc_message[CDSC_MSG_EPS_NO_BBOX], "See the Tallix help"), nullptr);
    EXPECT_NE(std::strstr(dsc_message[CDSC_MSG_PAGE_IN_TRAILER], "If is possible"), nullptr);
    EXPECT_NE(std::strstr(dsc_message[CDSC_MSG_DUPLICATE_HEADER], "occurence"), nullptr);
}

TEST(DscMessages, SectionNames) {
    const char* names[] = {"Type",     "Comments",   "pre-Preview", "Preview",   "pre-Defaults",
                           "Defaults", "pre-Prolog", "Prolog",      "pre-Setup", "Setup",
                           "pre-Page", "Page",       "pre-Trailer", "Trailer",   "EOF"};
    // The section value is the index, so the names must follow the order of the enum. The bound is
    // inclusive, and a section added before EOF needs a string at its place or the loop reads past
    // the list.
    for (int i = 0; i <= CDSC_SECTION_EOF; i++) {
        EXPECT_STREQ(dsc_scan_section_name[i], names[i]);
    }
}

TEST(DscMessages, ErrorRaisesWorstAndPassesTheAnswer) {
    Session s;
    // The session is the caller data handed to the callbacks, so it is declared before the record
    // and destroyed after it.
    DscPtr d(dsc_new(&s));
    // Without a callback every question is answered Cancel; the severity still counts.
    EXPECT_EQ(dsc_error(d.get(), CDSC_MSG_DUPLICATE_HEADER, "x\n", 2), CDSC_ANSWER_CANCEL);
    EXPECT_EQ(d->worst_error, CDSC_ERROR_INFORM);
    dsc_set_error_function(d.get(), record_question);
    s.answer = CDSC_ANSWER_IGNORE_ALL;
    EXPECT_EQ(dsc_error(d.get(), CDSC_MSG_PAGE_ORDINAL, "%%Page: x\n", 10), CDSC_ANSWER_IGNORE_ALL);
    EXPECT_EQ(d->worst_error, CDSC_ERROR_ERROR);
    // An earlier IGNORE_ALL does not mute dsc_error: this question still reaches the callback,
    // with a null line, and is the second of the two counted below.
    EXPECT_EQ(dsc_error(d.get(), CDSC_MSG_BBOX_NOT_INTEGER, nullptr, 0), CDSC_ANSWER_IGNORE_ALL);
    EXPECT_EQ(d->worst_error, CDSC_ERROR_ERROR); // never lowered
    // A number above 15 changes nothing and reaches nobody.
    EXPECT_EQ(dsc_error(d.get(), 16, "y\n", 2), CDSC_ANSWER_CANCEL);
    ASSERT_EQ(s.questions.size(), 2u);
    EXPECT_EQ(s.questions[0].number, CDSC_MSG_PAGE_ORDINAL);
    EXPECT_EQ(s.questions[0].line, "%%Page: x\n");
}

TEST(DscMessages, ConsoleCallbackReport) {
    Session s;
    DscPtr d(dsc_new(&s));
    dsc_set_debug_function(d.get(), record_debug);
    d->line_count = 42;
    const char line[] = "%%Page: 1 3\r\nnext";
    // Length 13 covers "%%Page: 1 3" (11 bytes) plus CR LF, so "next" must stay out of the report
    // although the string runs on to its terminating zero.
    EXPECT_EQ(dsc_error_fn(&s, d.get(), CDSC_MSG_PAGE_ORDINAL, line, 13), CDSC_ANSWER_CANCEL);
    EXPECT_EQ(s.debug, std::string("\nDSC Error\nAt line 42:\n  %%Page: 1 3\r\n") +
                           dsc_message[CDSC_MSG_PAGE_ORDINAL] + "Response = Cancel\n");

    s.debug.clear();
    // Without a line the report drops both the "At line" heading and the quoted text, though
    // line_count is still 42.
    EXPECT_EQ(dsc_error_fn(&s, d.get(), CDSC_MSG_NO_DEFAULT_MEDIA, nullptr, 0), CDSC_ANSWER_CANCEL);
    EXPECT_EQ(s.debug, std::string("\nDSC Warning\n") + dsc_message[CDSC_MSG_NO_DEFAULT_MEDIA] +
                           "Response = Cancel\n");

    s.debug.clear();
    std::string longline(300, 'z');
    // Of the 300 bytes, 255 are quoted. No newline is added after the cut; the break in the output
    // comes from the two newlines that open this message's text.
    dsc_error_fn(&s, d.get(), CDSC_MSG_LINE_TOO_LONG, longline.data(), 300);
    EXPECT_EQ(s.debug, "\nDSC Information\nAt line 42:\n  " + std::string(255, 'z') +
                           dsc_message[CDSC_MSG_LINE_TOO_LONG] + "Response = Cancel\n");

    s.debug.clear();
    // An unknown number prints nothing and returns OK here, whereas dsc_error answers Cancel for
    // the same number.
    EXPECT_EQ(dsc_error_fn(&s, d.get(), 16, "x", 1), CDSC_ANSWER_OK);
    EXPECT_EQ(s.debug, "");
}

// The console callback installed on a scan: an over-long line is reported with its number.
TEST(DscMessages, ConsoleCallbackDuringAScan) {
    Session s;
    DscPtr d(dsc_new(&s));
    dsc_set_debug_function(d.get(), record_debug);
    dsc_set_error_function(d.get(), dsc_error_fn);
    // Two short lines come first, so the 401-byte line is number 3, the number the report must
    // show.
    std::string doc = "%!PS-Adobe-3.0\n%%EndComments\n" + std::string(400, 'a') + "\n";
    dsc_scan_data(d.get(), doc.data(), static_cast<int>(doc.size()));
    dsc_fixup(d.get());
    EXPECT_NE(s.debug.find("\nDSC Information\nAt line 3:\n  aaaa"), std::string::npos);
    EXPECT_NE(s.debug.find("Response = Cancel\n"), std::string::npos);
    EXPECT_EQ(d->worst_error, CDSC_ERROR_INFORM);
}

TEST(DscMessages, UnknownCommentReport) {
    Session s;
    DscPtr d(dsc_new(&s));
    dsc_set_debug_function(d.get(), record_debug);
    // No scan runs here: the fields that the report is built from are filled by hand, with line
    // pointing into the record's own data buffer.
    std::string line = "%%Whatever: 1\n";
    std::memcpy(d->data, line.data(), line.size());
    d->data_length = static_cast<unsigned int>(line.size());
    d->line = d->data;
    d->line_length = d->data_length;
    d->line_count = 7;
    d->scan_section = CDSC_SECTION_PRE_TRAILER;
    dsc_unknown(d.get());
    // The comment's own newline is kept and another follows, which gives the blank line at the
    // end.
    EXPECT_EQ(s.debug, "Unknown in pre-Trailer section at line 7:\n  %%Whatever: 1\n\n");

    s.debug.clear();
    std::string longline(300, 'w');
    std::memcpy(d->data, longline.data(), longline.size());
    d->line_length = 300;
    d->scan_section = CDSC_SECTION_PAGE;
    dsc_unknown(d.get());
    // A 300-byte line is cut to 254 bytes, one fewer than in the console report, and a newline is
    // added.
    EXPECT_EQ(s.debug, "Unknown in Page section at line 7:\n  " + std::string(254, 'w') + "\n");
}

} // namespace
