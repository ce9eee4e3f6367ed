// Folders on a network or FUSE mount, as far as the tests need them: a library that a test
// preloads (LD_PRELOAD) into the program it runs. It reads two environment variables, each time
// it is asked, so a test may change them as it goes:
//
//   TARNWELL_REMOTEFS_FOLDERS  folders, separated by ':', whose file system has no nameless
//                              files: open() or openat() with O_TMPFILE in one of them fails with
//                              EOPNOTSUPP, as it does on such mounts.
//   TARNWELL_REMOTEFS_HOLD     a file: the first file in one of those folders that the program
//                              opens for writing through a stream (fopen), directly or through
//                              /proc/self/fd, is held there as a slow mount holds it. The opening
//                              thread creates this file and waits until it is removed; the rest
//                              of the program runs on meanwhile.
//   TARNWELL_REMOTEFS_HOLD_NAME  a file-name pattern (fnmatch, e.g. ".tarnwell-tag-*"): with
//                              TARNWELL_REMOTEFS_HOLD, the first file of a matching name that the
//                              program opens (open, openat), in any folder, is held the same way
//                              instead (one file is held per run).
//
// A rename between one of those folders and a folder elsewhere fails with EXDEV, as it does
// between two mounts.
//
// Everything else goes through to the C library unchanged. It is built without sanitizers, as
// it is preloaded into whatever a test starts, sanitized or not.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define EXPORTED __attribute__((visibility("default")))

typedef void (*AnyFn)(void);
typedef int (*OpenFn)(const char*, int, ...);
typedef int (*OpenAtFn)(int, const char*, int, ...);
typedef FILE* (*FopenFn)(const char*, const char*);
typedef int (*RenameFn)(const char*, const char*);
typedef int (*RenameAtFn)(int, const char*, int, const char*);

// The C library's own function of that name, looked up once.
static AnyFn Next(AnyFn* cache, const char* name) {
    AnyFn fn = __atomic_load_n(cache, __ATOMIC_ACQUIRE);
    if (!fn) {
        void* found = dlsym(RTLD_NEXT, name);
        memcpy(&fn, &found, sizeof fn);
        __atomic_store_n(cache, fn, __ATOMIC_RELEASE);
    }
    return fn;
}

// True when `dir` is one of the folders TARNWELL_REMOTEFS_FOLDERS names (the same directory,
// however it is reached).
static int Listed(const struct stat* dir) {
    const char* list = getenv("TARNWELL_REMOTEFS_FOLDERS");
    if (!list) return 0;
    char entry[PATH_MAX];
    for (;;) {
        const char* end = strchr(list, ':');
        const size_t length = end ? (size_t)(end - list) : strlen(list);
        if (length > 0 && length < sizeof entry) {
            memcpy(entry, list, length);
            entry[length] = '\0';
            struct stat folder;
            if (stat(entry, &folder) == 0 && folder.st_dev == dir->st_dev &&
                folder.st_ino == dir->st_ino)
                return 1;
        }
        if (!end) return 0;
        list = end + 1;
    }
}

// A nameless file in a listed folder is refused as such a mount refuses it: 1, with errno set.
static int NamelessRefused(int dirfd, const char* path, int flags) {
    if ((flags & O_TMPFILE) != O_TMPFILE || !path) return 0;
    struct stat dir;
    if (fstatat(dirfd, path, &dir, 0) != 0 || !Listed(&dir)) return 0;
    errno = EOPNOTSUPP;
    return 1;
}

static int g_held;

// Creates the marker file and waits until the test removes it; once per run.
static void Hold(const char* marker) {
    if (__atomic_exchange_n(&g_held, 1, __ATOMIC_ACQ_REL)) return;
    const int fd = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    close(fd);
    const struct timespec step = {0, 10 * 1000 * 1000};
    while (access(marker, F_OK) == 0) nanosleep(&step, NULL);
}

static void HoldWriting(const char* path, const char* mode) {
    const char* hold = getenv("TARNWELL_REMOTEFS_HOLD");
    if (!hold || !*hold || !path || !mode || !strpbrk(mode, "wa+")) return;
    // The file behind a descriptor's path, whether it still has a name or not.
    char target[PATH_MAX];
    const char* file = path;
    if (strncmp(path, "/proc/self/fd/", 14) == 0) {
        const ssize_t length = readlink(path, target, sizeof target - 1);
        if (length <= 0) return;
        target[length] = '\0';
        file = target;
    }
    const char* slash = strrchr(file, '/');
    char folder[PATH_MAX] = ".";
    if (slash) {
        const size_t length = slash == file ? 1 : (size_t)(slash - file);
        if (length >= sizeof folder) return;
        memcpy(folder, file, length);
        folder[length] = '\0';
    }
    struct stat dir;
    if (stat(folder, &dir) != 0 || !Listed(&dir)) return;
    Hold(hold);
}

// The folder part of `path` into `folder` ("." for a bare name); 0 when it does not fit.
static int FolderOf(const char* path, char* folder, size_t size) {
    const char* slash = strrchr(path, '/');
    if (!slash) return snprintf(folder, size, ".") < (int)size;
    const size_t length = slash == path ? 1 : (size_t)(slash - path);
    if (length >= size) return 0;
    memcpy(folder, path, length);
    folder[length] = '\0';
    return 1;
}

static void HoldOpening(const char* path) {
    const char* hold = getenv("TARNWELL_REMOTEFS_HOLD");
    const char* pattern = getenv("TARNWELL_REMOTEFS_HOLD_NAME");
    if (!hold || !*hold || !pattern || !*pattern || !path) return;
    const char* slash = strrchr(path, '/');
    if (fnmatch(pattern, slash ? slash + 1 : path, 0) != 0) return;
    Hold(hold);
}

// 1 when one of the two folders is listed and the other is not (with errno set to EXDEV).
static int CrossesMounts(int fromDir, const char* from, int toDir, const char* to) {
    char fromFolder[PATH_MAX], toFolder[PATH_MAX];
    if (!from || !to || !FolderOf(from, fromFolder, sizeof fromFolder) ||
        !FolderOf(to, toFolder, sizeof toFolder))
        return 0;
    struct stat a, b;
    if (fstatat(fromDir, fromFolder, &a, 0) != 0 || fstatat(toDir, toFolder, &b, 0) != 0) return 0;
    if (Listed(&a) == Listed(&b)) return 0;
    errno = EXDEV;
    return 1;
}

// open() and its kin take a mode only with O_CREAT or O_TMPFILE.
#define TAKE_MODE(flags, mode)                                       \
    do {                                                             \
        if (((flags)&O_CREAT) || ((flags)&O_TMPFILE) == O_TMPFILE) { \
            va_list args;                                            \
            va_start(args, flags);                                   \
            mode = va_arg(args, int);                                \
            va_end(args);                                            \
        }                                                            \
    } while (0)

EXPORTED int open(const char* path, int flags, ...) {
    static AnyFn real;
    int mode = 0;
    TAKE_MODE(flags, mode);
    if (NamelessRefused(AT_FDCWD, path, flags)) return -1;
    HoldOpening(path);
    return ((OpenFn)Next(&real, "open"))(path, flags, mode);
}

EXPORTED int open64(const char* path, int flags, ...) {
    static AnyFn real;
    int mode = 0;
    TAKE_MODE(flags, mode);
    if (NamelessRefused(AT_FDCWD, path, flags)) return -1;
    HoldOpening(path);
    return ((OpenFn)Next(&real, "open64"))(path, flags, mode);
}

EXPORTED int openat(int dirfd, const char* path, int flags, ...) {
    static AnyFn real;
    int mode = 0;
    TAKE_MODE(flags, mode);
    if (NamelessRefused(dirfd, path, flags)) return -1;
    HoldOpening(path);
    return ((OpenAtFn)Next(&real, "openat"))(dirfd, path, flags, mode);
}

EXPORTED int openat64(int dirfd, const char* path, int flags, ...) {
    static AnyFn real;
    int mode = 0;
    TAKE_MODE(flags, mode);
    if (NamelessRefused(dirfd, path, flags)) return -1;
    HoldOpening(path);
    return ((OpenAtFn)Next(&real, "openat64"))(dirfd, path, flags, mode);
}

EXPORTED FILE* fopen(const char* path, const char* mode) {
    static AnyFn real;
    HoldWriting(path, mode);
    return ((FopenFn)Next(&real, "fopen"))(path, mode);
}

EXPORTED FILE* fopen64(const char* path, const char* mode) {
    static AnyFn real;
    HoldWriting(path, mode);
    return ((FopenFn)Next(&real, "fopen64"))(path, mode);
}

EXPORTED int rename(const char* from, const char* to) {
    static AnyFn real;
    if (CrossesMounts(AT_FDCWD, from, AT_FDCWD, to)) return -1;
    return ((RenameFn)Next(&real, "rename"))(from, to);
}

EXPORTED int renameat(int fromDir, const char* from, int toDir, const char* to) {
    static AnyFn real;
    if (CrossesMounts(fromDir, from, toDir, to)) return -1;
    return ((RenameAtFn)Next(&real, "renameat"))(fromDir, from, toDir, to);
}
