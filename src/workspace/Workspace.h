#pragma once
// The one model object: the workspace folder, its open database, in-memory copies of every
// record and setting, the selected project and the status fields the window shows.

#include "accounts/LinkedInDestination.h"
#include "accounts/ManagedSocialAccount.h"
#include "model/SocialPlatform.h"
#include "agents/AgentConnectionCheck.h"
#include "companion/CompanionTransfer.h"
#include "workspace/PublicationLease.h"
#include "publishing/R2Client.h"
#include "publishing/SocialPublishPlan.h"
#include "model/CompanionLibrary.h"
#include "model/PostResultNotice.h"
#include "workspace/WorkspaceDatabase.h"
#include "workspace/WorkspaceError.h"
#include "workspace/WorkspaceRecord.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QSet>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>

namespace quillmere {

class SecretStore;

// Project id -> time of the last automatic idea-queue refill attempt.
using IdeaQueueAttempts = QMap<QString, QDateTime>;

class Workspace final : public QObject {
    Q_OBJECT

public:
    // Opens the folder (the default workspace folder when absent). Never throws: what went wrong
    // is left in startupError().
    explicit Workspace(const std::optional<QString>& directory = std::nullopt, QObject* parent = nullptr);
    ~Workspace() override;
    Q_DISABLE_COPY_MOVE(Workspace)

    // --- loading ------------------------------------------------------------------
    // Reads the whole database into records, trashedRecords and settings.
    void reload();
    // Reloads when another connection committed since the last reload; failures go to error.
    void refreshAfterExternalWrite();
    // Writes one setting and its in-memory mirror.
    void set(const QString& key, const QJsonValue& value);

    // --- transactions -------------------------------------------------------------
    // Runs `body` in an immediate transaction (or inside the open one) after a reload. On any
    // failure the transaction rolls back and the lists are reloaded from the database.
    template <typename Body>
    auto withChanges(Body&& body) -> std::invoke_result_t<Body&>
    {
        using Result = std::invoke_result_t<Body&>;
        const bool owner = beginChanges();
        try {
            catchUp();
            if constexpr (std::is_void_v<Result>) {
                body();
                endChanges(owner);
            } else {
                Result result = body();
                endChanges(owner);
                return result;
            }
        } catch (...) {
            failChanges(owner);
            throw;
        }
    }
    // withChanges for a change an agent asked for: refused unless agent access is on, as stored.
    template <typename Body>
    auto updateFromAgent(Body&& body) -> std::invoke_result_t<Body&>
    {
        return withChanges([&]() -> std::invoke_result_t<Body&> {
            requireAgentAccess();
            return body();
        });
    }
    // The common save of an edited record; returns it as stored.
    // Operations that write take their record by value: a transaction reloads the lists, which
    // would free a record the caller handed in straight from records().
    WorkspaceRecord save(WorkspaceRecord record);
    WorkspaceRecord restoreRevision(WorkspaceRecord item, const ContentRevision& revision);
    QList<ContentRevision> revisionHistory(const WorkspaceRecord& record);

    // The save rules; runs inside a transaction that has just reloaded.
    WorkspaceRecord saveCurrent(WorkspaceRecord record, WorkspaceDatabase& database, bool scheduling);

    // --- projects -----------------------------------------------------------------
    QList<WorkspaceRecord> projects() const;
    std::optional<WorkspaceRecord> project() const;
    void selectProject(const QString& id);
    void moveProject(const QString& id, const QString& targetID);
    void moveProject(const QString& id, int step);

    // --- library items ------------------------------------------------------------
    void trashLibraryItem(WorkspaceRecord item);
    void restoreLibraryItem(WorkspaceRecord item);
    void deleteLibraryItem(WorkspaceRecord item);
    void setBookmarked(WorkspaceRecord item, bool bookmarked);
    WorkspaceRecord updatePostText(WorkspaceRecord item, const QString& title, const QString& text,
                                   const std::optional<QString>& format, const std::optional<QString>& xArticleID);
    QList<WorkspaceRecord> workspaceDrafts() const;
    QList<WorkspaceRecord> items(const QString& kind) const;

    // The publishing lock of this workspace.
    PublicationLease claimPublication();
    // Agent access: the setting "mcpEnabled" is the Boolean true.
    bool agentAccessEnabled() const;

    // Trash rule: a non-empty trashedAt text, or a skipped idea.
    static bool isInTrash(const WorkspaceRecord& record);
    // 8-4-4-4-12 groups of the first 32 characters.
    static QString uuidText(const QString& text);

    // --- observed state -----------------------------------------------------------
    const QList<WorkspaceRecord>& records() const { return m_records; }
    const QList<WorkspaceRecord>& trashedRecords() const { return m_trashedRecords; }
    const QJsonObject& settings() const { return m_settings; }
    const std::optional<QString>& directory() const { return m_directory; }
    const std::optional<QString>& startupError() const { return m_startupError; }
    const std::shared_ptr<WorkspaceDatabase>& database() const { return m_database; }
    std::optional<qint32> lastDataVersion() const { return m_lastDataVersion; }
    const QString& projectID() const { return m_projectID; }

    // Newsletter record id -> send review prepared for it (not observed).
    QHash<QString, QUuid>& substackReviews() { return m_substackReviews; }

#define QUILLMERE_WORKSPACE_FIELD(Type, name, Setter)                                                             \
    const Type& name() const { return m_##name; }                                                                 \
    void Setter(Type value) { assign(m_##name, std::move(value), &Workspace::name##Changed); }

    QUILLMERE_WORKSPACE_FIELD(bool, substackBusy, setSubstackBusy)
    QUILLMERE_WORKSPACE_FIELD(bool, companionBusy, setCompanionBusy)
    QUILLMERE_WORKSPACE_FIELD(std::optional<QDateTime>, companionLastSync, setCompanionLastSync)
    QUILLMERE_WORKSPACE_FIELD(std::optional<QString>, companionError, setCompanionError)
    QUILLMERE_WORKSPACE_FIELD(std::optional<CompanionTransfer>, companionTransfer, setCompanionTransfer)
    QUILLMERE_WORKSPACE_FIELD(bool, companionLibraryBusy, setCompanionLibraryBusy)
    QUILLMERE_WORKSPACE_FIELD(bool, companionLibraryTextCleanupPending, setCompanionLibraryTextCleanupPending)
    QUILLMERE_WORKSPACE_FIELD(std::optional<QString>, companionLibraryError, setCompanionLibraryError)
    QUILLMERE_WORKSPACE_FIELD(std::optional<QString>, error, setError)
    QUILLMERE_WORKSPACE_FIELD(std::optional<QString>, notice, setNotice)
    QUILLMERE_WORKSPACE_FIELD(std::optional<PostResultNotice>, postResultNotice, setPostResultNotice)
    QUILLMERE_WORKSPACE_FIELD(std::optional<QString>, scheduleReminderDraftID, setScheduleReminderDraftID)
    QUILLMERE_WORKSPACE_FIELD(std::optional<QString>, backupRegistrationError, setBackupRegistrationError)
    QUILLMERE_WORKSPACE_FIELD(bool, importingWorkspaceFolder, setImportingWorkspaceFolder)
    QUILLMERE_WORKSPACE_FIELD(bool, restoringBackup, setRestoringBackup)
    QUILLMERE_WORKSPACE_FIELD(bool, runningDuePosts, setRunningDuePosts)
    QUILLMERE_WORKSPACE_FIELD(bool, runningDraftRevisions, setRunningDraftRevisions)
    QUILLMERE_WORKSPACE_FIELD(bool, runningMobileXGeneration, setRunningMobileXGeneration)
    QUILLMERE_WORKSPACE_FIELD(bool, refreshingReplies, setRefreshingReplies)
    QUILLMERE_WORKSPACE_FIELD(std::set<SocialPlatform>, refreshingAnalytics, setRefreshingAnalytics)
    QUILLMERE_WORKSPACE_FIELD(IdeaQueueAttempts, lastIdeaQueueAttempt, setLastIdeaQueueAttempt)
    QUILLMERE_WORKSPACE_FIELD(bool, refreshingWorkSources, setRefreshingWorkSources)
    QUILLMERE_WORKSPACE_FIELD(std::optional<AgentConnectionCheck::Result>, verifiedAgentConnection,
                              setVerifiedAgentConnection)
#undef QUILLMERE_WORKSPACE_FIELD

    // --- feature operations (one block; defined in the feature folders) -------------
    // Review comments and revision requests (workspace/WorkspaceComments.cpp).
    void addComment(WorkspaceRecord item, const QString& text, const std::optional<QString>& revisionRequestID,
                    const std::optional<CompanionLibrary::WritingSelection>& writingSelection, bool fromCompanion);
    QSet<QString> withdrawnRevisionIDs(const QString& recordID) const;
    // Returning a post to its idea (ideas/WorkspaceIdeaReturn.cpp).
    struct IdeaReturnPlan {
        QString ideaID;
        QString ideaTitle;
        QString ideaRevision;
        bool operator==(const IdeaReturnPlan&) const = default;
    };
    IdeaReturnPlan reviewIdeaReturn(WorkspaceRecord draft);
    void returnToIdeas(const IdeaReturnPlan& plan);
    // Publication records (publishing/WorkspacePublications.cpp).
    WorkspaceRecord beginPublication(const SocialPublishPlan& plan, bool automatic, bool fromAgent);
    void updatePublication(WorkspaceRecord receipt);
    static WorkspaceRecord draftAfterPublication(const WorkspaceRecord& draft, const WorkspaceRecord& receipt);
    void savePublishedPostLink(WorkspaceRecord draft, const QString& address);
    void allowPublicationRetry(const QString& publicationID);
    void recoverInterruptedPublications();
    void updateXArticlePublication(WorkspaceRecord receipt);
    // Newsletter records (newsletters/WorkspaceNewsletters.cpp).
    WorkspaceRecord saveNewsletterEditor(WorkspaceRecord editor, WorkspaceRecord base);
    WorkspaceRecord patchNewsletter(WorkspaceRecord newsletter, const QJsonObject& patch);
    void recoverInterruptedNewsletters();
    // Queuing a draft for posting (scheduling/WorkspaceScheduling.cpp). The keyring read happens
    // before the transaction; the transaction re-checks the stored draft.
    QCoro::Task<WorkspaceRecord> scheduleDraft(WorkspaceRecord draft, QDateTime at,
                                               std::optional<SocialPublishPlan> tiktok,
                                               std::optional<LinkedInDestination> linkedin,
                                               std::optional<ManagedSocialAccount> linkedInAccount, bool customTime);
    // Media files (workspace/WorkspaceMedia.cpp).
    QJsonObject attachImage(const QString& path);
    QString writeGeneratedImage(const QByteArray& bytes, const QString& fileExtension);
    std::optional<QString> imageURL(const WorkspaceRecord& record) const;
    std::optional<QString> videoThumbnailURL(const WorkspaceRecord& record) const;
    std::optional<QString> videoURL(const WorkspaceRecord& record) const;
    std::optional<QString> mediaURL(const WorkspaceRecord& record) const;
    QString videosFolder() const;
    void saveR2Media(const R2Client::Media& media, const R2Configuration& config);
    // Manual X quotes (writing/WorkspaceQuotes.cpp).
    std::optional<QUrl> quoteComposerURL(const WorkspaceRecord& record) const;
    QUrl prepareManualQuote(WorkspaceRecord draft);
    // Personal inbox (writing/WorkspacePersonalInbox.cpp). Suggestions from agents pass the
    // agent-access check inside their transaction.
    WorkspaceRecord suggestProfile(const QJsonObject& fields, bool fromAgent = true);
    WorkspaceRecord suggestContext(const QString& projectID, const QString& title, const QString& summary,
                                   const QString& origin, const std::optional<QStringList>& noteIDs,
                                   bool fromAgent = true);
    void reviewSuggestion(const QString& id, bool accept, const std::optional<QJsonObject>& reviewedProfile);
    void savePersonalProfile(const QJsonObject& profile, const QJsonObject& replacing,
                             const std::optional<QString>& suggestionID);
    // Research references (research/WorkspaceResearch.cpp).
    WorkspaceRecord saveResearchReference(const QJsonObject& item, const QString& projectID);
    void dismissResearch(const QString& itemID, const QString& discoveryID);
    // Replies and analytics (audience/WorkspaceAudience.cpp).
    int saveReplyPage(const QList<WorkspaceRecord>& replies, const QString& session, const QJsonObject& state);
    void markReply(const QString& id, const QString& status);
    void ignoreReplies(const QSet<QString>& ids);
    WorkspaceRecord makeReplyDraft(const QString& replyID, const QString& projectID);
    void saveAnalyticsRows(const QList<WorkspaceRecord>& rows);
    // Idea-queue refill (ideas/WorkspaceIdeaRefill.cpp).
    QCoro::Task<void> refillIdeaQueueIfNeeded(std::optional<QString> projectID = std::nullopt);
    using IdeaRefill = std::function<QCoro::Task<void>(Workspace& workspace, QString projectID)>;
    void setIdeaRefill(IdeaRefill refill) { m_ideaRefill = std::move(refill); }
    // Agent connection state (agents/WorkspaceAgentConnection.cpp).
    QCoro::Task<AgentConnectionCheck::Result> verifyAgentConnection();
    bool agentConnected() const;
    using ConnectionCheck =
        std::function<AgentConnectionCheck::Result(const QString& command, const std::optional<QString>& workspace)>;
    void setConnectionCheck(ConnectionCheck check) { m_connectionCheck = std::move(check); }
    // The keyring that holds the connected accounts (the system keyring unless replaced).
    SecretStore& secretStore() const;
    void setSecretStore(SecretStore* store) { m_secretStore = store; }

private:
    IdeaRefill m_ideaRefill;
    ConnectionCheck m_connectionCheck;
    SecretStore* m_secretStore = nullptr;

Q_SIGNALS:
    // Assigning the lists or the settings always notifies; every other field only on a change.
    void recordsChanged();
    void trashedRecordsChanged();
    void settingsChanged();
    void directoryChanged();
    void startupErrorChanged();
    void databaseChanged();
    void lastDataVersionChanged();
    void projectIDChanged();
    void substackBusyChanged();
    void companionBusyChanged();
    void companionLastSyncChanged();
    void companionErrorChanged();
    void companionTransferChanged();
    void companionLibraryBusyChanged();
    void companionLibraryTextCleanupPendingChanged();
    void companionLibraryErrorChanged();
    void errorChanged();
    void noticeChanged();
    void postResultNoticeChanged();
    void scheduleReminderDraftIDChanged();
    void backupRegistrationErrorChanged();
    void importingWorkspaceFolderChanged();
    void restoringBackupChanged();
    void runningDuePostsChanged();
    void runningDraftRevisionsChanged();
    void runningMobileXGenerationChanged();
    void refreshingRepliesChanged();
    void refreshingAnalyticsChanged();
    void lastIdeaQueueAttemptChanged();
    void refreshingWorkSourcesChanged();
    void verifiedAgentConnectionChanged();

private:
    template <typename T>
    void assign(T& field, T value, void (Workspace::*changed)())
    {
        if (field == value)
            return;
        field = std::move(value);
        Q_EMIT(this->*changed)();
    }

    WorkspaceDatabase& requireDatabase() const;
    // Opens the transaction unless one is open; returns whether this call owns it.
    bool beginChanges();
    void endChanges(bool owner);
    // Rolls back (when owning) and reloads; never throws.
    void failChanges(bool owner) noexcept;
    void requireAgentAccess() const;
    void validate(const WorkspaceRecord& record) const;
    void seed(WorkspaceDatabase& database);
    void setProjectID(const QString& id);
    void clearVerifiedConnectionWithoutAccess();

    // How a stored record shows, kept per database stamp so unchanged records are not
    // normalised again on every reload.
    struct ShownRecord {
        std::optional<WorkspaceRecord> record;
        bool trashed = false;
    };
    QHash<quint64, ShownRecord> m_shown;
    // Reloads unless nothing was stored since the last reload, by another connection (the data
    // version) or by this one (its write mark).
    void catchUp();
    void reloadEverything(WorkspaceDatabase& database, QJsonObject settings);
    // Replaces only the given rows in the lists, each where a full reload would put it.
    void reloadRows(WorkspaceDatabase& database, const std::vector<qint64>& rows, QJsonObject settings);
    // Where the lists stand against the database: the last row stamp and write mark they took in,
    // and the rowid of each listed record (newest first, beside m_records and m_trashedRecords).
    std::optional<quint64> m_listedStamp;
    quint64 m_listedMark = 0;
    QList<qint64> m_recordRows;
    QList<qint64> m_trashedRows;

    QList<WorkspaceRecord> m_records;
    QList<WorkspaceRecord> m_trashedRecords;
    QJsonObject m_settings;
    std::optional<QString> m_directory;
    std::optional<QString> m_startupError;
    QHash<QString, QUuid> m_substackReviews;
    bool m_substackBusy = false;
    bool m_companionBusy = false;
    std::optional<QDateTime> m_companionLastSync;
    std::optional<QString> m_companionError;
    std::optional<CompanionTransfer> m_companionTransfer;
    bool m_companionLibraryBusy = false;
    bool m_companionLibraryTextCleanupPending = false;
    std::optional<QString> m_companionLibraryError;
    QString m_projectID;
    std::optional<QString> m_error;
    std::optional<QString> m_notice;
    std::optional<PostResultNotice> m_postResultNotice;
    std::optional<QString> m_scheduleReminderDraftID;
    std::optional<QString> m_backupRegistrationError;
    bool m_importingWorkspaceFolder = false;
    bool m_restoringBackup = false;
    bool m_runningDuePosts = false;
    bool m_runningDraftRevisions = false;
    bool m_runningMobileXGeneration = false;
    bool m_refreshingReplies = false;
    std::set<SocialPlatform> m_refreshingAnalytics;
    IdeaQueueAttempts m_lastIdeaQueueAttempt;
    bool m_refreshingWorkSources = false;
    std::optional<AgentConnectionCheck::Result> m_verifiedAgentConnection;
    std::shared_ptr<WorkspaceDatabase> m_database;
    std::optional<qint32> m_lastDataVersion;
};

} // namespace quillmere
