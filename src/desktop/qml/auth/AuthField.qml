import QtQuick
import QtQuick.Controls.Basic

// A login form field: leading icon, the input, and for passwords an eye that shows or hides
// the text. The outline turns accent while the field has focus.
Rectangle {
    id: root
    property string iconName
    property alias placeholder: input.placeholderText
    property alias text: input.text
    property alias input: input
    property bool obscured: false
    property bool showEye: false
    readonly property bool focused: input.activeFocus

    signal accepted()
    signal eyeClicked()

    function focusInput() {
        input.forceActiveFocus()
    }

    implicitHeight: 54
    radius: 14
    color: AppTheme.field
    border.width: focused ? 1.6 : 1
    border.color: focused ? Qt.rgba(0.37, 0.64, 1, 0.7) : AppTheme.fieldOutline
    Behavior on border.color {
        ColorAnimation { duration: AppTheme.hoverMs }
    }
    Behavior on border.width {
        NumberAnimation { duration: AppTheme.hoverMs }
    }

    MaterialIcon {
        id: leading
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        name: root.iconName
        size: 20
        color: root.focused ? AppTheme.accent : AppTheme.muted
        Behavior on color {
            ColorAnimation { duration: AppTheme.hoverMs }
        }
    }

    TextField {
        id: input
        objectName: "authInput"
        anchors.left: leading.right
        anchors.leftMargin: 10
        anchors.right: eye.visible ? eye.left : parent.right
        anchors.rightMargin: eye.visible ? 4 : 14
        anchors.verticalCenter: parent.verticalCenter
        background: null
        color: AppTheme.text
        placeholderTextColor: AppTheme.muted
        selectionColor: Qt.rgba(0.37, 0.64, 1, 0.45)
        selectedTextColor: AppTheme.text
        font.pixelSize: 15
        leftPadding: 0
        rightPadding: 0
        echoMode: root.obscured ? TextInput.Password : TextInput.Normal
        passwordCharacter: "•"
        inputMethodHints: root.obscured ? Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                                        : Qt.ImhNoAutoUppercase
        onAccepted: root.accepted()
    }

    IconButton {
        id: eye
        objectName: "eyeButton"
        visible: root.showEye
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 38
        implicitHeight: 38
        fill: "transparent"
        iconName: root.obscured ? "visibility_off" : "visibility"
        onClicked: root.eyeClicked()
        background: Item {}
    }
}
