// The newsletter side of the long-form page: its settings panel (writing assistant, files, cover,
// audience and delivery) and the jobs it starts.
#include "editors/ui/LongFormEditorPage.h"

#include "base/Error.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioChoiceSupport.h"
#include "design/controls/StudioCopyReference.h"
#include "design/controls/StudioFilterMenu.h"
#include "design/controls/StudioIconButton.h"
#include "design/controls/StudioRule.h"
#include "design/controls/StudioSegmentedControl.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioTextStyles.h"
#include "design/writing/StudioWritingAssistant.h"
#include "library/RevisionRequests.h"
#include "platform/files/LocalImageFile.h"
#include "providers/WorkspaceAgentConnection.h"
#include "providers/WritingBackEnd.h"
#include "workspace/ListedRecord.h"
#include "workspace/WorkspaceError.h"
#include "library/RevisionRuns.h"
#include "library/WorkspaceComments.h"
#include "editors/NewsletterFiles.h"
#include "editors/ui/RecordRoute.h"
#include "media/WorkspaceMedia.h"
#include "newsletters/NewsletterStatus.h"
#include "newsletters/ui/NewsletterSubstackControls.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "platform/preferences/RecoveryCopies.h"
#include "providers/ContentStudio.h"
#include "providers/ProviderKey.h"
#include "providers/WritingProviders.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"
#include "views/PostPreviewParts.h"
#include "writing/Newsletter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QTextDocument>
#include <QGuiApplication>
#include <QHideEvent>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QUuid>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cmath>

namespace quillmere::editors {

namespace {

using library::plainLabel;

constexpr int briefLimit = 10'000;
constexpr int maxReferences = 6;

} // namespace

QWidget* LongFormEditorPage::buildInspector()
{
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 18, 18, 18);
    column->setSpacing(14);

    // Writing assistant.
    m_assistant = new QWidget;
    auto* assistant = new QVBoxLayout(m_assistant);
    assistant->setContentsMargins(0, 6, 0, 0);
    assistant->setSpacing(10);
    assistant->addWidget(plainLabel(QStringLiteral("Write or refine with AI"), StudioTextStyle::headline));
    m_briefField = new QPlainTextEdit;
    m_briefField->setObjectName(QStringLiteral("newsletter.brief"));
    m_briefField->setPlaceholderText(QStringLiteral("Direction for the newsletter"));
    m_briefField->setTabChangesFocus(true);
    // From three lines to six as the direction grows; longer directions scroll inside.
    const auto fitBrief = [field = m_briefField] {
        const int lines = std::clamp(int(std::ceil(field->document()->size().height())), 3, 6);
        const QMargins margins = field->contentsMargins();
        field->setFixedHeight(lines * field->fontMetrics().lineSpacing() + int(2 * field->document()->documentMargin())
                              + margins.top() + margins.bottom() + 4);
    };
    fitBrief();
    connect(m_briefField, &QPlainTextEdit::textChanged, this, [this, fitBrief] {
        m_brief = m_briefField->toPlainText();
        fitBrief();
        refresh();
    });
    assistant->addWidget(m_briefField);
    m_references = new StudioFilterMenu(QStringLiteral("References"), QString());
    m_references->setObjectName(QStringLiteral("newsletter.references"));
    // The switches are made as the menu opens, from the references of that moment.
    connect(m_references->choices(), &QMenu::aboutToShow, this, [this] {
        QMenu* menu = m_references->choices();
        menu->clear();
        for (const WorkspaceRecord& reference : references()) {
            const QString id = reference.id();
            QAction* option = menu->addAction(studioMenuText(reference.title()));
            option->setCheckable(true);
            option->setChecked(m_sources.contains(id));
            option->setEnabled(m_sources.contains(id) || m_sources.size() < maxReferences);
            connect(option, &QAction::toggled, this, [this, id](bool on) {
                if (!on)
                    m_sources.remove(id);
                else if (m_sources.size() < maxReferences)
                    m_sources.insert(id);
                refresh();
            });
        }
    });
    assistant->addWidget(m_references);
    m_writeNote = plainLabel(QString(), StudioTextStyle::caption);
    m_writeNote->setObjectName(QStringLiteral("newsletter.writeNote"));
    assistant->addWidget(m_writeNote);
    auto* buttons = new QHBoxLayout;
    m_write = new StudioButton(QStringLiteral("Write with AI"), QStringLiteral("sparkles"));
    m_write->setObjectName(QStringLiteral("newsletter.write"));
    connect(m_write, &QPushButton::clicked, this, &LongFormEditorPage::writeNewsletter);
    buttons->addWidget(m_write);
    m_stop = new StudioButton(QStringLiteral("Stop"), QString());
    m_stop->setObjectName(QStringLiteral("newsletter.stop"));
    connect(m_stop, &QPushButton::clicked, this, &LongFormEditorPage::stopJob);
    buttons->addWidget(m_stop);
    buttons->addStretch(1);
    assistant->addLayout(buttons);
    column->addWidget(m_assistant);

    // Files.
    m_import = new StudioButton(QStringLiteral("Import Markdown…"), QString());
    m_import->setObjectName(QStringLiteral("newsletter.importMarkdown"));
    connect(m_import, &QPushButton::clicked, this, &LongFormEditorPage::importMarkdown);
    auto* exportMd = new StudioButton(QStringLiteral("Export Markdown…"), QString());
    exportMd->setObjectName(QStringLiteral("newsletter.exportMarkdown"));
    connect(exportMd, &QPushButton::clicked, this, &LongFormEditorPage::exportMarkdown);
    auto* exportHtmlButton = new StudioButton(QStringLiteral("Export HTML…"), QString());
    exportHtmlButton->setObjectName(QStringLiteral("newsletter.exportHtml"));
    connect(exportHtmlButton, &QPushButton::clicked, this, &LongFormEditorPage::exportHtml);
    for (QPushButton* button : {static_cast<QPushButton*>(m_import), static_cast<QPushButton*>(exportMd),
                                static_cast<QPushButton*>(exportHtmlButton)})
        column->addWidget(button);

    // Cover.
    m_coverPreview = new QLabel;
    m_coverPreview->setObjectName(QStringLiteral("newsletter.coverPreview"));
    column->addWidget(m_coverPreview);
    m_coverGroup = new QWidget;
    auto* cover = new QVBoxLayout(m_coverGroup);
    cover->setContentsMargins(0, 0, 0, 0);
    cover->setSpacing(10);
    cover->addWidget(plainLabel(QStringLiteral("Cover image"), StudioTextStyle::headline));
    auto* generatorToggle = new StudioButton(QStringLiteral("Generate cover…"), QStringLiteral("sparkles"));
    generatorToggle->setObjectName(QStringLiteral("newsletter.coverGenerator"));
    connect(generatorToggle, &QPushButton::clicked, this, [this] {
        m_generator->setVisible(!m_generator->isVisible());
        if (m_generator->isVisible())
            QCoro::connect(checkImageKey(), this, [] {});
        refresh();
    });
    cover->addWidget(generatorToggle);
    auto* attach = new StudioButton(QStringLiteral("Attach cover image…"), QStringLiteral("photo"));
    attach->setObjectName(QStringLiteral("newsletter.attachCover"));
    connect(attach, &QPushButton::clicked, this, [this] {
        const QString path = m_hooks.chooseOpenPath ? m_hooks.chooseOpenPath(QStringLiteral("Attach cover image"),
                                                                             QStringLiteral("Images (*.png *.jpg *.jpeg *.webp)"))
                                                    : QString();
        if (path.isEmpty())
            return;
        try {
            const QJsonObject media = media::attachImage(m_workspace, path);
            m_editor->setValue(coverImageField, QJsonValue(media));
            m_editor->save();
        } catch (const Error& error) {
            m_editor->setMessage(error.message());
        }
    });
    cover->addWidget(attach);
    m_removeCover = new StudioButton(QStringLiteral("Remove cover"), QString());
    m_removeCover->setObjectName(QStringLiteral("newsletter.removeCover"));
    connect(m_removeCover, &QPushButton::clicked, this, [this] {
        m_editor->setValue(coverImageField, std::nullopt);
        m_editor->save();
    });
    cover->addWidget(m_removeCover);
    m_generator = new QWidget;
    auto* generator = new QVBoxLayout(m_generator);
    generator->setContentsMargins(0, 0, 0, 0);
    generator->setSpacing(8);
    m_coverPromptField = new QPlainTextEdit;
    m_coverPromptField->setObjectName(QStringLiteral("newsletter.coverPrompt"));
    m_coverPromptField->setPlaceholderText(QStringLiteral("Describe the newsletter cover"));
    m_coverPromptField->setFixedHeight(70);
    connect(m_coverPromptField, &QPlainTextEdit::textChanged, this, &LongFormEditorPage::refresh);
    generator->addWidget(m_coverPromptField);
    m_keyNote = plainLabel(QStringLiteral("Add an image provider key in Settings → API keys to generate a cover."),
                           StudioTextStyle::callout);
    m_keyNote->setObjectName(QStringLiteral("newsletter.coverKeyNote"));
    generator->addWidget(m_keyNote);
    m_generate = new StudioButton(QStringLiteral("Generate cover"), QStringLiteral("sparkles"));
    m_generate->setObjectName(QStringLiteral("newsletter.generateCover"));
    connect(m_generate, &QPushButton::clicked, this, &LongFormEditorPage::generateCover);
    generator->addWidget(m_generate, 0, Qt::AlignLeft);
    m_working = plainLabel(QStringLiteral("Working…"), StudioTextStyle::caption);
    m_working->setObjectName(QStringLiteral("newsletter.coverWorking"));
    generator->addWidget(m_working);
    m_generator->hide();
    cover->addWidget(m_generator);
    // The groups keep their own height; the panel's free space stays below them.
    m_coverGroup->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    column->addWidget(m_coverGroup);

    // Audience and delivery.
    m_deliveryGroup = new QWidget;
    auto* delivery = new QVBoxLayout(m_deliveryGroup);
    delivery->setContentsMargins(0, 0, 0, 0);
    delivery->setSpacing(12);
    delivery->addWidget(plainLabel(QStringLiteral("Audience and delivery"), StudioTextStyle::headline));
    m_audience = new QComboBox;
    m_audience->setObjectName(QStringLiteral("newsletter.audience"));
    m_audience->setAccessibleName(QStringLiteral("Audience"));
    m_audience->addItem(QStringLiteral("Everyone"), QStringLiteral("everyone"));
    m_audience->addItem(QStringLiteral("Paid subscribers"), QStringLiteral("only_paid"));
    m_audience->addItem(QStringLiteral("Founding members"), QStringLiteral("founding"));
    connect(m_audience, &QComboBox::activated, this, [this](int index) {
        m_editor->setValue(RecordField::audience, QJsonValue(m_audience->itemData(index).toString()));
        m_editor->save();
    });
    delivery->addWidget(m_audience);
    m_sendEmail = new QCheckBox(QStringLiteral("Email subscribers"));
    m_sendEmail->setObjectName(QStringLiteral("newsletter.sendEmail"));
    connect(m_sendEmail, &QCheckBox::clicked, this, [this](bool on) {
        m_editor->setValue(RecordField::sendEmail, QJsonValue(on));
        m_editor->save();
    });
    delivery->addWidget(m_sendEmail);
    column->addWidget(m_deliveryGroup);

    // The newsletter service's box: the editor adopts each record it hands back, shows its
    // sentences, and opens the send page for the record it holds.
    if (m_hooks.substack && m_hooks.newsletterStatus) {
        newsletters::NewsletterSubstackControls::Editor hands{
            .updated = [this](const WorkspaceRecord& record) { adoptServiceRecord(record); },
            .report = [this](const std::optional<QString>& sentence) { m_editor->setMessage(sentence); },
            .reviewSend =
                [this](bool scheduling) {
                    if (m_hooks.reviewNewsletter)
                        m_hooks.reviewNewsletter(m_editor->record(), scheduling);
                },
        };
        m_substack = new newsletters::NewsletterSubstackControls(m_workspace, *m_hooks.newsletterStatus, m_hooks.substack,
                                                                 std::move(hands));
        column->addWidget(m_substack);
    }
    m_localCopy = new StudioButton(QStringLiteral("Make a new local copy"), QStringLiteral("doc.on.doc"));
    m_localCopy->setObjectName(QStringLiteral("newsletter.localCopy"));
    connect(m_localCopy, &QPushButton::clicked, this, &LongFormEditorPage::makeLocalCopy);
    column->addWidget(m_localCopy);
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("newsletter.settings"));
    scroll->setWidgetResizable(true);
    scroll->setWidget(panel);
    scroll->setFixedWidth(320);
    scroll->setFrameShape(QFrame::NoFrame);
    // The keyboard goes to the settings inside, and the panel follows it; the scroll area itself
    // would be a stop with nothing to say.
    scroll->setFocusPolicy(Qt::NoFocus);
    return scroll;
}

void LongFormEditorPage::adoptServiceRecord(const WorkspaceRecord& record)
{
    // Words the store refused while the newsletter was out of the writer's hands (scheduled, or
    // waiting to be checked) stay as unsaved edits over the record handed over, in the same guard,
    // rather than going with the old working copy.
    const WorkspaceRecord working = m_editor->record();
    const WorkspaceRecord base = m_editor->base();
    const bool edited = m_editor->hasEdits();
    m_editor->replace(record);
    if (!edited || record.id() != working.id())
        return;
    WorkspaceRecord kept = record;
    bool differs = false;
    for (const QLatin1StringView key : {RecordField::title, RecordField::subtitle, RecordField::body}) {
        if (working[key] != base[key]) {
            kept.fields.insert(key, working[key]);
            differs = true;
        }
    }
    if (differs)
        m_editor->restoreWorkingCopy(kept);
}

const QImage& LongFormEditorPage::cover()
{
    const QJsonValue value = m_editor->value(coverImageField);
    const QString file = value.isObject() ? value.toObject().value(QStringLiteral("file")).toString() : QString();
    if (file != m_coverFile) {
        m_coverFile = file;
        m_cover = QImage();
        if (const std::optional<QString> path = file.isEmpty() ? std::nullopt : media::mediaURL(m_workspace, m_editor->record())) {
            LocalImageFile source(*path);
            QImageReader& reader = source.reader();
            reader.setAutoTransform(true);
            m_cover = reader.read();
        }
    }
    return m_cover;
}

void LongFormEditorPage::setCoverPrompt(const QString& prompt)
{
    if (m_coverPromptField)
        m_coverPromptField->setPlainText(prompt);
}

QCoro::Task<void> LongFormEditorPage::checkImageKey()
{
    if (!m_hooks.imageKeySaved)
        co_return;
    QPointer<LongFormEditorPage> self(this);
    bool saved = false;
    try {
        saved = co_await m_hooks.imageKeySaved();
    } catch (const std::exception&) {
        // A keyring that cannot answer counts as no key; the note says where to add one.
    }
    if (!self)
        co_return;
    m_imageKey = saved;
    refresh();
}

void LongFormEditorPage::generateCover()
{
    if (!m_editor->canEdit() || m_editor->isUnavailable() || !m_hooks.imageModel || !m_coverPromptField)
        return;
    const QString prompt = m_coverPromptField->toPlainText().trimmed();
    if (prompt.isEmpty())
        return;
    const WritingModel model = m_hooks.imageModel();
    startJob([self = QPointer(this), model, prompt](CancellationToken token) -> QCoro::Task<void> {
        const GeneratedImage image = co_await model.image(prompt, token);
        if (!self || token.isCancelled())
            co_return;
        const QString file = media::writeGeneratedImage(self->m_workspace, image.bytes, image.extension);
        self->m_editor->setValue(coverImageField, QJsonValue(QJsonObject{{QStringLiteral("file"), file},
                                                                          {QStringLiteral("origin"), model.imageProvider},
                                                                          {QStringLiteral("prompt"), prompt}}));
        self->m_editor->save();
        self->m_generator->hide();
    });
}

void LongFormEditorPage::startJob(Job job)
{
    m_editor->setMessage(std::nullopt);
    m_writing = CancellationToken();
    m_editor->setWriting(true);
    QCoro::connect(runJob(std::move(job)), this, [] {});
}

QCoro::Task<void> LongFormEditorPage::runJob(Job job)
{
    QPointer<LongFormEditorPage> self(this);
    const CancellationToken token = m_writing;
    std::optional<QString> failure;
    try {
        co_await job(token);
    } catch (const std::exception& error) {
        // A stopped job says nothing and changes nothing.
        if (!token.isCancelled())
            failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    m_editor->setWriting(false);
    if (failure)
        m_editor->setMessage(*failure);
}

bool LongFormEditorPage::canWriteNewsletter() const
{
    if (m_editor->isUnavailable() || !m_editor->canEdit())
        return false;
    if (m_brief.trimmed().isEmpty() || m_brief.size() > briefLimit)
        return false;
    // The service writes over the stored newsletter: a document never stored waits for its first save.
    return m_editor->latestNewsletter().has_value() || !m_editor->text(RecordField::title).trimmed().isEmpty();
}

bool LongFormEditorPage::hasReferences() const
{
    const QString project = m_editor->record().projectID();
    // The records of no project are not found by a project's summaries: the lists answer them.
    if (!project.isEmpty()) {
        try {
            if (const std::optional<QStringList> first = listedSummaryIDs(m_workspace, RecordKind::source, project, 1))
                return !first->isEmpty();
        } catch (const std::exception&) {
            // The lists answer a read the store refuses.
        }
    }
    return !references().isEmpty();
}

QList<WorkspaceRecord> LongFormEditorPage::references() const
{
    return listedProjectRecords(m_workspace, {RecordKind::source}, m_editor->record().projectID());
}

void LongFormEditorPage::writeNewsletter()
{
    if (!canWriteNewsletter() || !m_hooks.writeNewsletter)
        return;
    if (!m_editor->save())
        return;
    startJob([self = QPointer(this), write = m_hooks.writeNewsletter, record = m_editor->record(), brief = m_brief,
              sources = m_sources](CancellationToken token) -> QCoro::Task<void> {
        const WorkspaceRecord stored = co_await write(record, brief, sources, token);
        if (!self || token.isCancelled())
            co_return;
        self->m_ideaOutline = false;
        self->m_editor->replace(stored);
        if (self->m_hooks.notice)
            self->m_hooks.notice(QStringLiteral("Newsletter draft saved for review."));
    });
}

void LongFormEditorPage::importMarkdown()
{
    if (!m_editor->canEdit() || m_editor->isUnavailable() || !m_hooks.chooseOpenPath)
        return;
    const QString path = m_hooks.chooseOpenPath(QStringLiteral("Import Markdown"), QStringLiteral("Markdown (*.md *.markdown *.txt)"));
    if (path.isEmpty())
        return;
    const std::variant<ImportedMarkdown, QString> read = readMarkdownFile(path);
    if (read.index() == 1) {
        m_editor->setMessage(std::get<1>(read));
        return;
    }
    const ImportedMarkdown imported = std::get<0>(read);
    const auto replace = [this, imported] {
        m_editor->setText(RecordField::title, imported.title);
        m_editor->setText(RecordField::body, imported.body);
        showRecord();
    };
    const WorkspaceRecord& record = m_editor->record();
    if (record[RecordField::title].isEmpty() && record[RecordField::body].isEmpty()) {
        replace();
        return;
    }
    // The import takes the place of words that are there: the writer says so first.
    auto* question = new QMessageBox(QMessageBox::Question, QStringLiteral("Quillmere"),
                                     QStringLiteral("Replace the newsletter’s title and text with the imported file?"),
                                     QMessageBox::NoButton, this);
    question->setObjectName(QStringLiteral("newsletter.importQuestion"));
    question->setInformativeText(QStringLiteral("The title and text the newsletter holds now give way to the file’s."));
    question->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* go = question->addButton(QStringLiteral("Replace"), QMessageBox::AcceptRole);
    go->setObjectName(QStringLiteral("newsletter.importQuestion.replace"));
    QPushButton* keep = question->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("newsletter.importQuestion.cancel"));
    question->setDefaultButton(keep);
    question->setEscapeButton(keep);
    connect(question, &QMessageBox::finished, this, [question, go, replace] {
        if (question->clickedButton() == go)
            replace();
    });
    question->open();
}

void LongFormEditorPage::exportMarkdown()
{
    if (!m_hooks.chooseSavePath)
        return;
    const WorkspaceRecord& record = m_editor->record();
    const QString path = m_hooks.chooseSavePath(QStringLiteral("Export Markdown"), suggestedFileName(record, QStringLiteral(".md")),
                                                QStringLiteral("Markdown (*.md)"));
    if (path.isEmpty())
        return;
    if (const std::optional<QString> failure = writeTextFile(path, markdownExport(record)))
        m_editor->setMessage(*failure);
}

void LongFormEditorPage::exportHtml()
{
    const WorkspaceRecord& record = m_editor->record();
    const std::variant<QString, QString> page = htmlPage(record);
    if (page.index() == 1) {
        m_editor->setMessage(std::get<1>(page));
        return;
    }
    if (!m_hooks.chooseSavePath)
        return;
    const QString path = m_hooks.chooseSavePath(QStringLiteral("Export HTML"), suggestedFileName(record, QStringLiteral(".html")),
                                                QStringLiteral("HTML (*.html)"));
    if (path.isEmpty())
        return;
    if (const std::optional<QString> failure = writeTextFile(path, std::get<0>(page)))
        m_editor->setMessage(*failure);
}

} // namespace quillmere::editors
