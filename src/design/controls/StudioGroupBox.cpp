#include "design/controls/StudioGroupBox.h"

#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioSurface.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quillmere {

namespace Typo = QuillmereTypography;

StudioGroupBox::StudioGroupBox(const QString& title, QWidget* parent)
    : StudioSurface(14, parent)
    , m_title(new QLabel(title))
    , m_content(new QVBoxLayout)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    m_title->setFont(Typo::interfaceFont(14, QFont::DemiBold));
    m_title->setTextFormat(Qt::PlainText);
    // Hidden only once it has a parent: shown without one, it would open as a window of its own.
    layout->addWidget(m_title);
    m_title->setVisible(!title.isEmpty());
    m_content->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_content);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void StudioGroupBox::setTitle(const QString& title)
{
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
}

QString StudioGroupBox::title() const
{
    return m_title->text();
}

} // namespace quillmere
