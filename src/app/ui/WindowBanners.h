#pragma once
// The result banners at the foot of the window's content: a post result (or the drafts an idea
// action made) with "View Post" and dismiss, and otherwise the workspace's notice, which clears
// itself 5 s after it became the banner shown. Both stand on the status glass over the content.

#include <QObject>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;
class QTimer;
class QWidget;

namespace quillmere {

class Workspace;
namespace scheduling { class SchedulingStatus; }

// The notice shown after an idea action made drafts.
struct IdeaDraftNotice {
    QString message;
    QString draftID;
};

class WindowBanners final : public QObject {
    Q_OBJECT
public:
    // The banners are children of `host` and placed in its bottom right corner.
    WindowBanners(Workspace& workspace, scheduling::SchedulingStatus& scheduling, QWidget* host);

    const std::optional<IdeaDraftNotice>& ideaDraftNotice() const { return m_ideaDraftNotice; }
    void setIdeaDraftNotice(std::optional<IdeaDraftNotice> notice);
    // Dismisses the post result shown.
    void clearPostResult();
    void refresh();
    void place();

Q_SIGNALS:
    // "View Post" of a post result, or of the drafts an idea action made.
    void viewPostResult(const QString& draftID);
    void viewIdeaDraft(const QString& draftID);

private:
    Workspace& m_workspace;
    scheduling::SchedulingStatus& m_scheduling;
    QWidget* m_host;
    std::optional<IdeaDraftNotice> m_ideaDraftNotice;
    QWidget* m_banner = nullptr;
    QLabel* m_bannerText = nullptr;
    QPushButton* m_bannerView = nullptr;
    QPushButton* m_noticeButton = nullptr;
    QTimer* m_noticeTimer = nullptr;
};

} // namespace quillmere
