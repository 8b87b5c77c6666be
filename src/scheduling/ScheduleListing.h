#pragma once
// Where each post draft and newsletter stands on the schedule page: ready to be given a time,
// holding one, or gone out; the order within each tab; and the sidebar's scheduled count. Pure
// functions over a snapshot of the records, rebuilt on every use. A post whose outcome nobody could confirm ("uncertain") stays on
// the Scheduled tab, where the writer sees that it waits for a decision, and never passes for
// published.

#include "base/RawValues.h"
#include "scheduling/ScheduleRoutes.h"
#include "workspace/WorkspaceRecord.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace quillmere {

template <> struct RawValueTable<scheduling::ScheduleSection> {
    static constexpr RawValue<scheduling::ScheduleSection> values[]{
        {scheduling::ScheduleSection::ready, u"Ready to schedule"},
        {scheduling::ScheduleSection::scheduled, u"Scheduled"},
        {scheduling::ScheduleSection::history, u"Published"}};
};

namespace scheduling {

inline constexpr std::array<ScheduleSection, 3> allScheduleSections{ScheduleSection::ready, ScheduleSection::scheduled,
                                                                    ScheduleSection::history};

// The channel a record is filtered by: "substack" for a newsletter, else its platform word.
QString scheduleChannel(const WorkspaceRecord& record);

class ScheduleListing {
public:
    // The section of a draft or newsletter, or none when the schedule does not list it.
    static std::optional<ScheduleSection> section(const WorkspaceRecord& record);
    // The time shown and sorted by in `section`, or none.
    static std::optional<QDateTime> date(const WorkspaceRecord& record, ScheduleSection section);

    // The drafts and newsletters of `records` (none in the trash), narrowed to a project and a
    // channel when given, sorted into the three sections.
    ScheduleListing(const QList<WorkspaceRecord>& records, const std::optional<QString>& projectID = std::nullopt,
                    const std::optional<QString>& channel = std::nullopt);

    const QList<WorkspaceRecord>& records(ScheduleSection section) const;
    qsizetype count(ScheduleSection section) const { return records(section).size(); }

private:
    // The same with the draft's schedule object and status read once by the caller.
    static std::optional<ScheduleSection> section(const WorkspaceRecord& record, const QJsonObject& schedule,
                                                  std::optional<ScheduleStatus> status);
    static std::optional<QDateTime> date(const WorkspaceRecord& record, ScheduleSection section,
                                         const QJsonObject& schedule, std::optional<ScheduleStatus> status);

    std::array<QList<WorkspaceRecord>, 3> m_sections;
};

// The sidebar's count of the schedule: the records the Scheduled tab lists across all projects.
int scheduledCount(const QList<WorkspaceRecord>& records);
// Whether the record counts towards scheduledCount; for counts kept up to date record by record.
bool countsAsScheduled(const WorkspaceRecord& record);

} // namespace scheduling
} // namespace quillmere
