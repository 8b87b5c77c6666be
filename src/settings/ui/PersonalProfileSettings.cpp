/*
 * Builds the personal profile page and runs its cycle of loading, editing, reviewing and saving.
 * Text fields and source toggles write into m_profile, the working copy, while the hashtag line
 * stays raw text until save splits it; hasChanges compares both with m_savedProfile. State flows
 * back to the widgets in two steps: showProfile fills the fields with their signals blocked, and
 * refresh derives the buttons, hints and recovery copy. Code that changes the state must therefore
 * end with refresh. A voice suggestion runs as a coroutine that may outlast the page, so it checks
 * its token and a guarded pointer before touching anything.
 */
#include "settings/ui/PersonalProfileSettings.h"

#include "base/Error.h"
#include "design/controls/PrimaryActionStyle.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioGroupBox.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioToggle.h"
#include "design/theme/PlatformMark.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurface.h"
#include "design/theme/StudioSurfaces.h"
#include "design/theme/StudioTextStyles.h"
#include "model/PlatformName.h"
#include "platform/PlatformServices.h"
#include "platform/preferences/RecoveryCopies.h"
#include "settings/PersonalProfile.h"
#include "settings/WorkspacePersonalInbox.h"
#include "settings/ui/SettingsControls.h"
#include "settings/ui/SuggestionInbox.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QCheckBox>
#include <QCoro/QCoroTask>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::settings {

namespace {

// Keys of the profile's JSON object. In the recovery copy hashtagsKey stands beside the profile
// and holds the line as typed, not a list.
const QString samplesKey = QStringLiteral("samples");
const QString hashtagsKey = QStringLiteral("hashtags");
const QString sourcesKey = QStringLiteral("researchSources");
// The names as the profile stores them, in the order the toggles are laid out.
const QStringList sourceNames{QStringLiteral("x"), QStringLiteral("news"), QStringLiteral("instagram"), QStringLiteral("linkedin")};

// A text field that grows with its text between a least and a most number of lines; Tab moves on.
class GrowingField final : public QPlainTextEdit {
public:
    GrowingField(int fewestLines, int mostLines)
        : m_fewest(fewestLines)
        , m_most(mostLines)
    {
        setTabChangesFocus(true);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // With a fixed vertical policy the layout gives the field exactly the height of sizeHint,
        // so the field grows only when updateGeometry has that hint read again.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        connect(document(), &QTextDocument::contentsChanged, this, &GrowingField::follow);
    }
    QSize sizeHint() const override
    {
        // A field made with (3, 8) is three lines high when empty, five with five lines, and stays
        // at eight with twelve.
        const int lines = std::clamp(lineCount(), m_fewest, m_most);
        const QMargins margins = contentsMargins();
        const int height = lines * fontMetrics().lineSpacing() + int(2 * document()->documentMargin()) + margins.top()
                         + margins.bottom() + 2 * frameWidth();
        return {QPlainTextEdit::sizeHint().width(), height};
    }
    // The least height equals the wanted one, so a crowded layout cannot squeeze lines out of
    // view.
    QSize minimumSizeHint() const override { return {60, sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QPlainTextEdit::resizeEvent(event);
        // A new width wraps the text differently without changing it, so contentsChanged does not
        // report it. The base class goes first because it lays the text out for the new width.
        follow();
    }

private:
    int lineCount() const
    {
        int lines = 0;
        // Counts lines as wrapped on screen: a paragraph running over three rows counts three. A
        // block without a layout, or not laid out yet, counts as one.
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
            lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
        return lines;
    }
    // Grows with the text; past its most lines it scrolls.
    void follow()
    {
        setVerticalScrollBarPolicy(lineCount() > m_most ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        updateGeometry();
    }

    int m_fewest;
    int m_most;
};

// A field whose holder draws its background and edge.
void drawnByHolder(QPlainTextEdit* field)
{
    field->setFrameShape(QFrame::NoFrame);
    field->viewport()->setAutoFillBackground(false);
    field->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
}

// The input look around a multi-line field: the control fill and line of a text input, rounded
// like a capsule while the field is one line high.
class InputFrame final : public QWidget {
public:
    // Adding the field to the layout makes the frame its parent, so callers can create the field
    // without one.
    explicit InputFrame(QPlainTextEdit* field)
    {
        drawnByHolder(field);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(6, 4, 6, 4);
        layout->addWidget(field);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const StudioPalette palette = studioPaletteOf(this);
        const StudioActionSurfaceInputs look =
            studioControlGlass(palette, isEnabled(), studioReduceTransparency(), std::nullopt, false, true);
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // A frame 30 high gets radius 15, a full capsule; from 34 upward the radius stays at 17
        // and the sides become straight.
        const qreal radius = std::min<qreal>(frame.height() / 2, 17);
        painter.setPen(QPen(look.line, 1));
        painter.setBrush(look.fill);
        painter.drawRoundedRect(frame, radius, radius);
    }
};

// A list of texts, or nothing when the value is not one.
std::optional<QStringList> texts(const QJsonValue& value)
{
    // One entry that is not a string refuses the whole list, so ["a", 3] gives nothing rather than
    // "a". An empty array is a valid, empty list, and callers rely on that difference for their
    // defaults.
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& entry : value.toArray()) {
        if (!entry.isString())
            return std::nullopt;
        list << entry.toString();
    }
    return list;
}

// ["a", "b"] becomes "a, b", and a missing or malformed list becomes an empty text. hasChanges
// compares the field with this form, so loading must fill the field through the same function.
QString joinedHashtags(const QJsonObject& profile) { return texts(profile.value(hashtagsKey)).value_or(QStringList()).join(QStringLiteral(", ")); }

// The default applies only when no valid list is stored. A writer who switched every source off
// has an empty list, which stays empty.
QStringList researchSources(const QJsonObject& profile)
{
    return texts(profile.value(sourcesKey)).value_or(QStringList{QStringLiteral("x"), QStringLiteral("news")});
}

} // namespace

PersonalProfileSettings::PersonalProfileSettings(Workspace& workspace, PlatformServices& services, StyleLearner learnStyle,
                                                 QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_services(services)
    , m_learnStyle(std::move(learnStyle))
{
    setObjectName(QStringLiteral("personalProfile"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Everything on the page sits in this inner widget, so refresh can disable it all with one
    // call while a voice suggestion runs.
    m_body = new QWidget;
    m_body->setMaximumWidth(640);
    outer->addWidget(m_body, 1);
    outer->addStretch(0);
    auto* layout = settingsColumn(m_body, 18);
    // Room for the keyboard focus ring of controls at the edge.
    layout->setContentsMargins(4, 4, 4, 4);

    // The profile's texts.
    auto* profileBox = new StudioGroupBox;
    auto* profileColumn = profileBox->contentLayout();
    profileColumn->setSpacing(12);
    auto* heading = new QLabel(QStringLiteral("Personal profile"));
    heading->setFont(studioTextFont(StudioTextStyle::headline, QFont::DemiBold));
    profileColumn->addWidget(heading);
    // The first of each pair is the key in the profile and in m_fields, and the end of the field's
    // object name. This local list hides the helper function texts for the rest of the
    // constructor.
    const QList<QPair<QString, QString>> texts{{QStringLiteral("voice"), QStringLiteral("Writing style")},
                                               {QStringLiteral("imageStyle"), QStringLiteral("Visual style")},
                                               {QStringLiteral("interests"), QStringLiteral("Interests")},
                                               {QStringLiteral("avoid"), QStringLiteral("What to avoid")}};
    for (const auto& [key, prompt] : texts) {
        auto* field = new GrowingField(1, 8);
        field->setObjectName(QStringLiteral("personalProfile.") + key);
        field->setPlaceholderText(prompt);
        field->setAccessibleName(prompt);
        profileColumn->addWidget(new InputFrame(field));
        m_fields.insert(key, field);
        // textChanged also fires when code sets the text, which is why showProfile blocks the
        // field's signals.
        connect(field, &QPlainTextEdit::textChanged, this, [this, key, field] { editText(key, field->toPlainText()); });
    }
    auto* samplesCard = new StudioSurface(10);
    auto* samplesLayout = settingsColumn(samplesCard, 0);
    samplesLayout->setContentsMargins(12, 12, 12, 12);
    auto* samples = new GrowingField(3, 8);
    samples->setObjectName(QStringLiteral("personalProfile.samples"));
    samples->setPlaceholderText(QStringLiteral("Writing samples"));
    samples->setAccessibleName(QStringLiteral("Writing samples"));
    drawnByHolder(samples);
    samplesLayout->addWidget(samples);
    m_fields.insert(samplesKey, samples);
    connect(samples, &QPlainTextEdit::textChanged, this, [this, samples] { editText(samplesKey, samples->toPlainText()); });
    profileColumn->addWidget(samplesCard);

    auto* sampleActions = new QHBoxLayout;
    m_choose = new StudioButton(QStringLiteral("Choose from published drafts…"));
    m_choose->setObjectName(QStringLiteral("personalProfile.chooseSamples"));
    connect(m_choose, &QPushButton::clicked, this, &PersonalProfileSettings::chooseSamples);
    sampleActions->addWidget(m_choose);
    m_suggest = new StudioButton(QStringLiteral("Suggest my voice"), QStringLiteral("sparkles"));
    m_suggest->setObjectName(QStringLiteral("personalProfile.suggestVoice"));
    connect(m_suggest, &QPushButton::clicked, this, &PersonalProfileSettings::learnVoice);
    sampleActions->addWidget(m_suggest);
    m_learningIndicator = busyIndicator(QStringLiteral("personalProfile.learning"), QStringLiteral("Suggesting your voice"));
    sampleActions->addWidget(m_learningIndicator);
    sampleActions->addStretch(1);
    profileColumn->addLayout(sampleActions);
    m_samplesHint = studioSecondaryLabel(QString(), StudioTextStyle::callout, StudioTextWrap::words);
    m_samplesHint->setObjectName(QStringLiteral("personalProfile.samplesHint"));
    profileColumn->addWidget(m_samplesHint);
    m_hashtags = new QLineEdit;
    m_hashtags->setObjectName(QStringLiteral("personalProfile.hashtags"));
    m_hashtags->setPlaceholderText(QStringLiteral("Hashtags, separated by commas"));
    m_hashtags->setAccessibleName(QStringLiteral("Hashtags, separated by commas"));
    studioInput(m_hashtags);
    // textEdited fires for the writer's typing but not for setText, so code that sets this line
    // has to call refresh itself.
    connect(m_hashtags, &QLineEdit::textEdited, this, &PersonalProfileSettings::refresh);
    profileColumn->addWidget(m_hashtags);
    layout->addWidget(profileBox);

    // Where post ideas are looked for.
    auto* sourcesBox = new StudioGroupBox(QStringLiteral("Research sources for post ideas"));
    sourcesBox->contentLayout()->setSpacing(10);
    sourcesBox->contentLayout()->addWidget(
        studioSecondaryLabel(QStringLiteral("Choose which feeds Quillmere can use when suggesting post ideas."),
                             StudioTextStyle::callout, StudioTextWrap::words));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    // Columns of at least 190 points in a column of at most 640: three fit.
    constexpr int columns = 3;
    // Index 3, the fourth source, lands in row 1, column 0.
    for (int index = 0; index < sourceNames.size(); ++index) {
        const QString source = sourceNames[index];
        auto* cell = new QWidget;
        cell->setMinimumWidth(190);
        auto* cellLayout = new QHBoxLayout(cell);
        cellLayout->setContentsMargins(0, 0, 0, 0);
        cellLayout->setSpacing(7);
        cellLayout->addWidget(new PlatformMark(source, QStringLiteral("newspaper")));
        auto* toggle = new StudioToggle(platformName(source));
        toggle->setObjectName(QStringLiteral("personalProfile.source.") + source);
        cellLayout->addWidget(toggle);
        cellLayout->addStretch(1);
        grid->addWidget(cell, index / columns, index % columns, Qt::AlignLeft);
        m_sources.insert(source, toggle);
        // toggled also fires for setChecked, so showProfile has to block this signal too.
        connect(toggle, &QAbstractButton::toggled, this, [this, source](bool on) { switchSource(source, on); });
    }
    sourcesBox->contentLayout()->addLayout(grid);
    layout->addWidget(sourcesBox);

    // Saving.
    auto* saveRow = new QHBoxLayout;
    m_save = new StudioButton(QStringLiteral("Save profile"));
    m_save->setObjectName(QStringLiteral("personalProfile.save"));
    applyPrimaryActionStyle(*m_save);
    connect(m_save, &QPushButton::clicked, this, &PersonalProfileSettings::save);
    saveRow->addWidget(m_save);
    m_reload = new StudioButton(QStringLiteral("Reload saved profile"));
    m_reload->setObjectName(QStringLiteral("personalProfile.reload"));
    connect(m_reload, &QPushButton::clicked, this, &PersonalProfileSettings::reload);
    saveRow->addWidget(m_reload);
    saveRow->addStretch(1);
    layout->addLayout(saveRow);
    m_reviewLine = studioSecondaryLabel(QString(), StudioTextStyle::caption, StudioTextWrap::words);
    m_reviewLine->setObjectName(QStringLiteral("personalProfile.reviewLine"));
    layout->addWidget(m_reviewLine);

    m_inbox = new SuggestionInbox(m_workspace);
    connect(m_inbox, &SuggestionInbox::reviewProfile, this, &PersonalProfileSettings::loadSuggestion);
    connect(m_inbox, &SuggestionInbox::dismissed, this, &PersonalProfileSettings::suggestionDismissed);
    layout->addWidget(m_inbox);
    layout->addStretch(1);

    // Edits not saved yet are unsaved writing like an editor's: leaving asks, and a copy keeps them.
    m_recovery = new RecoveryKeeper(&m_services.recoveryCopies(), QString::fromLatin1(personalProfileRecoveryEditor),
                                    QString::fromLatin1(personalProfileRecoveryEditor),
                                    [this]() -> std::optional<QJsonObject> {
                                        if (!hasChanges())
                                            return std::nullopt;
                                        // The hashtag line is kept separately because m_profile
                                        // does not take it up while it is being typed.
                                        return QJsonObject{{QStringLiteral("profile"), m_profile},
                                                           {hashtagsKey, hashtags()}};
                                    },
                                    this, QStringLiteral("Your personal profile"));
    // The stored profile must be loaded before the kept copy is laid over it: m_savedProfile then
    // holds the stored state and the restored values show up as unsaved edits. With m_keptChanges
    // still false and nothing edited, the refresh inside reload does not tell the keeper that its
    // copy is done with.
    reload();
    if (const std::optional<QJsonObject> kept = m_recovery->takeRestore()) {
        m_profile = kept->value(QStringLiteral("profile")).toObject();
        m_hashtags->setText(kept->value(hashtagsKey).toString());
        showProfile();
        refresh();
    }
}

PersonalProfileSettings::~PersonalProfileSettings()
{
    // The run holds its own copy of the token and may resume after the page is gone; cancelling
    // makes it end without reporting anything.
    if (m_learning)
        m_learning->cancel();
    // Gone by a way out that could not ask: the edits stay on disk.
    if (m_recovery->holdsUnsaved())
        m_recovery->keepNow();
}

QString PersonalProfileSettings::hashtags() const { return m_hashtags->text(); }

// Blank space alone does not count as a sample.
bool PersonalProfileSettings::hasSamples() const { return !m_profile.value(samplesKey).toString().trimmed().isEmpty(); }

bool PersonalProfileSettings::hasChanges() const
{
    // A suggestion under review or a learned voice counts as a change even if its values equal the
    // stored ones, so the save button stays available to accept it.
    return m_needsSave || m_reviewed.has_value() || m_profile != m_savedProfile || hashtags() != joinedHashtags(m_savedProfile);
}

void PersonalProfileSettings::reload()
{
    const QJsonValue stored = m_workspace.settings().value(QStringLiteral("personalProfile"));
    // A missing value, or one that is not an object, loads as an empty profile.
    m_profile = stored.isObject() ? stored.toObject() : QJsonObject();
    m_savedProfile = m_profile;
    m_hashtags->setText(joinedHashtags(m_profile));
    m_reviewed.reset();
    m_needsSave = false;
    showProfile();
    // Comes last because it reads hasChanges, which is right only once both profiles, the hashtag
    // line, the review and m_needsSave have been reset.
    refresh();
}

bool PersonalProfileSettings::save()
{
    // Empty pieces go; the others are trimmed and checked by the store's normalising.
    const QStringList pieces = hashtags().split(QLatin1Char(','), Qt::SkipEmptyParts);
    QJsonObject edited = m_profile;
    edited.insert(hashtagsKey, QJsonArray::fromStringList(pieces));
    const std::optional<QString> suggestionID = m_reviewed ? std::optional<QString>(m_reviewed->id()) : std::nullopt;
    try {
        // m_savedProfile goes along as the state the edits started from, so it must not be
        // replaced before this call has succeeded.
        savePersonalProfile(m_workspace, edited, m_savedProfile, suggestionID);
    } catch (const std::exception& error) {
        // Returning before reload keeps the edits and the review in place for another try.
        m_workspace.setError(errorDescription(error));
        return false;
    }
    // Reads back the profile in the form the store gave it. It also ends the review, and the
    // refresh inside it lets the recovery copy go.
    reload();
    m_workspace.setNotice(QStringLiteral("Profile saved"));
    return true;
}

void PersonalProfileSettings::learnVoice()
{
    // One run at a time, and none without samples; the button is disabled in these cases, but the
    // method is public and can be called directly.
    if (m_learning || !hasSamples())
        return;
    const QString samples = m_profile.value(samplesKey).toString();
    const CancellationToken token;
    // The page and the run each hold the token: the page cancels through m_learning, the run looks
    // at its own copy. It is set before refresh, which locks the page while it has a value.
    m_learning = token;
    refresh();
    // The lambda captures nothing on purpose: captures live in the lambda object, which is gone
    // once learnVoice returns, while parameters are kept in the coroutine's own frame. The
    // workspace and services are passed by reference and must outlive the run; the page is a
    // QPointer because it may be deleted during the wait.
    auto run = [](QPointer<PersonalProfileSettings> page, StyleLearner learn, Workspace& workspace, PlatformServices& services,
                  QString samples, CancellationToken token) -> QCoro::Task<void> {
        std::optional<personal_profile::StyleSuggestion> style;
        std::optional<QString> failure;
        try {
            style = co_await learn(workspace, services, std::move(samples), token);
        } catch (const std::exception& error) {
            failure = errorDescription(error);
        }
        // A suggestion the page stopped writes nothing and reports nothing.
        if (token.isCancelled())
            co_return;
        if (failure)
            workspace.setError(*failure);
        if (!page)
            co_return;
        if (style) {
            // Only these three fields are replaced; the visual style, samples, hashtags and
            // sources stay as they are.
            page->m_profile.insert(QStringLiteral("voice"), style->voice);
            page->m_profile.insert(QStringLiteral("interests"), style->interests);
            page->m_profile.insert(QStringLiteral("avoid"), style->avoid);
            page->m_needsSave = true;
            page->showProfile();
        }
        // Reached after a failure as well, so the page is unlocked either way.
        page->m_learning.reset();
        page->refresh();
    };
    QCoro::connect(run(QPointer<PersonalProfileSettings>(this), m_learnStyle, m_workspace, m_services, samples, token), this, [] {});
}

void PersonalProfileSettings::loadSuggestion(const WorkspaceRecord& suggestion)
{
    // Only the proposed fields are laid over the copy; what the writer changed since stays.
    const std::optional<QJsonObject> laid = suggestedProfile(suggestion, m_profile);
    if (!laid)
        return;
    m_profile = *laid;
    // The hashtag line is rewritten only if the suggestion proposes hashtags. Otherwise text typed
    // there, which m_profile does not hold, would be lost.
    if (proposedProfileFields(suggestion).contains(hashtagsKey))
        m_hashtags->setText(joinedHashtags(m_profile));
    m_reviewed = suggestion;
    // The review takes over from a learned voice that still awaits saving; the values that voice
    // brought remain in m_profile unless the suggestion replaces them.
    m_needsSave = false;
    showProfile();
    refresh();
}

void PersonalProfileSettings::chooseSamples()
{
    // One picker at a time; the pointer is cleared when the dialog is destroyed, which allows the
    // next one.
    if (m_picker)
        return;
    const QList<WorkspaceRecord> history = personal_profile::publishedDrafts(m_workspace);
    m_picker = new SamplePicker(history, m_profile.value(samplesKey).toString(), this);
    m_picker->setAttribute(Qt::WA_DeleteOnClose);
    const StudioPalette palette = studioPaletteOf(this);
    studioAppearance(m_picker, palette);
    QPalette canvas = m_picker->palette();
    canvas.setColor(QPalette::Window, palette.canvas());
    m_picker->setPalette(canvas);
    m_picker->setAutoFillBackground(true);
    // Deletion on close is deferred to the event loop, so the picker still exists and its samples
    // can be read when accepted arrives.
    connect(m_picker, &QDialog::accepted, this, [this] {
        m_profile.insert(samplesKey, m_picker->samples());
        showProfile();
        refresh();
    });
    connect(m_picker, &QObject::destroyed, this, [this] { m_picker = nullptr; });
    // open returns at once, so the choice comes through the accepted signal and not from this
    // call.
    m_picker->open();
}

// Spontaneous show events come from the window system, such as restoring a minimised window, and
// do not reload the profile.
void PersonalProfileSettings::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown again, it catches up with the stored profile, unless it holds the writer's edits.
    if (!event->spontaneous() && !hasChanges())
        reload();
}

// Leaving the page stops a running voice suggestion, while minimising the window, a spontaneous
// event, lets it go on.
void PersonalProfileSettings::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        stopLearning();
}

void PersonalProfileSettings::stopLearning()
{
    if (!m_learning)
        return;
    m_learning->cancel();
    // The page does not wait for the run to notice the cancelling: clearing the token lets the
    // refresh below unlock the fields immediately.
    m_learning.reset();
    refresh();
}

void PersonalProfileSettings::editText(const QString& key, const QString& text)
{
    // A missing key reads as an empty text too, so its presence is asked for separately.
    if (m_profile.value(key).toString() == text && m_profile.contains(key))
        return;
    m_profile.insert(key, text);
    refresh();
}

void PersonalProfileSettings::switchSource(const QString& source, bool on)
{
    // Starts from the defaults if no list is stored: switching on "instagram" first then stores x,
    // news and instagram. Stored names without a toggle here are carried along unchanged.
    QStringList sources = researchSources(m_profile);
    // Nothing to do if the list already agrees, so a name is not added twice.
    if (sources.contains(source) == on)
        return;
    if (on)
        sources << source;
    else
        sources.removeAll(source);
    m_profile.insert(sourcesKey, QJsonArray::fromStringList(sources));
    refresh();
}

void PersonalProfileSettings::suggestionDismissed(const WorkspaceRecord& suggestion)
{
    // The values it brought stay as unsaved edits.
    if (m_reviewed && m_reviewed->id() == suggestion.id()) {
        m_reviewed.reset();
        refresh();
    }
}

// Leaves the hashtag line alone, since it is not read from m_profile while editing; callers that
// want it changed set it themselves.
void PersonalProfileSettings::showProfile()
{
    for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it) {
        const QString text = m_profile.value(it.key()).toString();
        // Setting the same text again would move the cursor to the start and drop the undo
        // history.
        if (it.value()->toPlainText() == text)
            continue;
        // Without this, emptying a field during reload would pass through editText and insert an
        // empty text under a key the stored profile lacks, which would count as an edit. The
        // field's document is a separate object and is not blocked, so the field still adjusts its
        // height.
        const QSignalBlocker quiet(it.value());
        it.value()->setPlainText(text);
    }
    const QStringList sources = researchSources(m_profile);
    for (auto it = m_sources.cbegin(); it != m_sources.cend(); ++it) {
        const QSignalBlocker quiet(it.value());
        it.value()->setChecked(sources.contains(it.key()));
    }
}

void PersonalProfileSettings::refresh()
{
    const bool changes = hasChanges();
    if (m_recovery) {
        // The keeper hears of edits at every refresh that finds some, but of their end only once.
        // Typing a letter calls edited, deleting it again calls stored, and further refreshes
        // without changes call neither.
        if (changes)
            m_recovery->edited();
        else if (m_keptChanges)
            m_recovery->stored();
        m_keptChanges = changes;
    }
    // Locking the fields during a run means its result cannot overwrite text typed in the
    // meantime.
    m_body->setEnabled(!learning());
    m_learningIndicator->setVisible(learning());
    m_suggest->setEnabled(hasSamples() && !learning());
    m_samplesHint->setText(hasSamples()
                               ? QStringLiteral("Your selected writing connection uses these samples to suggest a profile for you to review.")
                               : QStringLiteral("Paste a writing sample or choose a published draft to enable Suggest my voice."));
    m_save->setText(m_reviewed ? QStringLiteral("Save reviewed profile") : QStringLiteral("Save profile"));
    m_save->setEnabled(changes);
    if (!changes && m_reload->hasFocus())
        m_save->setFocus(Qt::OtherFocusReason);
    m_reload->setVisible(changes);
    // A review takes precedence over a learned voice if both are pending, as when a voice is
    // suggested during a review.
    if (m_reviewed) {
        const QString origin = (*m_reviewed)[RecordField::origin];
        m_reviewLine->setText(QStringLiteral("Review the suggested profile from ")
                              + (origin.isEmpty() ? QStringLiteral("your agent") : origin) + QStringLiteral("."));
    } else if (m_needsSave) {
        m_reviewLine->setText(QStringLiteral("Review the suggested voice, interests, and things to avoid, then save your profile."));
    } else {
        m_reviewLine->clear();
    }
    // An empty label is hidden so that it takes up no row in the column.
    m_reviewLine->setVisible(!m_reviewLine->text().isEmpty());
}

} // namespace quillmere::settings
