#pragma once
// The result banners at the foot of the window's content: a post result (or the drafts an idea
// action made) with "View Post" and dismiss, and otherwise the workspace's notice, which clears
// itself 5 s after it became the banner shown. Both stand on the status glass over the content.
// A damaged workspace database gets a banner of its own, above them, shown once until dismissed.
// A post result that states a newsletter's Substack state ("Newsletter scheduled") goes once that
// state changes, whoever changed it: it would say what is no longer so.

#include <QObject>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;
class QTimer;
class QWidget;

namespace quillmere {

class Workspace;
namespace ideas { class IdeaStatus; }
namespace scheduling { class SchedulingStatus; }

class WindowBanners final : public QObject {
    Q_OBJECT
public:
    // The banners are children of `host` and placed in its bottom right corner.
    WindowBanners(Workspace& workspace, scheduling::SchedulingStatus& scheduling, ideas::IdeaStatus& ideas, QWidget* host);

    // Dismisses the post result shown.
    void clearPostResult();
    void refresh();
    void place();

Q_SIGNALS:
    // "View Post" of a post result, or of the drafts an idea action made.
    void viewPostResult(const QString& draftID);
    void viewIdeaDraft(const QString& draftID);
    // The height at the bottom of the host that banners staying until the writer acts cover; the
    // window keeps its pages out of it, so a banner never hides a control.
    void standingHeightChanged(int height);

private:
    // Clears a newsletter's post result that its stored state no longer bears out.
    void followNewsletterState();

    Workspace& m_workspace;
    scheduling::SchedulingStatus& m_scheduling;
    ideas::IdeaStatus& m_ideas;
    QWidget* m_host;
    QWidget* m_banner = nullptr;
    QLabel* m_bannerText = nullptr;
    QPushButton* m_bannerView = nullptr;
    QPushButton* m_noticeButton = nullptr;
    QTimer* m_noticeTimer = nullptr;
    QWidget* m_damage = nullptr;
    bool m_damageDismissed = false;
    int m_standingHeight = 0;
};

} // namespace quillmere
