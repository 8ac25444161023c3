// What a run leaves behind when a signal ends it: nothing. SIGINT, SIGTERM, SIGHUP, SIGQUIT and
// SIGALRM are caught for the whole run; the handler ends the running child, removes the private
// temporary directory and every output still under its temporary name, and then lets the
// signal end the process, so whoever started the run sees the signal's status.
#pragma once

#include <csignal>
#include <sys/types.h>

// Installs the handlers (a signal the program was started with ignored stays ignored).
void cleanup_install_signals();

// The signals the handlers catch, as a set (for blocking them around a spawn).
void cleanup_signal_set(sigset_t* set);

// Notes the child a signal must end first; 0 when none runs.
void cleanup_set_child(pid_t pid);

// Ends a child and reaps it: SIGTERM, then SIGKILL when it is still there after two seconds.
void cleanup_end_child(pid_t pid);

// A file to unlink when a signal ends the run: the temporary name of an output written beside
// its target. The entry must stay alive while registered; registration and removal block the
// signals so that the handler never sees a half-linked list.
struct CleanupEntry {
    const char* path = nullptr;
    CleanupEntry* next = nullptr;
    CleanupEntry* prev = nullptr;
    bool linked = false;
};
void cleanup_register(CleanupEntry* entry, const char* path);
void cleanup_unregister(CleanupEntry* entry);

// The private directory removed on a signal (set once it exists; an empty text for none).
void cleanup_set_run_dir(const char* path);

// Removes a directory and everything below it using only calls that are safe in a signal
// handler. Links are removed, never followed. Returns 0, or -1 when something stayed.
int cleanup_remove_tree(const char* path);

// Blocks the handled signals for one scope, so that a file created and registered inside it is
// either both or neither when a signal arrives.
struct SignalBlock {
    sigset_t old;
    SignalBlock();
    ~SignalBlock();
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;
};

// The signal that ended or is ending the run, or 0.
int cleanup_caught_signal();
