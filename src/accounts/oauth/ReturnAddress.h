#pragma once
// A strict reader of the addresses a sign-in comes back to. QUrl normalises what it reads (host
// case, an empty query against none, percent-encodings), so the checks of a return address would
// not see what actually arrived; this splitter keeps every component exactly as written, refuses
// any character that the generic URI syntax does not allow, and tells a query or fragment that is
// absent from one that is empty, and a query item without "=" from one with an empty value.

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace quillmere::oauth {

struct AddressParts {
    QString scheme;
    // Whether an authority ("//...") was given, and whether it holds a user or password ("@").
    bool hasAuthority = false;
    bool hasUserInfo = false;
    QString host;
    // The text after the host's ":" when there is one (possibly empty).
    std::optional<QString> port;
    QString path;
    // Still percent-encoded; none without "?" or "#".
    std::optional<QString> query;
    std::optional<QString> fragment;
};

// The components of an absolute address, exactly as written; nothing when it cannot be split.
std::optional<AddressParts> splitAddress(QStringView text);

struct QueryItem {
    QString name;
    // None for an item without "=".
    std::optional<QString> value;
};

// The items of a percent-encoded query ("&" between items, the first "=" between name and value),
// decoded; "+" stays "+". Nothing when an escape is broken or a decoded text is not UTF-8.
std::optional<QList<QueryItem>> queryItems(QStringView encoded);

// The values of every item named `name`, in order.
QList<std::optional<QString>> valuesNamed(const QList<QueryItem>& items, QStringView name);

// Whether the address has a readable query whose "state" items are exactly one, with the value `state`.
bool carriesOnlyState(const AddressParts& address, const QString& state);

} // namespace quillmere::oauth
