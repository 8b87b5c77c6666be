// quillmere-run-supervisor: stands between Quillmere and one run of a local agent, so that nothing
// the agent starts outlives the run, not even a descendant that left the agent's session.
//
//   quillmere-run-supervisor --parent <pid> --grace-ms <ms> [--contain auto|reaper] -- <program> [arguments...]
//
// It asks to be told with SIGTERM when its parent dies, and runs the program with its own working
// folder, environment and standard streams. Where the kernel allows it, the run gets a user and
// process-id namespace of its own: a first child is the namespace's init, and when it ends the
// kernel kills everything left in the namespace, whatever it did to leave its session or parent.
// The user namespace maps only this user's own ids, so the program runs as the same user, and
// its exec drops the namespace's capabilities. Elsewhere (or with `--contain reaper`) this
// process itself becomes the reaper of every orphaned descendant and hunts them through /proc.
// When the program ends, or this process is told to stop (SIGTERM, SIGHUP, SIGINT), every
// descendant left gets SIGTERM, then after the grace SIGKILL, until none is left; a second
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
#include <poll.h>
#include <sched.h>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* name = "quillmere-run-supervisor";
constexpr int unusable = 125;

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

struct ProcStat {
    char state = 0;
    pid_t parent = 0;
    unsigned long long start = 0;
};

// One process's state, parent and start time from /proc/<pid>/stat; false when it is gone.
// /proc here is always the one of the namespace this program started in.
bool readStat(const char* pid, ProcStat& stat)
{
    const std::string path = std::string("/proc/") + pid + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[1024];
    const ssize_t size = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (size <= 0)
        return false;
    buffer[size] = '\0';
    // "pid (name) state ppid ...": the name may hold anything, so read after its last ')'.
    const char* close = std::strrchr(buffer, ')');
    long parent = 0;
    // The start time is the 22nd field, the 20th after the name.
    if (!close || std::sscanf(close + 1, " %c %ld %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                              &stat.state, &parent, &stat.start) != 3)
        return false;
    stat.parent = static_cast<pid_t>(parent);
    return true;
}

// Every living descendant of this process with its start time, read from each process's parent in
// /proc. A zombie is left out: only a wait ends it. The listing is not one moment: a process may
// start or be adopted while it is read, so it serves to signal, never to tell that none is left.
std::map<pid_t, unsigned long long> descendants()
{
    std::map<pid_t, std::vector<pid_t>> children;
    std::map<pid_t, ProcStat> stats;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            ProcStat stat;
            if (pid <= 0 || *end != '\0' || !readStat(entry->d_name, stat))
                continue;
            children[stat.parent].push_back(static_cast<pid_t>(pid));
            stats[static_cast<pid_t>(pid)] = stat;
        }
        ::closedir(proc);
    }
    std::map<pid_t, unsigned long long> found;
    std::vector<pid_t> pending{::getpid()};
    std::set<pid_t> seen;
    while (!pending.empty()) {
        const pid_t next = pending.back();
        pending.pop_back();
        for (pid_t child : children[next]) {
            if (!seen.insert(child).second)
                continue;
            pending.push_back(child);
            const ProcStat& stat = stats[child];
            if (stat.state != 'Z' && stat.state != 'X')
                found[child] = stat.start;
        }
    }
    return found;
}

// Signals the process listed with that id and start time, and never another that took its id
// since: the process is pinned by a descriptor, then its start time compared.
void signalListed(pid_t pid, unsigned long long start, int signal)
{
    const int pinned = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pinned < 0)
        return;
    ProcStat now;
    if (readStat(std::to_string(pid).c_str(), now) && now.start == start)
        ::syscall(SYS_pidfd_send_signal, pinned, signal, nullptr, 0);
    ::close(pinned);
}

// True when this process has no child left, running or ended: an answer the kernel gives in one
// moment. Every living descendant has a living or ended parent inside the run, up to this
// process, since orphans are adopted by it, so no child means no descendant.
bool noChildLeft()
{
    siginfo_t info {};
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD;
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

bool isStopRequest(int signal)
{
    return signal == SIGTERM || signal == SIGHUP || signal == SIGINT;
}

bool writeFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

enum class Namespaces { entered, unavailable, broken };

// Moves this process into a new user namespace that maps only its own user and group, and makes
// its next child the init of a new process-id namespace.
Namespaces enterNamespaces()
{
    const uid_t user = ::getuid();
    const gid_t group = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0)
        return Namespaces::unavailable;
    if (!writeFile("/proc/self/setgroups", "deny")
        || !writeFile("/proc/self/uid_map", std::to_string(user) + " " + std::to_string(user) + " 1\n")
        || !writeFile("/proc/self/gid_map", std::to_string(group) + " " + std::to_string(group) + " 1\n"))
        return Namespaces::broken;
    return Namespaces::entered;
}

// Whether the namespaces can be had here, tried in a child that then ends. This process cannot
// leave a user namespace once it has entered one, and a kernel may grant the namespace yet refuse
// the map of this user's ids (a security module can): such a run is contained by the reaper.
bool namespacesWork()
{
    const pid_t probe = ::fork();
    if (probe < 0)
        return false;
    if (probe == 0)
        ::_exit(enterNamespaces() == Namespaces::entered ? 0 : 1);
    int status = 0;
    while (::waitpid(probe, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Starts the program with the signal mask this process was given; its failure to start is told
// on standard error. Answers its id, or -1.
pid_t startProgram(char** program, const sigset_t& previous)
{
    // The program's failure to start comes back through a pipe that its exec closes.
    int startPipe[2];
    if (::pipe2(startPipe, O_CLOEXEC) != 0) {
        fail("cannot make a pipe.");
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        fail("cannot start the program.");
        return -1;
    }
    if (pid == 0) {
        ::close(startPipe[0]);
        ::prctl(PR_SET_PDEATHSIG, 0);
        for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGCHLD})
            std::signal(signal, SIG_DFL);
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        ::execvp(program[0], program);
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
        const std::string message = std::string("cannot run ") + program[0] + ": " + std::strerror(startError);
        fail(message.c_str());
    }
    return pid;
}

// The streams belong to the program: an end of input or output is the program's alone.
void letGoOfStreams()
{
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
}

// Waits for the program's end or a request to stop; true when it was a request to stop.
bool awaitProgram(const sigset_t& watched, pid_t program, bool& programEnded, int& programStatus)
{
    while (!programEnded) {
        siginfo_t info {};
        const int signal = ::sigwaitinfo(&watched, &info);
        if (signal == SIGCHLD)
            reap(program, programEnded, programStatus);
        else if (isStopRequest(signal))
            return true;
    }
    return false;
}

// The run as this process's own descendants (it is their reaper): SIGTERM to each, the grace,
// then SIGKILL to each, round after round, until this process has no child left. A chain of
// processes that fork and let their parent exit keeps adding ones no listing saw, so only the
// kernel's "no child" ends the hunt. A process that SIGKILL has not ended within ten seconds is
// stuck in the kernel and no longer waited for.
void endDescendants(const sigset_t& watched, long long graceMs, pid_t program, bool& programEnded, int& programStatus)
{
    long long termUntil = nowMs() + graceMs;
    std::set<pid_t> termed;
    std::map<pid_t, long long> killedAt;
    for (;;) {
        reap(program, programEnded, programStatus);
        if (programEnded && noChildLeft())
            return;
        const std::map<pid_t, unsigned long long> left = descendants();
        const bool killing = nowMs() >= termUntil;
        bool onlyStuck = !left.empty();
        for (const auto& [pid, start] : left) {
            if (killing) {
                const auto [at, fresh] = killedAt.emplace(pid, nowMs());
                signalListed(pid, start, SIGKILL);
                if (fresh || nowMs() - at->second < 10000)
                    onlyStuck = false;
            } else if (termed.insert(pid).second) {
                signalListed(pid, start, SIGTERM);
            }
        }
        if (killing && onlyStuck)
            return;
        // A second request to stop cuts the grace short.
        const int signal = pause(watched, killing ? 2 : std::min<long long>(20, termUntil - nowMs()));
        if (isStopRequest(signal))
            termUntil = nowMs();
    }
}

// The run as the init of its own process-id namespace: SIGTERM to everything in it, the grace
// while anything is left (a second request to stop cuts it short), then SIGKILL to everything and
// a wait for the program's end. When this process ends, the kernel kills whatever is left.
void endNamespace(const sigset_t& watched, long long graceMs, pid_t program, bool& programEnded, int& programStatus)
{
    ::kill(-1, SIGTERM);
    const long long termUntil = nowMs() + graceMs;
    for (;;) {
        reap(program, programEnded, programStatus);
        if (noChildLeft() || nowMs() >= termUntil)
            break;
        if (isStopRequest(pause(watched, std::min<long long>(20, termUntil - nowMs()))))
            break;
    }
    ::kill(-1, SIGKILL);
    const long long giveUpAt = nowMs() + 10000;
    while (!programEnded && nowMs() < giveUpAt) {
        pause(watched, 10);
        reap(program, programEnded, programStatus);
    }
}

// Ends this process as a program that ended with `status` did.
int endAs(bool programEnded, int status)
{
    if (!programEnded)
        return unusable;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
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
    return unusable;
}

void ignoreSignal(int) {}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// Built with AddressSanitizer (make test-asan): the leak check at exit stops the process with a
// helper it forks, and once this process has unshared a process-id namespace and its init has
// ended, the kernel refuses every further fork, so the check fails and turns the run's exit code
// into 1. The runner hands this program a cleaned environment, so ASAN_OPTIONS never reaches it;
// the leak check is off here alone, and this program holds nothing on the heap it could leak.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}
#endif

int main(int argc, char** argv)
{
    pid_t parent = 0;
    long long graceMs = 2000;
    bool namespaces = true;
    int first = 1;
    for (; first < argc; ++first) {
        const std::string option = argv[first];
        if (option == "--") {
            ++first;
            break;
        }
        if (first + 1 >= argc) {
            fail("an option lacks its value.");
            return unusable;
        }
        const std::string value = argv[++first];
        if (option == "--parent")
            parent = static_cast<pid_t>(std::strtol(value.c_str(), nullptr, 10));
        else if (option == "--grace-ms")
            graceMs = std::strtoll(value.c_str(), nullptr, 10);
        else if (option == "--contain" && (value == "auto" || value == "reaper"))
            namespaces = value == "auto";
        else {
            fail("unknown option; usage: --parent <pid> --grace-ms <ms> [--contain auto|reaper] -- <program> [arguments...]");
            return unusable;
        }
    }
    if (first >= argc) {
        fail("no program to run was given.");
        return unusable;
    }

    // The signals that matter are taken one by one below, never by a handler.
    sigset_t watched;
    sigemptyset(&watched);
    for (int signal : {SIGCHLD, SIGTERM, SIGHUP, SIGINT})
        sigaddset(&watched, signal);
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &watched, &previous);

    // Told when the parent dies; one that died before this point means the run is already over.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (parent > 0 && ::getppid() != parent)
        return unusable;

    const Namespaces contained = namespaces && namespacesWork() ? enterNamespaces() : Namespaces::unavailable;
    if (contained == Namespaces::broken) {
        fail("cannot map this user into the run's own namespace.");
        return unusable;
    }
    bool programEnded = false;
    int programStatus = 0;
    if (contained == Namespaces::unavailable) {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        const pid_t program = startProgram(argv + first, previous);
        if (program < 0)
            return unusable;
        letGoOfStreams();
        awaitProgram(watched, program, programEnded, programStatus);
        endDescendants(watched, graceMs, program, programEnded, programStatus);
        return endAs(programEnded, programStatus);
    }

    // The namespace's init tells the program's end through one pipe; the other tells it that
    // this process is gone.
    int statusPipe[2];
    int alivePipe[2];
    if (::pipe2(statusPipe, O_CLOEXEC) != 0 || ::pipe2(alivePipe, O_CLOEXEC) != 0) {
        fail("cannot make a pipe.");
        return unusable;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (parent > 0 && ::getppid() != parent)
        return unusable;
    const pid_t init = ::fork();
    if (init < 0) {
        fail("cannot start the run's namespace.");
        return unusable;
    }
    if (init == 0) {
        ::close(statusPipe[0]);
        ::close(alivePipe[1]);
        // The init of a namespace gets only the signals it handles: the watched ones get a
        // handler that does nothing, and stay blocked to be taken one by one.
        for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGCHLD})
            std::signal(signal, ignoreSignal);
        // The run leaves the caller's process group: a signal to that group reaches this
        // process's parent alone, which hands it on once, and should the parent be killed the
        // kernel kills this init and with it the namespace.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        pollfd gone{alivePipe[0], POLLIN, 0};
        if (::poll(&gone, 1, 0) != 0)
            ::_exit(unusable);
        const pid_t program = startProgram(argv + first, previous);
        if (program < 0)
            ::_exit(unusable);
        letGoOfStreams();
        awaitProgram(watched, program, programEnded, programStatus);
        endNamespace(watched, graceMs, program, programEnded, programStatus);
        if (programEnded) {
            ssize_t written = ::write(statusPipe[1], &programStatus, sizeof programStatus);
            (void)written;
        }
        ::_exit(0);
    }
    ::close(statusPipe[1]);
    ::close(alivePipe[0]);
    letGoOfStreams();
    // Requests to stop go on to the init; the run is over when the init and so the whole
    // namespace has ended.
    for (;;) {
        siginfo_t info {};
        const int signal = ::sigwaitinfo(&watched, &info);
        if (isStopRequest(signal)) {
            ::kill(init, signal);
        } else if (signal == SIGCHLD) {
            int status = 0;
            if (::waitpid(init, &status, WNOHANG) == init)
                break;
        }
    }
    ssize_t got = 0;
    do
        got = ::read(statusPipe[0], &programStatus, sizeof programStatus);
    while (got < 0 && errno == EINTR);
    return endAs(got == static_cast<ssize_t>(sizeof programStatus), programStatus);
}
