#include "desktop/features/player/embed_window_control.h"

#include <QKeyEvent>
#include <QQuickWindow>

namespace tarvo {

namespace {

// Where the window was before the page put it in full screen (kept on the window, since the
// page that leaves full screen is often a later copy than the one that entered it).
constexpr char kRestoreVisibility[] = "tarvoEmbedRestoreVisibility";

} // namespace

EmbedWindowControl::~EmbedWindowControl() {
    unwatch();
}

void EmbedWindowControl::setWindow(QWindow *window) {
    if (m_window == window || (!window && m_watching)) {
        return;
    }
    const bool watching = m_watching;
    unwatch();
    m_window = window;
    if (watching) {
        watch();
    }
}

void EmbedWindowControl::watch() {
    m_watching = true;
    if (!m_window) {
        return;
    }
    m_visibility = connect(m_window, &QWindow::visibilityChanged, this, &EmbedWindowControl::onVisibility);
    m_window->installEventFilter(this);
}

void EmbedWindowControl::unwatch() {
    QObject::disconnect(m_visibility);
    if (m_window) {
        m_window->removeEventFilter(this);
    }
    m_watching = false;
}

void EmbedWindowControl::assumeFullscreen(bool on) {
    if (m_fullscreen != on) {
        m_fullscreen = on;
        emit fullscreenChanged();
    }
}

void EmbedWindowControl::toggle() {
    m_fullscreen = !m_fullscreen;
    emit fullscreenChanged();
    apply(m_fullscreen);
}

void EmbedWindowControl::apply(bool on) {
    if (!m_window) {
        return;
    }
    const bool isFull = m_window->visibility() == QWindow::FullScreen;
    if (on && !isFull) {
        m_window->setProperty(kRestoreVisibility, int(m_window->visibility()));
        m_window->showFullScreen();
    } else if (!on && isFull) {
        const int before = m_window->property(kRestoreVisibility).toInt();
        if (before == QWindow::Maximized) {
            m_window->showMaximized();
        } else {
            m_window->showNormal();
        }
    }
}

void EmbedWindowControl::onVisibility(QWindow::Visibility visibility) {
    assumeFullscreen(visibility == QWindow::FullScreen);
}

bool EmbedWindowControl::escapeIsOurs() const {
    const auto *quickWindow = qobject_cast<const QQuickWindow *>(m_window.data());
    if (!quickWindow || !m_keyScope) {
        return true;
    }
    QQuickItem *focus = quickWindow->activeFocusItem();
    // A dialog's or menu's item sits beside the page (on the window's overlay), neither
    // inside it nor above it.
    return !focus || focus == m_keyScope || m_keyScope->isAncestorOf(focus) ||
           focus->isAncestorOf(m_keyScope);
}

bool EmbedWindowControl::eventFilter(QObject *watched, QEvent *event) {
    // The filter sits on the window, before the web view, which keeps keys for itself once it
    // has the focus.
    if (watched == m_window && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && escapeIsOurs()) {
        emit escapePressed();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tarvo
