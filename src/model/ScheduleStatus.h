#pragma once
// Where a post draft stands on its way to the platform: the `status` word of a draft's `schedule`
// object, read once where the record is read. A draft with no schedule, or with a word not listed
// here, has no status, and every rule below answers false for it.

#include "base/RawValues.h"

#include <array>
#include <optional>

namespace quillmere {

enum class ScheduleStatus {
    ready,     // chosen for scheduling, no slot yet
    queued,    // holds a slot and waits for it
    due,       // its slot has come
    posting,   // an attempt is under way
    posted,    // it went out
    uncertain, // an attempt ended without a clear answer; it may be out
    failed,    // the last attempt failed
    removed,   // taken off the schedule
    manual,    // handed over to be posted by hand
    skipped,   // passed over
};

inline constexpr std::array<ScheduleStatus, 10> allScheduleStatuses{
    ScheduleStatus::ready,     ScheduleStatus::queued, ScheduleStatus::due,     ScheduleStatus::posting,
    ScheduleStatus::posted,    ScheduleStatus::uncertain, ScheduleStatus::failed, ScheduleStatus::removed,
    ScheduleStatus::manual,    ScheduleStatus::skipped};

template <> struct RawValueTable<ScheduleStatus> {
    static constexpr RawValue<ScheduleStatus> values[]{
        {ScheduleStatus::ready, u"ready"},         {ScheduleStatus::queued, u"queued"},
        {ScheduleStatus::due, u"due"},             {ScheduleStatus::posting, u"posting"},
        {ScheduleStatus::posted, u"posted"},       {ScheduleStatus::uncertain, u"uncertain"},
        {ScheduleStatus::failed, u"failed"},       {ScheduleStatus::removed, u"removed"},
        {ScheduleStatus::manual, u"manual"},       {ScheduleStatus::skipped, u"skipped"}};
};

// The post is on its way out: being posted now, or already posted. Its text is settled.
constexpr bool isOnItsWayOut(std::optional<ScheduleStatus> status)
{
    return status == ScheduleStatus::posting || status == ScheduleStatus::posted;
}

// The post may already be out: on its way out, or uncertain after an attempt nobody could confirm.
// Such a post is never offered again, so that it cannot go out twice.
constexpr bool mayAlreadyBeOut(std::optional<ScheduleStatus> status)
{
    return isOnItsWayOut(status) || status == ScheduleStatus::uncertain;
}

// Queued or due: the draft holds a posting slot.
constexpr bool holdsASlot(std::optional<ScheduleStatus> status)
{
    return status == ScheduleStatus::queued || status == ScheduleStatus::due;
}

// Waiting for a slot: ready, or back from a failed, removed or hand-posted attempt.
constexpr bool isReadyToSchedule(std::optional<ScheduleStatus> status)
{
    return status == ScheduleStatus::ready || status == ScheduleStatus::failed || status == ScheduleStatus::removed
        || status == ScheduleStatus::manual;
}

} // namespace quillmere
