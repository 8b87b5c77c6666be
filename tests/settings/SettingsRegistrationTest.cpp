// The settings page shows what the features register: a section in its place in the list with its
// groups in their order, and a feature's group in place of the stand-in of the same name, in the
// real window over a registry of the program's pages and what each test adds.
#include "app/ui/RegisterPages.h"
#include "pages/SettingsRequest.h"
#include "settings/ui/SettingsPage.h"
#include "settings/ui/SettingsSections.h"
#include "support/MenuClicks.h"
#include "support/ShownWindow.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using settings::SettingsPage;
namespace Sections = settings::SettingsSections;

// A group that is one line of text, its widget named `widgetName` (else as the group) for finding it.
SettingsGroup line(const QString& name, int order, const QString& widgetName = {})
{
    return {name, order, [widgetName = widgetName.isEmpty() ? name : widgetName](Navigator&) -> QWidget* {
                auto* label = new QLabel(widgetName);
                label->setObjectName(widgetName);
                return label;
            }};
}

class SettingsRegistrationTest : public test::ShownWindowTest {
protected:
    // Shows a new window over `pages` in place of the fixture's.
    void showOver(const PageRegistry& pages)
    {
        window.reset();
        window = std::make_unique<WorkspaceWindow>(*ws, *services, nullptr, pages);
        window->resize(1280, 720);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    SettingsPage* page() const { return window->findChild<SettingsPage*>(); }
    QWidget* inSection(const QString& name) const { return page()->sectionContent()->findChild<QWidget*>(name); }
    int top(const QString& name) const { return inSection(name)->mapTo(page(), QPoint()).y(); }
};

TEST_F(SettingsRegistrationTest, ARegisteredSectionStandsInItsPlaceWithItsGroupsInOrder)
{
    PageRegistry pages;
    registerPages(pages);
    // Listed between "Preferred schedules" and "AI models", its groups added out of their order.
    pages.settingsSections().addSection({QStringLiteral("Drafting"), QStringLiteral("pencil"), 45});
    pages.settingsSections().addGroup(QStringLiteral("Drafting"), line(QStringLiteral("drafting.last"), 30));
    pages.settingsSections().addGroup(QStringLiteral("Drafting"), line(QStringLiteral("drafting.first"), 10));
    pages.settingsSections().addGroup(QStringLiteral("Drafting"), line(QStringLiteral("drafting.middle"), 20));
    showOver(pages);

    openSettingsSection(*window, Sections::appearance);
    test::settleEvents();
    QStringList titles;
    for (settings::SettingsSectionRow* row : page()->rows())
        titles << row->title();
    EXPECT_EQ(titles, (QStringList{"Appearance", "Voice & projects", "Ideas & sources", "Preferred schedules", "Drafting",
                                   "AI models", "AI agents", "API keys", "Connections", "Storage & backups", "Support"}));

    auto* row = window->findChild<QAbstractButton*>(QStringLiteral("settings.section.Drafting"));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(test::clickOn(row));
    test::settleEvents();
    EXPECT_EQ(page()->section(), "Drafting");
    EXPECT_EQ(page()->sectionHeading()->text(), "Drafting");
    for (const char* name : {"drafting.first", "drafting.middle", "drafting.last"})
        ASSERT_NE(inSection(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_LT(top(QStringLiteral("drafting.first")), top(QStringLiteral("drafting.middle")));
    EXPECT_LT(top(QStringLiteral("drafting.middle")), top(QStringLiteral("drafting.last")));
}

} // namespace
} // namespace quillmere
