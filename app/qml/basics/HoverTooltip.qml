import QtQuick

// A CustomTooltip for the item it is declared in, built the first time it has something to show:
// a window holds dozens of these, most of them never shown, and each tooltip is a popup of its
// own. Once built it stays, so that it opens and closes as a tooltip does.
Loader {
    id: root
    property string text
    property bool showTooltip: false
    property bool built: false

    active: built || (showTooltip && text !== "")
    onLoaded: built = true
    sourceComponent: CustomTooltip {
        parent: root.parent
        text: root.text
        showTooltip: root.showTooltip
    }
}
