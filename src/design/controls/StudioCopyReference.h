#pragma once
// A button that copies an item's content reference (such as "PRO-001") to the clipboard.

#include "design/controls/StudioButton.h"

#include <optional>

namespace quillmere {

class StudioCopyReference final : public StudioButton {
    Q_OBJECT
public:
    explicit StudioCopyReference(const QString& reference = {}, QWidget* parent = nullptr);
    QString reference() const { return m_reference; }
    // Showing another reference shows the copy symbol again.
    void setReference(const QString& reference);
    std::optional<QString> copiedReference() const { return m_copied; }
    bool showsCopied() const { return m_copied == m_reference; }

    // Writes the reference to the clipboard; the copied state changes only when it took.
    void copy();

private:
    void refresh();

    QString m_reference;
    std::optional<QString> m_copied;
};

} // namespace quillmere
