#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QWindow>

namespace tarvo {

// The embedded page's hold on its window: the full-screen state (its own changes, and those
// made elsewhere), and Esc, which leaves the page even while the web view has the keyboard,
// unless something above the page (a dialog) has the focus: that one gets it first.
class EmbedWindowControl : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~EmbedWindowControl() override;

    QWindow *window() const { return m_window; }
    // A page taken off the screen loses its window before it ends; once watching, it keeps
    // the last one, so its end can still take the window out of full screen.
    void setWindow(QWindow *window);
    // The page's own item: Esc is the page's while the focus is in it, above it (the window's
    // content) or nowhere.
    void setKeyScope(QQuickItem *scope) { m_keyScope = scope; }

    // Starts and stops following the window (full-screen changes, Esc).
    void watch();
    void unwatch();

    bool fullscreen() const { return m_fullscreen; }
    // The state as the page starts, before any change is asked for.
    void assumeFullscreen(bool on);
    // Flips the state at once and asks the window to follow.
    void toggle();
    // Puts the window out of full screen (where it was before the page put it there).
    void leaveFullscreen() { apply(false); }

signals:
    void fullscreenChanged();
    void escapePressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply(bool on);
    void onVisibility(QWindow::Visibility visibility);
    bool escapeIsOurs() const;

    QPointer<QWindow> m_window;
    QPointer<QQuickItem> m_keyScope;
    QMetaObject::Connection m_visibility;
    bool m_watching = false;
    bool m_fullscreen = false;
};

} // namespace tarvo
