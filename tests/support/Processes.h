#pragma once
// Whether processes a test started are still running, read from /proc. A process killed after its
// parent let go of it is a zombie until whoever adopted it reaps it, which on some machines is
// never: a zombie counts as ended.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace quillmere::test {

namespace detail {
// The fields of /proc/<pid>/stat after the command name: state, parent, process group, …
inline QList<QByteArray> statFields(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 ? QList<QByteArray>{} : line.mid(close + 2).split(' ');
}
} // namespace detail

// Gone, or a zombie waiting for whoever adopted it: either way no longer running.
inline bool processEnded(qint64 pid)
{
    const QList<QByteArray> fields = detail::statFields(pid);
    return fields.isEmpty() || fields.first() == "Z";
}

// No process of the group is running.
inline bool groupEnded(qint64 group)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QList<QByteArray> fields = detail::statFields(pid);
        if (fields.size() > 2 && fields.at(2).toLongLong() == group && fields.first() != "Z")
            return false;
    }
    return true;
}

} // namespace quillmere::test
