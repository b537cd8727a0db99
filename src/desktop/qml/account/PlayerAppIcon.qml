import QtQuick
import Tarvo.App

// A player's icon, 32 by 32 with rounded corners; a letter avatar where it cannot be loaded.
Item {
    id: root
    property string source
    property string label
    property bool chosen: false
    readonly property bool showsLetter: source.length === 0 || picture.status === Image.Error
                                        || picture.status === Image.Null

    width: 32
    height: 32

    RoundedImage {
        id: picture
        objectName: "playerIconImage"
        anchors.fill: parent
        source: root.source
        radius: 7
        fillMode: Image.PreserveAspectFit
        visible: !root.showsLetter
    }

    // The letter avatar.
    Rectangle {
        objectName: "letterAvatar"
        anchors.fill: parent
        visible: root.showsLetter
        radius: 7
        color: root.chosen ? AppTheme.accent : "#2A3A52"
        Text {
            anchors.centerIn: parent
            text: root.label.length > 0 ? root.label.charAt(0).toUpperCase() : "?"
            color: root.chosen ? AppTheme.accentInk : AppTheme.text
            font.pixelSize: 16
            font.weight: Font.Black
        }
    }
}
