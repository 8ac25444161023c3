// Output files that never leave half-written results: a regular file is written under a
// temporary name in its own directory and renamed into place only when every write worked, so
// a failure leaves nothing behind and an output named like the input never destroys it before
// the input has been read. Standard output (an empty name or "-") and special files such as
// /dev/null or a pipe are written directly.
#pragma once

#include <sys/types.h>

#include "app/app.h"
#include "app/cleanup.h"

struct OutputFile {
    GFile* file = nullptr;          // open for writing while the output is in progress
    char name[TEMP_NAME_MAX] = {};  // where the output ends up (a symbolic link is followed)
    char tname[TEMP_NAME_MAX] = {}; // the temporary name; empty when written directly
    bool to_stdout = false;         // written on standard output
    CleanupEntry entry;             // removes tname when a signal ends the run
    mode_t mode = 0;                // permission bits the finished file gets
    bool keep_owner = false;        // give it the owner and group of the file it replaces (as root)
    uid_t uid = 0;
    gid_t gid = 0;

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // An output neither committed nor aborted is aborted.
    ~OutputFile();
};

// True for the names that mean standard output: empty, "-", /dev/stdout, /dev/fd/1,
// /proc/self/fd/1.
bool output_is_stdout(const char* name);

// Notes an input file, so that no output ever writes over it in place.
void output_protect_input(const char* name);

// Opens the output for writing. Returns out.file, or null when the temporary file or the
// special file cannot be opened (the caller words the message; a refused link is reported
// here). A name for an open descriptor (/dev/stderr, /dev/fd/N, /proc/self/fd/N) is written
// through that descriptor as it stands. A link at the name is followed only where the kernel's
// protected-symlinks rule would follow it. An existing writable file in a directory where no
// temporary file can be made is, as a last resort, truncated and written in place (never an
// input). A replaced file never keeps setuid, setgid or sticky bits; as root it keeps its
// owner and group.
GFile* output_open(Tallix* app, OutputFile& out, const char* name);

// Finishes the output: flushes and closes it and renames the temporary file into place.
// Returns 0, or -1 after reporting "Failed to write \"%s\"\n" (a write came up short or the
// close failed) or "Can't rename \"%s\" to \"%s\"\n"; the temporary file is then removed.
int output_commit(Tallix* app, OutputFile& out);

// Abandons the output: closes it and removes the temporary file (kept under DEBUG_TRACE, like
// every temporary file). A special file or standard output keeps what was written.
void output_abort(OutputFile& out);

// Removes a temporary file by name unless DEBUG_TRACE asks to keep it; an empty name does
// nothing.
void remove_temp(const char* name);

// Creates an empty temporary file only to reserve its unique name in name (len bytes), for a
// writer that opens it by name later. Returns 0, or -1 (nothing reported) when none was made.
int temp_file_create(Tallix* app, char* name, int len);

// A temporary file that belongs to one scope: removed when the scope ends (or at remove()),
// unless DEBUG_TRACE keeps it for inspection.
struct TempName {
    char name[TEMP_NAME_MAX] = {};
    TempName() = default;
    TempName(const TempName&) = delete;
    TempName& operator=(const TempName&) = delete;
    ~TempName() { remove(); }
    // Creates the empty file; false when it could not be made.
    bool create(Tallix* app) { return temp_file_create(app, name, sizeof name) == 0; }
    void remove() {
        remove_temp(name);
        name[0] = '\0';
    }
};
