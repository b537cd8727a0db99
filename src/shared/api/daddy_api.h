#pragma once

#include "shared/models/link_model.h"

#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QPointer>
#include <QString>

#include <chrono>
#include <optional>

namespace tarvo {

using DaddyHeaders = QList<QPair<QByteArray, QByteArray>>;

// Limits of the two page fetches of one resolution (see ReplyLimits).
struct DaddyFetchPolicy {
    // Both the time to the page's head and the longest pause while its body arrives.
    std::chrono::milliseconds transferTimeout{20000};
    qint64 maxPageBytes = 8 * 1024 * 1024;
};

// Turns a link to an outside live-TV page into a link to the playlist that page's player
// frame plays: fetches the page as a browser would, picks the player frame, and finds the
// playlist address, plainly written or inside an atob("…") argument.
class DaddyApi {
public:
    static inline const QString kDefaultUserAgent = QStringLiteral(
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126 "
        "Safari/537.36");
    static constexpr int kPreviewLength = 300;

    explicit DaddyApi(QNetworkAccessManager *http, DaddyFetchPolicy policy = {});

    // Fails with ArgumentError or StateError (texts as the user sees them) or with the HTTP
    // client's error.
    QCoro::Task<LinkModel> resolve(LinkModel link);

    // The steps, public for tests.
    static DaddyHeaders requestHeaders(const LinkModel &link, const QString &referer);
    static std::optional<QString> streamIdFromUrl(const QString &pageUrl);
    static std::optional<QString> findIframeUrl(const QString &pageUrl, const QString &body,
                                                const std::optional<QString> &streamId);
    static bool isIgnoredIframe(const QString &frameUrl);
    static std::optional<QString> findM3u8(const QString &body);
    static std::optional<QString> findDirectM3u8(const QString &body);
    static QString preview(const QString &body);

private:
    QCoro::Task<QString> fetchText(QString address, DaddyHeaders headers);

    QPointer<QNetworkAccessManager> m_http;
    DaddyFetchPolicy m_policy;
};

} // namespace tarvo
