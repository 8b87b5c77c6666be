/*
 * Builds two switches that write workspace settings and then emit switched, so that the owner can
 * call follow with what was really stored. Automatic posting is written inside the click handler.
 * Notifications go through a coroutine that may wait for an answer, with m_asking keeping a second
 * request out and the failure text shown in a label below. Neither switch is the source of truth:
 * a refused click stays visible until follow sets it back.
 */
#include "scheduling/ui/SchedulePostingControls.h"

#include "base/Error.h"
#include "base/TaskFailure.h"
#include "design/controls/StudioToggle.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioTextStyles.h"
#include "views/PostPreviewParts.h"
#include "scheduling/ScheduleReminders.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace quillmere::scheduling {

namespace {

const QString autoPostKey = QStringLiteral("autoPost");

// A label for a switch: its title over a wrapping description.
QWidget* switchRow(StudioToggle* toggle, const QString& description)
{
    auto* row = new QWidget;
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    toggle->setFont(studioTextFont(StudioTextStyle::headline, QFont::DemiBold));
    column->addWidget(toggle, 0, Qt::AlignLeading);
    column->addWidget(library::mutedLabel(description, studioTextFont(StudioTextStyle::callout)));
    return row;
}

} // namespace

SchedulePostingControls::SchedulePostingControls(Workspace& workspace, Notifications* notifications, QWidget* parent)
    : StudioSurface(14, parent)
    , m_workspace(workspace)
    , m_notificationService(notifications)
{
    setObjectName(QStringLiteral("schedule.postingControls"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    // The switch writes its setting at once; a failure becomes the workspace's error.
    m_autoPost = new StudioToggle(QStringLiteral("Automatic posting"));
    m_autoPost->setObjectName(QStringLiteral("schedule.autoPost"));
    m_autoPost->setAccessibleName(m_autoPost->text());
    // The handler listens to clicked, which setChecked does not emit, so follow can set the switch
    // without writing the setting back.
    connect(m_autoPost, &QCheckBox::clicked, this, [this](bool on) {
        try {
            m_workspace.set(autoPostKey, on);
        } catch (const std::exception& error) {
            m_workspace.setError(errorDescription(error));
        }
        // Emitted after a failure too: the switch has already flipped by the click, and the stored
        // value must be shown again.
        Q_EMIT switched();
    });
    column->addWidget(switchRow(m_autoPost, QStringLiteral("Send eligible scheduled posts from this computer at their "
                                                           "chosen time. Keep it off to review and publish posts yourself.")));

    // The desktop's notification service asks no permission, but without one reminders cannot be
    // turned on: the refusal shows under the switch, never as the workspace's error.
    m_notifications = new StudioToggle(QStringLiteral("Schedule notifications"));
    m_notifications->setObjectName(QStringLiteral("schedule.notifications"));
    m_notifications->setAccessibleName(m_notifications->text());
    connect(m_notifications, &QCheckBox::clicked, this, &SchedulePostingControls::switchNotifications);
    column->addWidget(switchRow(m_notifications, QStringLiteral("Get an alert when a scheduled post needs "
                                                                "attention while automatic posting is on.")));
    m_notificationError = library::plainLabel(QString(), studioTextFont(StudioTextStyle::callout));
    m_notificationError->setObjectName(QStringLiteral("schedule.notificationError"));
    setStudioTextColor(m_notificationError, studioPaletteOf(this).danger());
    m_notificationError->hide();
    column->addWidget(m_notificationError);
}

void SchedulePostingControls::follow(const QJsonObject& settings)
{
    m_autoPost->setChecked(lookup::isOn(settings, autoPostKey));
    m_notifications->setChecked(lookup::isOn(settings, scheduleNotificationsKey));
}

QList<QWidget*> SchedulePostingControls::switches() const { return {m_autoPost, m_notifications}; }

void SchedulePostingControls::switchNotifications(bool on)
{
    // One question to the desktop at a time; a click meanwhile is undone.
    if (m_asking) {
        // By the time clicked arrives the switch has changed, so the opposite of its argument is
        // the earlier state: a click that turns it on gives true and is put back to false.
        m_notifications->setChecked(!on);
        return;
    }
    m_asking = true;
    m_notificationError->hide();
    // The lambda captures nothing and takes its values as parameters, which the coroutine keeps
    // for itself; captures would be lost once this method returns. The workspace and the
    // notification service are plain pointers and must outlive the wait.
    auto run = [](QPointer<SchedulePostingControls> controls, Workspace* workspace, Notifications* notifications,
                  bool wanted) -> QCoro::Task<void> {
        QCoro::Task<std::optional<QString>> switching =
            failureOf(setScheduleNotifications(*workspace, notifications, wanted));
        // An empty result means success; otherwise it holds the sentence to show.
        const std::optional<QString> failure = co_await std::move(switching);
        // The controls can be destroyed during the wait, so no member is touched before this
        // check.
        if (!controls)
            co_return;
        // Cleared before switched is emitted, so a click that follows is accepted again.
        controls->m_asking = false;
        if (failure) {
            controls->m_notificationError->setText(*failure);
            controls->m_notificationError->show();
        }
        Q_EMIT controls->switched();
    };
    QCoro::connect(run(this, &m_workspace, m_notificationService, on), this, [] {});
}

} // namespace quillmere::scheduling
