// Where the Schedule page puts the keyboard after an action moved or removed the card it was on:
// the same card, else the card that took its place, else the shown tab's button.
#include "scheduling/ui/SchedulePage.h"
#include "design/controls/StudioTabButton.h"
#include "design/controls/StudioTabs.h"
#include "pages/Navigator.h"
#include "scheduling/ui/ScheduleCards.h"
#include "scheduling/ui/SchedulePageState.h"

#include <QApplication>
#include <QListView>
#include <QTimer>

#include <algorithm>

namespace quillmere::scheduling {

SchedulePage::KeyboardPlace SchedulePage::keyboardPlace(const QString& id) const
{
    return {id, m_model->rowOf(id), m_navigator.state<SchedulePageState>().section()};
}

void SchedulePage::keepKeyboardAt(const KeyboardPlace& place)
{
    QTimer::singleShot(0, this, [this, place] { placeKeyboard(place); });
}

void SchedulePage::placeKeyboard(const KeyboardPlace& place)
{
    // The writer has left the page, or answers a question or a menu over it.
    if (!isVisible() || QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return;
    if (m_stale)
        rebuild();
    const ScheduleSection shown = m_navigator.state<SchedulePageState>().section();
    const auto isCard = [this](int at) {
        const ScheduleRow::Kind kind = m_model->row(at).kind;
        return kind == ScheduleRow::Kind::card || kind == ScheduleRow::Kind::published;
    };
    const int row = place.row;
    int card = m_model->rowOf(place.id);
    if (card < 0 && shown == place.section && row >= 0) {
        // The rows after it moved up into its place: the first card from there, else the last
        // card before it.
        for (int at = row; card < 0 && at < m_model->rowCount(); ++at)
            if (isCard(at))
                card = at;
        for (int at = std::min(row, m_model->rowCount()) - 1; card < 0 && at >= 0; --at)
            if (isCard(at))
                card = at;
    }
    if (card >= 0 && m_list->isVisible()) {
        const QModelIndex index = m_model->index(card);
        m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        m_list->scrollTo(index);
        m_list->setFocus(Qt::TabFocusReason);
        return;
    }
    const QList<StudioTabButton*> tabs = m_tabs->buttons();
    const auto at = std::find(allScheduleSections.begin(), allScheduleSections.end(), shown);
    if (const qsizetype i = at - allScheduleSections.begin(); i < tabs.size())
        tabs[i]->setFocus(Qt::TabFocusReason);
}

} // namespace quillmere::scheduling
