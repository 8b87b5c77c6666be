// Opening a workspace: now, in the background behind a first look at the file, or on demand;
// seeding a new one, and SQLite's check of the file.
#include "workspace/Workspace.h"

#include "base/Logging.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceLocation.h"

#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <utility>
#include <malloc.h>
#include <sys/stat.h>

namespace quillmere {

namespace {

// The workspace whose open runs on this thread, if any.
thread_local const Workspace* openingHere = nullptr;

// Creates the folder and its missing parents, each owner-only.
void makeOwnerOnlyFolder(const QString& path)
{
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    const QStringList parts = absolute.split(u'/', Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        current += u'/' + part;
        const QByteArray native = QFile::encodeName(current);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            throw WorkspaceError(QStringLiteral("Could not create the workspace folder."));
    }
    struct stat info {};
    const QByteArray native = QFile::encodeName(absolute);
    if (::stat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw WorkspaceError(QStringLiteral("Could not create the workspace folder."));
    // A folder that existed before keeps only its owner's permissions: drafts are nobody else's.
    if ((info.st_mode & 077) != 0)
        (void)::chmod(native.constData(), info.st_mode & 0700);
}

} // namespace

Workspace::Workspace(const std::optional<QString>& directory, QObject* parent)
    : Workspace(directory, systemWallClock(), parent)
{
}

Workspace::Workspace(const std::optional<QString>& directory, std::shared_ptr<const WallClock> clock, QObject* parent)
    : Workspace(directory, std::move(clock), Opening::now, parent)
{
}

Workspace::Workspace(const std::optional<QString>& directory, std::shared_ptr<const WallClock> clock, Opening opening,
                     QObject* parent)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : systemWallClock())
{
    std::optional<WorkspaceDatabase::Glance> glance;
    const bool onDemand = opening == Opening::onDemand || opening == Opening::inBackgroundOnDemand;
    if (opening == Opening::inBackground || opening == Opening::inBackgroundOnDemand) {
        try {
            const QString folder = directory ? *directory : defaultWorkspaceDirectory();
            glance = WorkspaceDatabase::glance(QDir(folder).filePath(QStringLiteral("workspace.sqlite")),
                                               [](const WorkspaceDatabase::Glance& read) {
                                                   return chosenProject(listedProjects(read.projects, read.settings),
                                                                        read.settings);
                                               });
            m_glance.directory = folder;
        } catch (const std::exception&) {
        }
    }
    if (!glance) {
        open(directory, onDemand);
        return;
    }
    m_glance.settings = std::move(glance->settings);
    m_glance.projects = listedProjects(glance->projects, m_glance.settings);
    m_glance.projectID = chosenProject(m_glance.projects, m_glance.settings);
    for (const WorkspaceRecord& record : std::as_const(glance->latest)) {
        std::optional<WorkspaceRecord> shown = normalized(record);
        if (shown && isWorkspaceDraft(*shown))
            m_glance.latest.append(std::move(*shown));
    }
    m_settled = false;
    m_quiet = true;
    m_announcedOpen = false;
    // The thread touches this object's lists alone until it is joined: every reader of them
    // settles first, and the signals it would give wait for announceOpen.
    m_openingRuns = true;
    m_opener = std::thread([this, directory, onDemand] {
        openingHere = this;
        open(directory, onDemand);
        // Reading every row leaves freed pages behind in this thread's heap: give them back.
        malloc_trim(0);
        runOpeningWork();
    });
}

void Workspace::runOpeningWork()
{
    openingHere = this;
    for (;;) {
        std::function<void()> work;
        {
            const std::lock_guard<std::mutex> lock(m_openingWorkLock);
            if (m_openingWork.empty()) {
                m_openingRuns = false;
                break;
            }
            work = std::move(m_openingWork.front());
            m_openingWork.pop_front();
        }
        try {
            work();
        } catch (const std::exception& failure) {
            qCDebug(logStore, "Work while the workspace opened failed: %s", failure.what());
        }
    }
    openingHere = nullptr;
    QMetaObject::invokeMethod(this, &Workspace::announceOpen, Qt::QueuedConnection);
}

bool Workspace::whileOpening(std::function<void()> work)
{
    if (isLoaded() || onOpeningThread())
        return false;
    const std::lock_guard<std::mutex> lock(m_openingWorkLock);
    m_openingWork.push_back(std::move(work));
    if (!m_openingRuns) {
        // The open is done and its thread ended (it is not joined until the open is taken in): a
        // thread of its own takes the work, in the opening thread's place.
        if (m_opener.joinable())
            m_opener.join();
        m_openingRuns = true;
        m_opener = std::thread([this] { runOpeningWork(); });
    }
    return true;
}

void Workspace::joinOpen()
{
    if (!glancing())
        return;
    m_opener.join();
    m_settled = true;
    m_quiet = false;
    m_glance.latest = {};
}

void Workspace::holdOpenAnnouncement(bool held)
{
    m_announcementHeld = held;
    if (!held && std::exchange(m_announcementDue, false))
        QMetaObject::invokeMethod(this, &Workspace::announceOpen, Qt::QueuedConnection);
}

void Workspace::announceOpen()
{
    if (m_announcedOpen)
        return;
    if (m_announcementHeld) {
        m_announcementDue = true;
        return;
    }
    {
        // The thread announces again once its work is done.
        const std::lock_guard<std::mutex> lock(m_openingWorkLock);
        if (m_openingRuns && !m_settled)
            return;
    }
    settle();
    m_announcedOpen = true;
    if (m_startupError)
        Q_EMIT startupErrorChanged();
    if (m_database)
        Q_EMIT databaseChanged();
    if (m_directory != m_glance.directory)
        Q_EMIT directoryChanged();
    if (m_lastDataVersion)
        Q_EMIT lastDataVersionChanged();
    if (m_settings != m_glance.settings)
        Q_EMIT settingsChanged();
    if (m_projectID != m_glance.projectID)
        Q_EMIT projectIDChanged();
    if (std::exchange(m_damagedWhileQuiet, false))
        Q_EMIT databaseDamagedChanged();
    Q_EMIT recordsChanged();
    Q_EMIT trashedRecordsChanged();
    Q_EMIT loaded();
}

bool Workspace::onOpeningThread() const
{
    return openingHere == this;
}

bool Workspace::isLoaded() const
{
    return m_settled || m_announcedOpen;
}

void Workspace::open(const std::optional<QString>& directory, bool onDemand)
{
    try {
        const QString folder = directory ? *directory : defaultWorkspaceDirectory();
        makeOwnerOnlyFolder(folder);
        auto database = std::make_shared<WorkspaceDatabase>(
            QDir(folder).filePath(QStringLiteral("workspace.sqlite")),
            onDemand ? WorkspaceDatabase::RowCheck::onDemand : WorkspaceDatabase::RowCheck::everyRow);
        m_directory = folder;
        m_database = std::move(database);
        m_database->setDamagedHandler([this] {
            if (m_quiet)
                m_damagedWhileQuiet = true;
            else
                Q_EMIT databaseDamagedChanged();
        });
        seed(*m_database);
        // Every row must be a record before the workspace counts as open, however it is read:
        // one that is not fails the open, whether the lists are read now or on demand.
        if (onDemand)
            m_database->requireReadableRows();
        // A workspace from before the store kept summaries gets them once, here: on the opening
        // thread when the window opens it, after its first look was shown. What stops it (a busy
        // or full disk, a killed process) leaves the file as it was, to be done at the next open.
        try {
            m_database->buildSummaries();
        } catch (const std::exception& failure) {
            qCDebug(logStore, "The workspace's summaries were not built: %s", failure.what());
        }
        // On demand, the lists wait for whoever needs them; the projects come by their summaries,
        // and what changes from here on is told by the change log, whose place is taken first.
        if (onDemand)
            m_database->loggedRowsAfter(m_pendingLog);
        if (onDemand && readPendingProjects(*m_database)) {
            m_lastDataVersion = m_database->dataVersion();
            m_listedMark = m_database->writeMark();
            m_settings = m_database->settings();
            m_recordsPending = true;
            m_projectID = chosenProject(projectsIn(m_pendingProjects, m_settings), m_settings);
            return;
        }
        reload();
        m_projectID = chosenProject(projectsIn(m_records, m_settings), m_settings);
    } catch (const std::exception& failure) {
        m_startupError = errorDescription(failure);
    }
}

Workspace::~Workspace()
{
    if (m_opener.joinable())
        m_opener.join();
}

void Workspace::checkDatabaseBeforeWriting() { m_checkBeforeWriting = true; }

void Workspace::awaitCheck()
{
    if (!std::exchange(m_checkBeforeWriting, false))
        return;
    checkDatabase();
}

void Workspace::checkDatabase()
{
    settle();
    if (m_database && !m_database->isDamaged() && WorkspaceDatabase::failsQuickCheck(m_database->path()))
        m_database->markDamaged();
}

namespace {

// The checks a window makes of its workspace in the background run on threads of their own at idle
// priority: they never take a core from the window while it opens a page.
Q_GLOBAL_STATIC_WITH_ARGS(QThreadPool, backgroundChecks, (nullptr))

QThreadPool* backgroundCheckPool()
{
    QThreadPool* pool = backgroundChecks();
    if (pool->threadPriority() != QThread::IdlePriority)
        pool->setThreadPriority(QThread::IdlePriority);
    return pool;
}

} // namespace

void Workspace::checkDatabaseInBackground()
{
    // A workspace still opening is checked once it is in.
    if (glancing()) {
        connect(this, &Workspace::loaded, this, &Workspace::checkDatabaseInBackground, Qt::SingleShotConnection);
        return;
    }
    if (!m_database || m_database->isDamaged())
        return;
    // The first write of a workspace opened on demand finds its look at every row done.
    m_database->checkRowsInBackground();
    auto* watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (watcher->result() && m_database)
            m_database->markDamaged();
    });
    watcher->setFuture(QtConcurrent::run(backgroundCheckPool(),
                                         [path = m_database->path()] { return WorkspaceDatabase::failsQuickCheck(path); }));
}

void Workspace::seed(WorkspaceDatabase& database)
{
    // A cheap look without the write lock first; the decision is taken again under it, since
    // another process may be opening the same new workspace right now.
    const auto seeded = [&] {
        return database.settings().contains(QStringLiteral("initialized"))
            || database.anyRow("SELECT 1 FROM records LIMIT 1");
    };
    if (seeded())
        return;

    WorkspaceRecord project = WorkspaceRecord::newRecord(RecordKind::project, QString(), now());
    project.setText(RecordField::name, QStringLiteral("The independent studio"));
    project.setText(QStringLiteral("description"),
                    QStringLiteral("A one-person lab making useful, private desktop software. Small tools that give "
                                   "people room to do their own work."));
    project.setText(RecordField::audience,
                    QStringLiteral("Independent makers, curious people, and founders who care about owning their "
                                   "tools."));
    project.setText(RecordField::voice,
                    QStringLiteral("Plainspoken, specific, a little opinionated. First person singular. No marketing "
                                   "jargon."));
    project.fields.insert(RecordField::sample, true);

    WorkspaceRecord draft = WorkspaceRecord::newRecord(RecordKind::draft, project.id(), now());
    draft.setText(RecordField::title, QStringLiteral("Tools you can keep"));
    draft.setText(RecordField::content,
                  QStringLiteral("I like software that leaves me with a folder I can open.\n\nNotes, drafts, projects. "
                                 "Still there when the Wi-Fi drops. Still mine if the company disappears.\n\nThat "
                                 "feels like a reasonable starting point for a tool."));
    draft.fields.insert(RecordField::sample, true);

    WorkspaceRecord source = WorkspaceRecord::newRecord(RecordKind::source, project.id(), now());
    source.setText(RecordField::title, QStringLiteral("Show the unfinished thing"));
    source.setText(RecordField::text,
                   QStringLiteral("Sample research note: a small detail from the making of a tool can be more "
                                  "interesting than a polished launch announcement. Show a real decision, the "
                                  "constraint, and what changed."));
    source.setText(RecordField::origin, QStringLiteral("Sample note"));
    source.fields.insert(RecordField::sample, true);

    const bool owner = !database.inTransaction();
    if (owner)
        database.execute("BEGIN IMMEDIATE");
    try {
        if (seeded()) {
            if (owner)
                database.execute("COMMIT");
            return;
        }
        database.put(project);
        database.put(draft);
        database.put(source);
        database.set(QStringLiteral("initialized"), true);
        if (owner)
            database.execute("COMMIT");
    } catch (...) {
        if (owner) {
            try {
                database.execute("ROLLBACK");
            } catch (...) {
            }
        }
        throw;
    }
}

bool Workspace::readPendingProjects(WorkspaceDatabase& database)
{
    if (!database.summariesReady())
        return false;
    QList<WorkspaceRecord> projects;
    database.visitSummaries(RecordKind::project, std::nullopt, [&](const RecordSummary& summary) {
        if (summary.trashed || !summary.listed)
            return true;
        const std::optional<WorkspaceRecord> stored = database.recordByID(summary.id);
        std::optional<WorkspaceRecord> shown = stored ? normalized(*stored) : std::nullopt;
        if (shown && !isInTrash(*shown))
            projects.append(std::move(*shown));
        return true;
    });
    m_pendingProjects = std::move(projects);
    return true;
}

void Workspace::refreshPending()
{
    WorkspaceDatabase& database = requireDatabase();
    const qint32 version = database.dataVersion();
    const quint64 mark = database.writeMark();
    if (m_lastDataVersion == version && m_listedMark == mark)
        return;
    if (!database.summariesReady()) {
        reload();
        return;
    }
    QJsonObject settings = database.settings();
    const bool touched = followPendingRows(database);
    // The projects are read again only when a change may hold one; a read that failed is made
    // again at the next refresh, the change it follows told meanwhile.
    const auto namesProject = [](const QList<WorkspaceRecord>& records) {
        return std::any_of(records.cbegin(), records.cend(),
                           [](const WorkspaceRecord& record) { return record.kind == RecordKind::project; });
    };
    if (touched && (m_lastRecordsChange.whole || namesProject(m_lastRecordsChange.added)
                    || namesProject(m_lastRecordsChange.removed)))
        m_pendingProjectsStale = true;
    std::exception_ptr unreadProjects;
    if (m_pendingProjectsStale) {
        try {
            readPendingProjects(database);
            m_pendingProjectsStale = false;
        } catch (...) {
            unreadProjects = std::current_exception();
        }
    }
    // The change's records were read after the store stood at these marks.
    if (touched)
        m_changeReadAt = ChangeReadAt{version, mark};
    // Inside a transaction the log does not name its own writes until the commit: the mark stays
    // where the log was followed to, so that the commit is followed and told.
    if (!database.inTransaction())
        m_listedMark = mark;
    const bool settingsDiffer = settings != m_settings;
    if (settingsDiffer)
        m_settings = std::move(settings);
    announce(touched, touched, settingsDiffer);
    if (unreadProjects)
        std::rethrow_exception(unreadProjects);
    if (m_lastDataVersion != version) {
        m_lastDataVersion = version;
        if (!m_quiet)
            Q_EMIT lastDataVersionChanged();
    }
}

void Workspace::readPendingRecords()
{
    // Asked for from a getter: the read announces nothing, since whoever asked gets the lists;
    // but inside this workspace's transaction it may hold the transaction's own writes, which
    // are announced at its end as any are.
    const bool quiet = std::exchange(m_quiet, true);
    if (m_holding)
        m_held.records = m_held.trashed = true;
    try {
        reload();
    } catch (const std::exception& failure) {
        // The lists stay empty and say why; the next transaction meets the failure again.
        m_recordsPending = false;
        m_pendingProjects = {};
        m_error = errorDescription(failure);
    }
    m_quiet = quiet;
}

} // namespace quillmere
