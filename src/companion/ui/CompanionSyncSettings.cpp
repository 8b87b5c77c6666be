/*
 * Builds the settings group once and from then on redraws it from outside state. Construction
 * creates the widgets and wires their buttons to coroutine operations, which change the workspace
 * settings and the companion status. The signals of those two lead back to one redraw that decides
 * what is shown, enabled and written. Turning sync off and moving it here first pass through a
 * message box that answers by callback, so nothing here blocks. Between redraws the pane keeps
 * only the open question and the widget to which the keyboard focus must return.
 */
#include "companion/ui/CompanionSyncSettings.h"

#include "base/LocalTime.h"
#include "companion/CloudScheduleStore.h"
#include "companion/CompanionMirror.h"
#include "companion/CompanionStatus.h"
#include "companion/SchedulePass.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioRule.h"
#include "design/theme/StudioTextStyles.h"
#include "pages/Navigator.h"
#include "platform/cloud/FolderCloudDatabase.h"
#include "pages/PageRegistry.h"
#include "settings/ui/SettingsSections.h"
#include "workspace/Workspace.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::companion {

namespace {

// Lays the widgets out left to right, with the stretch at the end taking the spare width. Adding
// them makes them children of the box in this same order, which restoreFocus relies on when it
// looks for the first offered button.
QWidget* row(std::initializer_list<QWidget*> parts)
{
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* part : parts)
        layout->addWidget(part, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return box;
}

// The accessible name is copied from the text once, so code that changes the text later must set
// it again, as refresh does for the library switch. Strong focus lets a click as well as Tab focus
// the button, so a pressed button can be found by refresh when its row is disabled.
StudioButton* button(const QString& text, const QString& name)
{
    auto* made = new StudioButton(text);
    made->setObjectName(QStringLiteral("companionSync.") + name);
    made->setAccessibleName(text);
    made->setFocusPolicy(Qt::StrongFocus);
    return made;
}

QProgressBar* spinner(const QString& name)
{
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("companionSync.") + name);
    // An empty range makes Qt show a moving busy bar, as the operations report no percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(48, 6);
    bar->setAccessibleName(QStringLiteral("Working"));
    return bar;
}

// Starts empty; the text is set by the constructor or by refresh.
QLabel* caption(const QString& name, bool secondary)
{
    QLabel* label = secondary ? studioSecondaryLabel({}, StudioTextStyle::caption, StudioTextWrap::words)
                              : studioTextLabel({}, StudioTextStyle::caption, StudioTextWrap::words);
    label->setObjectName(QStringLiteral("companionSync.") + name);
    return label;
}

QLabel* errorLine(const QString& name)
{
    QLabel* label = studioColoredLabel({}, StudioTextStyle::caption, StudioRole::danger, StudioTextWrap::words);
    label->setObjectName(QStringLiteral("companionSync.") + name);
    return label;
}

// The companion store's folder, with the home folder written as "~".
QString storeFolderText()
{
    // QFileInfo::path() drops the last component, so the text names the folder that holds the
    // container's own folder: "/home/ann/data/box" gives "/home/ann/data".
    const QString folder = QFileInfo(FolderCloudDatabase::defaultFolder(CloudScheduleStore::containerID)).path();
    const QString home = QDir::homePath();
    // The slash in the test keeps a sibling such as "/home/anna/data" from matching the home
    // "/home/ann". For "/home/ann/data", mid(9) leaves "/data" and the result is "~/data". A
    // folder equal to the home itself does not match and is written in full.
    if (folder.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + folder.mid(home.size());
    return QDir::toNativeSeparators(folder);
}

} // namespace

QString CompanionSyncSettings::whereStoredSentence()
{
    return QStringLiteral("On Linux the phone side reads from the folder \u201c%1\u201d on this computer, and no phone "
                          "reaches it by itself: nothing shows on a phone until you make that folder available to "
                          "it.")
        .arg(storeFolderText());
}

void CompanionSyncSettings::registerIn(PageRegistry& registry, std::function<LibraryActions(Navigator&)> library)
{
    namespace Sections = settings::SettingsSections;
    // The factory keeps its own copy of `library` and calls it for each navigator, so every pane
    // gets actions made for its own navigator. No store check is passed, which leaves the
    // constructor's default in force.
    registry.settingsSections().addGroup(Sections::storageAndBackups,
                                         {QStringLiteral("companionSync"), 20, [library](Navigator& navigator) -> QWidget* {
                                              return new CompanionSyncSettings(navigator.workspace(),
                                                                               navigator.status<CompanionStatus>(),
                                                                               library(navigator));
                                          }});
}

// The workspace and the status are held by reference and must outlive the pane. An empty
// `storeAvailable` is replaced by CloudScheduleStore::hasEntitlement, so refresh can call the
// member without testing it. Both rows are assigned only in the body and must exist before the
// first refresh, which uses them.
CompanionSyncSettings::CompanionSyncSettings(Workspace& workspace, CompanionStatus& status, LibraryActions library,
                                             std::function<bool()> storeAvailable, QWidget* parent)
    : StudioGroupBox(QStringLiteral("Phone sync"), parent)
    , m_workspace(workspace)
    , m_status(status)
    , m_library(std::move(library))
    , m_storeAvailable(storeAvailable ? std::move(storeAvailable) : std::function<bool()>(CloudScheduleStore::hasEntitlement))
    , m_useHere(button(QStringLiteral("Use this computer for phone sync…"), QStringLiteral("useHere")))
    , m_checkAgain(button(QStringLiteral("Check again"), QStringLiteral("checkAgain")))
    , m_syncNow(button(QStringLiteral("Sync now"), QStringLiteral("syncNow")))
    , m_turnOff(button(QStringLiteral("Turn off sync…"), QStringLiteral("turnOff")))
    , m_turnOn(button(QStringLiteral("Turn on schedule sync"), QStringLiteral("turnOn")))
    , m_scheduleProgress(spinner(QStringLiteral("scheduleProgress")))
    , m_noStore(caption(QStringLiteral("noStore"), true))
    , m_lastSynced(caption(QStringLiteral("lastSynced"), false))
    , m_transferNote(caption(QStringLiteral("transferNote"), true))
    , m_error(errorLine(QStringLiteral("error")))
    , m_librarySection(new QWidget)
    , m_syncLibrary(button(QStringLiteral("Sync library now"), QStringLiteral("syncLibrary")))
    , m_toggleLibrary(button(QStringLiteral("Turn on library sync"), QStringLiteral("toggleLibrary")))
    , m_libraryProgress(spinner(QStringLiteral("libraryProgress")))
    , m_libraryError(errorLine(QStringLiteral("libraryError")))
{
    setObjectName(QStringLiteral("settings.group.companionSync"));
    QVBoxLayout* column = contentLayout();
    column->setSpacing(9);
    column->addWidget(studioSecondaryLabel(
        QStringLiteral("Sync upcoming posts to Quillmere on your phone and tablet through the companion store, a "
                       "private folder on this computer. Titles, projects, platforms, and scheduled times appear there."),
        {}, StudioTextWrap::words));
    // Where the store lives, said where sync is offered: a writer reads "Last synced" as a phone
    // being reached, which on this system only happens if they carry the folder there themselves.
    QLabel* whereStored = caption(QStringLiteral("whereStored"), true);
    // The sentence contains a folder path. With QLabel's automatic format, a folder name that
    // looks like markup could be rendered as rich text instead of being shown as it is.
    whereStored->setTextFormat(Qt::PlainText);
    whereStored->setText(whereStoredSentence());
    column->addWidget(whereStored);
    m_noStore->setText(QStringLiteral("This computer has no data folder for the companion store, so no phone can connect."));
    // The order matters beyond looks: when the pressed button is gone after the work, the focus
    // goes to the first visible and enabled one in this order.
    m_scheduleRow = row({m_useHere, m_checkAgain, m_syncNow, m_turnOff, m_turnOn, m_scheduleProgress});
    column->addWidget(m_scheduleRow);
    column->addWidget(m_noStore);
    column->addWidget(m_lastSynced);
    m_transferNote->setText(QStringLiteral("Another workspace manages phone sync. Transfer it here to reconnect."));
    column->addWidget(m_transferNote);
    column->addWidget(m_error);

    // The rule, the explanation, the buttons and the library error share one parent, so refresh
    // hides them all by hiding the section.
    auto* libraryColumn = new QVBoxLayout(m_librarySection);
    libraryColumn->setContentsMargins(0, 0, 0, 0);
    libraryColumn->setSpacing(9);
    libraryColumn->addWidget(new StudioRule(Qt::Horizontal));
    libraryColumn->addWidget(studioSecondaryLabel(
        QStringLiteral("Library sync shares recent drafts, ideas, and review notes with Quillmere on your phone and "
                       "tablet through the companion store."),
        {}, StudioTextWrap::words));
    m_libraryRow = row({m_syncLibrary, m_toggleLibrary, m_libraryProgress});
    libraryColumn->addWidget(m_libraryRow);
    libraryColumn->addWidget(m_libraryError);
    column->addWidget(m_librarySection);

    connect(m_turnOn, &QPushButton::clicked, this, [this] { start(setCompanionSharing(m_workspace, m_status, true)); });
    // Checking again is simply another attempt to switch on: it ends with sync on here, or with a
    // transfer offer if another workspace still holds the schedule.
    connect(m_checkAgain, &QPushButton::clicked, this, [this] { start(setCompanionSharing(m_workspace, m_status, true)); });
    connect(m_syncNow, &QPushButton::clicked, this, [this] { start(syncCompanion(m_workspace, m_status)); });
    connect(m_turnOff, &QPushButton::clicked, this, [this] { askToTurnOff(); });
    connect(m_useHere, &QPushButton::clicked, this, [this] { askToMove(); });
    // Calling an empty std::function throws, hence the test, although refresh also keeps the row
    // disabled when an action is absent.
    connect(m_syncLibrary, &QPushButton::clicked, this, [this] {
        if (m_library.sync)
            start(m_library.sync());
    });
    // The inner lambda is a coroutine and takes what it needs as parameters, which are kept in the
    // coroutine's frame. Captures would live in the lambda object, which is gone at the end of the
    // statement while the coroutine may still be suspended.
    connect(m_toggleLibrary, &QPushButton::clicked, this, [this] {
        if (!m_library.setSharing)
            return;
        // The switch goes the other way from what the settings say when the task starts; a second
        // quick press finds the library side busy and does nothing.
        start([](Workspace& workspace, std::function<QCoro::Task<void>(bool)> setSharing) -> QCoro::Task<void> {
            // With library sync on in the settings this asks for false, with it off for true.
            co_await setSharing(!companionLibrarySharing(workspace.settings()));
        }(m_workspace, m_library.setSharing));
    });

    // Each status value that refresh reads needs its change signal in this list, or the pane would
    // go on showing the old value. The loop works because all of them have the same pointer type.
    for (auto signal : {&CompanionStatus::companionBusyChanged, &CompanionStatus::companionLibraryBusyChanged,
                        &CompanionStatus::companionLastSyncChanged, &CompanionStatus::companionErrorChanged,
                        &CompanionStatus::companionTransferChanged, &CompanionStatus::companionLibraryErrorChanged})
        connect(&m_status, signal, this, &CompanionSyncSettings::refresh);
    // The two sharing switches live in the workspace settings, not in the status, so they need
    // this separate connection.
    connect(&m_workspace, &Workspace::settingsChanged, this, &CompanionSyncSettings::refresh);
    refresh();
}

// The pane is only the context of the empty callback. The operation works on the workspace and the
// status by reference, so those two must outlive it.
void CompanionSyncSettings::start(QCoro::Task<void> task)
{
    // The operations report through the status; the pane waits for nothing.
    QCoro::connect(std::move(task), this, [] {});
}

// Recomputes everything from the current state and remembers no earlier step, so signals may
// arrive in any order or more than once. The order inside does matter: the focus is noted before
// the rows are disabled and given back after they are enabled.
void CompanionSyncSettings::refresh()
{
    const bool sharing = companionSharing(m_workspace.settings());
    const bool librarySharing = companionLibrarySharing(m_workspace.settings());
    const std::optional<CompanionTransfer>& transfer = m_status.companionTransfer();
    const bool scheduleBusy = m_status.companionBusy();
    const bool libraryBusy = m_status.companionLibraryBusy();
    // Asked anew on every refresh, so a change in the store's availability shows up with the next
    // signal.
    const bool store = m_storeAvailable();

    // Without a usable store only switching off stays offered, so that sync can always be ended.
    m_useHere->setVisible(store && transfer.has_value());
    m_checkAgain->setVisible(store && transfer.has_value());
    // With a store, a transfer offer shows only "Use this computer" and "Check again"; without an
    // offer, sync on shows "Sync now" and "Turn off", and sync off shows "Turn on". With no store,
    // no offer and sync on, "Turn off" alone remains.
    m_syncNow->setVisible(store && !transfer && sharing);
    m_turnOff->setVisible(!transfer && sharing);
    m_turnOn->setVisible(store && !transfer && !sharing);
    // A row disabled while it works takes the keyboard focus with it: remember where it was so
    // that the focus comes back when the work ends.
    const bool busy = scheduleBusy || libraryBusy;
    // This must run before the setEnabled calls below. Later refreshes during the same work find
    // the focus outside the rows and leave the remembered widget as it is.
    if (QWidget* focused = QApplication::focusWidget();
        busy && focused && (m_scheduleRow->isAncestorOf(focused) || m_libraryRow->isAncestorOf(focused)))
        m_returnFocus = focused;

    m_scheduleProgress->setVisible(scheduleBusy);
    // Sync that is on keeps the row visible even without a store, since "Turn off" sits in it.
    m_scheduleRow->setVisible(store || sharing);
    // Work on either side disables both rows, so a schedule operation and a library operation are
    // not started from here at the same time.
    m_scheduleRow->setEnabled(!scheduleBusy && !libraryBusy);
    m_noStore->setVisible(!store);

    const std::optional<QDateTime>& last = m_status.companionLastSync();
    // The time of an earlier sync stays hidden while sync is off, even if the status still has it.
    m_lastSynced->setVisible(sharing && last.has_value());
    if (last)
        m_lastSynced->setText(QStringLiteral("Last synced ") + localtime::dateTimeText(*last));
    m_transferNote->setVisible(transfer.has_value());
    const std::optional<QString>& error = m_status.companionError();
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));

    // Library sync is offered only on top of schedule sync that is on and not subject to a
    // transfer offer.
    m_librarySection->setVisible(sharing && !transfer);
    // Both actions are required: with just one of them the whole row stays disabled.
    const bool libraryBuilt = m_library.sync && m_library.setSharing;
    m_syncLibrary->setVisible(librarySharing);
    m_toggleLibrary->setText(librarySharing ? QStringLiteral("Turn off library sync") : QStringLiteral("Turn on library sync"));
    // The name given at creation would otherwise keep saying "Turn on" to a screen reader after
    // the text has changed.
    m_toggleLibrary->setAccessibleName(m_toggleLibrary->text());
    m_libraryProgress->setVisible(libraryBusy);
    m_libraryRow->setEnabled(libraryBuilt && !libraryBusy && !scheduleBusy);
    const std::optional<QString>& libraryError = m_status.companionLibraryError();
    m_libraryError->setVisible(libraryError.has_value());
    m_libraryError->setText(libraryError.value_or(QString()));

    // Waits until both sides are idle, and comes last because a hidden or disabled widget cannot
    // take the focus.
    if (!busy && m_returnFocus)
        restoreFocus();
}

// Expects a remembered widget, which refresh checks before calling.
void CompanionSyncSettings::restoreFocus()
{
    QWidget* target = m_returnFocus;
    // Cleared at once so that the focus is returned once per piece of work; otherwise each later
    // refresh would pull it back here.
    m_returnFocus = nullptr;
    // The pressed button may be gone (turning on offers "Turn off" instead): its row's first
    // offered button takes the focus.
    if (!target->isVisible() || !target->isEnabled()) {
        // Only widgets from these two rows are ever remembered, so one outside the schedule row
        // belongs to the library row.
        QWidget* row = m_scheduleRow->isAncestorOf(target) ? m_scheduleRow : m_libraryRow;
        target = nullptr;
        // After "Turn on" succeeds with a store present, the first two buttons are hidden and
        // "Sync now" is the first match.
        for (QAbstractButton* button : row->findChildren<QAbstractButton*>())
            if (button->isVisible() && button->isEnabled()) {
                target = button;
                break;
            }
    }
    // No target is left when the row offers nothing or the pane itself is not visible; the focus
    // then stays where it is.
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

// Opens the question and returns at once; the answer arrives through the callbacks. `closed` runs
// for every outcome, `accepted` only after the confirm button. The box deletes itself on closing,
// so the returned pointer is good only while the question is open.
QMessageBox* CompanionSyncSettings::ask(const QString& name, const QString& title, const QString& text,
                                        const QString& accept, bool destructive, std::function<void()> accepted,
                                        std::function<void()> closed)
{
    // The question leads in the box itself: a window title is not shown everywhere.
    auto* box = new QMessageBox(QMessageBox::Question, title, title, QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("companionSync.") + name);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(text);
    QPushButton* confirm = box->addButton(accept, destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    confirm->setObjectName(box->objectName() + QStringLiteral(".confirm"));
    // Pressing Enter straight away cancels, so neither question can be confirmed by a stray key.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this,
            [this, box, confirm, accepted = std::move(accepted), closed = std::move(closed)] {
                // The clicked button is compared because a button added with its own text has no
                // standard result code to test for. Escape or closing the window therefore counts
                // as not chosen.
                const bool chosen = box->clickedButton() == confirm;
                m_confirmation = nullptr;
                // The caller's guard is released before the operation starts, so `accepted` must
                // not depend on anything `closed` resets.
                closed();
                if (chosen)
                    accepted();
            });
    m_confirmation = box;
    box->open();
    return box;
}

void CompanionSyncSettings::askToTurnOff()
{
    if (m_confirming)
        return;
    // Prevents a second box while one is open; the closing callback resets it after cancelling as
    // well as after confirming.
    m_confirming = true;
    ask(QStringLiteral("turnOffConfirmation"), QStringLiteral("Turn off phone sync?"),
        QStringLiteral("This also turns off library sync and clears shared copies and pending changes from the companion store."),
        QStringLiteral("Turn off sync"), true,
        [this] { start(setCompanionSharing(m_workspace, m_status, false)); }, [this] { m_confirming = false; });
}

void CompanionSyncSettings::askToMove()
{
    // A copy, not a reference: the status may drop or replace its offer while the question is
    // open.
    const std::optional<CompanionTransfer> transfer = m_status.companionTransfer();
    if (!transfer || m_confirmingTransfer)
        return;
    // The move confirmed is the one this button was shown for, even if another offer comes meanwhile.
    m_confirmingTransfer = transfer;
    // The accepting callback carries its own copy of the offer, because m_confirmingTransfer has
    // already been reset by the time it runs.
    ask(QStringLiteral("moveConfirmation"), QStringLiteral("Move phone sync to this computer?"),
        QStringLiteral("The phone's schedule will come from this workspace. Automatic posting on this computer will be "
                       "paused so you can review the schedule."),
        QStringLiteral("Use this computer"), false,
        [this, captured = *transfer] { start(transferCompanionSchedule(m_workspace, m_status, captured)); },
        [this] { m_confirmingTransfer.reset(); });
}

} // namespace quillmere::companion
