// Output files written under a temporary name and renamed into place on success.
#include "app/output.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Permission bits the finished file gets: those of the file it replaces, else what a plain
// create would give under the current umask.
mode_t final_mode(const char* name) {
    struct stat st;
    if (stat(name, &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The file a name finally refers to, so that renaming replaces the target of a symbolic link
// instead of the link itself.
void resolve_target(const char* name, char* target, size_t len) {
    struct stat st;
    char resolved[PATH_MAX];
    if (lstat(name, &st) == 0 && S_ISLNK(st.st_mode) && realpath(name, resolved) != nullptr &&
        copy_text(target, len, resolved))
        return;
    copy_text(target, len, name);
}

// True when the name is an existing file that is not a regular file (a device, a pipe...):
// those cannot be replaced by renaming and are written in place.
bool is_special(const char* name) {
    struct stat st;
    return stat(name, &st) == 0 && !S_ISREG(st.st_mode);
}

// Fills tname with "<directory of name>/.tallixXXXXXX" ready for mkstemp.
bool temp_pattern(const char* name, char* tname, size_t len) {
    const char* slash = strrchr(name, '/');
    size_t dirlen = slash == nullptr ? 0 : static_cast<size_t>(slash - name) + 1;
    constexpr char base[] = ".tallixXXXXXX";
    if (dirlen + sizeof base > len)
        return false;
    memcpy(tname, name, dirlen);
    memcpy(tname + dirlen, base, sizeof base);
    return true;
}

} // namespace

OutputFile::~OutputFile() {
    output_abort(*this);
}

bool output_is_stdout(const char* name) {
    return name == nullptr || name[0] == '\0' || strcmp(name, "-") == 0;
}

GFile* output_open(Tallix* app, OutputFile& out, const char* name) {
    output_abort(out);
    out.name[0] = '\0';
    out.tname[0] = '\0';
    out.to_stdout = output_is_stdout(name);
    if (out.to_stdout) {
        out.file = gfile_open("", GFILE_WRITE_CREATE);
        return out.file;
    }
    resolve_target(name, out.name, sizeof out.name);
    // A file that could not be written in place is not replaced either.
    if (access(out.name, F_OK) == 0 && access(out.name, W_OK) != 0)
        return nullptr;
    if (is_special(out.name)) {
        out.file = gfile_open(out.name, GFILE_WRITE_CREATE);
        return out.file;
    }
    if (!temp_pattern(out.name, out.tname, sizeof out.tname)) {
        out.tname[0] = '\0';
        return nullptr;
    }
    int fd = mkstemp(out.tname);
    if (fd < 0) {
        out.tname[0] = '\0';
        return nullptr;
    }
    if (debug & DEBUG_TRACE)
        app_csmsgf(app, "Creating temporary file \"%s\"\n", out.tname);
    fchmod(fd, final_mode(out.name));
    out.file = gfile_open_handle(fd, GFILE_WRITE_CREATE);
    if (out.file == nullptr) {
        close(fd);
        unlink(out.tname);
        out.tname[0] = '\0';
    }
    return out.file;
}

int output_commit(Tallix* app, OutputFile& out) {
    if (out.file == nullptr)
        return -1;
    int closed = gfile_close(out.file);
    out.file = nullptr;
    const char* shown = out.to_stdout ? "-" : out.name;
    if (closed != 0) {
        // Data lost is an error: shown even under --quiet.
        debug |= DEBUG_CONSOLE;
        app_csmsgf(app, "Failed to write \"%s\"\n", shown);
        output_abort(out);
        return -1;
    }
    if (out.tname[0] == '\0')
        return 0;
    if (rename(out.tname, out.name) != 0) {
        app_csmsgf(app, "Can't rename \"%s\" to \"%s\"\n", out.tname, out.name);
        output_abort(out);
        return -1;
    }
    out.tname[0] = '\0';
    return 0;
}

void output_abort(OutputFile& out) {
    if (out.file != nullptr) {
        gfile_close(out.file);
        out.file = nullptr;
    }
    if (out.tname[0] != '\0') {
        remove_temp(out.tname);
        out.tname[0] = '\0';
    }
}

void remove_temp(const char* name) {
    if (name == nullptr || name[0] == '\0' || (debug & DEBUG_TRACE))
        return;
    unlink(name);
}

int temp_file_create(Tallix* app, char* name, int len) {
    GFile* f = app_temp_gfile(app, name, len);
    if (f == nullptr)
        return -1;
    return gfile_close(f);
}
