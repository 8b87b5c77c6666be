// Long-form records guarded against lost updates: the editor's three-way save, the newsletter
// service's patches, and repairing sends that a closed program left open.

#include "workspace/Workspace.h"

#include "model/NewsletterMerge.h"
#include "workspace/RecordLookup.h"

namespace quillmere {

namespace {

const WorkspaceRecord* findLongForm(const QList<WorkspaceRecord>& records, const WorkspaceRecord& item)
{
    return isLongFormKind(item.kind) ? lookup::find(records, item.kind, item.id()) : nullptr;
}

} // namespace

WorkspaceRecord Workspace::saveNewsletterEditor(const WorkspaceRecord editor, const WorkspaceRecord base)
{
    requireDatabase();
    return withChanges([&] {
        const WorkspaceRecord* current = findLongForm(m_records, editor);
        if (!current) {
            const QJsonValue revision = base.fields.value(QStringLiteral("revision"));
            if (revision.isDouble() && revision.toDouble() == double(revision.toInteger()) && revision.toInteger() != 0)
                throw WorkspaceError(QStringLiteral("This newsletter is no longer available."));
            return save(editor);
        }
        const auto merged = NewsletterMerge::merge(base[QStringLiteral("body")], editor[QStringLiteral("body")],
                                                   (*current)[QStringLiteral("body")]);
        if (!merged)
            throw WorkspaceError(QStringLiteral(
                "Both versions changed the same part of this newsletter. Your edits are still open here."));
        WorkspaceRecord result(current->kind, current->fields);
        result.setText(QStringLiteral("body"), *merged);
        for (const char* key : {"title", "subtitle", "audience"}) {
            const QString name = QLatin1String(key);
            const QString edited = editor[name];
            if (base[name] != edited)
                result.setText(name, edited);
        }
        for (const char* key : {"sendEmail", "coverImage"}) {
            const QString name = QLatin1String(key);
            if (base.fields.value(name) == editor.fields.value(name))
                continue;
            if (editor.fields.contains(name))
                result.fields.insert(name, editor.fields.value(name));
            else
                result.fields.remove(name);
        }
        return save(result);
    });
}

WorkspaceRecord Workspace::patchNewsletter(const WorkspaceRecord newsletter, const QJsonObject& patch)
{
    requireDatabase();
    return withChanges([&] {
        const WorkspaceRecord* stored = lookup::find(m_records, QStringLiteral("newsletter"), newsletter.id());
        const auto revision = [](const WorkspaceRecord& record) -> std::optional<qint64> {
            const QJsonValue value = record.fields.value(QStringLiteral("revision"));
            if (!value.isDouble() || value.toDouble() != double(value.toInteger()))
                return std::nullopt;
            return value.toInteger();
        };
        if (!stored || revision(*stored) != revision(newsletter)
            || (*stored)[QStringLiteral("updatedAt")] != newsletter[QStringLiteral("updatedAt")]
            || (*stored)[QStringLiteral("state")] != newsletter[QStringLiteral("state")])
            throw WorkspaceError(QStringLiteral("The newsletter changed. Open the latest version and check Substack."));
        WorkspaceRecord updated = *stored;
        for (auto it = patch.begin(); it != patch.end(); ++it)
            updated.fields.insert(it.key(), it.value());
        updated.markUpdated(newsletter[QStringLiteral("updatedAt")]);
        m_database->put(updated);
        reload();
        const WorkspaceRecord* written = lookup::find(m_records, QStringLiteral("newsletter"), updated.id());
        return written ? *written : updated;
    });
}

void Workspace::recoverInterruptedNewsletters()
{
    const auto interrupted = [](const WorkspaceRecord& record) {
        const QString state = record[QStringLiteral("state")];
        return record.kind == QLatin1String("newsletter")
            && (state == QLatin1String("syncing") || state == QLatin1String("releasing"));
    };
    if (std::none_of(m_records.cbegin(), m_records.cend(), interrupted))
        return;
    std::optional<PublicationLease> lease;
    try {
        lease.emplace(claimPublication());
    } catch (const std::exception&) {
        return; // a newsletter action or a publishing attempt is still running somewhere
    }
    try {
        reload();
        QList<WorkspaceRecord> pending;
        std::copy_if(m_records.cbegin(), m_records.cend(), std::back_inserter(pending), interrupted);
        for (const WorkspaceRecord& newsletter : pending) {
            withChanges([&] {
                patchNewsletter(newsletter,
                                QJsonObject{{QStringLiteral("state"), QStringLiteral("uncertain")},
                                            {QStringLiteral("error"),
                                             QStringLiteral("Quillmere closed before Substack confirmed the result. "
                                                            "Check Substack before trying again.")}});
            });
        }
    } catch (const std::exception& failure) {
        setError(errorDescription(failure));
    }
}

} // namespace quillmere
