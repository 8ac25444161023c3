// Child processes without a shell: the command-line builder that keeps the logged text and
// the argument vector in step, and exec_program, which starts the child with posix_spawnp and
// waits for it. The child is boxed in: its own temporary directory (TMPDIR and TEMP) inside
// the run's private one, /dev/null as input, standard error for whatever it prints, a refusal
// when GS_OPTIONS would turn its safe mode off, and an optional time limit.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/app.h"
#include "app/cleanup.h"
#include "app/gfile.h"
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

namespace {

// A GS_OPTIONS definition that turns Ghostscript's safe mode off or widens what it may touch;
// the offending text in why. --gs-args remains the one deliberate way to do that.
bool unsafe_gs_options(const char* value, std::string& why) {
    std::string_view text = value;
    // Names searched anywhere, so that quoting cannot hide them.
    for (std::string_view word : {"NOSAFER", "DELAYSAFER", "permit-file"}) {
        if (text.find(word) != std::string_view::npos) {
            why = word;
            return true;
        }
    }
    std::string plain;
    for (char c : text)
        if (c != '"' && c != '\'' && c != '\\')
            plain += c;
    for (const std::string& arg : gs_split_args(plain)) {
        std::string_view a = arg;
        // An argument file's contents would escape this check.
        if (a.front() == '@') {
            why = arg;
            return true;
        }
        if (a.size() > 2 && a[0] == '-' && std::strchr("dDsS", a[1]) != nullptr) {
            std::string_view def = a.substr(2);
            size_t eq = def.find_first_of("=#");
            std::string_view name = def.substr(0, eq);
            std::string_view v = eq == std::string_view::npos ? "" : def.substr(eq + 1);
            if (name == "SAFER" && (v == "false" || v == "0")) {
                why = arg;
                return true;
            }
        }
    }
    return false;
}

// OMBRASK_TIME_LIMIT in seconds: 0 when unset, empty or 0 (no limit); -1 when it is no
// number (reported).
double time_limit() {
    const char* v = getenv("OMBRASK_TIME_LIMIT");
    if (v == nullptr || v[0] == '\0')
        return 0;
    char* end = nullptr;
    errno = 0;
    double seconds = std::strtod(v, &end);
    if (end == v || *end != '\0' || errno == ERANGE || !(seconds >= 0) || seconds > 1e9) {
        app_csmsgf(nullptr, "OMBRASK_TIME_LIMIT must be a number of seconds, not \"%s\"\n", v);
        return -1;
    }
    return seconds;
}

double now_seconds() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void report_time_limit(double limit) {
    app_csmsgf(nullptr,
               "Ghostscript was stopped after the time limit of %g seconds "
               "(OMBRASK_TIME_LIMIT)\n",
               limit);
}

// Waits for the child, ending it once the time limit (seconds, 0 for none) has passed since
// started. Returns its exit code, or -1 when it was ended by a signal or the limit.
int wait_child(pid_t pid, double limit, double started) {
    int status = 0;
    const double deadline = started + limit;
    long pause_ns = 1000 * 1000;
    for (;;) {
        pid_t r = waitpid(pid, &status, limit > 0 ? WNOHANG : 0);
        if (r == pid)
            break;
        if (r < 0 && errno != EINTR)
            return -1;
        if (limit > 0 && r == 0) {
            if (now_seconds() >= deadline) {
                cleanup_end_child(pid);
                report_time_limit(limit);
                return -1;
            }
            struct timespec ts {
                0, pause_ns
            };
            nanosleep(&ts, nullptr);
            if (pause_ns < 20 * 1000 * 1000)
                pause_ns *= 2;
        }
    }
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

    // A handle or a name as asked; else the fallback name, or the fallback descriptor.
    void redirect(int fd, int handle, const char* name, int flags, const char* fallback_name,
                  int fallback_fd) {
        if (!ok)
            return;
        if (handle != -1) {
            if (handle != fd && posix_spawn_file_actions_adddup2(&fa, handle, fd) != 0)
                ok = false;
        } else if (name != nullptr && name[0] != '\0') {
            if (posix_spawn_file_actions_addopen(&fa, fd, name, flags, 0600) != 0)
                ok = false;
        } else if (fallback_name != nullptr) {
            if (posix_spawn_file_actions_addopen(&fa, fd, fallback_name, flags, 0) != 0)
                ok = false;
        } else if (fallback_fd != -1 && fallback_fd != fd) {
            if (posix_spawn_file_actions_adddup2(&fa, fallback_fd, fd) != 0)
                ok = false;
        }
    }
};

// The environment of the child: ours, with TMPDIR and TEMP pointing at its own directory.
struct ChildEnv {
    std::vector<std::string> storage;
    std::vector<char*> envp;

    explicit ChildEnv(const char* tmpdir) {
        for (char** e = environ; e != nullptr && *e != nullptr; e++) {
            std::string_view entry = *e;
            if (entry.starts_with("TMPDIR=") || entry.starts_with("TEMP="))
                continue;
            storage.emplace_back(entry);
        }
        storage.push_back(std::string("TMPDIR=") + tmpdir);
        storage.push_back(std::string("TEMP=") + tmpdir);
        for (std::string& s : storage)
            envp.push_back(s.data());
        envp.push_back(nullptr);
    }
};

// The child's own temporary directory inside the private one, removed with what it left.
struct ChildTempDir {
    char name[TEMP_NAME_MAX] = {};
    bool made = false;
    ChildTempDir() { made = app_temp_subdir(nullptr, name, sizeof name) == 0; }
    ~ChildTempDir() {
        if (made)
            app_remove_temp_dir(name);
    }
    ChildTempDir(const ChildTempDir&) = delete;
    ChildTempDir& operator=(const ChildTempDir&) = delete;
};

// Why the last program could not be started, for gs_report_not_started.
int last_start_error = 0;

// Whether a spawn failed for want of the program itself (not, say, a redirection): a name
// with a slash is that file, one without is looked for along PATH as the spawn did.
bool program_runnable(const char* name) {
    if (std::strchr(name, '/') != nullptr)
        return access(name, X_OK) == 0;
    const char* path = getenv("PATH");
    std::string_view dirs = path ? path : "/bin:/usr/bin";
    while (true) {
        size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        std::string file = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (access(file.c_str(), X_OK) == 0)
            return true;
        if (colon == std::string_view::npos)
            return false;
        dirs.remove_prefix(colon + 1);
    }
}

} // namespace

void gs_report_not_started(Tallix* app, const GS_COMMAND& command) {
    const char* program = command.argv.empty() ? "" : command.argv[0].c_str();
    // Say what was looked for: a name without a slash was searched along PATH.
    if (std::strchr(program, '/') != nullptr) {
        app_csmsgf(app, "Can't start Ghostscript \"%s\": %s\n", program,
                   std::strerror(last_start_error));
    } else {
        const char* path = getenv("PATH");
        app_csmsgf(app, "Can't start Ghostscript \"%s\": %s in the PATH \"%s\"\n", program,
                   std::strerror(last_start_error), path ? path : "");
    }
}

void gs_command_start(GS_COMMAND& cmd, const OPT& opt) {
    gs_command_add_quoted(cmd, opt.gs);
    gs_command_add(cmd, " -dSAFER");
}

std::string gs_output_name(std::string_view name) {
    std::string escaped;
    for (char c : name) {
        escaped += c;
        if (c == '%')
            escaped += '%';
    }
    return escaped;
}

bool gs_interrupted() {
    return cleanup_caught_signal() != 0;
}

namespace {

// Everything exec_program and exec_program_reading share up to the running child.
struct Child {
    ChildTempDir tmpdir;
    double limit = 0;
    pid_t pid = 0;
};

// Checks the command and the environment, then starts the child with the standard handles set
// up as exec_program describes. Returns 0 with child.pid set, or exec_program's failure codes.
int start_child(Child& child, const GS_COMMAND& command, const int handles[3],
                const char* const names[3]) {
    if (command.argv.empty() || command.argv[0].empty() || gs_interrupted())
        return -1;
    if (const char* options = getenv("GS_OPTIONS")) {
        std::string why;
        if (unsafe_gs_options(options, why)) {
            app_csmsgf(nullptr,
                       "GS_OPTIONS turns off Ghostscript's safe mode (%s): not running "
                       "Ghostscript; --gs-args is the way to change its safety deliberately\n",
                       why.c_str());
            return -1;
        }
    }
    child.limit = time_limit();
    if (child.limit < 0)
        return -1;
    if (!child.tmpdir.made)
        return -1;
    ChildEnv env(child.tmpdir.name);

    // Nothing the child reads can be our input, and nothing it prints can enter our output:
    // standard input is /dev/null, standard output goes to standard error.
    FileActions actions;
    actions.redirect(0, handles[0], names[0], O_RDONLY, "/dev/null", -1);
    actions.redirect(1, handles[1], names[1], O_WRONLY | O_CREAT | O_TRUNC, nullptr, 2);
    actions.redirect(2, handles[2], names[2], O_WRONLY | O_CREAT | O_TRUNC, nullptr, -1);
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

    pid_t pid = 0;
    int spawned = 0;
    {
        // A signal between the start and noting the child would leave it running: the
        // signals wait until the handler knows whom to end. The child starts unblocked, with
        // the default signal actions back whatever this process ignores.
        SignalBlock block;
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setsigmask(&attr, &block.old);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        spawned = posix_spawnp(&pid, argv[0], &actions.fa, &attr, argv.data(), env.envp.data());
        posix_spawnattr_destroy(&attr);
        if (spawned == 0)
            cleanup_set_child(pid);
    }
    if (spawned != 0) {
        if (program_runnable(argv[0]))
            return -1;
        last_start_error = spawned;
        return GS_NOT_STARTED;
    }
    child.pid = pid;
    return 0;
}

// Reads what the child writes into the FIFO fd until the child has ended and what it left is
// read, handing the bytes to consume until it declines them; the rest is read and dropped, so
// that a writer never finds the FIFO without a reader. A writer closing it is not the end: the
// child may open it again. False when the time limit ended the child (reported).
bool read_child_fifo(const Child& child, int fd, double started, const PipeReader& consume) {
    // Large and page-aligned: the kernel copies out of a pipe fastest into such a buffer.
    constexpr size_t chunk = size_t{1} << 20;
    GFileBuffer buf = gfile_buffer(chunk);
    unsigned char small[GFILE_PAGE];
    unsigned char* into = buf ? buf.get() : small;
    const size_t room = buf ? chunk : sizeof small;
    // Readable once the child has ended; without it, the child is looked at every few ms.
    const int child_fd = static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0));
    bool wanted = true;
    bool child_ended = false;
    bool writer_gone = false; // no writer has the FIFO open, as far as we know
    // Just emptied: the FIFO is looked at again after a pause rather than at the child's next
    // write. A reader woken by each write tends to be run on the writer's own processor, where
    // it takes turns with the child instead of working beside it.
    bool rest = false;
    for (;;) {
        double wait = 0.02;
        if (child_ended) {
            wait = 0;
        } else if (child.limit > 0) {
            wait = std::min(wait, started + child.limit - now_seconds());
            if (wait <= 0) {
                cleanup_end_child(child.pid);
                report_time_limit(child.limit);
                if (child_fd >= 0)
                    close(child_fd);
                return false;
            }
        }
        // A FIFO without a writer polls as hung up until one opens it again: then only the
        // child is waited for, and the FIFO tried every few ms.
        if (writer_gone)
            wait = std::min(wait, 0.005);
        if (rest)
            wait = std::min(wait, 0.002);
        struct pollfd p[2] = {{writer_gone || rest ? -1 : fd, POLLIN, 0}, {child_fd, POLLIN, 0}};
        const int ready = poll(p, 2, static_cast<int>(wait * 1000));
        if (ready < 0 && errno != EINTR)
            break;
        if (writer_gone || rest || p[0].revents != 0) {
            rest = false;
            const ssize_t got = read(fd, into, room);
            if (got > 0) {
                writer_gone = false;
                rest = !child_ended && static_cast<size_t>(got) < room;
                if (wanted)
                    wanted =
                        consume(std::span<const unsigned char>(into, static_cast<size_t>(got)));
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            writer_gone = got == 0;
        }
        if (child_ended)
            break;
        // Only looked at: wait_child collects the status. What the child left is read next.
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == child.pid)
            child_ended = true;
    }
    if (child_fd >= 0)
        close(child_fd);
    return true;
}

} // namespace

int exec_program(const GS_COMMAND& command, int hstdin, int hstdout, int hstderr,
                 const char* stdin_name, const char* stdout_name, const char* stderr_name) {
    Child child;
    const int handles[3] = {hstdin, hstdout, hstderr};
    const char* const names[3] = {stdin_name, stdout_name, stderr_name};
    const int code = start_child(child, command, handles, names);
    if (code != 0)
        return code;
    int rc = wait_child(child.pid, child.limit, now_seconds());
    cleanup_set_child(0);
    return rc;
}

int exec_program_reading(const GS_COMMAND& command, const char* fifo, const PipeReader& consume,
                         const std::function<void()>& meanwhile) {
    // Opened before the child, without waiting for a writer, so that the child's own open
    // never waits for a reader.
    const int fd = open(fifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Room for many rows, so that the child seldom waits for us; the default size is kept when
    // the system refuses.
    fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    Child child;
    const int handles[3] = {-1, -1, -1};
    const char* const names[3] = {nullptr, nullptr, nullptr};
    const int code = start_child(child, command, handles, names);
    if (code != 0) {
        close(fd);
        return code;
    }
    const double started = now_seconds();
    if (meanwhile)
        meanwhile();
    const bool in_time = read_child_fifo(child, fd, started, consume);
    close(fd);
    const int rc = in_time ? wait_child(child.pid, child.limit, started) : -1;
    cleanup_set_child(0);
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
