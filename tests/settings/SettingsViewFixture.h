#pragma once
// What the settings section tests share: a real workspace, the program's services over fakes, a
// 1280 by 720 window in a chosen theme with the section in a scroll view, clicks on the choice
// controls as a person makes them, pictures under test-output/settings/, and a walk with Tab.

#include "design/controls/StudioChoiceList.h"
#include "design/controls/StudioChoicePicker.h"
#include "design/controls/StudioFilterMenu.h"
#include "design/controls/StudioLabeledChoice.h"
#include "design/controls/StudioLinks.h"
#include "design/controls/StudioRow.h"
#include "design/controls/StudioScrollView.h"
#include "design/controls/StudioSegmentedControl.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "support/MenuClicks.h"
#include "support/PersonInput.h"
#include "support/WorkspaceFixture.h"
#include "support/fakes/FakeServices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace quillmere::test {

inline constexpr StudioTheme settingsThemes[] = {StudioTheme::paper, StudioTheme::graphite, StudioTheme::light};

class SettingsView : public WorkspaceFixture {
protected:
    static constexpr QSize windowSize{1280, 720};

    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        services = fakeServices();
        StudioLinks::setOpenerForTesting([this](const QUrl& address) { opened << address; });
    }
    void TearDown() override
    {
        host.reset();
        StudioLinks::setOpenerForTesting({});
        WorkspaceFixture::TearDown();
    }

    // Shows `section` in a window of the theme, in a scroll view as the settings page holds it.
    template <typename Section>
    Section* show(Section* section, StudioTheme theme = StudioTheme::paper)
    {
        host = std::make_unique<QWidget>();
        host->resize(windowSize);
        studioAppearance(host.get(), StudioPalette{theme});
        QPalette canvas = host->palette();
        canvas.setColor(QPalette::Window, StudioPalette{theme}.canvas());
        host->setPalette(canvas);
        host->setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(36, 28, 36, 28);
        scroll = new StudioScrollView(Qt::Vertical);
        scroll->setContent(section);
        layout->addWidget(scroll);
        host->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        QApplication::setActiveWindow(host.get());
        settleEvents();
        return section;
    }
    // The window keeps its size, whatever the section shows.
    void expectFits() const
    {
        settleEvents();
        EXPECT_EQ(host->size(), windowSize);
        EXPECT_LE(host->minimumSizeHint().width(), windowSize.width());
    }
    void picture(const QString& name) const
    {
        // Sliding highlights come to rest first.
        QTest::qWait(400);
        settleEvents();
        EXPECT_TRUE(host->grab().save(QDir(outputFolder(QStringLiteral("settings"))).filePath(name + QStringLiteral(".png"))));
    }
    static void click(QAbstractButton* button)
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->objectName().toStdString();
        ASSERT_TRUE(clickOn(button));
        settleEvents();
    }
    // Picks `value`, labelled `label`, on the choice as a person does.
    static void choose(StudioLabeledChoice* choice, const QVariant& value, const QString& label)
    {
        ASSERT_NE(choice, nullptr);
        if (choice->showsButtons()) {
            for (QAbstractButton* segment : choice->segmentedControl()->segments()) {
                if (segment->text() == label) {
                    click(segment);
                    return;
                }
            }
            FAIL() << "no segment " << label.toStdString();
        }
        StudioChoicePicker* picker = choice->picker();
        if (picker->usesPopover()) {
            ASSERT_TRUE(clickOn(picker->opener()));
            ASSERT_TRUE(picker->choiceList());
            const qsizetype index = picker->options().indexOf(value);
            ASSERT_GE(index, 0) << label.toStdString();
            StudioRow* row = picker->choiceList()->rows().at(index);
            ASSERT_TRUE(clickOn(row));
        } else {
            ASSERT_TRUE(clickMenuItem(picker->menuButton(), label)) << label.toStdString();
        }
        settleEvents();
    }
    // The widgets Tab reaches, in order, starting from `first` and going round once.
    static QList<QWidget*> tabWalk(QWidget* first, int presses = 80)
    {
        QList<QWidget*> reached;
        // The walk starts where Tab would have put the focus on the first control.
        first->setFocus(Qt::TabFocusReason);
        for (int press = 0; press < presses; ++press) {
            QWidget* focused = QApplication::focusWidget();
            if (!focused)
                break;
            if (!reached.contains(focused))
                reached << focused;
            if (::testing::AssertionResult pressed = pressKey(first, Qt::Key_Tab); !pressed) {
                ADD_FAILURE() << pressed.message();
                break;
            }
        }
        return reached;
    }
    // Every visible, enabled control under `root` that takes the keyboard focus.
    static QList<QWidget*> focusable(QWidget* root)
    {
        QList<QWidget*> controls;
        for (QWidget* widget : root->findChildren<QWidget*>()) {
            if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy()
                && !qobject_cast<QScrollBar*>(widget))
                controls << widget;
        }
        return controls;
    }
    static void expectKeyboardReachesEverything(QWidget* root)
    {
        const QList<QWidget*> controls = focusable(root);
        ASSERT_FALSE(controls.isEmpty());
        const QList<QWidget*> reached = tabWalk(controls.first(), int(controls.size()) * 2 + 20);
        for (QWidget* control : controls)
            EXPECT_TRUE(reached.contains(control))
                << control->metaObject()->className() << " " << control->objectName().toStdString() << " "
                << control->accessibleName().toStdString();
    }

    std::unique_ptr<AppServices> services;
    std::unique_ptr<QWidget> host;
    StudioScrollView* scroll = nullptr;
    QList<QUrl> opened;
};

} // namespace quillmere::test
