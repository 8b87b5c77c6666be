#include "app/ui/WindowAccessibility.h"

#include "app/ui/WindowParts.h"
#include "design/controls/StudioRow.h"
#include "design/controls/StudioTabButton.h"

#include <QAccessibleWidget>
#include <QLabel>

namespace quillmere {
namespace {

// A page row of the sidebar as assistive technology sees it: a button named by its title that tells
// whether it is the selected one.
class SidebarRowAccessible final : public QAccessibleWidget {
public:
    explicit SidebarRowAccessible(StudioRow* row)
        : QAccessibleWidget(row, QAccessible::Button)
    {
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = row()->isSelected();
        return state;
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            row()->click();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    StudioRow* row() const { return static_cast<StudioRow*>(widget()); }
};

// A tab of a tab strip: a page tab named by its title that tells whether it is the chosen one, and
// chooses it when pressed. As a plain checkable button it would offer only to toggle its check,
// which flips the look without choosing the tab.
class TabAccessible final : public QAccessibleWidget {
public:
    explicit TabAccessible(StudioTabButton* tab)
        : QAccessibleWidget(tab, QAccessible::PageTab)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? tab()->accessibleName() : QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = false;
        state.checked = false;
        state.selectable = true;
        state.selected = tab()->isCurrent();
        return state;
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            tab()->click();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    StudioTabButton* tab() const { return static_cast<StudioTabButton*>(widget()); }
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

QAccessibleInterface* windowAccessible(const QString&, QObject* object)
{
    if (auto* row = qobject_cast<StudioRow*>(object); row && row->property(sidebarRowProperty).toBool())
        return new SidebarRowAccessible(row);
    if (auto* tab = qobject_cast<StudioTabButton*>(object))
        return new TabAccessible(tab);
    if (auto* label = qobject_cast<QLabel*>(object); label && label->property(headingProperty).toBool())
        return new HeadingAccessible(label);
    return nullptr;
}

} // namespace

void describeWindowToAssistiveTechnology()
{
    static const bool described = (QAccessible::installFactory(windowAccessible), true);
    Q_UNUSED(described);
}

} // namespace quillmere
