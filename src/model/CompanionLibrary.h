#pragma once
// The library document shared with the phone companion: this computer's snapshot of projects
// and items with the capabilities it accepts, the phone's queue of changes, and the answers.

#include "base/CompanionJson.h"
#include "model/CompanionLibraryChange.h"
#include "model/CompanionLibraryError.h"
#include "model/CompanionLibraryItem.h"
#include "model/CompanionMediaDraft.h"
#include "model/CompanionTextVersion.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace quillmere {

struct CompanionLibrary {
    using Item = CompanionLibraryItem;
    using Project = CompanionLibraryProject;
    using RevisionRequest = CompanionLibraryRevisionRequest;
    using WritingModel = CompanionLibraryWritingModel;
    using WritingProvider = CompanionLibraryWritingProvider;
    using WritingSelection = CompanionLibraryWritingSelection;
    using Change = CompanionLibraryChange;
    using Result = CompanionLibraryResult;
    using TextVersion = CompanionTextVersion;
    using MediaDraft = CompanionMediaDraft;

    // The store refuses a document whose encoding is this many bytes or more.
    static constexpr qsizetype byteLimit = 800000;
    // Reading caps for a document that arrives from outside.
    static constexpr json::ReadLimits readLimits{1024 * 1024, 32};
    // The queue's bounds.
    static constexpr qsizetype queueLimit = 24;
    static constexpr qsizetype withdrawalQueueLimit = 48;
    static constexpr qsizetype queueByteLimit = 280000;
    static constexpr qsizetype withdrawalQueueByteLimit = 300000;
    static constexpr qsizetype resultLimit = 48;

    QUuid workspaceID;
    bool enabled = true;
    QList<Project> projects;
    QList<Item> items;
    std::optional<QList<Item>> articles;
    std::optional<QList<Item>> scripts;
    std::optional<bool> supportsScripts;
    std::optional<bool> supportsXArticlePublishing;
    std::optional<bool> supportsLinkedInArticles;
    std::optional<QString> xArticleAccountKey;
    std::optional<QString> xArticleAccountName;
    std::optional<bool> supportsWritingTools;
    std::optional<bool> supportsAgentFeatures;
    std::optional<QString> writingAgent;
    std::optional<QList<WritingProvider>> writingProviders;
    std::optional<QList<Item>> newsletters;
    std::optional<bool> hasMoreNewsletters;
    std::optional<TextVersion> fullText;
    QList<Change> pending;
    QList<Result> results;
    bool hasMore = false;
    std::optional<bool> supportsDraftEdits;
    std::optional<bool> supportsNewsletterEdits;
    std::optional<bool> supportsItemManagement;
    std::optional<bool> supportsXReplyArticles;
    std::optional<bool> supportsXThreads;
    std::optional<bool> supportsXParagraphs;
    std::optional<bool> supportsRevisionHistory;
    std::optional<bool> supportsContentPlans;
    std::optional<bool> supportsClaudeIdeaDrafts;
    std::optional<bool> supportsMediaDrafts;
    std::optional<bool> supportsIdeaImages;
    std::optional<QString> ideaImageProvider;
    std::optional<QMap<QString, QByteArray>> additionalImagePreviews;
    std::optional<bool> supportsRevisionWithdrawal;
    std::optional<bool> supportsQuickXPost;
    std::optional<QMap<QString, CompanionPostingWindow>> postingWindows;
    std::optional<QString> postingTimeZone;
    QDateTime updatedAt;

    CompanionLibrary() = default;
    // A new, enabled, empty document stamped `now`.
    CompanionLibrary(const QUuid& workspaceID, const QDateTime& now);

    // Library sharing switched off at `now`: empties and disables the document.
    void clear(const QDateTime& now);
    // The preview of a post or item: the additional previews first, then the item lists.
    std::optional<QByteArray> imagePreview(const QString& id) const;

    // The platforms an idea can be drafted for.
    static const QStringList ideaDraftPlatforms;
    static QStringList draftPlatforms(bool hasIdeaImage);

    // Phone side: appends a change after the capability, shape, length and size checks; throws
    // CompanionLibraryError and leaves the document as it was.
    void enqueue(const Change& change);
    // This computer: records results and drops the changes they answer.
    void acknowledge(const QList<Result>& results);

    // The full-text blob of a map of long texts: sorted-key JSON in a raw DEFLATE stream.
    static QByteArray encodeFullText(const QMap<QString, QString>& map);
    // This computer: moves the long parts of every item into the blob that `fullText` names;
    // nothing when there is nothing to move.
    std::optional<QByteArray> separateFullText();
    // Phone side: checks the blob against `fullText` and puts the long parts back.
    void applyFullText(const QByteArray& blob);

    QByteArray toJson() const; // throws json::JsonWriteError
    static CompanionLibrary fromJson(const QByteArray& bytes); // throws json::JsonReadError

    QUILLMERE_COMPANION_VALUE(CompanionLibrary)
};

} // namespace quillmere
