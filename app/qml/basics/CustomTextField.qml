import QtQuick
import QtQuick.Controls.Basic
import Utils 1.0

// A text field that never grows past its width; with numericOnly it holds a number 0..100.
// Editing ends on a press anywhere outside the field.
TextField {
    id: root
    property bool numericOnly: false
    property color bgColor: activeFocus ? "#14151B" : "transparent"
    property color borderColor: "transparent"
    property int borderWidth: 1
    property int bgWidth: 92
    property int bgHeigth: 24
    property int bgRadius: 2

    property string lastFittingText: ""
    property bool editing: false
    property bool guard: false

    // after each edit by the user, with the text as it stands once checked
    signal userEdited(string text)

    implicitWidth: bgWidth
    implicitHeight: bgHeigth
    padding: 0
    leftPadding: 0
    rightPadding: 0
    topPadding: 0
    bottomPadding: 0
    color: "#FFFFFF"
    font.family: Utils.fontFamily
    font.bold: true
    font.pixelSize: 14
    horizontalAlignment: TextInput.AlignHCenter
    verticalAlignment: TextInput.AlignVCenter
    wrapMode: TextInput.NoWrap
    clip: true
    selectByMouse: true
    selectionColor: "#FFFFFF"
    selectedTextColor: "#000000"

    background: Rectangle {
        implicitWidth: root.bgWidth
        implicitHeight: root.bgHeigth
        color: root.bgColor
        radius: root.bgRadius
        border.width: root.borderWidth
        border.color: root.borderColor
    }

    TextMetrics {
        id: metrics
        font: root.font
    }

    function fits(t) {
        metrics.text = t
        return metrics.advanceWidth <= root.width - root.leftPadding - root.rightPadding
    }

    function endEditing() {
        editing = false
        if (typeof Resize !== "undefined" && Resize)
            Resize.clearExclusionAreas()
        root.focus = false
        root.deselect()
    }

    // a text wider than the field (a name given elsewhere) shows its start while it is not
    // edited, and whole in a tooltip
    readonly property bool overflowing: contentWidth > width - leftPadding - rightPadding + 1
    HoverHandler { id: hover }
    HoverTooltip {
        text: root.text
        showTooltip: root.overflowing && !root.activeFocus && hover.hovered
    }
    onTextChanged: if (!activeFocus) cursorPosition = 0

    Component.onCompleted: lastFittingText = text

    onTextEdited: {
        if (guard)
            return
        guard = true
        if (numericOnly) {
            var digits = text.replace(/[^0-9]/g, "")
            var number = digits === "" ? 0 : Math.min(100, parseInt(digits, 10))
            if (String(number) !== text) {
                var cursor = cursorPosition
                text = String(number)
                cursorPosition = Math.min(cursor, text.length)
            }
        }
        if (!fits(text)) {
            text = lastFittingText
            cursorPosition = text.length
        } else {
            lastFittingText = text
        }
        guard = false
        userEdited(text)
    }

    onActiveFocusChanged: {
        if (activeFocus) {
            editing = true
            if (typeof Resize !== "undefined" && Resize) {
                var topLeft = root.mapToItem(null, 0, 0)
                var win = root.Window.window
                var wx = win ? win.x : 0
                var wy = win ? win.y : 0
                Resize.addExclusionArea(Qt.rect(wx + topLeft.x, wy + topLeft.y, root.width, root.height))
                Resize.setIsPress()
            }
        } else {
            if (editing)
                endEditing()
            cursorPosition = 0
        }
    }

    Keys.onEscapePressed: root.focus = false

    Connections {
        target: typeof Resize !== "undefined" ? Resize : null
        ignoreUnknownSignals: true
        function onIsPressChanged() {
            if (root.editing && Resize.isPress)
                root.endEditing()
        }
    }
}
