// Document lifecycle: reference counts, the application's list, reopening and closing.
#include "doc_test_env.h"

#include <filesystem>
#include <string>

#include "dsc/dsc.h"

namespace {

using DocLife = DocTest;

// A document holds a reference on the application from doc_new to its last doc_unref, and the list
// holds one on each document in it. The document's count therefore goes 1, 2, 1, 0 here.
TEST_F(DocLife, ReferenceCountsFollowTheList) {
    const int app_count = app->refcount;
    Doc* doc = doc_new(app);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->refcount, 1);
    EXPECT_EQ(app->refcount, app_count + 1);
    // A fresh document has -1 here but doc_close leaves 0, so neither value alone covers every
    // document that is not open.
    EXPECT_EQ(doc->page_count, -1);
    EXPECT_EQ(doc->dsc_warn, 1);
    EXPECT_EQ(doc->verbose, 1);
    EXPECT_EQ(doc->doctype, DOC_UNKNOWN);

    EXPECT_EQ(doc_add(doc, app), 0);
    EXPECT_EQ(doc->refcount, 2);
    EXPECT_EQ(app->doclist, doc);
    EXPECT_EQ(doc_remove(doc), 0);
    EXPECT_EQ(doc->refcount, 1);
    EXPECT_EQ(app->doclist, nullptr);
    EXPECT_EQ(doc_unref(doc), 0);
    EXPECT_EQ(app->refcount, app_count);
}

TEST_F(DocLife, ListKeepsOrderAndUnlinksFromTheMiddle) {
    Doc* docs[3];
    for (Doc*& d : docs) {
        d = doc_new(app);
        ASSERT_NE(d, nullptr);
        // Documents are added at the tail, so the list keeps the order of creation.
        doc_add(d, app);
    }
    EXPECT_EQ(app->doclist, docs[0]);
    EXPECT_EQ(docs[0]->next, docs[1]);
    EXPECT_EQ(docs[1]->next, docs[2]);
    EXPECT_EQ(docs[2]->next, nullptr);
    EXPECT_EQ(doc_remove(docs[1]), 0);
    EXPECT_EQ(docs[0]->next, docs[2]);
    // The second removal must fail without dropping a reference: only the creator's is left, and
    // the doc_unref loop below still has to release it.
    EXPECT_EQ(doc_remove(docs[1]), -1);
    EXPECT_NE(log().find("Doc not found\n"), std::string::npos);
    doc_remove(docs[0]);
    doc_remove(docs[2]);
    for (Doc* d : docs)
        EXPECT_EQ(doc_unref(d), 0);
}

TEST_F(DocLife, RemovingFromAnEmptyListIsReported) {
    Doc* doc = doc_new(app);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc_remove(doc), -1);
    EXPECT_NE(log().find("App has no Doc\n"), std::string::npos);
    EXPECT_EQ(doc->refcount, 1);
    doc_unref(doc);
}

TEST_F(DocLife, RefcountTraceIsLoggedOnlyWhenAsked) {
    Doc* doc = doc_new(app);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(log().find("doc refcount"), std::string::npos);
    // debug is shared state, so it is set only around this pair of calls. Each logged line gives
    // the count after the change, 2 and then 1.
    debug = DEBUG_REFCOUNT;
    doc_ref(doc);
    doc_unref(doc);
    debug = 0;
    EXPECT_NE(log().find("doc refcount=2\ndoc refcount=1\n"), std::string::npos) << log();
    doc_unref(doc);
}

TEST_F(DocLife, ReopenDropsTheEarlierRecordAndCloseClearsEverything) {
    Doc* doc = doc_new(app);
    ASSERT_NE(doc, nullptr);
    doc_dsc_warn(doc, -1);
    doc_verbose(doc, 0);
    ASSERT_EQ(doc_open(doc, fixture("plain.eps").c_str()), 0);
    ASSERT_NE(doc->dsc, nullptr);
    EXPECT_STREQ(doc_name(doc), fixture("plain.eps").c_str());
    // Opening again without a doc_close between must replace both the record and the name of the
    // first file.
    ASSERT_EQ(doc_open(doc, fixture("multi.ps").c_str()), 0);
    ASSERT_NE(doc->dsc, nullptr);
    EXPECT_EQ(doc->dsc->page_count, 3u);
    EXPECT_STREQ(doc->name, fixture("multi.ps").c_str());

    doc_close(doc);
    EXPECT_EQ(doc->dsc, nullptr);
    EXPECT_STREQ(doc->name, "");
    EXPECT_EQ(doc->doctype, DOC_UNKNOWN);
    EXPECT_EQ(doc->page_count, 0);
    doc_unref(doc);
}

TEST_F(DocLife, FailedOpenLeavesTheDocumentClosed) {
    Doc* doc = doc_new(app);
    ASSERT_NE(doc, nullptr);
    const std::string missing = (dir / "missing.eps").string();
    // A failed open clears the name again, so the document needs only its doc_unref and no
    // doc_close.
    EXPECT_EQ(doc_open(doc, missing.c_str()), -1);
    EXPECT_NE(log().find("File \"" + missing + "\" does not exist\n"), std::string::npos);
    EXPECT_STREQ(doc->name, "");
    EXPECT_EQ(doc->dsc, nullptr);
    doc_unref(doc);
}

TEST_F(DocLife, MessageCallbacksReachTheLog) {
    Doc* doc = doc_new(app);
    ASSERT_NE(doc, nullptr);
    doc_message(doc, "from the parser\n");
    // The length covers the text up to and including its newline, 20 + 1 characters. "XX" lies
    // beyond it and must not be logged, so the text is bounded by the count and not by its
    // terminator.
    EXPECT_EQ(doc_msg_len(app, "from the pdf scanner\nXX", 21), 21);
    EXPECT_NE(log().find("from the parser\nfrom the pdf scanner\n"), std::string::npos);
    EXPECT_EQ(log().find("XX"), std::string::npos);
    doc_unref(doc);
}

} // namespace
