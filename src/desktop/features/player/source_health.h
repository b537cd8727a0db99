#pragma once

#include "desktop/app/external_player_prefs.h"
#include "desktop/features/player/rivex_player/rivex_player_server.h"
#include "platform/preferences.h"
#include "shared/models/link_model.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QSet>
#include <QTimer>
#include <QVariantList>

#include <chrono>

namespace tarvo {

// How many links are checked at once, and how long the whole board may take, counted from its
// start (when the picker or page opened).
struct SourceHealthSettings {
    int concurrency = 4;
    std::chrono::milliseconds deadline{5000};
};

class RecentStreamChecks;

// Whether each source of a channel or match works, measured while its tiles are shown: every
// link that plays as a stream is checked the way playing it would fetch it (its pipe headers;
// the player server's check for playlists), a few at once, all within one deadline: at the
// deadline the running checks end as "time-out" and those not begun stay "Not checked". Tiles
// read one status per link, in the links' order; stop() ends every running check at once.
class SourceHealthBoard : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SourceHealthState)
    QML_UNCREATABLE("made by the pages")

    // One map per link: {state: "checking" | "works" | "fails" | "unchecked", detail, needsHelp,
    // label}; label is what the tile shows ("Checking", "0.4 s", "403", "Not checked").
    Q_PROPERTY(QVariantList statuses READ statusMaps NOTIFY changed)
    // The first link that works, or -1.
    Q_PROPERTY(int firstWorking READ firstWorking NOTIFY changed)
    // The link offered first (the keyboard focus goes there): the one that played last time
    // when it works, else the first that works; -1 while none does.
    Q_PROPERTY(int offeredFirst READ offeredFirst NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)

public:
    using Settings = SourceHealthSettings;
    enum class State { unchecked, checking, works, fails };
    struct Status {
        State state = State::unchecked;
        // works: the time to the first media bytes ("0.4 s"); fails: the refused status ("403"),
        // or "time-out", "too large", "not a stream", "bad address", "unreachable".
        QString detail;
        // It plays only with the player server's help (OutsidePlayerHandoff::routeFor is not
        // direct for the chosen player).
        bool needsHelp = false;
    };

    // The switch in the account panel; on unless turned off.
    static inline const QString kEnabledKey = QStringLiteral("checkSourcesBeforePlaying");
    static bool enabled(const platform::Preferences &preferences);
    static void setEnabled(platform::Preferences &preferences, bool enabled);

    // Links that play as a stream; YouTube, embedded pages and pages that must be resolved
    // first are not checked.
    static bool checkable(const LinkModel &link);
    static QString stateName(State state);
    // The detail of a failed check: the refused status, or what went wrong without one.
    static QString failureLabel(const std::exception &error, bool timedOut);

    explicit SourceHealthBoard(QObject *parent = nullptr);
    ~SourceHealthBoard() override;

    // Starts checking `links` (after stopping a previous run). `player` decides which headers
    // need help.
    void start(RivexPlayerServer &server, QList<LinkModel> links, ExternalPlayer player,
               Settings settings = {});
    // Statuses for links without checks: everything "unchecked".
    void showUnchecked(int count);
    // start() with the user's player, or showUnchecked() when the user turned checks off.
    void startWithPreferences(RivexPlayerServer &server, const platform::Preferences &preferences,
                              QList<LinkModel> links);
    void stop();
    // Completed checks go here too, so that playing a source just checked need not check it
    // again (none: kept nowhere).
    void setRecentChecks(RecentStreamChecks *recent) { m_recent = recent; }

    const QList<Status> &statuses() const { return m_statuses; }
    QVariantList statusMaps() const;
    int firstWorking() const;
    int offeredFirst() const;
    // The remembered key (LinkTileModel::rememberedKeyOf) of the link that played last time.
    void setRemembered(const QString &key);
    bool running() const { return m_running > 0; }

signals:
    void changed();

private:
    QCoro::Task<> worker(quint64 generation);
    QCoro::Task<Status> check(LinkModel link, quint64 generation);
    void deadlinePassed();

    QPointer<RivexPlayerServer> m_server;
    QList<LinkModel> m_links;
    QString m_remembered;
    QList<Status> m_statuses;
    ExternalPlayer m_player = ExternalPlayer::builtIn;
    Settings m_settings;
    quint64 m_generation = 0;
    int m_next = 0;
    int m_running = 0;
    QSet<quint64> m_groups; // the server groups of running checks
    QTimer m_deadline;
    bool m_deadlinePassed = false;
    RecentStreamChecks *m_recent = nullptr;
};

} // namespace tarvo
