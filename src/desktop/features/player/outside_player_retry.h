#pragma once

#include "desktop/app/external_player_prefs.h"
#include "desktop/features/player/play_flow.h"
#include "desktop/features/player/source_failover.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace tarvo {

class DesktopServices;

// When an outside player (mpv, VLC) ends soon after it was started on a source of a match or
// channel, the next working source of the same list is offered in a notice with a button
// ("Try Source 3"). Nothing starts until the user presses it; the press plays that source
// in the same outside player through the play flow.
//
// "Failed" is read from the time the player lived: a detached player's exit status cannot be
// read by the app (it is not its parent), and a player that opens a stream it can play does
// not end on its own within seconds. A viewer who closes the player that early merely sees
// an offer they can ignore.
class OutsidePlayerRetry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("provided by the app")
    // The offer's button text ("Try Source 3"), "" when there is none.
    Q_PROPERTY(QString actionText READ actionText NOTIFY offerChanged)
public:
    using Clock = std::function<SourceFailover::TimePoint()>;

    // mpv and VLC give up on a refused connection, a 404 or bytes they cannot read within a
    // few seconds, after their own reconnects; 20 s leaves room for those and is shorter
    // than anyone watches a match before closing it for another reason.
    static constexpr std::chrono::milliseconds kEarlyExit{20000};
    // One check of a candidate source may take this long; after it, the source counts as failing.
    static constexpr std::chrono::milliseconds kCheckDeadline{8000};

    explicit OutsidePlayerRetry(DesktopServices &services, Clock clock = {}, QObject *parent = nullptr);
    ~OutsidePlayerRetry() override;

    // Whether a player that lived this long counts as having failed.
    static bool earlyExit(std::chrono::milliseconds lived);
    // The notice and the button of an offer.
    static QString noticeText(ExternalPlayer player, const QString &failedLabel);
    static QString actionTextFor(const QString &label);
    // The label of each source as the picker shows it, and whether the offer may name it.
    static QStringList labelsOf(const FailoverSources &sources);
    static QList<bool> offerableOf(const FailoverSources &sources);

    // `player` was started on `request` (with its other sources) as process `pid`.
    void watch(qint64 pid, ExternalPlayer player, PlayRequest request);
    // The process of a watched player ended after `lived` (also the watch's own call).
    void playerEnded(quint64 watchId, std::chrono::milliseconds lived);

    QString actionText() const { return m_offer ? m_offer->actionText : QString(); }
    // The source the offer would play (-1: none).
    int offeredSource() const { return m_offer ? m_offer->source : -1; }
    // The user pressed the offer's button: plays its source; nothing without an offer.
    Q_INVOKABLE void accept();
    Q_INVOKABLE void dismiss();

signals:
    // A new offer: the notice's text and its button's.
    void offered(const QString &text, const QString &actionText);
    void offerChanged();
    // A look for the next source after an early exit is over: the source offered, -1 for none.
    void searchFinished(int source);
    // What the play started by accept() has to say.
    void notice(const QString &text);

private:
    struct Watched;
    struct Offer {
        int source = -1;
        QString text;
        QString actionText;
        PlayRequest request;
        std::shared_ptr<SourceFailover> state;
    };
    QCoro::Task<> findNext(std::shared_ptr<Watched> watched);
    QCoro::Task<bool> check(const LinkModel &link);
    SourceFailover::TimePoint now() const;
    QCoro::Task<> play(PlayRequest request);

    DesktopServices &m_services;
    Clock m_clock;
    quint64 m_nextId = 0;
    std::vector<std::shared_ptr<Watched>> m_watched;
    std::optional<Offer> m_offer;
    // The decisions of the last offer taken, so that its source failing in turn is not
    // answered with a source that failed a moment ago.
    std::shared_ptr<SourceFailover> m_carried;
    int m_carriedSource = -1;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tarvo
