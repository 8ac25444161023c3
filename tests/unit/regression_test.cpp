// Regression tests of faults found by the bad-input matrix, the fault tests and fuzzing, each
// named after the defect it shows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "app/gfile.h"
#include "doc_test_env.h"
#include "dsc/dsc.h"

namespace {

const char kEps[] = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%Pages: 1\n"
                    "%%EndComments\n%%Page: 1 1\nshowpage\n%%EOF\n";

// A pipe holding text, its write end closed so that reading ends.
struct FilledPipe {
    int fds[2] = {-1, -1};
    explicit FilledPipe(const std::string& text) {
        if (pipe(fds) != 0)
            return;
        if (write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            fds[0] = -1;
        close(fds[1]);
        fds[1] = -1;
    }
    ~FilledPipe() {
        if (fds[0] >= 0)
            close(fds[0]);
    }
};

} // namespace

// rewind() reports nothing, so a stream that cannot go back passed for one at offset 0.
TEST(Regression, RewindOfAPipeIsAFailure) {
    FilledPipe p(kEps);
    ASSERT_GE(p.fds[0], 0);
    GFile* gf = gfile_open_handle(dup(p.fds[0]), GFILE_READ);
    ASSERT_NE(gf, nullptr);
    char buf[8];
    ASSERT_EQ(gfile_read(gf, buf, sizeof buf), sizeof buf);
    EXPECT_EQ(gfile_seek(gf, 0, 0), -1);
    gfile_close(gf);
}

TEST(Regression, RewindOfAFileStillWorks) {
    char name[] = "/tmp/ombrask-regression.XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, kEps, sizeof kEps - 1), static_cast<ssize_t>(sizeof kEps - 1));
    close(fd);
    GFile* gf = gfile_open(name, GFILE_READ);
    ASSERT_NE(gf, nullptr);
    char buf[8];
    ASSERT_EQ(gfile_read(gf, buf, sizeof buf), sizeof buf);
    EXPECT_EQ(gfile_seek(gf, 0, 0), 0);
    EXPECT_EQ(gfile_read(gf, buf, 2), 2u);
    EXPECT_EQ(std::string(buf, 2), "%!");
    gfile_close(gf);
    unlink(name);
}

// The probe of the document scan read the start of a pipe and the DSC parser then saw only the
// rest: a real EPS came out as "not EPSF", and --dump showed an empty record with success. A
// pipe is now read once into a copy, scanned whole from there, and the copy goes on close.
class PipeInput : public DocTest {};

TEST_F(PipeInput, PipeInputIsCopiedAndScannedWholeNotFromItsMiddle) {
    FilledPipe p(kEps);
    ASSERT_GE(p.fds[0], 0);
    const std::string name = "/dev/fd/" + std::to_string(p.fds[0]);
    Doc* doc = doc_new(app);
    ASSERT_NE(doc, nullptr);
    doc_add(doc, app);
    ASSERT_EQ(doc_open(doc, name.c_str()), 0);
    ASSERT_NE(doc->dsc, nullptr);
    EXPECT_TRUE(doc->dsc->epsf);
    EXPECT_EQ(doc->dsc->bbox->urx, 10);
    // Every later reader reads the copy; the document keeps the user's name for messages.
    EXPECT_EQ(std::string(doc->name), name);
    const std::string copy = doc_name(doc);
    EXPECT_NE(copy, name);
    EXPECT_EQ(access(copy.c_str(), F_OK), 0);
    doc_close(doc);
    EXPECT_NE(access(copy.c_str(), F_OK), 0) << "the copy is left behind";
    doc_remove(doc);
    doc_unref(doc);
}
