/*
 * Draws the research page's brief and platform parts from workspace records and ResearchPageState.
 * Each section creates its fixed controls once in its constructor, and its body stays empty until
 * the first refresh(). A refresh() gathers the data the body depends on, packs it into a signature
 * and hands that to SectionBody::show(), which calls build() only when the signature has changed.
 * This lets refresh() run often without destroying the controls the writer is using. What the
 * writer does goes the other way, into the page state, the workspace or the Navigator, and appears
 * at a later refresh().
 */
#include "research/ui/ResearchSections.h"

#include "base/Error.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioChoicePicker.h"
#include "design/controls/StudioExternalLink.h"
#include "design/controls/StudioSearchField.h"
#include "design/controls/WrappedTextLabel.h"
#include "design/theme/StudioTextStyles.h"
#include "model/PlatformName.h"
#include "model/ScheduleDate.h"
#include "pages/Navigator.h"
#include "research/ResearchPageState.h"
#include "research/ui/RecommendationCard.h"
#include "research/ui/ResearchControls.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillmere::research {

namespace {

QFont headlineFont() { return studioTextFont(StudioTextStyle::headline, QFont::DemiBold); }
QFont captionFont() { return studioTextFont(StudioTextStyle::caption); }

// The moment is turned into local time before its date is taken, so the writer sees their own
// calendar day: 23:30 UTC shown at UTC+2 falls on the next day. The order of the parts is fixed,
// while the month's name follows the default locale.
QString abbreviated(const QDateTime& moment)
{
    return QLocale().toString(moment.toLocalTime().date(), QStringLiteral("MMM d, yyyy"));
}

// The layout belongs to the widget, which deletes it. Margins are zeroed because these columns are
// nested, and the style's default margins would indent each level further.
QVBoxLayout* column(QWidget* widget, int spacing)
{
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Which of the sources shown the project already keeps: a card reads "Saved" for them.
QJsonArray savedFlags(const Workspace& workspace, const QList<QJsonObject>& items)
{
    // With nothing to show there is nothing to compare, so the walk over the saved references is
    // skipped.
    if (items.isEmpty())
        return {};
    QSet<QString> saved;
    // The addresses go into a set first, so each item costs one lookup instead of a walk over the
    // references.
    for (const WorkspaceRecord& reference : workspace.items(RecordKind::source))
        saved.insert(reference[RecordField::url]);
    QJsonArray flags;
    // There is one flag per item, in the items' order. The flags go into the sections' signatures,
    // so saving or removing a reference changes them and the cards are rebuilt even though the
    // brief or feed itself is the same.
    for (const QJsonObject& item : items) {
        const QJsonValue url = sourceOf(item).value(RecordField::url);
        // An empty address never counts as saved; otherwise one reference without a URL would mark
        // every item without one.
        flags.append(url.isString() && !url.toString().isEmpty() && saved.contains(url.toString()));
    }
    return flags;
}

// QJsonObject keeps its keys sorted, so equal fields give equal bytes whatever order they were set
// in. The order of the array's parts does count, so callers must list them the same way each time.
QByteArray signatureOf(const QJsonArray& parts)
{
    return QJsonDocument(parts).toJson(QJsonDocument::Compact);
}

void addCards(QVBoxLayout* layout, const QList<RecommendationCard*>& cards)
{
    for (RecommendationCard* card : cards)
        layout->addWidget(card);
}

} // namespace

// --- a rebuilt part ------------------------------------------------------------------------------------

SectionBody::SectionBody(QWidget* parent)
    : QWidget(parent)
    , m_layout(column(this, 0))
{
}

// Replaces the content when the signature differs from the last one shown. The caller must put
// into the signature whatever build() reads that can change, or the old content stays on screen.
// build() must return a new, non-null widget, which this body then owns; pointers into the earlier
// content are invalid after a rebuild.
void SectionBody::show(const QByteArray& signature, const std::function<QWidget*()>& build)
{
    // The check for content makes the first call build even if its signature equals the initial
    // value of m_signature.
    if (m_content && signature == m_signature)
        return;
    m_signature = signature;
    // The control that had the keyboard hands it to its namesake in the new content.
    QString focused;
    // Only the object name is remembered, because the control itself is about to be deleted. A
    // control without a name leaves this empty, and then the focus is not restored.
    if (QWidget* focus = QApplication::focusWidget(); focus && m_content && m_content->isAncestorOf(focus))
        focused = focus->objectName();
    // Deleting the widget also takes it out of m_layout, so the new content becomes the only item
    // there.
    delete m_content;
    m_content = build();
    m_layout->addWidget(m_content);
    if (!focused.isEmpty()) {
        // If the namesake is gone or disabled, the body itself takes the focus, which keeps the
        // keyboard in this part of the page instead of wherever Qt moved it when the old control
        // was deleted.
        if (auto* again = m_content->findChild<QWidget*>(focused); again && again->isEnabled())
            again->setFocus(Qt::OtherFocusReason);
        else
            setFocus(Qt::OtherFocusReason);
    }
}

// --- the brief -----------------------------------------------------------------------------------------

BriefSection::BriefSection(Navigator& navigator, ResearchPageState& state, QSet<QString>& expandedExcerpts, QWidget* parent)
    : QWidget(parent)
    , m_navigator(navigator)
    , m_state(state)
    , m_expanded(expandedExcerpts)
{
    setObjectName(QStringLiteral("research.brief"));
    setFocusPolicy(Qt::NoFocus);
    QVBoxLayout* layout = column(this, 14);

    m_refreshSlot = new QHBoxLayout;
    m_refreshSlot->setSpacing(10);
    m_topic = new StudioSearchField(QStringLiteral("Research a topic"));
    m_topic->setObjectName(QStringLiteral("research.topic"));
    // One half of a two-way link: typing goes into the state here, and refresh() brings changes
    // made elsewhere, such as picking a saved brief, back into the field.
    connect(m_topic, &StudioSearchField::textChanged, this, [this](const QString& text) { m_state.setRecentTopic(text); });
    // A Return pressed during a search is dropped, not queued; the writer has to press it again
    // once the search has ended.
    connect(m_topic->field(), &QLineEdit::returnPressed, this, [this] {
        if (!m_state.searching())
            m_state.requestRefresh();
    });
    m_refreshSlot->addWidget(m_topic, 1);
    layout->addLayout(m_refreshSlot);

    m_guideToggle = new QToolButton;
    m_guideToggle->setObjectName(QStringLiteral("research.guide"));
    m_guideToggle->setText(QStringLiteral("Research sources and setup"));
    m_guideToggle->setCheckable(true);
    m_guideToggle->setAutoRaise(true);
    m_guideToggle->setArrowType(Qt::RightArrow);
    m_guideToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_guideToggle->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(m_guideToggle, 0, Qt::AlignLeft);
    // The guide sits outside m_body, so a rebuild of the brief neither closes it nor takes the
    // focus from its buttons.
    m_guide = new QWidget;
    m_guide->setObjectName(QStringLiteral("research.guideContent"));
    QVBoxLayout* guide = column(m_guide, 8);
    guide->setContentsMargins(0, 5, 0, 0);
    const QFont callout = studioTextFont(StudioTextStyle::callout);
    guide->addWidget(plainLabel(QStringLiteral("Google News, Hacker News and GitHub load automatically without API keys. "
                                               "Refresh topics includes your connected sources."),
                                callout, true));
    guide->addWidget(plainLabel(QStringLiteral("For Reddit and YouTube, add an Apify token. X works with Apify, a connected "
                                               "X account, or an X Bearer Token with Recent Search access."),
                                callout, true));
    // Passing true asks for the same actions the X tab gets in PlatformSection::refresh(), as the
    // text above covers X as well.
    guide->addWidget(setupActions(m_navigator, true));
    m_guide->hide();
    layout->addWidget(m_guide);
    connect(m_guideToggle, &QToolButton::toggled, this, [this](bool open) {
        m_guideToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_guide->setVisible(open);
    });

    m_body = new SectionBody;
    m_body->setObjectName(QStringLiteral("research.briefBody"));
    layout->addWidget(m_body);
}

// Brings the topic field and the body up to date. The field is written only when its text differs,
// because setText() would move the cursor to the end while the writer is typing in the middle. The
// records are then looked up just as build() looks them up, so the signature describes what
// build() would draw; a change to one lookup needs the same change in the other.
void BriefSection::refresh()
{
    // The field stays open while a search runs (Return waits for it to end): turning it off would
    // take the keyboard from the writer typing in it.
    if (m_topic->text() != m_state.recentTopic())
        m_topic->setText(m_state.recentTopic());

    const Workspace& workspace = m_navigator.workspace();
    const QList<WorkspaceRecord> briefs = recentBriefs(workspace);
    const std::optional<WorkspaceRecord> brief = recentBrief(briefs, m_state.selectedBriefID());
    // The fallback counts in the signature even when the brief has items and build() will not draw
    // it. That can cost a needless rebuild but cannot leave an outdated fallback on screen.
    const std::optional<WorkspaceRecord> other = fallbackRecord(workspace, brief ? std::optional(brief->id()) : std::nullopt,
                                                                workspace.now());
    // Only the ID and title of each brief matter to the menu, so a change to the findings of a
    // brief that is not shown does not by itself change this part.
    QJsonArray menu;
    for (const WorkspaceRecord& each : briefs)
        menu.append(QJsonArray{each.id(), each.title()});
    // The brief's items come first and the fallback's after them, so that one list of saved flags
    // covers the cards of both.
    QList<QJsonObject> shown = itemsOf(brief);
    shown += itemsOf(other);
    const QJsonArray parts{brief ? brief->fields.toObject() : QJsonObject(), menu,
                           other ? other->fields.toObject() : QJsonObject(), savedFlags(workspace, shown),
                           m_state.request().tab};
    m_body->show(signatureOf(parts), [this] { return build(); });
}

// Makes the title row. The menu appears from two briefs on, since with one there is nothing to
// choose. The returned widget has no parent until build() adds it to its layout.
QWidget* BriefSection::briefHeader(const WorkspaceRecord& brief, const QList<WorkspaceRecord>& briefs) const
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    QLabel* title = plainLabel(brief.title(), sectionTitleFont());
    title->setObjectName(QStringLiteral("research.briefTitle"));
    title->setAccessibleName(brief.title());
    row->addWidget(title, 1, Qt::AlignBottom);
    if (briefs.size() >= 2) {
        auto* saved = new StudioButton(QStringLiteral("Saved briefs"), QStringLiteral("chevron.down"));
        saved->setObjectName(QStringLiteral("research.savedBriefs"));
        auto* menu = new QMenu(saved);
        menu->setObjectName(QStringLiteral("research.savedBriefsMenu"));
        for (const WorkspaceRecord& each : briefs) {
            // "&" in a title is a letter, not a shortcut mark.
            QAction* action = menu->addAction(QString(each.title()).replace(u'&', QStringLiteral("&&")));
            action->setObjectName(QStringLiteral("research.savedBrief.") + each.id());
            // The record is captured by copy because the list it comes from is local to build()
            // and is gone by the time the writer picks an entry.
            QObject::connect(action, &QAction::triggered, &m_state, [this, each] {
                m_state.setSelectedBriefID(each.id());
                m_state.setRecentTopic(each.title());
                Workspace& workspace = m_navigator.workspace();
                // The topic is also stored under a key for this project, so for project "p1" the
                // key is "researchTopic:p1". If storing fails, the error is shown through the
                // workspace, while the selection and topic set above stay in the page state.
                try {
                    workspace.set(QStringLiteral("researchTopic:") + workspace.projectID(), each.title());
                } catch (const std::exception& error) {
                    workspace.setError(errorDescription(error));
                }
            });
        }
        saved->setMenu(menu);
        row->addWidget(saved, 0, Qt::AlignBottom);
    }
    return header;
}

// Offers sources from another record when there is no brief or the brief has no items. It returns
// null when there is no such record, so callers must test the result before adding it to a layout.
QWidget* BriefSection::fallback(const std::optional<QString>& shownID) const
{
    const Workspace& workspace = m_navigator.workspace();
    // One reading of the clock serves both the choice of the record and the dating of its items,
    // so the two cannot disagree about what is recent.
    const QDateTime now = workspace.now();
    const std::optional<WorkspaceRecord> record = fallbackRecord(workspace, shownID, now);
    if (!record)
        return nullptr;
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("research.fallback"));
    QVBoxLayout* layout = column(block, 12);
    QLabel* heading = plainLabel(fallbackHeading(*record), headlineFont());
    heading->setObjectName(QStringLiteral("research.fallbackHeading"));
    layout->addWidget(heading);
    // At most three cards are shown, the first ones datedItems() returns: five items give three
    // cards, two give two.
    addCards(layout, recommendations(m_navigator, m_state, datedItems(record, now).mid(0, 3), *record,
                                     QStringLiteral("research.fallbackCard"), m_expanded));
    return block;
}

// Has three outcomes: without a brief, only the fallback, or an empty widget; with a brief that
// has no items, its header, coverage and a hint, then the fallback; otherwise the findings
// followed by a card for the sources. It reads the workspace again instead of taking refresh()'s
// results, which is sound because show() calls it at once.
QWidget* BriefSection::build() const
{
    const Workspace& workspace = m_navigator.workspace();
    const QList<WorkspaceRecord> briefs = recentBriefs(workspace);
    const std::optional<WorkspaceRecord> brief = recentBrief(briefs, m_state.selectedBriefID());
    auto* content = new QWidget;
    QVBoxLayout* layout = column(content, 12);
    if (!brief) {
        if (QWidget* other = fallback(std::nullopt))
            layout->addWidget(other);
        return content;
    }
    layout->addWidget(briefHeader(*brief, briefs));

    const std::optional<QDateTime> start = scheduleDate((*brief)[QStringLiteral("windowStart")]);
    const std::optional<QDateTime> searched = scheduleDate((*brief)[QStringLiteral("searchedAt")]);
    // A range needs both ends, so the line is left out if either date is missing or cannot be
    // read.
    if (start && searched) {
        QLabel* window = plainLabel(abbreviated(*start) + QStringLiteral(" \u2013 ") + abbreviated(*searched), captionFont(), true);
        window->setObjectName(QStringLiteral("research.briefWindow"));
        layout->addWidget(window);
    }
    auto* coverage = new QWidget;
    QVBoxLayout* coverageLayout = column(coverage, 5);
    QLabel* labels = plainLabel(coverageLabels(*brief).join(QStringLiteral("  \u00b7  ")), captionFont(), true);
    labels->setObjectName(QStringLiteral("research.coverage"));
    coverageLayout->addWidget(labels);
    // The note is present only when there is a failure to report, so its label is not always there
    // to be found by name.
    if (const std::optional<QString> note = coverageFailureNote(*brief)) {
        QLabel* failed = plainLabel(*note, studioTextFont(StudioTextStyle::callout), true);
        failed->setObjectName(QStringLiteral("research.coverageFailed"));
        coverageLayout->addWidget(failed);
    }
    layout->addWidget(coverage);
    if (const QString focus = (*brief)[QStringLiteral("focus")]; !focus.isEmpty())
        layout->addWidget(plainLabel(focus, font(), true));

    const QList<QJsonObject> items = itemsOf(brief);
    if (items.isEmpty()) {
        QLabel* none = plainLabel(QStringLiteral("No dated sources matched this topic. Try a shorter or broader topic, then "
                                                 "select Refresh topics."),
                                  font(), true);
        none->setObjectName(QStringLiteral("research.briefEmpty"));
        layout->addWidget(none);
        // The shown brief's ID is passed on, as in refresh(), so that the lookup there and the one
        // here agree.
        if (QWidget* other = fallback(brief->id()))
            layout->addWidget(other);
        return content;
    }
    // Stored JSON may lack a field or hold another type. The Qt conversions then give an empty
    // object, string or array, so a malformed finding yields empty labels and no links instead of
    // an error.
    for (const QJsonValue& entry : brief->fields.value(QStringLiteral("findings")).toArray()) {
        const QJsonObject finding = entry.toObject();
        auto* block = new QWidget;
        block->setObjectName(QStringLiteral("research.finding"));
        QVBoxLayout* findingLayout = column(block, 5);
        findingLayout->addWidget(plainLabel(finding.value(QStringLiteral("title")).toString(), headlineFont()));
        auto* text = new WrappedTextLabel(finding.value(QStringLiteral("text")).toString());
        // The text is shown letter for letter, so a "<b>" inside it appears as those characters
        // and is not taken as formatting.
        text->setTextFormat(Qt::PlainText);
        findingLayout->addWidget(text);
        for (const QJsonValue& cited : finding.value(QStringLiteral("sourceURLs")).toArray()) {
            // A cited address becomes a link only if it is a string that sourceURL() accepts,
            // matches an item of this brief, and that item's source has a title. Otherwise it is
            // skipped quietly and the rest of the finding still shows.
            const std::optional<QUrl> link = cited.isString() ? sourceURL(cited.toString()) : std::nullopt;
            if (!link)
                continue;
            // Citations are matched against the items' IDs, not their url field, and the match is
            // exact: a trailing slash on one side only is enough to miss.
            const auto match = std::find_if(items.cbegin(), items.cend(), [&](const QJsonObject& item) {
                return item.value(RecordField::id) == cited;
            });
            const QJsonValue source = match == items.cend() ? QJsonValue() : match->value(QStringLiteral("source"));
            const QJsonValue title = source.toObject().value(RecordField::title);
            if (!source.isObject() || !title.isString())
                continue;
            const QJsonValue origin = source.toObject().value(RecordField::origin);
            // With origin "GitHub" and title "Release notes" the link reads "GitHub · Release
            // notes"; without an origin string it reads "Source · Release notes".
            auto* linkButton = new StudioExternalLink(
                (origin.isString() ? origin.toString() : QStringLiteral("Source")) + QStringLiteral(" \u00b7 ") + title.toString(),
                *link);
            linkButton->setObjectName(QStringLiteral("research.findingLink"));
            findingLayout->addWidget(linkButton, 0, Qt::AlignLeft);
        }
        layout->addWidget(block);
    }
    auto* sourcesRow = new QHBoxLayout;
    QLabel* count = plainLabel(QStringLiteral("Sources (") + QString::number(items.size()) + QLatin1Char(')'), headlineFont());
    count->setObjectName(QStringLiteral("research.sourcesCount"));
    // Wrapping is turned off so the short heading stays on one line while the stretch beside it
    // takes the spare width.
    count->setWordWrap(false);
    sourcesRow->addWidget(count);
    sourcesRow->addStretch(1);
    sourcesRow->addWidget(writeDestination(m_state));
    layout->addLayout(sourcesRow);
    addCards(layout, recommendations(m_navigator, m_state, items, *brief, QStringLiteral("research.card"), m_expanded));
    return content;
}

// --- a platform ----------------------------------------------------------------------------------------

PlatformSection::PlatformSection(Navigator& navigator, ResearchPageState& state, QSet<QString>& expandedExcerpts,
                                 QWidget* parent)
    : QWidget(parent)
    , m_navigator(navigator)
    , m_state(state)
    , m_expanded(expandedExcerpts)
{
    setObjectName(QStringLiteral("research.platform"));
    QVBoxLayout* layout = column(this, 14);
    m_refreshSlot = new QHBoxLayout;
    m_refreshSlot->setSpacing(10);
    m_editFocus = new StudioButton(QStringLiteral("Edit research focus"), QStringLiteral("pencil"));
    m_editFocus->setObjectName(QStringLiteral("research.editFocus"));
    connect(m_editFocus, &QPushButton::clicked, this, [this] {
        // The project is looked up at the click, not when the button is made, so the current
        // record is opened. It is copied into the callback, which therefore does not depend on
        // this handler's local variable.
        if (const std::optional<WorkspaceRecord> project = m_navigator.workspace().project())
            m_navigator.navigate([this, record = *project] { m_navigator.open(record); });
    });
    m_refreshSlot->addWidget(m_editFocus);
    m_focusNote = plainLabel(QStringLiteral("Refresh to use the updated project focus."), captionFont(), true);
    m_focusNote->setObjectName(QStringLiteral("research.focusNote"));
    m_focusNote->setWordWrap(false);
    m_refreshSlot->addWidget(m_focusNote);
    m_refreshSlot->addStretch(1);
    // Unlike the brief's, which is made anew in each build(), this control lives as long as the
    // section, and refresh() only shows or hides it.
    m_writeFor = writeDestination(m_state);
    m_refreshSlot->addWidget(m_writeFor);
    layout->addLayout(m_refreshSlot);

    m_setup = new QWidget;
    m_setup->setObjectName(QStringLiteral("research.setup"));
    QVBoxLayout* setup = column(m_setup, 8);
    m_setupTitle = plainLabel(QString(), headlineFont());
    m_setupTitle->setObjectName(QStringLiteral("research.setupTitle"));
    setup->addWidget(m_setupTitle);
    m_setupText = plainLabel(QString(), font(), true);
    m_setupText->setObjectName(QStringLiteral("research.setupText"));
    setup->addWidget(m_setupText);
    m_setupActions = new QVBoxLayout;
    setup->addLayout(m_setupActions);
    layout->addWidget(m_setup);

    m_body = new SectionBody;
    m_body->setObjectName(QStringLiteral("research.platformBody"));
    layout->addWidget(m_body);
}

// Updates the fixed controls directly, then hands the feed to the body. It can be called for any
// tab, but only acts on one that names a platform.
void PlatformSection::refresh()
{
    const Workspace& workspace = m_navigator.workspace();
    const QString tab = m_state.request().tab;
    const std::optional<ResearchPlatform> platform = fromRaw<ResearchPlatform>(tab);
    // On another tab, such as the brief's, everything stays as it was last drawn.
    if (!platform)
        return;
    const std::optional<WorkspaceRecord> project = workspace.project();
    const std::optional<WorkspaceRecord> saved = feed(workspace, tab);
    const QList<QJsonObject> items = itemsOf(saved);

    m_editFocus->setVisible(project.has_value());
    const QString profileUpdatedAt = saved ? (*saved)[QStringLiteral("profileUpdatedAt")] : QString();
    // The feed carries the project's update stamp from the profile it was searched with. The note
    // appears when that stamp is present and differs from the project's present one: "A" against
    // "B" shows it, "A" against "A" hides it. The stamps are compared as text, so the same moment
    // written in two ways counts as different.
    m_focusNote->setVisible(project && saved && !profileUpdatedAt.isEmpty()
                            && profileUpdatedAt != (*project)[RecordField::updatedAt]);
    m_writeFor->setVisible(!items.isEmpty());

    const bool canLoad = tabReady(tab, m_state.credentials());
    // The setup help shows when the tab cannot load, and also after a failed search, where the
    // credentials may be the cause. A failed search alone does not show it on the news tab, as
    // news needs no key.
    m_setup->setVisible(!canLoad || (m_state.searchError() && *platform != ResearchPlatform::news));
    // Texts and buttons are replaced only when the tab changes. Doing it at each refresh would
    // delete a button the writer might have focused or be pressing.
    if (m_setupFor != tab) {
        m_setupFor = tab;
        const bool x = *platform == ResearchPlatform::x;
        m_setupTitle->setText(x ? QStringLiteral("Connect X to load posts")
                                : QString(QStringLiteral("Add an Apify token to load ") + platformName(tab) + QStringLiteral(" posts")));
        m_setupText->setText(x ? QStringLiteral("In Connections, connect your X account. You can also save an X Bearer Token "
                                                "with Recent Search access or an Apify token in Settings \u2192 API keys.")
                               : QStringLiteral("Create an API token in Apify, then paste it into the Apify field in Settings "
                                                "\u2192 API keys and select Save key. Return here to load topics."));
        // takeAt() hands the layout item to the caller but does not delete its widget, so both are
        // deleted here. The loop ends when the layout is empty and takeAt(0) returns null.
        while (QLayoutItem* old = m_setupActions->takeAt(0)) {
            delete old->widget();
            delete old;
        }
        m_setupActions->addWidget(setupActions(m_navigator, x));
    }

    if (!saved) {
        // The fixed signature cannot equal one from signatureOf(), which begins with a bracket, so
        // the body is emptied when a feed disappears and filled again when one arrives. Repeated
        // calls without a feed leave the empty widget alone.
        m_body->show(QByteArrayLiteral("none"), [] { return new QWidget; });
        return;
    }
    // Whether a search is running belongs here because build() holds back its "No matching
    // sources" text until the search ends; without it the text would not appear when a search
    // leaves the feed unchanged.
    const QJsonArray parts{saved->fields.toObject(), savedFlags(workspace, items), tab, m_state.searching()};
    m_body->show(signatureOf(parts), [this, record = *saved] { return build(record); });
}

// Draws one feed from top to bottom: its focus, the time of the last search, warnings, the items
// grouped by topic, and last the items without a topic. Parts with no data are left out.
QWidget* PlatformSection::build(const WorkspaceRecord& feed) const
{
    auto* content = new QWidget;
    QVBoxLayout* layout = column(content, 12);
    if (const QString focus = feed[QStringLiteral("focus")]; !focus.isEmpty()) {
        QLabel* label = plainLabel(focus, font(), true);
        label->setObjectName(QStringLiteral("research.feedFocus"));
        layout->addWidget(label);
    }
    if (const std::optional<QDateTime> searched = scheduleDate(feed[QStringLiteral("searchedAt")])) {
        QLabel* label = plainLabel(QStringLiteral("Last searched ") + abbreviated(*searched) + QStringLiteral(", ")
                                       + QLocale().toString(searched->toLocalTime().time(), QLocale::ShortFormat),
                                   captionFont(), true);
        label->setObjectName(QStringLiteral("research.lastSearched"));
        layout->addWidget(label);
    }
    const QJsonValue warnings = feed.fields.value(QStringLiteral("warnings"));
    const QJsonArray warningList = warnings.toArray();
    // The warnings are shown all together or not at all: one entry that is not a string hides the
    // whole list. A missing field becomes an empty array, which passes this test and adds nothing.
    if (std::all_of(warningList.begin(), warningList.end(), [](const QJsonValue& v) { return v.isString(); })) {
        for (const QJsonValue& warning : warningList)
            layout->addWidget(plainLabel(warning.toString(), font(), true));
    }
    const QList<QJsonObject> items = itemsOf(feed);
    if (items.isEmpty() && !m_state.searching()) {
        QLabel* none = plainLabel(QStringLiteral("No matching sources. Edit your research focus for a broader topic, then "
                                                 "select Refresh topics."),
                                  font(), true);
        none->setObjectName(QStringLiteral("research.feedEmpty"));
        layout->addWidget(none);
    }
    // The number goes up only for topics that have items, so the names stay consecutive: if the
    // first and third of three topics have items, their cards get "research.card.0" and
    // "research.card.1". A separate name for each group keeps its cards apart from the others'.
    int group = 0;
    for (const QString& topic : topicsOf(feed)) {
        QList<QJsonObject> under;
        for (const QJsonObject& item : items) {
            const QJsonValue value = item.value(RecordField::topic);
            // Topics match exactly, including case, so "AI" and "ai" would be separate groups.
            if (value.isString() && value.toString() == topic)
                under << item;
        }
        if (under.isEmpty())
            continue;
        QLabel* heading = plainLabel(topic, headlineFont());
        heading->setObjectName(QStringLiteral("research.topicHeading"));
        layout->addWidget(heading);
        addCards(layout, recommendations(m_navigator, m_state, under, feed,
                                         QStringLiteral("research.card.") + QString::number(group++), m_expanded));
    }
    // Collects the items whose topic is missing, empty or not a string. An item with any other
    // topic is drawn only by the loop above, which relies on topicsOf() listing that topic.
    QList<QJsonObject> loose;
    for (const QJsonObject& item : items) {
        const QJsonValue value = item.value(RecordField::topic);
        if (!value.isString() || value.toString().isEmpty())
            loose << item;
    }
    addCards(layout, recommendations(m_navigator, m_state, loose, feed, QStringLiteral("research.card.loose"), m_expanded));
    return content;
}

} // namespace quillmere::research
