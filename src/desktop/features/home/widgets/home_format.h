#pragma once

#include "desktop/features/home/spoiler_rule.h"
#include "shared/models/match_model.h"

#include <QDateTime>
#include <QObject>
#include <QQmlEngine>
#include <QVariantMap>

namespace tarvo {

// The display rules of the home screen's pieces, for the QML views: what a card, tab, menu
// entry or source tile shows. Every function is pure; inputs are the backend's JSON objects
// as QML sees them (maps with the backend's snake_case keys).
class HomeFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Everything a match card shows, from a match JSON object:
    //   layout       "team" | "poster" | "singleTitle"
    //   title        MatchCardLayout title ("Match" when nothing has text)
    //   leagueName   league_name, else league.name, else "Match"
    //   leagueLogoUrl, homeLogoUrl, awayLogoUrl, posterUrl: image URLs ("" for none)
    //   homeTeam, awayTeam: names ("" when missing)
    //   centreText   the trimmed score, "VS" without one, or "Score hidden"
    //   scoreHidden  whether the spoiler rule hides the score (the centre then reveals it)
    //   isLive, isHighlight (booleans)
    //   timeLabel    "5 Mar · 9:05 PM" or ""
    //   dateLabel    "5 Mar 2025" or ""
    //   badge        "live" | "highlight" | "time" | "" (which header badge shows)
    // Times are read in local time against the current clock.
    Q_INVOKABLE QVariantMap matchCard(const QVariantMap &match, const QVariant &assetsUrl) const;
    // The same at a given moment (tests).
    Q_INVOKABLE QVariantMap matchCardAt(const QVariantMap &match, const QVariant &assetsUrl,
                                        const QDateTime &now) const;

    // A logo or poster path: "" for none, "http…" as is, else assets_url + "/" + path.
    Q_INVOKABLE QString logoUrl(const QVariant &path, const QVariant &assetsUrl) const;
    // A carousel cover: "http…" as is, else trimmed assets_url + "/" + path without one
    // leading "/", or the path alone when there is no assets_url.
    Q_INVOKABLE QString coverUrl(const QVariant &cover, const QVariant &assetsUrl) const;

    // A sub-tab's label: its name, or "Tab <index + 1>" without one.
    Q_INVOKABLE QString tabLabel(const QVariant &name, int index) const;

    // The account menu: the initial ("U" without a name) and the shown name ("Account"
    // when the name is missing; an empty name stays empty).
    Q_INVOKABLE QString accountInitial(const QVariant &name) const;
    Q_INVOKABLE QString accountName(const QVariant &name) const;
    // "Tarvo TV Pro  v1.2.3", or "App version" while the version is unknown.
    Q_INVOKABLE QString versionLine(const QString &versionText) const;

    // A contact link's label (trimmed label, else type as given, else "Contact") and its icon
    // name: "telegram" | "chat" | "phone" | "email" | "web" | "support".
    Q_INVOKABLE QString contactLabel(const QVariantMap &link) const;
    Q_INVOKABLE QString contactIcon(const QVariant &type) const;

    // A source tile's name (the link's name untrimmed, else "Source <number>") and icon:
    // "youtube" | "embed" | "play".
    Q_INVOKABLE QString sourceTileName(const QVariantMap &link, int number) const;
    Q_INVOKABLE QString sourceTileIcon(const QVariant &type) const;
    // "1 source available", "3 sources available" while no source has been checked; once
    // checks have answered (statuses: SourceHealthState.statuses), how many work:
    // "7 sources · 4 working", "… · 2 working so far" while checks still run, and
    // " · 2 not checked" for sources that cannot be checked.
    Q_INVOKABLE QString sourceCountLine(int count, const QVariantList &statuses = {}) const;

    // The "Keyboard shortcuts" list: {keys, action} per line, in the order shown.
    Q_INVOKABLE QVariantList keyboardShortcuts() const;

    // The carousel text block's title size: 46 up to 24 characters, else 38.
    Q_INVOKABLE int heroTitleSize(const QString &title) const;

    // The C++ forms of the rules above.
    // With a spoiler rule, a score it hides reads "Score hidden".
    static QVariantMap describeMatch(const MatchModel &match, const std::optional<QString> &assetsUrl,
                                     const QDateTime &now, const SpoilerRule *spoilers = nullptr);
    static QString slideCoverUrl(const std::optional<QString> &cover,
                                 const std::optional<QString> &assetsUrl);
};

} // namespace tarvo
