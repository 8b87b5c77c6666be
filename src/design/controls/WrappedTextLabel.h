#pragma once
// A word-wrapped label whose text can be selected, for long texts such as a post's body.
//
// Qt lays such a label's whole text out twice for every height a layout asks of it, even at a
// width it asked before, and a page's layouts ask several times after each change of the text.
// This label remembers the heights it gave for the widths asked until its text, font, margins or
// style change, so a changed text is laid out once per width.
#include <QLabel>

#include <array>

namespace quillmere {

class WrappedTextLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappedTextLabel(const QString& text, QWidget* parent = nullptr);

    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;

private:
    struct Height {
        int width = -1;
        int height = 0;
    };
    mutable QString m_measuredText;
    mutable std::array<Height, 4> m_heights{};
    mutable size_t m_next = 0;
    void forget() const;
};

} // namespace quillmere
