#pragma once

#include "desktop/app/dialog_wait.h"
#include "shared/models/config_model.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace tarvo {

// The configuration's announcement dialog: open while shown, with its content (see
// AppMessageDialog::present).
class AnnouncementState : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AnnouncementState)
    QML_UNCREATABLE("owned by the home page")

    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QVariantMap message READ message NOTIFY changed)

public:
    // Opens a link of the announcement.
    using UrlOpener = std::function<void(const QUrl &)>;

    explicit AnnouncementState(QObject *parent = nullptr);
    ~AnnouncementState() override;

    bool isOpen() const { return m_open; }
    QVariantMap message() const { return m_message; }
    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }

    // Decides and shows the configuration's announcement for this installed version;
    // completes when it closed (at once when nothing shows).
    QCoro::Task<> show(ConfigModel config, QString installedVersion);

    Q_INVOKABLE void close();
    // Closes and opens the action link (only a web or mail link opens).
    Q_INVOKABLE void runAction();

signals:
    void changed();

private:
    bool m_open = false;
    QVariantMap m_message;
    std::shared_ptr<DialogWait> m_wait;
    UrlOpener m_openUrl;
};

} // namespace tarvo
