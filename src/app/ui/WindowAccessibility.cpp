#include "app/ui/WindowAccessibility.h"

#include "app/ui/WindowParts.h"
#include "design/controls/StudioRow.h"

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
