#pragma once

#include "desktop/app/session_controller.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

namespace tarvo {

// The login page's state: sign-in or create-account mode, the password's visibility, and
// submitting through the session controller (which holds `busy` and `error`).
class DesktopLoginPage : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(LoginPageState)
    Q_PROPERTY(tarvo::SessionController *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(bool createAccountMode READ createAccountMode NOTIFY modeChanged)
    Q_PROPERTY(bool obscured READ obscured NOTIFY modeChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY modeChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY modeChanged)
    Q_PROPERTY(QString submitText READ submitText NOTIFY modeChanged)
    Q_PROPERTY(QString footerText READ footerText NOTIFY modeChanged)
    Q_PROPERTY(QString footerLink READ footerLink NOTIFY modeChanged)

public:
    explicit DesktopLoginPage(QObject *parent = nullptr);

    SessionController *session() const { return m_session; }
    void setSession(SessionController *session);
    bool createAccountMode() const { return m_createAccount; }
    bool obscured() const { return m_obscured; }
    QString heading() const;
    QString subtitle() const;
    QString submitText() const;
    QString footerText() const; // "Don't have an account?  " / "Already have an account?  "
    QString footerLink() const; // "Create one" / "Sign in"

    // Sends the form; blank name or empty password does nothing. On success emits
    // closeRequested() if the page still exists.
    Q_INVOKABLE void submit(const QString &name, const QString &password);
    QCoro::Task<bool> submitAsync(QString name, QString password);
    // Flips the mode, hides the password again, asks the view to clear it and to focus the
    // name field; clears the controller's error. Ignored while busy.
    Q_INVOKABLE void toggleMode();
    Q_INVOKABLE void toggleObscured();

signals:
    void sessionChanged();
    void modeChanged();
    void closeRequested();
    void clearPasswordRequested();
    void focusNameRequested();

private:
    QPointer<SessionController> m_session;
    bool m_createAccount = false;
    bool m_obscured = true;
};

} // namespace tarvo
