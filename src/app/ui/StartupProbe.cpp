/*
 * Times a window's start, writes the figures to a file and then quits the application. An event
 * filter on the window catches the first paint and queues writeWhenIdle(), which drains the event
 * loop and writes the first line. If content is still expected, contentArrived() later queues
 * writeWhenComplete(); otherwise that step follows directly. It repaints, writes the second line
 * and the library list, and quits. With an empty path nothing is written, yet the application
 * still quits.
 */
#include "app/ui/StartupProbe.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <time.h>

namespace quillmere {
namespace {

// Resident memory of this process in kB, from /proc.
long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A line such as "VmRSS: 5120 kB" loses its six-character label and outer blanks, and the
        // first word of what is left gives 5120.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// The shared libraries mapped into this process, one path a line, from /proc.
void writeLoadedLibraries(const QString& path)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return;
    QByteArrayList libraries;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        // A library is usually mapped in several segments, so its path recurs; only the first is
        // kept.
        const QByteArray file = line.mid(slash);
        if (file.contains(".so") && !libraries.contains(file))
            libraries.append(file);
    }
    QFile out(path);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(libraries.join('\n') + '\n');
}

} // namespace

StartupProbe::StartupProbe(QString path, QWidget& window)
    : QObject(&window)
    , m_path(std::move(path))
{
    window.installEventFilter(this);
}

bool StartupProbe::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && !m_painted) {
        m_painted = true;
        watched->removeEventFilter(this);
        QTimer::singleShot(0, this, &StartupProbe::writeWhenIdle);
    }
    return false;
}

void StartupProbe::contentArrived()
{
    if (!m_contentPending)
        return;
    m_contentPending = false;
    // Content that comes while the first line is still being written queues nothing:
    // writeWhenIdle() then finds nothing pending and finishes by itself, and a timer here would
    // finish twice.
    if (m_firstWritten)
        QTimer::singleShot(0, this, &StartupProbe::writeWhenComplete);
}

void StartupProbe::writeWhenIdle()
{
    writeLine(true);
    m_firstWritten = true;
    if (!m_contentPending)
        writeWhenComplete();
}

void StartupProbe::writeWhenComplete()
{
    // What the content changed is painted before the clock stops again.
    static_cast<QWidget*>(parent())->repaint();
    writeLine(false);
    if (!m_path.isEmpty())
        writeLoadedLibraries(m_path + QStringLiteral(".libraries"));
    QCoreApplication::quit();
}

void StartupProbe::writeLine(bool first)
{
    // Whatever came before (posted events, zero timers) runs before the clock stops.
    for (int round = 0; round < 100000 && QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents); ++round) {
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (m_path.isEmpty())
        return;
    QFile file(m_path);
    // The first line replaces what an earlier run left in the file; the second goes below it.
    if (!file.open(QIODevice::WriteOnly | (first ? QIODevice::Truncate : QIODevice::Append)))
        return;
    const qint64 nanoseconds = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    // The parent is the window handed to the constructor, so the cast holds.
    const QSize size = static_cast<QWidget*>(parent())->size();
    file.write(QByteArray::number(nanoseconds) + ' ' + QByteArray::number(qint64(residentKilobytes())) + ' '
               + QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height()) + '\n');
}

} // namespace quillmere
