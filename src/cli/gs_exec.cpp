// Child processes without a shell: the command-line builder that keeps the logged text and
// the argument vector in step, and exec_program, which starts the child with posix_spawnp
// (file actions for the redirections) and waits for it, staying interruptible.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/app.h"
#include "cli/gs.h"

extern char** environ;

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void split_into(GS_COMMAND& cmd, std::string_view text) {
    for (char c : text) {
        if (c == '"') {
            cmd.in_quotes = !cmd.in_quotes;
            cmd.in_arg = true;
        } else if (is_blank(c) && !cmd.in_quotes) {
            if (cmd.in_arg) {
                cmd.argv.push_back(std::move(cmd.pending));
                cmd.pending.clear();
                cmd.in_arg = false;
            }
        } else {
            cmd.pending += c;
            cmd.in_arg = true;
        }
    }
}

} // namespace

void gs_command_add(GS_COMMAND& cmd, std::string_view text) {
    cmd.text += text;
    split_into(cmd, text);
}

void gs_command_add_literal(GS_COMMAND& cmd, std::string_view piece) {
    cmd.text += piece;
    cmd.pending += piece;
    cmd.in_arg = true;
}

void gs_command_add_quoted(GS_COMMAND& cmd, std::string_view piece) {
    gs_command_add(cmd, "\"");
    gs_command_add_literal(cmd, piece);
    gs_command_add(cmd, "\"");
}

void gs_command_finish(GS_COMMAND& cmd) {
    if (cmd.in_arg) {
        cmd.argv.push_back(std::move(cmd.pending));
        cmd.pending.clear();
        cmd.in_arg = false;
    }
    cmd.in_quotes = false;
}

void gs_command_add_args(GS_COMMAND& cmd, std::string_view text) {
    gs_command_finish(cmd);
    cmd.text += text;
    split_into(cmd, text);
    gs_command_finish(cmd);
}

void gs_log_command(Tallix* app, const OPT& opt, const GS_COMMAND& cmd) {
    if (opt.quiet)
        return;
    app_csmsg_len(app, cmd.text.data(), static_cast<int>(cmd.text.size()));
    app_csmsg(app, "\n");
}

std::vector<std::string> gs_split_args(std::string_view text) {
    GS_COMMAND cmd;
    split_into(cmd, text);
    gs_command_finish(cmd);
    return std::move(cmd.argv);
}

// Interruption: while a child runs, SIGINT and SIGTERM are caught so that the child is ended
// and the callers get a failure to clean up after; the signal is raised again at exit so the
// caller of the program still sees it die by that signal.
namespace {

volatile sig_atomic_t child_pid = 0;
volatile sig_atomic_t caught_signal = 0;

extern "C" void on_interrupt(int sig) {
    if (caught_signal == 0)
        caught_signal = sig;
    pid_t pid = static_cast<pid_t>(child_pid);
    if (pid > 0)
        kill(pid, SIGTERM);
}

extern "C" void raise_again_at_exit() {
    int sig = static_cast<int>(caught_signal);
    if (sig != 0) {
        std::fflush(nullptr);
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
}

struct InterruptGuard {
    struct sigaction old_int {};
    struct sigaction old_term {};
    bool int_caught = false;
    bool term_caught = false;

    InterruptGuard() {
        struct sigaction sa {};
        sa.sa_handler = on_interrupt;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0; // no SA_RESTART: the wait must see EINTR
        // A signal the program was told to ignore stays ignored.
        sigaction(SIGINT, nullptr, &old_int);
        if (old_int.sa_handler != SIG_IGN)
            int_caught = sigaction(SIGINT, &sa, nullptr) == 0;
        sigaction(SIGTERM, nullptr, &old_term);
        if (old_term.sa_handler != SIG_IGN)
            term_caught = sigaction(SIGTERM, &sa, nullptr) == 0;
    }
    ~InterruptGuard() {
        if (int_caught)
            sigaction(SIGINT, &old_int, nullptr);
        if (term_caught)
            sigaction(SIGTERM, &old_term, nullptr);
    }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;
};

// Waits for the child; once interrupted, gives it two seconds to end before killing it.
int wait_child(pid_t pid) {
    int status = 0;
    int polls = 0;
    for (;;) {
        int options = caught_signal != 0 ? WNOHANG : 0;
        pid_t r = waitpid(pid, &status, options);
        if (r == pid)
            break;
        if (r < 0 && errno != EINTR)
            return -1;
        if (caught_signal != 0) {
            if (r == 0) {
                if (++polls == 200)
                    kill(pid, SIGKILL);
                struct timespec ts {
                    0, 10 * 1000 * 1000
                };
                nanosleep(&ts, nullptr);
            } else {
                kill(pid, SIGTERM);
            }
        }
    }
    if (caught_signal != 0)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return -1;
}

struct FileActions {
    posix_spawn_file_actions_t fa;
    bool ok;
    FileActions() { ok = posix_spawn_file_actions_init(&fa) == 0; }
    ~FileActions() {
        if (ok)
            posix_spawn_file_actions_destroy(&fa);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    void redirect(int fd, int handle, const char* name, int flags) {
        if (!ok)
            return;
        if (handle != -1) {
            if (handle != fd && posix_spawn_file_actions_adddup2(&fa, handle, fd) != 0)
                ok = false;
        } else if (name != nullptr && name[0] != '\0') {
            if (posix_spawn_file_actions_addopen(&fa, fd, name, flags, 0666) != 0)
                ok = false;
        }
    }
};

} // namespace

bool gs_interrupted() {
    return caught_signal != 0;
}

int exec_program(const GS_COMMAND& command, int hstdin, int hstdout, int hstderr,
                 const char* stdin_name, const char* stdout_name, const char* stderr_name) {
    if (command.argv.empty() || command.argv[0].empty() || caught_signal != 0)
        return -1;
    FileActions actions;
    actions.redirect(0, hstdin, stdin_name, O_RDONLY);
    actions.redirect(1, hstdout, stdout_name, O_WRONLY | O_CREAT | O_TRUNC);
    actions.redirect(2, hstderr, stderr_name, O_WRONLY | O_CREAT | O_TRUNC);
    if (!actions.ok)
        return -1;

    std::vector<char*> argv;
    argv.reserve(command.argv.size() + 1);
    for (const std::string& a : command.argv)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // Output already buffered must not appear after the child's own.
    std::fflush(stdout);
    std::fflush(stderr);

    static bool reraise_registered = false;
    if (!reraise_registered)
        reraise_registered = std::atexit(raise_again_at_exit) == 0;

    // The interpreter gets the default signal actions back, whatever this process ignores.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    InterruptGuard guard;
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions.fa, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0)
        return -1;
    child_pid = pid;
    if (caught_signal != 0)
        kill(pid, SIGTERM); // arrived between the start and noting the child
    int rc = wait_child(pid);
    child_pid = 0;
    return rc;
}

int exec_program(const char* command, int hstdin, int hstdout, int hstderr, const char* stdin_name,
                 const char* stdout_name, const char* stderr_name) {
    GS_COMMAND cmd;
    std::string_view text = command ? command : "";
    if (!text.empty() && text.front() == '"') {
        size_t close = text.find('"', 1);
        if (close == std::string_view::npos)
            close = text.size();
        gs_command_add_quoted(cmd, text.substr(1, close - 1));
        gs_command_finish(cmd);
        if (close < text.size())
            gs_command_add(cmd, text.substr(close + 1));
    } else {
        gs_command_add(cmd, text);
    }
    gs_command_finish(cmd);
    return exec_program(cmd, hstdin, hstdout, hstderr, stdin_name, stdout_name, stderr_name);
}
