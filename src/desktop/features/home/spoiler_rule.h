#pragma once

#include "platform/preferences.h"
#include "shared/models/match_model.h"

#include <QObject>
#include <QQmlEngine>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace tarvo {

// Spoiler-free mode: whether results are hidden, for which teams, and which matches the user
// has chosen to see anyway. Every place that shows a score asks this one object: cards, the
// match header and the news line. The choice and the team list are kept with the other
// preferences; what was revealed lasts for the running app only.
class SpoilerRule : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("provided by the app")

    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    // True: every match's score is hidden; false: only matches of one of teams().
    Q_PROPERTY(bool allTeams READ allTeams NOTIFY changed)
    Q_PROPERTY(QStringList teams READ teams NOTIFY changed)
    // The list as the editor shows it: one team a line.
    Q_PROPERTY(QString teamsText READ teamsText NOTIFY changed)
    // What stands in for a hidden score.
    Q_PROPERTY(QString hiddenText READ hiddenText CONSTANT)

public:
    static inline const QString kHiddenText = QStringLiteral("Score hidden");
    static inline const QString kEnabledKey = QStringLiteral("spoilerFree");
    static inline const QString kAllTeamsKey = QStringLiteral("spoilerFreeAllTeams");
    static inline const QString kTeamsKey = QStringLiteral("spoilerFreeTeams");
    // Bounds of a stored or typed list; longer names and further entries are dropped.
    static constexpr qsizetype kMaxTeams = 200;
    static constexpr qsizetype kMaxTeamLength = 80;

    // Reads the stored choice; without preferences (tests of views) it starts off and is kept
    // for the run only.
    explicit SpoilerRule(std::shared_ptr<platform::Preferences> preferences = {}, QObject *parent = nullptr);

    bool enabled() const { return m_enabled; }
    bool allTeams() const { return m_allTeams; }
    QStringList teams() const { return m_teams; }
    QString teamsText() const { return m_teams.join(QLatin1Char('\n')); }
    QString hiddenText() const { return kHiddenText; }

    // The setters store at once; a store that refuses leaves the new value for this run and
    // says so through storeFailed().
    Q_INVOKABLE void setEnabled(bool enabled);
    Q_INVOKABLE void setAllTeams(bool allTeams);
    Q_INVOKABLE void setTeams(const QStringList &teams);
    // Names separated by line breaks or commas.
    Q_INVOKABLE void setTeamsText(const QString &text);

    // Whether the rule covers this match (the mode is on and the match is one of the chosen
    // teams'), revealed or not.
    bool covers(const MatchModel &match) const;
    // Whether this match's score must not show now: it has one, the rule covers it and the
    // user has not revealed it.
    bool isHidden(const MatchModel &match) const;
    // The score as shown: the trimmed score, "VS" without one, or kHiddenText while `rule`
    // (when given) hides it.
    static QString shownScore(const MatchModel &match, const SpoilerRule *rule);

    // How a match is known for reveals: its id, else its teams and league.
    static QString keyFor(const MatchModel &match);
    void reveal(const MatchModel &match) { reveal(keyFor(match)); }
    Q_INVOKABLE void reveal(const QString &key);
    bool isRevealed(const QString &key) const { return m_revealed.contains(key); }

    // The news line as shown: scores it names replaced by kHiddenText while the rule covers
    // it (for a team list: the part of the line that names one of the teams) and the user
    // has not revealed this text.
    QString newsText(const QString &text) const;
    // Whether newsText() hides anything of this text.
    bool newsHidden(const QString &text) const { return newsText(text) != text; }
    void revealNews(const QString &text) { reveal(newsKey(text)); }
    static QString newsKey(const QString &text) { return QStringLiteral("news:") + text; }

    // The masking itself: every score in `text` ("2-1", "2 – 1", "2:1" next to a name)
    // becomes kHiddenText. Clock times ("20:00"), dates ("2025-03-05"), ranges of units
    // ("3-4 days") and numbers inside words stay. With `allTeams` false only the parts of
    // the text (between "·", "|", ";", line breaks or sentence ends) that name one of `teams`
    // are masked.
    static QString maskScores(const QString &text, bool allTeams, const QStringList &teams);
    // Whether `name` holds one of `teams` as whole words, ignoring case ("Arsenal" is in
    // "Arsenal FC", not in "Arsenalistas").
    static bool namesTeam(const QString &name, const QStringList &teams);
    // The list as kept: trimmed, inner spaces folded, no blanks, no repeats (ignoring
    // case), bounded.
    static QStringList cleanTeams(const QStringList &teams);

signals:
    void changed();
    void storeFailed(const QString &message);

private:
    void store(const QString &key, const QString &value);

    std::shared_ptr<platform::Preferences> m_preferences;
    bool m_enabled = false;
    bool m_allTeams = true;
    QStringList m_teams;
    QSet<QString> m_revealed;
};

} // namespace tarvo
