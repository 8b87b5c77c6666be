// Keys and clicks go to the control under test through QTest: its own handling of them is the point.
#include "design/controls/StudioRevisionRequestRow.h"
#include "design/writing/StudioWritingAssistant.h"
#include "design/writing/StudioWritingComposer.h"
#include "design/writing/StudioWritingRequest.h"

#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QCoro/QCoroTimer>

#include "WritingRequestFixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quillmere;
using Origin = StudioWritingComposer::Origin;

namespace {

// Stands in for whatever saves requests: it records each text, or fails with the given message.
// The function from submit() keeps a pointer to this object, so the tests declare the store before
// the panel and it outlives it.
struct Store {
    QStringList received;
    std::optional<std::string> failure;
    StudioWritingAssistant::Submit submit()
    {
        // The body never suspends, and a QCoro task starts running as soon as it is called, so a
        // request is already recorded or refused when the click that sent it returns. The tests
        // that use this store therefore check straight after clicking.
        return [this](QString text) -> QCoro::Task<void> {
            // Read on each call, so a failure set after submit() was handed out still counts.
            if (failure)
                throw std::runtime_error(*failure);
            received << text;
            // Makes the lambda a coroutine. The throw above therefore ends up in the returned task
            // and reaches whoever awaits it, instead of escaping from the call.
            co_return;
        };
    }
};

// Types as a person would, key by key, whereas setPlainText elsewhere replaces the whole prompt at
// once.
void type(StudioWritingAssistant& panel, const QString& text)
{
    panel.promptField()->setFocus();
    QTest::keyClicks(panel.promptField(), text);
}

} // namespace

TEST(StudioWritingAssistant, ComposerSendsATrimmedRequestAndCloses)
{
    Store store;
    StudioWritingAssistant panel;
    panel.setSubmit(store.submit());
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_TRUE(panel.addButton()->isVisible());
    EXPECT_FALSE(panel.promptField()->isVisible());
    // The explanation is looked for among all the panel's labels, since only its wording matters
    // here and not which label holds it.
    QStringList texts;
    for (const QLabel* label : panel.findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("Your computer applies the request using its writing connection. Every change is kept "
                               "in revision history."));

    panel.addButton()->click();
    EXPECT_TRUE(panel.promptField()->isVisible());
    EXPECT_EQ(panel.promptField()->objectName(), "writing.prompt");
    // Two spaces count as 2 in the counter but are not text to send, so the button stays disabled.
    type(panel, "  ");
    EXPECT_FALSE(panel.sendButton()->isEnabled());
    EXPECT_EQ(panel.counterLabel()->text(), "2/1,000");
    // Replaces the two spaces. The blank lines at both ends are dropped on sending, so the store
    // receives just "Keep the links."
    panel.promptField()->setPlainText("\n\nKeep the links.\n");
    EXPECT_TRUE(panel.sendButton()->isEnabled());
    panel.sendButton()->click();
    EXPECT_EQ(store.received, QStringList{"Keep the links."});
    EXPECT_FALSE(panel.promptField()->isVisible());
    EXPECT_TRUE(panel.composer().prompt.isEmpty());
    EXPECT_TRUE(panel.statusLabel()->isVisible());
    EXPECT_EQ(panel.statusLabel()->text(), "Request saved. Your computer will apply it while Quillmere is open.");

    // The status stays until the reply changes: the panel started without one, so the first
    // reply to arrive is a change.
    panel.setReply(std::nullopt);
    // Going from no reply to no reply is no change, so the saved message stays until real text
    // arrives.
    EXPECT_TRUE(panel.statusLabel()->isVisible());
    panel.setReply(QString("Revised the opening."));
    EXPECT_FALSE(panel.statusLabel()->isVisible());
    EXPECT_EQ(panel.replyLabel()->text(), "Revised the opening.");

    // The same reply again is no change.
    panel.addButton()->click();
    panel.promptField()->setPlainText("Shorter title.");
    // The second request puts the saved message back, and repeating the reply already shown must
    // not clear it.
    panel.sendButton()->click();
    panel.setReply(QString("Revised the opening."));
    EXPECT_TRUE(panel.statusLabel()->isVisible());
}

TEST(StudioWritingAssistant, ComposerFieldAndItsRowAreTwelveApart)
{
    StudioWritingAssistant panel;
    panel.resize(420, 500);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    panel.addButton()->click();
    // Lets the layout settle after the composer opens; positions read before that could be stale.
    QApplication::processEvents();
    QWidget* field = panel.promptField()->parentWidget(); // the prompt's card
    const int fieldBottom = field->mapTo(&panel, QPoint(0, field->height())).y();
    // The counter and the button may differ in height, so the row starts at whichever reaches
    // higher. A card ending at 200 needs a row starting at 212.
    const int rowTop = std::min(panel.counterLabel()->mapTo(&panel, QPoint(0, 0)).y(),
                                panel.sendButton()->mapTo(&panel, QPoint(0, 0)).y());
    EXPECT_EQ(rowTop - fieldBottom, 12);
}

// The limit includes its last value: 1000 units may be sent, 1001 may not. Text over the limit is
// kept and counted, not cut, so the counter can show by how much it is over.
TEST(StudioWritingAssistant, PromptLongerThanAThousandUnitsCannotBeSent)
{
    StudioWritingAssistant panel;
    panel.addButton()->click();
    panel.promptField()->setPlainText(QString(1000, 'a'));
    EXPECT_TRUE(panel.sendButton()->isEnabled());
    panel.promptField()->setPlainText(QString(1001, 'a'));
    EXPECT_FALSE(panel.sendButton()->isEnabled());
    EXPECT_EQ(panel.counterLabel()->text(), "1001/1,000");
}

// A quick request goes out beside the prompt, not through it. It must neither send the half-typed
// text nor clear it, and the open composer must still be able to send that text afterwards.
TEST(StudioWritingAssistant, QuickRequestKeepsATypedUnsentRequest)
{
    Store store;
    StudioWritingAssistant panel;
    panel.setSubmit(store.submit());
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    panel.addButton()->click();
    type(panel, "Cut the second paragraph");
    panel.summarizeButton()->click();
    EXPECT_EQ(store.received, QStringList{StudioWritingComposer::summarizeRequest});
    EXPECT_TRUE(panel.promptField()->isVisible());
    EXPECT_EQ(panel.promptField()->toPlainText(), "Cut the second paragraph");
    EXPECT_EQ(panel.statusLabel()->text(), "Request saved. Your computer will apply it while Quillmere is open.");

    panel.sendButton()->click();
    EXPECT_EQ(store.received.last(), "Cut the second paragraph");
    EXPECT_FALSE(panel.promptField()->isVisible());
}

TEST(StudioWritingAssistant, TextTypedWhileARequestIsBeingSavedStays)
{
    QStringList received;
    StudioWritingAssistant panel;
    // The captured list is reached through the lambda object after the wait, so that object has to
    // live until the request finishes.
    panel.setSubmit([&received](QString text) -> QCoro::Task<void> {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(30);
        // Suspends for about 30 ms, which gives the test time to change the prompt between the
        // click and the end of the save.
        co_await timer;
        received << text;
    });
    panel.addButton()->click();
    panel.promptField()->setPlainText("First thought");
    panel.sendButton()->click();
    // The prompt no longer equals what was sent, so a successful finish must leave it alone.
    panel.promptField()->setPlainText("First thought, and a second one");
    // The message appears when the request finishes, so waiting for it means the clearing step, if
    // there were one, has already run.
    ASSERT_TRUE(test::waitUntil([&] { return panel.composer().message.has_value(); }));
    EXPECT_EQ(received, QStringList{"First thought"});
    EXPECT_EQ(panel.promptField()->toPlainText(), "First thought, and a second one");
    EXPECT_TRUE(panel.composer().composing);
}

TEST(StudioWritingAssistant, FailedSendKeepsTheComposerAndShowsWhy)
{
    Store store;
    store.failure = "The draft is in Trash. Restore it first.";
    StudioWritingAssistant panel;
    panel.setSubmit(store.submit());
    panel.addButton()->click();
    panel.promptField()->setPlainText("Shorter");
    // Calls send directly and awaits it, so the failure has been dealt with before the checks. The
    // error's own text becomes the status.
    test::await(panel.send(panel.composer().prompt, Origin::Prompt));
    EXPECT_EQ(panel.composer().prompt, "Shorter");
    EXPECT_TRUE(panel.composer().composing);
    EXPECT_EQ(panel.statusLabel()->text(), "The draft is in Trash. Restore it first.");

    // Cancelling only closes the composer, so opening it again brings back the same unsent text.
    panel.cancelButton()->click();
    EXPECT_FALSE(panel.composer().composing);
    panel.addButton()->click();
    EXPECT_EQ(panel.promptField()->toPlainText(), "Shorter");

    panel.setError(QString("No writing agent is connected."));
    // The panel is never shown in this test, and isVisible is false for any child of a hidden
    // window. isHidden reads the label's own state instead.
    EXPECT_FALSE(panel.errorLabel()->isHidden());
    EXPECT_EQ(panel.errorLabel()->objectName(), "writing.error");
}

TEST(StudioWritingAssistant, AgentTitlesAndMarks)
{
    struct Case { const char* agent; const char* title; const char* icon; };
    // Names are matched exactly, capitals included: "claude" is known and "Claude" is not. An
    // unknown name gets the title "your agent" and comes back unchanged as its icon name. Two
    // names may share a mark and still differ in title, as "codex" and "openai" do.
    const Case cases[] = {
        {"claude", "Claude", "claude-mark"}, {"anthropic", "Claude", "claude-mark"},
        {"codex", "Codex", "openai-mark"},   {"openai", "OpenAI", "openai-mark"},
        {"gemini", "Gemini", "gemini"},      {"antigravity", "Gemini", "gemini"},
        {"Claude", "your agent", "Claude"},  {"../../etc/passwd", "your agent", "../../etc/passwd"},
    };
    StudioWritingAssistant panel;
    for (const auto& c : cases) {
        EXPECT_EQ(StudioWritingAssistant::agentTitle(c.agent), c.title) << c.agent;
        EXPECT_EQ(StudioWritingAssistant::agentIcon(c.agent), c.icon) << c.agent;
        panel.setAgent(c.agent);
        EXPECT_EQ(panel.headerTitle(), QString("Ask ") + c.title);
    }
}

TEST(StudioWritingAssistant, RequestListStopsGrowingAt160)
{
    StudioWritingAssistant panel;
    // With no requests the list takes no room at all.
    EXPECT_TRUE(panel.requestList()->isHidden());
    QList<StudioWritingRequest> requests;
    // Twelve rows are more than the cap can show, so the list stops at 160 and keeps every row for
    // scrolling.
    for (int i = 0; i < 12; ++i)
        requests << test::companionRequest(QString("r%1").arg(i), "Tighten it", std::nullopt, "pending");
    panel.setRequests(requests);
    EXPECT_FALSE(panel.requestList()->isHidden());
    EXPECT_EQ(panel.requestList()->height(), 160);
    EXPECT_EQ(panel.rows().size(), 12);
    panel.setRequests(requests.mid(0, 1));
    // The cap itself shrinks for a single row; otherwise the list could stretch to 160 with blank
    // space below.
    EXPECT_LT(panel.requestList()->maximumHeight(), 160);

    // A withdrawal error under the one row grows the list with it.
    auto withdrawable = requests.first();
    // Replaces the withdrawal with one that fails, which is what puts an error line under the row.
    withdrawable.withdraw = []() -> QCoro::Task<void> {
        throw std::runtime_error("The request was already applied.");
        co_return;
    };
    panel.setRequests({withdrawable});
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Measured only once the panel is on screen, so both heights come from a real layout.
    const int before = panel.requestList()->height();
    panel.rows().first()->withdrawButton()->click();
    EXPECT_TRUE(panel.rows().first()->withdrawalError());
    EXPECT_GT(panel.requestList()->height(), before);
    EXPECT_LE(panel.requestList()->height(), 160);
}

TEST(StudioRevisionRequestRow, StateDateAndWithdraw)
{
    auto acted = test::companionRequest("a1", "Tighten", QString("2027-01-18T10:00:00Z"), "actedOn");
    StudioRevisionRequestRow actedRow(acted);
    // The state label is no QLabel here and shows no words, so the state is read from its
    // accessible name.
    EXPECT_FALSE(qobject_cast<QLabel*>(actedRow.stateLabel())); // the check-mark label
    EXPECT_EQ(actedRow.stateLabel()->accessibleName(), "Acted on");
    ASSERT_TRUE(actedRow.dateLabel());
    // A request without a withdraw function gets no button.
    EXPECT_FALSE(actedRow.withdrawButton());

    // A date that cannot be parsed gives no date label, rather than showing the raw text.
    auto pending = test::companionRequest("p1", "Shorter", QString("last Tuesday"), "pending");
    // Captured by reference, so the same row can fail on the first click and succeed on the
    // second.
    bool fail = true;
    int calls = 0;
    pending.withdraw = [&]() -> QCoro::Task<void> {
        ++calls;
        if (fail)
            throw std::runtime_error("The request was already applied.");
        co_return;
    };
    // Built after withdraw is set, because the row offers its button only when there is something
    // to call.
    StudioRevisionRequestRow row(pending);
    EXPECT_EQ(qobject_cast<QLabel*>(row.stateLabel())->text(), "Waiting for your computer to revise");
    EXPECT_FALSE(row.dateLabel());
    ASSERT_TRUE(row.withdrawButton());
    EXPECT_EQ(row.withdrawButton()->objectName(), "revision.withdraw.p1");
    EXPECT_EQ(row.withdrawButton()->accessibleName(), "Withdraw revision request: Shorter");
    EXPECT_GE(row.withdrawButton()->sizeHint().height(), 44);

    row.withdrawButton()->click();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(row.withdrawalError(), "The request was already applied.");
    EXPECT_FALSE(row.errorLabel()->isHidden());
    fail = false;
    // A successful retry clears the error left by the first click and hides its label again.
    row.withdrawButton()->click();
    EXPECT_FALSE(row.withdrawalError());
    EXPECT_TRUE(row.errorLabel()->isHidden());
}

TEST(StudioWritingAssistant, RequestListIsAsTallAsItsWrappedRows)
{
    StudioWritingAssistant panel;
    panel.resize(420, 600);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Three repeats make the text too long for one line at either width, so the height depends on
    // wrapping.
    const QString request = QString("Tighten the opening paragraph and keep every source link in place. ").repeated(3);
    panel.setRequests({test::companionRequest("r1", request, std::nullopt, "pending")});
    QApplication::processEvents();
    // One card, with no blank space under it and nothing to scroll.
    const QWidget* card = panel.rows().first()->parentWidget();
    EXPECT_EQ(panel.requestList()->height(), card->height());
    EXPECT_EQ(panel.requestList()->verticalScrollBar()->maximum(), 0);

    // Narrower, the text wraps onto more lines and the list grows with it.
    const int wide = panel.requestList()->height();
    // Fewer characters fit on a line at 300, so the same text needs more height.
    panel.resize(300, 600);
    QApplication::processEvents();
    EXPECT_GT(panel.requestList()->height(), wide);
    // Below the cap the list equals the card; past it, it stops. A card of 130 gives 130 and one
    // of 180 gives 160.
    EXPECT_EQ(panel.requestList()->height(), std::min(160, card->height()));
}
