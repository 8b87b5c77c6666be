/*
 * Builds the about page once, in the constructor: masthead, support widgets and footer stacked in
 * a centred column inside a scroll view. Version texts come from build macros, and a missing
 * version removes the masthead's version line. The footer holds several arrangements of the same
 * links and leaves the choice between them to its layouts, so resizing needs no code here. The
 * helper functions return fresh widgets without a parent, which the layouts they are added to take
 * in.
 */
#include "settings/ui/AboutPage.h"

#include "settings/QuillmereCommunity.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioLinks.h"
#include "design/controls/StudioPage.h"
#include "design/controls/StudioRule.h"
#include "design/controls/StudioScrollView.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioSurface.h"
#include "pages/PageRegistry.h"
#include "platform/PlatformServices.h"
#include "settings/ui/BrandMarks.h"
#include "settings/ui/QuillmereSupport.h"
#include "settings/ui/SupportParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#ifndef QUILLMERE_BUILD_NUMBER
// Keeps the file compiling when the build gives no number. QUILLMERE_VERSION has no such fallback
// here and must be defined elsewhere.
#define QUILLMERE_BUILD_NUMBER ""
#endif

namespace quillmere::settings {

namespace {

constexpr int columnWidth = 980;

// Turns empty text into a missing value, so the code that shows the version tests for presence and
// never for emptiness.
std::optional<QString> given(const char* text)
{
    const QString value = QString::fromUtf8(text);
    return value.isEmpty() ? std::nullopt : std::optional(value);
}

QWidget* row(int spacing)
{
    return boxWidget(QBoxLayout::LeftToRight, spacing);
}

QWidget* stack(int spacing)
{
    return boxWidget(QBoxLayout::TopToBottom, spacing);
}

// The website and source-code links.
QWidget* projectLinks()
{
    // Built anew on each call, because a widget can sit in just one place. The footer ends up with
    // three sets, so a name such as about.website is not unique within the page.
    QWidget* links = row(8);
    links->setObjectName(QStringLiteral("about.projectLinks"));
    auto* website = new SupportLinkButton(QStringLiteral("Quillmere website"), QStringLiteral("globe"));
    website->setObjectName(QStringLiteral("about.website"));
    // The button is also the context object, so the connection ends with it.
    QObject::connect(website, &QAbstractButton::clicked, website, [] { StudioLinks::open(QuillmereCommunity::website()); });
    auto* source = new SupportLinkButton(QStringLiteral("View source on GitHub"), QStringLiteral("chevron.left.forwardslash.chevron.right"));
    source->setObjectName(QStringLiteral("about.source"));
    QObject::connect(source, &QAbstractButton::clicked, source, [] { StudioLinks::open(AboutPage::sourceCode()); });
    links->layout()->addWidget(website);
    links->layout()->addWidget(source);
    // The stretch takes the spare width and keeps both buttons at the left. It goes through boxOf
    // because a plain QLayout has no addStretch.
    boxOf(links)->addStretch(1);
    return links;
}

// The maker's pill and the project links, side by side.
QWidget* siteLinks()
{
    QWidget* links = row(12);
    links->setObjectName(QStringLiteral("about.siteLinks"));
    boxOf(links)->addWidget(new DunmarrowProductPill, 0, Qt::AlignVCenter);
    boxOf(links)->addWidget(projectLinks(), 0, Qt::AlignVCenter);
    boxOf(links)->addStretch(1);
    return links;
}

} // namespace

AboutVersion AboutVersion::fromBuild()
{
    // Both members have the same type, so the compiler would not notice a swap: version first,
    // then build number.
    return {given(QUILLMERE_VERSION), given(QUILLMERE_BUILD_NUMBER)};
}

std::optional<QString> AboutVersion::line() const
{
    // A build number alone gives no line.
    if (!shortVersion)
        return std::nullopt;
    // The two-argument arg() fills both places in one pass, so a percent sign and digit in the
    // version text can't be taken for a placeholder. Version 2.4 without a build number gives
    // "Version 2.4 (—)".
    return QStringLiteral("Version %1 (%2)").arg(*shortVersion, buildNumber.value_or(QStringLiteral("—")));
}

QUrl AboutPage::sourceCode()
{
    return QUrl(QStringLiteral("https://github.com/dunmarrow/quillmere"));
}

AboutPage::AboutPage(Preferences& defaults, const AboutVersion& version, QWidget* parent)
    : QWidget(parent)
{
    // Derived from the same page value that registerIn uses, so name and registration stay in
    // step.
    setObjectName(QStringLiteral("pageFrame.") + rawValue(WorkspacePage::about));
    auto* content = stack(24);
    content->setObjectName(QStringLiteral("about.content"));
    // The order of these calls is the order on the page, top to bottom.
    content->layout()->addWidget(masthead(version));
    content->layout()->addWidget(new QuillmereSupportButton(defaults));
    content->layout()->addWidget(new QuillmereSupportLinks(defaults));
    content->layout()->addWidget(new QuillmereSupportCards(defaults));
    content->layout()->addWidget(footer());

    auto* column = new QWidget;
    auto* centred = new CentredColumnLayout(columnWidth, column);
    centred->addWidget(content);
    StudioScrollView* scroll = StudioPage::scrolling(column);
    scroll->setObjectName(QStringLiteral("about.scroll"));
    auto* layout = new QVBoxLayout(this);
    // No margins here, so the scroll view reaches the page's edges; the column inside it sets the
    // content's width.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

void AboutPage::registerIn(PageRegistry& registry)
{
    // The page is made without a parent, so whoever calls the factory must take it over. It leaves
    // out the version and so shows the build's own.
    registry.add(WorkspacePage::about, [](Navigator& navigator) { return new AboutPage(navigator.services().preferences()); });
}

QWidget* AboutPage::masthead(const AboutVersion& version)
{
    auto* masthead = new StudioSurface(22);
    masthead->setObjectName(QStringLiteral("about.masthead"));
    masthead->setFill(StudioRole::paper);
    auto* layout = new QVBoxLayout(masthead);
    layout->setContentsMargins(25, 25, 25, 25);
    layout->setSpacing(18);

    auto* title = studioColoredLabel(QStringLiteral("Quillmere"), QuillmereTypography::titleFont(48), StudioRole::ink);
    title->setObjectName(QStringLiteral("about.title"));
    // Tells screen readers that this label is a heading, which its large font alone would not.
    title->setAccessibleDescription(QStringLiteral("heading"));
    auto* tagline = studioColoredLabel(QStringLiteral("Your private studio for research and writing."),
                                       QuillmereTypography::interfaceFont(15), StudioRole::muted, StudioTextWrap::words);
    tagline->setObjectName(QStringLiteral("about.tagline"));
    layout->addLayout(brandHeading(new QuillmereBrandIcon(100, 88, 22), 24, title, tagline, 5));

    // Without a version no label is added at all; an empty one would still take up a line and the
    // layout's spacing.
    if (const std::optional<QString> line = version.line()) {
        auto* label = studioColoredLabel(*line, QuillmereTypography::interfaceFont(12, QFont::Medium), StudioRole::muted);
        label->setObjectName(QStringLiteral("about.version"));
        // Lets the reader select the version with the mouse and copy it.
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
    }
    return masthead;
}

QWidget* AboutPage::footer()
{
    QWidget* footer = stack(16);
    footer->setObjectName(QStringLiteral("about.footer"));
    footer->layout()->addWidget(new StudioRule);

    // The footer row: everything on one row when it fits; else the copyright below the links, and
    // narrower still the pill above the project links.
    auto* fitting = new QWidget;
    fitting->setObjectName(QStringLiteral("about.footerRow"));
    // Arrangements are added widest first, and that order matters: the first one that fits is
    // taken, so a narrow one placed ahead would hide the wide row.
    auto* choices = new FirstFittingLayout(fitting);

    QWidget* wide = row(0);
    wide->setObjectName(QStringLiteral("about.footer.wide"));
    auto* wideRow = boxOf(wide);
    wideRow->addWidget(siteLinks(), 0, Qt::AlignVCenter);
    wideRow->addSpacing(24);
    wideRow->addStretch(1);
    wideRow->addWidget(quillmereCopyright(), 0, Qt::AlignVCenter);
    choices->addWidget(wide);

    QWidget* narrow = stack(12);
    narrow->setObjectName(QStringLiteral("about.footer.narrow"));
    auto* links = new QWidget;
    links->setObjectName(QStringLiteral("about.footer.links"));
    // A second choice inside the narrow arrangement: the links stay on one row while they fit and
    // are stacked only below that. With the wide row this makes three outcomes from two layouts.
    auto* linkChoices = new FirstFittingLayout(links);
    linkChoices->addWidget(siteLinks());
    QWidget* stacked = stack(8);
    stacked->setObjectName(QStringLiteral("about.footer.stacked"));
    // Without an alignment the vertical box would stretch the pill across the full width.
    boxOf(stacked)->addWidget(new DunmarrowProductPill, 0, Qt::AlignLeft);
    boxOf(stacked)->addWidget(projectLinks(), 0, Qt::AlignLeft);
    linkChoices->addWidget(stacked);
    narrow->layout()->addWidget(links);
    boxOf(narrow)->addWidget(quillmereCopyright(), 0, Qt::AlignLeft);
    choices->addWidget(narrow);

    footer->layout()->addWidget(fitting);
    return footer;
}

} // namespace quillmere::settings
