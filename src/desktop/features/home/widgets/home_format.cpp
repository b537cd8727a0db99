/*
 * Turns the backend's JSON objects, as QML passes them, into the texts, URLs and flags the home
 * screen shows. QML calls the Q_INVOKABLE methods on the singleton. Each reads its QVariant inputs
 * through optText, so only real text counts, then applies its fallbacks. Match cards go from a
 * QVariantMap through MatchModel::fromJson into describeMatch, which combines MatchCardLayout's
 * layout, title, time and image rules with the optional SpoilerRule. describeMatch and
 * slideCoverUrl are static so C++ can apply the same rules without QVariant inputs; no method
 * keeps state between calls.
 */
#include "desktop/features/home/widgets/home_format.h"

#include "desktop/app/qml_json.h"
#include "desktop/features/home/widgets/match_card_layout.h"
#include "desktop/features/player/stream_kinds.h"

namespace tarvo {

namespace {

// A text value from QML; anything that is not text counts as missing.
std::optional<QString> optText(const QVariant &value) {
    // Only a QString variant counts: a number, null or undefined from QML is treated as missing,
    // so the callers' fallbacks apply, while an empty string is still text.
    if (value.typeId() == QMetaType::QString) {
        return value.toString();
    }
    return std::nullopt;
}

} // namespace

QVariantMap HomeFormat::matchCard(const QVariantMap &match, const QVariant &assetsUrl) const {
    // Reads the clock once per call, so the live state reflects the moment the card is built.
    return matchCardAt(match, assetsUrl, QDateTime::currentDateTime());
}

QVariantMap HomeFormat::matchCardAt(const QVariantMap &matchJson, const QVariant &assetsUrlValue,
                                    const QDateTime &now) const {
    MatchModel match;
    try {
        // fromJson may throw on a malformed record; the default-constructed MatchModel then
        // describes an empty card.
        match = MatchModel::fromJson(fromVariantMap(matchJson));
    } catch (const std::exception &) {
        // A malformed record shows as an empty card rather than breaking the grid.
    }
    // A non-text assets URL becomes none before it reaches the image rules.
    return describeMatch(match, optText(assetsUrlValue), now);
}

QVariantMap HomeFormat::describeMatch(const MatchModel &match, const std::optional<QString> &assetsUrl,
                                      const QDateTime &now, const SpoilerRule *spoilers) {
    const bool live = MatchCardLayout::isLive(match, now);
    const bool highlight = match.isHighlight == true;
    const QString timeLabel = MatchCardLayout::timeLabel(match);
    QString leagueName = QStringLiteral("Match");
    // A present league_name wins even when empty; only a missing one falls back to league.name and
    // then to "Match".
    if (match.leagueName) {
        leagueName = *match.leagueName;
    } else if (match.league && match.league->name) {
        leagueName = *match.league->name;
    }
    QString badge;
    // Only one badge shows, in this order: a live highlight reads "live", and "time" needs a
    // non-empty time label.
    if (live) {
        badge = QStringLiteral("live");
    } else if (highlight) {
        badge = QStringLiteral("highlight");
    } else if (!timeLabel.isEmpty()) {
        badge = QStringLiteral("time");
    }
    // scoreHidden is false without a spoiler rule; centreText comes from SpoilerRule::shownScore
    // with the same pointer, null included.
    return {
        {QStringLiteral("layout"), MatchCardLayout::layoutName(MatchCardLayout::resolve(match))},
        {QStringLiteral("title"), MatchCardLayout::title(match)},
        {QStringLiteral("leagueName"), leagueName},
        {QStringLiteral("leagueLogoUrl"), MatchCardLayout::imageUrl(match.leagueLogo, assetsUrl)},
        {QStringLiteral("homeTeam"), match.homeTeam.value_or(QString())},
        {QStringLiteral("awayTeam"), match.awayTeam.value_or(QString())},
        {QStringLiteral("homeLogoUrl"), MatchCardLayout::imageUrl(match.homeLogo, assetsUrl)},
        {QStringLiteral("awayLogoUrl"), MatchCardLayout::imageUrl(match.awayLogo, assetsUrl)},
        {QStringLiteral("posterUrl"), MatchCardLayout::imageUrl(match.poster, assetsUrl)},
        {QStringLiteral("centreText"), SpoilerRule::shownScore(match, spoilers)},
        {QStringLiteral("scoreHidden"), spoilers && spoilers->isHidden(match)},
        {QStringLiteral("isLive"), live},
        {QStringLiteral("isHighlight"), highlight},
        {QStringLiteral("timeLabel"), timeLabel},
        {QStringLiteral("dateLabel"), MatchCardLayout::dateLabel(match)},
        {QStringLiteral("badge"), badge},
    };
}

QString HomeFormat::logoUrl(const QVariant &path, const QVariant &assetsUrl) const {
    // Both inputs go through optText, so a non-text path or base counts as missing.
    return MatchCardLayout::imageUrl(optText(path), optText(assetsUrl));
}

QString HomeFormat::coverUrl(const QVariant &coverValue, const QVariant &assetsUrlValue) const {
    return slideCoverUrl(optText(coverValue), optText(assetsUrlValue));
}

QString HomeFormat::slideCoverUrl(const std::optional<QString> &coverValue,
                                  const std::optional<QString> &assetsUrl) {
    const QString cover = coverValue.value_or(QString()).trimmed();
    // Any trimmed cover beginning with "http" is taken as a full URL and returned untouched, which
    // covers both http and https.
    if (cover.startsWith(QLatin1String("http"))) {
        return cover;
    }
    const QString base = assetsUrl.value_or(QString()).trimmed();
    // With no usable base, the trimmed cover is returned alone, which is "" when the cover is
    // missing.
    if (base.isEmpty()) {
        return cover;
    }
    return base + QLatin1Char('/') + (cover.startsWith(QLatin1Char('/')) ? cover.mid(1) : cover);
}

QString HomeFormat::tabLabel(const QVariant &name, int index) const {
    // Any text, empty included, is the label; only a missing or non-text name falls back, so index
    // 0 gives "Tab 1".
    if (const std::optional<QString> text = optText(name)) {
        return *text;
    }
    return QStringLiteral("Tab %1").arg(index + 1);
}

QString HomeFormat::accountInitial(const QVariant &name) const {
    const QString text = optText(name).value_or(QString());
    // Takes the first UTF-16 unit of the name, upper-cased: "guest" gives "G"; an empty or missing
    // name gives "U".
    return text.isEmpty() ? QStringLiteral("U") : text.left(1).toUpper();
}

QString HomeFormat::accountName(const QVariant &name) const {
    return optText(name).value_or(QStringLiteral("Account"));
}

QString HomeFormat::versionLine(const QString &versionText) const {
    // Two spaces separate the product name from the version text, which is shown as given.
    return versionText.isEmpty() ? QStringLiteral("App version")
                                 : QStringLiteral("Tarvo TV Pro  ") + versionText;
}

QString HomeFormat::contactLabel(const QVariantMap &link) const {
    // The label is returned trimmed; a blank label falls through to the type.
    const QString label = optText(link.value(QStringLiteral("label"))).value_or(QString()).trimmed();
    if (!label.isEmpty()) {
        return label;
    }
    const QString type = optText(link.value(QStringLiteral("type"))).value_or(QString());
    // The type is tested trimmed but returned as given, so " Telegram" shows with its leading
    // space.
    if (!type.trimmed().isEmpty()) {
        return type;
    }
    return QStringLiteral("Contact");
}

QString HomeFormat::contactIcon(const QVariant &typeValue) const {
    // Matching ignores case and surrounding spaces; unknown or missing types get "support".
    const QString type = optText(typeValue).value_or(QString()).trimmed().toLower();
    if (type == u"telegram") {
        return QStringLiteral("telegram");
    }
    if (type == u"messenger" || type == u"facebook") {
        return QStringLiteral("chat");
    }
    if (type == u"phone" || type == u"call") {
        return QStringLiteral("phone");
    }
    if (type == u"email" || type == u"mail") {
        return QStringLiteral("email");
    }
    if (type == u"website" || type == u"web") {
        return QStringLiteral("web");
    }
    return QStringLiteral("support");
}

QString HomeFormat::sourceTileName(const QVariantMap &link, int number) const {
    // Any text name is used, even an empty one; only a missing or non-text name becomes "Source
    // <number>".
    if (const std::optional<QString> name = optText(link.value(QStringLiteral("name")))) {
        return *name;
    }
    return QStringLiteral("Source %1").arg(number);
}

QString HomeFormat::sourceTileIcon(const QVariant &typeValue) const {
    // linkTypeFromUntrimmedText gets the type text as given, "" when missing; any type other than
    // youtube and embed shows the play icon.
    switch (linkTypeFromUntrimmedText(optText(typeValue).value_or(QString()))) {
    case LinkType::youtube:
        return QStringLiteral("youtube");
    case LinkType::embed:
        return QStringLiteral("embed");
    default:
        return QStringLiteral("play");
    }
}

QString HomeFormat::sourceCountLine(int count, const QVariantList &statuses) const {
    const QString sources =
        QStringLiteral("%1 source%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
    int works = 0;
    int fails = 0;
    int checking = 0;
    int unchecked = 0;
    // Each status is read as a map's "state" text; a bool adds as 0 or 1, so a status raises at
    // most one counter, and any other state raises none.
    for (const QVariant &status : statuses) {
        const QString state = status.toMap().value(QStringLiteral("state")).toString();
        works += state == u"works";
        fails += state == u"fails";
        checking += state == u"checking";
        unchecked += state == u"unchecked";
    }
    // Until at least one check has answered works or fails, the line only says how many sources
    // exist, even while some are still checking.
    if (works + fails == 0) {
        return sources + QStringLiteral(" available");
    }
    // Example: count 7 with 4 works, 1 fails, 1 checking and 1 unchecked gives "7 sources · 4
    // working so far · 1 not checked". The total comes from count, not from the number of
    // statuses.
    QString line = sources + QStringLiteral(" \u00B7 %1 working").arg(works);
    if (checking > 0) {
        line += QStringLiteral(" so far");
    }
    if (unchecked > 0) {
        line += QStringLiteral(" \u00B7 %1 not checked").arg(unchecked);
    }
    return line;
}

int HomeFormat::heroTitleSize(const QString &title) const {
    // The boundary is inclusive: 24 UTF-16 units still get 46, 25 get 38.
    return title.size() <= 24 ? 46 : 38;
}

QVariantList HomeFormat::keyboardShortcuts() const {
    const QList<QPair<QString, QString>> lines = {
        {QStringLiteral("Tab / Shift+Tab"), QStringLiteral("Move between the bar, the tabs and the grid")},
        {QStringLiteral("Arrow keys"), QStringLiteral("Move through tabs and cards")},
        {QStringLiteral("Enter"), QStringLiteral("Open the focused card, tab or source")},
        {QStringLiteral("Esc"), QStringLiteral("Go back, close a dialog or clear the search")},
        {QStringLiteral("1 \u2013 9"), QStringLiteral("Pick that source in the source picker")},
        {QStringLiteral("Ctrl+F or /"), QStringLiteral("Search the current section")},
        {QStringLiteral("S"), QStringLiteral("Star or unstar the focused channel")},
        {QStringLiteral("B"),
         QStringLiteral("Set or remove the kick-off reminder (focused match or match page)")},
        {QStringLiteral("Menu key"), QStringLiteral("Open the focused card's or source's menu")},
        {QStringLiteral("F5 or Ctrl+R"), QStringLiteral("Refresh")},
        {QStringLiteral("F11"), QStringLiteral("Full screen on or off")},
        {QStringLiteral("?"), QStringLiteral("This list")},
    };
    QVariantList out;
    // Entries keep the order of the table above, which is the order the list shows.
    for (const auto &[keys, action] : lines) {
        out << QVariantMap{{QStringLiteral("keys"), keys}, {QStringLiteral("action"), action}};
    }
    return out;
}

} // namespace tarvo
