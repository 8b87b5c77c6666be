#include "research/ResearchRefill.h"

#include "base/Error.h"
#include "model/IdeaQueueTarget.h"
#include "model/PlatformName.h"
#include "model/ScheduleDate.h"
#include "providers/ContentStudio.h"
#include "providers/ProviderKey.h"
#include "research/ResearchRecords.h"
#include "settings/PersonalProfile.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"

#include <QJsonArray>

#include <algorithm>
#include <optional>

namespace quillmere::research {

namespace {

// The project's `updatedAt`, or none when no live project has the id.
std::optional<QString> projectRevision(const Workspace& workspace, const QString& projectID)
{
    for (const WorkspaceRecord& project : workspace.projects()) {
        if (project.id() == projectID)
            return project[RecordField::updatedAt];
    }
    return std::nullopt;
}

// The first live research record of the project and platform.
std::optional<WorkspaceRecord> savedResearch(const Workspace& workspace, const QString& projectID,
                                             ResearchPlatform platform)
{
    const QString raw = rawValue(platform);
    for (const WorkspaceRecord& record : listedProjectRecords(workspace, {RecordKind::discovery}, projectID)) {
        if (record[RecordField::platform] == raw)
            return record;
    }
    return std::nullopt;
}

// Whether the queue still wants research: automatic refills on and fewer open ideas than the target.
bool queueWantsResearch(const Workspace& workspace, const QString& projectID)
{
    const QJsonObject settings = workspace.settings();
    if (!lookup::isOn(settings, QStringLiteral("ideaQueueAutomatic")))
        return false;
    return openIdeaCount(workspace, projectID) < idea_queue_plan::target(settings.value(QStringLiteral("ideaQueueTarget")));
}

// The keys and connection a search may use, asked of the keyring once and only when needed.
class Credentials {
public:
    explicit Credentials(const RefillServices& services)
        : m_services(services)
    {
    }

    QCoro::Task<bool> apify()
    {
        if (!m_apify) {
            const bool saved = co_await providers::isProviderKeySaved(m_services.secrets, ProviderKey::apify);
            m_apify = saved;
        }
        co_return *m_apify;
    }

    // The saved X key, else an X connection of the writer's own developer app.
    QCoro::Task<bool> x()
    {
        if (!m_x) {
            bool saved = co_await providers::isProviderKeySaved(m_services.secrets, ProviderKey::x);
            if (!saved)
                saved = co_await m_services.xAccountSaved();
            m_x = saved;
        }
        co_return *m_x;
    }

private:
    const RefillServices& m_services;
    std::optional<bool> m_apify;
    std::optional<bool> m_x;
};

// The sentence of a platform that cannot be searched without a key or connection.
QString missingCredentials(ResearchPlatform platform)
{
    if (platform == ResearchPlatform::x)
        return QStringLiteral("Connect X or add an Apify key for X research.");
    return platformName(rawValue(platform)) + QStringLiteral(" research needs an Apify key.");
}

} // namespace

QList<ResearchPlatform> profilePlatforms(const Workspace& workspace)
{
    const QJsonValue stored = workspace.settings().value(QStringLiteral("personalProfile"));
    QJsonArray sources{QStringLiteral("x"), QStringLiteral("news")};
    try {
        const QJsonValue normalized = personal_profile::normalized(stored.toObject()).value(QStringLiteral("researchSources"));
        if (normalized.isArray())
            sources = normalized.toArray();
    } catch (const std::exception&) {
        // An invalid profile researches the default platforms.
    }
    QList<ResearchPlatform> platforms;
    for (const QJsonValue& source : sources) {
        if (const std::optional<ResearchPlatform> platform = fromRaw<ResearchPlatform>(source.toString()))
            platforms << *platform;
    }
    return platforms;
}

int openIdeaCount(const Workspace& workspace, const QString& projectID)
{
    int open = 0;
    for (const WorkspaceRecord& record : listedProjectRecords(workspace, {RecordKind::idea}, projectID)) {
        if (record.ideaStage() != IdeaStage::draft)
            continue;
        const QJsonObject versions = record.fields.value(RecordField::versions).toObject();
        const bool allTexts = std::all_of(versions.begin(), versions.end(), [](const QJsonValue& v) { return v.isString(); });
        if (versions.isEmpty() || !allTexts)
            ++open;
    }
    return open;
}

bool researchIsFresh(const WorkspaceRecord& saved, const std::optional<QString>& projectRevision, const QDateTime& now)
{
    const std::optional<QDateTime> searched = scheduleDate(saved[QStringLiteral("searchedAt")]);
    if (!searched)
        return false;
    // A time a little ahead of now (another computer's clock) counts as just searched, as the save
    // keeps such research rather than overwrite it; further ahead it comes from a wrong clock and
    // is renewed, so it cannot stay forever.
    const qint64 age = searched->msecsTo(now);
    if (age < -futureToleranceSeconds * 1000 || age >= researchFreshSeconds * 1000)
        return false;
    const QString revision = saved[QStringLiteral("profileUpdatedAt")];
    return revision.isEmpty() || revision == projectRevision;
}

QCoro::Task<QStringList> renewResearch(const ContentStudio& studio, QString projectID, bool automatic, QDateTime now,
                                       RefillServices services)
{
    Workspace& workspace = studio.workspace();
    QStringList warnings;
    Credentials credentials(services);
    for (const ResearchPlatform platform : profilePlatforms(workspace)) {
        studio.throwIfCancelled();
        if (automatic) {
            workspace.catchUp();
            if (!queueWantsResearch(workspace, projectID))
                break;
        }
        const std::optional<WorkspaceRecord> saved = savedResearch(workspace, projectID, platform);
        if (saved && researchIsFresh(*saved, projectRevision(workspace, projectID), now))
            continue;
        bool searchable = platform == ResearchPlatform::news;
        if (!searchable && platform == ResearchPlatform::x) {
            const bool x = co_await credentials.x();
            searchable = x;
        }
        if (!searchable) {
            const bool apify = co_await credentials.apify();
            searchable = apify;
        }
        if (!searchable) {
            warnings << missingCredentials(platform);
            continue;
        }
        try {
            co_await services.discover(platform, projectID, now, false, studio.cancellation());
        } catch (const std::exception& failure) {
            warnings << errorDescription(failure);
        }
    }
    co_return warnings;
}

} // namespace quillmere::research
