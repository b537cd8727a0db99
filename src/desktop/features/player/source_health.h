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
#include <QVariantList>

#include <chrono>

namespace tarvo {

// How many links are checked at once, and how long one check may take.
struct SourceHealthSettings {
    int concurrency = 4;
    std::chrono::milliseconds timeout{5000};
};

// Whether each source of a channel or match works, measured while its tiles are shown: every
// link that plays as a stream is checked the way playing it would fetch it (its pipe headers;
// the player server's check for playlists), a few at once, each within a time-out. Tiles read
// one status per link, in the links' order; stop() ends every running check at once.
class SourceHealthBoard : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SourceHealthState)
    QML_UNCREATABLE("made by the pages")

    // One map per link: {state: "checking" | "works" | "fails" | "unchecked", detail, needsHelp,
    // label}; label is what the tile shows ("Checking", "0.4 s", "403", "Not checked").
    Q_PROPERTY(QVariantList statuses READ statusMaps NOTIFY changed)
    // The first link that works, or -1.
    Q_PROPERTY(int firstWorking READ firstWorking NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)

public:
    using Settings = SourceHealthSettings;
    enum class State { unchecked, checking, works, fails };
    struct Status {
        State state = State::unchecked;
        // works: the time to the first media bytes ("0.4 s"); fails: "403", "404", "time-out",
        // "not a stream", "unreachable".
        QString detail;
        // It plays only with the player server's help (disguised segments, pictures, or
        // headers the chosen outside player cannot send).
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

    explicit SourceHealthBoard(QObject *parent = nullptr);
    ~SourceHealthBoard() override;

    // Starts checking `links` (after stopping a previous run). `player` decides which headers
    // need help.
    void start(RivexPlayerServer &server, QList<LinkModel> links, ExternalPlayer player, Settings settings = {});
    // Statuses for links without checks: everything "unchecked".
    void showUnchecked(int count);
    // start() with the user's player, or showUnchecked() when the user turned checks off.
    void startWithPreferences(RivexPlayerServer &server, const platform::Preferences &preferences,
                              QList<LinkModel> links);
    void stop();

    const QList<Status> &statuses() const { return m_statuses; }
    QVariantList statusMaps() const;
    int firstWorking() const;
    bool running() const { return m_running > 0; }

signals:
    void changed();

private:
    QCoro::Task<> worker(quint64 generation);
    QCoro::Task<Status> check(LinkModel link, quint64 generation);

    QPointer<RivexPlayerServer> m_server;
    QList<LinkModel> m_links;
    QList<Status> m_statuses;
    ExternalPlayer m_player = ExternalPlayer::builtIn;
    Settings m_settings;
    quint64 m_generation = 0;
    int m_next = 0;
    int m_running = 0;
    QSet<quint64> m_groups; // the server groups of running checks
};

} // namespace tarvo
