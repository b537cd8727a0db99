#include "desktop/features/home/home_config_rules.h"

#include "desktop/app/qml_json.h"
#include "desktop/features/home/widgets/home_format.h"

#include <QUrl>
#include <QUrlQuery>
#include <QVariantMap>

#include <algorithm>

namespace tarvo {

namespace {

bool blank(const std::optional<QString> &text) {
    return !text || text->trimmed().isEmpty();
}

template <class T> QList<T> sortedBySort(QList<T> items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const T &a, const T &b) { return a.sort.value_or(0) < b.sort.value_or(0); });
    return items;
}

} // namespace

QList<SliderModel> HomeConfigRules::visibleCarouselSliders(const std::optional<ConfigModel> &config) {
    QList<SliderModel> visible;
    if (!config) {
        return visible;
    }
    for (const SliderModel &slide : config->carouselSliders.value_or(QList<SliderModel>())) {
        if (slide.enabled != false && !blank(slide.cover)) {
            visible << slide;
        }
    }
    return sortedBySort(visible);
}

QList<ContactLink> HomeConfigRules::visibleContactLinks(const std::optional<ConfigModel> &config) {
    QList<ContactLink> visible;
    if (!config) {
        return visible;
    }
    for (const ContactLink &link : config->contactLinks.value_or(QList<ContactLink>())) {
        if (link.enabled != false && !blank(link.url)) {
            visible << link;
        }
    }
    return sortedBySort(visible);
}

QList<TabModel> HomeConfigRules::visibleChannelTabs(const std::optional<ConfigModel> &config) {
    QList<TabModel> visible;
    if (!config) {
        return visible;
    }
    for (const TabModel &tab : config->channelTabs.value_or(QList<TabModel>())) {
        if (tab.enabled == true) {
            visible << tab;
        }
    }
    return visible;
}

QList<TabModel> HomeConfigRules::tabs(const std::optional<ConfigModel> &config, HomeSection::Value section) {
    if (!config) {
        return {};
    }
    switch (section) {
    case HomeSection::highlight:
        return config->highlightTabs.value_or(QList<TabModel>());
    case HomeSection::channels:
        return visibleChannelTabs(config);
    case HomeSection::live:
        return config->liveTabs.value_or(QList<TabModel>());
    case HomeSection::home:
    case HomeSection::account:
        return {};
    }
    return {};
}

QStringList HomeConfigRules::tabLabels(const std::optional<ConfigModel> &config, HomeSection::Value section) {
    QStringList labels;
    if (section == HomeSection::channels && config) {
        labels << QStringLiteral("Favourites");
    }
    const QList<TabModel> shown = tabs(config, section);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        labels << (shown[i].name ? *shown[i].name : QStringLiteral("Tab %1").arg(i + 1));
    }
    return labels;
}

QString HomeConfigRules::tabKey(const TabModel &tab) {
    const QString name = tab.name.value_or(QString()).trimmed();
    return !name.isEmpty() ? name : tab.url.value_or(QString()).trimmed();
}

std::optional<QString> HomeConfigRules::channelUrlFor(const TabModel &tab) {
    if (!tab.url) {
        return std::nullopt;
    }
    const QString url = tab.url->trimmed();
    if (url.isEmpty()) {
        return url;
    }
    const QString sourceType = tab.sourceType.value_or(QString()).trimmed().toLower();
    const QString sourceKey = tab.sourceKey.value_or(QString()).trimmed();
    if (sourceType != u"admin" || sourceKey.isEmpty()) {
        return url;
    }
    QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) {
        return url;
    }
    QUrlQuery query(parsed);
    if (query.hasQueryItem(QStringLiteral("source"))) {
        return url;
    }
    query.addQueryItem(QStringLiteral("source"), sourceKey);
    parsed.setQuery(query);
    return parsed.toString(QUrl::FullyEncoded);
}

QVariantList HomeConfigRules::contactLinks(const std::optional<ConfigModel> &config) {
    const HomeFormat format;
    QVariantList out;
    for (const ContactLink &link : visibleContactLinks(config)) {
        const QVariantMap map = toVariantMap(link.toJson());
        out << QVariantMap{{QStringLiteral("label"), format.contactLabel(map)},
                           {QStringLiteral("icon"), format.contactIcon(map.value(QStringLiteral("type")))},
                           {QStringLiteral("url"), link.url.value_or(QString())}};
    }
    return out;
}

QVariantList HomeConfigRules::slides(const std::optional<ConfigModel> &config) {
    QVariantList out;
    const std::optional<QString> assets = config ? config->assetsUrl : std::nullopt;
    for (const SliderModel &slide : visibleCarouselSliders(config)) {
        const QString url = slide.url.value_or(QString()).trimmed();
        out << QVariantMap{{QStringLiteral("coverUrl"), HomeFormat::slideCoverUrl(slide.cover, assets)},
                           {QStringLiteral("hasLink"), !url.isEmpty()},
                           {QStringLiteral("url"), url},
                           {QStringLiteral("title"), slide.title.value_or(QString()).trimmed()},
                           {QStringLiteral("subtitle"), slide.subtitle.value_or(QString()).trimmed()},
                           {QStringLiteral("badge"), slide.badge.value_or(QString()).trimmed()},
                           {QStringLiteral("buttonText"), slide.buttonText.value_or(QString()).trimmed()}};
    }
    return out;
}

QString HomeConfigRules::assetsUrl(const std::optional<ConfigModel> &config) {
    return config ? config->assetsUrl.value_or(QString()) : QString();
}

QString HomeConfigRules::marqueeText(const std::optional<ConfigModel> &config) {
    if (!config || !config->marqueeText) {
        return {};
    }
    return config->marqueeText->content.value_or(QString()).trimmed();
}

} // namespace tarvo
