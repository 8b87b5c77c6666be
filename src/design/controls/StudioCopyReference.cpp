/*
 * Puts the button's text on the clipboard and keeps the reference that was last copied. The
 * checkmark has no flag of its own: it shows while that reference equals the current one, and
 * every change to either ends in a refresh of symbol, name and tooltip.
 */
#include "design/controls/StudioCopyReference.h"

#include "design/controls/StudioButton.h"
#include "design/theme/StudioImage.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quillmere {

StudioCopyReference::StudioCopyReference(const QString& reference, QWidget* parent)
    : StudioButton(reference, parent)
    , m_reference(reference)
{
    setObjectName(QStringLiteral("content.copyID"));
    setMonospaced(true);
    connect(this, &QAbstractButton::clicked, this, &StudioCopyReference::copy);
    refresh();
}

void StudioCopyReference::setReference(const QString& reference)
{
    m_reference = reference;
    setText(reference);
    refresh();
}

void StudioCopyReference::copy()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    // Cleared first, so that the same text left by an earlier copy cannot make a failed write pass
    // the comparison below.
    clipboard->clear();
    clipboard->setText(m_reference);
    // The clipboard gives no result; reading it back tells whether the write took.
    if (clipboard->text() == m_reference) {
        m_copied = m_reference;
        refresh();
    }
}

void StudioCopyReference::refresh()
{
    const bool copied = showsCopied();
    setImage(StudioImage::symbol(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc")));
    setAccessibleName((copied ? QStringLiteral("Copied %1") : QStringLiteral("Copy ID %1")).arg(m_reference));
    setToolTip(QStringLiteral("Copy ID %1").arg(m_reference));
}

} // namespace quillmere
