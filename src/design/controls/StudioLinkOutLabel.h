#pragma once
// Some content followed by the external arrow, read as one element.

#include <QWidget>

namespace quillmere {

class StudioLinkOutLabel : public QWidget {
    Q_OBJECT
public:
    explicit StudioLinkOutLabel(QWidget* content, QWidget* parent = nullptr);
    QWidget* content() const { return m_content; }

private:
    QWidget* m_content;
};

} // namespace quillmere
