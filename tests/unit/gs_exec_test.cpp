// The command-line builder, the quoting rules and exec_program, run against small programs
// the tests write themselves (a shell script standing in for the interpreter).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/cleanup.h"
#include "cli/gs.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

using Args = std::vector<std::string>;

// One text and the exact arguments expected from it. An empty vector means no argument at all,
// which is not the same as a vector holding one empty string.
struct SplitCase {
    const char* text;
    Args args;
};

TEST(GsSplitArgs, FollowsTheQuotingRules) {
    // Blanks and tabs separate arguments only outside double quotes, and the quotes themselves are
    // dropped without ending the argument: -sName="x y"z is the single argument "-sName=x yz". A
    // bare pair of quotes gives one empty argument, and an unclosed quote runs to the end of the
    // text. Single quotes, $, ; and * are ordinary characters, as no shell is meant to read them.
    const SplitCase cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"-dSAFER", {"-dSAFER"}},
        {"  -a   -b  ", {"-a", "-b"}},
        {"-a\t-b", {"-a", "-b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"-sName=\"x y\"z", {"-sName=x yz"}},
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"\"unclosed quote", {"unclosed quote"}},
        {"'single' quotes", {"'single'", "quotes"}},
        {"$(touch x) ; *", {"$(touch", "x)", ";", "*"}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(gs_split_args(c.text), c.args) << "text: [" << c.text << "]";
}

// The builder keeps two results side by side: a text to show and a list of arguments. The pieces
// are added in an order that tests where one argument ends and the next begins.
TEST(GsCommand, LiteralPiecesStayOneArgumentAndTheTextShowsThemQuoted) {
    const std::string hostile = "a b'c\"$(touch pwned).eps; *";
    GS_COMMAND cmd;
    gs_command_add_quoted(cmd, "gs");
    gs_command_add(cmd, "  -dNOPAUSE -sOutputFile=");
    // There is no blank between "-sOutputFile=" and this piece, so the name joins that argument
    // instead of starting a new one.
    gs_command_add_quoted(cmd, hostile);
    gs_command_add(cmd, " -sDEVICE=");
    // The literal piece stays within one argument despite its blank, though the text shows it
    // without quotes.
    gs_command_add_literal(cmd, "bmp 16m");
    gs_command_add(cmd, " ");
    // The unclosed quote ends with its own piece: "-dB C" is complete in the list, and the "-c"
    // added next starts a new argument. The text keeps the open quote as it was given.
    gs_command_add_args(cmd, "-dA \"-dB C");
    gs_command_add(cmd, " -c 1 2 translate -f ");
    gs_command_add_quoted(cmd, hostile);
    gs_command_finish(cmd);
    // The quote inside the name is not escaped in the text, so splitting the text again would not
    // give the same arguments back; the list checked below is what carries them exactly.
    EXPECT_EQ(cmd.text, "\"gs\"  -dNOPAUSE -sOutputFile=\"" + hostile +
                            "\" -sDEVICE=bmp 16m -dA \"-dB C -c 1 2 translate -f \"" + hostile +
                            "\"");
    const Args want = {"gs",
                       "-dNOPAUSE",
                       "-sOutputFile=" + hostile,
                       "-sDEVICE=bmp 16m",
                       "-dA",
                       "-dB C",
                       "-c",
                       "1",
                       "2",
                       "translate",
                       "-f",
                       hostile};
    EXPECT_EQ(cmd.argv, want);
}

// A scratch directory with a fake interpreter that writes each argument on a line of its own.
class ExecProgram : public ::testing::Test {
  protected:
    // Googletest builds a new fixture for each test, so this setup runs every time, and a failed
    // assertion here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(scratch.made());
        dir = scratch.path.string();
        // The quoted "$@" passes each argument on whole, and an empty one comes out as an empty
        // line, so the output shows both the number and the content of the arguments.
        echo_args = script("echo_args", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
    }

    std::string script(const std::string& name, const std::string& body) {
        std::string path = dir + "/" + name;
        // The temporary stream is closed at the end of this statement, so the script is completely
        // written, and no longer open for writing, when it is run. A second call with the same
        // name replaces the earlier script.
        std::ofstream(path) << "#!/bin/sh\n" << body;
        chmod(path.c_str(), 0755);
        return path;
    }
    // A file that cannot be opened reads as an empty string, which the FIFO test uses to tell that
    // no holder file was written.
    std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Each argument is added as a quoted piece with one blank between neighbours, so blanks and
    // quotes in it cannot split it. The first piece gets no blank before it.
    static GS_COMMAND command(const Args& args) {
        GS_COMMAND cmd;
        for (size_t i = 0; i < args.size(); i++) {
            gs_command_add(cmd, i ? " " : "");
            gs_command_add_quoted(cmd, args[i]);
        }
        gs_command_finish(cmd);
        return cmd;
    }

    scratch::ScratchDir scratch{"gs_exec_test"};
    std::string dir;
    std::string echo_args;
};

TEST_F(ExecProgram, HostileFileNamesReachTheChildUnchangedAndUninterpreted) {
    const std::string out = dir + "/out";
    // The name carries two substitutions in different notations, $( ) and backquotes, each
    // creating a file in the scratch directory. If a shell read the name on the way, one of those
    // files would give it away.
    const std::string name = "a b'c\"$(touch " + dir + "/pwned).eps ; * `touch " + dir + "/pwned2`";
    EXPECT_EQ(exec_program(command({echo_args, name, "", "x y"}), -1, -1, -1, nullptr, out.c_str(),
                           nullptr),
              0);
    // The empty line in the middle is the empty argument, which must not get lost between the name
    // and "x y".
    EXPECT_EQ(read(out), name + "\n\nx y\n");
    EXPECT_FALSE(fs::exists(dir + "/pwned"));
    EXPECT_FALSE(fs::exists(dir + "/pwned2"));
}

// This goes through the overload that takes one text instead of a built command, so here the
// arguments do come from splitting the text.
TEST_F(ExecProgram, TextCommandTakesTheProgramBetweenTheFirstTwoQuotes) {
    const std::string out = dir + "/out";
    // Both the directory and the program have a blank in their name, so a split at blanks would
    // not find the program.
    std::string prog_dir = dir + "/with blank";
    fs::create_directory(prog_dir);
    std::string prog = prog_dir + "/echo args";
    fs::copy_file(echo_args, prog);
    // The doubled blank must not produce an empty argument, and the quoted option must arrive
    // without its quotes.
    std::string text = "\"" + prog + "\" -dNOPAUSE  \"-sOutputFile=a b\" -r72";
    EXPECT_EQ(exec_program(text.c_str(), -1, -1, -1, nullptr, out.c_str(), nullptr), 0);
    EXPECT_EQ(read(out), "-dNOPAUSE\n-sOutputFile=a b\n-r72\n");
}

struct ExitCase {
    const char* body;
    int code;
};

TEST_F(ExecProgram, ResultIsTheExitCodeOrMinusOne) {
    const ExitCase cases[] = {
        {"exit 0\n", 0},
        {"exit 1\n", 1},
        {"exit 3\n", 3},
        {"kill -9 $$\n", -1}, // ended by a signal is no success either
    };
    for (const ExitCase& c : cases) {
        std::string prog = script("exit_case", c.body);
        EXPECT_EQ(exec_program(command({prog}), -1, -1, -1, nullptr, nullptr, nullptr), c.code)
            << c.body;
    }
    // A program that cannot be started gives GS_NOT_STARTED, whether it is named by a path or
    // looked up on the search path. An empty program name is answered with -1 instead.
    EXPECT_EQ(
        exec_program(command({dir + "/missing-program"}), -1, -1, -1, nullptr, nullptr, nullptr),
        GS_NOT_STARTED);
    EXPECT_EQ(exec_program(command({"no-such-program-anywhere-on-path"}), -1, -1, -1, nullptr,
                           nullptr, nullptr),
              GS_NOT_STARTED);
    EXPECT_EQ(exec_program(command({""}), -1, -1, -1, nullptr, nullptr, nullptr), -1);
}

TEST_F(ExecProgram, RedirectsByNameAndByHandle) {
    std::string in = dir + "/in";
    std::ofstream(in) << "line one\nline two\n";
    // One script exercises all three streams: cat copies its input to standard output, and echo
    // then writes to standard error.
    std::string prog = script("cat_both", "cat\necho to-stderr >&2\n");
    std::string out = dir + "/out";
    std::string err = dir + "/err";
    std::ofstream(out) << "old content that must be replaced, longer than the new one\n";
    EXPECT_EQ(exec_program(command({prog}), -1, -1, -1, in.c_str(), out.c_str(), err.c_str()), 0);
    EXPECT_EQ(read(out), "line one\nline two\n");
    EXPECT_EQ(read(err), "to-stderr\n");

    // An open handle wins over a name.
    std::string out2 = dir + "/out2";
    int fd = open(out2.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    int infd = open(in.c_str(), O_RDONLY);
    ASSERT_GE(infd, 0);
    // Output and error share one descriptor and so one file position; the error line follows the
    // copied input instead of overwriting it. The name in out is passed as well, to show that it
    // is ignored.
    EXPECT_EQ(exec_program(command({prog}), infd, fd, fd, nullptr, out.c_str(), nullptr), 0);
    close(fd);
    close(infd);
    EXPECT_EQ(read(out2), "line one\nline two\nto-stderr\n");
    EXPECT_EQ(read(out), "line one\nline two\n"); // not touched this time
}

TEST_F(ExecProgram, RedirectionThatCannotBeSetUpFails) {
    // $0 is the path of the script, so the marker appears beside it if the script runs at all.
    std::string prog = script("touch_marker", "touch \"$0.ran\"\n");
    std::string nodir = dir + "/no/such/dir/file";
    // The three calls break input, output and error in turn. The marker is checked once after
    // them, so it covers all three.
    EXPECT_EQ(exec_program(command({prog}), -1, -1, -1, nodir.c_str(), nullptr, nullptr), -1);
    EXPECT_EQ(exec_program(command({prog}), -1, -1, -1, nullptr, nodir.c_str(), nullptr), -1);
    EXPECT_EQ(exec_program(command({prog}), -1, -1, -1, nullptr, nullptr, nodir.c_str()), -1);
    EXPECT_FALSE(fs::exists(prog + ".ran"));
}

TEST_F(ExecProgram, ChildReadsNothingOfOursAndPrintsOnlyToStandardError) {
    // Our standard input holds data the child must not see; its standard output is ours only
    // by way of standard error.
    std::string in = dir + "/in";
    std::ofstream(in) << "our input\n";
    std::string prog = script("cat_and_echo", "cat\necho to-stdout\necho to-stderr >&2\n");
    std::string err = dir + "/err";
    // Copies of our own descriptors 0 and 2 are kept so that both can be put back after the call.
    int saved_in = dup(0);
    int saved_err = dup(2);
    int infd = open(in.c_str(), O_RDONLY);
    int errfd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // These assertions stand before the first dup2, so an early return leaves descriptors 0 and 2
    // as they were.
    ASSERT_GE(infd, 0);
    ASSERT_GE(errfd, 0);
    dup2(infd, 0);
    dup2(errfd, 2);
    close(infd);
    close(errfd);
    int rc = exec_program(command({prog}), -1, -1, -1, nullptr, nullptr, nullptr);
    // Both descriptors are restored before any result is checked, so a failing check cannot leave
    // the rest of the test program with redirected streams.
    dup2(saved_in, 0);
    dup2(saved_err, 2);
    close(saved_in);
    close(saved_err);
    EXPECT_EQ(rc, 0);
    // Neither stream was redirected for the child, yet both lines are here, and "our input" is
    // missing although cat ran first.
    EXPECT_EQ(read(err), "to-stdout\nto-stderr\n");
}

TEST_F(ExecProgram, ChildGetsAPrivateTemporaryDirectoryRemovedAfterwards) {
    // The script prints both variables and the octal mode of the directory, then leaves a file in
    // it, so that the removal has to deal with a directory that is not empty.
    std::string prog =
        script("show_tmp", "echo \"$TMPDIR\"\necho \"$TEMP\"\nstat -c %a \"$TMPDIR\"\n"
                           "touch \"$TMPDIR/left-behind\"\n");
    std::string out = dir + "/out";
    ASSERT_EQ(exec_program(command({prog}), -1, -1, -1, nullptr, out.c_str(), nullptr), 0);
    std::istringstream lines(read(out));
    std::string tmpdir, temp, mode;
    std::getline(lines, tmpdir);
    std::getline(lines, temp);
    std::getline(lines, mode);
    EXPECT_EQ(tmpdir, temp);
    EXPECT_EQ(mode, "700");
    const char* run_dir = app_run_dir(nullptr);
    ASSERT_NE(run_dir, nullptr);
    // The child's directory lies directly inside the run directory of this process, not beside it.
    EXPECT_EQ(fs::path(tmpdir).parent_path(), fs::path(run_dir));
    struct stat st;
    ASSERT_EQ(stat(run_dir, &st), 0);
    // The mask drops the file type bits, leaving only the permissions to compare.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(tmpdir)); // with what the child left in it
}

struct EnvCase {
    const char* value;
    bool refused;
};

TEST_F(ExecProgram, GsOptionsThatTurnSafeModeOffAreRefused) {
    // The refused values include both cases of the switch letter, an option hidden in quotes after
    // a harmless one, both the = and the # form of an assignment, and an argument file, whose
    // options cannot be seen in the variable itself. The accepted ones show that ordinary options,
    // and an empty value, still let the program run.
    const EnvCase cases[] = {
        {"-dNOSAFER", true},
        {"-DNOSAFER", true},
        {"-dDELAYSAFER", true},
        {"-dNOPAUSE \"-dNOSAFER\"", true},
        {"-dSAFER=false", true},
        {"-dSAFER#0", true},
        {"--permit-file-read=/", true},
        {"@more-options", true},
        {"-sFONTPATH=/usr/share/fonts", false},
        {"-I/usr/share/ghostscript -dNOPAUSE", false},
        {"-dSAFER", false},
        {"", false},
    };
    const char* old = std::getenv("GS_OPTIONS");
    // The value is copied because setenv may invalidate the string getenv returned; later the old
    // pointer is only tested for null.
    const std::string saved = old ? old : "";
    std::string marker = dir + "/ran";
    std::string prog = script("touch_marker", "touch '" + marker + "'\n");
    for (const EnvCase& c : cases) {
        // The marker of the case before must go first, or an accepted value would make the next
        // refused one look as if it had run.
        fs::remove(marker);
        setenv("GS_OPTIONS", c.value, 1);
        int rc = exec_program(command({prog}), -1, -1, -1, nullptr, nullptr, nullptr);
        EXPECT_EQ(rc, c.refused ? -1 : 0) << c.value;
        // The marker is checked apart from the result, since -1 alone does not prove that nothing
        // was started.
        EXPECT_EQ(fs::exists(marker), !c.refused) << c.value;
    }
    if (old)
        setenv("GS_OPTIONS", saved.c_str(), 1);
    else
        unsetenv("GS_OPTIONS");
}

TEST_F(ExecProgram, TimeLimitEndsTheChild) {
    std::string pidfile = dir + "/pid";
    // With exec the shell turns into sleep and keeps its process number, so the number in the file
    // is that of the process that has to end.
    std::string prog = script("endless", "echo $$ > '" + pidfile + "'\nexec sleep 60\n");
    setenv("OMBRASK_TIME_LIMIT", "0.5", 1);
    auto start = std::chrono::steady_clock::now();
    int rc = exec_program(command({prog}), -1, -1, -1, nullptr, nullptr, nullptr);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(rc, -1);
    // The bound is generous for a loaded machine but well under the 60 seconds of the sleep, so
    // waiting for the child to finish by itself fails the test.
    EXPECT_LT(elapsed, std::chrono::seconds(20));
    pid_t pid = static_cast<pid_t>(std::stol(read(pidfile)));
    // Signal 0 sends nothing and only asks whether the process exists. A child that has ended but
    // was not waited for still exists in that sense, so this checks the reaping too.
    EXPECT_NE(kill(pid, 0), 0); // reaped, not left running

    // A limit that is no number runs nothing; 0 is no limit.
    std::string marker = dir + "/ran";
    std::string quick = script("touch_marker", "touch '" + marker + "'\n");
    setenv("OMBRASK_TIME_LIMIT", "ten", 1);
    EXPECT_EQ(exec_program(command({quick}), -1, -1, -1, nullptr, nullptr, nullptr), -1);
    EXPECT_FALSE(fs::exists(marker));
    setenv("OMBRASK_TIME_LIMIT", "0", 1);
    EXPECT_EQ(exec_program(command({quick}), -1, -1, -1, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(fs::exists(marker));
    // The variable belongs to the whole process and would otherwise limit the tests that run
    // later.
    unsetenv("OMBRASK_TIME_LIMIT");
}

// A child writing into a FIFO, read while it runs: everything it writes, however often it
// opens the FIFO, and its exit code; the end comes with the child, not with a process it left
// holding the FIFO; bytes the reader declines are still taken, so the child never sees a
// broken pipe.
TEST_F(ExecProgram, FifoIsReadUntilTheChildEnds) {
    const std::string fifo = dir + "/render";
    const struct {
        const char* name;
        std::string body;
        size_t take; // bytes the reader accepts before declining the rest
        std::string want;
        int rc;
    } cases[] = {
        {"once", "printf abc >\"$1\"\n", 100, "abc", 0},
        {"opened twice", "printf ab >\"$1\"\nsleep 0.1\nprintf cd >>\"$1\"\nexit 4\n", 100, "abcd",
         4},
        {"never opened", "exit 3\n", 100, "", 3},
        {"left open by another process",
         "exec 3>\"$1\"\nprintf xy >&3\nsleep 30 >&3 2>/dev/null </dev/null &\necho $! "
         ">\"$1.holder\"\n",
         100, "xy", 0},
        {"more than the reader takes",
         "head -c 3000000 /dev/zero >\"$1\" || exit 9\nprintf done >&2\n", 10,
         std::string(10, '\0'), 0},
    };
    for (const auto& c : cases) {
        // mkfifo fails if the path exists, so each case has to remove its FIFO at the end of the
        // loop.
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << c.name;
        const std::string prog = script("fifo_writer", c.body);
        std::string got;
        const PipeReader reader = [&](std::span<const unsigned char> bytes) {
            // At most the rest of take is stored, so got never grows beyond it and the subtraction
            // cannot wrap. With take 10, a first piece of 4096 bytes adds 10 and the reader
            // declines; a further call would add nothing.
            got.append(reinterpret_cast<const char*>(bytes.data()),
                       std::min(bytes.size(), c.take - got.size()));
            return got.size() < c.take;
        };
        auto start = std::chrono::steady_clock::now();
        // In the last case the script turns a failed write into exit code 9, so the expected 0
        // shows that all 3000000 bytes were taken although the reader kept only 10.
        EXPECT_EQ(exec_program_reading(command({prog, fifo}), fifo.c_str(), reader), c.rc)
            << c.name;
        // The process left holding the FIFO sleeps for 30 seconds, so waiting for the end of file
        // instead of the child would break this bound.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.name;
        EXPECT_EQ(got, c.want) << c.name;
        unlink(fifo.c_str());
        // Only the case that leaves a process behind writes this file; there the process is ended
        // here so that it does not outlive the test.
        const std::string holder = read(fifo + ".holder");
        if (!holder.empty())
            kill(static_cast<pid_t>(std::stol(holder)), SIGTERM);
        unlink((fifo + ".holder").c_str());
    }
}

TEST_F(ExecProgram, FifoReadingKeepsTheTimeLimit) {
    const std::string fifo = dir + "/render";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Writes now and then, so that the limit must end it while data still comes.
    const std::string prog =
        script("slow_writer", "exec >\"$1\"\nwhile :; do printf x; sleep 0.05; done\n");
    setenv("OMBRASK_TIME_LIMIT", "0.5", 1);
    size_t got = 0;
    const PipeReader reader = [&](std::span<const unsigned char> bytes) {
        got += bytes.size();
        // The reader never declines, so it is the time limit alone that ends this run.
        return true;
    };
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(exec_program_reading(command({prog, fifo}), fifo.c_str(), reader), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // Some bytes must have arrived, or the test would only show the limit ending a silent child.
    EXPECT_GT(got, 0u);
    unsetenv("OMBRASK_TIME_LIMIT");
    unlink(fifo.c_str());
}

TEST(GsOutputName, DoublesEveryPercentSign) {
    // Ghostscript reads a percent sign in an output name as a page number format or, as in %pipe%,
    // as a device, so a real file name needs each one doubled. Signs that already stand in pairs
    // are doubled as well: two become four.
    EXPECT_EQ(gs_output_name("/tmp/a%d/%pipe%x"), "/tmp/a%%d/%%pipe%%x");
    EXPECT_EQ(gs_output_name("/plain/name"), "/plain/name");
    EXPECT_EQ(gs_output_name("%%"), "%%%%");
}

// Run in a child process of the test: the signal ends the fake interpreter, removes the
// private temporary directory and ends the process by that signal.
[[noreturn]] void run_signalled(const std::string& prog, const std::string& run_dir_file) {
    cleanup_install_signals();
    const char* run_dir = app_run_dir(nullptr);
    if (run_dir == nullptr)
        std::_Exit(2);
    // The path goes through a file because this runs in another process, whose memory the test
    // cannot read. The stream is closed at the end of the statement, before the signal can arrive.
    std::ofstream(run_dir_file) << run_dir;
    GS_COMMAND cmd;
    gs_command_add_quoted(cmd, prog);
    gs_command_finish(cmd);
    exec_program(cmd, -1, -1, -1, nullptr, nullptr, nullptr);
    // Reaching this gives an ordinary exit code, which the check for death by a signal rejects.
    std::_Exit(3); // not reached: the signal ends the run
}

TEST_F(ExecProgram, SignalEndsTheChildTheTemporariesAndTheRun) {
    const std::string marker = dir + "/still-running";
    const std::string run_dir_file = dir + "/run-dir";
    const std::pair<const char*, int> signals[] = {
        {"TERM", SIGTERM}, {"INT", SIGINT}, {"HUP", SIGHUP}, {"ALRM", SIGALRM}};
    for (const auto& [name, signo] : signals) {
        std::string prog =
            script("endless", std::string("touch \"$TMPDIR/partial\"\nkill -") + name +
                                  " $PPID\ni=0\nwhile [ $i -lt 50 ]; do "
                                  "i=$((i+1)); sleep 0.1; done\ntouch '" +
                                  marker + "'\n");
        // EXPECT_EXIT runs the statement in a process of its own, so the signal ends that one and
        // not the test program.
        EXPECT_EXIT(run_signalled(prog, run_dir_file), ::testing::KilledBySignal(signo), "")
            << name;
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        EXPECT_FALSE(fs::exists(marker)) << name << ": the child went on running";
        const std::string run_dir = read(run_dir_file);
        // An empty path would let the next check pass without showing anything, so it is ruled out
        // first.
        EXPECT_FALSE(run_dir.empty()) << name;
        EXPECT_FALSE(fs::exists(run_dir)) << name << ": temporary directory left behind";
    }
}

TEST(RoundFloat, KeepsThousandthsAddingAHalfBeforeTruncation) {
    struct Case {
        float f;
        int n;
        float want;
    };
    // The half is added to negative values too, and the cut goes towards zero: -1.2344 times 1000
    // is -1234.4, plus a half -1233.9, cut to -1233, which gives -1.233. In the same way 2.5 in
    // whole steps becomes 3, but -2.5 becomes -2.
    const Case cases[] = {
        {1.23456f, 1000, 1.235f},    {-1.2344f, 1000, -1.233f}, {9.991f, 1000, 9.991f},
        {0.0f, 1000, 0.0f},          {2.5f, 1, 3.0f},           {-2.5f, 1, -2.0f},
        {220.0024f, 1000, 220.002f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(round_float(c.f, c.n), c.want) << c.f << " / " << c.n;
}

} // namespace
