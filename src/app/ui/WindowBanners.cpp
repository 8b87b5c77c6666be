/*
 * Stacks the window's banners in the host's bottom right corner: the damage banner lowest, and
 * above it either a result banner or the workspace's notice. What they say is read from the
 * workspace, scheduling and idea objects; clicks clear it there or emit a signal, and the change
 * signals of those objects lead back to refresh(). refresh() sets texts, visibility and the notice
 * timer, then calls place(), which sets the geometry and reports the height taken up by the
 * banners that stay.
 */
#include "app/ui/WindowBanners.h"

#include "app/ui/WindowParts.h"
#include "design/controls/StatusGlass.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioIconButton.h"
#include "design/controls/StudioLabels.h"
#include "design/theme/StudioIcons.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurfaces.h"
#include "ideas/IdeaStatus.h"
#include "records/SchedulingStatus.h"
#include "records/WrittenRecords.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace quillmere {

namespace {

// The gap to the host's right and bottom edges, counted once more above the topmost lasting banner
// in the standing height.
constexpr int bannerInset = 18;

// The notice banner: a plain button whose face is the notice with its check mark, padded 12 on the
// status glass. It is as wide as its whole text.
class NoticeButton final : public QPushButton {
public:
    explicit NoticeButton(QWidget* parent)
        : QPushButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override
    {
        // A text 100 wide in a font 17 high gives 12 + 14 + 6 + 100 + 12 = 144 by 12 + 17 + 12 =
        // 41. paintEvent() lays out symbol and text with the same constants, so the two must
        // change together.
        return {padding + symbolSize + spacing + fontMetrics().horizontalAdvance(text()) + padding,
                padding + qMax(symbolSize, fontMetrics().height()) + padding};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const StudioPalette palette = studioPaletteOf(this);
        // Pressed controls show at 82 % opacity.
        if (isDown())
            painter.setOpacity(0.82);
        StatusGlass::paint(painter, QRectF(rect()), palette);
        // Only the sides are padded here; symbol and text are each centred over the full height.
        const QRect face = rect().adjusted(padding, 0, -padding, 0);
        painter.drawPixmap(QPoint(face.left(), (height() - symbolSize) / 2),
                           StudioIcons::pixmap(QStringLiteral("checkmark.circle.fill"), palette.success(), symbolSize,
                                               devicePixelRatio()));
        painter.setPen(palette.ink());
        painter.drawText(face.adjusted(symbolSize + spacing, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    static constexpr int padding = 12;
    static constexpr int symbolSize = 14;
    static constexpr int spacing = 6;
};

} // namespace

WindowBanners::WindowBanners(Workspace& workspace, scheduling::SchedulingStatus& scheduling, ideas::IdeaStatus& ideas,
                             QWidget* host)
    : QObject(host)
    , m_workspace(workspace)
    , m_scheduling(scheduling)
    , m_ideas(ideas)
    , m_host(host)
{
    const StudioPalette palette = studioPaletteOf(host);
    m_banner = new StatusGlass(host);
    m_banner->setObjectName(QStringLiteral("banner"));
    auto* row = new QHBoxLayout(m_banner);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(symbolLabel(QStringLiteral("checkmark.circle.fill"), StudioRole::success, 14, 16, palette));
    m_bannerText = studioTextLabel(QString());
    m_bannerText->setObjectName(QStringLiteral("banner.text"));
    row->addWidget(m_bannerText);
    m_bannerView = new StudioButton(QStringLiteral("View Post"));
    row->addWidget(m_bannerView);
    auto* dismiss = new StudioIconButton(QStringLiteral("xmark"), 30, QStringLiteral("Dismiss"));
    dismiss->setObjectName(QStringLiteral("banner.dismiss"));
    row->addWidget(dismiss);
    m_banner->hide();

    // Asks in the same order as refresh(), post result first, so the button acts on the notice
    // whose text is shown. A post result is not cleared here, while an idea notice goes as it is
    // opened.
    connect(m_bannerView, &QPushButton::clicked, this, [this] {
        if (const auto& notice = m_scheduling.postResultNotice()) {
            Q_EMIT viewPostResult(notice->draftID);
        } else if (const auto notice = m_ideas.ideaDraftNotice()) {
            // The notice was taken by value, so its draft ID is still there to emit after the
            // clearing.
            m_ideas.setIdeaDraftNotice(std::nullopt);
            Q_EMIT viewIdeaDraft(notice->draftID);
        }
    });
    // Only the notice shown is dismissed: if an idea notice waits behind a post result, the next
    // refresh() brings it up.
    connect(dismiss, &QPushButton::clicked, this, [this] {
        if (m_scheduling.postResultNotice())
            clearPostResult();
        else
            m_ideas.setIdeaDraftNotice(std::nullopt);
    });

    m_noticeButton = new NoticeButton(host);
    m_noticeButton->setObjectName(QStringLiteral("notice"));
    m_noticeButton->hide();
    connect(m_noticeButton, &QPushButton::clicked, this, [this] { m_workspace.setNotice(std::nullopt); });
    // The notice clears itself 5 s after it became the banner shown; a new text starts over.
    m_noticeTimer = new QTimer(this);
    m_noticeTimer->setObjectName(QStringLiteral("notice.timer"));
    // A coarse timer may end a notice a quarter second early or late.
    m_noticeTimer->setTimerType(Qt::PreciseTimer);
    m_noticeTimer->setSingleShot(true);
    m_noticeTimer->setInterval(5000);
    connect(m_noticeTimer, &QTimer::timeout, this, [this] { m_workspace.setNotice(std::nullopt); });

    // Said once: the writer's words are safe in the file as it stands, and nothing more is saved.
    m_damage = new StatusGlass(host);
    m_damage->setObjectName(QStringLiteral("damage"));
    auto* damageRow = new QHBoxLayout(m_damage);
    damageRow->setContentsMargins(12, 12, 12, 12);
    damageRow->setSpacing(12);
    damageRow->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle"), StudioRole::danger, 14, 16, palette));
    QLabel* damageText = studioTextLabel(
        QStringLiteral("The workspace database is damaged, so Quillmere no longer saves changes to it. Quit "
                       "Quillmere and keep a copy of the workspace folder; restoring it from a backup comes in a "
                       "later version."));
    damageText->setObjectName(QStringLiteral("damage.text"));
    damageText->setWordWrap(true);
    damageText->setMinimumWidth(320);
    damageRow->addWidget(damageText, 1);
    auto* dismissDamage = new StudioIconButton(QStringLiteral("xmark"), 30, QStringLiteral("Dismiss"));
    dismissDamage->setObjectName(QStringLiteral("damage.dismiss"));
    damageRow->addWidget(dismissDamage);
    m_damage->hide();
    connect(dismissDamage, &QPushButton::clicked, this, [this] {
        // Nothing sets this back, so the damage banner stays away for the life of this object.
        m_damageDismissed = true;
        refresh();
    });

    // Each of these changes can alter which banner wins, so they all run the whole of refresh().
    // The constructor does not call it: a notice set earlier appears at the next signal or direct
    // call.
    connect(&m_workspace, &Workspace::databaseDamagedChanged, this, &WindowBanners::refresh);
    connect(&m_workspace, &Workspace::noticeChanged, this, &WindowBanners::refresh);
    connect(&m_scheduling, &scheduling::SchedulingStatus::postResultNoticeChanged, this, &WindowBanners::refresh);
    connect(&m_ideas, &ideas::IdeaStatus::ideaDraftNoticeChanged, this, &WindowBanners::refresh);
    connect(&m_workspace, &Workspace::recordsChanged, this, &WindowBanners::followNewsletterState);
}

void WindowBanners::followNewsletterState()
{
    const std::optional<PostResultNotice>& notice = m_scheduling.postResultNotice();
    if (!notice)
        return;
    // The notice is built afresh from the stored record and compared with the one shown; any
    // difference means the state has moved on. A draft that is not listed, or is no newsletter,
    // leaves the notice alone.
    const std::optional<WorkspaceRecord> record = scheduling::listedRecord(m_workspace, notice->draftID);
    if (record && record->kind == RecordKind::newsletter && scheduling::postResultNotice(*record) != notice)
        clearPostResult();
}

void WindowBanners::clearPostResult()
{
    m_scheduling.setPostResultNotice(std::nullopt);
}

void WindowBanners::refresh()
{
    const auto& postResult = m_scheduling.postResultNotice();
    const auto& ideaDrafts = m_ideas.ideaDraftNotice();
    // A post result goes before idea drafts, and either goes before the workspace's notice.
    const bool showBanner = postResult.has_value() || ideaDrafts.has_value();
    if (postResult) {
        m_bannerText->setText(postResult->message);
        // Both lead to the schedule; a post that is not out yet is not offered as a post to view.
        m_bannerView->setText(postResult->wentOut ? QStringLiteral("View Post") : QStringLiteral("View in Schedule"));
        m_bannerView->setObjectName(QStringLiteral("post-result.view"));
    } else if (ideaDrafts) {
        m_bannerText->setText(ideaDrafts->message);
        m_bannerView->setText(QStringLiteral("View Post"));
        m_bannerView->setObjectName(QStringLiteral("idea.draft.viewPost"));
    }
    m_banner->setVisible(showBanner);

    const auto& notice = m_workspace.notice();
    const bool showNotice = !showBanner && notice.has_value();
    if (showNotice) {
        // Counted from when this text became the banner shown, whether or not the window is on screen.
        if (m_noticeButton->text() != *notice || m_noticeButton->isHidden() || !m_noticeTimer->isActive())
            m_noticeTimer->start();
        // Set only after the comparison above, which needs the old text to tell a new notice from
        // a refresh with another cause; the latter leaves a running timer alone.
        m_noticeButton->setText(*notice);
    } else {
        // A notice held back by a result banner does not run out unseen: it gets its full 5 s once
        // it is shown again.
        m_noticeTimer->stop();
    }
    m_noticeButton->setVisible(showNotice);
    m_damage->setVisible(m_workspace.databaseDamaged() && !m_damageDismissed);
    place();
}

void WindowBanners::place()
{
    const QRect area = m_host->rect();
    // Works upwards from here. In a host 600 high, bottom() is 599 and the start 581; a damage
    // banner 60 high has its top at 521 and a standing height of 599 - 521 + 18 = 96, and the next
    // banner starts from 581 - 68 = 513.
    int bottom = area.bottom() - bannerInset;
    int standing = 0;
    for (QWidget* banner : {m_damage, m_banner, static_cast<QWidget*>(m_noticeButton)}) {
        // Also false while the host itself is not on screen: such a pass places nothing and counts
        // a standing height of 0.
        if (!banner->isVisible())
            continue;
        QSize size = banner->sizeHint();
        if (banner == m_damage) {
            // The damage banner wraps its text to at most half the content's width.
            const int width = std::min(size.width(), std::max(area.width() / 2, banner->minimumSizeHint().width()));
            // In an area 1000 wide, a hint of 900 is cut to 500 unless the banner's minimum is
            // larger. The height must then follow the wrapped text; the hint's height serves only
            // if the layout gives none for that width.
            size = QSize(width, banner->heightForWidth(width) > 0 ? banner->heightForWidth(width) : size.height());
        }
        banner->setGeometry(area.right() - bannerInset - size.width(), bottom - size.height(), size.width(),
                            size.height());
        banner->raise();
        // The notice goes by itself; the others stay until the writer acts.
        if (banner != m_noticeButton)
            standing = std::max(standing, area.bottom() - (bottom - size.height()) + bannerInset);
        // The result banners stand above the damage banner rather than over it.
        if (banner == m_damage)
            bottom -= size.height() + 8;
    }
    // Told only on a real change, so repeated calls to place() do not make listeners lay out
    // again.
    if (standing != m_standingHeight) {
        m_standingHeight = standing;
        Q_EMIT standingHeightChanged(standing);
    }
}

} // namespace quillmere
