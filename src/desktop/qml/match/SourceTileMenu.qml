import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// A source tile's menu: open the source in each player of this platform, or copy its
// address. `entries` is a page's tileMenu ({label, player, copy} each).
AppMenu {
    id: root
    property var entries: []

    signal playerChosen(int player)
    signal copyChosen()

    menuWidth: 250

    Instantiator {
        model: root.entries
        delegate: AppMenuItem {
            required property var modelData
            objectName: modelData.copy ? "menuCopyAddress" : "menuPlayer" + modelData.player
            text: modelData.label
            iconName: modelData.copy ? "content_copy" : "play_circle_filled"
            onTriggered: modelData.copy ? root.copyChosen() : root.playerChosen(modelData.player)
        }
        onObjectAdded: (index, object) => root.insertItem(index, object)
        onObjectRemoved: (index, object) => root.removeItem(object)
    }
}
