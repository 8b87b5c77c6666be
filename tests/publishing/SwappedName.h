#pragma once
// A name whose file keeps changing under a reader: a thread puts a regular file in its place, then
// something else (a FIFO, or a link to another file), each by one atomic rename, over and over
// until it is stopped. A reader that looks at the name and then opens it by name again meets the
// other thing between the two sooner or later; one that opens it once and checks what it opened
// never does.

#include "support/TestSupport.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quillmere::test {

class SwappedName {
public:
    enum class Other { fifo, link };

    // `regular` is put at `name` by turns with a FIFO or a link to `linkTarget`, made beside it.
    SwappedName(const QString& name, const QString& regular, Other other, const QString& linkTarget = {})
        : m_name(QFile::encodeName(name))
        , m_regular(QFile::encodeName(regular))
        , m_other(m_name + ".other")
        , m_spare(m_name + ".spare")
    {
        m_ready = other == Other::fifo ? ::mkfifo(m_other.constData(), 0600) == 0
                                       : ::symlink(QFile::encodeName(linkTarget).constData(), m_other.constData()) == 0;
        m_fifo = other == Other::fifo;
        if (m_ready)
            m_thread = std::thread([this] { swap(); });
    }
    ~SwappedName()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        releaseWaitingReaders();
    }
    SwappedName(const SwappedName&) = delete;
    SwappedName& operator=(const SwappedName&) = delete;

    // Whether the other thing could be made and the swapping runs.
    bool isRunning() const { return m_ready; }

    // A reader left waiting to open the FIFO gets a writer that closes at once, so it reads the end.
    void releaseWaitingReaders() const
    {
        if (!m_fifo)
            return;
        for (int i = 0; i < 50; ++i) {
            const int fd = ::open(m_other.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

private:
    void swap()
    {
        while (!m_stop) {
            for (const QByteArray& source : {m_regular, m_other}) {
                // A hard link of the file itself (never of what a link names), renamed over the name.
                ::unlink(m_spare.constData());
                if (::linkat(AT_FDCWD, source.constData(), AT_FDCWD, m_spare.constData(), 0) == 0)
                    ::rename(m_spare.constData(), m_name.constData());
            }
        }
        // The regular file is left in place.
        ::unlink(m_spare.constData());
        if (::linkat(AT_FDCWD, m_regular.constData(), AT_FDCWD, m_spare.constData(), 0) == 0)
            ::rename(m_spare.constData(), m_name.constData());
    }

    const QByteArray m_name;
    const QByteArray m_regular;
    const QByteArray m_other;
    const QByteArray m_spare;
    bool m_ready = false;
    bool m_fifo = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Runs `check` on a name in `folder` ending in `suffix`, `times` over while `regular` takes turns
// there first with a FIFO, then with a link to `other`; stops at the first fatal failure.
template <typename Check>
void checkWhileSwapped(const TempFolder& folder, const QString& regular, const QString& other, const QString& suffix,
                       int times, Check check)
{
    for (const auto kind : {SwappedName::Other::fifo, SwappedName::Other::link}) {
        const QString name = folder.file((kind == SwappedName::Other::fifo ? QStringLiteral("fifo.") : QStringLiteral("link.")) + suffix);
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(QFile::copy(regular, name));
        SwappedName swapped(name, regular, kind, other);
        ASSERT_TRUE(swapped.isRunning());
        for (int i = 0; i < times && !::testing::Test::HasFatalFailure(); ++i)
            check(name);
    }
}

} // namespace quillmere::test
