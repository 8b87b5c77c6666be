/*
 * Drives the composer's state by hand, without a panel or a real send, and then checks how
 * requests present their state and dates. A send is played out by opening the composer, setting
 * the prompt and calling finished with the origin, the text that was sent and an optional error.
 * Whether the prompt is cleared depends on those three values together with what the prompt holds
 * at that moment.
 */
#include "design/writing/StudioWritingComposer.h"
#include "design/writing/StudioWritingRequest.h"

#include "WritingRequestFixture.h"

#include <gtest/gtest.h>

using namespace quillmere;
using Origin = StudioWritingComposer::Origin;

TEST(StudioWritingComposer, SendIsAllowedForOneToAThousandUnitsOfRealText)
{
    StudioWritingComposer composer;
    struct Case { QString prompt; bool sendable; QString counter; };
    // The counter uses the raw length while sending needs something other than white space. The
    // second case is a space, a line feed, a tab, a line feed and a space, which counts as 5 and
    // still cannot be sent.
    const Case cases[] = {
        {"", false, "0/1,000"},
        {" \n\t\n ", false, "5/1,000"},
        {QString(1000, QLatin1Char('a')), true, "1000/1,000"},
        {QString(1001, QLatin1Char('a')), false, "1001/1,000"},
        {QString::fromUtf8("\xF0\x9F\x98\x80"), true, "2/1,000"}, // one emoji, two UTF-16 units
    };
    for (const auto& c : cases) {
        composer.prompt = c.prompt;
        EXPECT_EQ(composer.canSend(), c.sendable) << c.prompt.size();
        EXPECT_EQ(composer.counterText(), c.counter);
    }
    // Only the ends are trimmed; the space between the words stays.
    EXPECT_EQ(StudioWritingComposer::prepared("\n\n  tighten it \n"), "tighten it");
}

TEST(StudioWritingComposer, SendingThePromptClearsAndClosesTheComposer)
{
    StudioWritingComposer composer;
    composer.open();
    composer.prompt = "Shorter opening";
    // The text sent equals the prompt, so nothing typed would be lost by clearing it.
    composer.finished(Origin::Prompt, "Shorter opening", std::nullopt);
    EXPECT_TRUE(composer.prompt.isEmpty());
    EXPECT_FALSE(composer.composing);
    EXPECT_EQ(composer.message, StudioWritingComposer::savedMessage);
    // A changed reply makes the saved message out of date, so it goes.
    composer.replyChanged();
    EXPECT_FALSE(composer.message);
}

TEST(StudioWritingComposer, AFailedSendKeepsTheTypedRequest)
{
    StudioWritingComposer composer;
    composer.open();
    composer.prompt = "Shorter opening";
    // With an error the message is the error's own text, and both the prompt and the open state
    // survive for another try.
    composer.finished(Origin::Prompt, "Shorter opening", QString("The request could not be saved."));
    EXPECT_EQ(composer.prompt, "Shorter opening");
    EXPECT_TRUE(composer.composing);
    EXPECT_EQ(composer.message, "The request could not be saved.");
}

TEST(StudioWritingComposer, QuickRequestLeavesATypedUnsentRequestAlone)
{
    StudioWritingComposer composer;
    composer.open();
    composer.prompt = "Keep the second link";
    // The prompt was not what was sent, so it stays, though the saved message still appears.
    composer.finished(Origin::Quick, StudioWritingComposer::summarizeRequest, std::nullopt);
    EXPECT_EQ(composer.prompt, "Keep the second link");
    EXPECT_TRUE(composer.composing);
    EXPECT_EQ(composer.message, StudioWritingComposer::savedMessage);

    // An open composer with nothing typed closes, as after any successful request.
    composer.prompt.clear();
    composer.finished(Origin::Quick, StudioWritingComposer::tightenRequest, std::nullopt);
    EXPECT_FALSE(composer.composing);
}

TEST(StudioWritingComposer, TextTypedWhileSendingIsKept)
{
    StudioWritingComposer composer;
    composer.open();
    composer.prompt = "First request, then more";
    // The prompt has grown since "First request" was sent. Clearing it would lose ", then more",
    // so the composer stays open with all of it.
    composer.finished(Origin::Prompt, "First request", std::nullopt);
    EXPECT_EQ(composer.prompt, "First request, then more");
    EXPECT_TRUE(composer.composing);
}

TEST(StudioWritingComposer, CancelKeepsThePrompt)
{
    StudioWritingComposer composer;
    composer.open();
    composer.prompt = "half written";
    // Cancelling closes without clearing, unlike a successful send of the prompt.
    composer.cancel();
    EXPECT_FALSE(composer.composing);
    composer.open();
    EXPECT_EQ(composer.prompt, "half written");
}

TEST(StudioWritingRequest, CompanionStatesAndDates)
{
    EXPECT_EQ(test::companionRequest("a", "t", std::nullopt, "pending").state, "Waiting for your computer to revise");
    EXPECT_EQ(test::companionRequest("a", "t", std::nullopt, "actedOn").state, "Acted on");
    EXPECT_EQ(test::companionRequest("a", "t", std::nullopt, "waitingForEditable").state, "Waiting for an editable item");
    EXPECT_EQ(test::companionRequest("a", "t", std::nullopt, "savedNote").state, "Saved note");
    const auto request = test::companionRequest("r1", "Tighten", QString("2027-01-18T10:00:00Z"), "actedOn");
    EXPECT_EQ(request.state, "Acted on");
    // An empty withdraw function means the request can no longer be taken back.
    EXPECT_FALSE(request.withdraw);

    const QDateTime expected(QDate(2027, 1, 18), QTime(10, 0), QTimeZone::utc());
    EXPECT_EQ(StudioWritingRequest::parseDate("2027-01-18T10:00:00Z"), expected);
    // 11:00 at one hour ahead of UTC is the same instant as 10:00 UTC.
    EXPECT_EQ(StudioWritingRequest::parseDate("2027-01-18T11:00:00+01:00"), expected);
    EXPECT_EQ(StudioWritingRequest::parseDate("2027-01-18T10:00:00.250Z"), expected.addMSecs(250));
    // Each of these lacks something required or is out of range: no text, no date, no time, a
    // space instead of the T, a month 13, and no zone.
    for (const char* bad : {"", "yesterday", "2027-01-18", "2027-01-18 10:00:00Z", "2027-13-01T10:00:00Z",
                            "2027-01-18T10:00:00"})
        EXPECT_FALSE(StudioWritingRequest::parseDate(QString::fromLatin1(bad))) << bad;

    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // New York is five hours behind UTC in January, so 10:00 becomes 5:00 AM. Locale and zone are
    // passed in, which keeps the machine's own settings out of the result.
    EXPECT_EQ(StudioWritingRequest::displayDate(expected, us, QTimeZone("America/New_York")), "Jan 18, 5:00 AM");
}
