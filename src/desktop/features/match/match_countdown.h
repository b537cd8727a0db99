#pragma once

#include <QDateTime>
#include <QObject>
#include <QQmlEngine>
#include <QTimer>

#include <chrono>
#include <functional>

namespace tarvo {

// The countdown to kick-off: the remaining time, read once a second until kick-off. Hours
// are whole hours, never reduced modulo 24.
class MatchCountdown : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CountdownState)
    Q_PROPERTY(QDateTime kickoff READ kickoff WRITE setKickoff NOTIFY kickoffChanged)
    Q_PROPERTY(QString hours READ hours NOTIFY remainingChanged)
    Q_PROPERTY(QString minutes READ minutes NOTIFY remainingChanged)
    Q_PROPERTY(QString seconds READ seconds NOTIFY remainingChanged)
    Q_PROPERTY(bool ticking READ ticking NOTIFY remainingChanged)
    // A fixed "now" for previews and view tests; invalid (the default): the system clock.
    Q_PROPERTY(QDateTime frozenNow READ frozenNow WRITE setFrozenNow NOTIFY kickoffChanged)

public:
    explicit MatchCountdown(QObject *parent = nullptr);

    QDateTime kickoff() const { return m_kickoff; }
    // Starts counting: one reading now, then one a second while kick-off is ahead.
    void setKickoff(const QDateTime &kickoff);
    std::chrono::seconds remaining() const { return m_remaining; }
    QString hours() const { return cells(m_remaining).hours; }
    QString minutes() const { return cells(m_remaining).minutes; }
    QString seconds() const { return cells(m_remaining).seconds; }
    bool ticking() const { return m_ticker.isActive(); }
    // The clock (tests).
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }
    QDateTime frozenNow() const { return m_frozenNow; }
    void setFrozenNow(const QDateTime &now);

    struct Cells {
        QString hours, minutes, seconds;
    };
    // The three cells of a remaining time, each at least two digits.
    static Cells cells(std::chrono::seconds remaining);

    // One reading of the clock.
    void tick();

signals:
    void kickoffChanged();
    void remainingChanged();

private:
    QDateTime m_kickoff;
    QDateTime m_frozenNow;
    std::chrono::seconds m_remaining{0};
    QTimer m_ticker;
    std::function<QDateTime()> m_now = [] { return QDateTime::currentDateTime(); };
};

} // namespace tarvo
