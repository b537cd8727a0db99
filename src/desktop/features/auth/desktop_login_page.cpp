/*
 * Backs the sign-in screen. A flag chooses between signing in and creating an account, and every
 * text getter reads it. submit passes the trimmed name and the password to the session controller
 * and asks the screen to close on success.
 */
#include "desktop/features/auth/desktop_login_page.h"

namespace tarvo {

DesktopLoginPage::DesktopLoginPage(QObject *parent)
    : QObject(parent) {}

void DesktopLoginPage::setSession(SessionController *session) {
    if (m_session == session) {
        return;
    }
    m_session = session;
    emit sessionChanged();
}

QString DesktopLoginPage::heading() const {
    return m_createAccount ? QStringLiteral("Create account") : QStringLiteral("Welcome back");
}

QString DesktopLoginPage::subtitle() const {
    return m_createAccount ? QStringLiteral("Register your device to get started.")
                           : QStringLiteral("Sign in to watch live matches, highlights and channels.");
}

QString DesktopLoginPage::submitText() const {
    return m_createAccount ? QStringLiteral("Create account") : QStringLiteral("Sign in");
}

QString DesktopLoginPage::footerText() const {
    return m_createAccount ? QStringLiteral("Already have an account?  ")
                           : QStringLiteral("Don't have an account?  ");
}

QString DesktopLoginPage::footerLink() const {
    return m_createAccount ? QStringLiteral("Sign in") : QStringLiteral("Create one");
}

void DesktopLoginPage::submit(const QString &name, const QString &password) {
    // The task is not awaited here; its boolean result is dropped.
    submitAsync(name, password);
}

QCoro::Task<bool> DesktopLoginPage::submitAsync(QString name, QString password) {
    // The page and the session may go away during the request, so both are held by QPointer, and
    // closeRequested goes out only if the page still exists.
    QPointer<DesktopLoginPage> self(this);
    QPointer<SessionController> session = m_session;
    const QString trimmedName = name.trimmed();
    // A busy session refuses, so a second click during a request returns false at once.
    if (!session || session->busy() || trimmedName.isEmpty() || password.isEmpty()) {
        co_return false;
    }
    bool ok = false;
    if (m_createAccount) {
        ok = co_await session->registerAccount(password, trimmedName);
    } else {
        ok = co_await session->login(password, trimmedName);
    }
    if (ok && self) {
        emit self->closeRequested();
    }
    co_return ok;
}

void DesktopLoginPage::toggleMode() {
    // The mode does not change while a request is in flight.
    if (m_session && m_session->busy()) {
        return;
    }
    m_createAccount = !m_createAccount;
    // Each switch hides the password again, so a revealed password never carries into the other
    // form.
    m_obscured = true;
    emit modeChanged();
    emit clearPasswordRequested();
    if (m_session) {
        m_session->clearError();
    }
    emit focusNameRequested();
}

void DesktopLoginPage::toggleObscured() {
    m_obscured = !m_obscured;
    // Shares modeChanged with toggleMode, so views bound to that signal also re-read the obscured
    // state.
    emit modeChanged();
}

} // namespace tarvo
