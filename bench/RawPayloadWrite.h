#pragma once
// The benches' raw reference for a write: one prepared UPDATE of a record's payload in the store's
// own file, written with a plain sqlite3 statement, and the payload it starts from.

#include "BenchWorkspaces.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>

#include <sqlite3.h>

namespace quillmere::bench {

// One prepared UPDATE of a record's payload on a connection.
class PayloadUpdate {
public:
    explicit PayloadUpdate(sqlite3* connection)
    {
        if (sqlite3_prepare_v2(connection, "UPDATE records SET payload = ? WHERE id = ?", -1, &m_statement, nullptr) != SQLITE_OK)
            qFatal("%s", sqlite3_errmsg(connection));
    }
    ~PayloadUpdate() { sqlite3_finalize(m_statement); }
    PayloadUpdate(const PayloadUpdate&) = delete;
    PayloadUpdate& operator=(const PayloadUpdate&) = delete;

    void run(const QByteArray& payload, const QByteArray& id)
    {
        sqlite3_bind_text(m_statement, 1, payload.constData(), int(payload.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(m_statement, 2, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        const int result = sqlite3_step(m_statement);
        sqlite3_reset(m_statement);
        if (result != SQLITE_DONE || sqlite3_changes(sqlite3_db_handle(m_statement)) != 1)
            qFatal("the raw update failed: %s", sqlite3_errmsg(sqlite3_db_handle(m_statement)));
    }

private:
    sqlite3_stmt* m_statement = nullptr;
};

inline QByteArray storedPayload(sqlite3* connection, const QString& id)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(connection, "SELECT payload FROM records WHERE id = ?", -1, &statement, nullptr);
    const QByteArray key = id.toUtf8();
    sqlite3_bind_text(statement, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
    QByteArray payload;
    if (sqlite3_step(statement) == SQLITE_ROW)
        payload = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), sqlite3_column_bytes(statement, 0));
    sqlite3_finalize(statement);
    if (payload.isEmpty())
        qFatal("record %s is not stored", qPrintable(id));
    return payload;
}

// The raw reference of a save: another record's payload written again with a changed title
// (SQLite skips a write of the same bytes), on the given connection.
class ChangedPayloadWrite {
public:
    ChangedPayloadWrite(sqlite3* connection, const QString& id)
        : m_id(id.toUtf8())
        , m_payload(QJsonDocument::fromJson(storedPayload(connection, id)).object())
        , m_update(connection)
    {
    }
    // Writes the next change; returns the nanoseconds the write took.
    qint64 run()
    {
        m_payload.insert(QStringLiteral("title"), QStringLiteral("Source raw %1").arg(++m_edit));
        const QByteArray written = QJsonDocument(m_payload).toJson(QJsonDocument::Compact);
        const qint64 start = monotonicNanoseconds();
        m_update.run(written, m_id);
        return monotonicNanoseconds() - start;
    }
    int edits() const { return m_edit; }

private:
    QByteArray m_id;
    QJsonObject m_payload;
    PayloadUpdate m_update;
    int m_edit = 0;
};

} // namespace quillmere::bench
