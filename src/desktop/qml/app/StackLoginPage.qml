import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// The login page as the page stack holds it. The stack reads this file the first time the
// page opens: a signed-in start never needs it.
DesktopLoginPage {
    objectName: "loginPage"
    onCloseRequested: StackView.view.pop()
}
