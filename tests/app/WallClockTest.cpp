// The wall clock of the services, set by the test, at the instants clocks get wrong: the spring
// daylight-saving changes of Berlin and New York and the last moment of a year. The workspace the
// program opens stamps records by it, the "Last updated" line shows those stamps in the local zone,
// and the schedule checks and the activity rule decide by it.
#include "app/WorkspaceLifecycle.h"
#include "support/ErrorText.h"
#include "support/fakes/FakeJobClock.h"
#include "support/fakes/FakeServices.h"
#include "support/fakes/FakeWallClock.h"
#include "support/TestSupport.h"
#include "scheduling/WorkspaceScheduling.h"
#include "views/PostPreviewParts.h"
#include "workspace/Workspace.h"

#include <QLocale>
#include <string>

#include <gtest/gtest.h>

#include <ctime>

using namespace std::chrono_literals;

namespace quillmere {
namespace {

QDateTime utc(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC(); }
// Stored and shown times as plain text, so a failure prints them readably.
std::string stamp(const QDateTime& at) { return workspaceTimestamp(at).toStdString(); }
std::string text(const QString& value) { return value.toStdString(); }

// Runs the test's local time in `zone`, restoring the process's own zone and locale afterwards.
class LocalZone {
public:
    explicit LocalZone(const char* zone)
        : m_before(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ")), m_locale(QLocale())
    {
        qputenv("TZ", zone);
        tzset();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    ~LocalZone()
    {
        if (m_had)
            qputenv("TZ", m_before);
        else
            qunsetenv("TZ");
        tzset();
        QLocale::setDefault(m_locale);
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    QByteArray m_before;
    bool m_had;
    QLocale m_locale;
};

TEST(WallClock, StampsTheLastUpdatedLineAndTheScheduleChecksFollowTheClock)
{
    const struct {
        const char* name;
        const char* zone;
        QDateTime at;
        const char* shown;
    } cases[] = {
        {"the last moment before Berlin springs forward", "Europe/Berlin", utc("2026-03-29T00:59:59.999Z"),
         "Last updated Mar 29, 2026, 1:59:59 AM"},
        {"Berlin springs forward", "Europe/Berlin", utc("2026-03-29T01:00:00.000Z"),
         "Last updated Mar 29, 2026, 3:00:00 AM"},
        {"New York springs forward", "America/New_York", utc("2026-03-08T07:00:00.000Z"),
         "Last updated Mar 8, 2026, 3:00:00 AM"},
        {"the year's last moment", "UTC", utc("2026-12-31T23:59:59.999Z"), "Last updated Dec 31, 2026, 11:59:59 PM"},
        {"the same moment in Berlin, already the next year", "Europe/Berlin", utc("2026-12-31T23:59:59.999Z"),
         "Last updated Jan 1, 2027, 12:59:59 AM"},
        {"the next year in UTC, still the old one in New York", "America/New_York", utc("2027-01-01T00:00:00.000Z"),
         "Last updated Dec 31, 2026, 7:00:00 PM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LocalZone zone(c.zone);
        test::TempFolder folder;
        auto clock = std::make_shared<test::FakeWallClock>(c.at.addSecs(-60));
        WorkspaceLifecycle::Options options;
        options.directory = folder.file(QStringLiteral("ws"));
        options.services = test::fakeServices(std::make_shared<test::FakeJobClock>(), {}, clock);
        options.updates = std::make_unique<QuillmereUpdates>(std::nullopt);
        WorkspaceLifecycle lifecycle(std::move(options));
        Workspace& workspace = lifecycle.workspace();
        ASSERT_FALSE(workspace.startupError());

        // Opened a minute before the instant, saved at it.
        WorkspaceRecord draft = WorkspaceRecord::newRecord(QStringLiteral("draft"), workspace.projectID(), workspace.now());
        draft.setText(QStringLiteral("content"), QStringLiteral("Right on time."));
        clock->set(c.at);
        const WorkspaceRecord saved = workspace.save(draft);
        EXPECT_EQ(text(saved[QStringLiteral("createdAt")]), stamp(c.at.addSecs(-60)));
        EXPECT_EQ(text(saved[QStringLiteral("updatedAt")]), stamp(c.at));
        EXPECT_EQ(text(library::lastUpdatedText(saved, library::UpdatedTime::standard).value_or(QString())), c.shown);

        // A slot must lie two minutes past the clock.
        auto schedule = [&](const QDateTime& slot) {
            return test::await(scheduling::scheduleDraft(workspace, lifecycle.services().secrets(), saved, slot,
                                                         std::nullopt, std::nullopt, std::nullopt, false));
        };
        const QDateTime slot = c.at.addSecs(120);
        EXPECT_EQ(text(test::errorOf([&] { schedule(slot.addMSecs(-1)); })),
                  "Choose a posting time at least two minutes from now.");
        WorkspaceRecord queued;
        EXPECT_EQ(text(test::errorOf([&] { queued = schedule(slot); })), "");
        EXPECT_EQ(text(queued.scheduleStatus()), "queued");
        EXPECT_EQ(text(queued.schedule().value(QStringLiteral("pickedAt")).toString()), stamp(c.at));

        // Activity is held once the queued slot is three hours away by the clock, not a moment sooner.
        workspace.set(QStringLiteral("autoPost"), true);
        clock->set(slot.addSecs(-3 * 3600).addMSecs(-1));
        lifecycle.updateScheduledActivity();
        EXPECT_FALSE(lifecycle.scheduledActivity().has_value());
        clock->advance(1ms);
        lifecycle.updateScheduledActivity();
        EXPECT_TRUE(lifecycle.scheduledActivity().has_value());
    }
}

} // namespace
} // namespace quillmere
