/*
 * Builds the support section as a column: a masthead, the support button, the links, the community
 * cards and a footer. A click either presents the support sheet or passes an address to
 * StudioLinks. The button and the links each keep a guarded pointer to the sheet they presented,
 * so neither presents a second one while its own still exists. One Preferences object is handed
 * down to these parts and used later in their click handlers, so it must outlive them.
 */
#include "settings/ui/QuillmereSupport.h"

#include "design/controls/StudioButton.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioLinks.h"
#include "design/controls/StudioRule.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioIcons.h"
#include "design/theme/StudioSurface.h"
#include "design/theme/StudioSurfaces.h"
#include "design/theme/StudioTextStyles.h"
#include "platform/preferences/Preferences.h"
#include "settings/ui/BrandMarks.h"
#include "settings/ui/SettingsControls.h"
#include "settings/ui/SupportCardLayout.h"
#include "settings/ui/SupportParts.h"
#include "settings/ui/SupportSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace quillmere::settings {

namespace {

// The card's symbol on its rounded tile.
class SymbolTile final : public QWidget {
public:
    // The symbol is given by name and kept as such; it is drawn anew at each paint.
    explicit SymbolTile(const QString& symbol)
        : m_symbol(symbol)
    {
        setFixedSize(36, 36);
        setAccessibleName(QString());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Looked up at each paint instead of being stored, so the next repaint follows a changed
        // palette.
        const StudioPalette palette = studioPaletteOf(this);
        painter.fillPath(studioRoundedRect(QRectF(rect()), 11), palette.control());
        // The symbol is centred by fixed coordinates that rely on the fixed tile size: 10 + 16 +
        // 10 = 36 in both directions. Change one and the others have to follow.
        StudioIcons::paint(painter, QRectF(10, 10, 16, 16), m_symbol, palette.icon(), 2.2);
    }

private:
    QString m_symbol;
};

} // namespace

QuillmereSupportButton::QuillmereSupportButton(Preferences& defaults, QWidget* parent)
    : QWidget(parent)
{
    auto* button = new StudioButton(QStringLiteral("Tip, share, or send feedback"), QStringLiteral("heart"));
    button->setObjectName(QStringLiteral("settings.supportButton"));
    // The handler keeps the address of the Preferences object, not a copy of it, and uses it at
    // each click.
    connect(button, &QAbstractButton::clicked, this, [this, prefs = &defaults] {
        // A QPointer turns null when its dialog is destroyed. Until then further clicks do
        // nothing; afterwards the next click presents a new sheet.
        if (!m_sheet)
            m_sheet = presentSupportSheet(this, *prefs);
    });
    auto* layout = settingsColumn(this, 0);
    layout->addWidget(button, 0, Qt::AlignLeft);
}

QuillmereSupportLinks::QuillmereSupportLinks(Preferences& defaults, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = settingsColumn(this, 12);
    auto* share = new SupportLinkButton(QStringLiteral("Share Your Experience"), QStringLiteral("star"));
    share->setObjectName(QStringLiteral("settings.shareExperience"));
    // The address is asked for at the click, not while the widget is built.
    connect(share, &QAbstractButton::clicked, this, [] { StudioLinks::open(QuillmereCommunity::feedback()); });
    layout->addWidget(share, 0, Qt::AlignLeft);

    // Of the three links this one stays inside the app, so it is given the inApp look while the
    // other two keep the default.
    auto* more = new SupportLinkButton(QStringLiteral("More Information & Support"), QStringLiteral("info.circle"), SupportLinkLook::inApp);
    more->setObjectName(QStringLiteral("settings.supportCard"));
    connect(more, &QAbstractButton::clicked, this, [this, prefs = &defaults] {
        // This pointer is separate from the one in QuillmereSupportButton. It stops repeated
        // clicks on this link, but knows nothing of a sheet presented by the button.
        if (!m_sheet)
            m_sheet = presentSupportSheet(this, *prefs);
    });
    layout->addWidget(more, 0, Qt::AlignLeft);

    auto* apps = new SupportLinkButton(QStringLiteral("More Free Apps by Dunmarrow"), QStringLiteral("arrow.up.forward.app"));
    apps->setObjectName(QStringLiteral("settings.dunmarrowApps"));
    connect(apps, &QAbstractButton::clicked, this, [] { StudioLinks::open(QuillmereCommunity::apps()); });
    layout->addWidget(apps, 0, Qt::AlignLeft);

    auto* note = studioColoredLabel(QStringLiteral("Writing features stay free. Paid support and tips are optional."),
                                    QuillmereTypography::interfaceFont(12), StudioRole::muted, StudioTextWrap::words);
    note->setObjectName(QStringLiteral("settings.supportNote"));
    layout->addWidget(note);
}

// Keeps the Preferences reference as a member, unlike the button and the links, because the click
// handlers made in card() record support actions through it.
QuillmereSupportCards::QuillmereSupportCards(Preferences& defaults, QWidget* parent)
    : QWidget(parent)
    , m_defaults(defaults)
{
    auto* layout = settingsColumn(this, 16);
    auto* technical = new SupportLinkButton(QStringLiteral("Technical Support"), QStringLiteral("headphones"));
    technical->setObjectName(QStringLiteral("settings.technicalSupport"));
    connect(technical, &QAbstractButton::clicked, this, [] { StudioLinks::open(QuillmereCommunity::support()); });
    layout->addWidget(technical, 0, Qt::AlignLeft);

    auto* setup = new SupportLinkButton(QStringLiteral("Setup and Troubleshooting"), QStringLiteral("book"));
    setup->setObjectName(QStringLiteral("settings.setupHelp"));
    connect(setup, &QAbstractButton::clicked, this, [] { StudioLinks::open(QuillmereCommunity::websiteHelp()); });
    layout->addWidget(setup, 0, Qt::AlignLeft);

    auto* note = studioColoredLabel(QStringLiteral("Personal help from a real person · $9.99 per ticket. One ticket covers one Quillmere issue on "
                                                   "this computer or your phone, including desktop setup, companion sync, and MCP connections."),
                                    studioTextFont(StudioTextStyle::callout), StudioRole::muted, StudioTextWrap::words);
    note->setObjectName(QStringLiteral("settings.paidSupportNote"));
    layout->addWidget(note);

    // The cards get a container of their own, so that SupportCardLayout can arrange them
    // independently of the column that holds the links and the note.
    auto* cards = new QWidget;
    cards->setObjectName(QStringLiteral("supportCards"));
    auto* grid = new SupportCardLayout(14, 190, cards);
    grid->addWidget(card(QStringLiteral("tip"), QStringLiteral("Support Quillmere"), QStringLiteral("Leave an optional tip to support development."),
                         QStringLiteral("cup.and.saucer"), QStringLiteral("Buy me a coffee"), QuillmereCommunity::tips(),
                         QuillmereSupportReminder::Action::tip));
    grid->addWidget(card(QStringLiteral("feedback"), QStringLiteral("Feedback"), QStringLiteral("Tell us what works and what could be better."),
                         QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("Send Feedback"), QuillmereCommunity::feedback(),
                         QuillmereSupportReminder::Action::feedback));
    // No action is passed for the newsletter, so its button opens the page and records nothing.
    // The two cards above pass the action that their click records.
    grid->addWidget(card(QStringLiteral("newsletter"), QStringLiteral("Dunmarrow newsletter"), QStringLiteral("Get new releases and notes from the studio."),
                         QStringLiteral("envelope"), QStringLiteral("Get product updates"), QuillmereCommunity::newsletter(), std::nullopt));
    layout->addWidget(cards);
}

// Hands back a card without a parent, so the caller has to place it in a layout or otherwise take
// ownership. The click handler is tied to this object, not to the card, because it needs
// m_defaults; the connection ends when either the button or this object goes.
QWidget* QuillmereSupportCards::card(const QString& name, const QString& title, const QString& detail, const QString& symbol,
                                     const QString& action, const QUrl& url, std::optional<QuillmereSupportReminder::Action> tracked)
{
    auto* card = new StudioSurface(18);
    // The title and the button extend this name: "tip" gives "supportCard.tip",
    // "supportCard.tip.title" and "supportCard.tip.button".
    card->setObjectName(QStringLiteral("supportCard.") + name);
    card->setMinimumHeight(172);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    layout->addWidget(new SymbolTile(symbol), 0, Qt::AlignLeft);
    auto* heading = studioColoredLabel(title, QuillmereTypography::interfaceFont(14, QFont::DemiBold), StudioRole::ink);
    heading->setObjectName(card->objectName() + QStringLiteral(".title"));
    // A label has no heading role of its own, so the description tells assistive tools what it is.
    heading->setAccessibleDescription(QStringLiteral("heading"));
    layout->addWidget(heading);
    auto* text = studioColoredLabel(detail, QuillmereTypography::interfaceFont(13), StudioRole::muted, StudioTextWrap::words);
    layout->addWidget(text);
    // Takes up the spare height, so the button stays at the bottom of the card however short the
    // detail is. The 2 pixels after it remain even when there is no height to spare.
    layout->addStretch(1);
    layout->addSpacing(2);
    auto* button = new SupportLinkButton(action, QString(), SupportLinkLook::capsule);
    button->setObjectName(card->objectName() + QStringLiteral(".button"));
    // The address and the action are captured by value. `url` is a reference parameter that need
    // not exist any more when the click comes.
    connect(button, &QAbstractButton::clicked, this, [this, url, tracked] {
        // Recorded before its page opens, so it stays recorded even when no browser opens.
        if (tracked)
            QuillmereSupportReminder::record(*tracked, m_defaults);
        StudioLinks::open(url);
    });
    layout->addWidget(button, 0, Qt::AlignLeft);
    return card;
}

QuillmereSupport::QuillmereSupport(Preferences& defaults, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("quillmereSupport"));
    auto* layout = settingsColumn(this, 16);

    auto* masthead = new StudioSurface(18);
    masthead->setObjectName(QStringLiteral("quillmereSupport.masthead"));
    // The masthead sets its own fill role, while the community cards keep the default fill of
    // StudioSurface.
    masthead->setFill(StudioRole::paper);
    auto* mastheadBox = new QVBoxLayout(masthead);
    mastheadBox->setContentsMargins(18, 18, 18, 18);
    auto* title = studioColoredLabel(QStringLiteral("Quillmere"), QuillmereTypography::titleFont(30), StudioRole::ink);
    title->setObjectName(QStringLiteral("quillmereSupport.title"));
    title->setAccessibleDescription(QStringLiteral("heading"));
    mastheadBox->addLayout(brandHeading(new QuillmereBrandIcon(66, 58, 15), 16, title,
                                        studioColoredLabel(QStringLiteral("A private studio for research and writing."),
                                                           QuillmereTypography::interfaceFont(13), StudioRole::muted,
                                                           StudioTextWrap::words),
                                        4));
    layout->addWidget(masthead);

    // The three parts below share the same Preferences object. They are made without a parent and
    // get one when they are added to the column.
    layout->addWidget(new QuillmereSupportButton(defaults));
    layout->addWidget(new QuillmereSupportLinks(defaults));
    layout->addWidget(new QuillmereSupportCards(defaults));
    layout->addWidget(new StudioRule);

    // The footer: pill and copyright on one row when they fit, else the copyright below the pill.
    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("quillmereSupport.footer"));
    // The order of the two additions matters: the wide row is the preferred form and goes in
    // first, the narrow column is the fallback.
    auto* fitting = new FirstFittingLayout(footer);
    QWidget* wide = boxWidget(QBoxLayout::LeftToRight, 0);
    wide->setObjectName(QStringLiteral("quillmereSupport.footer.wide"));
    boxOf(wide)->addWidget(new DunmarrowProductPill, 0, Qt::AlignVCenter);
    boxOf(wide)->addSpacing(12);
    boxOf(wide)->addStretch(1);
    boxOf(wide)->addWidget(quillmereCopyright(), 0, Qt::AlignVCenter);
    fitting->addWidget(wide);
    QWidget* narrow = boxWidget(QBoxLayout::TopToBottom, 10);
    narrow->setObjectName(QStringLiteral("quillmereSupport.footer.narrow"));
    boxOf(narrow)->addWidget(new DunmarrowProductPill, 0, Qt::AlignLeft);
    boxOf(narrow)->addWidget(quillmereCopyright(), 0, Qt::AlignLeft);
    fitting->addWidget(narrow);
    layout->addWidget(footer);
}

} // namespace quillmere::settings
