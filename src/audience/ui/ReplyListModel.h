#pragma once
// The rows of the replies page as a list model: the inbox rows of one tab, newest first. Handing it
// new rows updates the rows in place when the same mentions stand in the same order and resets the
// model otherwise, so the view, its selection and its scroll position stay.

#include "audience/ReplyInbox.h"

#include <QAbstractListModel>
#include <QDateTime>

namespace quillmere::audience {

class ReplyListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { idRole = Qt::UserRole + 1, statusTextRole, timeTextRole, excerptRole };

    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<ReplyRow> rows);
    const QList<ReplyRow>& rows() const { return m_rows; }
    const ReplyRow& row(int index) const { return m_rows.at(index); }
    // The row of the mention with the record id; -1 when none.
    int indexOf(const QString& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // "Ignored", "Replied", or the stored status with each word capitalised ("" for none).
    static QString statusText(const ReplyRow& row);
    // A time in the writer's time zone: abbreviated date and short time of the locale.
    static QString timeText(const QDateTime& moment);

private:
    QList<ReplyRow> m_rows;
};

} // namespace quillmere::audience
