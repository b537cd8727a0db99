/*
 * Decides whether the configuration's announcement is shown, and turns it into a flat map for the
 * view. It also checks the link its action button may open. present reads ConfigModel's appMessage
 * and assetsUrl. For update messages it calls isNewerVersion, which parses both texts with
 * versionNumbers and compares them number by number. actionUrl stands apart and checks a link text
 * on its own.
 */
#include "desktop/features/home/widgets/app_message_dialog.h"

#include <QVersionNumber>

#include <algorithm>

namespace tarvo {

namespace {

// The numbers of a version text, or none when it starts with none.
std::optional<QVersionNumber> versionNumbers(QString text) {
    // Surrounding spaces are dropped first, so " v2.0 " still loses its "v"; only one leading "v"
    // or "V" is removed.
    text = text.trimmed();
    if (text.startsWith(u'v') || text.startsWith(u'V')) {
        text.remove(0, 1);
    }
    // fromString keeps the leading dot-separated numbers and stops at the first other character:
    // "1.4.2-beta" reads as 1.4.2, while "beta" gives a null version.
    const QVersionNumber version = QVersionNumber::fromString(text);
    if (version.isNull()) {
        return std::nullopt;
    }
    return version;
}

} // namespace

bool AppMessageDialog::isNewerVersion(const QString &offered, const QString &installed) {
    const std::optional<QVersionNumber> next = versionNumbers(offered);
    if (!next) {
        return false;
    }
    // An unreadable installed version becomes the empty version, every segment of which reads 0,
    // so any offered version with a non-zero number counts as newer.
    const QVersionNumber current = versionNumbers(installed).value_or(QVersionNumber());
    const qsizetype length = std::max(next->segmentCount(), current.segmentCount());
    // Walks to the longer of the two lengths: offered "1.2.1" against installed "1.2" compares
    // 1=1, 2=2, then 1>0 and returns true; "1.2" against "1.2.0" finds no difference and falls
    // through to false.
    for (qsizetype i = 0; i < length; ++i) {
        const int a = next->segmentAt(i); // 0 past its last number
        const int b = current.segmentAt(i);
        if (a != b) {
            return a > b;
        }
    }
    return false;
}

std::optional<QVariantMap> AppMessageDialog::present(const ConfigModel &config,
                                                     const QString &installedVersion) {
    if (!config.appMessage) {
        return std::nullopt;
    }
    const AppMessage &message = *config.appMessage;
    // Only an explicit true makes an update; a missing flag counts as an ordinary message. An
    // update never consults show_status.
    const bool update = message.isUpdate == true;
    if (update) {
        // An update announcement only concerns installs older than the version it offers.
        if (!isNewerVersion(message.version.value_or(QString()), installedVersion)) {
            return std::nullopt;
        }
    } else if (message.showStatus != true) {
        return std::nullopt;
    }

    QString coverUrl;
    const QString cover = message.cover.value_or(QString());
    // Without assets_url the cover cannot be addressed: no picture rather than a broken one.
    if (message.showImage == true && !cover.isEmpty() && config.assetsUrl) {
        coverUrl = *config.assetsUrl + QLatin1Char('/') + cover;
    }
    const QString actionUrl = message.actionUrl.value_or(QString());
    const QString actionText = message.actionText.value_or(QString());
    // The button needs both a link and a label; if either is empty, both map entries are blank so
    // the view never gets only one of them.
    const bool action = !actionUrl.isEmpty() && !actionText.isEmpty();
    return QVariantMap{
        {QStringLiteral("title"), message.title.value_or(QString())},
        {QStringLiteral("content"), message.content.value_or(QString())},
        {QStringLiteral("coverUrl"), coverUrl},
        {QStringLiteral("actionText"), action ? actionText : QString()},
        {QStringLiteral("actionUrl"), action ? actionUrl : QString()},
        {QStringLiteral("isUpdate"), update},
    };
}

std::optional<QUrl> AppMessageDialog::actionUrl(const QString &text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // StrictMode makes QUrl reject text with characters it would otherwise tolerate, so such text
    // yields none rather than a corrected link.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    // The scheme is compared lowercased, so "MAILTO:" passes too; mailto links carry no host and
    // are accepted as parsed, while http and https must name a host, which turns away
    // "http:/path".
    if (scheme == u"mailto") {
        return url;
    }
    if ((scheme == u"http" || scheme == u"https") && !url.host().isEmpty()) {
        return url;
    }
    return std::nullopt;
}

} // namespace tarvo
