// Output files written under a temporary name and renamed into place on success.
#include "app/output.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Identity {
    dev_t dev;
    ino_t ino;
};
std::vector<Identity> protected_inputs;

bool is_input(const struct stat& st) {
    for (const Identity& id : protected_inputs)
        if (id.dev == st.st_dev && id.ino == st.st_ino)
            return true;
    return false;
}

// The descriptor a name such as /dev/stdout, /dev/fd/3 or /proc/self/fd/3 stands for, or -1.
int descriptor_name(const char* name) {
    if (name == nullptr)
        return -1;
    if (strcmp(name, "/dev/stdout") == 0)
        return STDOUT_FILENO;
    if (strcmp(name, "/dev/stderr") == 0)
        return STDERR_FILENO;
    const char* digits = nullptr;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        size_t n = strlen(prefix);
        if (strncmp(name, prefix, n) == 0)
            digits = name + n;
    }
    if (digits == nullptr || digits[0] == '\0' || strlen(digits) > 6)
        return -1;
    int fd = 0;
    for (const char* p = digits; *p != '\0'; p++) {
        if (*p < '0' || *p > '9')
            return -1;
        fd = fd * 10 + (*p - '0');
    }
    return fd;
}

std::string directory_of(const std::string& name) {
    size_t slash = name.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return name.substr(0, slash);
}

// The file a name finally refers to, so that renaming replaces the target of a symbolic link
// instead of the link itself. A link is followed only where the kernel's protected-symlinks
// rule would follow it for this user: outside a sticky world-writable directory, or when the
// link belongs to the user or to the directory's owner. False (reported) otherwise.
bool resolve_target(Tallix* app, const char* name, char* target, size_t len) {
    std::string cur = name;
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return copy_text(target, len, cur.c_str());
        const std::string dir = directory_of(cur);
        struct stat dst;
        if (stat(dir.c_str(), &dst) == 0 && (dst.st_mode & S_ISVTX) && (dst.st_mode & S_IWOTH) &&
            st.st_uid != geteuid() && st.st_uid != dst.st_uid) {
            app_csmsgf(app,
                       "Refusing to follow the link \"%s\": it belongs to another user in a "
                       "world-writable sticky directory\n",
                       cur.c_str());
            return false;
        }
        std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t n = readlink(cur.c_str(), buf.data(), buf.size());
        if (n < 0 || static_cast<size_t>(n) >= buf.size())
            return copy_text(target, len, cur.c_str());
        std::string link(buf.data(), static_cast<size_t>(n));
        cur = link.front() == '/' ? link : (dir == "/" ? "" : dir) + "/" + link;
    }
    app_csmsgf(app, "Too many links at \"%s\"\n", name);
    return false;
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

// What the finished file gets: the permission bits of the file it replaces without setuid,
// setgid and sticky bits (else what a plain create would give under the current umask), and
// when run as root the old file's owner and group.
void note_old_file(OutputFile& out) {
    struct stat st;
    out.keep_owner = false;
    if (stat(out.name, &st) == 0 && S_ISREG(st.st_mode)) {
        out.mode = st.st_mode & 0777;
        if (geteuid() == 0) {
            out.keep_owner = true;
            out.uid = st.st_uid;
            out.gid = st.st_gid;
        }
        return;
    }
    mode_t mask = umask(0);
    umask(mask);
    out.mode = 0666 & ~mask;
}

// The last resort for a writable file in a directory that cannot take a temporary file: the
// file itself is truncated and written, unless it is one of the inputs.
GFile* open_in_place(Tallix* app, OutputFile& out) {
    int fd = open(out.name, O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || is_input(st) || ftruncate(fd, 0) != 0) {
        close(fd);
        return nullptr;
    }
    if ((st.st_mode & 07000) != 0)
        fchmod(fd, st.st_mode & 0777);
    if (debug & DEBUG_TRACE)
        app_csmsgf(app, "Writing \"%s\" in place\n", out.name);
    out.file = gfile_open_handle(fd, GFILE_WRITE_CREATE);
    if (out.file == nullptr)
        close(fd);
    return out.file;
}

// The old owner and group, else at least the group.
bool give_owner(int fd, const OutputFile& out) {
    return fchown(fd, out.uid, out.gid) == 0 || fchown(fd, static_cast<uid_t>(-1), out.gid) == 0;
}

} // namespace

OutputFile::~OutputFile() {
    output_abort(*this);
}

bool output_is_stdout(const char* name) {
    return name == nullptr || name[0] == '\0' || strcmp(name, "-") == 0 ||
           descriptor_name(name) == STDOUT_FILENO;
}

void output_protect_input(const char* name) {
    struct stat st;
    if (name != nullptr && name[0] != '\0' && stat(name, &st) == 0)
        protected_inputs.push_back({st.st_dev, st.st_ino});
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
    // An open descriptor is written through, as it stands (appending, say), not replaced.
    const int fd_named = descriptor_name(name);
    if (fd_named >= 0) {
        copy_text(out.name, sizeof out.name, name);
        int fd = fcntl(fd_named, F_DUPFD_CLOEXEC, 3);
        if (fd < 0)
            return nullptr;
        out.file = gfile_open_handle(fd, GFILE_WRITE_CREATE);
        if (out.file == nullptr)
            close(fd);
        return out.file;
    }
    if (!resolve_target(app, name, out.name, sizeof out.name))
        return nullptr;
    // A file that could not be written in place is not replaced either.
    const bool exists = access(out.name, F_OK) == 0;
    if (exists && access(out.name, W_OK) != 0)
        return nullptr;
    if (is_special(out.name)) {
        out.file = gfile_open(out.name, GFILE_WRITE_CREATE);
        return out.file;
    }
    if (!temp_pattern(out.name, out.tname, sizeof out.tname)) {
        out.tname[0] = '\0';
        return nullptr;
    }
    note_old_file(out);
    int fd = -1;
    {
        // Made and registered together, so that a signal never leaves it behind.
        SignalBlock block;
        fd = mkstemp(out.tname);
        if (fd >= 0)
            cleanup_register(&out.entry, out.tname);
    }
    if (fd < 0) {
        const int err = errno;
        out.tname[0] = '\0';
        if (exists && (err == EACCES || err == EPERM || err == EROFS))
            return open_in_place(app, out);
        return nullptr;
    }
    if (debug & DEBUG_TRACE)
        app_csmsgf(app, "Creating temporary file \"%s\"\n", out.tname);
    out.file = gfile_open_handle(fd, GFILE_WRITE_CREATE);
    if (out.file == nullptr) {
        close(fd);
        output_abort(out);
    } else if (app_in_run_dir(out.name)) {
        // A step's output inside the private directory is temporary data like any other.
        out.file->m_temp = true;
    }
    return out.file;
}

int output_commit(Tallix* app, OutputFile& out) {
    if (out.file == nullptr)
        return -1;
    // Owner first: a change of owner would clear the permission bits set before it.
    if (out.tname[0] != '\0' && !gfile_failed(out.file)) {
        int fd = fileno(out.file->m_file);
        if (out.keep_owner && !give_owner(fd, out) && (debug & DEBUG_TRACE))
            app_csmsgf(app, "Can't give \"%s\" the owner of the file it replaces\n", out.name);
        fchmod(fd, out.mode);
    }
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
    cleanup_unregister(&out.entry);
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
    cleanup_unregister(&out.entry);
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
