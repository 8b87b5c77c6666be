#pragma once
// The "Phone sync" group of the Storage & backups settings: switching schedule sync on and off,
// checking again or moving it here when another workspace holds it, syncing at once, and the
// library sync controls. Everything shown comes from the companion status and the workspace
// settings; each action starts one companion operation and leaves results, busy flags and errors
// to it. The two confirmations are the only state of its own.

#include "companion/CompanionTransfer.h"
#include "design/controls/StudioGroupBox.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QMessageBox;
class QProgressBar;
class QWidget;

namespace quillmere {
class Navigator;
class PageRegistry;
class StudioButton;
class Workspace;
} // namespace quillmere

namespace quillmere::companion {

class CompanionStatus;

class CompanionSyncSettings final : public StudioGroupBox {
    Q_OBJECT
public:
    // The library side's operations, handed in by the program; without them the library buttons
    // stay disabled.
    struct LibraryActions {
        std::function<QCoro::Task<void>()> sync;
        std::function<QCoro::Task<void>(bool on)> setSharing;
    };

    // Lists the group in the settings; `library` makes the library actions for each new group.
    static void registerIn(PageRegistry& registry, std::function<LibraryActions(Navigator&)> library);
    // Where the phone side reads from on this system, and what a writer must do for a phone to see it.
    static QString whereStoredSentence();

    // `storeAvailable` tells whether this computer has a companion store (none: whether it has a
    // data folder for one).
    CompanionSyncSettings(Workspace& workspace, CompanionStatus& status, LibraryActions library,
                          std::function<bool()> storeAvailable = {}, QWidget* parent = nullptr);

    // The open confirmation, if any (for tests).
    QMessageBox* confirmation() const { return m_confirmation; }

private:
    void refresh();
    // Gives the keyboard focus back to the row that held it once the row's work ends.
    void restoreFocus();
    void start(QCoro::Task<void> task);
    void askToTurnOff();
    void askToMove();
    QMessageBox* ask(const QString& name, const QString& title, const QString& text, const QString& accept,
                     bool destructive, std::function<void()> accepted, std::function<void()> closed);

    Workspace& m_workspace;
    CompanionStatus& m_status;
    LibraryActions m_library;
    std::function<bool()> m_storeAvailable;

    bool m_confirming = false;
    std::optional<CompanionTransfer> m_confirmingTransfer;
    QMessageBox* m_confirmation = nullptr;

    QWidget* m_scheduleRow;
    StudioButton* m_useHere;
    StudioButton* m_checkAgain;
    StudioButton* m_syncNow;
    StudioButton* m_turnOff;
    StudioButton* m_turnOn;
    QProgressBar* m_scheduleProgress;
    QLabel* m_noStore;
    QLabel* m_lastSynced;
    QLabel* m_transferNote;
    QLabel* m_error;
    QWidget* m_librarySection;
    QWidget* m_libraryRow;
    // Where the focus was when a row was disabled for its work.
    QPointer<QWidget> m_returnFocus;
    StudioButton* m_syncLibrary;
    StudioButton* m_toggleLibrary;
    QProgressBar* m_libraryProgress;
    QLabel* m_libraryError;
};

} // namespace quillmere::companion
