// Signal handling for the whole run: end the child, remove the temporaries, die by the signal.
// Everything the handler does goes through calls that are safe in a signal handler (kill,
// waitpid, nanosleep, open, getdents64, unlinkat, sigaction, raise), so it may arrive at any
// point: while Ghostscript runs, during a decompression, between two writes of an output.
#include "app/cleanup.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/app.h"

namespace {

constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM};

volatile sig_atomic_t caught_signal = 0;
volatile pid_t child_pid = 0;
CleanupEntry* volatile entries = nullptr;
char run_dir[PATH_MAX] = {};
volatile sig_atomic_t run_dir_set = 0;

void pause_briefly() {
    struct timespec ts {
        0, 10 * 1000 * 1000
    };
    nanosleep(&ts, nullptr);
}

// The entries of a directory are read with getdents64: readdir may allocate.
struct LinuxDirent {
    unsigned long long d_ino;
    long long d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

void remove_below(int dirfd, int depth) {
    if (depth > 16)
        return;
    alignas(8) char buf[4096];
    // Unlinking while reading may make the listing skip names: read again from the start
    // until a pass removes nothing.
    for (;;) {
        bool removed = false;
        if (lseek(dirfd, 0, SEEK_SET) < 0)
            return;
        for (;;) {
            long n = syscall(SYS_getdents64, dirfd, buf, sizeof buf);
            if (n <= 0)
                break;
            for (long at = 0; at < n;) {
                const auto* d = reinterpret_cast<const LinuxDirent*>(buf + at);
                at += d->d_reclen;
                const char* name = d->d_name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                    continue;
                if (unlinkat(dirfd, name, 0) == 0) {
                    removed = true;
                    continue;
                }
                int sub = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub < 0)
                    continue;
                remove_below(sub, depth + 1);
                close(sub);
                if (unlinkat(dirfd, name, AT_REMOVEDIR) == 0)
                    removed = true;
            }
        }
        if (!removed)
            return;
    }
}

extern "C" void on_signal(int sig) {
    if (caught_signal == 0)
        caught_signal = sig;
    const pid_t pid = child_pid;
    if (pid > 0) {
        cleanup_end_child(pid);
        child_pid = 0;
    }
    if (!(debug & DEBUG_TRACE)) {
        for (CleanupEntry* e = entries; e != nullptr; e = e->next)
            if (e->path != nullptr && e->path[0] != '\0')
                unlink(e->path);
        if (run_dir_set)
            cleanup_remove_tree(run_dir);
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

} // namespace

void cleanup_signal_set(sigset_t* set) {
    sigemptyset(set);
    for (int sig : handled_signals)
        sigaddset(set, sig);
}

void cleanup_install_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    // While one signal is being handled, the others wait: the cleanup runs once.
    cleanup_signal_set(&sa.sa_mask);
    sa.sa_flags = 0;
    for (int sig : handled_signals) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            sigaction(sig, &sa, nullptr);
    }
}

void cleanup_set_child(pid_t pid) {
    child_pid = pid;
}

void cleanup_end_child(pid_t pid) {
    kill(pid, SIGTERM);
    for (int polls = 0; polls < 200; polls++) {
        pid_t r = waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR))
            return;
        pause_briefly();
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void cleanup_register(CleanupEntry* entry, const char* path) {
    if (entry == nullptr || entry->linked)
        return;
    SignalBlock block;
    entry->path = path;
    entry->prev = nullptr;
    entry->next = entries;
    if (entries != nullptr)
        entries->prev = entry;
    entries = entry;
    entry->linked = true;
}

void cleanup_unregister(CleanupEntry* entry) {
    if (entry == nullptr || !entry->linked)
        return;
    SignalBlock block;
    if (entry->prev != nullptr)
        entry->prev->next = entry->next;
    else
        entries = entry->next;
    if (entry->next != nullptr)
        entry->next->prev = entry->prev;
    entry->next = entry->prev = nullptr;
    entry->linked = false;
}

void cleanup_set_run_dir(const char* path) {
    SignalBlock block;
    run_dir_set = 0;
    if (path != nullptr && path[0] != '\0' && copy_text(run_dir, sizeof run_dir, path))
        run_dir_set = 1;
}

int cleanup_remove_tree(const char* path) {
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : -1;
    remove_below(fd, 0);
    close(fd);
    return rmdir(path) == 0 || errno == ENOENT ? 0 : -1;
}

SignalBlock::SignalBlock() {
    sigset_t set;
    cleanup_signal_set(&set);
    sigprocmask(SIG_BLOCK, &set, &old);
}

SignalBlock::~SignalBlock() {
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

int cleanup_caught_signal() {
    return caught_signal;
}
