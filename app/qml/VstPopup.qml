import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import Kavro.Models 1.0
import Utils 1.0
import "basics"

// The plug-in chain popup of one hardware input channel: the application's plug-ins, each
// switched on or off for this channel, in the channel's order, with the recorder bar. Its own
// chain model does the work; the popup is only hidden and shown while its strip lives.
Window {
    id: root
    objectName: "vstPopup"
    property string inputDevice
    property string deviceType
    // true while a plug-in of the channel's chain is switched on
    property bool isActive: vstModel.isActive

    readonly property var manager: typeof vstManager !== "undefined" ? vstManager : null
    readonly property var recorder: typeof recorderWorker !== "undefined" ? recorderWorker : null
    readonly property alias model: vstModel
    readonly property alias list: listView
    readonly property alias rowMenu: menu

    readonly property int rowWidth: 352
    readonly property int rowHeight: 36
    readonly property int removeSlideMs: 500

    width: 400
    height: 418
    visible: false
    color: "transparent"
    flags: Qt.Dialog | Qt.FramelessWindowHint
    modality: Qt.NonModal
    title: qsTr("VST Plugin")

    // the screen's available area, or null without a screen
    function availableArea() {
        if (!screen || screen.width <= 0 || screen.height <= 0)
            return null
        return Qt.rect(screen.virtualX, screen.virtualY,
                       Math.min(screen.width, screen.desktopAvailableWidth),
                       Math.min(screen.height, screen.desktopAvailableHeight))
    }

    // a position kept inside the available area; the left and top edges win when the window
    // is larger than the screen
    function clampedPosition(posX, posY) {
        var area = availableArea()
        if (!area || !isFinite(posX) || !isFinite(posY))
            return Qt.point(posX, posY)
        var px = Math.max(area.x, Math.min(posX, area.x + area.width - width))
        var py = Math.max(area.y, Math.min(posY, area.y + area.height - height))
        return Qt.point(px, py)
    }

    function showWindow(posX, posY) {
        var at = clampedPosition(posX, posY)
        x = at.x
        y = at.y
        show()
        raise()
        loadRecording()
    }

    // the channel's recording, for its duration and level strip
    function loadRecording() {
        if (!recorder || inputDevice === "")
            return
        recorder.currentFilePath = inputDevice
        recorder.loadRecordingFile()
    }

    // the model is bound to the manager when it is complete; changes before that wait for it
    property bool modelReady: false

    function applyChannel() {
        if (modelReady && inputDevice !== "")
            vstModel.setCurrenDevice(inputDevice, deviceType)
    }

    // The row's plug-in is removed when its slide has ended, by its path: rows may have moved
    // or gone meanwhile (another removal, a list update), and the row index would hit another.
    function removeLater(path) {
        removeTimerComponent.createObject(root, { path: path }).start()
    }
    function rowOfPath(path) {
        for (var i = 0; i < vstModel.count; ++i)
            if (vstModel.get(i).vstFilePath === path)
                return i
        return -1
    }
    Component {
        id: removeTimerComponent
        Timer {
            property string path
            interval: root.removeSlideMs
            onTriggered: {
                var row = root.rowOfPath(path)
                if (row >= 0)
                    vstModel.remove(row)
                destroy()
            }
        }
    }

    onInputDeviceChanged: applyChannel()
    onDeviceTypeChanged: applyChannel()
    onVisibleChanged: if (!visible) menu.close()

    VstListModel {
        id: vstModel
        Component.onCompleted: {
            connectVstManage(root.manager)
            setCurrenDevice(root.inputDevice, root.deviceType)
            root.modelReady = true
            root.loadRecording()
        }
    }

    Connections {
        target: root.manager
        ignoreUnknownSignals: true
        function onCloseAllVstPopupsRequested(channelName) {
            if (channelName === "" || channelName !== root.inputDevice)
                root.visible = false
        }
    }

    // the loaded recording's values reach the model; the host's live ones come through it too
    Connections {
        target: root.recorder
        ignoreUnknownSignals: true
        function onRecordDurationChanged() { vstModel.setRecordDurationFromMain(root.recorder.recordDuration) }
        function onWaveformDataChanged() { vstModel.setWaveformDataFromMain(root.recorder.waveformData) }
    }

    Rectangle {
        id: content
        anchors.fill: parent
        radius: 4
        color: Utils.menuBgColor
        clip: true

        // title bar: dragging it moves the window
        Item {
            id: titleBar
            objectName: "titleBar"
            width: parent.width
            height: 48

            property point pressCursor
            property point pressWindow
            property bool following: false

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton
                onPressed: {
                    titleBar.following = false
                    titleBar.pressCursor = typeof Resize !== "undefined" ? Resize.getCursorPos() : Qt.point(0, 0)
                    titleBar.pressWindow = Qt.point(root.x, root.y)
                }
                onPositionChanged: {
                    if (!pressed)
                        return
                    if (!titleBar.following) {
                        if (root.startSystemMove())
                            return
                        titleBar.following = true
                    }
                    if (typeof Resize === "undefined")
                        return
                    var cursor = Resize.getCursorPos()
                    var at = root.clampedPosition(titleBar.pressWindow.x + cursor.x - titleBar.pressCursor.x,
                                                  titleBar.pressWindow.y + cursor.y - titleBar.pressCursor.y)
                    root.x = at.x
                    root.y = at.y
                }
            }

            Text {
                id: titleText
                objectName: "titleText"
                x: 24
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("VST Plugin")
                color: Utils.white
                font.family: Utils.fontFamily
                font.pixelSize: 16
                font.bold: true
            }
            Rectangle {
                id: betaBadge
                objectName: "betaBadge"
                anchors.left: titleText.right
                anchors.leftMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                width: betaText.implicitWidth + 8
                height: 16
                radius: 3
                color: "#576EF6"
                Text {
                    id: betaText
                    anchors.centerIn: parent
                    text: "BETA"
                    color: Utils.white
                    font.family: Utils.fontFamily
                    font.pixelSize: 10
                    font.bold: true
                }
            }
            Image {
                id: helpIcon
                objectName: "helpIcon"
                anchors.left: betaBadge.right
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                source: "qrc:/res/vst_help.svg"
                MouseArea {
                    id: helpMouse
                    anchors.fill: parent
                    hoverEnabled: true
                }
                CustomTooltip {
                    objectName: "helpTooltip"
                    text: qsTr("首先录制一段音轨。随后点击选择不同的VST效果处理器。在播放时，您将能听到经由VST处理后的音响效果。")
                    showTooltip: helpMouse.containsMouse
                }
            }

            Item {
                id: importAction
                objectName: "importAction"
                anchors.right: closeButton.left
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: importRow.implicitWidth
                height: importRow.implicitHeight
                Row {
                    id: importRow
                    spacing: 4
                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        source: "qrc:/res/vst_import.svg"
                    }
                    Text {
                        objectName: "importText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Import")
                        color: "#576EF6"
                        font.family: Utils.fontFamily
                        font.pixelSize: 14
                        font.underline: importMouse.containsMouse
                    }
                }
                MouseArea {
                    id: importMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: if (root.manager) root.manager.openVstFileDialog()
                }
            }
            ImageButton {
                id: closeButton
                objectName: "closeButton"
                width: 24
                height: 24
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                imageSrc: "qrc:/res/popup_close.png"
                hoverImageSrc: "qrc:/res/popup_close_hover.png"
                tipText: qsTr("关闭")
                onCheckChanged: root.visible = false
            }
        }

        ListView {
            id: listView
            objectName: "vstList"
            anchors.top: titleBar.bottom
            anchors.bottom: recorderBar.top
            anchors.bottomMargin: 12
            anchors.horizontalCenter: parent.horizontalCenter
            width: root.rowWidth
            clip: true
            model: vstModel
            boundsBehavior: Flickable.StopAtBounds
            readonly property bool atEnd: contentY + height >= contentHeight + originY - 2
            readonly property bool longerThanView: contentHeight > height + 1
            ScrollBar.vertical: ScrollBar { policy: listView.contentHeight > listView.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

            // the row being dragged, -1 when none
            property int dragRow: -1

            delegate: Item {
                id: row
                objectName: "vstRow_" + index
                width: root.rowWidth
                height: root.rowHeight

                required property var model
                required property int index
                readonly property bool failed: model.vstState < 0
                property bool removing: false
                property bool dragged: false

                Rectangle {
                    id: rowBody
                    width: parent.width
                    height: parent.height
                    radius: 4
                    color: rowMouse.pressed ? Utils.white_12 : (rowMouse.containsMouse ? Utils.white_7 : "transparent")

                    Behavior on x {
                        enabled: row.removing
                        NumberAnimation { duration: root.removeSlideMs; easing.type: Easing.InOutQuad }
                    }

                    MouseArea {
                        id: rowMouse
                        objectName: "rowMouse"
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: row.failed ? Qt.ArrowCursor : Qt.PointingHandCursor
                        onPressed: {
                            row.dragged = false
                            listView.dragRow = row.index
                        }
                        onPositionChanged: mouse => {
                            if (!pressed || listView.dragRow < 0)
                                return
                            var at = mapToItem(listView.contentItem, mouse.x, mouse.y)
                            var over = listView.indexAt(listView.width / 2, at.y)
                            if (over < 0 || over === listView.dragRow)
                                return
                            row.dragged = true
                            vstModel.move(listView.dragRow, over)
                            listView.dragRow = over
                        }
                        onReleased: listView.dragRow = -1
                        onCanceled: listView.dragRow = -1
                        onClicked: {
                            if (row.dragged || row.failed)
                                return
                            row.model.vstState = row.model.vstState === 1 ? 0 : 1
                        }
                    }
                    CustomTooltip {
                        text: row.model.vstFilePath
                        showTooltip: rowMouse.containsMouse
                    }

                    Text {
                        id: nameText
                        objectName: "nameText"
                        x: 12
                        width: 180
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.model.vstName
                        elide: Text.ElideRight
                        color: row.failed ? Utils.white_50 : Utils.white
                        font.family: Utils.fontFamily
                        font.pixelSize: 14
                    }
                    Image {
                        id: failedMark
                        objectName: "failedMark"
                        anchors.left: nameText.left
                        anchors.leftMargin: Math.min(nameText.implicitWidth, nameText.width) + 6
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        height: 18
                        visible: row.failed
                        source: "qrc:/res/load_failed.png"
                        MouseArea {
                            id: failedMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            acceptedButtons: Qt.NoButton
                        }
                        CustomTooltip {
                            text: qsTr("VST插件加载失败")
                            showTooltip: failedMouse.containsMouse
                        }
                    }
                    // shows the state only: clicks go to the row
                    Item {
                        anchors.right: moreButton.left
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: stateSwitch.width
                        height: stateSwitch.height
                        enabled: false
                        CustomSwitch {
                            id: stateSwitch
                            objectName: "stateSwitch"
                            textVisible: false
                            checked: row.model.vstState === 1
                        }
                    }
                    ImageButton {
                        id: moreButton
                        objectName: "moreButton"
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        imageSrc: "qrc:/res/vst_more.svg"
                        hoverImageSrc: "qrc:/res/vst_more_hover.svg"
                        tipText: qsTr("更多")
                        onCheckChanged: menu.toggleFor(row.index, moreButton)
                    }
                }

                function slideOut() {
                    removing = true
                    rowBody.x = width
                    root.removeLater(row.model.vstFilePath)
                }
            }

            footer: Item {
                width: ListView.view.width
                height: root.rowHeight
                Text {
                    objectName: "listFooter"
                    anchors.centerIn: parent
                    text: qsTr("You've reached the bottom.")
                    color: Utils.white_30
                    font.family: Utils.fontFamily
                    font.pixelSize: 12
                    visible: opacity > 0
                    opacity: listView.count > 0 && listView.longerThanView && listView.atEnd ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 120 } }
                }
            }

            move: Transition { NumberAnimation { properties: "x,y"; duration: 200 } }
            moveDisplaced: Transition { NumberAnimation { properties: "x,y"; duration: 200 } }
            displaced: Transition { NumberAnimation { properties: "x,y"; duration: 200 } }
        }

        // the recorder bar: record, the recording's time and level strip, play
        Rectangle {
            id: recorderBar
            objectName: "recorderBar"
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            anchors.horizontalCenter: parent.horizontalCenter
            width: root.rowWidth
            height: 56
            radius: 4
            color: "#14151B"

            ImageButton {
                id: recordButton
                objectName: "recordButton"
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                imageSrc: vstModel.isRecording ? "qrc:/res/vst_stop.svg" : "qrc:/res/vst_record.svg"
                tipText: vstModel.isRecording ? qsTr("停止") : qsTr("录制")
                onCheckChanged: {
                    if (vstModel.isRecording)
                        vstModel.stopRecording()
                    else
                        vstModel.startRecording()
                }
            }
            Text {
                id: timeText
                objectName: "timeText"
                anchors.left: recordButton.right
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                width: 56
                text: level.formatTime()
                color: Utils.white_70
                font.family: Utils.fontFamily
                font.pixelSize: 13
            }
            RecorderLevel {
                id: level
                objectName: "recorderLevel"
                anchors.left: timeText.right
                anchors.right: playButton.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                height: 40
                listModel: vstModel
            }
            ImageButton {
                id: playButton
                objectName: "playButton"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                enabled: !vstModel.isRecording
                imageSrc: !enabled ? "qrc:/res/vst_play_disable.svg"
                                   : (vstModel.isPlaying ? "qrc:/res/vst_stop.svg" : "qrc:/res/vst_play.svg")
                tipText: vstModel.isPlaying ? qsTr("停止") : qsTr("播放")
                onCheckChanged: {
                    if (vstModel.isPlaying)
                        vstModel.stopPlayback()
                    else if (!vstModel.isRecording)
                        vstModel.startPlayback()
                }
            }
        }
    }

    // the row menu, a pop-up window beside the row's "more" button
    Window {
        id: menu
        objectName: "rowMenu"
        property int row: -1
        property var anchorButton: null
        readonly property int entryHeight: 32

        width: 150
        height: entries.implicitHeight + 8
        visible: false
        color: "transparent"
        flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
        transientParent: root

        function toggleFor(row, button) {
            if (visible && menu.row === row) {
                close()
                return
            }
            menu.row = row
            anchorButton = button
            var at = button.mapToGlobal(button.width, 0)
            x = at.x
            y = at.y
            show()
            raise()
            if (typeof Resize !== "undefined") {
                Resize.clearExclusionAreas()
                Resize.addExclusionArea(Qt.rect(x, y, width, height))
                // the button itself, so that its second click hides the menu instead of reopening it
                var buttonAt = button.mapToGlobal(0, 0)
                Resize.addExclusionArea(Qt.rect(buttonAt.x, buttonAt.y, button.width, button.height))
                Resize.setIsPress()
            }
        }

        function choose(action) {
            var row = menu.row
            close()
            if (row < 0 || row >= vstModel.count)
                return
            if (action === "details") {
                vstModel.toggleVstView(row)
            } else if (action === "up") {
                if (row > 0)
                    vstModel.move(row, row - 1)
            } else if (action === "down") {
                if (row < vstModel.count - 1)
                    vstModel.move(row, row + 1)
            } else if (action === "remove") {
                var item = listView.itemAtIndex(row)
                if (item)
                    item.slideOut()
                else
                    root.removeLater(vstModel.get(row).vstFilePath)
            }
        }

        onVisibleChanged: {
            if (!visible) {
                row = -1
                if (typeof Resize !== "undefined")
                    Resize.clearExclusionAreas()
            }
        }

        Connections {
            target: typeof Resize !== "undefined" ? Resize : null
            ignoreUnknownSignals: true
            function onIsPressChanged() { if (menu.visible) menu.close() }
        }

        Rectangle {
            anchors.fill: parent
            radius: 4
            color: "#2A2B33"
            border.width: 1
            border.color: Utils.white_12

            // leaving the menu hides it
            HoverHandler {
                id: menuHover
                onHoveredChanged: if (!hovered && menu.visible) menu.close()
            }

            Column {
                id: entries
                y: 4
                width: parent.width
                Repeater {
                    model: [
                        { action: "details", text: qsTr("View details") },
                        { action: "up", text: qsTr("Move up") },
                        { action: "down", text: qsTr("Move down") },
                        { action: "remove", text: qsTr("Remove") }
                    ]
                    delegate: Rectangle {
                        id: entry
                        required property var modelData
                        objectName: "menuEntry_" + modelData.action
                        readonly property bool usable: (modelData.action !== "up" || menu.row > 0)
                                                       && (modelData.action !== "down" || menu.row < vstModel.count - 1)
                        width: entries.width
                        height: menu.entryHeight
                        enabled: usable
                        color: entryMouse.containsMouse && usable ? Utils.white_12 : "transparent"
                        Text {
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            text: entry.modelData.text
                            color: entry.usable ? Utils.white : Utils.white_30
                            font.family: Utils.fontFamily
                            font.pixelSize: 14
                        }
                        MouseArea {
                            id: entryMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: entry.usable ? Qt.PointingHandCursor : Qt.ArrowCursor
                            onClicked: menu.choose(entry.modelData.action)
                        }
                    }
                }
            }
        }
    }
}
