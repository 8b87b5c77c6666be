/*
 * Turns key presses on an item view into actions on its current row. The object is a child of the
 * view and filters the view's events, so a key press either runs one of the stored callbacks or
 * goes on to the view. Returning true from the filter stops the event there.
 */
#include "design/controls/StudioRowKeys.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QKeyEvent>

namespace quillmere {

StudioRowKeys* StudioRowKeys::install(QAbstractItemView* view, RowAction primary, RowAction remove, RowMenu menu)
{
    return new StudioRowKeys(view, Actions{std::move(primary), std::move(remove), std::move(menu)});
}

StudioRowKeys::StudioRowKeys(QAbstractItemView* view, Actions actions)
    : QObject(view)
    , m_view(view)
    , m_actions(std::move(actions))
{
    view->installEventFilter(this);
}

bool StudioRowKeys::openMenu()
{
    const QModelIndex current = m_view->currentIndex();
    if (!current.isValid())
        return false;
    // Scroll first: the rectangle is read in viewport coordinates, so a row outside the viewport
    // would open its menu out there.
    m_view->scrollTo(current);
    const QPoint at = m_view->visualRect(current).center();
    if (m_actions.menu)
        m_actions.menu(current, at);
    else if (m_view->contextMenuPolicy() == Qt::CustomContextMenu)
        Q_EMIT m_view->customContextMenuRequested(at);
    else
        return false;
    return true;
}

bool StudioRowKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_view)
        return false;
    // Some platforms follow the menu key with a context menu event of their own; the key press
    // below has already opened the menu at the current row.
    if (event->type() == QEvent::ContextMenu)
        return static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the keypad carries the keypad modifier; left in, it would fail the test for no
    // modifiers below.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const QModelIndex current = m_view->currentIndex();
    if (key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier))
        return openMenu();
    // The menu keys come before this test, since Shift+F10 carries a modifier and openMenu()
    // checks the current row itself.
    if (modifiers != Qt::NoModifier || !current.isValid())
        return false;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (!m_actions.primary)
            return false;
        m_actions.primary(current);
        return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        if (!m_actions.remove)
            return false;
        m_actions.remove(current);
        return true;
    default: return false;
    }
}

} // namespace quillmere
