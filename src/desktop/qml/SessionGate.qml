import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// The splash while the session starts, then the home page, with the login page pushed over
// it when asked for.
Item {
    id: gate
    required property TarvoDesktopApp app
    readonly property var session: app ? app.session : null

    Loader {
        anchors.fill: parent
        sourceComponent: gate.session && !gate.session.booting ? pages : splash
    }
    Component {
        id: splash
        BootSplash {}
    }
    Component {
        id: pages
        StackView {
            id: stack
            objectName: "pageStack"
            initialItem: DesktopHomePage {
                objectName: "homePage"
                app: gate.app
                onLoginRequested: {
                    if (stack.depth === 1)
                        stack.push(loginPage)
                }
            }

            pushEnter: Transition {
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: AppTheme.themeAnimationMs }
                NumberAnimation { property: "x"; from: 40; to: 0; duration: AppTheme.themeAnimationMs; easing.type: Easing.OutCubic }
            }
            pushExit: Transition {
                NumberAnimation { property: "opacity"; from: 1; to: 1; duration: AppTheme.themeAnimationMs }
            }
            popEnter: Transition {
                NumberAnimation { property: "opacity"; from: 1; to: 1; duration: AppTheme.themeAnimationMs }
            }
            popExit: Transition {
                NumberAnimation { property: "opacity"; from: 1; to: 0; duration: AppTheme.themeAnimationMs }
                NumberAnimation { property: "x"; from: 0; to: 40; duration: AppTheme.themeAnimationMs; easing.type: Easing.InCubic }
            }
        }
    }
    Component {
        id: loginPage
        DesktopLoginPage {
            objectName: "loginPage"
            session: gate.session
            onCloseRequested: StackView.view.pop()
        }
    }
}
