#include "design/controls/KeptMenuEntries.h"

#include "design/controls/StudioChoiceSupport.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

namespace quillmere {

KeptMenuEntries::KeptMenuEntries(QMenu* menu, QObject* owner)
    : QObject(owner)
    , m_menu(menu)
{
}

void KeptMenuEntries::begin()
{
    // The entries belong to this object, not to the menu, so they only leave it.
    for (QAction* entry : m_menu->actions())
        m_menu->removeAction(entry);
}

QAction* KeptMenuEntries::add(const QString& key, const QString& text, std::function<void()> run)
{
    QAction*& entry = m_entries[key];
    if (!entry) {
        entry = new QAction(this);
        QAction* made = entry;
        connect(made, &QAction::triggered, this, [this, made] {
            // Carried out once the menu has closed, as this filling named it.
            if (const std::function<void()> chosen = m_runs.value(made))
                QTimer::singleShot(0, this, chosen);
        });
    }
    entry->setText(studioMenuText(text));
    entry->setCheckable(false);
    entry->setEnabled(true);
    entry->setVisible(true);
    m_runs.insert(entry, std::move(run));
    m_menu->addAction(entry);
    return entry;
}

} // namespace quillmere
