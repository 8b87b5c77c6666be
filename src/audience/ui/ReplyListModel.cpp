/*
 * Holds the reply rows that the page has already filtered and serves them to the list view by
 * role. setRows() decides between an update in place and a reset, and data() formats status, time
 * and excerpt on demand through the static text helpers.
 */
#include "audience/ui/ReplyListModel.h"

#include "base/LocalTime.h"

#include <QLocale>

namespace quillmere::audience {

void ReplyListModel::setRows(QList<ReplyRow> rows)
{
    // The sizes are compared first, because this form of std::equal would read past m_rows if it
    // were shorter.
    const bool sameMentions = rows.size() == m_rows.size()
        && std::equal(rows.begin(), rows.end(), m_rows.begin(),
                      [](const ReplyRow& a, const ReplyRow& b) { return a.record.id() == b.record.id(); });
    if (sameMentions) {
        m_rows = std::move(rows);
        // An empty list has no first or last index to report.
        if (!m_rows.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int ReplyListModel::indexOf(const QString& id) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].record.id() == id)
            return i;
    }
    return -1;
}

// A flat list: a valid parent is a row, and rows have no children.
int ReplyListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant ReplyListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ReplyRow& row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return row.record.title();
    case Qt::AccessibleTextRole:
        return QString(row.record.title() + QStringLiteral(", ") + statusText(row) + QStringLiteral(": ")
                       + row.record.body().left(200));
    case idRole:
        return row.record.id();
    case statusTextRole:
        return statusText(row);
    case timeTextRole:
        return row.createdAt ? timeText(*row.createdAt) : QString();
    case excerptRole:
        // One line of the reply: the delegate never needs more.
        return row.record.body().left(300).simplified();
    default:
        return {};
    }
}

// Being ignored wins over being replied to, and both win over the stored status. For that, a
// letter after a space is raised, so "needs answer" becomes "Needs Answer".
QString ReplyListModel::statusText(const ReplyRow& row)
{
    if (row.ignored())
        return QStringLiteral("Ignored");
    if (row.replied)
        return QStringLiteral("Replied");
    QString text = row.record[QStringLiteral("status")];
    bool wordStart = true;
    for (QChar& c : text) {
        if (wordStart && c.isLetter())
            c = c.toUpper();
        wordStart = c.isSpace();
    }
    return text;
}

QString ReplyListModel::timeText(const QDateTime& moment)
{
    const QLocale locale;
    const QDateTime local = moment.toLocalTime();
    return locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(" at ")
        + localtime::shortTimeText(local.time(), locale);
}

} // namespace quillmere::audience
