#pragma once
// The schedule page's cards as a writer reaches them: the page and the tab clicked where they stand,
// the card clicked in the list, and the entries of the chosen card's newsletter menu, opened with a
// click on its button.

#include "design/controls/StudioTabButton.h"
#include "design/controls/StudioTabs.h"
#include "scheduling/ui/ScheduleCards.h"
#include "support/MenuClicks.h"
#include "support/PersonInput.h"

#include <QAbstractButton>
#include <QListView>
#include <QMenu>

#include <gtest/gtest.h>

namespace quillmere::test {

// The shown widget of that name in `window`, or null.
template <typename W = QWidget> W* shownIn(QWidget& window, const QString& name)
{
    for (W* widget : window.findChildren<W*>(name)) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Clicks the widget where it stands, once nothing covers it, and lets the event loop run.
inline ::testing::AssertionResult clickShown(QWidget* widget)
{
    if (!widget)
        return ::testing::AssertionFailure() << "nothing shown to click";
    ::testing::AssertionResult clicked = clickOn(widget);
    settleEvents();
    return clicked;
}

// Chooses the card `title` on the schedule page's tab `tabTitle` with a click on it, where the
// list shows it: fails when there is no such card.
inline ::testing::AssertionResult selectScheduleCard(QWidget& window, const QString& tabTitle, const QString& title)
{
    if (::testing::AssertionResult shown = clickShown(shownIn(window, QStringLiteral("page.Schedule"))); !shown)
        return shown;
    auto* tabs = shownIn<StudioTabs>(window, QStringLiteral("schedule.tabs"));
    if (!tabs)
        return ::testing::AssertionFailure() << "no tabs on the schedule page";
    // Choosing a tab makes the tab strip anew: the button is found first, then clicked.
    StudioTabButton* chosen = nullptr;
    for (StudioTabButton* button : tabs->buttons()) {
        if (button->text().startsWith(tabTitle))
            chosen = button;
    }
    if (::testing::AssertionResult clicked = clickShown(chosen); !clicked)
        return clicked << " (the tab " << tabTitle.toStdString() << ")";
    auto* list = shownIn<QListView>(window, QStringLiteral("schedule.list"));
    if (!list)
        return ::testing::AssertionFailure() << "no list on the tab " << tabTitle.toStdString();
    const auto headline = [](const QModelIndex& index) {
        return index.data(scheduling::ScheduleListModel::headlineRole).toString();
    };
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        if (headline(index) != title)
            continue;
        list->scrollTo(index);
        const QRect place = list->visualRect(index);
        if (::testing::AssertionResult clicked = clickOn(list->viewport(), Qt::LeftButton, {}, place.center()); !clicked)
            return clicked;
        settleEvents();
        if (headline(list->currentIndex()) != title)
            return ::testing::AssertionFailure() << "a click on the card " << title.toStdString() << " chose "
                                                 << headline(list->currentIndex()).toStdString();
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no card " << title.toStdString() << " on the tab " << tabTitle.toStdString();
}

// Clicks the chosen card's "Newsletter actions" button where it stands, then the entry `entry` in
// the menu it opens.
inline ::testing::AssertionResult pickCardAction(QWidget& window, const QString& entry)
{
    QWidget* opener = shownIn(window, QStringLiteral("schedule.card.actions"));
    ::testing::AssertionResult opened = ::testing::AssertionSuccess();
    const bool picked = pickFromMenu([&] { opened = clickOn(opener); }, entry);
    settleEvents();
    if (!opened)
        return opened;
    if (!picked)
        return ::testing::AssertionFailure() << "the card's menu shows no enabled entry " << entry.toStdString();
    return ::testing::AssertionSuccess();
}

// The entries of the chosen card's "Newsletter actions" menu as the menu shows them, a disabled one
// followed by " (off)"; none when the card shows no such menu.
inline QStringList newsletterCardActions(QWidget& window)
{
    QStringList entries;
    QWidget* opener = shownIn(window, QStringLiteral("schedule.card.actions"));
    if (!opener)
        return entries;
    withOpenMenu([&] { EXPECT_TRUE(clickShown(opener)); }, [&entries](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->isVisible() && !action->isSeparator())
                entries.append(shownMenuLabel(action) + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
        }
    });
    return entries;
}

} // namespace quillmere::test
