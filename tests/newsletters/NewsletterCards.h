#pragma once
// The schedule page's cards as a writer reaches them: the page and the tab clicked, the card chosen
// with the arrow keys, and the entries of the chosen card's newsletter menu.

#include "design/controls/StudioTabButton.h"
#include "design/controls/StudioTabs.h"
#include "scheduling/ui/ScheduleCards.h"
#include "support/MenuClicks.h"

#include <QAbstractButton>
#include <QListView>
#include <QMenu>
#include <QTest>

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

// Clicks the shown, enabled widget with the mouse; false when there is none.
inline bool clickShown(QWidget* widget)
{
    if (!widget || !widget->isEnabled())
        return false;
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    settleEvents();
    return true;
}

// Chooses the card `title` on the schedule page's tab `tabTitle`: false when there is no such card.
inline bool selectScheduleCard(QWidget& window, const QString& tabTitle, const QString& title)
{
    if (!clickShown(shownIn(window, QStringLiteral("page.Schedule"))))
        return false;
    auto* tabs = shownIn<StudioTabs>(window, QStringLiteral("schedule.tabs"));
    if (!tabs)
        return false;
    // Choosing a tab makes the tab strip anew: the button is found first, then clicked.
    StudioTabButton* chosen = nullptr;
    for (StudioTabButton* button : tabs->buttons()) {
        if (button->text().startsWith(tabTitle))
            chosen = button;
    }
    if (!clickShown(chosen))
        return false;
    auto* list = shownIn<QListView>(window, QStringLiteral("schedule.list"));
    if (!list)
        return false;
    list->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list, Qt::Key_Home);
    for (int i = 0; i < list->model()->rowCount(); ++i) {
        if (list->currentIndex().data(scheduling::ScheduleListModel::headlineRole).toString() == title)
            return true;
        QTest::keyClick(list, Qt::Key_Down);
    }
    return false;
}

// The entries of the chosen card's "Newsletter actions" menu as the menu shows them, a disabled one
// followed by " (off)".
inline QStringList newsletterCardActions(QWidget& window)
{
    QStringList entries;
    withOpenMenu([&] { clickShown(shownIn(window, QStringLiteral("schedule.card.actions"))); }, [&entries](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->isVisible() && !action->isSeparator())
                entries.append(shownMenuLabel(action) + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
        }
    });
    return entries;
}

} // namespace quillmere::test
