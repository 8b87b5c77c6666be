/*
 * Drives the local listener that waits for a browser to come back from sign-in, using raw bytes
 * over real sockets on the loopback address. The fixture builds the listener, starts its wait with
 * a fake browser, and collects the outcome in a SignInWait. A Client then sends one request head
 * and gathers what comes back until the listener closes the connection. Listener and clients share
 * the test's thread, so a test has to let events run, through finished(), answer() or waitUntil(),
 * before it looks at a result.
 */
#include "accounts/oauth/LoopbackOAuth.h"
#include "accounts/SignInWait.h"
#include "support/TestSupport.h"
#include "support/fakes/RecordingBrowser.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <memory>

using namespace quillmere;
using namespace std::chrono_literals;

namespace {

// Mixed case, '-' and '_' are all there, and none of these characters needs percent-encoding in a
// query.
const QString state = QStringLiteral("x.StAtE-_0123456789abcdefghijklmnopqrstuvwxyzAB");
// The tests expect Content-Length 87 for this page and 82 for the refusal, so a change of wording
// here means changing those numbers too.
const QByteArray accepted = "<!doctype html><title>Quillmere</title><p>Return to Quillmere to finish connecting.</p>";
const QByteArray refused = "<!doctype html><title>Quillmere</title><p>The sign-in return was not accepted.</p>";

// Listening on port 0 lets the system pick a port. The probe closes when the function returns,
// which frees that port for the listener under test.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A client on its own connection: what it sent, and what came back before the listener closed.
class Client {
public:
    explicit Client(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        // The system completes the connection from the listen queue, so this blocking wait works
        // although the listener on the same thread hasn't accepted yet.
        m_socket.waitForConnected(2000);
        // The lambda holds this object's address, so a Client must stay where it was made; the
        // test with many clients keeps them behind unique_ptr for that.
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_answer += m_socket.readAll(); });
    }
    void send(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        // Pushes the bytes towards the system right away instead of leaving them for the next turn
        // of the event loop.
        m_socket.flush();
    }
    // Waits until the listener closed this connection; the answer it got, possibly none.
    QByteArray answer()
    {
        test::waitUntil([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; });
        // Picks up bytes that are still buffered after the connection has closed.
        m_answer += m_socket.readAll();
        return m_answer;
    }
    bool closed() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }

private:
    QTcpSocket m_socket;
    QByteArray m_answer;
};

// Without a target this is the good return, with its code still percent-encoded. The extra text
// goes in front of the final line break, so a complete header in it must bring its own "\r\n".
QByteArray request(quint16 port, const QByteArray& target = {}, const QByteArray& extra = {})
{
    const QByteArray path = target.isEmpty() ? "/oauth/x?state=" + state.toUtf8() + "&code=the%20code" : target;
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n" + extra + "\r\n";
}

class LoopbackOAuthTest : public ::testing::Test {
protected:
    void start()
    {
        make();
        run();
    }
    // Kept apart from run() so that a test can adjust the listener, for instance its time limit,
    // before the wait begins.
    void make() { loopback = std::make_unique<LoopbackOAuth>(QUrl("http://127.0.0.1:" + QString::number(port) + "/oauth/x"), state, browser); }
    void run() { signIn.start(loopback->wait(QUrl("https://x.com/i/oauth2/authorize?state=" + state))); }
    bool finished() { return signIn.finished(); }
    // One connection carries one request, because the listener closes the connection after its
    // answer.
    QByteArray exchange(const QByteArray& bytes)
    {
        Client client(port);
        client.send(bytes);
        return client.answer();
    }

    quint16 port = freePort();
    test::RecordingBrowser browser;
    std::unique_ptr<LoopbackOAuth> loopback;
    test::SignInWait signIn;
    // These three are references into signIn, which has to stay declared above them so that it
    // exists when they are bound.
    std::optional<QString>& result = signIn.result;
    QString& error = signIn.error;
    bool& done = signIn.done;
};

} // namespace

TEST_F(LoopbackOAuthTest, AcceptsTheOneGoodReturnAndAnswersItsPage)
{
    // The browser is opened only once the port listens.
    bool listening = false;
    // A second server failing to listen on the port, at the moment the browser is opened, proves
    // that the port is already taken.
    browser.onOpen = [&](const QUrl&) {
        QTcpServer other;
        listening = !other.listen(QHostAddress::LocalHost, port);
    };
    start();
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_TRUE(listening);
    EXPECT_EQ(browser.opened.front().toString(), "https://x.com/i/oauth2/authorize?state=" + state);

    const QByteArray answer = exchange(request(port));
    // The answer is compared byte for byte, so adding, dropping or reordering a header fails here.
    EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 87\r\n"
                      "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n"
                      "Content-Security-Policy: default-src 'none'; frame-ancestors 'none'\r\nConnection: close\r\n\r\n"
                          + accepted);
    ASSERT_TRUE(finished());
    // The address is handed on as it was sent: "%20" is not decoded to a space.
    EXPECT_EQ(result, "http://127.0.0.1:" + QString::number(port) + "/oauth/x?state=" + state + "&code=the%20code");
    // Nothing listens any more.
    Client late(port);
    // A refused connection leaves the socket unconnected, which closed() reports.
    EXPECT_TRUE(late.closed());
}

TEST_F(LoopbackOAuthTest, RefusesEveryOtherRequestAndGoesOnWaiting)
{
    start();
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    const QByteArray good = "/oauth/x?state=" + state.toUtf8() + "&code=c";
    // Nearly everything in each request is right, so that a refusal points at one fault. Header
    // names match in any case, so "oRiGiN" counts as Origin, and even the value null is refused.
    // The raw space in "a b" splits the request line into four parts.
    const QByteArray refusals[] = {
        "GET " + good + " HTTP/1.1\r\nHost: localhost:" + QByteArray::number(port) + "\r\n\r\n",
        "GET " + good + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "GET " + good + " HTTP/1.1\r\n" + host + host + "\r\n",
        "GET " + good + " HTTP/1.1\r\n\r\n",
        "GET " + good + " HTTP/1.1\r\nHost:\r\n\r\n",
        request(port, good, "Origin: https://evil.example\r\n"),
        request(port, good, "oRiGiN:null\r\n"),
        "POST " + good + " HTTP/1.1\r\n" + host + "\r\n",
        "get " + good + " HTTP/1.1\r\n" + host + "\r\n",
        "GET " + good + " HTTP/2\r\n" + host + "\r\n",
        "GET " + good + " http/1.1\r\n" + host + "\r\n",
        "GET " + good + " HTTP/1.1 extra\r\n" + host + "\r\n",
        request(port, good + "#fragment"),
        request(port, "/oauth/x?state=x.other&code=c"),
        request(port, "/oauth/x"),
        request(port, "/oauth/x?state=" + state.toUtf8() + "&state=" + state.toUtf8()),
        request(port, "/oauth/x/?state=" + state.toUtf8()),
        request(port, "/oauth/reddit?state=" + state.toUtf8()),
        request(port, "/other/x?state=" + state.toUtf8()),
        request(port, "/oauth/x?state=" + state.toUtf8() + "&code=a b"),
    };
    for (const QByteArray& bytes : refusals) {
        const QByteArray answer = exchange(bytes);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 400 Bad Request\r\n")) << bytes.toStdString();
        EXPECT_TRUE(answer.contains("\r\nContent-Length: 82\r\n") && answer.endsWith(refused)) << bytes.toStdString();
    }
    // A client that goes away before its head ends ends nothing either.
    {
        // The block ends the client's life and with it the connection, after one header line and
        // before the blank line that would end the head.
        Client gone(port);
        gone.send("GET " + good + " HTTP/1.1\r\n");
    }
    // The listener must still be waiting after all the refusals, and the good request below has to
    // succeed on the same wait.
    EXPECT_FALSE(done);
    EXPECT_TRUE(exchange(request(port)).startsWith("HTTP/1.1 200 OK"));
    ASSERT_TRUE(finished());
    EXPECT_TRUE(result.has_value());
}

TEST_F(LoopbackOAuthTest, HeaderSpellingsThatAreAccepted)
{
    // There is no code in this target and it is still accepted: the listener checks the path and
    // the state and leaves the rest of the query to its caller.
    const QByteArray target = "/oauth/x?state=" + state.toUtf8();
    const QByteArray authority = "127.0.0.1:" + QByteArray::number(port);
    // Repeated spaces between the parts of the request line are fine, as are spaces and tabs
    // around the Host value, and HTTP/1.0.
    const QByteArray heads[] = {
        "GET " + target + " HTTP/1.0\r\nHost: " + authority + "\r\n\r\n",
        "GET  " + target + "  HTTP/1.1\r\nhost:" + authority + "\r\n\r\n",
        "GET " + target + " HTTP/1.1\r\nHOST: \t " + authority + " \t\r\nAccept: text/html\r\n\r\n",
    };
    for (const QByteArray& head : heads) {
        start();
        EXPECT_TRUE(exchange(head).startsWith("HTTP/1.1 200 OK")) << head.toStdString();
        ASSERT_TRUE(finished());
        EXPECT_EQ(result, "http://" + authority + target) << head.toStdString();
        // Removes the old listener before the next start(); otherwise make() would build the new
        // one while the old still exists.
        loopback.reset();
    }
}

TEST_F(LoopbackOAuthTest, HeadsArriveInPiecesUpToTheirLimit)
{
    start();
    // Exactly 16,384 bytes with the terminator are read, in pieces.
    const QByteArray head = request(port, {}, "X-Pad: ");
    // The final line break is cut off and replaced by padding and a full terminator. With a head
    // of n bytes that is (n - 2) + (maximum - n - 2) + 4, exactly the maximum.
    QByteArray full = head.left(head.size() - 2) + QByteArray(LoopbackOAuth::maximumHeadBytes - head.size() - 2, 'p') + "\r\n\r\n";
    ASSERT_EQ(full.size(), LoopbackOAuth::maximumHeadBytes);
    // One byte more without a terminator is refused.
    Client tooLong(port);
    // No blank line will ever come, so the refusal has to follow from the size alone.
    tooLong.send(QByteArray(LoopbackOAuth::maximumHeadBytes + 1, 'a'));
    EXPECT_TRUE(tooLong.answer().startsWith("HTTP/1.1 400 Bad Request"));

    Client pieces(port);
    pieces.send(full.left(5000));
    // The condition is never true, so this merely runs the event loop for 100 ms and lets the
    // listener read the piece. The pieces are 5,000, 11,000 and the last 384 bytes.
    test::waitUntil([] { return false; }, 100);
    EXPECT_FALSE(pieces.closed());
    pieces.send(full.mid(5000, 11000));
    test::waitUntil([] { return false; }, 100);
    EXPECT_FALSE(pieces.closed());
    pieces.send(full.mid(16000));
    EXPECT_TRUE(pieces.answer().startsWith("HTTP/1.1 200 OK"));
    ASSERT_TRUE(finished());
    EXPECT_TRUE(result.has_value());
}

TEST_F(LoopbackOAuthTest, OnlyTheFirstGoodReturnCounts)
{
    start();
    // Both clients are connected before either sends, so the second already has its connection
    // when the first one wins.
    Client first(port);
    Client second(port);
    const QByteArray other = request(port, "/oauth/x?state=" + state.toUtf8() + "&code=second");
    first.send(request(port));
    second.send(other);
    EXPECT_TRUE(first.answer().startsWith("HTTP/1.1 200 OK"));
    // The second is refused, or closed unanswered once the first one finished the wait.
    const QByteArray answer = second.answer();
    EXPECT_TRUE(answer.isEmpty() || answer.startsWith("HTTP/1.1 400 Bad Request")) << answer.toStdString();
    ASSERT_TRUE(finished());
    EXPECT_TRUE(result->endsWith("code=the%20code"));
}

TEST_F(LoopbackOAuthTest, ANinthConnectionIsClosedUnanswered)
{
    start();
    std::vector<std::unique_ptr<Client>> open;
    for (int i = 0; i < LoopbackOAuth::maximumConnections; ++i)
        open.push_back(std::make_unique<Client>(port));
    // Gives the listener time to accept these connections, so that the next one is really over the
    // limit.
    test::waitUntil([] { return false; }, 100);
    Client ninth(port);
    ninth.send(request(port));
    // The request itself is good; it gets no answer because of the number of open connections.
    EXPECT_EQ(ninth.answer(), QByteArray());
    EXPECT_FALSE(done);
    // The eight that are open still count.
    open.back()->send(request(port));
    EXPECT_TRUE(open.back()->answer().startsWith("HTTP/1.1 200 OK"));
    ASSERT_TRUE(finished());
}

TEST_F(LoopbackOAuthTest, EndsWithoutAReturn)
{
    // Cancelled by the connect flow: the port closes.
    start();
    // Ending the wait from outside takes an exception, which the waiting side then receives as its
    // error.
    loopback->finish(std::make_exception_ptr(SignInCancelled()));
    ASSERT_TRUE(finished());
    EXPECT_EQ(error, "cancelled");
    Client late(port);
    EXPECT_TRUE(late.closed());

    // Out of time.
    make();
    // The limit is set between make() and run(), before the wait starts.
    loopback->setTimeLimit(50ms);
    run();
    ASSERT_TRUE(finished());
    EXPECT_EQ(error, "Sign-in timed out. Connect again.");

    // No browser: the port does not stay open.
    browser.opens = false;
    start();
    ASSERT_TRUE(finished());
    EXPECT_EQ(error, "Couldn’t open the browser.");
    QTcpServer free;
    // Listening here succeeds once the failed wait has let go of the port.
    EXPECT_TRUE(free.listen(QHostAddress::LocalHost, port));
}

TEST_F(LoopbackOAuthTest, APortTakenByAnotherProgramFailsBeforeTheBrowser)
{
    QTcpServer other;
    // Holds the port for the whole test, so the listener can't bind it and must fail without
    // opening the browser.
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, port));
    start();
    ASSERT_TRUE(finished());
    EXPECT_EQ(error, "The local sign-in port is unavailable. Finish any other Quillmere sign-in and try again.");
    EXPECT_TRUE(browser.opened.isEmpty());
}
