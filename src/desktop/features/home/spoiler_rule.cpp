/*
 * Decides which match scores and news text stay hidden in spoiler-free mode, and masks
 * score-shaped numbers in free text. The constructor reads the on/off switch, the all-teams switch
 * and the newline-joined team list from preferences. Each setter updates its field, writes it back
 * through store() and emits changed(). covers() and isHidden() answer for a match model, with
 * reveals kept in an in-memory set keyed by keyFor() or newsKey(). newsText() hands a line to
 * maskScores(), which splits it into parts and passes each qualifying part to maskPart() to
 * replace number pairs that stand beside a word.
 */
#include "desktop/features/home/spoiler_rule.h"

#include "shared/util/errors.h"

#include <QRegularExpression>

namespace tarvo {

namespace {

const QString kOn = QStringLiteral("true");
const QString kOff = QStringLiteral("false");

// Lower-case words of letters and digits, for comparing names.
QStringList words(const QString &text) {
    // Static, so the pattern is compiled once. Anything that is not a letter or digit separates
    // words, so "Paris Saint-Germain" gives paris, saint, germain.
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]+"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    QStringList out;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        out << it.next().captured().toCaseFolded();
    }
    return out;
}

// True when needle appears as consecutive elements of haystack: [arsenal, fc] holds [arsenal] at
// start 0, but [fc, arsenal] does not hold [arsenal, fc]. An empty needle never matches, so a team
// with no words matches nothing.
bool containsRun(const QStringList &haystack, const QStringList &needle) {
    if (needle.isEmpty() || needle.size() > haystack.size()) {
        return false;
    }
    // The bound keeps std::equal inside haystack: with 3 words and a 2-word needle, only starts 0
    // and 1 are tried.
    for (qsizetype start = 0; start + needle.size() <= haystack.size(); ++start) {
        if (std::equal(needle.begin(), needle.end(), haystack.begin() + start)) {
            return true;
        }
    }
    return false;
}

bool isLetter(QChar c) {
    return c.isLetter();
}

// A number pair followed by one of these words is a range ("3-4 days"), not a result.
bool isUnitWord(const QString &word) {
    static const QSet<QString> units{
        QStringLiteral("day"),    QStringLiteral("days"),    QStringLiteral("week"),
        QStringLiteral("weeks"),  QStringLiteral("month"),   QStringLiteral("months"),
        QStringLiteral("year"),   QStringLiteral("years"),   QStringLiteral("hour"),
        QStringLiteral("hours"),  QStringLiteral("h"),       QStringLiteral("min"),
        QStringLiteral("mins"),   QStringLiteral("minute"),  QStringLiteral("minutes"),
        QStringLiteral("sec"),    QStringLiteral("seconds"), QStringLiteral("am"),
        QStringLiteral("pm"),     QStringLiteral("percent"), QStringLiteral("season"),
        QStringLiteral("seasons")};
    return units.contains(word.toCaseFolded());
}

// Masks the scores of one part of a news line.
QString maskPart(const QString &part) {
    // Two numbers of up to three digits around a dash or colon, not inside a longer number,
    // date or word ("2025-03-05", "U21-3", "1-2-3").
    static const QRegularExpression score(
        QStringLiteral("(?<![\\p{L}\\p{N}_.,:/\\-\\x{2013}\\x{2014}])(\\d{1,3})[ \\t\\x{00A0}]*"
                       "([\\-\\x{2013}\\x{2014}:])[ \\t\\x{00A0}]*(\\d{1,3})"
                       "(?![\\p{L}\\p{N}_%]|[.,:/\\-\\x{2013}\\x{2014}]\\d)"),
        QRegularExpression::UseUnicodePropertiesOption);
    // Finds the first run of letters right after the score, skipping spaces, brackets and commas,
    // so "2-1 (Chelsea)" yields Chelsea.
    static const QRegularExpression nextWord(QStringLiteral("^[\\s()\\[\\],]*([\\p{L}]+)"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    QString out;
    qsizetype done = 0;
    for (auto it = score.globalMatch(part); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int left = m.captured(1).toInt();
        const QString right = m.captured(3);
        // "20:00" and "9:30" are clock times.
        if (m.captured(2) == QLatin1String(":") && right.size() == 2 && left <= 23 && right.toInt() <= 59) {
            continue;
        }
        const QString after = part.mid(m.capturedEnd());
        const QRegularExpressionMatch follower = nextWord.match(after);
        // A unit word right after the pair makes it a range, so "3-4 days" is skipped.
        if (follower.hasMatch() && isUnitWord(follower.captured(1))) {
            continue;
        }
        // A result stands next to a name: "Arsenal 2-1 Chelsea", "beat Leeds 3:0".
        qsizetype before = m.capturedStart() - 1;
        // Walks back over spaces and the listed punctuation to the nearest other character. In
        // "Leeds (2:0)" it stops at the s of Leeds.
        while (before >= 0 &&
               (part.at(before).isSpace() || QStringLiteral("()[]:,").contains(part.at(before)))) {
            --before;
        }
        const bool nameBefore = before >= 0 && isLetter(part.at(before));
        // The pair is masked when a letter precedes it or any word follows it, so "Final 2-1" and
        // "2-1 win" both qualify. A bare "2-1" with nothing around it does not.
        if (!nameBefore && !follower.hasMatch()) {
            continue;
        }
        out += part.mid(done, m.capturedStart() - done);
        out += SpoilerRule::kHiddenText;
        done = m.capturedEnd();
    }
    // done stays 0 only when nothing was replaced, because a match always ends past 0. In that
    // case the part comes back unchanged.
    if (done == 0) {
        return part;
    }
    out += part.mid(done);
    return out;
}

} // namespace

SpoilerRule::SpoilerRule(std::shared_ptr<platform::Preferences> preferences, QObject *parent)
    : QObject(parent)
    , m_preferences(std::move(preferences)) {
    if (!m_preferences) {
        return;
    }
    // Only the exact string kOn turns the mode on. A missing key or any other text leaves it off.
    m_enabled = m_preferences->getString(kEnabledKey) == kOn;
    // All teams is the default: only the exact string kOff turns it off, so a missing key keeps
    // every match covered.
    m_allTeams = m_preferences->getString(kAllTeamsKey) != kOff;
    // An absent key becomes one empty entry after the split, and cleanTeams() drops it.
    m_teams = cleanTeams(m_preferences->getString(kTeamsKey).value_or(QString()).split(QLatin1Char('\n')));
}

// Without preferences the value lives only in the field. A throwing setString becomes
// storeFailed() carrying the error text; the caller has already set the field, so the new value
// holds for this run.
void SpoilerRule::store(const QString &key, const QString &value) {
    if (!m_preferences) {
        return;
    }
    try {
        m_preferences->setString(key, value);
    } catch (const std::exception &error) {
        emit storeFailed(QStringLiteral("Could not save the setting: ") + tarvo::errorText(error));
    }
}

void SpoilerRule::setEnabled(bool enabled) {
    if (enabled == m_enabled) {
        return;
    }
    m_enabled = enabled;
    store(kEnabledKey, enabled ? kOn : kOff);
    emit changed();
}

void SpoilerRule::setAllTeams(bool allTeams) {
    if (allTeams == m_allTeams) {
        return;
    }
    m_allTeams = allTeams;
    store(kAllTeamsKey, allTeams ? kOn : kOff);
    emit changed();
}

void SpoilerRule::setTeams(const QStringList &teams) {
    // The comparison uses the cleaned list, so input that differs only in spacing or repeats
    // writes nothing and emits nothing.
    const QStringList cleaned = cleanTeams(teams);
    if (cleaned == m_teams) {
        return;
    }
    m_teams = cleaned;
    store(kTeamsKey, m_teams.join(QLatin1Char('\n')));
    emit changed();
}

void SpoilerRule::setTeamsText(const QString &text) {
    // Splitting "a\r\nb," leaves empty pieces, and cleanTeams() drops them.
    static const QRegularExpression separators(QStringLiteral("[\\n\\r,]"));
    setTeams(text.split(separators));
}

QStringList SpoilerRule::cleanTeams(const QStringList &teams) {
    QStringList out;
    QSet<QString> seen;
    for (const QString &entry : teams) {
        const QString name = entry.simplified();
        // Names with no letter or digit, such as "--", are skipped because namesTeam() could never
        // match them.
        if (name.isEmpty() || name.size() > kMaxTeamLength || words(name).isEmpty()) {
            continue;
        }
        // The first spelling is kept; later entries equal to it after case folding are dropped.
        if (const QString folded = name.toCaseFolded(); !seen.contains(folded)) {
            seen.insert(folded);
            out << name;
        }
        // Checked after each kept name, so at most kMaxTeams come back and the rest of the input
        // is not looked at.
        if (out.size() >= kMaxTeams) {
            break;
        }
    }
    return out;
}

bool SpoilerRule::namesTeam(const QString &name, const QStringList &teams) {
    // The name is split once. Each team's words must appear in it in order, so "Real Madrid"
    // matches "Real Madrid CF" but not "Madrid Real".
    const QStringList haystack = words(name);
    for (const QString &team : teams) {
        if (containsRun(haystack, words(team))) {
            return true;
        }
    }
    return false;
}

bool SpoilerRule::covers(const MatchModel &match) const {
    // The off switch wins over all teams. With a list, an empty one covers no match.
    if (!m_enabled) {
        return false;
    }
    if (m_allTeams) {
        return true;
    }
    return namesTeam(match.homeTeam.value_or(QString()), m_teams) ||
           namesTeam(match.awayTeam.value_or(QString()), m_teams);
}

bool SpoilerRule::isHidden(const MatchModel &match) const {
    // A blank score is never hidden, so matches without a result still show "VS" through
    // shownScore().
    return !match.score.value_or(QString()).trimmed().isEmpty() && covers(match) &&
           !isRevealed(keyFor(match));
}

QString SpoilerRule::shownScore(const MatchModel &match, const SpoilerRule *rule) {
    // A null rule means no hiding, and the plain score is shown.
    if (rule && rule->isHidden(match)) {
        return kHiddenText;
    }
    const QString score = match.score.value_or(QString()).trimmed();
    return score.isEmpty() ? QStringLiteral("VS") : score;
}

QString SpoilerRule::keyFor(const MatchModel &match) {
    // A non-blank id wins. Without one, two matches with the same teams and league share a key and
    // are revealed together.
    if (const QString id = match.id.value_or(QString()).trimmed(); !id.isEmpty()) {
        return QStringLiteral("id:") + id;
    }
    QString league = match.leagueName.value_or(QString()).trimmed();
    // The flat league name is preferred; the nested league object's name is only the fallback.
    if (league.isEmpty() && match.league) {
        league = match.league->name.value_or(QString()).trimmed();
    }
    // The \x1f characters keep the three fields apart in the key.
    return QStringLiteral("teams:%1\x1f%2\x1f%3")
        .arg(match.homeTeam.value_or(QString()).trimmed(), match.awayTeam.value_or(QString()).trimmed(),
             league);
}

void SpoilerRule::reveal(const QString &key) {
    // Empty keys are ignored, and a repeated reveal emits nothing.
    if (key.isEmpty() || m_revealed.contains(key)) {
        return;
    }
    m_revealed.insert(key);
    emit changed();
}

QString SpoilerRule::newsText(const QString &text) const {
    // News reveals are keyed by the whole text, so any change to the line hides it again.
    if (!m_enabled || isRevealed(newsKey(text))) {
        return text;
    }
    return maskScores(text, m_allTeams, m_teams);
}

QString SpoilerRule::maskScores(const QString &text, bool allTeams, const QStringList &teams) {
    // With all teams off and an empty list there is nothing to look for, so the text is returned
    // as is.
    if (!allTeams && teams.isEmpty()) {
        return text;
    }
    // The parts of a line: items between separators, or sentences.
    static const QRegularExpression boundary(QStringLiteral("[\\x{00B7}\\x{2022}|;\\n]|[.!?](?=\\s)"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    QString out;
    qsizetype start = 0;
    // Appends text from start to end, masked only when all teams are covered or that part names a
    // team. It reads start, so it must run before start moves past the separator.
    const auto take = [&](qsizetype end) {
        const QString part = text.mid(start, end - start);
        out += allTeams || namesTeam(part, teams) ? maskPart(part) : part;
    };
    for (auto it = boundary.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        take(m.capturedStart());
        // The separator itself is copied unmasked, so the output keeps the original punctuation.
        out += m.captured();
        start = m.capturedEnd();
    }
    // Covers the tail after the last separator, or the whole text when there is none.
    take(text.size());
    return out;
}

} // namespace tarvo
