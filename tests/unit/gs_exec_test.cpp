// The command-line builder, the quoting rules and exec_program, run against small programs
// the tests write themselves (a shell script standing in for the interpreter).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/gs.h"

namespace {

namespace fs = std::filesystem;

using Args = std::vector<std::string>;

struct SplitCase {
    const char* text;
    Args args;
};

TEST(GsSplitArgs, FollowsTheQuotingRules) {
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

TEST(GsCommand, LiteralPiecesStayOneArgumentAndTheTextShowsThemQuoted) {
    const std::string hostile = "a b'c\"$(touch pwned).eps; *";
    GS_COMMAND cmd;
    gs_command_add_quoted(cmd, "gs");
    gs_command_add(cmd, "  -dNOPAUSE -sOutputFile=");
    gs_command_add_quoted(cmd, hostile);
    gs_command_add(cmd, " -sDEVICE=");
    gs_command_add_literal(cmd, "bmp 16m");
    gs_command_add(cmd, " ");
    gs_command_add_args(cmd, "-dA \"-dB C");
    gs_command_add(cmd, " -c 1 2 translate -f ");
    gs_command_add_quoted(cmd, hostile);
    gs_command_finish(cmd);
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
    void SetUp() override {
        char pattern[] = "/tmp/gs_exec_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        echo_args = script("echo_args", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string script(const std::string& name, const std::string& body) {
        std::string path = dir + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        chmod(path.c_str(), 0755);
        return path;
    }
    std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static GS_COMMAND command(const Args& args) {
        GS_COMMAND cmd;
        for (size_t i = 0; i < args.size(); i++) {
            gs_command_add(cmd, i ? " " : "");
            gs_command_add_quoted(cmd, args[i]);
        }
        gs_command_finish(cmd);
        return cmd;
    }

    std::string dir;
    std::string echo_args;
};

TEST_F(ExecProgram, HostileFileNamesReachTheChildUnchangedAndUninterpreted) {
    const std::string out = dir + "/out";
    const std::string name = "a b'c\"$(touch " + dir + "/pwned).eps ; * `touch " + dir + "/pwned2`";
    EXPECT_EQ(exec_program(command({echo_args, name, "", "x y"}), -1, -1, -1, nullptr, out.c_str(),
                           nullptr),
              0);
    EXPECT_EQ(read(out), name + "\n\nx y\n");
    EXPECT_FALSE(fs::exists(dir + "/pwned"));
    EXPECT_FALSE(fs::exists(dir + "/pwned2"));
}

TEST_F(ExecProgram, TextCommandTakesTheProgramBetweenTheFirstTwoQuotes) {
    const std::string out = dir + "/out";
    std::string prog_dir = dir + "/with blank";
    fs::create_directory(prog_dir);
    std::string prog = prog_dir + "/echo args";
    fs::copy_file(echo_args, prog);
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
    EXPECT_EQ(
        exec_program(command({dir + "/missing-program"}), -1, -1, -1, nullptr, nullptr, nullptr),
        -1);
    EXPECT_EQ(exec_program(command({"no-such-program-anywhere-on-path"}), -1, -1, -1, nullptr,
                           nullptr, nullptr),
              -1);
    EXPECT_EQ(exec_program(command({""}), -1, -1, -1, nullptr, nullptr, nullptr), -1);
}

TEST_F(ExecProgram, RedirectsByNameAndByHandle) {
    std::string in = dir + "/in";
    std::ofstream(in) << "line one\nline two\n";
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
    EXPECT_EQ(exec_program(command({prog}), infd, fd, fd, nullptr, out.c_str(), nullptr), 0);
    close(fd);
    close(infd);
    EXPECT_EQ(read(out2), "line one\nline two\nto-stderr\n");
    EXPECT_EQ(read(out), "line one\nline two\n"); // not touched this time
}

TEST_F(ExecProgram, RedirectionThatCannotBeSetUpFails) {
    std::string prog = script("touch_marker", "touch \"$0.ran\"\n");
    std::string nodir = dir + "/no/such/dir/file";
    EXPECT_EQ(exec_program(command({prog}), -1, -1, -1, nodir.c_str(), nullptr, nullptr), -1);
    EXPECT_EQ(exec_program(command({prog}), -1, -1, -1, nullptr, nodir.c_str(), nullptr), -1);
    EXPECT_EQ(exec_program(command({prog}), -1, -1, -1, nullptr, nullptr, nodir.c_str()), -1);
    EXPECT_FALSE(fs::exists(prog + ".ran"));
}

// Run in a child process of the test: the interrupt ends the fake interpreter, the call
// fails at once, and at exit the program dies by the signal it was sent.
void run_interrupted(const std::string& prog, const std::string& marker) {
    auto start = std::chrono::steady_clock::now();
    GS_COMMAND cmd;
    gs_command_add_quoted(cmd, prog);
    gs_command_finish(cmd);
    int rc = exec_program(cmd, -1, -1, -1, nullptr, nullptr, nullptr);
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (rc != -1 || !gs_interrupted())
        std::_Exit(2);
    if (elapsed > std::chrono::seconds(3))
        std::_Exit(3);
    // Nothing else is started once interrupted.
    if (exec_program(cmd, -1, -1, -1, nullptr, nullptr, nullptr) != -1)
        std::_Exit(4);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    if (fs::exists(marker))
        std::_Exit(5); // the child went on running
    std::fprintf(stderr, "cleaned up after the interrupt\n");
    std::exit(0);
}

TEST_F(ExecProgram, InterruptEndsTheChildAndTheRun) {
    const std::string marker = dir + "/still-running";
    for (const char* sig : {"TERM", "INT"}) {
        std::string prog = script("endless", std::string("kill -") + sig +
                                                 " $PPID\ni=0\nwhile [ $i -lt 50 ]; do "
                                                 "i=$((i+1)); sleep 0.1; done\ntouch '" +
                                                 marker + "'\n");
        int signo = std::string(sig) == "TERM" ? SIGTERM : SIGINT;
        EXPECT_EXIT(run_interrupted(prog, marker), ::testing::KilledBySignal(signo),
                    "cleaned up after the interrupt")
            << sig;
    }
}

TEST(RoundFloat, KeepsThousandthsAddingAHalfBeforeTruncation) {
    struct Case {
        float f;
        int n;
        float want;
    };
    const Case cases[] = {
        {1.23456f, 1000, 1.235f},    {-1.2344f, 1000, -1.233f}, {9.991f, 1000, 9.991f},
        {0.0f, 1000, 0.0f},          {2.5f, 1, 3.0f},           {-2.5f, 1, -2.0f},
        {220.0024f, 1000, 220.002f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(round_float(c.f, c.n), c.want) << c.f << " / " << c.n;
}

} // namespace
