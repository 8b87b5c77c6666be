#include "ideas/ui/IdeaCard.h"

#include "design/controls/ActionRow.h"
#include "design/controls/PrimaryActionStyle.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioMoreMenu.h"
#include "design/controls/StudioRule.h"
#include "design/theme/StudioSurface.h"
#include "design/theme/StudioTextStyles.h"
#include "ideas/ui/IdeaExcerpt.h"
#include "ideas/ui/IdeaPageSupport.h"
#include "ideas/ui/IdeasPage.h"
#include "model/PlatformName.h"
#include "workspace/RecordKinds.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::ideas {

IdeaCard::IdeaCard(IdeasPage& page, QWidget* parent)
    : QWidget(parent)
    , m_page(page)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* surface = new StudioSurface(14);
    outer->addWidget(surface);
    auto* layout = new QVBoxLayout(surface);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->setSpacing(10);
    m_excerpt = new IdeaExcerpt(QString(), QString());
    layout->addWidget(m_excerpt);
    m_viewImage = new StudioButton(QStringLiteral("View image"), QStringLiteral("photo"));
    m_viewImage->setObjectName(QStringLiteral("idea.image.open"));
    connect(m_viewImage, &QPushButton::clicked, this, [this] { m_page.showAction(m_content.idea, IdeaAction::image); });
    layout->addWidget(m_viewImage, 0, Qt::AlignLeading);
    layout->addSpacing(3);
    layout->addStretch(1);
    layout->addWidget(new StudioRule);
    m_actionsHolder = new QVBoxLayout;
    m_actionsHolder->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_actionsHolder);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int IdeaCard::heightForWidth(int width) const
{
    return layout()->heightForWidth(width);
}

QString IdeaCard::actionsKey(const IdeaCardContent& content) const
{
    QStringList parts{content.filter, content.idea[RecordField::status], QString::number(content.writingAvailable),
                      QString::number(content.hasImage), QString::number(content.draftable)};
    for (const WorkspaceRecord& draft : content.linkedDrafts)
        parts << draft.id() + QLatin1Char(':') + draft[RecordField::platform];
    return parts.join(QLatin1Char('|'));
}

void IdeaCard::setContent(const IdeaCardContent& content)
{
    const QString key = actionsKey(content);
    m_content = content;
    m_excerpt->setContent(content.idea.title(), content.idea[RecordField::text]);
    m_viewImage->setVisible(content.hasImage);
    if (key != m_actionsKey || !m_actions) {
        m_actionsKey = key;
        buildActions();
    } else if (m_more) {
        m_more->setAccessibleName(QStringLiteral("More actions for ") + content.idea.title());
    }
}

void IdeaCard::buildActions()
{
    if (m_actions) {
        m_actions->hide();
        m_actions->deleteLater();
        m_more = nullptr;
    }
    m_actions = new QWidget;
    auto* layout = new QVBoxLayout(m_actions);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    const WorkspaceRecord& idea = m_content.idea;
    if (m_content.filter == IdeasPage::draftedTab) {
        auto* newsletter = new StudioButton(QStringLiteral("Draft newsletter\u2026"), QStringLiteral("envelope"));
        newsletter->setObjectName(QStringLiteral("idea.newsletter"));
        connect(newsletter, &QPushButton::clicked, this, [this] { m_page.openNewsletter(m_content.idea); });
        if (m_content.linkedDrafts.isEmpty()) {
            auto* none = studioSelectableLabel(QStringLiteral("No linked drafts in this workspace"),
                                               studioTextFont(StudioTextStyle::caption));
            none->setObjectName(QStringLiteral("idea.noLinkedDrafts"));
            none->setForegroundRole(QPalette::PlaceholderText);
            layout->addWidget(none);
            layout->addWidget(newsletter, 0, Qt::AlignLeading);
        } else {
            auto* row = new ActionRow(8);
            for (const WorkspaceRecord& draft : m_content.linkedDrafts) {
                auto* open = new StudioButton(QStringLiteral("Open ") + platformName(draft[RecordField::platform])
                                                  + QStringLiteral(" draft"),
                                              QStringLiteral("arrow.up.right"));
                open->setObjectName(QStringLiteral("idea.openDraft.") + draft[RecordField::platform]);
                connect(open, &QPushButton::clicked, this, [this, draft] { m_page.openDraft(draft); });
                row->addAction(open);
            }
            row->addAction(newsletter);
            layout->addWidget(row, 0, Qt::AlignLeading);
        }
        if (idea[RecordField::status] == QLatin1String("picked")) {
            auto* reopen = new StudioButton(QStringLiteral("Reopen idea"));
            reopen->setObjectName(QStringLiteral("idea.reopen"));
            reopen->setFlat(true);
            connect(reopen, &QPushButton::clicked, this, [this] { m_page.change(m_content.idea, IdeasPage::openTab); });
            layout->addWidget(reopen, 0, Qt::AlignLeading);
        }
    } else {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(7);
        auto* buttons = new ActionRow(7);
        if (m_content.writingAvailable) {
            auto* draft = new StudioButton(QStringLiteral("Draft from idea\u2026"), QStringLiteral("square.and.pencil"));
            draft->setObjectName(QStringLiteral("idea.draft"));
            applyPrimaryActionStyle(*draft);
            draft->setEnabled(m_content.draftable);
            connect(draft, &QPushButton::clicked, this, [this] { m_page.showAction(m_content.idea, IdeaAction::draft); });
            auto* feedback = new StudioButton(QStringLiteral("Give feedback\u2026"));
            feedback->setObjectName(QStringLiteral("idea.feedback"));
            feedback->setFlat(true);
            connect(feedback, &QPushButton::clicked, this, [this] { m_page.showAction(m_content.idea, IdeaAction::feedback); });
            buttons->addAction(draft);
            buttons->addAction(feedback);
        }
        row->addWidget(buttons, 1, Qt::AlignVCenter);
        m_more = new StudioMoreMenu(QStringLiteral("More actions for ") + idea.title(), 35);
        m_more->setObjectName(QStringLiteral("idea.more"));
        QMenu* menu = m_more->actions();
        if (!m_content.hasImage) {
            QAction* image = menu->addAction(QStringLiteral("Add image\u2026"));
            connect(image, &QAction::triggered, this, [this] { m_page.showAction(m_content.idea, IdeaAction::image); });
        }
        connect(menu->addAction(QStringLiteral("Draft newsletter\u2026")), &QAction::triggered, this,
                [this] { m_page.openNewsletter(m_content.idea); });
        connect(menu->addAction(QStringLiteral("Edit idea\u2026")), &QAction::triggered, this,
                [this] { m_page.edit(m_content.idea); });
        connect(menu->addAction(QStringLiteral("Skip idea")), &QAction::triggered, this,
                [this] { m_page.change(m_content.idea, QStringLiteral("skipped")); });
        row->addWidget(m_more, 0, Qt::AlignTrailing | Qt::AlignVCenter);
        layout->addLayout(row);
    }
    m_actionsHolder->addWidget(m_actions);
    updateGeometry();
}

IdeaCardGrid::IdeaCardGrid(int spacing, QWidget* parent)
    : QWidget(parent)
    , m_spacing(spacing)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void IdeaCardGrid::setCards(const QList<QWidget*>& cards)
{
    for (QWidget* card : cards) {
        if (card->parentWidget() != this) {
            card->setParent(this);
            card->show();
        }
    }
    m_cards = cards;
    // Keyboard order follows the grid's reading order.
    for (qsizetype i = 1; i < m_cards.size(); ++i)
        setTabOrder(m_cards[i - 1], m_cards[i]);
    arrange(width(), true);
    updateGeometry();
}

int IdeaCardGrid::columns(int width) const
{
    constexpr int minimumColumn = 320;
    return std::max(1, (width + m_spacing) / (minimumColumn + m_spacing));
}

int IdeaCardGrid::arrange(int width, bool place)
{
    if (m_cards.isEmpty() || width <= 0)
        return 0;
    const int count = columns(width);
    const int column = (width - (count - 1) * m_spacing) / count;
    int y = 0;
    for (qsizetype start = 0; start < m_cards.size(); start += count) {
        int rowHeight = 0;
        for (qsizetype i = start; i < std::min(m_cards.size(), start + count); ++i)
            rowHeight = std::max(rowHeight, m_cards[i]->heightForWidth(column));
        if (place) {
            for (qsizetype i = start; i < std::min(m_cards.size(), start + count); ++i) {
                const int x = int(i - start) * (column + m_spacing);
                m_cards[i]->setGeometry(QStyle::visualRect(layoutDirection(), rect(), QRect(x, y, column, rowHeight)));
            }
        }
        y += rowHeight + m_spacing;
    }
    return y - m_spacing;
}

int IdeaCardGrid::heightForWidth(int width) const
{
    return const_cast<IdeaCardGrid*>(this)->arrange(width, false);
}

QSize IdeaCardGrid::sizeHint() const
{
    return {640, heightForWidth(640)};
}

QSize IdeaCardGrid::minimumSizeHint() const
{
    return {320, 0};
}

bool IdeaCardGrid::event(QEvent* event)
{
    // A card whose height changed asks again.
    if (event->type() == QEvent::LayoutRequest) {
        arrange(width(), true);
        updateGeometry();
    }
    return QWidget::event(event);
}

void IdeaCardGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(width(), true);
}

} // namespace quillmere::ideas
