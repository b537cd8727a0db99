#include "desktop/features/home/widgets/app_message_dialog.h"

namespace tarvo {

std::optional<QVariantMap> AppMessageDialog::present(const ConfigModel &config,
                                                     const QString &installedVersion) {
    if (!config.appMessage) {
        return std::nullopt;
    }
    const AppMessage &message = *config.appMessage;
    const bool update = message.isUpdate == true;
    if (update) {
        // An update announcement only concerns installs of another version.
        const QString version = message.version.value_or(QString());
        if (version.isEmpty() || version == installedVersion) {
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
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

} // namespace tarvo
