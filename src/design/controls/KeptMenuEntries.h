#pragma once
// The entries of a menu filled afresh each time it opens, kept from one opening to the next.

#include <QHash>
#include <QObject>

#include <functional>

class QAction;
class QMenu;

namespace quillmere {

// A screen reader keeps the menu entries it was told of and may ask about them at any time: an
// entry deleted while it holds one leaves it with a dangling action. The entries here are never
// deleted while their owner lives: each filling takes them out of the menu and puts back those it
// names, with their text, state and action of this filling. An entry's action runs once the menu
// has closed.
class KeptMenuEntries final : public QObject {
public:
    KeptMenuEntries(QMenu* menu, QObject* owner);

    // Empties the menu without deleting an entry.
    void begin();
    // Puts back the entry known as `key` (made the first time), shown as `text` (a `&` shows as
    // itself), enabled, unchecked and not checkable, running `run`.
    QAction* add(const QString& key, const QString& text, std::function<void()> run);

private:
    QMenu* m_menu;
    QHash<QString, QAction*> m_entries;
    QHash<QAction*, std::function<void()>> m_runs;
};

} // namespace quillmere
