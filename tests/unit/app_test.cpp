// The message log arithmetic, numbered texts, files, temporary files and decompression.
#include "app/app.h"

#include "scratch_dir.h"
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The members initialise in order before the constructor body runs, so app_new still sees the
// caller's debug value and saved_debug keeps it; only then is debug cleared. On the way out the
// record is released while the test's own debug value still applies, and the global is put back
// last, so one test's flags do not reach the next.
struct AppHolder {
    Tallix* app = app_new(nullptr, 0);
    unsigned saved_debug = debug;
    AppHolder() { debug = 0; }
    ~AppHolder() {
        app_unref(app);
        debug = saved_debug;
    }
};

using TempDir = scratch::ScratchDir;

// A file that cannot be opened reads as an empty string, so a comparison with "" does not tell a
// missing file from an empty one.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// by the time the function returns. An existing file is replaced.
void write_file(const fs::path& p, const std::string& data) {
    std::ofstream(p, std::ios::binary) << data;
}

} // namespace

TEST(MessageLog, LineFeedsGetCarriageReturnsAndEchoIsUnchanged) {
    AppHolder h;
    // Has to come after the holder, whose constructor clears debug; without the flag there would
    // be no echo to capture.
    debug = DEBUG_CONSOLE;
    testing::internal::CaptureStdout();
    // The result counts the three bytes passed in, while twend below counts the four stored,
    // carriage return included.
    EXPECT_EQ(app_msg_len(h.app, "a\nb", 3), 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a\nb");
    EXPECT_EQ(h.app->twend, 4);
    EXPECT_STREQ(h.app->twbuf, "a\r\nb");
}

TEST(MessageLog, NulBytesAreStoredAsSpaces) {
    AppHolder h;
    // The length is passed explicitly because the text has a NUL inside. Had that byte been stored
    // as it is, the comparison below would stop after "x".
    app_msg_len(h.app, "x\0y", 3);
    EXPECT_STREQ(h.app->twbuf, "x y");
}

TEST(MessageLog, OverLongMessagesAreNotStored) {
    AppHolder h;
    // The longest message that is stored. It has no line feeds, so its stored length equals its
    // own length.
    std::string fits(1023, 'a');
    EXPECT_EQ(app_msg(h.app, fits.c_str()), 1023);
    EXPECT_EQ(h.app->twend, 1023);
    // The limit applies after the line feeds have grown: 1016 + 4 * 2 = 1024, one more than fits.
    // The whole message is dropped, not cut, so the result is 0 and twend stays where it was.
    std::string too_long(1016, 'b');
    too_long += "\n\n\n\n"; // 1020 bytes need 1024 in the log
    EXPECT_EQ(app_msg(h.app, too_long.c_str()), 0);
    EXPECT_EQ(h.app->twend, 1023);
}

TEST(MessageLog, OldestKilobyteIsDiscardedWhenFull) {
    AppHolder h;
    std::string chunk(1000, 'c');
    for (int i = 0; i < 16; i++)
        app_msg(h.app, chunk.c_str());
    // Sixteen messages of 1000 bytes fit without a discard. The test stops here if they did not,
    // since the positions below depend on it.
    ASSERT_EQ(h.app->twend, 16000);
    h.app->twbuf[1024] = 'X'; // becomes the first byte after the discard
    std::string msg(500, 'm');
    app_msg(h.app, msg.c_str());
    // 500 more bytes do not fit behind 16000, so the first 1024 go: 16000 - 1024 + 500 = 15476.
    // The last 'm' is then at 15475 with the terminator right behind it.
    EXPECT_EQ(h.app->twend, 15476);
    EXPECT_EQ(h.app->twbuf[0], 'X');
    EXPECT_EQ(h.app->twbuf[15475], 'm');
    EXPECT_EQ(h.app->twbuf[15476], '\0');
}

TEST(MessageLog, FormattedOverflowIsReportedAndCut) {
    AppHolder h;
    std::string big(3000, 'z');
    testing::internal::CaptureStdout();
    // The result is the full formatted length, 3000, although only 2047 characters of the text
    // come out.
    int n = app_msgf(h.app, "%s", big.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    const std::string panic = "PANIC: internal buffer overflow.  Stack is corrupted\n";
    EXPECT_EQ(n, 3000);
    // The holder cleared debug, so the overflow itself switched the console echo on. That is why
    // the output holds both the panic line and the cut message.
    EXPECT_TRUE(debug & DEBUG_CONSOLE);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(out.rfind(panic, 0), 0u);
    EXPECT_EQ(out.size(), panic.size() + 2047);
}

TEST(MessageLog, RefcountTrace) {
    AppHolder h;
    // Set after app_new has run, so the log holds just the two changes made here: from 1 to 2 and
    // back to 1. Each line shows the count after the change.
    debug = DEBUG_REFCOUNT;
    app_ref(h.app);
    app_unref(h.app);
    EXPECT_STREQ(h.app->twbuf, "app refcount=2\r\napp refcount=1\r\n");
}

TEST(LoadString, TitlesFallbackAndShortBuffers) {
    AppHolder h;
    char buf[64];
    // The count includes the terminating NUL: "DSC Warning\n" is 12 characters, so 13.
    EXPECT_EQ(load_string(h.app, 2251, buf, sizeof buf), 13);
    EXPECT_STREQ(buf, "DSC Warning\n");
    // A buffer that is too short receives an empty string instead of a cut text, and the result is
    // still the full 13. The old contents "abcd" show that the buffer really is written.
    char small[5] = "abcd";
    EXPECT_EQ(load_string(h.app, 2251, small, sizeof small), 13);
    EXPECT_STREQ(small, "");
    // No explanation table is installed here, so this number gives an empty text, counted as 1 for
    // its NUL. An ordinary number without a text of its own, such as 662, gives "String 662\n"
    // instead.
    EXPECT_EQ(load_string(h.app, 2401, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(load_string(h.app, 662, buf, sizeof buf), 12);
    EXPECT_STREQ(buf, "String 662\n");
    EXPECT_EQ(load_string(h.app, 2253, buf, sizeof buf), 14);
    EXPECT_STREQ(buf, "%sAt line %d:");
}

// Each named text is the numbered text the messages have always shown.
TEST(LoadString, NamedTextsAreTheirNumberedTexts) {
    AppHolder h;
    const struct {
        AppText text;
        const char* expected;
    } cases[] = {
        {AppText::dsc_information, "DSC Information\n"},
        {AppText::dsc_warning, "DSC Warning\n"},
        {AppText::dsc_error, "DSC Error\n"},
        {AppText::dsc_line_format, "%sAt line %d:"},
        {AppText::uncompress_no_temp, "String 662\n"},
        {AppText::doseps_bad_sections, "String 670\n"},
    };
    for (const auto& c : cases) {
        // A new buffer for each case, so a call that wrote nothing could not pass on the text of
        // the case before.
        char buf[64];
        EXPECT_EQ(load_text(h.app, c.text, buf, sizeof buf),
                  static_cast<int>(std::strlen(c.expected)) + 1);
        EXPECT_STREQ(buf, c.expected);
    }
    // Only the first two of the sixteen slots are set; the language fills the others with null
    // pointers.
    static const char* const table[16] = {"zero\n", "one\n"};
    app_set_explanations(table);
    char buf[64];
    // Entry 1 with a last argument of 0 gives "one\n", 4 characters and the NUL. With a last
    // argument of 1 there is no text, and the answer is an empty string with count 1.
    EXPECT_EQ(load_dsc_explanation(h.app, 1, 0, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "one\n");
    EXPECT_EQ(load_dsc_explanation(h.app, 1, 1, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "");
    // The table is installed without naming a record, so releasing the holder's record is no
    // substitute for taking it out here; later tests expect none.
    app_set_explanations(nullptr);
}

TEST(LoadString, ExplanationsComeFromTheInstalledTable) {
    AppHolder h;
    static const char* const table[16] = {"zero\n", "one\n"};
    app_set_explanations(table);
    char buf[64];
    // Number 2402 leads to slot 1 of the table, the same text that load_dsc_explanation gives for
    // 1 and 0.
    EXPECT_EQ(load_string(h.app, 2402, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "one\n");
    EXPECT_EQ(load_string(nullptr, 2400, buf, sizeof buf), 13); // no record: no explanation
    EXPECT_STREQ(buf, "String 2400\n");
    app_set_explanations(nullptr);
}

TEST(Charset, CopiesNeverOverrunTheDestination) {
    char dst[5] = "keep";
    // Six characters do not fit in five, so nothing is copied: the result is 0 and the old text
    // stays.
    EXPECT_EQ(cs_to_narrow(dst, 5, "abcdef", 6), 0);
    EXPECT_STREQ(dst, "keep");
    // With no destination and size 0 the call only measures, and returns the room needed.
    EXPECT_EQ(cs_to_narrow(nullptr, 0, "abcdef", 6), 6);
    // The length 4 includes the NUL of "abc", so the terminator is copied as part of the text and
    // is counted in the result.
    EXPECT_EQ(narrow_to_cs(dst, 5, "abc", 4), 4);
    EXPECT_STREQ(dst, "abc");
}

TEST(CopyText, CutsToTheFieldAndSaysSo) {
    // Room for three characters and the NUL: "abc" just fits, and "abcd" loses its last letter but
    // is still terminated.
    char field[4];
    EXPECT_TRUE(copy_text(field, sizeof field, "abc"));
    EXPECT_STREQ(field, "abc");
    EXPECT_FALSE(copy_text(field, sizeof field, "abcd"));
    EXPECT_STREQ(field, "abc");
}

TEST(GFile, SeekToStartRewindsAfterEnd) {
    TempDir d;
    write_file(d.path / "f", "hello");
    GFilePtr gf(gfile_open((d.path / "f").c_str(), GFILE_READ));
    ASSERT_TRUE(gf);
    char buf[16];
    EXPECT_EQ(gfile_read(gf.get(), buf, sizeof buf), 5u);
    // Reading at the end gives 0 and leaves the stream in its end-of-file state. The seek below
    // has to clear that, or the next read would give nothing.
    EXPECT_EQ(gfile_read(gf.get(), buf, sizeof buf), 0u);
    EXPECT_EQ(gfile_seek(gf.get(), 0, 0), 0);
    EXPECT_EQ(gfile_read(gf.get(), buf, 2), 2u);
    // The buffer still holds "hello" from the first read, so just the two bytes read now are
    // compared.
    EXPECT_EQ(std::string(buf, 2), "he");
    // Asked before the position on purpose: the position must still be 2 afterwards, which shows
    // that finding the length does not move the stream.
    EXPECT_EQ(gfile_get_length(gf.get()), 5);
    EXPECT_EQ(gfile_get_position(gf.get()), 2);
    // The last argument follows fseek: 0 counts from the start, 2 from the end. One before the end
    // of five bytes is offset 4, the 'o'.
    EXPECT_EQ(gfile_seek(gf.get(), -1, 2), 0);
    EXPECT_EQ(gfile_read(gf.get(), buf, 4), 1u);
    EXPECT_EQ(buf[0], 'o');
}

TEST(GFile, EmptyNameIsStandardOutputWhateverTheFlags) {
    GFile* gf = gfile_open("", GFILE_READ);
    ASSERT_NE(gf, nullptr);
    EXPECT_EQ(gf->m_file, stdout);
    EXPECT_TRUE(gf->m_stdout);
    delete gf; // closing it would retire standard output for the rest of the tests
}

TEST(GFile, WritesToAFullDeviceFail) {
    GFile* gf = gfile_open("/dev/full", GFILE_WRITE_CREATE);
    ASSERT_NE(gf, nullptr);
    // Far more than a stdio buffer usually holds, so the device refuses bytes during the write and
    // the failure shows before the close.
    std::string data(100000, 'x');
    gfile_write(gf, data.data(), data.size());
    EXPECT_TRUE(gfile_failed(gf));
    EXPECT_EQ(gfile_close(gf), -1);
}

TEST(GFile, WriteCreateTruncates) {
    TempDir d;
    // Longer than the new text, so anything left of the old contents would show behind "new".
    write_file(d.path / "f", "old contents");
    GFile* gf = gfile_open((d.path / "f").c_str(), GFILE_WRITE_CREATE);
    ASSERT_NE(gf, nullptr);
    gfile_puts(gf, "new");
    EXPECT_EQ(gfile_close(gf), 0);
    EXPECT_EQ(read_file(d.path / "f"), "new");
}

// A pattern that shows any byte out of place.
std::string pattern_bytes(size_t n) {
    std::string data(n, '\0');
    // The first term alone repeats every 256 bytes, which would hide a block copied to the wrong
    // place. The second term shifts each repeat: byte 0 is 0, but byte 256 is (33536 + 1) & 0xFF =
    // 1.
    for (size_t i = 0; i < n; i++)
        data[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return data;
}

// Copies between regular files, small (through the stream) and large (inside the kernel):
// each copy starts where the streams stand, and both streams stand behind the copied bytes
// afterwards, with a buffered write before and a write and a read after the copy.
TEST(GFileCopy, CopiesFromTheCurrentPositionAndLeavesBothStreamsBehindIt) {
    struct Case {
        size_t size;      // input file
        size_t skip;      // read before the copy
        uint64_t length;  // asked for
        int64_t expected; // copied
    };
    // The expected count is the smaller of the length asked for and what is left behind the
    // skipped bytes: 100 bytes with 10 skipped leave 90, whether 1000 or GFILE_TO_END is asked
    // for. The rows of 100 bytes and those from 300000 up take the two different ways of copying.
    const Case cases[] = {
        {0, 0, 10, 0},
        {100, 0, 0, 0},
        {100, 10, 50, 50},
        {100, 10, GFILE_TO_END, 90},
        {100, 10, 1000, 90},
        {300000, 1, 200000, 200000},
        {300000, 4097, GFILE_TO_END, 300000 - 4097},
        {300000, 7, 400000, 300000 - 7},
        {1 << 20, 0, 1 << 20, 1 << 20},
    };
    TempDir d;
    for (const Case& c : cases) {
        const std::string data = pattern_bytes(c.size);
        write_file(d.path / "in", data);
        GFilePtr in(gfile_open((d.path / "in").c_str(), GFILE_READ));
        GFile* out = gfile_open((d.path / "out").c_str(), GFILE_WRITE_CREATE);
        ASSERT_TRUE(in && out);
        std::string skipped(c.skip, '\0');
        // A buffered stream reads ahead, so after this the descriptor may stand further on than
        // the stream. The copy has to start at the stream's position, not the descriptor's.
        ASSERT_EQ(gfile_read(in.get(), skipped.data(), c.skip), c.skip);
        // These four bytes may still be in the output's buffer when the copy starts. They must
        // reach the file before the copied data, which the comparison at the end checks.
        gfile_puts(out, "head");
        EXPECT_EQ(gfile_copy(out, in.get(), c.length), c.expected) << c.size << " " << c.length;
        EXPECT_EQ(gfile_get_position(in.get()), static_cast<int64_t>(c.skip) + c.expected);
        EXPECT_EQ(gfile_get_position(out), 4 + c.expected);
        gfile_puts(out, "tail");
        char next = 0;
        const size_t after = c.skip + static_cast<size_t>(c.expected);
        // The next byte must be the one right after the copied range; when the copy used up the
        // input, the read gives 0.
        EXPECT_EQ(gfile_read(in.get(), &next, 1), after < data.size() ? 1u : 0u);
        if (after < data.size()) {
            EXPECT_EQ(next, data[after]);
        }
        // Reaching the end of the input does not count as a failure.
        EXPECT_FALSE(gfile_failed(in.get()));
        // The output is closed before it is read back, since "tail" may still be buffered.
        EXPECT_EQ(gfile_close(out), 0);
        EXPECT_EQ(read_file(d.path / "out"),
                  "head" + data.substr(c.skip, static_cast<size_t>(c.expected)) + "tail")
            << c.size << " " << c.length;
    }
}

// A range copy seeks first; an empty or reversed range copies nothing and succeeds, a range
// past the end of the file copies what there is and fails.
TEST(GFileCopy, RangesAreWholeOrFail) {
    struct Case {
        uint64_t begin, end;
        bool ok;
        size_t copied;
    };
    // The file has 200000 bytes. The range 199990 to 200010 asks for 20 and finds 10, so those 10
    // are written and the result is still false. A range that begins behind the end writes nothing
    // and fails too.
    const Case cases[] = {
        {0, 0, true, 0},           {50, 40, true, 0},           {10, 20, true, 10},
        {0, 200000, true, 200000}, {199990, 200010, false, 10}, {300000, 300001, false, 0},
    };
    TempDir d;
    const std::string data = pattern_bytes(200000);
    write_file(d.path / "in", data);
    for (const Case& c : cases) {
        GFilePtr in(gfile_open((d.path / "in").c_str(), GFILE_READ));
        GFile* out = gfile_open((d.path / "out").c_str(), GFILE_WRITE_CREATE);
        ASSERT_TRUE(in && out);
        EXPECT_EQ(gfile_copy_range(out, in.get(), c.begin, c.end), c.ok) << c.begin << "-" << c.end;
        EXPECT_EQ(gfile_close(out), 0);
        // The test on copied is needed for the row that begins at 300000: substr throws when its
        // start lies behind the end of the string.
        const std::string want =
            c.copied ? data.substr(static_cast<size_t>(c.begin), c.copied) : std::string();
        EXPECT_EQ(read_file(d.path / "out"), want) << c.begin << "-" << c.end;
    }
}

// Through a pipe the bytes come and go through the buffer, and a file copied into a pipe
// arrives whole and in order.
TEST(GFileCopy, PipesOnEitherSide) {
    const std::string data = pattern_bytes(500000);
    TempDir d;
    write_file(d.path / "in", data);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The data is larger than a pipe normally holds, so the writer blocks until somebody reads.
    // Writing and reading therefore need two processes.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        GFile* in = gfile_open((d.path / "in").c_str(), GFILE_READ);
        GFile* out = gfile_open_handle(fds[1], GFILE_WRITE_CREATE);
        const bool ok = in && out && gfile_copy(out, in, GFILE_TO_END) == 500000;
        // Closing flushes the last buffered bytes into the pipe, so its result is part of the
        // verdict. _exit skips destructors and exit handlers: the child must not remove the
        // scratch directory the parent still uses, nor go on with the remaining tests.
        _exit(ok && gfile_close(out) == 0 ? 0 : 1);
    }
    // The parent's own copy of the write end has to go before the read. While any write end is
    // open the pipe does not report its end, and the copy to GFILE_TO_END would wait for ever.
    close(fds[1]);
    GFilePtr from_pipe(gfile_open_handle(fds[0], GFILE_READ));
    GFile* out = gfile_open((d.path / "out").c_str(), GFILE_WRITE_CREATE);
    ASSERT_TRUE(from_pipe && out);
    EXPECT_EQ(gfile_copy(out, from_pipe.get(), GFILE_TO_END), 500000);
    EXPECT_EQ(gfile_close(out), 0);
    int status = -1;
    // Waiting comes after the pipe has been drained. In the other order the child would block on
    // the full pipe and the parent on the child.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file(d.path / "out"), data);
}

// A copy into a full device stops and leaves the failure on the output; a source that fails
// makes the copy fail.
TEST(GFileCopy, FailuresStopTheCopy) {
    TempDir d;
    write_file(d.path / "in", pattern_bytes(300000));
    // One length for each way of copying, the small one through the stream and the large one
    // inside the kernel.
    for (uint64_t length : {uint64_t{1000}, uint64_t{300000}}) {
        GFilePtr in(gfile_open((d.path / "in").c_str(), GFILE_READ));
        GFile* full = gfile_open("/dev/full", GFILE_WRITE_CREATE);
        ASSERT_TRUE(in && full);
        gfile_copy(full, in.get(), length);
        // A copy of 1000 bytes can end in the stream's buffer without touching the device, which
        // is why the result of the copy is not checked. Flushing forces the write, so the failure
        // is on the stream before the close.
        fflush(full->m_file);
        EXPECT_TRUE(gfile_failed(full)) << length;
        EXPECT_EQ(gfile_close(full), -1);
    }
    GFile* out = gfile_open((d.path / "out").c_str(), GFILE_WRITE_CREATE);
    int calls = 0;
    // The first call delivers three bytes, or fewer if fewer are asked for, and each later call
    // fails. The counter is captured by reference to last from call to call.
    const GFileSource failing = [&calls](void* buf, size_t n) -> int64_t {
        if (calls++ > 0)
            return -1;
        std::memset(buf, 'a', n < 3 ? n : 3);
        return 3;
    };
    // The failure wins over the three bytes already delivered: the result is -1, not 3. Those
    // bytes stay in the output, which has not failed itself and closes normally.
    EXPECT_EQ(gfile_copy_from(out, failing, GFILE_TO_END), -1);
    EXPECT_EQ(gfile_close(out), 0);
    EXPECT_EQ(read_file(d.path / "out"), "aaa");
}

TEST(TempFile, NamedInAPrivateDirectoryInTempWithModeOwnerOnly) {
    AppHolder h;
    TempDir d;
    setenv("TEMP", d.path.c_str(), 1);
    // Tracing puts the names of the created directory and file into the log, where they are looked
    // for below.
    debug = DEBUG_TRACE;
    char name[256];
    GFile* gf = app_temp_gfile(h.app, name, sizeof name);
    // Taken back before the first assertion that can leave the test, so a failure here does not
    // leave TEMP set for others.
    unsetenv("TEMP");
    debug = 0;
    ASSERT_NE(gf, nullptr);
    // The name has two levels below TEMP: a directory for the run and the file inside it, both
    // starting with "tallix".
    const fs::path run_dir = fs::path(name).parent_path();
    EXPECT_EQ(run_dir.parent_path(), d.path);
    EXPECT_EQ(run_dir.filename().string().rfind("tallix", 0), 0u);
    struct stat st;
    ASSERT_EQ(stat(run_dir.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: only the owner may enter the
    // directory.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::string expect_prefix = run_dir.string() + "/tallix";
    std::string got = name;
    EXPECT_EQ(got.rfind(expect_prefix, 0), 0u);
    // Six characters follow the prefix, and they must not be the "XXXXXX" of an unfilled template.
    EXPECT_EQ(got.size(), expect_prefix.size() + 6);
    EXPECT_NE(got.substr(got.size() - 6), "XXXXXX");
    gfile_puts(gf, "data");
    EXPECT_EQ(gfile_close(gf), 0);
    ASSERT_EQ(stat(name, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(std::string(h.app->twbuf).find("Creating temporary file \"" + got + "\""),
              std::string::npos);
    EXPECT_NE(
        std::string(h.app->twbuf).find("Creating temporary directory \"" + run_dir.string() + "\""),
        std::string::npos);
    EXPECT_EQ(read_file(name), "data");
    // Whatever is left goes with the directory.
    app_temp_finish();
    EXPECT_TRUE(fs::is_empty(d.path));
}

TEST(TempFile, TwoNamesNeverCollideAndSlashIsNotDoubled) {
    AppHolder h;
    TempDir d;
    std::string dir = d.path.string() + "/";
    setenv("TEMP", dir.c_str(), 1);
    char a[256], b[256];
    FILE* fa = app_temp_file(h.app, a, sizeof a);
    FILE* fb = app_temp_file(h.app, b, sizeof b);
    unsetenv("TEMP");
    ASSERT_TRUE(fa && fb);
    fclose(fa);
    fclose(fb);
    EXPECT_STRNE(a, b);
    EXPECT_EQ(std::string(a).find("//"), std::string::npos);
    EXPECT_EQ(fs::path(a).parent_path(), fs::path(b).parent_path());
    // Both files still exist here, so finishing has to remove the files and not just an empty
    // directory.
    app_temp_finish();
    EXPECT_FALSE(fs::exists(a));
}

// With neither TEMP nor TMPDIR, temporary files go to the system's directory, not to the
// current one (which the user may not be able to write).
TEST(TempFile, FallsBackToTheSystemTemporaryDirectory) {
    AppHolder h;
    TempDir d;
    fs::path cwd = fs::current_path();
    // The current directory becomes the empty scratch directory, so a file wrongly created there
    // is seen by the is_empty check below.
    fs::current_path(d.path);
    const char* saved_tmpdir = getenv("TMPDIR");
    // Copied at once, because the pointer from getenv need not stay valid after the variable is
    // removed. Afterwards the pointer only tells whether there was a value.
    std::string keep = saved_tmpdir ? saved_tmpdir : "";
    unsetenv("TEMP");
    unsetenv("TMPDIR");
    EXPECT_STREQ(app_temp_dir(), P_tmpdir);
    char name[256];
    FILE* f = app_temp_file(h.app, name, sizeof name);
    if (saved_tmpdir)
        setenv("TMPDIR", keep.c_str(), 1);
    // Environment and directory are restored before the assertion, which may leave the test early.
    fs::current_path(cwd);
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(fs::path(name).parent_path().parent_path(), fs::path(P_tmpdir));
    EXPECT_TRUE(fs::is_empty(d.path));
    app_temp_finish();
}

// A relative TEMP (one starting with "-" even) becomes an absolute name no program can take
// for an option; a long one works as far as the system's name limit, past it the message
// names the limit.
TEST(TempFile, RelativeAndLongTempDirectories) {
    AppHolder h;
    TempDir d;
    fs::path cwd = fs::current_path();
    fs::current_path(d.path);
    fs::create_directory(d.path / "-dash");
    setenv("TEMP", "-dash", 1);
    char name[TEMP_NAME_MAX];
    FILE* f = app_temp_file(h.app, name, sizeof name);
    ASSERT_NE(f, nullptr);
    fclose(f);
    // The expected path is resolved with canonical, as the scratch path may contain links that the
    // current directory's absolute name no longer has.
    EXPECT_EQ(fs::path(name).parent_path().parent_path(), fs::canonical(d.path / "-dash"));

    std::string longdir = d.path.string();
    // Adds 101 bytes a turn until the path has at least 600. Each part is 100 characters, so it is
    // the whole name that gets long and not a single component.
    while (longdir.size() < 600)
        longdir += "/" + std::string(100, 'd');
    fs::create_directories(longdir);
    setenv("TEMP", longdir.c_str(), 1);
    f = app_temp_file(h.app, name, sizeof name);
    ASSERT_NE(f, nullptr) << h.app->twbuf;
    fclose(f);
    EXPECT_EQ(fs::path(name).parent_path().parent_path(), fs::path(longdir));

    const std::string too_long = "/" + std::string(TEMP_NAME_MAX, 'x');
    setenv("TEMP", too_long.c_str(), 1);
    // Empties the log, so the message looked for below can only come from the call that fails.
    h.app->twend = 0;
    h.app->twbuf[0] = '\0';
    EXPECT_EQ(app_temp_file(h.app, name, sizeof name), nullptr);
    EXPECT_NE(std::string(h.app->twbuf).find("limited to 4095 bytes"), std::string::npos)
        << h.app->twbuf;
    unsetenv("TEMP");
    fs::current_path(cwd);
    app_temp_finish();
}

TEST(TempFile, MissingDirectoryOrTinyBufferYieldsNone) {
    AppHolder h;
    setenv("TEMP", "/nonexistent-dir-for-ombrask", 1);
    char name[256];
    EXPECT_EQ(app_temp_gfile(h.app, name, sizeof name), nullptr);
    unsetenv("TEMP");
    // TEMP is unset again, so the buffer alone is to blame this time: "tallix" and six characters
    // already need more than its 8 bytes, before any directory.
    char tiny[8];
    EXPECT_EQ(app_temp_gfile(h.app, tiny, sizeof tiny), nullptr);
    app_temp_finish();
}

// Each test gets a new scratch directory with a document and its gzip and bzip2 versions, made by
// the command line tools, so the readers are tested on files they did not write.
class Decompress : public testing::Test {
  protected:
    AppHolder h;
    TempDir d;
    std::string original;
    void SetUp() override {
        // Makes 5000 lines, 87780 bytes in all; the numbers differ from line to line, so lost or
        // swapped blocks show.
        for (int i = 0; i < 5000; i++)
            original += "%%Page: " + std::to_string(i) + " " + std::to_string(i) + "\n";
        write_file(d.path / "doc.ps", original);
        std::string base = (d.path / "doc.ps").string();
        // The -k option keeps doc.ps and puts the compressed file next to it. A missing tool stops
        // the test here.
        ASSERT_EQ(system(("gzip -k " + base).c_str()), 0);
        ASSERT_EQ(system(("bzip2 -k " + base).c_str()), 0);
    }
    // Runs either decompressor, as both have the same signature. The output is closed before it is
    // read back, so buffered bytes are included, and out is filled even when the call fails.
    int uncompress(int (*fn)(Tallix*, GFile*, const char*), const fs::path& in, std::string& out) {
        fs::path dest = d.path / "out";
        GFile* gf = gfile_open(dest.c_str(), GFILE_WRITE_CREATE);
        int rc = fn(h.app, gf, in.c_str());
        gfile_close(gf);
        out = read_file(dest);
        return rc;
    }
};

TEST_F(Decompress, GzipAndBzip2RoundTrip) {
    std::string out;
    EXPECT_EQ(uncompress(zlib_uncompress, d.path / "doc.ps.gz", out), 0);
    EXPECT_EQ(out, original);
    EXPECT_EQ(uncompress(bzip2_uncompress, d.path / "doc.ps.bz2", out), 0);
    EXPECT_EQ(out, original);
    EXPECT_EQ(h.app->zlib.loaded, 1);
    EXPECT_EQ(h.app->bzip2.loaded, 1);
}

TEST_F(Decompress, TruncatedOrCorruptInputFails) {
    for (const char* ext : {".gz", ".bz2"}) {
        std::string data = read_file(d.path / (std::string("doc.ps") + ext));
        write_file(d.path / "cut", data.substr(0, data.size() / 2));
        std::string flipped = data;
        // The exclusive or with a value other than zero always changes the byte. The middle of the
        // file lies in the compressed data, well behind the header.
        flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
        write_file(d.path / "flipped", flipped);
        auto fn = std::string(ext) == ".gz" ? zlib_uncompress : bzip2_uncompress;
        std::string out;
        EXPECT_EQ(uncompress(fn, d.path / "cut", out), -1) << ext;
        EXPECT_EQ(uncompress(fn, d.path / "flipped", out), -1) << ext;
    }
    std::string out;
    EXPECT_EQ(uncompress(zlib_uncompress, d.path / "missing.gz", out), -1);
}

TEST(LibraryLoader, ReportsThatNothingLoadsAtRunTime) {
    char msg[1024];
    // Starts at a value other than 0 to show that the failed call clears it.
    uint32_t handle = 7;
    EXPECT_EQ(dll_open(&handle, "zlib2.dll", msg, 1023), -1);
    EXPECT_EQ(handle, 0u);
    EXPECT_STREQ(msg, "Trying to load zlib2.dll\nCan't load libraries on this platform.\n");
    EXPECT_EQ(dll_sym(0, "gzopen"), nullptr);
}

TEST(SourceDate, OnlyPlainDigitsUpToTheEndOfYear9999AreUsable) {
    // The result is 1 for a usable value, 0 for none (unset or empty) and -1 for a refused one.
    // "0" is a usable time, which is why the seconds alone could not tell.
    struct Case {
        const char* text;
        int result;
        std::time_t seconds;
    };
    const Case cases[] = {
        {nullptr, 0, 0},
        {"", 0, 0},
        {"0", 1, 0},
        {"1700000000", 1, 1700000000},
        {"0001700000000", 1, 1700000000},
        {"253402300799", 1, 253402300799},
        {"253402300800", -1, 0},
        {"99999999999999999999999", -1, 0}, // would overflow a 64-bit count
        {"-1", -1, 0},
        {"+1", -1, 0},
        {" 1", -1, 0},
        {"1 ", -1, 0},
        {"1.5", -1, 0},
        {"1e9", -1, 0},
        {"0x10", -1, 0},
        {"now", -1, 0},
    };
    for (const Case& c : cases) {
        // A value no row expects. It must still be there after a result of 0 or -1, as the time is
        // written only on success.
        std::time_t seconds = -7;
        const int result = parse_source_date(c.text, &seconds);
        EXPECT_EQ(result, c.result) << (c.text ? c.text : "(unset)");
        EXPECT_EQ(seconds, c.result > 0 ? c.seconds : -7) << (c.text ? c.text : "(unset)");
    }
}

TEST(SourceDate, SetValueReplacesTheClockUnsetOrEmptyDoesNot) {
    const char* saved = std::getenv("SOURCE_DATE_EPOCH");
    const std::string keep = saved ? saved : "";
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    OutputTime t = app_output_time();
    EXPECT_TRUE(t.fixed);
    EXPECT_EQ(t.seconds, 1700000000);
    EXPECT_TRUE(app_source_date_valid());
    setenv("SOURCE_DATE_EPOCH", "", 1);
    // Taken before the call, so a time read from the clock cannot be smaller.
    const std::time_t before = std::time(nullptr);
    t = app_output_time();
    EXPECT_FALSE(t.fixed);
    EXPECT_GE(t.seconds, before);
    EXPECT_TRUE(app_source_date_valid());
    setenv("SOURCE_DATE_EPOCH", "yesterday", 1);
    EXPECT_FALSE(app_source_date_valid());
    EXPECT_FALSE(app_output_time().fixed); // never a made-up date; the run refuses it first
    // A variable that was unset is removed again, not set to an empty string.
    if (saved)
        setenv("SOURCE_DATE_EPOCH", keep.c_str(), 1);
    else
        unsetenv("SOURCE_DATE_EPOCH");
}
