/*
 * Pins the stored words of the status, stage, platform and format enumerations, and the predicates
 * that sort their cases. Each test hands an enumeration's array of cases to two shared helpers:
 * one checks the round trip between case and word, the other runs a predicate over the whole array
 * and over an empty optional. Because the helpers walk the arrays, a case added to one of them
 * fails here until its word is listed too.
 */
#include "model/IdeaStage.h"
#include "model/InboxStatuses.h"
#include "model/LongFormState.h"
#include "model/PostFormat.h"
#include "model/PublicationStatus.h"
#include "model/ScheduleStatus.h"
#include "model/SocialPlatform.h"

#include <gtest/gtest.h>

#include <map>

using namespace quillmere;

namespace {

// Every case of an enumeration reads back from its raw value, the raw values are the stored
// words given, and a word that differs only in case, spacing or spelling is no case at all.
template <typename E, std::size_t N>
void expectRawValues(const std::array<E, N>& all, const std::map<E, QString>& words)
{
    // Stops this helper before words.at() can throw for a case with no word listed. It returns
    // from the helper only, so the rest of the calling test still runs.
    ASSERT_EQ(words.size(), N);
    for (E value : all) {
        EXPECT_EQ(rawValue(value), words.at(value));
        EXPECT_EQ(fromRaw<E>(words.at(value)), value) << qPrintable(words.at(value));
        // Needs a letter in every stored word: "x" becomes "X", but a word of digits alone would
        // be unchanged by toUpper() and still read back.
        EXPECT_EQ(fromRaw<E>(words.at(value).toUpper()), std::nullopt) << qPrintable(words.at(value));
        EXPECT_EQ(fromRaw<E>(words.at(value) + QLatin1Char(' ')), std::nullopt) << qPrintable(words.at(value));
    }
    // These strays are shared by all the enumerations, so none of them may become a real word.
    // "draft" is a stored word of two enumerations, which is why it appears here with a trailing
    // space.
    for (const char* stray : {"", "draft ", "Posted", "done", "null"})
        EXPECT_EQ(fromRaw<E>(QString::fromLatin1(stray)), std::nullopt) << stray;
}

// The predicate holds for exactly the listed cases, and never for a missing or unknown word.
template <typename E, std::size_t N>
void expectHoldsFor(bool (*rule)(std::optional<E>), const std::array<E, N>& all, std::initializer_list<E> holding,
                    const char* name)
{
    for (E value : all) {
        // A case left out of the list is expected to be false, so a predicate that starts to
        // accept one more case fails as surely as one that drops a case.
        const bool expected = std::find(holding.begin(), holding.end(), value) != holding.end();
        EXPECT_EQ(rule(value), expected) << name << " for " << qPrintable(rawValue(value));
    }
    EXPECT_FALSE(rule(std::nullopt)) << name << " for no status";
}

} // namespace

TEST(RecordStates, ScheduleStatusWordsAndRules)
{
    using S = ScheduleStatus;
    expectRawValues(allScheduleStatuses,
                    {{S::ready, "ready"}, {S::queued, "queued"}, {S::due, "due"}, {S::posting, "posting"},
                     {S::posted, "posted"}, {S::uncertain, "uncertain"}, {S::failed, "failed"},
                     {S::removed, "removed"}, {S::manual, "manual"}, {S::skipped, "skipped"}});
    expectHoldsFor(isOnItsWayOut, allScheduleStatuses, {S::posting, S::posted}, "isOnItsWayOut");
    // An uncertain post counts as possibly out but not as on its way. It is also missing from the
    // two lists below, so it neither holds a slot nor may be scheduled again.
    expectHoldsFor(mayAlreadyBeOut, allScheduleStatuses, {S::posting, S::posted, S::uncertain}, "mayAlreadyBeOut");
    expectHoldsFor(holdsASlot, allScheduleStatuses, {S::queued, S::due}, "holdsASlot");
    // Shares no case with mayAlreadyBeOut or holdsASlot. Skipped is the one status for which all
    // four rules are false.
    expectHoldsFor(isReadyToSchedule, allScheduleStatuses, {S::ready, S::failed, S::removed, S::manual},
                   "isReadyToSchedule");
}

TEST(RecordStates, PublicationStatusWordsAndRules)
{
    using P = PublicationStatus;
    expectRawValues(allPublicationStatuses, {{P::queued, "queued"}, {P::publishing, "publishing"},
                                             {P::published, "published"}, {P::partial, "partial"},
                                             {P::failed, "failed"}, {P::uncertain, "uncertain"}});
    expectHoldsFor(blocksANewAttempt, allPublicationStatuses, {P::publishing, P::published, P::uncertain},
                   "blocksANewAttempt");
    // No status both blocks a new attempt and may be resumed; queued does neither.
    expectHoldsFor(mayBeResumed, allPublicationStatuses, {P::failed, P::partial}, "mayBeResumed");
}

TEST(RecordStates, LongFormStateWordsAndRules)
{
    using L = LongFormState;
    expectRawValues(allLongFormStates, {{L::draft, "draft"}, {L::syncing, "syncing"}, {L::synced, "synced"},
                                        {L::releasing, "releasing"}, {L::scheduled, "scheduled"},
                                        {L::publishing, "publishing"}, {L::published, "published"},
                                        {L::uncertain, "uncertain"}});
    expectHoldsFor(isEditable, allLongFormStates, {L::draft, L::synced}, "isEditable");
    // Syncing is what separates this rule from isEditable: the text is still unreleased, but it
    // cannot be edited until the sync is over.
    expectHoldsFor(isUnreleased, allLongFormStates, {L::draft, L::synced, L::syncing}, "isUnreleased");
    expectHoldsFor(awaitsTheService, allLongFormStates, {L::syncing, L::releasing}, "awaitsTheService");
}

TEST(RecordStates, IdeaAndInboxWordsAndRules)
{
    expectRawValues(allIdeaStages,
                    {{IdeaStage::draft, "draft"}, {IdeaStage::picked, "picked"}, {IdeaStage::skipped, "skipped"}});
    expectRawValues(allReplyStatuses, {{ReplyStatus::unread, "unread"}, {ReplyStatus::read, "read"},
                                       {ReplyStatus::archived, "archived"}, {ReplyStatus::drafted, "drafted"}});
    // Drafted is the one reply status left out.
    expectHoldsFor(isChosenByTheWriter, allReplyStatuses,
                   {ReplyStatus::unread, ReplyStatus::read, ReplyStatus::archived}, "isChosenByTheWriter");
    expectRawValues(allSuggestionStatuses, {{SuggestionStatus::pending, "pending"},
                                            {SuggestionStatus::accepted, "accepted"},
                                            {SuggestionStatus::dismissed, "dismissed"}});
}

TEST(RecordStates, SocialPlatformWordsAndRules)
{
    using S = SocialPlatform;
    expectRawValues(allSocialPlatforms, {{S::x, "x"}, {S::linkedin, "linkedin"}, {S::instagram, "instagram"},
                                         {S::reddit, "reddit"}, {S::tiktok, "tiktok"}});
    expectHoldsFor(handedToWriter, allSocialPlatforms, {S::instagram, S::reddit}, "handedToWriter");
    // Independent of handedToWriter: Instagram satisfies both rules, TikTok neither.
    expectHoldsFor(uploadsMP4Video, allSocialPlatforms, {S::x, S::linkedin, S::instagram}, "uploadsMP4Video");
    // No word at all is X's; any other word, a platform or not, is not.
    const std::map<QString, bool> xOrMissing{{"x", true},          {"", true},          {"X", false},
                                             {" x", false},        {"linkedin", false}, {"youtube", false},
                                             {"x-article", false}};
    // Takes the raw word, not the optional case, because fromRaw answers nullopt for "" and
    // "youtube" alike, while here the first must be true and the second false.
    for (const auto& [word, expected] : xOrMissing)
        EXPECT_EQ(isXOrMissing(word), expected) << qPrintable(word);
}

TEST(RecordStates, PostFormatWordsAndRules)
{
    using F = PostFormat;
    using S = SocialPlatform;
    expectRawValues(allPostFormats, {{F::post, "post"}, {F::image, "image"}, {F::video, "video"},
                                     {F::followup, "followup"}, {F::thread, "thread"}, {F::reply, "reply"}});
    expectHoldsFor(isThreadLike, allPostFormats, {F::followup, F::thread}, "isThreadLike");
    // Reply belongs to X alone without being thread-like, so the two rules cannot stand in for
    // each other.
    expectHoldsFor(isXOnly, allPostFormats, {F::followup, F::thread, F::reply}, "isXOnly");

    // The lists are compared as QLists, so the order of the formats is checked as well as their
    // presence. An empty optional is a valid key and sorts before the platforms.
    const std::map<std::optional<S>, QList<F>> offered{
        {S::x, {F::post, F::followup, F::thread, F::image, F::reply}},
        {S::linkedin, {F::post}},
        {S::instagram, {F::image, F::video}},
        {S::reddit, {F::post, F::image}},
        {S::tiktok, {F::image, F::video}},
        {std::nullopt, {F::post}},
    };
    for (const auto& [platform, formats] : offered) {
        const QString name = platform ? rawValue(*platform) : QStringLiteral("no platform");
        EXPECT_EQ(formatsOffered(platform), formats) << qPrintable(name);
        // Walks what the function returns, not the table above, so an X-only format offered
        // elsewhere is reported even if the table were changed to match. With no platform the
        // comparison with S::x is false, and the format must not be X-only.
        for (F format : formatsOffered(platform))
            EXPECT_TRUE(platform == S::x || !isXOnly(format)) << qPrintable(name) << " offers an X format";
    }
}
