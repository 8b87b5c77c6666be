#pragma once
// Picks one value out of a list: a pull-down menu, or our own list when the options carry icons.
// It writes only through its selection, announcing each pick (even of the current value) with
// selectionChanged.

#include "design/controls/StudioChoiceSupport.h"

#include <QVariant>
#include <QWidget>

class QAbstractButton;

namespace quillmere {

class StudioChoiceList;
class StudioFilterMenu;

class StudioChoicePicker final : public QWidget {
    Q_OBJECT
public:
    // Without `icon` the picker is a pull-down menu; with it, it opens our own list with icons.
    StudioChoicePicker(const QString& title, const QVariantList& options, StudioChoiceLabel label,
        StudioChoiceIcon icon = {}, QWidget* parent = nullptr);
    ~StudioChoicePicker() override;

    QVariant selection() const { return m_selection; }
    void setSelection(const QVariant& value);
    QVariantList options() const { return m_options; }
    bool usesPopover() const { return bool(m_icon); }
    bool isShowingChoices() const { return m_showingChoices; }

    // Opens or closes the list (the trigger's action); picks an option as the user would.
    void toggleChoices();
    void pick(const QVariant& value);

    // The button that opens the list.
    QAbstractButton* opener() const { return m_trigger; }
    StudioFilterMenu* menuButton() const { return m_menuButton; }
    StudioChoiceList* choiceList() const { return m_list; }

Q_SIGNALS:
    void selectionChanged(const QVariant& value);

private:
    void refresh();
    void rebuildMenu();

    QString m_title;
    QVariantList m_options;
    StudioChoiceLabel m_label;
    StudioChoiceIcon m_icon;
    QVariant m_selection;
    bool m_showingChoices = false;
    QAbstractButton* m_trigger = nullptr;
    StudioFilterMenu* m_menuButton = nullptr;
    StudioChoiceList* m_list = nullptr;
};

} // namespace quillmere
