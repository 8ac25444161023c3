// Output files that never leave half-written results: a regular file is written under a
// temporary name in its own directory and renamed into place only when every write worked, so
// a failure leaves nothing behind and an output named like the input never destroys it before
// the input has been read. Standard output (an empty name or "-") and special files such as
// /dev/null or a pipe are written directly.
#pragma once

#include "app/app.h"

struct OutputFile {
    GFile* file = nullptr;  // open for writing while the output is in progress
    char name[1024] = {};   // where the output ends up (a symbolic link is followed)
    char tname[1024] = {};  // the temporary name; empty when written directly
    bool to_stdout = false; // written on standard output

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // An output neither committed nor aborted is aborted.
    ~OutputFile();
};

// True for the names that mean standard output.
bool output_is_stdout(const char* name);

// Opens the output for writing. Returns out.file, or null (nothing reported: the caller words
// the message) when the temporary file or the special file cannot be opened.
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
    char name[1024] = {};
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
