// A stand-in for the programs Tarnwell starts (the desktop's opener, a spreadsheet
// application): it writes down how it was started and what it was handed, then ends. Tests
// link it under the name of the program it stands in for (xdg-open) or name it in a desktop
// entry's Exec line, and read what it wrote with testsupport::LaunchRecords (launchrecords.h).
//
// It writes into the folder named by TARNWELL_TEST_LAUNCH_RECORDS one file per run,
// "<process id>.record", complete before it has that name, a line each:
//   program <argv[0]>
//   argument <each argument in turn>
//   folder <its working folder>
//   process <its process id>
//   session <the id of its session>
//   descriptor <number> <what it refers to>     for every descriptor it holds
// It holds nothing of its own when it looks at its descriptors, but for the listing's.
#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
    const char* folder = getenv("TARNWELL_TEST_LAUNCH_RECORDS");
    if (!folder || !*folder) return 2;

    std::string record = std::string("program ") + argv[0] + "\n";
    for (int i = 1; i < argc; ++i) record += std::string("argument ") + argv[i] + "\n";
    char cwd[PATH_MAX] = "";
    if (getcwd(cwd, sizeof cwd)) record += std::string("folder ") + cwd + "\n";
    record += "process " + std::to_string(getpid()) + "\n";
    record += "session " + std::to_string(getsid(0)) + "\n";

    DIR* listing = opendir("/proc/self/fd");
    if (!listing) return 3;
    const int own = dirfd(listing);
    while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = atoi(entry->d_name);
        if (fd == own) continue;
        char target[PATH_MAX] = "";
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0) target[length] = '\0';
        record += "descriptor " + std::to_string(fd) + " " + target + "\n";
    }
    closedir(listing);

    const std::string base = std::string(folder) + "/" + std::to_string(getpid());
    const std::string part = base + ".part";
    FILE* out = fopen(part.c_str(), "w");
    if (!out) return 4;
    const bool written = fwrite(record.data(), 1, record.size(), out) == record.size();
    if (fclose(out) != 0 || !written) return 5;
    return rename(part.c_str(), (base + ".record").c_str()) == 0 ? 0 : 6;
}
