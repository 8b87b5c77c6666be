#include "app/ui/WindowAccessibility.h"

#include "app/ui/WindowParts.h"
#include "design/controls/StudioRow.h"
#include "design/controls/StudioScheduleCalendar.h"
#include "design/controls/StudioTabButton.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>

#include <functional>

namespace quillmere {
namespace {

// One of several choices (a page row of the sidebar, a tab of a tab strip) as assistive technology
// sees it: named by its title, telling whether it is the chosen one, and chosen when pressed. As a
// plain checkable button a tab would offer only to toggle its check, which flips its look without
// choosing it.
class ChoiceAccessible final : public QAccessibleWidget {
public:
    ChoiceAccessible(QAbstractButton* choice, QAccessible::Role role, std::function<bool()> chosen)
        : QAccessibleWidget(choice, role)
        , m_chosen(std::move(chosen))
    {
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = false;
        state.checked = false;
        state.selectable = true;
        state.selected = m_chosen();
        return state;
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            static_cast<QAbstractButton*>(widget())->click();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    std::function<bool()> m_chosen;
};

// A label that heads what follows, such as the product name in the toolbar.
class HeadingAccessible final : public QAccessibleWidget {
public:
    explicit HeadingAccessible(QLabel* label)
        : QAccessibleWidget(label, QAccessible::Heading)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? static_cast<QLabel*>(widget())->text() : QAccessibleWidget::text(t);
    }
};

// Menus are made once and shown again and again, and a screen reader keeps the windows it was told
// of: each menu is announced as new when it shows, or the reader never finds it open. An entry
// chosen through the accessibility interface only triggers its action, which leaves the menu open
// over what the action opened, holding the keyboard: the menu closes on any choice, as it does
// after a click or Return.
class MenuAnnouncer final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && QAccessible::isActive()) {
            if (auto* menu = qobject_cast<QMenu*>(watched)) {
                if (!menu->property(closesOnChoice).toBool()) {
                    menu->setProperty(closesOnChoice, true);
                    connect(menu, &QMenu::triggered, menu, [menu] {
                        if (menu->isVisible())
                            menu->close();
                    });
                }
                QAccessibleEvent shown(menu, QAccessible::ObjectCreated);
                QAccessible::updateAccessibility(&shown);
            }
        }
        return false;
    }

private:
    static constexpr const char* closesOnChoice = "quillmere.closesOnChoice";
};

QAccessibleInterface* windowAccessible(const QString&, QObject* object)
{
    if (auto* row = qobject_cast<StudioRow*>(object); row && row->property(sidebarRowProperty).toBool())
        return new ChoiceAccessible(row, QAccessible::Button, [row] { return row->isSelected(); });
    if (auto* tab = qobject_cast<StudioTabButton*>(object))
        return new ChoiceAccessible(tab, QAccessible::PageTab, [tab] { return tab->isCurrent(); });
    // The month grid of days, whose focused day is told in its description as the arrow keys move.
    if (auto* calendar = qobject_cast<StudioScheduleCalendar*>(object))
        return new QAccessibleWidget(calendar, QAccessible::Table);
    if (auto* label = qobject_cast<QLabel*>(object); label && label->property(headingProperty).toBool())
        return new HeadingAccessible(label);
    return nullptr;
}

} // namespace

void describeWindowToAssistiveTechnology()
{
    static const bool described = [] {
        QAccessible::installFactory(windowAccessible);
        if (QCoreApplication* app = QCoreApplication::instance())
            app->installEventFilter(new MenuAnnouncer(app));
        return true;
    }();
    Q_UNUSED(described);
}

} // namespace quillmere
