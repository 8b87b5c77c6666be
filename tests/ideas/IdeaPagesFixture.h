/*
 * Gives each test a workspace with one selected project, the writing connection set to "api" and a
 * navigator that records what the pages open. A test stores ideas with newIdea or withImage, puts
 * a page on screen through shown, then reads its cards through geometry and control or works them
 * with clickCard. The pages refer to the navigator, which refers to the workspace, so setup builds
 * from the base outwards and teardown runs the other way. The click helpers settle events before
 * they return, so a result can be checked on the next line.
 */
#pragma once
// The idea pages offscreen over a real workspace: the fixture the page tests share, with a test
// window, a recording writing model and pictures of each page under the test output folder.
#include "../library/TestNavigator.h"

#include "app/AppServices.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioMoreMenu.h"
#include "design/controls/StudioTabButton.h"
#include "design/controls/StudioTabs.h"
#include "design/controls/StudioToggle.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "editors/ui/RecordEditor.h"
#include "ideas/IdeaRoutes.h"
#include "ideas/IdeaStatus.h"
#include "ideas/ui/IdeaActionPage.h"
#include "ideas/ui/IdeaCard.h"
#include "ideas/ui/IdeaCardDelegate.h"
#include "ideas/ui/IdeaCardModel.h"
#include "ideas/ui/IdeaImagePreview.h"
#include "ideas/ui/IdeaSettingsGroups.h"
#include "ideas/ui/IdeasPage.h"
#include "ideas/ui/QuickXPage.h"
#include "ideas/ui/SavedIdeaPage.h"
#include "media/WorkspaceMedia.h"
#include "model/CompanionLibrary.h"
#include "model/XThreadText.h"
#include "providers/AgentStatus.h"
#include "providers/ProviderKey.h"
#include "pages/PageRegistry.h"
#include "publishing/PublicationRoutes.h"
#include "settings/ui/SettingsSections.h"
#include "support/MenuClicks.h"
#include "support/RecordingWritingModel.h"
#include "support/TestSupport.h"
#include "support/WorkspaceFixture.h"
#include "views/MediaFileChooser.h"

#include <QAccessible>
#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSettings>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>

namespace quillmere::ideas {

class IdeaPagesTest : public test::WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        // setPath does not reach QSettings objects that already exist, so it must come before the
        // navigator and the pages are made.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.file(QStringLiteral("preferences")));
        projectID = add(QStringLiteral("project"), {{"name", "Field notes"}}).id();
        workspace->selectProject(projectID);
        navigator = std::make_unique<test::TestNavigator>(*workspace);
        // With "api" the cards offer drafting and feedback; a test about missing writing switches
        // this to "agent".
        setSetting("writingConnection", "api");
    }
    void TearDown() override
    {
        // The picker is static and would otherwise carry over into the next test in the same
        // process.
        editors::MediaFileChooser::setPicker({});
        // Pages go before the navigator because they were built with a reference to it.
        pages.clear();
        navigator.reset();
    }

    void setSetting(const QString& key, const QJsonValue& value)
    {
        workspace->withChanges([&] { workspace->set(key, value); });
    }

    // Takes ownership: the page must be a heap widget without another owner, and the returned
    // pointer is good until TearDown clears the list. The fixed size matters to tests that count
    // columns or excerpt lines.
    template <typename Page> Page* shown(Page* page)
    {
        pages.emplace_back(page);
        studioAppearance(page, StudioPalette{StudioTheme::paper});
        page->resize(1280, 720);
        page->show();
        // EXPECT, since an ASSERT returns without a value and cannot stand in a function that
        // returns one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page));
        test::settleEvents();
        return page;
    }
    IdeasPage* ideasPage(IdeasPage::Refresher refresher = {}) { return shown(new IdeasPage(*navigator, std::move(refresher))); }
    IdeaActionPage* actionPage(const WorkspaceRecord& idea, IdeaAction action)
    {
        return shown(new IdeaActionPage(IdeaActionRoute{idea, action}, *navigator, [this] { return backEnd.model(); }));
    }

    // The topic argument replaces a "topic" in fields, while a given "text" is kept. newIdea("Menu
    // idea") gets the text "Menu idea: the body of the idea."
    WorkspaceRecord newIdea(const QString& topic, QJsonObject fields = {})
    {
        fields.insert("topic", topic);
        if (!fields.contains("text"))
            fields.insert("text", QString(topic + QStringLiteral(": the body of the idea.")));
        return add(QStringLiteral("idea"), fields);
    }
    WorkspaceRecord withImage(const WorkspaceRecord& idea, QSize size = {640, 480})
    {
        // Starts from the stored copy, not from the caller's, which may be older than the store's
        // and would be refused as stale.
        WorkspaceRecord changed = stored(idea.id());
        changed.fields.insert("image", QJsonObject{{"file", media::writeGeneratedImage(*workspace, png(size), "png")},
                                                    {"origin", "Attached"}});
        return putRecord(changed);
    }
    static QByteArray png(QSize size)
    {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(QColor(0x3a, 0x7c, 0xa5));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return bytes;
    }
    template <typename W = QWidget> W* child(QWidget* root, const QString& name) const
    {
        return root->findChild<W*>(name);
    }
    // A failed ASSERT here ends this helper, not the calling test, which goes on with the failure
    // recorded.
    static void click(QWidget* button)
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(test::clickOn(button, Qt::LeftButton, {}, button->rect().center()));
        test::settleEvents();
    }
    static void picture(QWidget* page, const QString& name)
    {
        EXPECT_TRUE(page->grab().save(test::outputFolder(QStringLiteral("ideas")) + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
    static QStringList names(const QList<WorkspaceRecord>& records)
    {
        QStringList found;
        for (const WorkspaceRecord& record : records)
            found << record.title();
        return found;
    }

    // The card of `idea` as the page lays it out now.
    static const IdeaCardGeometry& geometry(IdeasPage* page, const WorkspaceRecord& idea)
    {
        const int row = page->model()->rowOf(idea.id());
        EXPECT_GE(row, 0) << idea.title().toStdString();
        // A missing idea has already failed the check above; row 0 merely gives this function
        // something to return.
        return page->view()->cardDelegate()->geometry(page->model()->index(std::max(row, 0)));
    }
    // Gives null for an idea that is not listed, without the failure geometry would record. which
    // counts from 0 among controls of the same part: openDraft with 2 is the third draft button.
    static const IdeaCardControl* control(IdeasPage* page, const WorkspaceRecord& idea, IdeaCardPart part, int which = 0)
    {
        if (page->model()->rowOf(idea.id()) < 0)
            return nullptr;
        return geometry(page, idea).control(part, which);
    }
    // Clicks a part of the idea's card (none: the card away from its buttons) as a person does,
    // once the list has scrolled the card into sight.
    static void clickCard(IdeasPage* page, const WorkspaceRecord& idea, std::optional<IdeaCardPart> part, int which = 0)
    {
        const QModelIndex index = page->model()->index(page->model()->rowOf(idea.id()));
        ASSERT_TRUE(index.isValid()) << idea.title().toStdString();
        page->view()->scrollTo(index);
        test::settleEvents();
        // Worked out anew on each call, because scrolling moves the card under the viewport.
        const auto where = [&] {
            return part ? page->view()->controlRect(index, *part, which)
                        : QRect(page->view()->cardRect(index).topLeft() + QPoint(24, 20), QSize(1, 1));
        };
        ASSERT_FALSE(where().isEmpty());
        // A part below the fold of a card taller than the list (an expanded excerpt's "Show less")
        // is brought up with the wheel, as a person does.
        QWidget* viewport = page->view()->viewport();
        // The limit of 60 turns ends the search for a part that cannot fit into the viewport; the
        // check after the loop then reports it.
        for (int turns = 0; turns < 60 && !viewport->rect().contains(where()); ++turns) {
            ASSERT_TRUE(test::wheelOver(viewport, where().top() < 0 ? 1 : -1));
            test::settleEvents();
        }
        const QRect rect = where();
        ASSERT_TRUE(viewport->rect().contains(rect)) << "the card's part never came into sight";
        ASSERT_TRUE(test::clickOn(viewport, Qt::LeftButton, {}, rect.center()));
        test::settleEvents();
    }
    static bool pickFromMore(IdeasPage* page, const WorkspaceRecord& idea, const QString& item)
    {
        // The opening click is handed over as a function so that pickFromMenu can choose the item
        // while the menu is up. The item's text includes its ellipsis.
        return test::pickFromMenu([&] { clickCard(page, idea, IdeaCardPart::more); }, item);
    }

    // Declared before the pages, so it is destroyed after them; an action page's callback reaches
    // it through the fixture.
    test::RecordingWritingModel backEnd;
    std::unique_ptr<test::TestNavigator> navigator;
    std::vector<std::unique_ptr<QWidget>> pages;
};

} // namespace quillmere::ideas
