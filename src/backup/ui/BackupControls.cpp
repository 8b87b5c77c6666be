/*
 * Builds the two backup groups of the settings page and keeps them in step with the workspace's
 * settings, the backup status and the restore actions. The constructor makes the widgets first and
 * then calls refresh(), which writes to nearly every one of them, so the build methods must have
 * run before it. Clicks start coroutines; when one resumes, it checks that the widget still
 * exists, stores its result in a member and calls refresh() again. The running backup shares an
 * atomic counter with a timer that moves the progress bar, and a token that Cancel and Escape use
 * to stop it.
 */
#include "backup/ui/BackupControls.h"

#include "backup/BackupStatus.h"
#include "backup/ui/ExportBackupCommand.h"
#include "base/LocalTime.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioGroupBox.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioToggle.h"
#include "design/theme/StudioIcons.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioPaletteFollower.h"
#include "model/ScheduleDate.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "platform/PlatformServices.h"
#include "settings/ui/SettingsSections.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QScrollArea>
#include <QKeyEvent>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace quillmere::backup {

namespace {

namespace Keys = DailyBackup::Keys;

// The range 0 to 0 is Qt's busy mode, in which the bar moves without showing an amount. It starts
// hidden and unparented: refresh() shows it while its work runs, and the layout it is put in gives
// it a parent.
QProgressBar* spinner(const QString& accessibleName)
{
    auto* bar = new QProgressBar;
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(48, 8);
    bar->setAccessibleName(accessibleName);
    bar->hide();
    return bar;
}

// A failure line: a red warning triangle before the text, hidden until there is text. The row is
// what shows and hides; `label` is its text.
QWidget* warning(const QString& name, QLabel*& label)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* symbol = new QLabel;
    StudioPaletteFollower::follow(symbol, [symbol](const StudioPalette& palette) {
        symbol->setPixmap(StudioIcons::pixmap(QStringLiteral("exclamationmark.triangle"), palette.danger(), 14,
                                              symbol->devicePixelRatioF()));
    });
    layout->addWidget(symbol, 0, Qt::AlignTop);
    // `label` refers to the caller's own pointer, so this assignment fills the member that
    // refresh() later writes the text to, while the returned row is what refresh() shows or hides.
    label = studioColoredLabel(QString(), {}, StudioRole::danger, StudioTextWrap::words);
    label->setObjectName(name);
    layout->addWidget(label, 1);
    row->hide();
    return row;
}

// The layout comes back without a parent, so the caller has to add it to another layout or set it
// on a widget; the widgets get their parent at that point. The stretch at the end keeps them
// together at the leading edge.
QHBoxLayout* row(std::initializer_list<QWidget*> widgets)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* widget : widgets)
        layout->addWidget(widget, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return layout;
}

// Shows the file selected in the desktop's file manager; without one, opens its folder. False
// when nothing answered either.
bool revealFile(const QString& path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // This blocks the calling thread for at most 3000 ms. A missing service or a timeout also
    // comes back as an error message, so both lead to the fallback below, which opens the folder
    // without selecting the file.
    const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (answer.type() != QDBusMessage::ErrorMessage)
        return true;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

} // namespace

// The factory is copied into the registered closure and called again for each section built, so
// every BackupControls gets actions made for its own navigator. The widget is returned without a
// parent.
void BackupControls::registerIn(PageRegistry& registry, std::function<RestoreActions(Navigator&)> restore)
{
    namespace Sections = settings::SettingsSections;
    registry.settingsSections().addGroup(Sections::storageAndBackups,
                                         {QStringLiteral("backups"), 10, [restore](Navigator& navigator) -> QWidget* {
                                              return new BackupControls(navigator.workspace(),
                                                                        navigator.status<BackupStatus>(),
                                                                        navigator.services(),
                                                                        restore(navigator));
                                          }});
}

// The workspace, status and services are kept as references and must outlive this widget.
// Connections use `this` as their context, so Qt drops them when the section is destroyed,
// including those made to the application object.
BackupControls::BackupControls(Workspace& workspace, BackupStatus& status, PlatformServices& services,
                               RestoreActions restore, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_status(status)
    , m_services(services)
    , m_restore(std::move(restore))
{
    setObjectName(QStringLiteral("backup.controls"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(15);
    layout->addWidget(buildManual());
    layout->addWidget(buildDaily());

    connect(&m_workspace, &Workspace::settingsChanged, this, [this] {
        // A new backup replaces the word that the last one was cancelled.
        const QJsonValue success = m_workspace.settings().value(Keys::lastSuccess);
        // settingsChanged also fires for unrelated settings. Comparing with the last seen value
        // keeps the "cancelled" line in place until a different success is recorded.
        if (success != m_seenSuccess) {
            m_seenSuccess = success;
            m_backUpCancelled = false;
        }
        // Runs after the cancelled flag is settled, because it reads that flag. It still shows the
        // old timer state; if the registration changed, the read started below calls refresh()
        // again with the new one.
        refresh();
        // A new registration (the timer registered again) may have changed the timer's state.
        const QJsonValue registration = m_workspace.settings().value(Keys::registration);
        if (registration != m_seenRegistration) {
            m_seenRegistration = registration;
            refreshBackgroundStatus();
        }
    });
    connect(&m_status, &BackupStatus::backupRegistrationErrorChanged, this, &BackupControls::refresh);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Coming back to the program is a moment when the timer may have been changed elsewhere,
        // for instance unmasked in a terminal. A hidden section skips this, and showEvent() reads
        // the state once it is shown.
        if (state != Qt::ApplicationActive || !isVisible())
            return;
        refreshBackgroundStatus();
        QCoro::connect(DailyBackup::checkDailyBackup(m_workspace, false, m_services.notifications()), this, [] {});
    });
    if (m_restore.watchBusy)
        m_restore.watchBusy(this, [this] { refresh(); });
    // Tab may come in from outside the page's scrolling area (the section list), which then does
    // not scroll by itself: the control that takes the focus is brought into view here.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // `now` is null when no widget has the focus. For a control inside this section, the walk
        // up the parents stops at the nearest scroll area, so an outer one is left alone.
        if (!now || !isAncestorOf(now))
            return;
        for (QWidget* above = parentWidget(); above; above = above->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(above)) {
                area->ensureWidgetVisible(now);
                return;
            }
        }
    });
    // Taking the present values as the baseline keeps the first settingsChanged from mistaking an
    // old success or registration for a new one.
    m_seenRegistration = m_workspace.settings().value(Keys::registration);
    m_seenSuccess = m_workspace.settings().value(Keys::lastSuccess);
    refresh();
}

QWidget* BackupControls::buildManual()
{
    auto* group = new StudioGroupBox(QStringLiteral("Workspace backup"));
    group->setObjectName(QStringLiteral("backup.group.manual"));
    QVBoxLayout* content = group->contentLayout();
    content->setSpacing(12);
    content->addWidget(studioTextLabel(
        QStringLiteral("Save your projects, writing, research, and local media in a ZIP. Restore it on any computer "
                       "running Quillmere."),
        {}, StudioTextWrap::words));

    m_export = new StudioButton(QStringLiteral("Export Backup…"), QStringLiteral("square.and.arrow.up"));
    m_export->setObjectName(QStringLiteral("backup.export"));
    // window() is asked at the click, not here, since the section has no parent window yet while
    // it is being built.
    connect(m_export, &StudioButton::clicked, this, [this] { ExportBackupCommand::start(m_workspace, window()); });
    m_restoreButton = new StudioButton(QStringLiteral("Import / Restore…"), QStringLiteral("square.and.arrow.down"));
    m_restoreButton->setObjectName(QStringLiteral("backup.restore"));
    connect(m_restoreButton, &StudioButton::clicked, this, [this] {
        // refresh() already disables the button when the action is empty; the test also keeps an
        // empty std::function from being called, which would throw.
        if (m_restore.restoreBackup)
            m_restore.restoreBackup(window());
    });
    m_restoring = spinner(QStringLiteral("Preparing backup restore"));
    content->addLayout(row({m_export, m_restoreButton, m_restoring}));

    m_importFolder = new StudioButton(QStringLiteral("Import Workspace Folder…"), QStringLiteral("folder"));
    m_importFolder->setObjectName(QStringLiteral("backup.importFolder"));
    connect(m_importFolder, &StudioButton::clicked, this, [this] {
        if (m_restore.importWorkspaceFolder)
            m_restore.importWorkspaceFolder(window());
    });
    m_importing = spinner(QStringLiteral("Preparing workspace import"));
    content->addLayout(row({m_importFolder, m_importing}));
    return group;
}

QWidget* BackupControls::buildDaily()
{
    auto* group = new StudioGroupBox(QStringLiteral("Daily backups"));
    group->setObjectName(QStringLiteral("backup.group.daily"));
    QVBoxLayout* content = group->contentLayout();
    content->setSpacing(10);

    m_daily = new StudioToggle(QStringLiteral("Back up once a day"));
    m_daily->setObjectName(QStringLiteral("backup.dailyEnabled"));
    // A click, not a programmatic change, switches the setting.
    connect(m_daily, &StudioToggle::clicked, this,
            [this](bool on) { QCoro::connect(switchDaily(on), this, [] {}); });
    content->addWidget(m_daily);

    m_folder = studioSecondaryLabel(QString(), {}, StudioTextWrap::words);
    m_folder->setObjectName(QStringLiteral("backup.folder"));
    m_folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_chooseFolder = new StudioButton(QStringLiteral("Choose folder…"));
    m_chooseFolder->setObjectName(QStringLiteral("backup.chooseFolder"));
    connect(m_chooseFolder, &StudioButton::clicked, this, &BackupControls::chooseFolder);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(m_chooseFolder, 0, Qt::AlignVCenter);
    content->addLayout(folderRow);

    m_timerRuns = studioSecondaryLabel(
        QStringLiteral("Runs at 3:00 a.m. while you’re signed in. Quillmere retries later if the backup folder was "
                       "unavailable."),
        StudioTextStyle::caption, StudioTextWrap::words);
    m_timerRuns->setObjectName(QStringLiteral("backup.timerRuns"));
    content->addWidget(m_timerRuns);
    m_timerWaits = studioSecondaryLabel(QString(), StudioTextStyle::caption, StudioTextWrap::words);
    m_timerWaits->setObjectName(QStringLiteral("backup.timerWaits"));
    content->addWidget(m_timerWaits);

    m_backUpNow = new StudioButton(QStringLiteral("Back Up Now"), QStringLiteral("arrow.clockwise"));
    m_backUpNow->setObjectName(QStringLiteral("backup.backUpNow"));
    connect(m_backUpNow, &StudioButton::clicked, this, [this] { QCoro::connect(backUpNow(), this, [] {}); });
    m_backUpProgress = spinner(QStringLiteral("Backing up"));
    m_backUpProgress->setObjectName(QStringLiteral("backup.backUpProgress"));
    m_backUpProgress->setFixedWidth(120);
    // Turning until the archive's first piece is written, then how much of it is.
    m_backUpTicks = new QTimer(this);
    m_backUpTicks->setInterval(100);
    connect(m_backUpTicks, &QTimer::timeout, this, [this] {
        // The timer polls the counter on the GUI thread, so the progress callback never has to
        // touch a widget. While the counter is 0 the bar stays in busy mode; the first positive
        // value gives it a real range, and backUpNow() sets it back to 0 to 0 for the next run.
        const int done = m_backUpDone->load();
        if (done <= 0)
            return;
        m_backUpProgress->setRange(0, 1000);
        m_backUpProgress->setValue(done);
    });
    m_cancelBackUp = new StudioButton(QStringLiteral("Cancel"));
    m_cancelBackUp->setObjectName(QStringLiteral("backup.cancelBackUp"));
    m_cancelBackUp->setAccessibleName(QStringLiteral("Cancel backup"));
    m_cancelBackUp->hide();
    connect(m_cancelBackUp, &StudioButton::clicked, this, &BackupControls::cancelBackUp);
    content->addLayout(row({m_backUpNow, m_backUpProgress, m_cancelBackUp}));
    m_backUpStopped = studioSecondaryLabel(QStringLiteral("Backup cancelled. Nothing was saved."), StudioTextStyle::caption,
                                           StudioTextWrap::words);
    m_backUpStopped->setObjectName(QStringLiteral("backup.backUpCancelled"));
    m_backUpStopped->hide();
    content->addWidget(m_backUpStopped);

    m_lastRow = new QWidget;
    m_lastBackup = studioTextLabel(QString(), StudioTextStyle::callout);
    m_lastBackup->setObjectName(QStringLiteral("backup.lastBackup"));
    m_showFile = new StudioButton(QStringLiteral("Show in File Manager"));
    m_showFile->setObjectName(QStringLiteral("backup.showFile"));
    connect(m_showFile, &StudioButton::clicked, this,
            [this] {
                const QString file = m_workspace.settings().value(Keys::lastFile).toString();
                if (!revealFile(file))
                    m_workspace.setError(QStringLiteral("No file manager answered; the last backup is %1.")
                                             .arg(QDir::toNativeSeparators(file)));
            });
    QHBoxLayout* last = row({m_lastBackup, m_showFile});
    // Setting the layout makes the label and the button children of m_lastRow, so hiding the row
    // hides both, whatever the button's own visibility is.
    m_lastRow->setLayout(last);
    content->addWidget(m_lastRow);

    m_lastErrorRow = warning(QStringLiteral("backup.lastError"), m_lastError);
    content->addWidget(m_lastErrorRow);
    m_registrationErrorRow = warning(QStringLiteral("backup.registrationError"), m_registrationError);
    content->addWidget(m_registrationErrorRow);
    return group;
}

// Derives the whole display from the settings, the status and the members, and changes none of
// them, so it can be called at any time after the widgets are built. Code that changes
// m_backingUp, m_backUpCancelled or m_backgroundStatus has to call it for the change to show.
void BackupControls::refresh()
{
    const QJsonObject& settings = m_workspace.settings();
    const QJsonValue enabledValue = settings.value(Keys::enabled);
    const bool enabled = enabledValue.isBool() && enabledValue.toBool();
    const QString folder = settings.value(Keys::folder).toString();
    const QString lastError = settings.value(Keys::lastError).toString();
    const QString lastFile = settings.value(Keys::lastFile).toString();
    const QJsonValue successValue = settings.value(Keys::lastSuccess);
    // A missing or non-string value gives no date, and the "Last backup" row is then hidden.
    const std::optional<QDateTime> success = successValue.isString() ? scheduleDate(successValue.toString()) : std::nullopt;

    // An empty function counts as "not busy". Either preparation disables both buttons below, so a
    // restore and a folder import can't be started from here side by side, but only the one
    // running shows its bar.
    const bool restoring = m_restore.restoringBackup && m_restore.restoringBackup();
    const bool importing = m_restore.importingWorkspaceFolder && m_restore.importingWorkspaceFolder();
    m_restoreButton->setEnabled(m_restore.restoreBackup && !restoring && !importing);
    m_importFolder->setEnabled(m_restore.importWorkspaceFolder && !restoring && !importing);
    m_restoring->setVisible(restoring);
    m_importing->setVisible(importing);

    // Puts the switch back to what the settings hold. If a click could not be carried out and the
    // setting stayed as it was, the switch returns to its old position here, without starting
    // switchDaily() again.
    m_daily->setChecked(enabled);
    m_daily->setEnabled(!folder.isEmpty());
    m_folder->setText(folder.isEmpty() ? QStringLiteral("Choose where to save daily ZIP files.") : folder);
    // With daily backups on, exactly one of the two timer lines shows: this one if the timer is
    // enabled, m_timerWaits for any other state. Before the first answer the state is
    // notRegistered, so m_timerWaits shows first. With daily backups off, both are hidden.
    m_timerRuns->setVisible(enabled && m_backgroundStatus == LaunchAgentStatus::enabled);
    // What is true of the timer: no systemd for the user, a timer the writer masked, or none
    // installed (the registration's failure, when there was one, is said below).
    m_timerWaits->setText(m_backgroundStatus == LaunchAgentStatus::notFound ? noUserSystemdSentence
                          : m_backgroundStatus == LaunchAgentStatus::requiresApproval
                              ? QStringLiteral("Quillmere checks for a daily backup while it’s open. Its systemd user "
                                               "timer is masked: unmask it to back up while it’s closed.")
                              : QStringLiteral("Quillmere checks for a daily backup while it’s open. No systemd user timer "
                                               "is installed, so it doesn’t back up while it’s closed."));
    m_timerWaits->setVisible(enabled && m_backgroundStatus != LaunchAgentStatus::enabled);
    // Cancel shows before Back Up Now is disabled, so that the focus has somewhere to go.
    m_cancelBackUp->setVisible(m_backingUp);
    // A manual backup needs a chosen folder and no other manual run in progress, which also keeps
    // a second click from replacing the token and counter of the running one.
    m_backUpNow->setEnabled(!folder.isEmpty() && !m_backingUp);
    m_backUpProgress->setVisible(m_backingUp);
    m_backUpStopped->setVisible(m_backUpCancelled && !m_backingUp);
    m_lastRow->setVisible(success.has_value());
    if (success) {
        // The abbreviated date names the month; the shortened time leaves the seconds out.
        const QLocale locale;
        // The day has to be taken after the conversion to local time: a backup made at 23:30 UTC
        // belongs to the next day for a writer at UTC+2.
        const QDateTime local = success->toLocalTime();
        m_lastBackup->setText(QStringLiteral("Last backup ") + locale.toString(local.date(), QStringLiteral("MMM d, yyyy"))
                              + QStringLiteral(", ") + localtime::shortTimeText(local.time(), locale));
    }
    m_showFile->setVisible(!lastFile.isEmpty());
    m_lastError->setText(lastError);
    m_lastErrorRow->setVisible(!lastError.isEmpty());
    // The comparison further down uses isVisibleTo(this), not isVisible(), because refresh() also
    // runs while the section itself is hidden, as in the constructor. isVisible() would then be
    // false for the timer line, and the same sentence would be let through twice.
    const std::optional<QString>& registrationError = m_status.backupRegistrationError();
    m_registrationError->setText(registrationError.value_or(QString()));
    // Not twice: where no systemd runs for the user, the sentence above already says it.
    m_registrationErrorRow->setVisible(enabled && registrationError.has_value()
                                       && !(m_timerWaits->isVisibleTo(this) && *registrationError == m_timerWaits->text()));
}

bool BackupControls::event(QEvent* event)
{
    // While a backup runs, Escape pressed anywhere in the section is its Cancel, ahead of any
    // shortcut of the window.
    if (m_backingUp && event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Accepting a ShortcutOverride tells Qt to deliver the key as a normal key press and not
        // as a shortcut. Nothing is cancelled yet; that happens in keyPressEvent() when the press
        // arrives.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

// A key press reaches this widget when the focused child leaves it unhandled and Qt passes it up.
// Without a running backup, Escape goes on to the parent as usual.
void BackupControls::keyPressEvent(QKeyEvent* event)
{
    if (m_backingUp && event->key() == Qt::Key_Escape) {
        cancelBackUp();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The constructor doesn't ask for the timer's state, so the first read happens here, and again
// each time the section is shown.
void BackupControls::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshBackgroundStatus();
}

void BackupControls::refreshBackgroundStatus()
{
    // A test workspace never asks systemd: the state stays "not registered".
    if (DailyBackup::usesTestWorkspace())
        return;
    QCoro::connect(readBackgroundStatus(), this, [] {});
}

QCoro::Task<void> BackupControls::readBackgroundStatus()
{
    QPointer<BackupControls> self(this);
    const LaunchAgentStatus status = co_await m_services.launchAgent().status();
    // The section may have been closed while the answer was on its way. The QPointer is then null,
    // and no member may be touched after this point.
    if (!self)
        co_return;
    m_backgroundStatus = status;
    refresh();
}

QCoro::Task<void> BackupControls::backUpNow()
{
    // Has to be read before refresh(), which disables the button and so takes the focus from it.
    const bool hadFocus = m_backUpNow->hasFocus();
    m_backingUp = true;
    m_backUpCancelled = false;
    // A new token for each run, so that a Cancel given to an earlier run doesn't stop this one.
    // The counter is cleared before the timer starts, or the first tick would show the last run's
    // final value.
    m_backUpCancel = CancellationToken();
    m_backUpDone->store(0);
    m_backUpProgress->setRange(0, 0);
    m_backUpTicks->start();
    refresh();
    // The writer who started it from the keyboard can stop it with the next key.
    if (hadFocus)
        m_cancelBackUp->setFocus(Qt::OtherFocusReason);
    QPointer<BackupControls> self(this);
    // The callback holds its own share of the counter and not `this`, so it stays valid if the
    // section is destroyed during the run. It stores thousandths, cut to a whole number: a share
    // of 0.4567 becomes 456, and one below 0.001 becomes 0, which leaves the bar busy.
    auto checking = DailyBackup::checkDailyBackup(m_workspace, true, m_services.notifications(), m_backUpCancel,
                                                  [done = m_backUpDone](double share) { done->store(int(share * 1000)); });
    const DailyBackup::RunEnd end = co_await std::move(checking);
    if (!self)
        co_return;
    // Read before refresh() hides Cancel. The focus goes back to "Back Up Now" only if it was
    // still on Cancel; a writer who has moved to another control stays there.
    const bool cancelHadFocus = m_cancelBackUp->hasFocus();
    m_backUpTicks->stop();
    m_backingUp = false;
    // Taken from how the run ended and not from the click on Cancel, so a run that ended in
    // another way before the request took effect isn't reported as cancelled.
    m_backUpCancelled = end == DailyBackup::RunEnd::cancelled;
    refresh();
    if (cancelHadFocus)
        m_backUpNow->setFocus(Qt::OtherFocusReason);
}

// This only makes the request. The section keeps showing a running backup until backUpNow()
// resumes with the run's end, and with no run in progress the call does nothing.
void BackupControls::cancelBackUp()
{
    if (m_backingUp)
        m_backUpCancel.cancel();
}

// The click has already moved the switch when this starts. After the wait, refresh() sets it to
// the stored setting, and the timer's state is read again because switching may have changed it.
QCoro::Task<void> BackupControls::switchDaily(bool on)
{
    QPointer<BackupControls> self(this);
    co_await DailyBackup::setDailyBackupEnabled(m_workspace, m_status, m_services.launchAgent(), on,
                                                m_services.notifications());
    if (!self)
        co_return;
    refresh();
    refreshBackgroundStatus();
}

void BackupControls::chooseFolder()
{
    if (!m_workspace.database())
        return;
    QFileDialog panel(window(), QStringLiteral("Choose a folder for daily Quillmere backups"));
    panel.setObjectName(QStringLiteral("backup.folderPanel"));
    // Set ahead of the file mode, since Qt expects this option to be chosen before the dialog's
    // other properties.
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    // Closing the dialog without a choice leaves the stored folder as it is. The second test makes
    // sure that constFirst() below has an entry to return.
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return;
    QCoro::connect(DailyBackup::useDailyBackupFolder(m_workspace, panel.selectedFiles().constFirst(),
                                                     m_services.notifications()),
                   this, [] {});
}

} // namespace quillmere::backup
