#include "platform/process/TerminationSignal.h"

#include "base/Logging.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace quillmere {

namespace {

// [0] is written by the handler, [1] read by the event loop.
int g_pair[2] = {-1, -1};

// The signals that end the program with nobody there to ask: SIGTERM (a kill, the end of a
// service), SIGINT (Ctrl+C in the terminal it runs from) and SIGHUP (that terminal closed).
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void onTermination(int)
{
    const int saved = errno;
    const char byte = 't';
    [[maybe_unused]] const ssize_t written = ::write(g_pair[0], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignal::TerminationSignal(QObject* parent)
    : QObject(parent)
{
    if (g_pair[0] != -1 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pair) != 0) {
        qCWarning(logPlatformProcess) << "Could not listen for the termination signal.";
        return;
    }
    m_notifier = new QSocketNotifier(g_pair[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignal::drain);
    struct sigaction action {};
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

TerminationSignal::~TerminationSignal()
{
    if (!m_notifier)
        return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
    delete m_notifier;
    ::close(g_pair[0]);
    ::close(g_pair[1]);
    g_pair[0] = g_pair[1] = -1;
}

void TerminationSignal::drain()
{
    char bytes[64];
    bool any = false;
    while (::read(g_pair[1], bytes, sizeof bytes) > 0)
        any = true;
    if (any)
        Q_EMIT received();
}

} // namespace quillmere
