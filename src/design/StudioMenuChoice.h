#pragma once
// A compact menu button that shows the current choice and a chevron, and opens the list of all
// choices with a checkmark on the current one. Picking an item only reports it; the owner writes
// the selection.

#include <QAbstractButton>
#include <QList>
#include <QVariant>

class QMenu;

namespace quillmere {

class StudioMenuChoice final : public QAbstractButton {
    Q_OBJECT
public:
    struct Option {
        QVariant value;
        QString label;
    };

    explicit StudioMenuChoice(const QString& title, QWidget* parent = nullptr);

    void setOptions(const QList<Option>& options);
    QList<Option> options() const { return m_options; }
    void setSelection(const QVariant& value);
    QVariant selection() const { return m_selection; }
    void setOptionEnabled(const QVariant& value, bool enabled);
    bool isOptionEnabled(const QVariant& value) const;
    // The shown label: the current choice's label, or nothing when no option equals it.
    QString currentLabel() const;

    QMenu* menu() const { return m_menu; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void chosen(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildMenu();

    QMenu* m_menu;
    QList<Option> m_options;
    QList<QVariant> m_disabled;
    QVariant m_selection;
};

} // namespace quillmere
