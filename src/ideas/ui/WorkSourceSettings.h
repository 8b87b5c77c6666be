#pragma once
// The settings page of a project's idea sources: its project folder and notes folder, whether
// recent work is collected automatically and how often, the last pass's result, and a manual review
// of recent work in a chosen folder whose items the writer picks, edits and saves as project
// references. Everything stored goes through the schedule operations (ideas/WorkSources.h); the
// page keeps only view state.

#include "ideas/WorkSources.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillmere {
class StudioLabeledChoice;
class StudioToggle;
class Workspace;
}

namespace quillmere::ideas {

class WorkSourceSettings final : public QWidget {
    Q_OBJECT
public:
    struct Services {
        // Shows a folder chooser with the title; none when cancelled. Empty: the system's dialog.
        std::function<std::optional<QString>(const QString& title)> chooseFolder;
        // Collects recent work for the manual review.
        WorkCollector collect;
        // Starts the scheduled pass now (it does nothing while one runs).
        std::function<void()> refreshNow;
    };

    static constexpr int reviewLimit = 36;

    WorkSourceSettings(Workspace& workspace, Services services, QWidget* parent = nullptr);

    const QString& projectID() const { return m_projectID; }
    void setProjectID(const QString& id);
    bool scanning() const { return m_scanning; }
    const std::optional<WorkContext::Result>& found() const { return m_found; }
    const QSet<int>& selected() const { return m_selected; }

    // The label of an interval: "Every hour", "Every day", else "Every 6 hours".
    static QString intervalLabel(int hours);

    // Writes the interval and the on/off state (resetting the run state) and, when on, starts a pass.
    void configure(int hours, bool enabled);
    // The manual review of a chosen folder.
    QCoro::Task<void> scan();
    // Saves the selected reviewed items as project references.
    void save();

private:
    struct FolderRow {
        QString key;
        QString title;
        QLabel* path = nullptr;
        QPushButton* choose = nullptr;
        QPushButton* remove = nullptr;
    };

    QJsonObject entry() const;
    bool enabled() const;
    std::optional<QString> chooseFolder(const QString& title);
    void addFolderRow(QVBoxLayout* layout, const QString& title, const QString& key, const QString& name);
    void writeFolder(const QString& key, const QString& path);
    void rebuildProjects();
    void refresh();
    void rebuildReview();
    static QString availability(const QStringList& names);

    Workspace& m_workspace;
    Services m_services;
    QString m_projectID;
    bool m_scanning = false;
    std::optional<WorkContext::Result> m_found;
    QSet<int> m_selected;
    QStringList m_projectOptions;
    bool m_updating = false;

    QVBoxLayout* m_projectSlot;
    StudioLabeledChoice* m_project = nullptr;
    QWidget* m_schedule;
    QList<FolderRow> m_folders;
    StudioLabeledChoice* m_frequency;
    StudioToggle* m_enabled;
    QLabel* m_status;
    QLabel* m_scheduleAvailability;
    QPushButton* m_review;
    QLabel* m_foundAvailability;
    QLabel* m_nothingFound;
    QVBoxLayout* m_reviewList;
    QList<StudioToggle*> m_useToggles;
    QPushButton* m_save;
};

} // namespace quillmere::ideas
