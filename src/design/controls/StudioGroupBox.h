#pragma once
// A group box drawn as a titled card.

#include "design/theme/StudioSurface.h"

class QLabel;
class QVBoxLayout;

namespace quillmere {

class StudioGroupBox : public StudioSurface {
    Q_OBJECT
public:
    explicit StudioGroupBox(const QString& title = {}, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const;
    QLabel* titleLabel() const { return m_title; }
    // Where the caller puts the group's content, below the title.
    QVBoxLayout* contentLayout() const { return m_content; }

private:
    QLabel* m_title;
    QVBoxLayout* m_content;
};

} // namespace quillmere
