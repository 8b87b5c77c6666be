// Project keys and content references: assigned once, inside the transaction that stores the record.

#include "workspace/WorkspaceDatabase.h"
#include "workspace/RecordKinds.h"

#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace quillmere {

namespace {

// Assigns short readable identifiers: a three-letter key for a project, and a key with a number,
// such as QUI-007, for a piece of content. Both are rows of content_identifiers and go in through
// reserve, which refuses a reference already taken. projectKey and contentReference first return
// what the record holds, then try a supplied value, then generate one, the content number
// following the highest under its project's key. backfillContentIdentifiers puts stored records
// without a row again, projects before content.
const QString noProjectKeys = QStringLiteral("No project IDs are available.");

bool isKeyLetter(QStringView grapheme)
{
    return grapheme.size() == 1 && grapheme[0] >= u'A' && grapheme[0] <= u'Z';
}

// The first three plain letters A-Z of the name, padded with X.
QString baseKey(const QString& name)
{
    // Decomposition splits an accented letter into letter and mark, which still form one grapheme
    // of two units, so isKeyLetter skips it whole: "Éclair" gives CLA, not ECL.
    const QString folded = name.normalized(QString::NormalizationForm_KD).toUpper();
    QString key;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, folded);
    qsizetype start = 0;
    while (key.size() < 3 && finder.toNextBoundary() != -1) {
        const QStringView grapheme = QStringView(folded).mid(start, finder.position() - start);
        start = finder.position();
        if (isKeyLetter(grapheme))
            key.append(grapheme);
    }
    while (key.size() < 3)
        key.append(u'X');
    return key;
}

// Counts in base 26, for index 0 to 17575: 0 is AAA, 28 is ABC (0, 1, 2) and 17575 is ZZZ.
QString keyNumber(int index)
{
    QString key;
    key.append(QChar(u'A' + index / 676));
    key.append(QChar(u'A' + (index / 26) % 26));
    key.append(QChar(u'A' + index % 26));
    return key;
}

} // namespace

std::optional<QString> WorkspaceDatabase::identifier(const QString& id)
{
    return optionalText("SELECT reference FROM content_identifiers WHERE record_id = ?", {id});
}

// False means another row already has the reference; that row is left as it was, and the caller
// chooses between trying another and throwing.
bool WorkspaceDatabase::reserve(const QString& reference, const QString& id)
{
    return runChangingOne("INSERT INTO content_identifiers (record_id, reference) VALUES (?, ?)\n"
                          "ON CONFLICT(reference) DO NOTHING",
                          {id, reference});
}

// Three digits is a minimum, not a limit: 7 gives QUI-007 and 1234 gives QUI-1234.
QString WorkspaceDatabase::formatReference(const QString& prefix, qint64 number)
{
    return prefix + u'-' + QString::number(number).rightJustified(3, u'0');
}

QString WorkspaceDatabase::projectKey(const QString& id, const QString& name, const QString& preferred)
{
    if (auto existing = identifier(id))
        return *existing;
    static const QRegularExpression threeCapitals(QStringLiteral("\\A[A-Z]{3}\\z"));
    if (threeCapitals.match(preferred).hasMatch() && reserve(preferred, id))
        return preferred;

    const QString base = baseKey(name);
    QSet<QString> used;
    {
        // Length 3 picks out the project keys, since a content reference has at least seven
        // characters.
        Statement statement(*this, "SELECT reference FROM content_identifiers WHERE length(reference) = 3", {});
        while (statement.step())
            used.insert(statement.text(0));
    }
    auto take = [&](const QString& key) {
        if (!reserve(key, id))
            throw WorkspaceError(noProjectKeys);
        return key;
    };
    if (!used.contains(base))
        return take(base);
    // Keeps the first two letters so the key still resembles the name: with QUI taken, QUA is
    // tried, then QUB, up to QUZ.
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
        const QString candidate = base.left(2) + QChar(letter);
        if (!used.contains(candidate))
            return take(candidate);
    }
    for (int index = 0; index < 26 * 26 * 26; ++index) {
        const QString candidate = keyNumber(index);
        if (!used.contains(candidate))
            return take(candidate);
    }
    throw WorkspaceError(noProjectKeys);
}

QString WorkspaceDatabase::contentReference(const WorkspaceRecord& record)
{
    const QString id = record.id();
    // Only a reference with a hyphen is a content reference; a bare project key is not returned
    // here.
    if (auto existing = identifier(id); existing && existing->contains(u'-'))
        return *existing;

    // A reference carried over from a backup or another workspace is kept when it is well formed.
    if (const auto carried = record.referenceID()) {
        static const QRegularExpression form(QStringLiteral("\\A[A-Z]{3}-[0-9]{3,15}\\z"));
        if (form.match(*carried).hasMatch()) {
            const qint64 number = carried->mid(4).toLongLong();
            // Formatting the number again must give the same text, so QUI-0007 and QUI-000 are
            // refused. One already taken falls through to a new number.
            if (number >= 1 && formatReference(carried->left(3), number) == *carried && reserve(*carried, id))
                return *carried;
        }
    }

    // The fixed name matters only if the project has no key yet; it would then be given one based
    // on QUI.
    const QString key = projectKey(record.projectID(), QStringLiteral("Quillmere"), QString());
    qint64 next = 1;
    {
        // The cast compares numbers, not text, where 999 would sort above 1000. Gaps are not
        // filled: after 1 and 50 comes 51.
        Statement statement(*this,
                            "SELECT CAST(substr(reference, 5) AS INTEGER) FROM content_identifiers\n"
                            "WHERE substr(reference, 1, 3) = ? AND length(reference) > 3\n"
                            "ORDER BY CAST(substr(reference, 5) AS INTEGER) DESC LIMIT 1",
                            {key});
        if (statement.step())
            next = statement.integer(0) + 1;
    }
    const QString reference = formatReference(key, next);
    if (!reserve(reference, id))
        throw WorkspaceError(QStringLiteral("Could not assign a unique post or newsletter ID."));
    return reference;
}

void WorkspaceDatabase::backfillContentIdentifiers()
{
    if (!anyRow("SELECT 1 FROM records LEFT JOIN content_identifiers ON records.id = record_id\n"
                "WHERE records.kind IN ('project', 'draft', 'newsletter', 'script', 'article') AND record_id IS NULL "
                "LIMIT 1"))
        return;
    inWriteTransaction([&] {
        QList<WorkspaceRecord> all = records();
        // Oldest first, so numbers follow creation order; the id settles equal times and keeps the
        // result repeatable.
        std::stable_sort(all.begin(), all.end(), [](const WorkspaceRecord& a, const WorkspaceRecord& b) {
            const QString ca = a[RecordField::createdAt], cb = b[RecordField::createdAt];
            if (ca != cb)
                return ca < cb;
            return a.id() < b.id();
        });
        // Projects go first so that their keys can exist before content needs them as a prefix.
        QList<WorkspaceRecord> ordered;
        for (const WorkspaceRecord& record : all)
            if (record.kind == RecordKind::project)
                ordered.append(record);
        for (const WorkspaceRecord& record : all)
            if (record.kind == RecordKind::draft || isLongFormKind(record.kind))
                ordered.append(record);
        for (const WorkspaceRecord& record : ordered)
            if (!identifier(record.id()))
                put(record);
    });
}

} // namespace quillmere
