// The settings page in the real window, offscreen over a real workspace: the section list, the
// requests that open a section, the posting hours, the idea refill and the appearance cards, driven
// with clicks and key presses; pictures of every section in every theme, and a keyboard-only walk.
#include "app/ui/WorkspaceWindow.h"
#include "ideas/ui/IdeaRefillSettings.h"
#include "ideas/ui/VaultSettings.h"
#include "ideas/ui/WorkSourceSettings.h"
#include "design/controls/SetupHelpLink.h"
#include "design/controls/StudioChoicePicker.h"
#include "design/controls/StudioLabeledChoice.h"
#include "design/controls/StudioScrollView.h"
#include "design/controls/StudioSegmentedControl.h"
#include "design/controls/StudioToggle.h"
#include "design/theme/SystemColorScheme.h"
#include "pages/SettingsRequest.h"
#include "providers/ui/ModelPreferences.h"
#include "providers/ui/ProviderKeyRow.h"
#include "scheduling/PostingPreferences.h"
#include "scheduling/ui/PostingHoursSettings.h"
#include "settings/ui/PersonalProfileSettings.h"
#include "settings/ui/QuillmereSupport.h"
#include "settings/ui/SettingsPage.h"
#include "settings/ui/SettingsSections.h"
#include "settings/ui/StudioThemeSettings.h"
#include "support/MenuClicks.h"
#include "support/PersonInput.h"
#include "support/ShownWindow.h"
#include "support/TestSupport.h"
#include "support/fakes/FakeServices.h"
#include "workspace/Workspace.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDialog>
#include <QFocusFrame>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <tuple>

namespace quillmere {
namespace {

using settings::SettingsPage;
namespace Sections = settings::SettingsSections;

class SettingsPageTest : public test::ShownWindowTest {
protected:
    void prepare(WorkspaceWindow& shown) override { shown.resize(1280, 720); }

    SettingsPage* page() const { return window->findChild<SettingsPage*>(); }
    void settle() const { test::settleEvents(); }
    // Presses a button with the mouse, as a person does.
    void press(QAbstractButton* button) const
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->objectName().toStdString();
        ASSERT_TRUE(test::clickOn(button));
        settle();
    }
    void pressNamed(const QString& name) const
    {
        QAbstractButton* shown = nullptr;
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>(name)) {
            if (button->isVisible())
                shown = button;
        }
        press(shown);
    }
    void openSettingsFromTheSidebar() const { pressNamed(QStringLiteral("page.Settings")); }
    void chooseSection(const QString& title) const { pressNamed(QStringLiteral("settings.section.") + title); }
    QStringList chosenRows() const
    {
        QStringList chosen;
        for (settings::SettingsSectionRow* row : page()->rows()) {
            if (row->isSelected())
                chosen << row->title();
        }
        return chosen;
    }
    template <typename W> W* inSection(const QString& name = {}) const
    {
        return page()->contentPane()->content()->findChild<W*>(name);
    }
};

// Picks the option labelled `label` on a titled choice, with a click on its segment or in its menu.
bool pick(StudioLabeledChoice* choice, const QString& label)
{
    if (!choice)
        return false;
    if (choice->showsButtons()) {
        for (QAbstractButton* segment : choice->segmentedControl()->segments()) {
            if (segment->text() == label) {
                if (::testing::AssertionResult clicked = test::clickOn(segment); !clicked) {
                    ADD_FAILURE() << clicked.message();
                    return false;
                }
                test::settleEvents();
                return true;
            }
        }
        return false;
    }
    return test::clickMenuItem(choice->picker()->opener(), label);
}

QStringList optionLabels(StudioLabeledChoice* choice, const std::function<QString(int)>& label)
{
    QStringList labels;
    const QVariantList options = choice->showsButtons() ? QVariantList() : choice->picker()->options();
    for (const QVariant& option : options)
        labels << label(option.toInt());
    if (choice->showsButtons()) {
        for (QAbstractButton* segment : choice->segmentedControl()->segments())
            labels << segment->text();
    }
    return labels;
}

// --- the page and its requests --------------------------------------------------------------------

TEST_F(SettingsPageTest, TheFirstOpeningShowsAppearanceChosenWithoutASectionHeading)
{
    openSettingsFromTheSidebar();
    ASSERT_EQ(window->page(), WorkspacePage::settings);
    EXPECT_EQ(page()->section(), Sections::appearance);
    EXPECT_EQ(chosenRows(), QStringList{Sections::appearance});
    EXPECT_FALSE(page()->sectionHeading()->isVisible());
    EXPECT_TRUE(inSection<QLabel>(QStringLiteral("appearance.heading"))->isVisible());
    // The list holds the ten sections in their order, each row a control of its own.
    QStringList titles;
    int lastY = -1;
    for (settings::SettingsSectionRow* row : page()->rows()) {
        titles << row->title();
        EXPECT_GT(row->y(), lastY);
        EXPECT_GE(row->height(), 32);
        lastY = row->y();
    }
    EXPECT_EQ(titles, (QStringList{"Appearance", "Voice & projects", "Ideas & sources", "Preferred schedules", "AI models",
                                   "AI agents", "API keys", "Connections", "Storage & backups", "Support"}));
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("settings.sections"))->accessibleName(), "Settings sections");
    // Assistive technology reads the chosen row as selected and the section's title as a heading.
    for (settings::SettingsSectionRow* row : page()->rows()) {
        QAccessibleInterface* readout = QAccessible::queryAccessibleInterface(row);
        ASSERT_NE(readout, nullptr);
        EXPECT_EQ(readout->text(QAccessible::Name), row->title());
        EXPECT_EQ(bool(readout->state().selected), row->title() == Sections::appearance) << row->title().toStdString();
    }
    chooseSection(Sections::support);
    QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(page()->sectionHeading());
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->role(), QAccessible::Heading);
    EXPECT_EQ(heading->text(QAccessible::Name), "Support");
    chooseSection(Sections::appearance);
    heading = QAccessible::queryAccessibleInterface(inSection<QLabel>(QStringLiteral("appearance.heading")));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->role(), QAccessible::Heading);
}

TEST_F(SettingsPageTest, TheResearchRequestForApiKeysShowsTheKeysSection)
{
    openSettingsSection(*window, Sections::apiKeys);
    settle();
    ASSERT_EQ(window->page(), WorkspacePage::settings);
    EXPECT_EQ(page()->section(), Sections::apiKeys);
    EXPECT_EQ(chosenRows(), QStringList{Sections::apiKeys});
    EXPECT_TRUE(page()->sectionHeading()->isVisible());
    EXPECT_EQ(page()->sectionHeading()->text(), "API keys");
    auto* help = inSection<SetupHelpLink>(QStringLiteral("settings.apiKeys.help"));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->text(), "API key setup and troubleshooting");
    EXPECT_TRUE(help->destination().toString().endsWith("#api-keys")) << help->destination().toString().toStdString();
    EXPECT_TRUE(inSection<QLabel>(QStringLiteral("settings.apiKeys.explanation"))->text().startsWith("OpenAI and Gemini keys"));
    // Five key rows, top to bottom in the providers' order.
    int lastY = -1;
    for (const char* provider : {"anthropic", "openai", "gemini", "apify", "x"}) {
        QWidget* row = inSection<QWidget>(QStringLiteral("settings.keyRow.") + provider);
        ASSERT_NE(row, nullptr) << provider;
        EXPECT_TRUE(row->isVisible()) << provider;
        const int y = row->mapTo(page(), QPoint()).y();
        EXPECT_GT(y, lastY) << provider;
        lastY = y;
    }
}

TEST_F(SettingsPageTest, ComingBackShowsTheWindowsSectionNotTheLastClicked)
{
    openSettingsFromTheSidebar();
    chooseSection(Sections::support);
    EXPECT_EQ(page()->section(), Sections::support);
    pressNamed(QStringLiteral("page.Workspace"));
    ASSERT_EQ(window->page(), WorkspacePage::workspace);
    openSettingsFromTheSidebar();
    EXPECT_EQ(page()->section(), Sections::appearance);
    EXPECT_EQ(chosenRows(), QStringList{Sections::appearance});

    // After a request, coming back shows the requested section; a click is never written back.
    openSettingsSection(*window, Sections::apiKeys);
    settle();
    chooseSection(Sections::connections);
    pressNamed(QStringLiteral("page.Workspace"));
    openSettingsFromTheSidebar();
    EXPECT_EQ(page()->section(), Sections::apiKeys);
    // Command-comma on the page keeps the section the writer chose, and so does the window going
    // to the tray and coming back.
    chooseSection(Sections::support);
    ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Comma, Qt::ControlModifier));
    settle();
    EXPECT_EQ(page()->section(), Sections::support);
    window->close();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ws->set(QStringLiteral("theme"), QStringLiteral("graphite"));
    settle();
    EXPECT_EQ(page()->section(), Sections::support);
}

TEST_F(SettingsPageTest, ARequestWhileThePageIsShownStartsItAfreshAtTheNewSection)
{
    openSettingsFromTheSidebar();
    chooseSection(Sections::preferredSchedules);
    openSettingsSection(*window, Sections::aiAgents);
    settle();
    EXPECT_EQ(page()->section(), Sections::aiAgents);
    EXPECT_NE(inSection<QWidget>(QStringLiteral("agentSettings")), nullptr);
}

TEST_F(SettingsPageTest, TheAgentChatsRequestClosesItsSheetEvenWhenTheWriterStaysPut)
{
    const auto openSheet = [this] {
        auto* sheet = new QDialog(window.get(), Qt::Sheet);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(sheet);
        auto* chat = new QPushButton(QStringLiteral("Set up access"));
        layout->addWidget(chat);
        sheet->open();
        settle();
        return QPointer<QPushButton>(chat);
    };
    // Unsaved changes: the guard asks, the writer keeps editing, the sheet is closed all the same.
    window->markDirty(true);
    QPointer<QPushButton> chat = openSheet();
    QPointer<QDialog> sheet = qobject_cast<QDialog*>(chat->window());
    openSettingsSectionClosingSheet(chat, *window, Sections::aiAgents);
    settle();
    EXPECT_TRUE(!sheet || !sheet->isVisible());
    ASSERT_NE(window->guardDialog(), nullptr);
    press(window->guardDialog()->findChild<QPushButton*>(QStringLiteral("unsavedChanges.keep")));
    EXPECT_EQ(window->page(), WorkspacePage::workspace);

    // Without them the move goes ahead, to "AI agents".
    window->markDirty(false);
    chat = openSheet();
    openSettingsSectionClosingSheet(chat, *window, Sections::aiAgents);
    settle();
    EXPECT_EQ(window->page(), WorkspacePage::settings);
    EXPECT_EQ(page()->section(), Sections::aiAgents);
    EXPECT_EQ(page()->sectionHeading()->text(), "AI agents");
}

TEST_F(SettingsPageTest, ATitleOutsideTheListShowsTheProfileUnderThatTitleWithNoRowChosen)
{
    openSettingsSection(*window, QStringLiteral("Writing voice"));
    settle();
    EXPECT_EQ(page()->sectionHeading()->text(), "Writing voice");
    EXPECT_TRUE(chosenRows().isEmpty());
    EXPECT_NE(inSection<settings::PersonalProfileSettings>(), nullptr);
    // "Voice & projects" shows its own heading above the same content.
    chooseSection(Sections::voiceAndProjects);
    EXPECT_EQ(page()->sectionHeading()->text(), "Voice & projects");
    EXPECT_TRUE(page()->sectionHeading()->isVisible());
    EXPECT_NE(inSection<settings::PersonalProfileSettings>(), nullptr);
}

TEST_F(SettingsPageTest, AChosenSectionStartsAtItsTop)
{
    openSettingsFromTheSidebar();
    chooseSection(Sections::preferredSchedules);
    QScrollBar* bar = page()->contentPane()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the five cards are taller than the pane";
    bar->setValue(bar->maximum());
    chooseSection(Sections::ideasAndSources);
    EXPECT_EQ(bar->value(), 0);
    chooseSection(Sections::preferredSchedules);
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(SettingsPageTest, EachBuiltSectionShowsItsOwnView)
{
    openSettingsFromTheSidebar();
    chooseSection(Sections::aiModels);
    EXPECT_NE(inSection<providers::ModelPreferences>(), nullptr);
    chooseSection(Sections::apiKeys);
    EXPECT_EQ(page()->contentPane()->findChildren<providers::ProviderKeyRow*>().size(), qsizetype(allProviderKeys.size()));
    chooseSection(Sections::support);
    EXPECT_NE(inSection<settings::QuillmereSupport>(), nullptr);
    chooseSection(Sections::ideasAndSources);
    EXPECT_NE(inSection<ideas::VaultSettings>(), nullptr);
    EXPECT_NE(inSection<ideas::WorkSourceSettings>(), nullptr);
    chooseSection(Sections::voiceAndProjects);
    EXPECT_NE(inSection<settings::PersonalProfileSettings>(), nullptr);
}

TEST_F(SettingsPageTest, TheStorageSectionHoldsTheBackupsHostingAndPhoneSyncGroups)
{
    openSettingsFromTheSidebar();
    // Media hosting, the backups and the phone sync each stand as their own group.
    chooseSection(Sections::storageAndBackups);
    EXPECT_EQ(inSection<QLabel>(QStringLiteral("settings.notBuilt.backups")), nullptr);
    ASSERT_NE(inSection<QWidget>(QStringLiteral("backup.controls")), nullptr);
    EXPECT_EQ(inSection<QLabel>(QStringLiteral("settings.notBuilt.mediaHosting")), nullptr);
    auto* hosting = inSection<QWidget>(QStringLiteral("settings.group.mediaHosting"));
    ASSERT_NE(hosting, nullptr);
    EXPECT_STREQ(hosting->metaObject()->className(), "quillmere::media::R2Settings");
    EXPECT_EQ(inSection<QLabel>(QStringLiteral("settings.notBuilt.companionSync")), nullptr);
    auto* phone = inSection<QWidget>(QStringLiteral("settings.group.companionSync"));
    ASSERT_NE(phone, nullptr);
    EXPECT_STREQ(phone->metaObject()->className(), "quillmere::companion::CompanionSyncSettings");
    chooseSection(Sections::connections);
    auto* help = inSection<SetupHelpLink>(QStringLiteral("settings.connections.help"));
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->destination().toString().endsWith("#connections"));
}

// --- posting hours ----------------------------------------------------------------------------------

class PostingHoursTest : public SettingsPageTest {
protected:
    void SetUp() override
    {
        SettingsPageTest::SetUp();
        openSettingsSection(*window, Sections::preferredSchedules);
        settle();
    }
    scheduling::PostingHoursCard* card(const QString& platform) const
    {
        auto* editor = inSection<scheduling::PreferredSchedules>();
        return editor ? editor->card(platform) : nullptr;
    }
    QJsonObject stored() const { return ws->settings().value(scheduling::postingWindowsKey).toObject(); }
    static QJsonObject entry(int first, int last, int minute)
    {
        return {{"firstHour", first}, {"lastHour", last}, {"minute", minute}};
    }
    static QString hour(int h) { return scheduling::postingHourLabel(h); }
    // What a card shows: first hour, last hour, minute.
    std::tuple<int, int, int> shown(const QString& platform) const
    {
        scheduling::PostingHoursCard* c = card(platform);
        return {c->firstHour()->selection().toInt(), c->lastHour()->selection().toInt(), c->minute()->selection().toInt()};
    }
};

TEST_F(PostingHoursTest, WithoutASettingEveryCardShowsNineToFiveChosenAutomatically)
{
    auto* editor = inSection<scheduling::PreferredSchedules>();
    ASSERT_NE(editor, nullptr);
    QStringList platforms;
    for (scheduling::PostingHoursCard* c : editor->cards())
        platforms << c->platform();
    EXPECT_EQ(platforms, (QStringList{"x", "linkedin", "instagram", "reddit", "tiktok"}));
    for (const QString& platform : platforms)
        EXPECT_EQ(shown(platform), std::make_tuple(9, 17, -1)) << platform.toStdString();
    QStringList expected;
    for (int h = 9; h <= 23; ++h)
        expected << hour(h);
    EXPECT_EQ(optionLabels(card("x")->lastHour(), hour), expected);
    EXPECT_EQ(optionLabels(card("x")->firstHour(), hour).size(), 24);
    EXPECT_EQ(card("x")->minute()->picker()->options().size(), 61);
    EXPECT_TRUE(ws->settings().value(scheduling::postingWindowsKey).isUndefined()) << "showing writes nothing";
}

TEST_F(PostingHoursTest, StoredValuesShowOrderedAndClamped)
{
    ws->set(scheduling::postingWindowsKey,
            QJsonObject{{"x", QJsonObject{{"firstHour", 20}, {"lastHour", 8}}},
                        {"linkedin", QJsonObject{{"firstHour", 30}, {"lastHour", 40}, {"minute", 75}}},
                        {"reddit", QJsonObject{{"firstHour", 12}, {"lastHour", 14}, {"minute", 5}}}});
    settle();
    EXPECT_EQ(shown("x"), std::make_tuple(20, 20, -1));
    EXPECT_EQ(shown("linkedin"), std::make_tuple(23, 23, -1));
    EXPECT_EQ(shown("reddit"), std::make_tuple(12, 14, 5));
    QStringList noon;
    for (int h = 12; h <= 23; ++h)
        noon << hour(h);
    EXPECT_EQ(optionLabels(card("reddit")->lastHour(), hour), noon);
}

TEST_F(PostingHoursTest, ChoosingHoursKeepsTheWindowOrderedAndTouchesNoOtherPlatform)
{
    ws->set(scheduling::postingWindowsKey, QJsonObject{{"linkedin", entry(6, 8, 15)}, {"x", entry(9, 17, 30)}});
    settle();
    // A first hour after the last moves the last hour up to it; the minute stays.
    ASSERT_TRUE(pick(card("x")->firstHour(), hour(19)));
    EXPECT_EQ(stored().value("x").toObject(), entry(19, 19, 30));
    EXPECT_EQ(shown("x"), std::make_tuple(19, 19, 30));
    // An earlier first hour leaves the last hour where it was.
    ASSERT_TRUE(pick(card("x")->firstHour(), hour(6)));
    EXPECT_EQ(stored().value("x").toObject(), entry(6, 19, 30));
    ASSERT_TRUE(pick(card("x")->lastHour(), hour(11)));
    EXPECT_EQ(stored().value("x").toObject(), entry(6, 11, 30));
    EXPECT_EQ(stored().value("linkedin").toObject(), entry(6, 8, 15));
    EXPECT_EQ(stored().size(), 2);
}

TEST_F(PostingHoursTest, TheMinuteIsChosenOrLeftToTheScheduler)
{
    ASSERT_TRUE(pick(card("tiktok")->minute(), ":00"));
    EXPECT_EQ(stored(), (QJsonObject{{"tiktok", entry(9, 17, 0)}}));
    EXPECT_EQ(card("tiktok")->minute()->picker()->selection().toInt(), 0);
    EXPECT_EQ(scheduling::postingMinuteLabel(0), ":00");
    EXPECT_EQ(scheduling::postingMinuteLabel(5), ":05");
    ASSERT_TRUE(pick(card("tiktok")->minute(), "Choose automatically"));
    EXPECT_EQ(stored(), (QJsonObject{{"tiktok", entry(9, 17, -1)}}));
}

TEST_F(PostingHoursTest, AMalformedSettingShowsDefaultsAndTheFirstChangeKeepsOnlyThatPlatform)
{
    ws->set(scheduling::postingWindowsKey, QJsonObject{{"x", "mornings"}, {"linkedin", entry(6, 8, 15)}});
    settle();
    EXPECT_EQ(shown("linkedin"), std::make_tuple(9, 17, -1));
    ASSERT_TRUE(pick(card("instagram")->lastHour(), hour(20)));
    EXPECT_EQ(stored(), (QJsonObject{{"instagram", entry(9, 20, -1)}}));
}

TEST_F(PostingHoursTest, AFailedWriteShowsTheErrorAndTheStoredValue)
{
    ws->set(scheduling::postingWindowsKey, QJsonObject{{"x", entry(7, 9, 0)}});
    settle();
    ws->database()->execute("PRAGMA query_only = ON");
    ASSERT_TRUE(pick(card("x")->firstHour(), hour(12)));
    ASSERT_TRUE(ws->error().has_value());
    EXPECT_TRUE(ws->error()->contains("read-only")) << ws->error()->toStdString();
    EXPECT_EQ(stored().value("x").toObject(), entry(7, 9, 0));
    EXPECT_EQ(shown("x"), std::make_tuple(7, 9, 0));
}

// --- idea refill ------------------------------------------------------------------------------------

TEST_F(SettingsPageTest, IdeaRefillShowsTheStoredValuesAndWritesEachChoice)
{
    ws->set(QStringLiteral("ideaQueueTarget"), 25);
    ws->set(QStringLiteral("ideaQueueAutomatic"), QStringLiteral("yes"));
    openSettingsSection(*window, Sections::ideasAndSources);
    settle();
    auto* refill = inSection<ideas::IdeaRefillSettings>();
    ASSERT_NE(refill, nullptr);
    // The group comes first in the section.
    auto* vault = inSection<ideas::VaultSettings>();
    ASSERT_NE(vault, nullptr);
    EXPECT_LT(refill->mapTo(page(), QPoint()).y(), vault->mapTo(page(), QPoint()).y());
    EXPECT_EQ(refill->target()->selection().toInt(), 20);
    EXPECT_FALSE(refill->automatic()->isChecked());

    press(refill->automatic());
    EXPECT_EQ(ws->settings().value("ideaQueueAutomatic"), QJsonValue(true));
    EXPECT_TRUE(refill->automatic()->isChecked());
    ASSERT_TRUE(pick(refill->target(), QLocale().toString(30)));
    EXPECT_EQ(ws->settings().value("ideaQueueTarget"), QJsonValue(30));
    EXPECT_EQ(refill->target()->selection().toInt(), 30);
    press(refill->automatic());
    EXPECT_EQ(ws->settings().value("ideaQueueAutomatic"), QJsonValue(false));

    ws->database()->execute("PRAGMA query_only = ON");
    press(refill->automatic());
    ASSERT_TRUE(ws->error().has_value());
    EXPECT_FALSE(refill->automatic()->isChecked());
    EXPECT_EQ(ws->settings().value("ideaQueueAutomatic"), QJsonValue(false));
}

// --- appearance -------------------------------------------------------------------------------------

class AppearanceTest : public SettingsPageTest {
protected:
    void SetUp() override
    {
        SettingsPageTest::SetUp();
        openSettingsFromTheSidebar();
    }
    settings::StudioThemeSettings* view() const { return inSection<settings::StudioThemeSettings>(); }
    settings::ThemeCard* card(StudioTheme theme) const { return view()->card(theme); }
    QList<StudioTheme> chosenCards() const
    {
        QList<StudioTheme> chosen;
        for (StudioTheme theme : {StudioTheme::graphite, StudioTheme::paper, StudioTheme::light}) {
            if (card(theme)->isChosen())
                chosen << theme;
        }
        return chosen;
    }
    // Counts the writes of the setting.
    int themeWrites = 0;
    void countWrites()
    {
        QObject::connect(ws.get(), &Workspace::settingsChanged, ws.get(), [this] { ++themeWrites; });
    }
};

TEST_F(AppearanceTest, WithoutASettingWarmPaperIsChosenAndChoosingItWritesNothing)
{
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(chosenCards(), QList<StudioTheme>{StudioTheme::paper});
    EXPECT_FALSE(view()->followSystem()->isChecked());
    countWrites();
    press(card(StudioTheme::paper));
    EXPECT_EQ(themeWrites, 0);
    EXPECT_TRUE(ws->settings().value("theme").isUndefined());
    // The cards stand in their order.
    EXPECT_LT(card(StudioTheme::graphite)->x(), card(StudioTheme::paper)->x());
    EXPECT_LT(card(StudioTheme::paper)->x(), card(StudioTheme::light)->x());
}

TEST_F(AppearanceTest, AStoredValueNamingNoThemeCountsAsWarmPaperAndIsKept)
{
    ws->set("theme", "sepia");
    settle();
    EXPECT_EQ(chosenCards(), QList<StudioTheme>{StudioTheme::paper});
    press(card(StudioTheme::paper));
    EXPECT_EQ(ws->settings().value("theme"), QJsonValue("sepia"));
}

TEST_F(AppearanceTest, CardsAndTheSwitchWriteTheThemeAndTheWindowFollows)
{
    press(card(StudioTheme::graphite));
    EXPECT_EQ(ws->settings().value("theme"), QJsonValue("graphite"));
    settle();
    EXPECT_EQ(window->studioPalette().theme, StudioTheme::graphite);
    EXPECT_EQ(chosenCards(), QList<StudioTheme>{StudioTheme::graphite});
    // Choosing the chosen card again writes nothing, and it stays chosen for assistive technology.
    countWrites();
    press(card(StudioTheme::graphite));
    EXPECT_EQ(themeWrites, 0);
    EXPECT_TRUE(card(StudioTheme::graphite)->isChecked());
    EXPECT_FALSE(card(StudioTheme::paper)->isChecked());

    press(view()->followSystem());
    EXPECT_EQ(ws->settings().value("theme"), QJsonValue("system"));
    EXPECT_EQ(chosenCards(), QList<StudioTheme>{resolve(StudioTheme::system, SystemColorScheme::shared().scheme())})
        << "the card in use is marked";
    EXPECT_TRUE(view()->followSystem()->isChecked());

    // The desktop portal says dark, then light: the window follows it.
    const auto portalSays = [](uint scheme) {
        QDBusMessage message = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                          QStringLiteral("org.freedesktop.portal.Settings"),
                                                          QStringLiteral("SettingChanged"));
        message << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
                << QVariant::fromValue(QDBusVariant(scheme));
        SystemColorScheme::shared().onSettingChanged(message);
        test::settleEvents();
    };
    portalSays(1);
    EXPECT_EQ(window->studioPalette().theme, StudioTheme::graphite);
    EXPECT_EQ(chosenCards(), QList<StudioTheme>{StudioTheme::graphite});
    portalSays(2);
    EXPECT_EQ(window->studioPalette().theme, StudioTheme::light);
    EXPECT_EQ(chosenCards(), QList<StudioTheme>{StudioTheme::light});
    portalSays(1);

    // Leaving the system's appearance chooses Native Light, whatever the system gave.
    press(view()->followSystem());
    EXPECT_EQ(ws->settings().value("theme"), QJsonValue("native-light"));
    EXPECT_EQ(chosenCards(), QList<StudioTheme>{StudioTheme::light});
    EXPECT_FALSE(view()->followSystem()->isChecked());
    EXPECT_EQ(window->studioPalette().theme, StudioTheme::light);
    portalSays(2);
}

TEST_F(AppearanceTest, AFailedWriteShowsTheErrorAndKeepsTheStoredTheme)
{
    ws->database()->execute("CREATE TEMP TRIGGER refuseInsert BEFORE INSERT ON main.settings "
                            "BEGIN SELECT RAISE(ABORT, 'The settings are read-only.'); END;");
    press(card(StudioTheme::light));
    ASSERT_TRUE(ws->error().has_value());
    EXPECT_TRUE(ws->settings().value("theme").isUndefined());
    EXPECT_EQ(chosenCards(), QList<StudioTheme>{StudioTheme::paper});
}

TEST_F(AppearanceTest, EachPreviewKeepsItsOwnColoursAndANarrowPaneWrapsTheCards)
{
    // Under Warm Paper the Graphite preview's sidebar is still Graphite's.
    const QImage shot = card(StudioTheme::graphite)->grab().toImage();
    EXPECT_EQ(shot.pixelColor(9 + 4, 9 + 60).rgb(), StudioPalette{StudioTheme::graphite}.sidebar().rgb());
    const QImage paper = card(StudioTheme::paper)->grab().toImage();
    EXPECT_EQ(paper.pixelColor(9 + 4, 9 + 60).rgb(), StudioPalette{StudioTheme::paper}.sidebar().rgb());

    // Three cards side by side at this width; in a narrow pane they wrap, none under 165 wide.
    EXPECT_EQ(card(StudioTheme::graphite)->y(), card(StudioTheme::light)->y());
    settings::StudioThemeSettings narrow(*ws);
    narrow.resize(360, 600);
    narrow.show();
    settle();
    EXPECT_EQ(narrow.card(StudioTheme::graphite)->y(), narrow.card(StudioTheme::paper)->y());
    EXPECT_GT(narrow.card(StudioTheme::light)->y(), narrow.card(StudioTheme::graphite)->y());
    for (StudioTheme theme : {StudioTheme::graphite, StudioTheme::paper, StudioTheme::light})
        EXPECT_GE(narrow.card(theme)->width(), 165);
}

// --- every section: pictures, fitting the window, the keyboard ------------------------------------

TEST_F(SettingsPageTest, EverySectionInEveryThemeFitsTheWindowAndIsPictured)
{
    const QString out = test::outputFolder(QStringLiteral("settings"));
    openSettingsFromTheSidebar();
    const QSize size = window->size();
    for (const char* theme : {"warm-paper", "graphite", "native-light"}) {
        ws->set("theme", theme);
        settle();
        for (const settings::SettingsSection& section : Sections::all) {
            chooseSection(section.title);
            EXPECT_EQ(page()->section(), section.title);
            EXPECT_EQ(window->size(), size) << section.title.toStdString();
            // The pane scrolls; the page itself never runs past the window.
            EXPECT_LE(page()->contentPane()->mapTo(window.get(), QPoint(0, page()->contentPane()->height())).y(), window->height());
            QString name = section.title;
            name.replace(QRegularExpression(QStringLiteral("[^A-Za-z]+")), QStringLiteral("-"));
            EXPECT_TRUE(window->grab().save(out + QStringLiteral("/%1-%2.png").arg(QLatin1String(theme), name.toLower())));
        }
    }
}

TEST_F(SettingsPageTest, TheKeyboardAloneReachesEveryControlOfEverySection)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    openSettingsFromTheSidebar();
    for (const settings::SettingsSection& section : Sections::all) {
        const std::string name = section.title.toStdString();
        chooseSection(section.title);
        // The controls of the section and of the list, as Tab should reach them.
        const QSet<QWidget*> expected = test::tabStops(*page());
        QSet<QWidget*> reached;
        QWidget* first = nullptr;
        for (int presses = 0; presses < 600 && reached.size() < expected.size() + 40; ++presses) {
            QWidget* before = QApplication::focusWidget();
            ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Tab)) << name;
            QWidget* now = QApplication::focusWidget();
            ASSERT_NE(now, nullptr) << name << ": the focus left the window after "
                                    << (before ? before->metaObject()->className() + std::string(" ") + before->objectName().toStdString() : std::string("none"));
            ASSERT_NE(now, before) << name << ": Tab stays on " << now->objectName().toStdString();
            if (now == first)
                break;
            if (!first)
                first = now;
            if (!page()->isAncestorOf(now))
                continue;
            reached.insert(now);
            QApplication::processEvents();
            if (!qobject_cast<QAbstractItemView*>(now)) {
                auto* ring = window->findChild<QFocusFrame*>(QStringLiteral("studioFocusRing"));
                ASSERT_NE(ring, nullptr);
                EXPECT_TRUE(ring->isVisible() && ring->widget() == now) << name << ": no ring on " << now->objectName().toStdString();
            }
        }
        for (QWidget* missed : expected - reached)
            ADD_FAILURE() << name << ": Tab never reaches " << missed->metaObject()->className() << " "
                          << missed->objectName().toStdString();
    }
    // A section row chosen with the keyboard alone.
    auto* row = window->findChild<QAbstractButton*>(QStringLiteral("settings.section.Support"));
    ASSERT_TRUE(test::tabTo(row, 200));
    ASSERT_TRUE(test::pressKey(row, Qt::Key_Space));
    settle();
    EXPECT_EQ(page()->section(), Sections::support);
}

} // namespace
} // namespace quillmere
