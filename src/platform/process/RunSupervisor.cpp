// quillmere-run-supervisor: stands between Quillmere and one run of a local agent, so that nothing
// the agent starts outlives the run, not even a descendant that left the agent's session.
//
//   quillmere-run-supervisor --parent <pid> --grace-ms <ms> -- <program> [arguments...]
//
// It becomes the reaper of every orphaned descendant, asks to be told with SIGTERM when its
// parent dies, and runs the program with its own working folder, environment and standard
// streams. When the program ends, or this process is told to stop (SIGTERM, SIGHUP, SIGINT),
// every descendant left gets SIGTERM, then after the grace SIGKILL, until none is left; a second
// request to stop cuts the grace short. It then ends as the program ended: the same exit code,
// or killed by the same signal.
// Plain C++ and POSIX only: it starts in a moment and holds nothing but its children.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* name = "quillmere-run-supervisor";

void fail(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", name, what);
    std::fflush(stderr);
}

long long nowMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Every living descendant of this process, read from each process's parent in /proc. A zombie
// is left out: only a wait ends it, and the reaping loop does that for this process's own.
std::set<pid_t> descendants()
{
    std::map<pid_t, std::vector<pid_t>> children;
    std::set<pid_t> zombies;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (pid <= 0 || *end != '\0')
                continue;
            const std::string path = std::string("/proc/") + entry->d_name + "/stat";
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            char buffer[512];
            const ssize_t size = ::read(fd, buffer, sizeof buffer - 1);
            ::close(fd);
            if (size <= 0)
                continue;
            buffer[size] = '\0';
            // "pid (name) state ppid ...": the name may hold anything, so read after its last ')'.
            const char* close = std::strrchr(buffer, ')');
            char state = 0;
            long parent = 0;
            if (!close || std::sscanf(close + 1, " %c %ld", &state, &parent) != 2)
                continue;
            children[static_cast<pid_t>(parent)].push_back(static_cast<pid_t>(pid));
            if (state == 'Z' || state == 'X')
                zombies.insert(static_cast<pid_t>(pid));
        }
        ::closedir(proc);
    }
    std::set<pid_t> found;
    std::vector<pid_t> pending{::getpid()};
    while (!pending.empty()) {
        const pid_t next = pending.back();
        pending.pop_back();
        for (pid_t child : children[next]) {
            if (found.insert(child).second)
                pending.push_back(child);
        }
    }
    for (pid_t zombie : zombies)
        found.erase(zombie);
    return found;
}

// Reaps every ended child without waiting; notes the program's own end.
void reap(pid_t program, bool& programEnded, int& programStatus)
{
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, WNOHANG);
        if (ended <= 0)
            return;
        if (ended == program) {
            programEnded = true;
            programStatus = status;
        }
    }
}

// Waits up to `ms` for a signal of `set` (a child's end, mostly) and answers it, or -1.
int pause(const sigset_t& set, long long ms)
{
    if (ms <= 0)
        return -1;
    timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    return ::sigtimedwait(&set, nullptr, &wait);
}

} // namespace

int main(int argc, char** argv)
{
    pid_t parent = 0;
    long long graceMs = 2000;
    int first = 1;
    for (; first < argc; ++first) {
        const std::string option = argv[first];
        if (option == "--") {
            ++first;
            break;
        }
        if (first + 1 >= argc) {
            fail("an option lacks its value.");
            return 125;
        }
        if (option == "--parent")
            parent = static_cast<pid_t>(std::strtol(argv[++first], nullptr, 10));
        else if (option == "--grace-ms")
            graceMs = std::strtoll(argv[++first], nullptr, 10);
        else {
            fail("unknown option; usage: --parent <pid> --grace-ms <ms> -- <program> [arguments...]");
            return 125;
        }
    }
    if (first >= argc) {
        fail("no program to run was given.");
        return 125;
    }

    // The signals that matter are taken one by one below, never by a handler.
    sigset_t watched;
    sigemptyset(&watched);
    for (int signal : {SIGCHLD, SIGTERM, SIGHUP, SIGINT})
        sigaddset(&watched, signal);
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &watched, &previous);

    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Told when the parent dies; one that died before this point means the run is already over.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (parent > 0 && ::getppid() != parent)
        return 125;

    // The program's failure to start comes back through a pipe that its exec closes.
    int startPipe[2];
    if (::pipe2(startPipe, O_CLOEXEC) != 0) {
        fail("cannot make a pipe.");
        return 125;
    }
    const pid_t program = ::fork();
    if (program < 0) {
        fail("cannot start the program.");
        return 125;
    }
    if (program == 0) {
        ::close(startPipe[0]);
        ::prctl(PR_SET_PDEATHSIG, 0);
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        ::execvp(argv[first], argv + first);
        const int error = errno;
        ssize_t written = ::write(startPipe[1], &error, sizeof error);
        (void)written;
        ::_exit(127);
    }
    ::close(startPipe[1]);
    int startError = 0;
    ssize_t got = 0;
    do
        got = ::read(startPipe[0], &startError, sizeof startError);
    while (got < 0 && errno == EINTR);
    ::close(startPipe[0]);
    if (got == static_cast<ssize_t>(sizeof startError)) {
        const std::string message = std::string("cannot run ") + argv[first] + ": " + std::strerror(startError);
        fail(message.c_str());
    }

    // The streams belong to the program: an end of input or output is the program's alone.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }

    bool programEnded = false;
    int programStatus = 0;
    while (!programEnded) {
        siginfo_t info {};
        const int signal = ::sigwaitinfo(&watched, &info);
        if (signal == SIGCHLD)
            reap(program, programEnded, programStatus);
        else if (signal == SIGTERM || signal == SIGHUP || signal == SIGINT)
            break;
    }

    // Whatever is left: SIGTERM to each, the grace, then SIGKILL until none is left.
    // A process stuck in the kernel may take a while to die of SIGKILL; this one does not wait
    // for ever on it.
    long long termUntil = nowMs() + graceMs;
    const long long giveUpAt = termUntil + 10000;
    std::set<pid_t> termed;
    for (;;) {
        reap(program, programEnded, programStatus);
        const std::set<pid_t> left = descendants();
        if ((left.empty() && programEnded) || nowMs() >= giveUpAt)
            break;
        const bool killing = nowMs() >= termUntil;
        for (pid_t pid : left) {
            if (killing)
                ::kill(pid, SIGKILL);
            else if (termed.insert(pid).second)
                ::kill(pid, SIGTERM);
        }
        // A second request to stop cuts the grace short.
        const int signal = pause(watched, killing ? 10 : std::min<long long>(20, termUntil - nowMs()));
        if (signal == SIGTERM || signal == SIGHUP || signal == SIGINT)
            termUntil = nowMs();
    }

    if (!programEnded)
        return 125;
    if (WIFEXITED(programStatus))
        return WEXITSTATUS(programStatus);
    if (WIFSIGNALED(programStatus)) {
        const int signal = WTERMSIG(programStatus);
        // Ends the same way, without a core file of its own.
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        std::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::kill(::getpid(), signal);
    }
    return 125;
}
