#pragma once
// Small pieces the settings sections share: the secondary line of text under a control and the
// plain vertical stack the sections are built of.

#include <QLabel>
#include <QVBoxLayout>

namespace quillmere::settings {

// A wrapped line in the muted colour, shown as written.
inline QLabel* secondaryText(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A vertical stack without margins over `owner`.
inline QVBoxLayout* column(QWidget* owner, int spacing)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace quillmere::settings
