// Temporary files of one run, all inside one private directory: made with mkdtemp (mode 0700)
// on first use under $TEMP, else $TMPDIR, else the system's temporary directory, and removed
// with everything in it when the run ends, however it ends. Nobody else can reach into it, so
// a name reserved here cannot be swapped for a link, and an interpreter allowed into its own
// temporary directory sees only a directory of its own inside this one.
#include "app/app.h"
#include "app/cleanup.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char name_pattern[] = "/tallixXXXXXX";

std::string run_dir;
std::string run_base; // the absolute directory run_dir was made in

const char* nonempty_env(const char* name) {
    const char* v = getenv(name);
    return v != nullptr && v[0] != '\0' ? v : nullptr;
}

extern "C" void remove_run_dir_at_exit() {
    app_temp_finish();
}

// The base directory as an absolute name without a trailing slash: a relative one (even one
// starting with "-") is taken from the current directory, so no program started later can
// read it as an option.
bool absolute_base(std::string& base) {
    base = app_temp_dir();
    if (base.front() != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr)
            return false;
        base = std::string(cwd) + "/" + base;
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return true;
}

bool is_directory(const std::string& name) {
    struct stat st;
    return lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool make_run_dir(Tallix* app, const std::string& base) {
    std::string pattern = (base == "/" ? std::string() : base) + name_pattern;
    // Room is left for a file and an interpreter's directory inside it.
    if (pattern.size() + 2 * (sizeof name_pattern - 1) >= TEMP_NAME_MAX) {
        app_csmsgf(app,
                   "Temporary directory name too long (%zu bytes): names of temporary files are "
                   "limited to %d bytes\n",
                   base.size(), TEMP_NAME_MAX - 1);
        return false;
    }
    std::string made = pattern;
    SignalBlock block;
    if (mkdtemp(made.data()) == nullptr) {
        app_csmsgf(app, "Can't create temporary directory in \"%s\": %s\n", base.c_str(),
                   strerror(errno));
        return false;
    }
    run_dir = made;
    run_base = base;
    cleanup_set_run_dir(run_dir.c_str());
    static bool registered = false;
    if (!registered)
        registered = std::atexit(remove_run_dir_at_exit) == 0;
    if (debug & DEBUG_TRACE)
        app_csmsgf(app, "Creating temporary directory \"%s\"\n", run_dir.c_str());
    return true;
}

// Fills fname with "<run directory>/<prefix>XXXXXX" ready for mkstemp or mkdtemp.
bool temp_pattern(Tallix* app, char* fname, int len, const char* prefix) {
    if (fname == nullptr || len <= 0)
        return false;
    memset(fname, 0, static_cast<size_t>(len));
    const char* dir = app_run_dir(app);
    if (dir == nullptr)
        return false;
    std::string name = std::string(dir) + "/" + prefix + "XXXXXX";
    if (name.size() >= static_cast<size_t>(len)) {
        app_csmsgf(app,
                   "Temporary file name in \"%s\" is too long: this name is limited to %d "
                   "bytes\n",
                   dir, len - 1);
        return false;
    }
    memcpy(fname, name.c_str(), name.size() + 1);
    return true;
}

// Fills fname with the new file's name and returns its descriptor, or -1.
int make_temp(Tallix* app, char* fname, int len) {
    if (!temp_pattern(app, fname, len, "tallix"))
        return -1;
    int fd = mkstemp(fname);
    if (debug & DEBUG_TRACE)
        app_csmsgf(app, "Creating temporary file \"%s\"\n", fname);
    return fd;
}

} // namespace

const char* app_temp_dir() {
    const char* dir = nonempty_env("TEMP");
    if (dir == nullptr)
        dir = nonempty_env("TMPDIR");
    return dir != nullptr ? dir : P_tmpdir;
}

bool app_in_run_dir(const char* name) {
    if (run_dir.empty() || name == nullptr)
        return false;
    return strncmp(name, run_dir.c_str(), run_dir.size()) == 0 && name[run_dir.size()] == '/';
}

const char* app_run_dir(Tallix* app) {
    std::string base;
    if (!absolute_base(base)) {
        app_csmsgf(app, "Can't find the current directory for temporary files: %s\n",
                   strerror(errno));
        return nullptr;
    }
    // Made again when the base was changed or the directory has gone (within one process,
    // as tests do); a run never sees either.
    if (!run_dir.empty() && (base != run_base || !is_directory(run_dir)))
        app_temp_finish();
    if (run_dir.empty() && !make_run_dir(app, base))
        return nullptr;
    return run_dir.c_str();
}

void app_temp_finish() {
    if (run_dir.empty())
        return;
    // --debug keeps the files, not an empty directory.
    if (debug & DEBUG_TRACE)
        rmdir(run_dir.c_str());
    else
        cleanup_remove_tree(run_dir.c_str());
    cleanup_set_run_dir("");
    run_dir.clear();
    run_base.clear();
}

int app_temp_subdir(Tallix* app, char* dname, int len) {
    if (!temp_pattern(app, dname, len, "gs"))
        return -1;
    if (mkdtemp(dname) == nullptr) {
        app_csmsgf(app, "Can't create temporary directory \"%s\": %s\n", dname, strerror(errno));
        return -1;
    }
    return 0;
}

void app_remove_temp_dir(const char* dname) {
    if (dname == nullptr || dname[0] == '\0')
        return;
    if (debug & DEBUG_TRACE)
        rmdir(dname);
    else
        cleanup_remove_tree(dname);
}

GFile* app_temp_gfile(Tallix* app, char* fname, int len) {
    int fd = make_temp(app, fname, len);
    if (fd < 0)
        return nullptr;
    GFile* gf = gfile_open_handle(fd, GFILE_WRITE_CREATE);
    if (gf == nullptr) {
        close(fd);
        unlink(fname);
    } else {
        gf->m_temp = true;
    }
    return gf;
}

FILE* app_temp_file(Tallix* app, char* fname, int len) {
    int fd = make_temp(app, fname, len);
    if (fd < 0)
        return nullptr;
    FILE* f = fdopen(fd, "wb");
    if (f == nullptr) {
        close(fd);
        unlink(fname);
    }
    return f;
}
