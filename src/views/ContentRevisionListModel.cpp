/*
 * Holds the revisions and offers each as one row of a flat list. The display text and the text for
 * screen readers are built on request from the stored revision, and idRole gives the id by which
 * the history page selects a row.
 */
#include "views/ContentRevisionListModel.h"

#include "model/ScheduleDate.h"

#include <QLocale>

namespace quillmere::editors {

void ContentRevisionListModel::setRevisions(QList<ContentRevision> revisions)
{
    // The reset tells attached views to drop their indexes. Iterators taken from revisions()
    // before this call are no longer valid after it.
    beginResetModel();
    m_revisions = std::move(revisions);
    endResetModel();
}

QString ContentRevisionListModel::timeText(const ContentRevision& revision)
{
    // A missing time and one that scheduleDate cannot read are treated alike.
    const std::optional<QDateTime> saved = revision.savedAt ? scheduleDate(*revision.savedAt) : std::nullopt;
    if (!saved)
        return QStringLiteral("Earlier version");
    // In an English locale, five past three in the afternoon reads like "Mar 4, 2025 at 3:05:09
    // PM".
    const QDateTime local = saved->toLocalTime();
    const QLocale locale;
    return locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(" at ")
           + locale.toString(local.time(), QStringLiteral("h:mm:ss AP"));
}

// Where a revision came from, as the writer reads it: the stored word for this desktop is kept for
// the phone and older files, and shown as this computer.
static QString sourceText(const QString& source)
{
    return source == QLatin1String("Mac") ? QStringLiteral("This computer") : source;
}

// Rows have no children, so a valid parent has none to count.
int ContentRevisionListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_revisions.size()); }

QVariant ContentRevisionListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_revisions.size())
        return {};
    const ContentRevision& revision = m_revisions.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return QString(timeText(revision) + QLatin1Char(0x0a) + sourceText(revision.source) + QLatin1Char(0x0a) + revision.title);
    case Qt::AccessibleTextRole:
        return QString(timeText(revision) + QStringLiteral(", ") + revision.title);
    case idRole:
        return revision.id;
    default:
        return {};
    }
}

} // namespace quillmere::editors
