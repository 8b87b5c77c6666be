/*
 * Holds the records behind the sidebar's rows and the selected project's id, and turns each newly
 * loaded list into small row changes instead of a model reset. reload() works in two passes: rows
 * whose project is gone leave first, then the new order is built one position at a time from the
 * top. The selected state is worked out by comparing ids when data() is asked, so no row stores
 * it.
 */
#include "app/ui/ProjectListModel.h"
#include "workspace/RecordKinds.h"

#include <QMimeData>
#include <QSet>

namespace quillmere {

ProjectListModel::ProjectListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void ProjectListModel::reload(const QList<WorkspaceRecord>& projects, const QString& selectedID)
{
    QSet<QString> wanted;
    for (const WorkspaceRecord& project : projects)
        wanted.insert(project.id());
    // From the last row up, so a removal doesn't shift the rows still to be looked at.
    for (int row = int(m_projects.size()) - 1; row >= 0; --row) {
        if (wanted.contains(m_projects[row].id()))
            continue;
        beginRemoveRows({}, row, row);
        m_projects.removeAt(row);
        endRemoveRows();
    }
    const QString wasSelected = m_selected;
    m_selected = selectedID;
    // Rows before `row` are in their final place; each step brings the next one there.
    for (int row = 0; row < projects.size(); ++row) {
        const WorkspaceRecord& project = projects[row];
        int at = -1;
        // For A B C becoming C A B, row 0 finds C at 2 and moves it up; A and B then already stand
        // at 1 and 2, so one move is enough.
        for (int look = row; look < m_projects.size(); ++look) {
            if (m_projects[look].id() == project.id()) {
                at = look;
                break;
            }
        }
        if (at < 0) {
            beginInsertRows({}, row, row);
            m_projects.insert(row, project);
            endInsertRows();
            continue;
        }
        if (at != row) {
            // `at` is greater than `row` here, so the destination needs none of the adjustment
            // that beginMoveRows() asks for when a row moves down.
            beginMoveRows({}, at, at, {}, row);
            m_projects.move(at, row);
            endMoveRows();
        }
        // True for the row that loses the selection and the row that gains it, whose records may
        // be unchanged but which must be redrawn.
        const bool selectionChanged = (project.id() == wasSelected) != (project.id() == selectedID);
        if (m_projects[row] != project || selectionChanged) {
            m_projects[row] = project;
            Q_EMIT dataChanged(index(row), index(row));
        }
    }
}

int ProjectListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_projects.size());
}

QVariant ProjectListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_projects.size())
        return {};
    const WorkspaceRecord& project = m_projects[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return project.title();
    case IDRole: return project.id();
    case RecordRole: return QVariant::fromValue(project);
    case SelectedRole: return project.id() == m_selected;
    case SampleRole: {
        // A missing field or a value that isn't a JSON boolean counts as no sample.
        const QJsonValue sample = project.fields.value(RecordField::sample);
        return sample.isBool() && sample.toBool();
    }
    default: return {};
    }
}

Qt::ItemFlags ProjectListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList ProjectListModel::mimeTypes() const
{
    return {QLatin1String(projectDragMimeType)};
}

QMimeData* ProjectListModel::mimeData(const QModelIndexList& indexes) const
{
    // Only the first index is carried: a drag moves one project.
    if (indexes.isEmpty())
        return nullptr;
    const QString id = projectID(indexes.first().row());
    auto* mime = new QMimeData;
    mime->setData(QLatin1String(projectDragMimeType), id.toUtf8());
    mime->setText(id);
    return mime;
}

QString ProjectListModel::projectID(int row) const
{
    return row >= 0 && row < m_projects.size() ? m_projects[row].id() : QString();
}

int ProjectListModel::rowOf(const QString& id) const
{
    for (int row = 0; row < m_projects.size(); ++row) {
        if (m_projects[row].id() == id)
            return row;
    }
    return -1;
}

} // namespace quillmere
