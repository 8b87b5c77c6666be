// The queue plan's target and slots, and the idea text value.
#include "ideas/IdeaQueuePlan.h"
#include "model/PostIdeaText.h"

#include <QJsonArray>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

namespace quillmere {
namespace {

// An undefined kind leaves the field out altogether, which is a different case from an empty or
// null kind. The record is built in memory and handed straight to the planner, so no workspace is
// needed.
WorkspaceRecord openIdea(const QJsonValue& kind, bool longIdea = false)
{
    WorkspaceRecord idea = WorkspaceRecord::newRecord("idea", "p", QDateTime::currentDateTimeUtc());
    if (!kind.isUndefined())
        idea.fields.insert("kind", kind);
    if (longIdea)
        idea.fields.insert("long", true);
    return idea;
}

QStringList kinds(const QList<IdeaQueueSlot>& slots)
{
    QStringList found;
    for (const IdeaQueueSlot& slot : slots)
        found << slot.kind;
    return found;
}

qsizetype longCount(const QList<IdeaQueueSlot>& slots)
{
    return std::count_if(slots.cbegin(), slots.cend(), [](const IdeaQueueSlot& s) { return s.longPost; });
}

TEST(IdeaQueuePlan, TargetTakesOnlyTheOfferedSizes)
{
    for (int allowed : {10, 20, 30, 40, 50})
        EXPECT_EQ(idea_queue_plan::target(allowed), allowed);
    // An odd number is not moved to the nearest offered size: 15 and 60 both give 20, although 50
    // would be closer to 60.
    for (const QJsonValue& other : {QJsonValue(0), QJsonValue(15), QJsonValue(60), QJsonValue(-10), QJsonValue(20.5),
                                    QJsonValue("20"), QJsonValue(true), QJsonValue(QJsonArray{20}), QJsonValue()})
        EXPECT_EQ(idea_queue_plan::target(other), 20) << other.toVariant().toString().toStdString();
}

TEST(IdeaQueuePlan, AnEmptyQueueFollowsTheMixWithItsLongSlots)
{
    QRandomGenerator random(3);
    for (int target : {10, 20}) {
        const QList<IdeaQueueSlot> plan = idea_queue_plan::slots({}, target, &random);
        ASSERT_EQ(plan.size(), target);
        // The five-step mix holds two trend, two work and one data, so target 10 comes to 4, 4 and
        // 2. The order is a rule of its own for an empty queue: filling the largest shortfall each
        // time would put a second trend in third place, where the mix has data.
        QStringList expected;
        for (int i = 0; i < target; ++i)
            expected << QStringList{"trend", "work", "data", "trend", "work"}[i % 5];
        EXPECT_EQ(kinds(plan), expected);
        for (int i = 0; i < target; ++i)
            EXPECT_EQ(plan[i].id, i + 1);
        // One long slot at 10 and two at 20. Only their number is checked, because which slots
        // turn long depends on the random generator.
        EXPECT_EQ(longCount(plan), target >= 20 ? 2 : 1);
        EXPECT_TRUE(std::none_of(plan.cbegin(), plan.cend(), [](const IdeaQueueSlot& s) { return s.longPost && s.kind == "data"; }));
    }
}

TEST(IdeaQueuePlan, FillsTheLargestShortfallEarlierKindsFirst)
{
    // Target 10 with three trend ideas and one project idea: the worked example.
    QRandomGenerator random(11);
    const QList<WorkspaceRecord> open{openIdea("trend"), openIdea("trend"), openIdea("trend"), openIdea("project")};
    const QList<IdeaQueueSlot> plan = idea_queue_plan::slots(open, 10, &random);
    // The shares at 10 are four trend, four work and two data, and project counts as work. That
    // leaves 1, 3 and 2 missing: work, work, then data with 2 against 1 and 1, then one of each in
    // the order trend, work, data.
    EXPECT_EQ(kinds(plan), (QStringList{"work", "work", "data", "trend", "work", "data"}));
    EXPECT_EQ(longCount(plan), 1);
    for (const IdeaQueueSlot& slot : plan)
        EXPECT_TRUE(!slot.longPost || slot.kind != "data");

    // Two long trend ideas at target 6: the trend share is nearly met and no slot need be long.
    const QList<IdeaQueueSlot> few = idea_queue_plan::slots({openIdea("trend", true), openIdea("trend", true)}, 6, &random);
    // Six steps of the mix hold three trend, two work and one data. With two trend ideas open, 1,
    // 2 and 1 are missing: work goes first, and the three-way tie that follows resolves as trend,
    // work, data.
    EXPECT_EQ(kinds(few), (QStringList{"work", "trend", "work", "data"}));
    EXPECT_EQ(longCount(few), 0);
}

TEST(IdeaQueuePlan, CountsEveryOtherKindAsWork)
{
    QRandomGenerator random(5);
    // Six ideas whose kinds all count as work: the four missing slots go to trend, then data.
    const QList<WorkspaceRecord> open{openIdea("project"), openIdea("event"), openIdea("work"), openIdea("thing"),
                                      openIdea(""), openIdea(QJsonValue(QJsonValue::Undefined))};
    const QList<IdeaQueueSlot> plan = idea_queue_plan::slots(open, 10, &random);
    // Work holds six against a share of four and gets nothing more. Trend lacks four and data two,
    // so trend is filled until both lack two, wins that tie, and data takes the last slot.
    EXPECT_EQ(kinds(plan), (QStringList{"trend", "trend", "trend", "data"}));
    for (const WorkspaceRecord& idea : open)
        EXPECT_EQ(idea_queue_plan::queueKind(idea), "work");
}

TEST(IdeaQueuePlan, LongSlotsCountTheOpenLongIdeasAndNeverData)
{
    QRandomGenerator random(9);
    QList<WorkspaceRecord> oneLong{openIdea("trend", true)};
    // Target 20 wants two long ideas, so one already open leaves one to plan and two leave none.
    EXPECT_EQ(longCount(idea_queue_plan::slots(oneLong, 20, &random)), 1);
    QList<WorkspaceRecord> twoLong{openIdea("trend", true), openIdea("work", true)};
    EXPECT_EQ(longCount(idea_queue_plan::slots(twoLong, 20, &random)), 0);

    // Eight trend and eight work ideas at target 20: only data slots are missing, none of them long.
    QList<WorkspaceRecord> noData;
    for (int i = 0; i < 8; ++i)
        noData << openIdea("trend") << openIdea("work");
    const QList<IdeaQueueSlot> data = idea_queue_plan::slots(noData, 20, &random);
    EXPECT_EQ(kinds(data), QStringList(4, "data"));
    EXPECT_EQ(longCount(data), 0);

    // The total decides before the mix does: ten data ideas fill a queue of ten although trend and
    // work have none. Twelve open ideas give an empty plan too, not a negative count.
    EXPECT_TRUE(idea_queue_plan::slots(QList<WorkspaceRecord>(10, openIdea("data")), 10, &random).isEmpty());
    EXPECT_TRUE(idea_queue_plan::slots(QList<WorkspaceRecord>(12, openIdea("trend")), 10, &random).isEmpty());
}

TEST(PostIdeaText, EmptinessEqualityAndHashing)
{
    EXPECT_TRUE((PostIdeaText{"", ""}).isEmpty());
    // A single space counts as content, so emptiness is tested without trimming.
    EXPECT_FALSE((PostIdeaText{" ", ""}).isEmpty());
    EXPECT_FALSE((PostIdeaText{"", "body"}).isEmpty());
    EXPECT_NE((PostIdeaText{"Title", "one"}), (PostIdeaText{"Title", "two"}));
    // "é" precomposed and as e + combining acute are one text.
    const PostIdeaText composed{QString::fromUtf8("Caf\u00e9"), "x"};
    const PostIdeaText decomposed{QString::fromUtf8("Cafe\u0301"), "x"};
    EXPECT_EQ(composed, decomposed);
    // A set merges two values only when their hashes agree as well as their equality, so the hash
    // has to treat both spellings alike.
    EXPECT_EQ(QSet<PostIdeaText>({composed, decomposed}).size(), 1);
}

} // namespace
} // namespace quillmere
