#pragma once
// The saved revisions of one item (a post, a newsletter, a script or an article): a list of
// snapshots, newest first, a preview of the chosen one, and "Restore this version", which writes
// its wording as a new save. Failures show in a message line under the page.

#include "workspace/WorkspaceRecord.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QListView;
class QPushButton;
class QVBoxLayout;

namespace quillmere {
class Workspace;
}

namespace quillmere::editors {

class ContentRevisionListModel;

class ContentRevisionHistoryPage final : public QWidget {
    Q_OBJECT
public:
    ContentRevisionHistoryPage(const WorkspaceRecord& record, Workspace& workspace, QWidget* parent = nullptr);

    // Reads the revisions again and selects the newest; runs each time the page is shown.
    void load();
    void select(const QString& revisionID);
    void restore();
    const std::optional<QString>& selectedID() const { return m_selectedID; }
    const std::optional<QString>& message() const { return m_message; }
    ContentRevisionListModel* model() const { return m_model; }
    QPushButton* restoreButton() const { return m_restore; }
    QWidget* preview() const { return m_preview; }

Q_SIGNALS:
    void back();
    void restored(const quillmere::WorkspaceRecord& stored);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void setMessage(const QString& text);

    WorkspaceRecord m_record;
    Workspace& m_workspace;
    ContentRevisionListModel* m_model;
    std::optional<QString> m_selectedID;
    std::optional<QString> m_message;
    QListView* m_list;
    QPushButton* m_restore;
    QWidget* m_preview;
    QVBoxLayout* m_previewLayout;
    QLabel* m_messageLabel;
};

} // namespace quillmere::editors
