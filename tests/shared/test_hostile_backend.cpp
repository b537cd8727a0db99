// A backend that stalls, trickles, never stops or loops: every answer ends, cut at the
// right limit, and the backend client turns it into its ordinary transport failure. The
// limits are short policies so the cases run quickly; nothing here measures time.
#include "hostile_server.h"
#include "test_platform.h"

#include "shared/api/api_client.h"
#include "shared/api/bounded_reply.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

using namespace tarvo;
using namespace tarvo::test;
using namespace std::chrono_literals;
using Answer = HostileServer::Answer;

Q_DECLARE_METATYPE(tarvo::test::HostileServer::Answer)
Q_DECLARE_METATYPE(tarvo::ReplyCut)
Q_DECLARE_METATYPE(tarvo::ReplyKind)

namespace {

ReplyLimits shortLimits() {
    ReplyLimits limits;
    // Long enough for a head that is all there to arrive on a busy machine (the suite runs tests
    // side by side): a whole oversized head must be cut for its size, not its time.
    limits.headTimeout = 1500ms;
    limits.idleTimeout = 600ms;
    limits.totalTimeout = 2500ms;
    limits.maxBytes = 64 * 1024;
    limits.maxHeadBytes = 16 * 1024;
    limits.maxRedirects = 2;
    return limits;
}

void waitFor(QNetworkReply *reply) {
    if (!reply->isFinished()) {
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // Ends on the answer's own limits; this is only the test's safety net.
        QVERIFY2(finished.wait(30000), "the answer never ended");
    }
}

} // namespace

class HostileBackendTest : public QObject {
    Q_OBJECT

private slots:
    // One table: what the server does, which limit ends it, and whether the client stops
    // reading by itself (closes the connection).
    void everyAnswerEnds_data() {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<ReplyCut>("cut");
        QTest::addColumn<bool>("readable");      // the client reads it as an answer
        QTest::addColumn<bool>("clientHangsUp"); // closes the connection before the answer's end

        QTest::newRow("steady answer") << Answer::steady << ReplyCut::none << true << false;
        QTest::newRow("stall before the head") << Answer::silent << ReplyCut::headTimeout << false << true;
        // Qt's HTTP stack reads a head on to its end even after the abort, so the connection
        // stays while the server keeps sending; the answer ends all the same.
        QTest::newRow("endless head") << Answer::endlessHead << ReplyCut::headTimeout << false << false;
        // Whole already, so its connection may stay open for the next request.
        QTest::newRow("oversized head") << Answer::oversizedHead << ReplyCut::tooLarge << false << false;
        QTest::newRow("trickled body") << Answer::trickle << ReplyCut::totalTimeout << false << true;
        QTest::newRow("body stops halfway")
            << Answer::halfThenSilence << ReplyCut::idleTimeout << false << true;
        QTest::newRow("endless body") << Answer::endlessBody << ReplyCut::tooLarge << false << true;
        QTest::newRow("huge length announced")
            << Answer::announcedHuge << ReplyCut::tooLarge << false << true;
        QTest::newRow("closed mid-body") << Answer::closedMidBody << ReplyCut::none << false << false;
        QTest::newRow("redirect loop") << Answer::redirectLoop << ReplyCut::none << false << false;
    }

    void everyAnswerEnds() {
        QFETCH(Answer, answer);
        QFETCH(ReplyCut, cut);
        QFETCH(bool, readable);
        QFETCH(bool, clientHangsUp);
        const ReplyLimits limits = shortLimits();

        // The watcher on a bare request.
        {
            HostileServer server(answer);
            QNetworkAccessManager http;
            QNetworkRequest request{QUrl(server.url())};
            BoundedReply::prepare(request, limits);
            std::unique_ptr<QNetworkReply> reply(http.get(request));
            BoundedReply::watch(reply.get(), limits);
            waitFor(reply.get());
            QCOMPARE(BoundedReply::cutOf(reply.get()), cut);
            QCOMPARE(BoundedReply::failedInTransport(reply.get()), !readable);
            if (answer == Answer::redirectLoop) {
                QCOMPARE(reply->error(), QNetworkReply::TooManyRedirectsError);
                // Followed, then given up after a few: the HTTP stack sends one or two requests
                // more than the redirects it allows, never dozens (its default is 50).
                QVERIFY(server.requests() > 1);
                QVERIFY2(server.requests() <= 2 * (limits.maxRedirects + 1),
                         qPrintable(QString::number(server.requests())));
            }
            // Done with, as every reader is: the connection of an unfinished answer goes.
            reply.reset();
            if (clientHangsUp) {
                QTRY_VERIFY_WITH_TIMEOUT(server.hangUps() > 0, 30000);
            }
        }

        // The same answer to the backend client: its transport failure, or the envelope.
        {
            HostileServer server(answer);
            QNetworkAccessManager http;
            auto preferences = std::make_shared<MemoryPreferences>();
            auto store =
                std::make_shared<SessionStore>(preferences, std::make_shared<platform::MemorySecureStore>());
            BackendReplyPolicy policy;
            policy.limits = limits;
            policy.accountBytes = policy.configurationBytes = policy.listBytes = limits.maxBytes;
            TarvoApiClient client(&http, store, TarvoEndpoints(server.url({}), server.url({})),
                                  "tarvo_demo_k", policy);
            const ResponseModel reply = await(client.get(server.url()));
            QCOMPARE(reply.status, readable);
            QCOMPARE(reply.message, readable ? QStringLiteral("ok") : QStringLiteral("Error -> Error"));
        }
    }

    // Each kind of backend answer has its own size limit: the same answer fits one kind and
    // is refused for a smaller one.
    void sizeLimitPerKind_data() {
        QTest::addColumn<ReplyKind>("kind");
        QTest::addColumn<bool>("fits");
        QTest::newRow("account") << ReplyKind::account << false;
        QTest::newRow("configuration") << ReplyKind::configuration << true;
        QTest::newRow("list") << ReplyKind::list << true;
    }

    void sizeLimitPerKind() {
        QFETCH(ReplyKind, kind);
        QFETCH(bool, fits);
        const QByteArray body =
            "{\"status\": true, \"message\": \"ok\", \"data\": \"" + QByteArray(20000, 'a') + "\"}";
        HostileServer server(Answer::steady, "application/json", body);
        QNetworkAccessManager http;
        auto store = std::make_shared<SessionStore>(std::make_shared<MemoryPreferences>(),
                                                    std::make_shared<platform::MemorySecureStore>());
        BackendReplyPolicy policy;
        policy.limits = shortLimits();
        policy.accountBytes = 10000;
        policy.configurationBytes = 30000;
        policy.listBytes = 30000;
        TarvoApiClient client(&http, store, TarvoEndpoints(server.url({}), server.url({})), "tarvo_demo_k",
                              policy);
        const ResponseModel reply = await(client.get(server.url(), std::nullopt, kind));
        QCOMPARE(reply.status, fits);
        QCOMPARE(reply.message, fits ? QStringLiteral("ok") : QStringLiteral("Error -> Error"));
    }
};

QTEST_GUILESS_MAIN(HostileBackendTest)
#include "test_hostile_backend.moc"
