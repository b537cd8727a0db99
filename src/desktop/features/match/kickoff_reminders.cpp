/*
 * Keeps the user's kick-off reminders in a versioned JSON file and fires each one once through a
 * single-shot timer. load() reads the file through readFile, which sorts it as missing, read,
 * partly damaged, damaged or left alone; a damaged file is set aside, and a file holding dropped
 * entries or old fields is rewritten. set(), cancel(), updateFrom() and checkDue() change
 * m_reminders, then save the whole list, reschedule and emit changed(). While m_persist is false,
 * save() writes nothing, so reminders last for the run only. Fire times come from fireAt: kick-off
 * minus the lead, or kick-off itself for a reminder flagged atKickoff.
 */
#include "desktop/features/match/kickoff_reminders.h"

#include "desktop/app/state_file.h"

#include "desktop/features/home/widgets/match_card_layout.h"
#include "shared/util/iso_date_time.h"
#include "shared/util/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace tarvo {

namespace {

// Written into every saved file; readFile treats a lower or missing version as damaged and leaves
// a higher one alone.
constexpr int kFileVersion = 1;
// More reminders than anyone sets; a file with more is not ours.
constexpr qsizetype kMaxReminders = 1000;
// The timer never waits longer than this at once: the system clock may jump (sleep,
// a time zone change), and a waiting QTimer would not notice.
constexpr qint64 kMaxWaitMs = 60 * 1000;

// Absent and blank fields both come back empty, so keyFor, summary and body treat an unset field
// and a whitespace-only one alike.
QString text(const std::optional<QString> &value) {
    return value ? value->trimmed() : QString();
}

// A reminder file is small (a few hundred bytes a reminder); one larger than this is not one.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
// Keys are "id:" and a match id, or teams and a league: short texts.
constexpr qsizetype kMaxKeyLength = 4096;

// The keys a stored match record may carry beyond the ones read back: any other key comes
// from an older file that kept the whole match, and the file is written again without it.
bool onlyStoredKeys(const json::Json &match) {
    static const QSet<QString> kept{
        QStringLiteral("league"),    QStringLiteral("league_name"), QStringLiteral("league_logo"),
        QStringLiteral("home_team"), QStringLiteral("away_team"),   QStringLiteral("home_logo"),
        QStringLiteral("away_logo"), QStringLiteral("poster"),      QStringLiteral("is_highlight"),
        QStringLiteral("time"),      QStringLiteral("id"),          QStringLiteral("type"),
        QStringLiteral("streamers")};
    for (auto it = match.begin(); it != match.end(); ++it) {
        if (!kept.contains(QString::fromStdString(it.key()))) {
            return false;
        }
    }
    // A league object holding timestamps is a whole wire league; storedMatch keeps only id, logo,
    // name and subName, so such a record also asks for a rewrite.
    if (const auto league = match.find("league"); league != match.end() && league->is_object()) {
        if (league->contains("createdAt") || league->contains("updatedAt")) {
            return false;
        }
    }
    return true;
}

// The match of a stored record: only the fields a reminder keeps are read (each strictly:
// a value of another type throws), so whatever else an older file held is never parsed.
MatchModel readStoredMatch(const json::Json &object) {
    // Throws on a non-object; readFile's per-entry catch turns any throw here into a skipped
    // entry.
    json::requireObject(object, "match");
    MatchModel match;
    if (const json::Json *league = json::optObject(object, "league")) {
        json::requireObject(*league, "league");
        match.league = LeagueModel::fromJson(*league);
    }
    match.leagueName = json::optText(object, "league_name");
    match.leagueLogo = json::optText(object, "league_logo");
    match.homeTeam = json::optText(object, "home_team");
    match.awayTeam = json::optText(object, "away_team");
    match.homeLogo = json::optText(object, "home_logo");
    match.awayLogo = json::optText(object, "away_logo");
    match.poster = json::optText(object, "poster");
    match.isHighlight = json::optBool(object, "is_highlight");
    match.time = json::optText(object, "time");
    match.id = json::optText(object, "id");
    match.type = json::optText(object, "type");
    match.streamers = json::optTextList(object, "streamers");
    // Passed through storedMatch so a reminder read from disk holds the same fields as one made by
    // set(), whatever keys the record carried.
    return KickoffReminders::storedMatch(match);
}

// When a reminder fires under a lead time of `leadMinutes`.
QDateTime fireAt(const KickoffReminder &reminder, int leadMinutes) {
    // With kick-off at 20:00 UTC and a lead of 15, this gives 19:45; a reminder flagged atKickoff
    // ignores the lead, so a lead change never moves it.
    return reminder.atKickoff ? reminder.kickoff : reminder.kickoff.addSecs(-qint64(leadMinutes) * 60);
}

// missing: no file; read: every entry usable; partlyDamaged: at least one entry skipped; damaged:
// the file as a whole is not a reminder list; leftAlone: the file must not be replaced.
enum class ReadState { missing, read, partlyDamaged, damaged, leftAlone };

struct ReadResult {
    ReadState state = ReadState::missing;
    QList<KickoffReminder> reminders;
    // The file holds what is no longer kept (passed reminders, whole old match records).
    bool rewrite = false;
    QString reason; // why the file was left alone
};

// Reads a reminder file without touching it. Every check is on the parsed value's type
// first: nothing in the file can make the reader throw.
ReadResult readFile(const QString &path, const QDateTime &now, int leadMinutes) {
    ReadResult result;
    QFile file(path);
    if (!file.exists()) {
        result.state = ReadState::missing;
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        result.state = ReadState::leftAlone;
        result.reason =
            QStringLiteral("The kick-off reminders file cannot be opened (%1); reminders set now last "
                           "until the app is closed")
                .arg(file.errorString());
        return result;
    }
    // Reading one byte past the limit tells an oversized file from one exactly at the limit
    // without reading it whole.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    file.close();
    // Every early return below leaves the file marked damaged, so load() sets it aside.
    result.state = ReadState::damaged;
    if (bytes.size() > kMaxFileBytes) {
        return result;
    }
    const std::optional<json::Json> document = json::parse(bytes);
    if (!document || !document->is_object()) {
        return result;
    }
    const auto version = document->find("version");
    if (version == document->end() || !version->is_number_integer()) {
        return result;
    }
    if (version->get<json::Json::number_integer_t>() > kFileVersion) {
        // A newer version's list: not ours to rewrite or set aside.
        result.state = ReadState::leftAlone;
        result.reason =
            QStringLiteral("Your kick-off reminders were saved by a newer version of Tarvo TV Pro and "
                           "are left as they are; reminders set now last until the app is closed");
        return result;
    }
    // A version below the current one, including zero or a negative number, counts as damaged
    // rather than left alone.
    if (version->get<json::Json::number_integer_t>() != kFileVersion) {
        return result;
    }
    const auto list = document->find("reminders");
    // The cap matches the one set() keeps, so a list this class saved is never refused as too
    // long.
    if (list == document->end() || !list->is_array() || list->size() > size_t(kMaxReminders)) {
        return result;
    }
    result.state = ReadState::read;
    QSet<QString> seen;
    for (const json::Json &entry : *list) {
        try {
            json::requireObject(entry, "reminder");
            const std::optional<QString> key = json::optText(entry, "key");
            const std::optional<QString> time = json::optText(entry, "kickoff");
            const json::Json *match = json::optObject(entry, "match");
            const std::optional<bool> atKickoff = json::optBool(entry, "at_kickoff");
            const std::optional<QDateTime> kickoff = parseIsoDateTime(time.value_or(QString()));
            // A blank or overlong key, an unparsable kick-off, a missing or non-object match, or a
            // key already seen skips the entry; of two entries with one key, the first wins.
            if (!key || key->trimmed().isEmpty() || key->size() > kMaxKeyLength || !kickoff || !match ||
                !match->is_object() || seen.contains(*key)) {
                result.state = ReadState::partlyDamaged;
                continue;
            }
            // Kick-off is held in UTC so comparisons and the saved text do not depend on the zone
            // the file was written in.
            KickoffReminder reminder{*key, readStoredMatch(*match), kickoff->toUTC(),
                                     atKickoff.value_or(false)};
            if (!onlyStoredKeys(*match)) {
                result.rewrite = true;
            }
            // The key is marked seen even when the reminder is then dropped as passed, so a later
            // entry with the same key still counts as damage.
            seen.insert(*key);
            // Judged with the lead in force when load() runs; a reminder exactly at its moment
            // counts as passed and is dropped, not fired.
            if (fireAt(reminder, leadMinutes) <= now) {
                result.rewrite = true; // its moment passed while the app was closed
                continue;
            }
            result.reminders << std::move(reminder);
        } catch (const std::exception &) {
            result.state = ReadState::partlyDamaged; // one broken entry does not cost the others
        }
    }
    return result;
}

} // namespace

KickoffReminders::KickoffReminders(QString path, Clock clock, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_clock(std::move(clock)) {
    // Single-shot: schedule() re-arms it after each change and after each checkDue(), aimed at the
    // nearest fire time.
    m_timer.setSingleShot(true);
    // Second-level precision is enough for a reminder, and the wait is capped by kMaxWaitMs in any
    // case.
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &KickoffReminders::checkDue);
}

QDateTime KickoffReminders::now() const {
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

int KickoffReminders::validLead(const QVariant &stored) {
    bool ok = false;
    const int minutes = stored.toInt(&ok);
    // Anything that does not convert to an int, or is not one of the offered choices, falls back
    // to the default: a stored 10 gives 5.
    return ok && leadChoices().contains(minutes) ? minutes : kDefaultLeadMinutes;
}

QString KickoffReminders::keyFor(const MatchModel &match) {
    if (const QString id = text(match.id); !id.isEmpty()) {
        return QStringLiteral("id:") + id;
    }
    // The league name comes from leagueName, else from the league object's name, else stays empty.
    const QString league = !text(match.leagueName).isEmpty()
                               ? text(match.leagueName)
                               : (match.league ? text(match.league->name) : QString());
    // Without an id, home "A", away "B" and league "L" give "teams:A\x1fB\x1fL"; the unit
    // separator keeps names containing spaces or colons apart.
    return QStringLiteral("teams:%1\x1f%2\x1f%3").arg(text(match.homeTeam), text(match.awayTeam), league);
}

std::optional<QString> KickoffReminders::refusal(const MatchModel &match, const QDateTime &now) {
    // isHighlight is optional; only a flag that is set and true refuses.
    if (match.isHighlight == true) {
        return QStringLiteral("Highlights have no kick-off to be reminded of");
    }
    const std::optional<QDateTime> kickoff = MatchCardLayout::kickoff(match);
    if (!kickoff) {
        return QStringLiteral("This match has no kick-off time");
    }
    // A live match is refused even if its listed kick-off is still ahead; a kick-off exactly at
    // now counts as started.
    if (match.liveNow == true || *kickoff <= now) {
        return QStringLiteral("This match has already started");
    }
    return std::nullopt;
}

// Copied field by field, so whatever else the model carries is dropped; of the league only id,
// logo, name and subName survive.
MatchModel KickoffReminders::storedMatch(const MatchModel &match) {
    MatchModel kept;
    if (match.league) {
        LeagueModel league;
        league.id = match.league->id;
        league.logo = match.league->logo;
        league.name = match.league->name;
        league.subName = match.league->subName;
        kept.league = league;
    }
    kept.leagueName = match.leagueName;
    kept.leagueLogo = match.leagueLogo;
    kept.homeTeam = match.homeTeam;
    kept.awayTeam = match.awayTeam;
    kept.homeLogo = match.homeLogo;
    kept.awayLogo = match.awayLogo;
    kept.poster = match.poster;
    kept.isHighlight = match.isHighlight;
    kept.time = match.time;
    kept.id = match.id;
    kept.type = match.type;
    kept.streamers = match.streamers;
    return kept;
}

json::OrderedJson KickoffReminders::matchRecord(const MatchModel &match) {
    const MatchModel kept = storedMatch(match);
    json::OrderedJson record = kept.toJson();
    if (kept.league) {
        json::OrderedJson league = kept.league->toJson();
        for (auto it = league.begin(); it != league.end();) {
            // erase returns the next iterator, which keeps the loop valid while null members, the
            // absent optionals, are removed.
            it = it->is_null() ? league.erase(it) : std::next(it);
        }
        // The trimmed league object replaces whatever kept.toJson() wrote for the league.
        record["league"] = std::move(league);
    }
    for (auto it = record.begin(); it != record.end();) {
        it = it->is_null() ? record.erase(it) : std::next(it);
    }
    return record;
}

QString KickoffReminders::summary(const KickoffReminder &reminder) {
    const QString home = text(reminder.match.homeTeam);
    const QString away = text(reminder.match.awayTeam);
    // Both teams must be present for "Home v Away"; otherwise the card's own title is used.
    if (!home.isEmpty() && !away.isEmpty()) {
        return QStringLiteral("%1 v %2").arg(home, away);
    }
    return MatchCardLayout::title(reminder.match);
}

QString KickoffReminders::body(const KickoffReminder &reminder) {
    QString league = text(reminder.match.leagueName);
    if (league.isEmpty() && reminder.match.league) {
        league = text(reminder.match.league->name);
    }
    // The copy's time is set from the reminder's kick-off, so the label is built from the same
    // instant the reminder keeps.
    MatchModel timed = reminder.match;
    const QString time = reminder.kickoff.toString(Qt::ISODate);
    timed.time = time;
    const QString kickoff = QStringLiteral("Kick-off ") + MatchCardLayout::timeLabel(timed);
    return league.isEmpty() ? kickoff : league + QLatin1Char('\n') + kickoff;
}

void KickoffReminders::load() {
    // Each load starts afresh: an earlier notice, error or refusal to persist does not carry over.
    m_reminders.clear();
    m_notice.reset();
    m_error.clear();
    m_persist = true;
    const ReadResult read = readFile(m_path, now(), m_leadMinutes);
    switch (read.state) {
    case ReadState::missing:
    case ReadState::read:
        break;
    case ReadState::leftAlone:
        m_persist = false;
        m_error = read.reason;
        break;
    case ReadState::damaged:
    case ReadState::partlyDamaged:
        // Only once the damaged file has been renamed may it be replaced; the notice names the
        // kept copy by its file name.
        if (const std::optional<QString> aside = statefile::setAside(m_path)) {
            m_notice =
                (read.state == ReadState::damaged
                     ? QStringLiteral("Your kick-off reminders could not be read; the file was kept as %1.")
                     : QStringLiteral("Some of your kick-off reminders could not be read; the file was "
                                      "kept as %1."))
                    .arg(QFileInfo(*aside).fileName());
        } else {
            // Not replaced either: what it holds stays for the user to look at.
            m_persist = false;
            m_error =
                QStringLiteral("The kick-off reminders file cannot be read or set aside; reminders set now "
                               "last until the app is closed");
        }
        break;
    }
    // Readable reminders from a partly damaged file are kept; a damaged or left-alone file yields
    // an empty list.
    m_reminders = read.reminders;
    // A missing file is not created here; the first change writes it.
    if (m_persist && read.state != ReadState::missing) {
        if (read.rewrite || read.state == ReadState::partlyDamaged) {
            save(); // drops what was left out: passed reminders, unread entries, old extra fields
        } else {
            // An unchanged file is not rewritten, but its permissions are narrowed to the user.
            statefile::restrictToUser(m_path);
        }
    }
    schedule();
    emit changed();
}

bool KickoffReminders::save() {
    if (!m_persist) {
        return false; // m_error says why
    }
    json::OrderedJson list = json::OrderedJson::array();
    for (const KickoffReminder &reminder : m_reminders) {
        json::OrderedJson entry;
        entry["key"] = reminder.key.toStdString();
        // Written in UTC with milliseconds, so it reads back as the same instant.
        entry["kickoff"] = reminder.kickoff.toUTC().toString(Qt::ISODateWithMs).toStdString();
        // Written only when true; readFile reads its absence as false.
        if (reminder.atKickoff) {
            entry["at_kickoff"] = true;
        }
        entry["match"] = matchRecord(reminder.match);
        list.push_back(std::move(entry));
    }
    json::OrderedJson document;
    document["version"] = kFileVersion;
    document["reminders"] = std::move(list);
    QString error;
    // The whole document is replaced in one write; on failure m_error holds the reason and the
    // in-memory list stays as it is.
    if (!statefile::writePrivate(m_path, QByteArray::fromStdString(document.dump(1)), &error)) {
        m_error = error;
        return false;
    }
    // A successful write clears an earlier write error.
    m_error.clear();
    return true;
}

bool KickoffReminders::has(const QString &key) const {
    return std::any_of(m_reminders.begin(), m_reminders.end(),
                       [&](const KickoffReminder &reminder) { return reminder.key == key; });
}

std::optional<QString> KickoffReminders::set(const MatchModel &match) {
    if (const std::optional<QString> refused = refusal(match, now())) {
        return refused;
    }
    const QString key = keyFor(match);
    // refusal() has just checked that the match has a kick-off, which the dereference relies on.
    const KickoffReminder made = make(key, match, MatchCardLayout::kickoff(match)->toUTC());
    bool updated = false;
    // Setting a match again replaces its reminder, with kick-off and atKickoff recomputed, instead
    // of adding a second one.
    for (KickoffReminder &reminder : m_reminders) {
        if (reminder.key == key) {
            reminder = made;
            updated = true;
        }
    }
    if (!updated) {
        // The cap applies only to new reminders.
        if (m_reminders.size() >= kMaxReminders) {
            return QStringLiteral("Too many kick-off reminders are set");
        }
        m_reminders << made;
    }
    // The reminder stays in memory and scheduled even when the write fails; the reply then says it
    // lasts for this session.
    const bool written = save();
    schedule();
    emit changed();
    if (!written) {
        return QStringLiteral("The reminder is set for this session only: %1").arg(m_error);
    }
    return std::nullopt;
}

bool KickoffReminders::cancel(const QString &key) {
    const qsizetype removed = m_reminders.removeIf([&](const KickoffReminder &r) { return r.key == key; });
    if (removed == 0) {
        return false;
    }
    // The result of save() is not checked: the reminder is gone from memory either way.
    save();
    schedule();
    emit changed();
    return true;
}

QString KickoffReminders::toggle(const MatchModel &match) {
    // Cancelling first makes a second press remove the reminder; only when nothing was removed is
    // one set.
    if (cancel(keyFor(match))) {
        return QStringLiteral("Reminder removed");
    }
    if (const std::optional<QString> failed = set(match)) {
        return *failed;
    }
    // Looked up again so the text reports the atKickoff flag that make() chose.
    const QString key = keyFor(match);
    const auto found = std::find_if(m_reminders.cbegin(), m_reminders.cend(),
                                    [&](const KickoffReminder &reminder) { return reminder.key == key; });
    return found != m_reminders.cend() ? setText(*found) : QString();
}

QString KickoffReminders::setText(const KickoffReminder &reminder) const {
    const qint64 seconds = now().secsTo(reminder.kickoff);
    if (seconds <= 0) {
        return QStringLiteral("Reminder set, but this match has already started");
    }
    if (reminder.atKickoff) {
        // Nearer than the lead time: the reminder comes at kick-off, and the text says when.
        const qint64 minutes = (seconds + 59) / 60;
        return minutes == 1
                   ? QStringLiteral("Reminder set: you will be told at kick-off, in 1 minute")
                   : QStringLiteral("Reminder set: you will be told at kick-off, in %1 minutes").arg(minutes);
    }
    return m_leadMinutes == 0 ? QStringLiteral("Reminder set: you will be told at kick-off")
                              : QStringLiteral("Reminder set: you will be told %1 minutes before kick-off")
                                    .arg(m_leadMinutes);
}

KickoffReminder KickoffReminders::make(const QString &key, const MatchModel &match,
                                       const QDateTime &kickoff) const {
    KickoffReminder reminder{key, storedMatch(match), kickoff, false};
    // Set with less time to kick-off than the lead: told at kick-off, not at once.
    reminder.atKickoff = fireAt(reminder, m_leadMinutes) <= now();
    return reminder;
}

void KickoffReminders::setLeadMinutes(int minutes) {
    // A value not offered, such as 10, is taken as the default.
    minutes = leadChoices().contains(minutes) ? minutes : kDefaultLeadMinutes;
    if (minutes == m_leadMinutes) {
        return;
    }
    // Only the lead changes: reminders flagged atKickoff keep ignoring it, and the file is not
    // written since it does not hold the lead.
    m_leadMinutes = minutes;
    // A longer lead may bring a reminder's moment into the past: it fires at once, as the
    // match has not started yet.
    schedule();
    emit changed();
}

QDateTime KickoffReminders::fireTime(const KickoffReminder &reminder) const {
    return fireAt(reminder, m_leadMinutes);
}

void KickoffReminders::updateFrom(const QList<MatchModel> &matches) {
    if (m_reminders.isEmpty()) {
        return;
    }
    bool moved = false;
    for (const MatchModel &match : matches) {
        const std::optional<QDateTime> kickoff = MatchCardLayout::kickoff(match);
        if (!kickoff) {
            // Matches without a kick-off, or with no reminder of the same key, leave the reminders
            // untouched.
            continue; // a list without the time says nothing about it
        }
        const QString key = keyFor(match);
        for (KickoffReminder &reminder : m_reminders) {
            // A reminder whose kick-off is unchanged is left as it is, so a list refresh does not
            // rewrite the file; a moved one is rebuilt by make(), which refreshes the stored match
            // and atKickoff too.
            if (reminder.key == key && reminder.kickoff != kickoff->toUTC()) {
                reminder = make(key, match, kickoff->toUTC());
                moved = true;
            }
        }
    }
    if (moved) {
        save();
        schedule();
        emit changed();
    }
}

void KickoffReminders::checkDue() {
    const QDateTime at = now();
    QList<KickoffReminder> fired;
    // Due reminders are removed and saved before any due() is emitted, so a handler that calls
    // set() or cancel() sees the list without them.
    m_reminders.removeIf([&](const KickoffReminder &reminder) {
        if (fireTime(reminder) <= at) {
            fired << reminder;
            return true;
        }
        return false;
    });
    if (!fired.isEmpty()) {
        save();
        emit changed();
    }
    // Runs even when nothing fired, to re-arm the capped wait.
    schedule();
    for (const KickoffReminder &reminder : fired) {
        emit due(reminder);
    }
}

std::optional<QDateTime> KickoffReminders::nextDue() const {
    std::optional<QDateTime> next;
    for (const KickoffReminder &reminder : m_reminders) {
        const QDateTime at = fireTime(reminder);
        // Strict comparison keeps the earliest time; ties make no difference, as only the time is
        // returned.
        if (!next || at < *next) {
            next = at;
        }
    }
    return next;
}

void KickoffReminders::schedule() {
    const std::optional<QDateTime> next = nextDue();
    if (!next) {
        m_timer.stop();
        return;
    }
    // Clamped to 0 through kMaxWaitMs: a fire time already past fires on the next event-loop pass,
    // and one three hours away is reached through 180 one-minute waits, each of which finds
    // nothing due and re-arms.
    const qint64 wait = std::clamp<qint64>(now().msecsTo(*next), 0, kMaxWaitMs);
    m_timer.start(std::chrono::milliseconds(wait));
}

} // namespace tarvo
