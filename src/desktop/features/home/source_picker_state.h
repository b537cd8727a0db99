#pragma once

#include "desktop/app/notice_kind.h"
#include "desktop/features/player/link_tile_model.h"
#include "desktop/features/player/source_health.h"
#include "shared/models/link_model.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>

#include <memory>
#include <optional>

namespace tarvo {

class DesktopServices;

// A channel's source picker: open while the user chooses one of the links, each link's
// health checked while it is open. The play flow asks with choose() and resumes when the
// view answered (through the event loop, never inside the view's call).
class SourcePickerState : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SourcePickerState)
    QML_UNCREATABLE("owned by the home page")

    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // One row per link (see LinkTileModel).
    Q_PROPERTY(tarvo::LinkTileModel *links READ links CONSTANT)
    // Whether each source works, checked while the picker is open.
    Q_PROPERTY(tarvo::SourceHealthBoard *health READ health CONSTANT)
    // The entries of a tile's menu (see PlayFlow::tileMenu).
    Q_PROPERTY(QVariantList tileMenu READ tileMenu CONSTANT)

public:
    // The user's answer: which link, and the player chosen in its tile's menu, if any.
    struct Pick {
        int index = -1;
        std::optional<int> player;
    };

    explicit SourcePickerState(QObject *parent = nullptr);
    ~SourcePickerState() override;

    bool isOpen() const { return m_open; }
    QString title() const { return m_title; }
    LinkTileModel *links() const { return m_tiles; }
    SourceHealthBoard *health() const { return m_health; }
    QVariantList tileMenu() const;

    // Opens the picker with these links (an older picker still waiting gets no answer) and
    // completes with the pick, or none when it was dismissed. Without services the sources
    // show unchecked.
    QCoro::Task<std::optional<Pick>> choose(QList<LinkModel> links, QString title, DesktopServices *services);

    // The view's answers: a link, a link with the player from its menu, or dismissed.
    Q_INVOKABLE void pick(int index);
    Q_INVOKABLE void pickWith(int index, int player);
    Q_INVOKABLE void cancel() { answer(std::nullopt); }
    // Copies a link's address to the clipboard; says so in a notice.
    Q_INVOKABLE void copyAddress(int index);

signals:
    void changed();
    void notice(const QString &text, tarvo::NoticeKind::Kind kind);

private:
    void answer(std::optional<Pick> pick);

    bool m_open = false;
    QString m_title;
    QList<LinkModel> m_links;
    LinkTileModel *m_tiles;
    SourceHealthBoard *m_health;
    struct Wait;
    std::shared_ptr<Wait> m_wait;
};

} // namespace tarvo
