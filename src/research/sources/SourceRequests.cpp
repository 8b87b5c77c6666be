/*
 * Carries the requests of the brief's sources and shapes their answers. directAnswer and apifyRows
 * each build a JsonCall and pass it to serviceAnswer, which sends it and translates exchange
 * failures; rows then checks the list and sourceItem renames the fields of each row. The
 * cancellation token of the services travels with every call, so one cancel reaches whichever
 * exchange is running.
 */
#include "research/sources/SourceRequests.h"

#include "platform/http/ServiceEndpoints.h"
#include "providers/ProviderKey.h"
#include "social/SocialTransport.h"
#include "workspace/WorkspaceError.h"
#include "workspace/WorkspaceRecord.h"

#include <QJsonArray>

#include <optional>

namespace quillmere::research {

namespace {

constexpr qsizetype mostRows = 20;

} // namespace

QCoro::Task<QJsonObject> serviceAnswer(HttpClient& http, JsonCall call)
{
    const JsonExchange exchange(http);
    // Copied before `call` is moved into the exchange, because wording a failure still needs the
    // token afterwards.
    const CancellationToken cancellation = call.cancellation;
    std::optional<JsonExchangeError> failure;
    try {
        JsonAnswer answer = co_await exchange.exchange(std::move(call));
        co_return answer.value;
    } catch (const JsonExchangeError& error) {
        failure = error;
    }
    // Reached only after a JsonExchangeError, since success has already returned; `failure` is
    // therefore set. Other exceptions pass through untranslated.
    throw SocialTransport::failure(*failure, false, cancellation);
}

QList<QJsonObject> rows(const QJsonObject& answer, const QString& key)
{
    const QJsonValue value = answer.value(key);
    const QString unreadable = QStringLiteral("The service returned unreadable results.");
    if (!value.isArray())
        throw WorkspaceError(unreadable);
    QList<QJsonObject> found;
    for (const QJsonValue row : value.toArray()) {
        // The check runs over the whole list, even past the 20 rows kept: an "error" key in row 25
        // still fails the answer. An empty list is valid and gives no rows.
        if (!row.isObject() || row.toObject().contains(QLatin1String("error")))
            throw WorkspaceError(unreadable);
        if (found.size() < mostRows)
            found.append(row.toObject());
    }
    return found;
}

// `actor` and `input` are taken by value because they are used after the first co_await, when a
// caller's temporaries may be gone.
QCoro::Task<QList<QJsonObject>> apifyRows(const BriefSourceServices& services, QString actor, QJsonObject input)
{
    const QString key = co_await providers::readProviderKey(services.secrets, ProviderKey::apify);
    JsonCall call;
    call.url = ServiceEndpoints::address(ServiceEndpoints::Service::apifyApi,
                                         QStringLiteral("/v2/acts/%1/run-sync-get-dataset-items").arg(actor),
                                         {{QStringLiteral("timeout"), QStringLiteral("90")}});
    call.method = "POST";
    call.token = key;
    call.json = std::move(input);
    // Longer than the 90 seconds given to the run, so the client does not give up while the run is
    // still within its limit.
    call.timeout = std::chrono::seconds(100);
    call.acceptsArray = true;
    // Each actor run is paid for: a dropped connection fails the search rather than starting a second run.
    call.sendOnce = true;
    call.cancellation = services.cancellation;
    const QJsonObject answer = co_await serviceAnswer(services.http, std::move(call));
    co_return rows(answer, QStringLiteral("items"));
}

// Relies on workspaceTimestamp beginning with the ten characters of the day; the GitHub and
// YouTube date filters depend on it.
QString startDay(const QDateTime& since) { return workspaceTimestamp(since).left(10); }

QJsonObject sourceItem(const QJsonObject& row, std::span<const RowField> fields, const QString& sourceType)
{
    QJsonObject item;
    for (const RowField& field : fields) {
        // When the object under `within` is missing or null this is an empty object, so the field
        // is left out: with "user" null, a GitHub item has no "author".
        const QJsonObject from = field.within ? row.value(QLatin1String(field.within)).toObject() : row;
        const auto found = from.constFind(QLatin1String(field.row));
        if (found != from.constEnd())
            item.insert(QLatin1String(field.item), *found);
    }
    item.insert(QStringLiteral("sourceType"), sourceType);
    return item;
}

QCoro::Task<QJsonObject> directAnswer(const BriefSourceServices& services, ServiceEndpoints::Service service,
                                      QString path, QList<std::pair<QString, QString>> query, HttpHeaders headers)
{
    JsonCall call;
    call.url = ServiceEndpoints::address(service, path, query);
    call.headers = std::move(headers);
    call.timeout = std::chrono::seconds(20);
    call.cancellation = services.cancellation;
    const QJsonObject answer = co_await serviceAnswer(services.http, std::move(call));
    co_return answer;
}

} // namespace quillmere::research
