// SigV4 against the published test suite's vectors (tests/fixtures/sigv4) and presigned addresses
// against an independent signer: OpenSSL's command line working out the same HMAC chain.
#include "platform/http/SigV4.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimeZone>

#include <algorithm>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace sigv4;

const Credentials suiteCredentials{QStringLiteral("AKIDEXAMPLE"), QStringLiteral("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY")};
const Scope suiteScope{QStringLiteral("us-east-1"), QStringLiteral("service")};

QByteArray fixture(const QString& name, const QString& extension)
{
    QFile file(QDir(qEnvironmentVariable("QUILLMERE_TEST_DATA")).filePath(QStringLiteral("sigv4/%1/%1.%2").arg(name, extension)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    return file.readAll();
}

// The suite's .req: "METHOD /path?query HTTP/1.1", header lines, a blank line, the body.
Request parse(const QByteArray& text, QByteArray* body)
{
    const qsizetype split = text.indexOf("\n\n");
    const QList<QByteArray> lines = text.left(split).split('\n');
    *body = split >= 0 ? text.mid(split + 2) : QByteArray();
    const QList<QByteArray> first = lines.first().split(' ');
    Request request;
    request.method = first.at(0);
    const QByteArray target = first.at(1);
    const qsizetype question = target.indexOf('?');
    request.path = QString::fromUtf8(target.left(question < 0 ? target.size() : question));
    if (question >= 0) {
        for (const QByteArray& item : target.mid(question + 1).split('&')) {
            const qsizetype equals = item.indexOf('=');
            request.query.append({QString::fromUtf8(item.left(equals)), QString::fromUtf8(equals < 0 ? QByteArray() : item.mid(equals + 1))});
        }
    }
    for (const QByteArray& line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        request.headers.append({line.left(colon), line.mid(colon + 1)});
    }
    request.payloadHash = hexSha256(*body);
    return request;
}

class SuiteVector : public testing::TestWithParam<const char*> {};

TEST_P(SuiteVector, GivesTheSuitesCanonicalRequestStringToSignAndSignature)
{
    const QString name = QString::fromLatin1(GetParam());
    QByteArray body;
    const Request request = parse(fixture(name, QStringLiteral("req")), &body);
    const Signed result = signHeaders(request, suiteCredentials, suiteScope, QStringLiteral("20150830T123600Z"));
    EXPECT_EQ(result.canonicalRequest, fixture(name, QStringLiteral("creq")));
    EXPECT_EQ(result.stringToSign, fixture(name, QStringLiteral("sts")));
    EXPECT_EQ(result.authorization, fixture(name, QStringLiteral("authz")));
    EXPECT_FALSE(result.authorization.contains(suiteCredentials.secretAccessKey.toUtf8()));
}

INSTANTIATE_TEST_SUITE_P(Suite, SuiteVector,
                         testing::Values("get-vanilla", "get-vanilla-query-order-key-case", "get-vanilla-empty-query-key",
                                         "get-vanilla-query-unreserved", "post-vanilla", "post-x-www-form-urlencoded"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

QString independentLink(const Credentials& credentials, const QString& host, const QString& path, const QString& stamp,
                        const Scope& scope, int expires)
{
    QProcess signer;
    signer.start(quillmere::test::sourcePath(SIGV4_PRESIGN_SCRIPT),
                 {credentials.accessKeyId, credentials.secretAccessKey, host, path, stamp, scope.region, scope.service,
                  QString::number(expires)});
    EXPECT_TRUE(signer.waitForFinished(20000));
    EXPECT_EQ(signer.exitCode(), 0) << signer.readAllStandardError().toStdString();
    return QString::fromLatin1(signer.readAllStandardOutput()).trimmed();
}

TEST(SigV4, PresignedLinksAgreeWithAnIndependentSigner)
{
    struct Case {
        Credentials credentials;
        QString host;
        QString path;
        QDateTime moment;
        Scope scope;
        int expires;
    };
    const Case cases[] = {
        // The storage service documentation's own presigned example.
        {{QStringLiteral("AKIAIOSFODNN7EXAMPLE"), QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY")},
         QStringLiteral("examplebucket.s3.amazonaws.com"), QStringLiteral("/test.txt"),
         QDateTime(QDate(2013, 5, 24), QTime(0, 0), QTimeZone::utc()), {QStringLiteral("us-east-1"), QStringLiteral("s3")}, 86400},
        // An R2 bucket path, with a secret holding "/", "+" and "=", a second before midnight UTC.
        {{QStringLiteral("0123456789abcdef0123"), QStringLiteral("ab/cd+ef=gh_ij-kl0123456789ABCDEFGHIJKLMNOP")},
         QStringLiteral("0123456789abcdef0123456789abcdef.eu.r2.cloudflarestorage.com"),
         QStringLiteral("/my-bucket/quillmere-instagram/media/abc.jpg"),
         QDateTime(QDate(2026, 1, 15), QTime(23, 59, 59), QTimeZone::utc()), {QStringLiteral("auto"), QStringLiteral("s3")}, 7200},
        {{QStringLiteral("KEY_id-0123456789"), QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz")},
         QStringLiteral("0123456789abcdef0123456789abcdef.r2.cloudflarestorage.com"), QStringLiteral("/b1/quillmere-instagram/x.mp4"),
         QDateTime(QDate(2026, 12, 31), QTime(0, 0, 1), QTimeZone::utc()), {QStringLiteral("auto"), QStringLiteral("s3")}, 7200},
    };
    for (const Case& c : cases) {
        const QString stamp = timeStamp(c.moment);
        const Presigned ours = presignGet(c.host, c.path, c.credentials, c.scope, stamp, c.expires);
        EXPECT_EQ(ours.url.toString(QUrl::FullyEncoded), independentLink(c.credentials, c.host, c.path, stamp, c.scope, c.expires));
        EXPECT_FALSE(ours.url.toString().contains(c.credentials.secretAccessKey));
    }
    // And the documented signature itself.
    const Presigned documented = presignGet(cases[0].host, cases[0].path, cases[0].credentials, cases[0].scope,
                                            timeStamp(cases[0].moment), 86400);
    EXPECT_TRUE(documented.url.toString().endsWith(
        QStringLiteral("&X-Amz-Signature=aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404")));
}

TEST(SigV4, TimeStampsAreUtcWhateverTheZoneOfTheMoment)
{
    // 00:30 on the 16th in UTC+2 is still the 15th in UTC.
    const QDateTime local(QDate(2026, 1, 16), QTime(0, 30), QTimeZone(2 * 3600));
    EXPECT_EQ(timeStamp(local), QStringLiteral("20260115T223000Z"));
    EXPECT_EQ(credentialScope(timeStamp(local), {QStringLiteral("auto"), QStringLiteral("s3")}),
              QStringLiteral("20260115/auto/s3/aws4_request"));
}

TEST(SigV4, EncodesAllButTheUnreservedCharacters)
{
    EXPECT_EQ(uriEncode(QStringLiteral("a b/c+d=é~")), QStringLiteral("a%20b%2Fc%2Bd%3D%C3%A9~"));
    EXPECT_EQ(uriEncode(QStringLiteral("a b/c"), true), QStringLiteral("a%20b/c"));
}

} // namespace
} // namespace quillmere
