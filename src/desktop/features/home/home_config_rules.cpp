/*
 * Turns an optional remote configuration into the bounded lists and texts the home page shows.
 * Each rule starts from firstEntries, which reads at most kListEntriesRead entries of a list. It
 * then filters by enabled flags and usable addresses, and for slides and contact links it
 * stable-sorts by sort and cuts to that kind's maximum. slides() and contactLinks() build QML maps
 * on the visible lists, with every text passed through shortened(). Nothing is kept between calls;
 * each result comes only from the arguments.
 */
#include "desktop/features/home/home_config_rules.h"

#include "desktop/app/qml_json.h"
#include "desktop/features/home/widgets/home_format.h"

#include <QUrl>
#include <QUrlQuery>
#include <QVariantMap>

#include <algorithm>

namespace tarvo {

namespace {

// A missing text and one made only of blanks both count as blank.
bool blank(const std::optional<QString> &text) {
    return !text || text->trimmed().isEmpty();
}

// The stable sort keeps the configuration's order among equal sorts, and a missing sort counts as
// 0, so sorts (none, 2, 0) give the order first, third, second; the cut to `keep` comes after
// sorting.
template <class T> QList<T> sortedBySort(QList<T> items, qsizetype keep) {
    std::stable_sort(items.begin(), items.end(),
                     [](const T &a, const T &b) { return a.sort.value_or(0) < b.sort.value_or(0); });
    if (items.size() > keep) {
        items.resize(keep);
    }
    return items;
}

// The entries of a list that are looked at.
template <class T> QList<T> firstEntries(const std::optional<QList<T>> &list) {
    if (!list) {
        return {};
    }
    // Of 600 entries only the first 500 are looked at, so later ones are ignored even when
    // enabled.
    return list->size() > HomeConfigRules::kListEntriesRead ? list->first(HomeConfigRules::kListEntriesRead)
                                                            : *list;
}

// The length limit is checked on the untrimmed text, so blanks around an address count towards
// kMaxAddressLength.
bool usableAddress(const std::optional<QString> &text) {
    return !blank(text) && text->size() <= HomeConfigRules::kMaxAddressLength;
}

// An unusable address becomes an empty string, which slides() reads as no link.
QString boundedAddress(const std::optional<QString> &text) {
    return usableAddress(text) ? text->trimmed() : QString();
}

} // namespace

QList<SliderModel> HomeConfigRules::visibleCarouselSliders(const std::optional<ConfigModel> &config) {
    QList<SliderModel> visible;
    if (!config) {
        return visible;
    }
    for (const SliderModel &slide : firstEntries(config->carouselSliders)) {
        // A missing enabled counts as shown; a slide without a usable cover is dropped before
        // sorting, so it never takes one of the kMaxSlides places.
        if (slide.enabled != false && usableAddress(slide.cover)) {
            visible << slide;
        }
    }
    return sortedBySort(visible, kMaxSlides);
}

QList<ContactLink> HomeConfigRules::visibleContactLinks(const std::optional<ConfigModel> &config) {
    QList<ContactLink> visible;
    if (!config) {
        return visible;
    }
    for (const ContactLink &link : firstEntries(config->contactLinks)) {
        if (link.enabled != false && usableAddress(link.url)) {
            visible << link;
        }
    }
    return sortedBySort(visible, kMaxContactLinks);
}

QList<TabModel> HomeConfigRules::visibleChannelTabs(const std::optional<ConfigModel> &config) {
    QList<TabModel> visible;
    if (!config) {
        return visible;
    }
    for (const TabModel &tab : firstEntries(config->channelTabs)) {
        // Unlike slides, only an explicit true shows a tab; tabs keep their configuration order
        // unsorted, and adding stops once kMaxTabs are kept.
        if (tab.enabled == true && visible.size() < kMaxTabs) {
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
        // Highlight and live tabs are not filtered on enabled: the first kMaxTabs entries read are
        // returned as they are.
        return firstEntries(config->highlightTabs).mid(0, kMaxTabs);
    case HomeSection::channels:
        return visibleChannelTabs(config);
    case HomeSection::live:
        return firstEntries(config->liveTabs).mid(0, kMaxTabs);
    // These sections have no backend tabs.
    case HomeSection::home:
    case HomeSection::account:
        return {};
    }
    // Reached only for a value outside the enum.
    return {};
}

QStringList HomeConfigRules::tabLabels(const std::optional<ConfigModel> &config, HomeSection::Value section) {
    QStringList labels;
    // Favourites leads only when there is a configuration, so backend tab i has label index i + 1
    // in Channels.
    if (section == HomeSection::channels && config) {
        labels << QStringLiteral("Favourites");
    }
    const QList<TabModel> shown = tabs(config, section);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // An unnamed tab is labelled by its position among the shown tabs counting from 1 (index 2
        // gives "Tab 3"); a name of only blanks gives an empty label, not a number.
        labels << (shown[i].name ? shortened(*shown[i].name, kLabelLength)
                                 : QStringLiteral("Tab %1").arg(i + 1));
    }
    return labels;
}

QString HomeConfigRules::tabKey(const TabModel &tab) {
    const QString name = tab.name.value_or(QString()).trimmed();
    // A blank name falls back to the trimmed address; with neither, the key is empty.
    return !name.isEmpty() ? name : tab.url.value_or(QString()).trimmed();
}

std::optional<QString> HomeConfigRules::channelUrlFor(const TabModel &tab) {
    if (!tab.url) {
        return std::nullopt;
    }
    const QString url = tab.url->trimmed();
    // An address of only blanks comes back empty rather than as none.
    if (url.isEmpty()) {
        return url;
    }
    const QString sourceType = tab.sourceType.value_or(QString()).trimmed().toLower();
    const QString sourceKey = tab.sourceKey.value_or(QString()).trimmed();
    // Only a tab whose sourceType is admin, in any case, with a non-blank source key gets it
    // added; any other comes back trimmed as it is.
    if (sourceType != u"admin" || sourceKey.isEmpty()) {
        return url;
    }
    // An address that StrictMode rejects is returned unchanged.
    QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) {
        return url;
    }
    QUrlQuery query(parsed);
    // An address that already names a source keeps it, so the key never replaces or repeats it.
    if (query.hasQueryItem(QStringLiteral("source"))) {
        return url;
    }
    // For example, a list address ending in ?page=2 with the key k ends in ?page=2&source=k, fully
    // encoded.
    query.addQueryItem(QStringLiteral("source"), sourceKey);
    parsed.setQuery(query);
    return parsed.toString(QUrl::FullyEncoded);
}

QVariantList HomeConfigRules::contactLinks(const std::optional<ConfigModel> &config) {
    const HomeFormat format;
    QVariantList out;
    for (const ContactLink &link : visibleContactLinks(config)) {
        // Label and icon come from HomeFormat reading the link as a map; the url is the link's
        // own, untrimmed.
        const QVariantMap map = toVariantMap(link.toJson());
        out << QVariantMap{{QStringLiteral("label"), shortened(format.contactLabel(map), kLabelLength)},
                           {QStringLiteral("icon"), format.contactIcon(map.value(QStringLiteral("type")))},
                           {QStringLiteral("url"), link.url.value_or(QString())}};
    }
    return out;
}

QVariantList HomeConfigRules::slides(const std::optional<ConfigModel> &config) {
    QVariantList out;
    // Each cover is resolved by HomeFormat::slideCoverUrl with the configuration's assetsUrl, none
    // when there is no configuration.
    const std::optional<QString> assets = config ? config->assetsUrl : std::nullopt;
    for (const SliderModel &slide : visibleCarouselSliders(config)) {
        // hasLink follows the trimmed, bounded address, so a slide whose url is blank or too long
        // shows no link.
        const QString url = boundedAddress(slide.url);
        out << QVariantMap{
            {QStringLiteral("coverUrl"), HomeFormat::slideCoverUrl(slide.cover, assets)},
            {QStringLiteral("hasLink"), !url.isEmpty()},
            {QStringLiteral("url"), url},
            {QStringLiteral("title"), shortened(slide.title.value_or(QString()), kTitleLength)},
            {QStringLiteral("subtitle"), shortened(slide.subtitle.value_or(QString()), kSubtitleLength)},
            {QStringLiteral("badge"), shortened(slide.badge.value_or(QString()), kLabelLength)},
            {QStringLiteral("buttonText"), shortened(slide.buttonText.value_or(QString()), kLabelLength)}};
    }
    return out;
}

QString HomeConfigRules::assetsUrl(const std::optional<ConfigModel> &config) {
    return config ? config->assetsUrl.value_or(QString()) : QString();
}

QString HomeConfigRules::marqueeText(const std::optional<ConfigModel> &config) {
    // No configuration or no marquee gives an empty text, so no strip.
    if (!config || !config->marqueeText) {
        return {};
    }
    return shortened(config->marqueeText->content.value_or(QString()), kNewsLength);
}

QString HomeConfigRules::shortened(const QString &text, qsizetype length) {
    // Blanks around a huge text are not looked for beyond what could be shown.
    QStringView view(text);
    if (view.size() > length * 4) {
        view = view.first(length * 4);
    }
    view = view.trimmed();
    // When trimming removed nothing, the given string itself is returned rather than a new one.
    if (view.size() <= length) {
        return text.size() == view.size() ? text : view.toString();
    }
    // One character is kept for the ellipsis: length 48 gives 47 characters plus "…". A high
    // surrogate at the cut moves it back one, so a pair is never split, and length 1 gives only
    // "…".
    qsizetype cut = length - 1;
    if (cut > 0 && view.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return view.first(cut).trimmed().toString() + QChar(0x2026);
}

QVariantMap HomeConfigRules::boundedMessage(QVariantMap message) {
    // Only keys that are present are cut, so a missing title stays missing instead of becoming
    // empty.
    const auto cut = [&message](const QString &key, qsizetype length) {
        const auto it = message.find(key);
        if (it != message.end()) {
            *it = shortened(it->toString(), length);
        }
    };
    cut(QStringLiteral("title"), kMessageTitleLength);
    cut(QStringLiteral("content"), kMessageLength);
    cut(QStringLiteral("actionText"), kLabelLength);
    const auto tooLong = [&message](const QString &key) {
        return message.value(key).toString().size() > kMaxAddressLength;
    };
    // An over-long cover address is replaced by an empty string rather than cut.
    if (tooLong(QStringLiteral("coverUrl"))) {
        message.insert(QStringLiteral("coverUrl"), QString());
    }
    if (tooLong(QStringLiteral("actionUrl"))) {
        // No address, no button.
        message.insert(QStringLiteral("actionUrl"), QString());
        message.insert(QStringLiteral("actionText"), QString());
    }
    return message;
}

} // namespace tarvo
