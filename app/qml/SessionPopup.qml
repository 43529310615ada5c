import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import Kavro.Models 1.0
import Utils 1.0
import "basics"

// The application routing popup of one virtual playback channel: the applications that play
// sound, each ticked when it is sent to this channel. It is only hidden and shown, never
// destroyed with its channel strip alive, so its list keeps working (and the strip's picture
// current) while it is hidden.
Window {
    id: root
    objectName: "sessionPopup"
    property string inputDevice
    property string appIconUrl: sessionModel.firstIconUrl
    property bool isActive: appIconUrl !== ""
    property bool isEnglish: typeof languageManager !== "undefined" && languageManager
                             ? languageManager.currentLanguage === "English" : false
    property string helpUrl: helpHost + (isEnglish ? "/docs/audio-setting-en" : "/docs/audio-setting-zh")

    // the maker's help site; only the pages' paths are fixed
    readonly property string helpHost: "https://help.kavro.com"
    // an elevated service's connection -> the authorize area goes
    readonly property int elevatedConnectionHideMs: 300

    // the authorize area (button and mask) and its tip bubble
    property bool authorizeVisible: false
    property bool tipVisible: false
    property bool hasBeenHidden: false   // the user closed the bubble
    property bool tipShownByHover: false

    readonly property var manager: typeof sessionManager !== "undefined" ? sessionManager : null
    readonly property alias model: sessionModel
    readonly property alias list: listView

    width: 320
    height: 342
    visible: false
    color: "transparent"
    flags: Qt.Dialog | Qt.FramelessWindowHint
    modality: Qt.NonModal
    title: qsTr("App Settings")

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
        if (!area)
            return Qt.point(posX, posY)
        var px = Math.max(area.x, Math.min(posX, area.x + area.width - width))
        var py = Math.max(area.y, Math.min(posY, area.y + area.height - height))
        return Qt.point(px, py)
    }

    // The texts' line breaks were placed for the Windows font; the views wrap them instead: a
    // break becomes a blank between words, and nothing between Chinese characters.
    function flowing(text) {
        return text.replace(/[ \t]*\n[ \t]*/g, function(brk, at, whole) {
            var before = whole.charCodeAt(at - 1)
            var after = whole.charCodeAt(at + brk.length)
            return before >= 0x2E80 || after >= 0x2E80 ? "" : " "
        })
    }

    function showWindow(posX, posY) {
        var at = clampedPosition(posX, posY)
        x = at.x
        y = at.y
        show()
        raise()
    }

    function showAuthorize() {
        authorizeVisible = true
        if (!hasBeenHidden)
            tipVisible = true
    }

    function hideAuthorize() {
        authorizeVisible = false
        tipVisible = false
        hasBeenHidden = false
        tipShownByHover = false
    }

    function closeTipByUser() {
        tipVisible = false
        tipShownByHover = false
        hasBeenHidden = true
    }

    Connections {
        target: root.manager
        ignoreUnknownSignals: true
        function onCloseAllSessionPopupsRequested(channelName) {
            if (channelName === "" || channelName !== root.inputDevice)
                root.visible = false
        }
        function onAdminPermissionDenied() {
            root.showAuthorize()
        }
        function onConnectionStateChanged(connected) {
            if (connected && root.authorizeVisible && root.manager.isHostUsingAdminPrivileges())
                elevatedTimer.restart()
        }
    }

    // built after the service was refused elevation: the area is up already
    Component.onCompleted: if (manager && manager.isAdminPermissionDenied()) showAuthorize()

    Timer {
        id: elevatedTimer
        interval: root.elevatedConnectionHideMs
        onTriggered: if (root.authorizeVisible) root.hideAuthorize()
    }

    AudioSessionModel {
        id: sessionModel
        // the channel first, so that a list the manager already holds is evaluated with it
        Component.onCompleted: {
            setCurrenDevice(root.inputDevice)
            connectSessionManage(root.manager)
        }
    }

    SessionTooltip {
        id: failureTooltip
        objectName: "failureTooltip"
        mainText: root.flowing(qsTr("The setting failed, the app does not\nsupport Velmorix to modify the\naudio output."))
        linkText: qsTr("The solution>>")
        linkUrl: root.helpUrl
    }

    Rectangle {
        id: content
        anchors.fill: parent
        radius: 4
        color: "#1F2028"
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
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("App Settings")
                color: Utils.white
                font.family: Utils.fontFamily
                font.pixelSize: 16
                font.bold: true
            }
            Text {
                id: helpLink
                objectName: "helpLink"
                anchors.left: titleText.right
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Learn more")
                color: "#576EF6"
                font.family: Utils.fontFamily
                font.pixelSize: 14
                font.bold: true
                font.underline: helpMouse.containsMouse
                MouseArea {
                    id: helpMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: Qt.openUrlExternally(root.helpUrl)
                }
            }
            ImageButton {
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

        Column {
            id: hintArea
            anchors.top: titleBar.bottom
            x: 16
            width: parent.width - 32
            spacing: 8

            Text {
                objectName: "hintText"
                width: parent.width
                text: root.flowing(qsTr("Check the app to set the audio source input\nfor the channel."))
                color: Utils.white_70
                font.family: Utils.fontFamily
                font.pixelSize: 14
                lineHeightMode: Text.FixedHeight
                lineHeight: 24
                wrapMode: Text.Wrap
            }

            Rectangle {
                id: authorizeButton
                objectName: "authorizeButton"
                visible: root.authorizeVisible
                width: authorizeRow.implicitWidth + 24
                height: 28
                radius: 4
                color: authorizeMouse.containsMouse ? "#4DFFAE43" : "#33FFAE43"
                Row {
                    id: authorizeRow
                    anchors.centerIn: parent
                    spacing: 4
                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        source: "qrc:/res/root_icon.png"
                    }
                    Text {
                        objectName: "authorizeText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Click to authorize")
                        color: "#FFAE43"
                        font.family: Utils.fontFamily
                        font.pixelSize: 14
                    }
                }
                MouseArea {
                    id: authorizeMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onContainsMouseChanged: {
                        if (containsMouse && root.hasBeenHidden && !root.tipVisible) {
                            root.tipShownByHover = true
                            root.tipVisible = true
                        } else if (!containsMouse && root.tipShownByHover) {
                            root.tipShownByHover = false
                            root.tipVisible = false
                        }
                    }
                    onClicked: {
                        if (root.manager)
                            root.manager.restartWithAdmin()
                    }
                }
            }
        }

        Rectangle {
            id: listArea
            anchors.top: hintArea.bottom
            anchors.topMargin: 12
            anchors.bottom: parent.bottom
            width: parent.width
            color: "#14151B"
            radius: 4

            ListView {
                id: listView
                objectName: "sessionList"
                anchors.fill: parent
                clip: true
                model: sessionModel
                boundsBehavior: Flickable.StopAtBounds
                readonly property int rowHeight: 36
                readonly property bool longerThanView: count * rowHeight > height
                ScrollBar.vertical: ScrollBar { policy: listView.longerThanView ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

                delegate: Rectangle {
                    id: row
                    objectName: "sessionRow_" + model.sessionName
                    width: ListView.view.width
                    height: listView.rowHeight
                    color: rowMouse.pressed ? Utils.white_12 : (rowMouse.containsMouse ? Utils.white_7 : "transparent")

                    required property var model

                    MouseArea {
                        id: rowMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: row.model.isCheck = !row.model.isCheck
                    }
                    Image {
                        objectName: "checkBox"
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20
                        height: 20
                        source: (row.model.isCheck ? "qrc:/res/checkbox_check" : "qrc:/res/checkbox_uncheck")
                                + (rowMouse.containsMouse ? "_hover.png" : ".png")
                    }
                    Image {
                        id: appIconImage
                        objectName: "appIcon"
                        x: 48
                        anchors.verticalCenter: parent.verticalCenter
                        width: 26
                        height: 26
                        source: row.model.appIcon !== "" ? row.model.appIcon : "qrc:/res/null_icon.png"
                    }
                    Text {
                        objectName: "aliasText"
                        anchors.left: appIconImage.right
                        anchors.leftMargin: 8
                        anchors.right: failedMarker.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.model.sessionAliasName
                        elide: Text.ElideRight
                        color: Utils.white
                        font.family: Utils.fontFamily
                        font.pixelSize: 14
                    }
                    Image {
                        id: failedMarker
                        objectName: "failedMarker"
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20
                        height: 20
                        visible: row.model.isFailed
                        source: "qrc:/res/load_failed.png"
                        HoverHandler {
                            onHoveredChanged: {
                                if (hovered)
                                    failureTooltip.show(failedMarker)
                                else
                                    failureTooltip.hide()
                            }
                        }
                    }
                    Rectangle {
                        width: parent.width
                        height: 1
                        anchors.bottom: parent.bottom
                        color: Utils.white_7
                    }
                }

                footer: Item {
                    width: ListView.view.width
                    height: listView.longerThanView ? listView.rowHeight : 0
                    Text {
                        objectName: "listFooter"
                        anchors.centerIn: parent
                        text: qsTr("You've reached the bottom.")
                        color: Utils.white_30
                        font.family: Utils.fontFamily
                        font.pixelSize: 12
                        visible: opacity > 0
                        opacity: listView.longerThanView && listView.atYEnd ? 1 : 0
                        Behavior on opacity { NumberAnimation { duration: 120 } }
                    }
                }

                move: Transition { NumberAnimation { properties: "x,y"; duration: 200 } }
                displaced: Transition { NumberAnimation { properties: "x,y"; duration: 200 } }
            }

            Rectangle {
                id: mask
                objectName: "authorizeMask"
                anchors.fill: parent
                visible: root.authorizeVisible
                color: "#80000000"
                radius: 4
                MouseArea {
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: root.tipVisible = true
                }
            }
        }

        // the tip bubble under the authorize button
        Image {
            id: tipBubble
            objectName: "tipBubble"
            visible: root.authorizeVisible && root.tipVisible
            width: 222
            height: root.isEnglish ? 78 : 54
            source: root.isEnglish ? "qrc:/res/tips_background_en.png" : "qrc:/res/tips_background_cn.png"
            readonly property real buttonCentreX: hintArea.x + authorizeButton.x + authorizeButton.width / 2
            readonly property real buttonBottom: hintArea.y + authorizeButton.y + authorizeButton.height
            x: Math.max(10, Math.min(buttonCentreX - 111, root.width - 232)) + (root.isEnglish ? 46 : 30)
            y: buttonBottom + (root.isEnglish ? 0 : 4)

            Text {
                objectName: "tipText"
                x: 12
                y: 12 + 6
                width: parent.width - 40
                text: qsTr("使用系统音频设置功能需要授予\n管理员权限。")
                color: Utils.white
                font.family: Utils.fontFamily
                font.pixelSize: 12
            }
            Image {
                objectName: "tipClose"
                anchors.right: parent.right
                anchors.rightMargin: 8
                y: 12 + 6
                width: 12
                height: 12
                source: "qrc:/res/popup_close.png"
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -4
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.closeTipByUser()
                }
            }
        }
    }
}
