// One raw-value table per enumeration: rawValue and fromRaw read the same table, so every case
// round-trips and nothing else is accepted.

#include "base/RawValues.h"
#include "model/CompanionLibraryChange.h"
#include "model/CompanionLibraryItem.h"
#include "model/CompanionSchedule.h"
#include "model/SocialPlatform.h"
#include "model/XThreadText.h"
#include "workspace/WorkspaceRecord.h"
#include "providers/StudioChatAgent.h"

#include <gtest/gtest.h>

#include <set>

namespace quillmere {

// Has three cases but only two rows in the table below: quince is the case that exists in the type
// and has no raw value.
enum class Fruit { apple, pear, quince };

// The specialization has to stand before the first use of rawValue or fromRaw with Fruit. The text
// for pear differs from the case's name, so a lookup by name would show up as a failure.
template <> struct RawValueTable<Fruit> {
    static constexpr RawValue<Fruit> values[]{{Fruit::apple, u"apple"}, {Fruit::pear, u"pear-tree"}};
};

namespace {

TEST(RawValues, ReadAndWrittenFromOneTable)
{
    EXPECT_EQ(rawValue(Fruit::apple), QStringLiteral("apple"));
    EXPECT_EQ(rawValue(Fruit::pear), QStringLiteral("pear-tree"));
    EXPECT_EQ(rawValue(Fruit::quince), QString()) << "a case without a raw value writes nothing";
    EXPECT_EQ(fromRaw<Fruit>(QStringLiteral("pear-tree")), Fruit::pear);
    // A match is exact: letter case, a trailing space and the bare case name all fail. The empty
    // string is refused too, although quince writes one, so reading never yields a case without a
    // row.
    for (const QString& unknown : {QString(), QStringLiteral("Apple"), QStringLiteral("pear"), QStringLiteral("apple ")})
        EXPECT_EQ(fromRaw<Fruit>(unknown), std::nullopt) << unknown.toStdString();
}

template <typename E> void expectRoundTrips()
{
    std::set<QString> seen;
    for (const RawValue<E>& entry : RawValueTable<E>::values) {
        const QString raw = rawValue(entry.value);
        EXPECT_FALSE(raw.isEmpty());
        EXPECT_TRUE(seen.insert(raw).second) << "raw values are unique: " << raw.toStdString();
        EXPECT_EQ(fromRaw<E>(raw), entry.value) << raw.toStdString();
        // The added exclamation mark keeps the text different even where upper-casing changes
        // nothing.
        EXPECT_EQ(fromRaw<E>(raw.toUpper() + u'!'), std::nullopt);
    }
}

TEST(RawValues, EveryTableRoundTrips)
{
    expectRoundTrips<SocialPlatform>();
    expectRoundTrips<XPostStyle>();
    expectRoundTrips<DraftMediaKind>();
    expectRoundTrips<StudioChatAgent>();
    expectRoundTrips<CompanionPost::State>();
    expectRoundTrips<CompanionContentOperation>();
    expectRoundTrips<CompanionLibraryRevisionRequest::State>();
    expectRoundTrips<CompanionLibraryItem::Kind>();
    expectRoundTrips<CompanionLibraryItem::Attachment>();
    expectRoundTrips<CompanionLibraryChange::Action>();
    // The round trip visits just the rows that exist, so a platform without a row would go
    // unnoticed; comparing the counts catches it.
    EXPECT_EQ(std::size(RawValueTable<SocialPlatform>::values), allSocialPlatforms.size());
    EXPECT_EQ(rawValue(StudioChatAgent::gemini), QStringLiteral("antigravity"));
}

} // namespace
} // namespace quillmere
