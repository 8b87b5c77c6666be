#pragma once
// Writes a companion document byte for byte as the phone's platform coder does with its default
// settings: compact, keys in the order they are written, "/" as "\/", dates as seconds since
// 2001-01-01 UTC, UUIDs in upper case, byte data as Base64.

#include "base/CompanionJsonValues.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringView>
#include <QUuid>

#include <utility>
#include <vector>

namespace quillmere::json {

class CompanionJsonWriter {
public:
    // Canonical form is for comparing values, never for storing them: text is written in
    // Unicode normalisation form C, so canonically equivalent strings give the same bytes, and
    // nothing throws.
    enum class Form { Stored, Canonical };
    explicit CompanionJsonWriter(Form form = Form::Stored)
        : m_form(form)
    {
    }

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(QStringView name);

    void null();
    void boolean(bool value);
    void integer(qint64 value);
    void number(double value);
    void string(QStringView value);
    void date(const QDateTime& value);
    void uuid(const QUuid& value);
    void data(const QByteArray& value);

    const QByteArray& bytes() const { return m_out; }
    QByteArray take() { return std::move(m_out); }

private:
    void beforeValue();

    Form m_form;
    QByteArray m_out;
    std::vector<bool> m_first; // one entry per open container: no element written yet
    bool m_afterKey = false;
};

} // namespace quillmere::json
