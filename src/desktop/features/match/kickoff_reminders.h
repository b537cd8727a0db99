#pragma once

#include "shared/models/match_model.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace tarvo {

// A match the user asked to be told about before kick-off. The match is kept as what
// identifies and describes it (storedMatch()): its streams are asked for afresh when it is
// opened, never kept.
struct KickoffReminder {
    QString key;
    MatchModel match;
    QDateTime kickoff; // UTC
    // Set when kick-off was nearer than the lead time: told at kick-off instead.
    bool atKickoff = false;
};

// The kick-off reminders of this machine: kept in a JSON file readable by the user only
// (replaced whole on every change), each fired once at kick-off minus the lead time. A
// reminder whose moment passed while the app was closed is dropped when the file is read,
// never shown late. A later match list that moves a kick-off moves its reminder too.
class KickoffReminders : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;
    static constexpr int kDefaultLeadMinutes = 5;

    // `clock` defaults to the system clock; tests pass their own and call checkDue().
    explicit KickoffReminders(QString path, Clock clock = {}, QObject *parent = nullptr);

    // The lead times the account panel offers, in minutes.
    static QList<int> leadChoices() { return {0, 5, 15, 30}; }
    // A stored lead time as used: one of leadChoices(), else the default.
    static int validLead(const QVariant &stored);

    // How a match is known across lists: its id, else its teams and league.
    static QString keyFor(const MatchModel &match);
    // Why no reminder can be set for this match at `now` (no kick-off time, already
    // started, a highlight), or nothing.
    static std::optional<QString> refusal(const MatchModel &match, const QDateTime &now);

    // What a reminder keeps of a match: its id, kind, teams, logos, league, kick-off time and
    // highlight flag, and the names of its stream sources (how its streams are asked for).
    // No stream addresses, headers, scripts or keys: those go stale and are not ours to keep.
    static MatchModel storedMatch(const MatchModel &match);
    // storedMatch() as a JSON record that MatchModel::fromJson reads back (its league as an
    // object, where the wire form sends only the league's id); absent fields are left out.
    static json::OrderedJson matchRecord(const MatchModel &match);

    // What the notification says: "Home v Away" (or the match's title), and the league
    // and the kick-off time on the lines below.
    static QString summary(const KickoffReminder &reminder);
    static QString body(const KickoffReminder &reminder);

    // Reads the file; reminders already due are dropped. A file that is not a reminder list
    // (or holds entries that are not reminders) is set aside (renamed) and notice() says so;
    // a file of a newer version, or one that cannot be opened, is left alone and reminders
    // then last for this run only. Never throws.
    void load();
    std::optional<QString> notice() const { return m_notice; }
    QString error() const { return m_error; }

    QList<KickoffReminder> list() const { return m_reminders; }
    bool has(const QString &key) const;
    bool canRemind(const MatchModel &match) const { return !refusal(match, now()); }
    // Sets a reminder; the refusal or a write failure as text, else nothing.
    std::optional<QString> set(const MatchModel &match);
    bool cancel(const QString &key);
    // What a bell does: sets the match's reminder, or removes it when set; the notice that
    // says what happened (and when the reminder will come).
    QString toggle(const MatchModel &match);
    // The confirmation of a reminder just set: when it will come.
    QString setText(const KickoffReminder &reminder) const;

    int leadMinutes() const { return m_leadMinutes; }
    // Any value outside leadChoices() is taken as the default.
    void setLeadMinutes(int minutes);
    // When the reminder fires: kick-off minus the lead time, or kick-off itself for one set
    // when kick-off was nearer than the lead time.
    QDateTime fireTime(const KickoffReminder &reminder) const;

    // Matches from a newer list: a reminded match whose kick-off moved follows it.
    void updateFrom(const QList<MatchModel> &matches);
    // Fires every reminder whose moment has come (the timer calls it).
    void checkDue();
    // The next firing, while one is scheduled (tests).
    std::optional<QDateTime> nextDue() const;

signals:
    void due(const tarvo::KickoffReminder &reminder);
    void changed();

private:
    QDateTime now() const;
    bool save();
    void schedule();
    KickoffReminder make(const QString &key, const MatchModel &match, const QDateTime &kickoff) const;

    QString m_path;
    Clock m_clock;
    QList<KickoffReminder> m_reminders;
    int m_leadMinutes = kDefaultLeadMinutes;
    QTimer m_timer;
    std::optional<QString> m_notice;
    QString m_error;
    // False while the file on disk must not be replaced (a newer version's, or unreadable).
    bool m_persist = true;
};

} // namespace tarvo

Q_DECLARE_METATYPE(tarvo::KickoffReminder)
