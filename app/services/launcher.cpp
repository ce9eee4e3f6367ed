#include "launcher.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace services {

namespace {

// The actions and attributes of one start, released with their scope.
class SpawnSettings {
public:
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSettings() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// Waits for one program's end, so that it leaves no zombie behind: a thread for each program,
// since one may run for days (a browser) and nothing else of ours waits for it. The thread is
// made before the program is started (making it can fail; once the program runs, nothing may)
// and is handed the program's process id, or told that none was started, through an atomic
// value it waits on.
class Reaper {
public:
    Reaper() : m_child(std::make_shared<std::atomic<pid_t>>(kNotYet)) {
        std::thread([child = m_child] {
            child->wait(kNotYet);
            const pid_t pid = child->load();
            if (pid <= 0) return;
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    ~Reaper() {
        if (!m_handed) Hand(kNone);
    }
    Reaper(const Reaper&) = delete;
    Reaper& operator=(const Reaper&) = delete;

    // The started program, which the thread reaps when it ends.
    void Reap(pid_t pid) noexcept { Hand(pid); }

private:
    static constexpr pid_t kNotYet = 0;
    static constexpr pid_t kNone = -1;

    void Hand(pid_t pid) noexcept {
        m_child->store(pid);
        m_child->notify_one();
        m_handed = true;
    }

    std::shared_ptr<std::atomic<pid_t>> m_child;
    bool m_handed = false;
};

}  // namespace

int LaunchDetached(const QString& program, const QStringList& arguments,
                   const QString& workingDirectory) {
    // posix_spawn, not QProcess: QProcess forks (Qt 6.4 runs a child modifier only in start(),
    // and forks for it), and a fork waits for every allocator lock of every thread. Right after
    // a large workbook the writer thread's end holds its own for tens of milliseconds, which the
    // window would stand still for. The spawned process shares our memory until its exec, so
    // everything it needs is made here, before it exists, and so is the thread that reaps it.
    try {
        std::vector<QByteArray> words;
        words.reserve(std::size_t(arguments.size()) + 1);
        words.push_back(QFile::encodeName(program));
        for (const QString& argument : arguments) words.push_back(QFile::encodeName(argument));
        std::vector<char*> argv;
        for (QByteArray& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        const QByteArray folder = QFile::encodeName(workingDirectory);
        Reaper reaper;

        SpawnSettings settings;
        // Nothing of ours but standard input, output and error (the C library closes the rest,
        // with close_range or, on older kernels, one by one).
        int error = posix_spawn_file_actions_addclosefrom_np(&settings.actions, 3);
        if (error == 0 && !folder.isEmpty())
            error = posix_spawn_file_actions_addchdir_np(&settings.actions, folder.constData());
        // A session of its own, as a program started from a desktop has: our end or our
        // terminal's signals do not reach it. No signal blocked, each with its default action.
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        if (error == 0) error = posix_spawnattr_setsigmask(&settings.attributes, &none);
        if (error == 0) error = posix_spawnattr_setsigdefault(&settings.attributes, &all);
        if (error == 0)
            error = posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETSID |
                                                                       POSIX_SPAWN_SETSIGMASK |
                                                                       POSIX_SPAWN_SETSIGDEF);
        pid_t pid = 0;
        // Reports a failed exec (or working folder) as its result.
        if (error == 0)
            error = ::posix_spawnp(&pid, argv[0], &settings.actions, &settings.attributes,
                                   argv.data(), environ);
        if (error == 0) reaper.Reap(pid);
        return error;
    } catch (const std::system_error& e) {
        // No thread to reap the program with: the system is out of processes or memory.
        return e.code().value() != 0 ? e.code().value() : EAGAIN;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

}  // namespace services
