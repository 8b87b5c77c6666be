/*
 * Shows one media file in a dialog of fixed width, with the title above a player view. The
 * constructor copies the title and passes on the file path, so the preview it was given need not
 * outlive it. The close button ends the dialog through reject(), whose finished signal
 * DraftMediaSection uses to clear its record of the preview.
 */
#include "editors/ui/DraftMediaSheet.h"

#include "design/controls/StudioIconButton.h"
#include "views/MediaPlayerView.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quillmere::editors {

DraftMediaSheet::DraftMediaSheet(const DraftMediaPreview& preview, QWidget* parent)
    : QDialog(parent)
    , m_fullTitle(preview.title)
    , m_title(new QLabel(this))
    , m_close(new StudioIconButton(QStringLiteral("xmark"), 30, QStringLiteral("Close"), this))
    , m_media(new library::MediaPlayerView(this))
{
    setWindowTitle(preview.title);
    setFixedWidth(660);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(16);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(12);
    QFont font = m_title->font();
    font.setPointSize(13);
    font.setWeight(QFont::Medium);
    m_title->setFont(font);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setToolTip(preview.title);
    m_title->setAccessibleName(preview.title);
    m_title->setMinimumWidth(0);
    // Ignored keeps a long title from asking for its full width and crowding the close button.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_close->setToolTip(QStringLiteral("Close preview"));
    connect(m_close, &QAbstractButton::clicked, this, &QDialog::reject);
    heading->addWidget(m_title, 1);
    heading->addWidget(m_close);
    layout->addLayout(heading);
    m_media->setVideoHeight(420);
    m_media->setPath(preview.url.toLocalFile());
    layout->addWidget(m_media);
    m_title->setText(m_fullTitle);
}

void DraftMediaSheet::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Always cut from m_fullTitle and not from the shown text, so a wider label gets back the
    // words a narrower one lost.
    m_title->setText(QFontMetrics(m_title->font()).elidedText(m_fullTitle, Qt::ElideMiddle, m_title->width()));
}

} // namespace quillmere::editors
