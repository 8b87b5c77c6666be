#pragma once
// The saved revisions of one item as a list model: each row shows when it was saved ("Earlier
// version" when that is unknown), where it came from and its title.

#include "model/ContentRevision.h"

#include <QAbstractListModel>

namespace quillmere::editors {

class ContentRevisionListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    enum Role { idRole = Qt::UserRole + 1 };

    void setRevisions(QList<ContentRevision> revisions);
    const QList<ContentRevision>& revisions() const { return m_revisions; }
    // The saved time in the writer's locale, or "Earlier version".
    static QString timeText(const ContentRevision& revision);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<ContentRevision> m_revisions;
};

} // namespace quillmere::editors
