#include "desktop/features/match/kickoff_reminders.h"

#include "desktop/features/home/widgets/match_card_layout.h"
#include "shared/util/iso_date_time.h"
#include "shared/util/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace tarvo {

namespace {

constexpr int kFileVersion = 1;
// More reminders than anyone sets; a file with more is not ours.
constexpr qsizetype kMaxReminders = 1000;
// The timer never waits longer than this at once: the system clock may jump (sleep,
// a time zone change), and a waiting QTimer would not notice.
constexpr qint64 kMaxWaitMs = 60 * 1000;

QString text(const std::optional<QString> &value) {
    return value ? value->trimmed() : QString();
}

} // namespace

KickoffReminders::KickoffReminders(QString path, Clock clock, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_clock(std::move(clock)) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &KickoffReminders::checkDue);
}

QDateTime KickoffReminders::now() const {
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

int KickoffReminders::validLead(const QVariant &stored) {
    bool ok = false;
    const int minutes = stored.toInt(&ok);
    return ok && leadChoices().contains(minutes) ? minutes : kDefaultLeadMinutes;
}

QString KickoffReminders::keyFor(const MatchModel &match) {
    if (const QString id = text(match.id); !id.isEmpty()) {
        return QStringLiteral("id:") + id;
    }
    const QString league = !text(match.leagueName).isEmpty()
                               ? text(match.leagueName)
                               : (match.league ? text(match.league->name) : QString());
    return QStringLiteral("teams:%1\x1f%2\x1f%3").arg(text(match.homeTeam), text(match.awayTeam), league);
}

std::optional<QString> KickoffReminders::refusal(const MatchModel &match, const QDateTime &now) {
    if (match.isHighlight == true) {
        return QStringLiteral("Highlights have no kick-off to be reminded of");
    }
    const std::optional<QDateTime> kickoff = MatchCardLayout::kickoff(match);
    if (!kickoff) {
        return QStringLiteral("This match has no kick-off time");
    }
    if (match.liveNow == true || *kickoff <= now) {
        return QStringLiteral("This match has already started");
    }
    return std::nullopt;
}

json::OrderedJson KickoffReminders::matchRecord(const MatchModel &match) {
    json::OrderedJson record = match.toJson();
    if (match.league) {
        record["league"] = match.league->toJson();
    }
    return record;
}

QString KickoffReminders::summary(const KickoffReminder &reminder) {
    const QString home = text(reminder.match.homeTeam);
    const QString away = text(reminder.match.awayTeam);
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
    MatchModel timed = reminder.match;
    const QString time = reminder.kickoff.toString(Qt::ISODate);
    timed.time = time;
    const QString kickoff = QStringLiteral("Kick-off ") + MatchCardLayout::timeLabel(timed);
    return league.isEmpty() ? kickoff : league + QLatin1Char('\n') + kickoff;
}

void KickoffReminders::load() {
    m_reminders.clear();
    m_notice.reset();
    m_error.clear();
    QFile file(m_path);
    if (!file.exists()) {
        schedule();
        return;
    }
    bool damaged = true;
    if (file.open(QIODevice::ReadOnly)) {
        // A reminder list is small; a huge file is not one.
        const QByteArray bytes = file.size() <= 16 * 1024 * 1024 ? file.readAll() : QByteArray();
        file.close();
        const std::optional<json::Json> document = json::parse(bytes);
        if (document && document->is_object() && document->value("version", 0) == kFileVersion &&
            document->contains("reminders") && (*document)["reminders"].is_array() &&
            (*document)["reminders"].size() <= size_t(kMaxReminders)) {
            damaged = false;
            const QDateTime at = now();
            bool dropped = false;
            for (const json::Json &entry : (*document)["reminders"]) {
                try {
                    json::requireObject(entry, "reminder");
                    const json::Json *match = json::optObject(entry, "match");
                    const std::optional<QString> key = json::optText(entry, "key");
                    const std::optional<QDateTime> kickoff =
                        parseIsoDateTime(json::optText(entry, "kickoff").value_or(QString()));
                    if (!match || !key || key->isEmpty() || !kickoff || has(*key)) {
                        dropped = true;
                        continue;
                    }
                    KickoffReminder reminder{*key, MatchModel::fromJson(*match), kickoff->toUTC()};
                    if (fireTime(reminder) <= at) {
                        dropped = true; // its moment passed while the app was closed
                        continue;
                    }
                    m_reminders << std::move(reminder);
                } catch (const std::exception &) {
                    dropped = true; // one broken entry does not cost the others
                }
            }
            if (dropped) {
                save();
            }
        }
    }
    if (damaged) {
        const QString aside = m_path + QStringLiteral(".damaged-") +
                              QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        if (QFile::rename(m_path, aside)) {
            m_notice = QStringLiteral("Your kick-off reminders could not be read; the file was kept as %1.")
                           .arg(QFileInfo(aside).fileName());
        } else {
            m_error = QStringLiteral("The kick-off reminders file cannot be read or set aside");
        }
    }
    schedule();
    emit changed();
}

bool KickoffReminders::save() {
    json::OrderedJson list = json::OrderedJson::array();
    for (const KickoffReminder &reminder : m_reminders) {
        json::OrderedJson entry;
        entry["key"] = reminder.key.toStdString();
        entry["kickoff"] = reminder.kickoff.toUTC().toString(Qt::ISODateWithMs).toStdString();
        entry["match"] = matchRecord(reminder.match);
        list.push_back(std::move(entry));
    }
    json::OrderedJson document;
    document["version"] = kFileVersion;
    document["reminders"] = std::move(list);
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = file.errorString();
        return false;
    }
    file.write(QByteArray::fromStdString(document.dump(1)));
    if (!file.commit()) {
        m_error = file.errorString();
        return false;
    }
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
    const QDateTime kickoff = MatchCardLayout::kickoff(match)->toUTC();
    bool updated = false;
    for (KickoffReminder &reminder : m_reminders) {
        if (reminder.key == key) {
            reminder.match = match;
            reminder.kickoff = kickoff;
            updated = true;
        }
    }
    if (!updated) {
        if (m_reminders.size() >= kMaxReminders) {
            return QStringLiteral("Too many kick-off reminders are set");
        }
        m_reminders << KickoffReminder{key, match, kickoff};
    }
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
    save();
    schedule();
    emit changed();
    return true;
}

QString KickoffReminders::toggle(const MatchModel &match) {
    if (cancel(keyFor(match))) {
        return QStringLiteral("Reminder removed");
    }
    if (const std::optional<QString> failed = set(match)) {
        return *failed;
    }
    return m_leadMinutes == 0 ? QStringLiteral("Reminder set: you will be told at kick-off")
                              : QStringLiteral("Reminder set: you will be told %1 minutes before kick-off")
                                    .arg(m_leadMinutes);
}

void KickoffReminders::setLeadMinutes(int minutes) {
    minutes = leadChoices().contains(minutes) ? minutes : kDefaultLeadMinutes;
    if (minutes == m_leadMinutes) {
        return;
    }
    m_leadMinutes = minutes;
    // A longer lead may bring a reminder's moment into the past: it fires at once, as the
    // match has not started yet.
    schedule();
    emit changed();
}

QDateTime KickoffReminders::fireTime(const KickoffReminder &reminder) const {
    return reminder.kickoff.addSecs(-qint64(m_leadMinutes) * 60);
}

void KickoffReminders::updateFrom(const QList<MatchModel> &matches) {
    if (m_reminders.isEmpty()) {
        return;
    }
    bool moved = false;
    for (const MatchModel &match : matches) {
        const std::optional<QDateTime> kickoff = MatchCardLayout::kickoff(match);
        if (!kickoff) {
            continue; // a list without the time says nothing about it
        }
        const QString key = keyFor(match);
        for (KickoffReminder &reminder : m_reminders) {
            if (reminder.key == key && reminder.kickoff != kickoff->toUTC()) {
                reminder.kickoff = kickoff->toUTC();
                reminder.match = match;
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
    schedule();
    for (const KickoffReminder &reminder : fired) {
        emit due(reminder);
    }
}

std::optional<QDateTime> KickoffReminders::nextDue() const {
    std::optional<QDateTime> next;
    for (const KickoffReminder &reminder : m_reminders) {
        const QDateTime at = fireTime(reminder);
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
    const qint64 wait = std::clamp<qint64>(now().msecsTo(*next), 0, kMaxWaitMs);
    m_timer.start(std::chrono::milliseconds(wait));
}

} // namespace tarvo
