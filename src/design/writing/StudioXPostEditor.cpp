/*
 * Keeps a draft, its split into posts and one row of widgets per post in step. Buttons and menus
 * compute a whole new draft with the model's functions and hand it to apply, which shows it
 * through setDraft and then reports what changed. Typing first tries takeEditInPlace, which
 * updates a single row, and falls back to the same path. setDraft refreshes the existing rows
 * while the number of posts stays the same and rebuilds them otherwise. Each row remembers the
 * part it shows, so m_draft and m_parts must be replaced before refresh compares against them.
 */
#include "design/writing/StudioXPostEditor.h"

#include "design/controls/StudioButton.h"
#include "design/controls/StudioChoiceSupport.h"
#include "design/controls/StudioCounterLabel.h"
#include "design/controls/StudioFilterMenu.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioPaletteFollower.h"
#include "design/theme/StudioTextStyles.h"
#include "design/writing/ReplyWritingField.h"
#include "design/writing/StudioXPostEditorModel.h"
#include "design/writing/WritingTextEdit.h"
#include "design/writing/WritingTextView.h"

#include "model/XThreadText.h"

#include <QActionGroup>

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

namespace quillmere {

using namespace StudioXPostEditorModel;

StudioXPostEditor::StudioXPostEditor(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    // A menu picker whose items go through changeFormat; it never writes the format itself.
    m_format = new StudioFilterMenu(QStringLiteral("X post type"), QString(), this);
    m_format->setObjectName(QStringLiteral("x.postType"));
    layout->addWidget(m_format, 0, Qt::AlignLeft);

    m_partsLayout = new QVBoxLayout;
    m_partsLayout->setContentsMargins(0, 0, 0, 0);
    m_partsLayout->setSpacing(12);
    layout->addLayout(m_partsLayout);

    m_addReply = new StudioButton(QStringLiteral("Add follow-up reply"), QStringLiteral("plus"), this);
    m_addReply->setObjectName(QStringLiteral("x.addReply"));
    m_addReply->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // addReply appends without checking the limit or an empty last post, so the rule is applied
    // here as well as to the button's enabled state.
    connect(m_addReply, &QPushButton::clicked, this, [this] {
        if (partsAllowReply(m_parts))
            apply(addReply(m_draft));
    });
    layout->addWidget(m_addReply, 0, Qt::AlignLeft);

    // showCounter sets its colour from the palette of the moment, so a palette change has to run
    // it again for each row.
    StudioPaletteFollower::follow(this, [this](const StudioPalette&) {
        for (int i = 0; i < m_rows.size(); ++i)
            showCounter(i);
    });
    // Builds the first row from the default single empty part. It comes last because refresh uses
    // the format menu, the parts layout and the add button.
    rebuild();
}

void StudioXPostEditor::setDraft(const QString& text, const QString& format)
{
    // A caller that hands back the text it just received from textEdited ends here, and the fields
    // are left alone.
    const Draft next{text, format};
    if (next == m_draft)
        return;
    QStringList nextParts = parts(next);
    const bool sameCount = nextParts.size() == m_parts.size();
    m_draft = next;
    m_parts = std::move(nextParts);
    // False when splitting and joining does not give the text back. takeEditInPlace then declines,
    // and edits go through editField and a fresh split.
    m_joined = fromRaw<XPostStyle>(m_draft.format) == XPostStyle::post || m_parts.join(XThreadText::separator) == m_draft.text;
    // A rebuild replaces the field widgets, and with them focus and cursor, so it is kept for a
    // changed number of posts.
    sameCount ? refresh() : rebuild();
}

void StudioXPostEditor::setArticles(const QList<XArticleChoice>& articles)
{
    if (articles == m_articles)
        return;
    // Titles come from this list too, so linked rows need a new label as well as new items.
    m_articles = articles;
    for (int i = 0; i < m_rows.size(); ++i)
        showArticleMenu(i);
}

void StudioXPostEditor::setOpeningLimit(int limit)
{
    if (limit == m_openingLimit)
        return;
    m_openingLimit = limit;
    // Only the opening post is weighed against it.
    if (!m_rows.isEmpty())
        showCounter(0);
}

void StudioXPostEditor::setReadOnly(bool readOnly)
{
    if (readOnly == m_readOnly)
        return;
    m_readOnly = readOnly;
    // The fields' read-only flag and the remove buttons' visibility are set only while rows are
    // built, so refresh would not be enough.
    rebuild();
}

void StudioXPostEditor::setFormatChoiceShown(bool shown) { m_format->setVisible(shown); }

void StudioXPostEditor::apply(const std::optional<Draft>& next)
{
    if (!next || *next == m_draft)
        return;
    // Both comparisons below use this copy and `next`, so a slot that calls setDraft during the
    // first signal does not decide whether the second is sent.
    const Draft previous = m_draft;
    setDraft(next->text, next->format);
    if (next->text != previous.text)
        Q_EMIT textEdited(next->text);
    if (next->format != previous.format)
        Q_EMIT formatEdited(next->format);
}

void StudioXPostEditor::editPart(int index, const QString& value)
{
    // A false result has changed nothing, so the whole-draft path starts from the same state.
    if (!takeEditInPlace(index, value))
        apply(editField(m_draft, m_parts, index, value));
}

bool StudioXPostEditor::takeEditInPlace(int index, const QString& value)
{
    // A row without a part has not been filled by showPart yet, so the article it links is not
    // known.
    if (!m_joined || index < 0 || index >= m_rows.size() || index >= m_parts.size() || !m_rows[index].part)
        return false;
    Row& row = m_rows[index];
    const bool single = fromRaw<XPostStyle>(m_draft.format) == XPostStyle::post;
    // A single post's field writes the whole text; every other field keeps its part's article.
    const QString part = single ? value : XReplyArticle::attach(row.reference, value);
    // Handled, with nothing to store or report.
    if (part == m_parts[index])
        return true;
    // Reading the new part back must give the same reference and the same words. If the typed text
    // itself reads as an article link, the field and menu have to be shown anew through the whole
    // draft.
    const XReplyArticle article(part);
    if (article.reference != row.reference || article.copy != value)
        return false;
    if (!single) {
        // The part must split off as itself between its separators: no new post, no change at the
        // edges a separator takes in. Nothing outside the separators takes part in a split.
        const int last = int(m_parts.size()) - 1;
        const QString before = index > 0 ? XThreadText::separator : QString();
        const QString after = index < last ? XThreadText::separator : QString();
        // The split expected of the probe: a middle post gives an empty part, the post and an
        // empty part; the first of several gives the post and an empty part. Any other result
        // means the neighbours or the number of posts would change.
        QStringList expected;
        if (index > 0)
            expected << QString();
        expected << part;
        if (index < last)
            expected << QString();
        if (XThreadText::parts(before + part + after) != expected)
            return false;
    }
    m_parts[index] = part;
    const QString previous = m_draft.text;
    // Joining the parts keeps m_joined true, so the next keystroke can take this path too.
    m_draft.text = single ? part : m_parts.join(XThreadText::separator);
    // The field already holds these words. Recording the part keeps a later refresh from writing
    // them into it again while the writer types.
    row.part = part;
    row.weight = XThreadText::weight(part);
    showCounter(index);
    // The format menu follows the articles and the count of posts, which stay as they were; adding
    // a reply follows the last post being empty.
    m_addReply->setEnabled(partsAllowReply(m_parts));
    // Sent last, with all state up to date: a slot may call setDraft and rebuild the rows, after
    // which `row` would refer to a removed element.
    if (m_draft.text != previous)
        Q_EMIT textEdited(m_draft.text);
    return true;
}

QLabel* StudioXPostEditor::counter(int index) const
{
    return index >= 0 && index < m_rows.size() ? m_rows[index].counter : nullptr;
}

QPushButton* StudioXPostEditor::articleMenu(int index) const
{
    return index >= 0 && index < m_rows.size() ? m_rows[index].articles : nullptr;
}

QPushButton* StudioXPostEditor::removeButton(int index) const
{
    return index >= 0 && index < m_rows.size() ? m_rows[index].remove : nullptr;
}

void StudioXPostEditor::rebuild()
{
    // Later: the button or field whose signal led here may still be on the stack.
    for (const Row& row : m_rows) {
        for (QWidget* widget : {static_cast<QWidget*>(row.field), static_cast<QWidget*>(row.articles),
                                static_cast<QWidget*>(row.remove)}) {
            if (widget) {
                widget->hide();
                // The old widgets live until the event loop deletes them; a late signal from one
                // would carry an index into the former rows.
                widget->disconnect(this);
                widget->deleteLater();
            }
        }
    }
    // Taking an item out of a layout does not delete its widget; the widgets are children of this
    // editor and were scheduled for deletion above.
    while (QLayoutItem* item = m_partsLayout->takeAt(0)) {
        if (QLayout* inner = item->layout())
            delete inner; // a layout is its own item
        else
            delete item;
    }
    m_rows.clear();
    m_fields.clear();

    const int count = int(m_parts.size());
    for (int i = 0; i < count; ++i) {
        Row row;
        row.counter = new StudioCounterLabel;
        // Right-aligned: a count narrower than the widest shown so far keeps its place by the button.
        row.counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row.counter->setFont(studioTextFont(StudioTextStyle::caption));
        row.field = new ReplyWritingField(fieldTitle(i), fieldIdentifier(i), row.counter, this);
        row.field->textView()->editor()->setReadOnly(m_readOnly);
        // The captured index stays right because any change in the number of posts builds new
        // rows.
        connect(row.field, &ReplyWritingField::textEdited, this,
                [this, i](const QString& value) { editPart(i, value); });
        m_partsLayout->addWidget(row.field);
        // The opening post gets neither menu nor remove button; its null pointers are what
        // showArticleMenu and the accessors return or test for.
        if (i >= 1) {
            auto* actions = new QHBoxLayout;
            actions->setSpacing(8);
            row.articles = new StudioButton(QString(), QStringLiteral("link"), this);
            row.articles->setMenu(new QMenu(row.articles));
            actions->addWidget(row.articles);
            auto* remove = new StudioButton(QStringLiteral("Remove reply"), this);
            remove->setDestructive(true);
            row.remove = remove;
            if (m_readOnly)
                row.remove->hide();
            connect(row.remove, &QPushButton::clicked, this, [this, i] { apply(removePart(m_draft, i)); });
            actions->addWidget(row.remove);
            actions->addStretch(1);
            m_partsLayout->addLayout(actions);
        }
        m_fields.append(row.field);
        m_rows.append(row);
    }
    // New rows hold no part yet, so refresh fills each of them.
    refresh();
}

void StudioXPostEditor::showFormatMenu()
{
    // The key is the format followed by one digit per style: "post" with every style allowed gives
    // "post" and a 1 for each. An unchanged key means the menu can stay as it is.
    QString key = m_draft.format;
    std::array<bool, allXPostStyles.size()> enabled{};
    for (size_t i = 0; i < allXPostStyles.size(); ++i) {
        enabled[i] = partsAllowFormat(m_parts, rawValue(allXPostStyles[i]));
        key += enabled[i] ? QLatin1Char('1') : QLatin1Char('0');
    }
    if (key == m_menuKey)
        return;
    m_menuKey = key;

    QMenu* menu = m_format->choices();
    QActionGroup* group = resetChoiceMenu(menu);
    QString current;
    for (size_t i = 0; i < allXPostStyles.size(); ++i) {
        const XPostStyle style = allXPostStyles[i];
        const QString value = rawValue(style);
        QAction* action = menu->addAction(studioMenuText(title(style)));
        action->setCheckable(true);
        action->setChecked(value == m_draft.format);
        action->setEnabled(enabled[i]);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, value] { apply(changeFormat(m_draft, value)); });
        if (value == m_draft.format)
            current = title(style);
    }
    // A format that matches no style leaves no item checked and an empty value here.
    m_format->setValue(current);
}

void StudioXPostEditor::showPart(int index)
{
    Row& row = m_rows[index];
    const QString& part = m_parts[index];
    if (row.part == part)
        return;
    const bool fresh = !row.part;
    row.part = part;
    const XReplyArticle article(part);
    row.field->setText(article.copy);
    row.weight = XThreadText::weight(part);
    showCounter(index);
    // A first showing builds the menu even when no article is linked, since the absent references
    // would compare equal and leave the button without a title.
    if (fresh || row.reference != article.reference) {
        row.reference = article.reference;
        showArticleMenu(index);
    }
}

// Uses the stored weight, so a new limit or palette does not weigh the text again. The limit
// itself still counts as within: with 280, a weight of 280 is muted and 281 takes the danger
// colour.
void StudioXPostEditor::showCounter(int index)
{
    Row& row = m_rows[index];
    const int limit = fieldLimit(index, m_openingLimit);
    row.counter->showCount(counterText(row.weight, limit));
    const StudioPalette palette = studioPaletteOf(this);
    setStudioTextColor(row.counter, row.weight > limit ? palette.danger() : palette.muted());
}

void StudioXPostEditor::showArticleMenu(int index)
{
    Row& row = m_rows[index];
    if (!row.articles)
        return;
    // Read-only, the menu only names the article a post links.
    const bool shown = m_readOnly ? row.reference.has_value() : showsArticleMenu(m_draft, index, m_articles);
    row.articles->setVisible(shown);
    row.articles->setEnabled(!m_readOnly);
    row.articles->setText(articleMenuTitle(m_draft, index, m_articles));
    row.articles->setShortcut({}); // a title is drawn as written; its "&" marks no Alt shortcut
    QMenu* menu = row.articles->menu();
    menu->clear();
    for (const auto& article : m_articles) {
        // Copied for the lambda, because setArticles may replace the list before the item is
        // chosen.
        const QString id = article.id;
        menu->addAction(studioMenuText(articleItemTitle(article)), this,
                        [this, id, index] { apply(setArticle(m_draft, id, index)); });
    }
    if (row.reference)
        menu->addAction(QStringLiteral("Unlink article"), this,
                        [this, index] { apply(setArticle(m_draft, std::nullopt, index)); });
}

void StudioXPostEditor::refresh()
{
    // Rows whose part is unchanged return at once, so an edit to one post costs the others a
    // string comparison.
    for (int i = 0; i < m_rows.size() && i < m_parts.size(); ++i)
        showPart(i);
    showFormatMenu();
    m_format->setEnabled(!m_readOnly);
    m_addReply->setVisible(!m_readOnly);
    m_addReply->setEnabled(partsAllowReply(m_parts));
}

} // namespace quillmere
