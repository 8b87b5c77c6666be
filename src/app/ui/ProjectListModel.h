#pragma once
// The sidebar's projects as a list model. A reload compares the new list with the rows shown and
// removes, inserts, moves or changes only the rows that differ, so the view's selection, scroll
// position and a drag in progress survive it.

#include "workspace/WorkspaceRecord.h"

#include <QAbstractListModel>

namespace quillmere {

// The private drag type of a project row; text dragged in from elsewhere never reorders projects.
inline constexpr const char* projectDragMimeType = "application/x-quillmere-project";

class ProjectListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IDRole = Qt::UserRole + 1, RecordRole, SelectedRole, SampleRole };

    explicit ProjectListModel(QObject* parent = nullptr);

    // The projects in their order and the selected project's id.
    void reload(const QList<WorkspaceRecord>& projects, const QString& selectedID);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

    QString projectID(int row) const;
    // The row of a project, -1 when it is not listed.
    int rowOf(const QString& id) const;
    const QString& selectedID() const { return m_selected; }

private:
    QList<WorkspaceRecord> m_projects;
    QString m_selected;
};

} // namespace quillmere
