import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects
import Tarvo.App

// The full-window sign-in / create-account page, pushed over the home page. It closes
// itself after a successful submit (closeRequested) or by its back button.
Rectangle {
    id: root
    property SessionController session
    readonly property alias pageState: loginState
    readonly property bool busy: session ? session.busy : false

    signal closeRequested()

    color: AppTheme.background

    // Esc goes back, unless a submit is running.
    Shortcut {
        sequence: "Esc"
        enabled: root.StackView.status === StackView.Active && !root.busy
        onActivated: root.closeRequested()
    }

    LoginPageState {
        id: loginState
        session: root.session
        onCloseRequested: root.closeRequested()
        onClearPasswordRequested: passwordField.text = ""
        onFocusNameRequested: nameField.focusInput()
    }

    function submit() {
        loginState.submit(nameField.text, passwordField.text)
    }

    // Branding, filling the width the form leaves.
    Rectangle {
        id: branding
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: form.left
        color: AppTheme.surface

        // A soft accent glow behind the brand.
        RadialGradient {
            anchors.fill: parent
            verticalRadius: Math.min(parent.width, parent.height) * 0.55
            horizontalRadius: verticalRadius
            gradient: Gradient {
                GradientStop { position: 0.0; color: Qt.rgba(0.37, 0.64, 1, 0.16) }
                GradientStop { position: 1.0; color: Qt.rgba(0.37, 0.64, 1, 0.0) }
            }
        }

        Column {
            anchors.centerIn: parent
            spacing: 14
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 96
                height: 96
                source: "assets/images/icon_app.png"
                // The picture has its own rounded corners.
                sourceSize: Qt.size(width * 2, height * 2)
                smooth: true
            }
            Item {
                width: 1
                height: 4
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Tarvo TV Pro"
                color: AppTheme.text
                font.pixelSize: 30
                font.weight: Font.Black
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Live · Highlights · Channels"
                color: AppTheme.muted
                font.pixelSize: 15
            }
        }

        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: AppTheme.outline
        }
    }

    Item {
        id: form
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 460

        IconButton {
            objectName: "backButton"
            anchors.left: parent.left
            anchors.leftMargin: 36
            anchors.top: parent.top
            anchors.topMargin: 28
            iconName: "arrow_back"
            tip: "Back"
            onClicked: root.closeRequested()
        }

        Column {
            id: column
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 36
            anchors.rightMargin: 36
            anchors.verticalCenter: parent.verticalCenter
            spacing: 14

            Text {
                objectName: "heading"
                text: loginState.heading
                color: AppTheme.text
                font.pixelSize: 30
                font.weight: Font.Black
            }
            Text {
                objectName: "subtitle"
                width: parent.width
                text: loginState.subtitle
                wrapMode: Text.Wrap
                color: AppTheme.muted
                font.pixelSize: 14
            }
            Item {
                width: 1
                height: 10
            }
            AuthField {
                id: nameField
                objectName: "nameField"
                width: parent.width
                iconName: "person"
                placeholder: "Username"
                enabled: !root.busy
                input.EnterKey.type: Qt.EnterKeyNext
                onAccepted: passwordField.focusInput()
            }
            AuthField {
                id: passwordField
                objectName: "passwordField"
                width: parent.width
                iconName: "lock"
                placeholder: "Password"
                obscured: loginState.obscured
                showEye: true
                enabled: !root.busy
                input.EnterKey.type: Qt.EnterKeyDone
                onAccepted: root.submit()
                onEyeClicked: loginState.toggleObscured()
            }
            Rectangle {
                objectName: "errorBox"
                visible: root.session ? root.session.hasError : false
                width: parent.width
                height: errorRow.implicitHeight + 24
                radius: 12
                color: Qt.rgba(1, 0.3, 0.26, 0.1)
                border.width: 1
                border.color: Qt.rgba(1, 0.3, 0.26, 0.55)
                Row {
                    id: errorRow
                    anchors.left: parent.left
                    anchors.leftMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    MaterialIcon {
                        name: "error_outline"
                        size: 20
                        color: AppTheme.error
                    }
                    Text {
                        objectName: "errorText"
                        width: column.width - 14 - 20 - 10 - 14
                        text: root.session ? root.session.error : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: AppTheme.error
                        font.pixelSize: 14
                    }
                }
            }
            Item {
                width: 1
                height: 2
            }
            SubmitButton {
                objectName: "submitButton"
                width: parent.width
                text: loginState.submitText
                iconName: loginState.createAccountMode ? "person_add" : "login"
                busy: root.busy
                onActivated: root.submit()
            }
            Item {
                width: parent.width
                height: footer.implicitHeight + 8
                Row {
                    id: footer
                    anchors.centerIn: parent
                    Text {
                        objectName: "footerText"
                        text: loginState.footerText
                        color: AppTheme.muted
                        font.pixelSize: 14
                    }
                    Text {
                        objectName: "footerLink"
                        text: loginState.footerLink
                        color: AppTheme.accent
                        font.pixelSize: 14
                        font.bold: true
                    }
                }
                MouseArea {
                    objectName: "footerArea"
                    anchors.fill: parent
                    cursorShape: root.busy ? Qt.ArrowCursor : Qt.PointingHandCursor
                    onClicked: loginState.toggleMode()
                }
                // The switch between signing in and signing up, reached with Tab.
                activeFocusOnTab: true
                Keys.onReturnPressed: loginState.toggleMode()
                Keys.onEnterPressed: loginState.toggleMode()
                Keys.onSpacePressed: loginState.toggleMode()
                Accessible.role: Accessible.Button
                Accessible.name: loginState.footerLink
                FocusRing {
                    anchors.fill: footer
                    ringRadius: 6
                }
            }
        }
    }
}
