/*
 * Runs the restore of a backup file and the import of another workspace folder, both on the
 * window's thread as coroutines with the heavy reading moved to worker threads. An import first
 * packs the folder into an archive; from there both commands go through reviewRestore, which
 * stages the file, plans against the current records, asks the writer and applies. One
 * cancellation token per run links the progress windows, the workers and the final message.
 * Failures travel as exceptions up to the two public commands, which turn them into a notice or an
 * error and clear the busy flag.
 */
#include "backup/ui/RestoreCommands.h"

#include "backup/RestoreApply.h"
#include "backup/WorkspaceMigration.h"
#include "base/Error.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceDatabase.h"
#include "workspace/WorkspaceError.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <memory>

namespace quillmere::backup {

namespace {

// Only the program's own Error type carries a message meant for the writer; any other exception
// gets the general sentence.
QString sentenceOf(const std::exception& error)
{
    if (const auto* known = dynamic_cast<const Error*>(&error))
        return known->message();
    return QStringLiteral("The restore failed.");
}

// Runs `work` on a worker thread and hands back its result or its failure.
template <typename Work> QCoro::Task<std::invoke_result_t<Work&>> offThread(Work work)
{
    using Result = std::invoke_result_t<Work&>;
    // The work must return a value, because its result is kept in a std::optional.
    auto running = QtConcurrent::run([work = std::move(work)]() mutable {
        std::pair<std::optional<Result>, std::exception_ptr> outcome;
        try {
            outcome.first.emplace(work());
        } catch (...) {
            // Caught here because QtConcurrent carries only QException types across threads
            // unchanged. Keeping the exception_ptr preserves the real type, which sentenceOf needs
            // for its cast.
            outcome.second = std::current_exception();
        }
        return outcome;
    });
    auto outcome = co_await std::move(running);
    if (outcome.second)
        std::rethrow_exception(outcome.second);
    // The optional is filled whenever no exception was stored, so it can be dereferenced here.
    co_return std::move(*outcome.first);
}

// A window that shows how far a long step is (`done`, 0 to 1000, read every tenth of a second)
// once it has run for a moment, and whose Cancel (or Escape) cancels `cancel`. It goes when its
// hold ends, however the step ends, and nothing of it acts after that: neither its own timer,
// which would show it late over whatever comes next, nor its Cancel.
class ProgressWindow {
public:
    ProgressWindow(const QString& label, QWidget* parent, const CancellationToken& cancel, std::function<int()> done)
        : m_window(new QProgressDialog(label, QStringLiteral("Cancel"), 0, 1000, parent))
    {
        m_window->setObjectName(QStringLiteral("restore.progress"));
        m_window->setWindowModality(Qt::WindowModal);
        m_window->setMinimumDuration(400);
        // With closing and resetting off, a value of 1000 does not hide the window; only Cancel or
        // the destructor does.
        m_window->setAutoClose(false);
        m_window->setAutoReset(false);
        m_window->setValue(0);
        // The lambda's copy of the token shares state with the caller's, so Cancel reaches the
        // worker and the command's catch block alike.
        m_cancels = QObject::connect(m_window, &QProgressDialog::canceled, m_window, [cancel] { cancel.cancel(); });
        auto* ticks = new QTimer(m_window);
        // Runs on the window's thread, so `done` should only read something a worker may write at
        // the same time, such as an atomic. After Cancel the dialog has reset and hidden itself,
        // and the ticks leave it alone. On a modal dialog setValue also processes pending events,
        // so other code can run inside this call.
        QObject::connect(ticks, &QTimer::timeout, m_window, [window = m_window.data(), done = std::move(done)] {
            if (!window->wasCanceled())
                window->setValue(done());
        });
        ticks->start(100);
    }
    ~ProgressWindow()
    {
        // The parent owns the dialog too and may have destroyed it during the step; the QPointer
        // is then null.
        if (!m_window)
            return;
        // Cut first, because an import uses the same token for its later steps: a late Cancel from
        // this window would stop them as well.
        QObject::disconnect(m_cancels);
        // The dialog's own timer (which shows a slow step's window) and the ticks are its children.
        for (QTimer* timer : m_window->findChildren<QTimer*>())
            timer->stop();
        m_window->hide();
        // Deleted later: the step may end inside one of the window's own signals.
        m_window->deleteLater();
    }
    // Each object ends its own dialog, so a copy would close it early. This rules out moving too,
    // which is why reviewRestore builds its first window in place with emplace.
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

private:
    QPointer<QProgressDialog> m_window;
    QMetaObject::Connection m_cancels;
};

// The workspace folder, copied outside any coroutine: GCC 12 destroys a coroutine's local copied
// from a returned reference twice.
std::optional<QString> folderOf(const Workspace& workspace) { return workspace.directory(); }
// The returned copy shares ownership, so the database stays alive while the plan is made from its
// records.
std::shared_ptr<WorkspaceDatabase> storeOf(const Workspace& workspace) { return workspace.database(); }

} // namespace

// With 12 new records, 3 media files and 2 replacements the text begins "Add 12 records and
// restore 3 media files. Replace 2 matching records."
ReviewTexts reviewTexts(const WorkspaceBackup& backup, const WorkspaceBackup::RestorePlan& plan, bool importingFolder)
{
    ReviewTexts texts;
    texts.message = importingFolder ? QStringLiteral("Import this workspace?") : QStringLiteral("Restore this backup?");
    texts.informative = QStringLiteral("Add %1 records and restore %2 media files. Replace %3 matching records. Restored "
                                       "posts will need a new schedule.")
                            .arg(backup.addedCount(plan))
                            .arg(backup.media.size())
                            .arg(plan.replaced.size());
    if (!plan.keptIDs.isEmpty())
        texts.informative += QStringLiteral("\n\nKeep %1 matching records with publishing history or Substack links.")
                                 .arg(plan.keptIDs.size());
    // An import takes precedence over the legacy note, so the two closing paragraphs never appear
    // together.
    if (importingFolder)
        texts.informative += QStringLiteral("\n\nThe source workspace stays unchanged. Reconnect social accounts in this app after importing.");
    else if (backup.isLegacy)
        texts.informative += QStringLiteral("\n\nOlder JSON backups contain text only. Reattach media after restoring.");
    texts.confirm = importingFolder ? QStringLiteral("Import workspace") : QStringLiteral("Restore backup");
    return texts;
}

QMessageBox* makeReviewDialog(const ReviewTexts& texts, QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("restore.review"));
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(texts.message);
    box->setText(texts.message);
    box->setInformativeText(texts.informative);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("restore.cancel"));
    QPushButton* confirm = box->addButton(texts.confirm, QMessageBox::AcceptRole);
    // reviewRestore recognises consent by this object name, since the button's label differs
    // between restore and import. Change both together.
    confirm->setObjectName(QStringLiteral("restore.confirm"));
    // Return presses Cancel: a restore replaces records, so it takes a deliberate choice.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    cancel->setFocus();
    return box;
}

RestoreCommands::RestoreCommands(Workspace& workspace, QObject* parent)
    : QObject(parent)
    , m_workspace(workspace)
{
    // Both choosers are replaceable members. Qt's dialogs return an empty path when dismissed,
    // which becomes nullopt, the value the commands test for.
    chooseBackupFile = [](QWidget* owner) -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(owner, QStringLiteral("Choose a Quillmere backup"), QString(),
                                                          QStringLiteral("Backups (*.zip *.json)"));
        return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    };
    chooseWorkspaceFolder = [](QWidget* owner) -> std::optional<QString> {
        const QString path = QFileDialog::getExistingDirectory(
            owner, QStringLiteral("Choose a Quillmere workspace folder"),
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
        return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    };
}

void RestoreCommands::setRestoring(bool value)
{
    // An unchanged flag emits nothing, so listeners hear busyChanged only for real changes.
    if (m_restoringBackup == value)
        return;
    m_restoringBackup = value;
    Q_EMIT busyChanged();
}

void RestoreCommands::setImporting(bool value)
{
    if (m_importingWorkspaceFolder == value)
        return;
    m_importingWorkspaceFolder = value;
    Q_EMIT busyChanged();
}

QCoro::Task<void> RestoreCommands::restoreBackup(QWidget* parent)
{
    if (m_restoringBackup || m_importingWorkspaceFolder)
        co_return;
    const std::optional<QString> path = chooseBackupFile(parent);
    if (!path)
        co_return;
    setRestoring(true);
    const CancellationToken cancel;
    try {
        // The token is passed by value but shares its state, so the catch block can tell a stop
        // from a failure: any exception after Cancel counts as a stop.
        auto review = reviewRestore(parent, *path, false, cancel);
        co_await std::move(review);
    } catch (const std::exception& error) {
        // Stopped by the writer: nothing changed and nothing is wrong.
        if (cancel.isCancelled())
            m_workspace.setNotice(QStringLiteral("Restore stopped. The workspace is unchanged."));
        else
            m_workspace.setError(sentenceOf(error));
    }
    // Reached after success, refusal and reported failure alike. A co_return added after
    // setRestoring(true) would leave the command busy for good.
    setRestoring(false);
}

QCoro::Task<void> RestoreCommands::importWorkspaceFolder(QWidget* parent)
{
    const std::optional<QString> current = folderOf(m_workspace);
    if (!current || m_restoringBackup || m_importingWorkspaceFolder)
        co_return;
    const std::optional<QString> folder = chooseWorkspaceFolder(parent);
    if (!folder)
        co_return;
    setImporting(true);
    const CancellationToken cancel;
    // Declared outside the try block so that an empty value afterwards means preparing failed or
    // was stopped, and the review is skipped.
    std::optional<WorkspaceMigration::ImportArchive> archive;
    try {
        auto done = std::make_shared<std::atomic<int>>(0);
        // Lives only inside this try block, so it is gone before a message is set or the review
        // opens its own windows.
        const ProgressWindow window(QStringLiteral("Preparing the workspace import\u2026"), parent, cancel,
                                    [done] { return done->load(); });
        // The folder paths and the time are taken here and captured by value, so the worker does
        // not touch the workspace object. A share of 0.42 is stored as 420.
        auto preparing = offThread([source = *folder, into = *current, now = m_workspace.now(), cancel, done] {
            return WorkspaceMigration::prepareImport(source, into, now, cancel,
                                                     [done](double share) { done->store(int(share * 1000)); });
        });
        archive = co_await std::move(preparing);
    } catch (const std::exception& error) {
        if (cancel.isCancelled())
            m_workspace.setNotice(QStringLiteral("Import stopped. The workspace is unchanged."));
        else
            m_workspace.setError(sentenceOf(error));
    }
    if (archive) {
        try {
            auto review = reviewRestore(parent, archive->path, true, cancel);
            co_await std::move(review);
        } catch (const std::exception& error) {
            if (cancel.isCancelled())
                m_workspace.setNotice(QStringLiteral("Import stopped. The workspace is unchanged."));
            else
                m_workspace.setError(sentenceOf(error));
        }
        // Deletes the archive's whole parent folder, so prepareImport must give the archive a
        // folder of its own. It waits until the review has ended, because staging reads the
        // archive.
        QDir(QFileInfo(archive->path).absolutePath()).removeRecursively();
    }
    setImporting(false);
}

QCoro::Task<void> RestoreCommands::reviewRestore(QWidget* parent, QString path, bool importingFolder,
                                                 CancellationToken cancel)
{
    const std::optional<QString> directory = folderOf(m_workspace);
    if (!directory)
        throw WorkspaceError(QStringLiteral("The workspace is unavailable."));
    // Every awaited task is a named local and no structured binding spans a suspension: GCC 12
    // destroys the temporaries of a co_await expression twice.
    auto read = std::make_shared<std::atomic<int>>(0);
    // Optional so that it can be closed before the review dialog appears; if staging throws,
    // unwinding closes it.
    std::optional<ProgressWindow> reading;
    reading.emplace(importingFolder ? QStringLiteral("Reading the workspace\u2026") : QStringLiteral("Reading the backup\u2026"),
                    parent, cancel, [read] { return read->load(); });
    // The hook is copied on this thread, so replacing afterEachPieceRead later does not affect a
    // read already under way.
    auto staging = offThread([path, folder = *directory, cancel, read, pause = afterEachPieceRead] {
        return WorkspaceBackup::stage(path, folder, cancel, [read, &pause](double share) {
            read->store(int(share * 1000));
            if (pause)
                pause(share);
        });
    });
    std::pair<WorkspaceBackup, WorkspaceBackup::StagedFiles> staged = co_await std::move(staging);
    reading.reset();
    const WorkspaceBackup& backup = staged.first;
    const WorkspaceBackup::StagedFiles& files = staged.second;
    // Declared after `staged`, so it is destroyed first and the backup still exists when discard()
    // runs, whether the writer refuses, applying throws or all goes well.
    struct Discard {
        const WorkspaceBackup& backup;
        ~Discard() { backup.discard(); }
    } discard{backup};

    // Reading took time, so the workspace is reloaded and the database fetched anew before
    // planning; the counts shown then match the records that the plan was made from.
    m_workspace.reload();
    const std::shared_ptr<WorkspaceDatabase> database = storeOf(m_workspace);
    if (!database)
        throw WorkspaceError(QStringLiteral("The workspace is unavailable."));
    const WorkspaceBackup::RestorePlan plan = backup.restorePlan(database->records());

    QMessageBox* box = makeReviewDialog(reviewTexts(backup, plan, importingFolder), parent);
    box->exec();
    // Closing the dialog without a choice counts as refusal, and the guard above still discards
    // the staged files.
    const bool confirmed = box->clickedButton() && box->clickedButton()->objectName() == QLatin1String("restore.confirm");
    box->deleteLater();
    if (!confirmed)
        co_return;

    auto progress = std::make_shared<restore::Progress>();
    const ProgressWindow applying(importingFolder ? QStringLiteral("Importing the workspace\u2026")
                                                  : QStringLiteral("Restoring the backup\u2026"),
                                  parent, cancel, [progress] {
                                      // The total is 0 until it is known, which would divide by
                                      // zero. Multiplying first keeps the fraction: 30 of 120
                                      // gives 250, where 30 / 120 alone would give 0.
                                      const qint64 total = progress->total.load();
                                      return total > 0 ? int(progress->done.load() * 1000 / total) : 0;
                                  });
    auto apply = restore::apply(m_workspace, backup, files, plan, progress, cancel);
    // Backup, files and plan live in this coroutine's frame and must outlast the awaited task. A
    // failure leaves here, so the notice below is set only after a completed apply.
    co_await std::move(apply);
    m_workspace.setNotice(importingFolder ? QStringLiteral("Workspace imported") : QStringLiteral("Workspace restored"));
}

} // namespace quillmere::backup
