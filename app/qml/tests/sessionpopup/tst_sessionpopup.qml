import QtQuick
import QtTest
import "qrc:/"

// Two routing popups as two channel strips hold them, over the application's session manager.
Item {
    id: page
    width: 200
    height: 100

    SessionPopup { id: p12; inputDevice: "Playback 1/2" }
    SessionPopup { id: p34; inputDevice: "Playback 3/4" }
    Component { id: popupComponent; SessionPopup {} }

    SignalSpy { id: connections; target: sessionManager; signalName: "connectionStateChanged" }

    // when the manager last reported a connection
    property real connectedAt: 0
    Connections {
        target: sessionManager
        function onConnectionStateChanged(connected) { if (connected) page.connectedAt = Date.now() }
    }

    TestCase {
        name: "SessionPopup"
        when: windowShown

        // the offscreen screen
        readonly property int screenWidth: 800
        readonly property int screenHeight: 800

        function sameList(a, b) { return JSON.stringify(a) === JSON.stringify(b) }
        function part(popup, name) { return findChild(popup.contentItem, name) }
        function rowOf(popup, index) {
            popup.list.forceLayout()
            return popup.list.itemAtIndex(index)
        }
        function sessions(list) {
            routing.sendSessions(list)
            wait(150)
        }
        function hideAll() {
            for (var p of [p12, p34]) {
                p.visible = false
                p.hideAuthorize()
                p.width = 320
                p.height = 342
            }
        }

        function init() {
            hideAll()
            languageManager.currentLanguage = "English"
            for (var ch of ["Playback 1/2", "Playback 3/4", "Playback 5/6"])
                routing.setTicked(ch, [])
            sessions([])
            routing.sendIcons([])
            routing.clearCommands()
        }

        function test_closeRequests() {
            // the strip of "Playback 3/4" opens its popup while the one of "Playback 1/2" is open
            p12.showWindow(100, 100)
            verify(p12.visible)
            sessionManager.closeAllSessionPopups("Playback 3/4")
            p34.showWindow(300, 100)
            tryCompare(p12, "visible", false)
            verify(p34.visible)
            // its own name leaves a popup open, another channel's name and an empty one hide it
            sessionManager.closeAllSessionPopups("Playback 3/4")
            wait(20)
            verify(p34.visible)
            p12.showWindow(100, 100)
            sessionManager.closeAllSessionPopups("")
            tryCompare(p12, "visible", false)
            tryCompare(p34, "visible", false)
            p34.showWindow(300, 100)
            sessionManager.closeAllSessionPopups("Playback 1/2")
            tryCompare(p34, "visible", false)
            p12.showWindow(100, 100)
            sessionManager.closeAllSessionPopups()
            tryCompare(p12, "visible", false)
            // the close button hides it
            p12.showWindow(100, 100)
            mouseClick(part(p12, "closeButton"))
            tryCompare(p12, "visible", false)
        }

        function test_showWindowStaysOnScreen_data() {
            return [
                { tag: "inside stays", x: 100, y: 80, w: 320, h: 342, ex: 100, ey: 80 },
                { tag: "past the right and bottom edges", x: 700, y: 700, w: 320, h: 342, ex: 480, ey: 458 },
                { tag: "past the left and top edges", x: -50, y: -200, w: 320, h: 342, ex: 0, ey: 0 },
                { tag: "wider than the screen: the left edge wins", x: 300, y: 300, w: 900, h: 342, ex: 0, ey: 300 },
                { tag: "larger than the screen: left and top edges win", x: 300, y: 300, w: 900, h: 900, ex: 0, ey: 0 },
            ]
        }
        function test_showWindowStaysOnScreen(data) {
            p12.width = data.w
            p12.height = data.h
            p12.showWindow(data.x, data.y)
            compare(p12.x, data.ex)
            compare(p12.y, data.ey)
            verify(p12.visible)
        }

        function test_titleBarDragFollowsTheCursorInsideTheScreen() {
            // no window system here to move the window, so it follows the cursor, clamped
            p12.showWindow(100, 100)
            var bar = part(p12, "titleBar")
            routing.setCursorPos(150, 120)
            mousePress(bar, 50, 20)
            routing.setCursorPos(200, 150)
            mouseMove(bar, 60, 30, -1, Qt.LeftButton)
            compare(p12.x, 150)
            compare(p12.y, 130)
            routing.setCursorPos(2000, 2000)
            mouseMove(bar, 70, 40, -1, Qt.LeftButton)
            compare(p12.x, screenWidth - 320)
            compare(p12.y, screenHeight - 342)
            mouseRelease(bar, 70, 40)
        }

        function test_rows() {
            sessions([
                { sessionId: 8, sessionName: "Game", curDeviceName: "Speakers", appIcon: "qrc:/res/logo.png" },
                { sessionId: 0x100000009, sessionName: "Chat", curDeviceName: "Speakers", appIcon: "" },
            ])
            p12.showWindow(100, 100)
            tryCompare(p12.list, "count", 2)
            var game = rowOf(p12, 0)
            var chat = rowOf(p12, 1)
            compare(findChild(game, "aliasText").text, "Game")
            compare(findChild(game, "appIcon").source, "qrc:/res/logo.png")
            // a session without an icon shows the null icon, which the resources hold
            compare(findChild(chat, "appIcon").source, "qrc:/res/null_icon.png")
            tryCompare(findChild(chat, "appIcon"), "status", Image.Ready)
            compare(findChild(chat, "checkBox").source, "qrc:/res/checkbox_uncheck.png")
            verify(!findChild(chat, "failedMarker").visible)

            // a click anywhere on the row ticks it: the move goes out with the low 32 bits
            mouseClick(chat, chat.width / 2, chat.height / 2)
            compare(p12.model.data(p12.model.index(1, 0), 263), true)
            compare(findChild(chat, "checkBox").source, "qrc:/res/checkbox_check_hover.png")
            tryVerify(function() { return sameList(routing.commands(), ["setProcessEndpoint 9 Playback 1/2 1"]) }, 5000)
            verify(routing.ticked("Playback 1/2").indexOf("Chat") >= 0)
            // a failed move of an application that plays elsewhere shows the failure marker
            sessionManager.processEndpointConfirmed(9, "Chat", "Playback 1/2", "Speakers", false, false, false, false)
            tryVerify(function() { return findChild(chat, "failedMarker").visible })
            // moved after all: the marker goes
            sessions([
                { sessionId: 8, sessionName: "Game", curDeviceName: "Speakers", appIcon: "qrc:/res/logo.png" },
                { sessionId: 9, sessionName: "Chat", curDeviceName: "Playback 1/2", appIcon: "" },
            ])
            sessionManager.processEndpointConfirmed(9, "Chat", "Playback 1/2", "Playback 1/2", true, false, true, false)
            tryVerify(function() { return !findChild(chat, "failedMarker").visible })

            // clicking again unticks it and sends it back to the default output
            routing.clearCommands()
            mouseClick(chat, chat.width / 2, chat.height / 2)
            compare(p12.model.data(p12.model.index(1, 0), 263), false)
            tryVerify(function() { return sameList(routing.commands(), ["setProcessToDefaultEndpoint 9 1 1"]) }, 5000)
            verify(routing.ticked("Playback 1/2").indexOf("Chat") < 0)
        }

        function test_hiddenPopupKeepsTheStripsPictureCurrent() {
            verify(!p12.visible)
            compare(p12.appIconUrl, "")
            verify(!p12.isActive)
            routing.sendIcons([{ curDeviceName: "Speakers", appIcon: "qrc:/res/game_icon.png" },
                               { curDeviceName: "Playback 1/2", appIcon: "qrc:/res/logo.png" }])
            tryCompare(p12, "appIconUrl", "qrc:/res/logo.png")
            verify(p12.isActive)
            compare(p34.appIconUrl, "")
            verify(!p34.isActive)
            routing.sendIcons([])
            tryCompare(p12, "appIconUrl", "")
            verify(!p12.isActive)
        }

        function test_modelFilledAtOnceIsEvaluatedWithItsChannel() {
            // a strip made after the list arrived (a device that came back): the application
            // ticked in this channel plays elsewhere and is sent to the channel again
            routing.setTicked("Playback 5/6", ["Game"])
            sessions([{ sessionId: 21, sessionName: "Game", curDeviceName: "Speakers" }])
            tryVerify(function() { return routing.managerSessionCount() === 1 })
            routing.clearCommands()
            var p56 = popupComponent.createObject(page, { inputDevice: "Playback 5/6" })
            compare(p56.model.count, 1)
            compare(p56.model.data(p56.model.index(0, 0), 263), true)
            compare(p56.model.data(p56.model.index(0, 0), 265), true)
            tryVerify(function() { return routing.commands().indexOf("setProcessEndpoint 21 Playback 5/6 0") >= 0 }, 5000)
            p56.destroy()
        }

        function test_footerOnlyAtTheEndOfALongList() {
            var many = []
            for (var i = 0; i < 20; ++i)
                many.push({ sessionId: 100 + i, sessionName: "App " + i, curDeviceName: "Speakers" })
            sessions(many)
            p12.showWindow(100, 100)
            tryCompare(p12.list, "count", 20)
            p12.list.forceLayout()
            var footer = findChild(p12.list.footerItem, "listFooter")
            verify(p12.list.contentHeight > p12.list.height)
            p12.list.positionViewAtBeginning()
            tryCompare(footer, "opacity", 0)
            p12.list.positionViewAtEnd()
            tryCompare(footer, "opacity", 1)
            verify(footer.visible)
            // a short list shows no footer, at its end as well
            sessions(many.slice(0, 2))
            tryCompare(p12.list, "count", 2)
            verify(p12.list.atYEnd)
            tryCompare(footer, "opacity", 0)
            verify(!footer.visible)
        }

        function authorizeShown(p) {
            return part(p, "authorizeButton").visible && part(p, "authorizeMask").visible
        }

        function test_authorizeAreaAndElevation() {
            // the prompt refused: every popup shows the button, the mask and the bubble
            p12.showWindow(100, 100)
            sessionManager.adminPermissionDenied()
            for (var p of [p12, p34]) {
                verify(authorizeShown(p))
                verify(part(p, "tipBubble").visible)
            }
            // the running service is elevated: a connection takes the area away 300 ms later
            verify(sessionManager.isHostUsingAdminPrivileges())
            var emitted = Date.now()
            sessionManager.connectionStateChanged(true)
            tryVerify(function() { return !authorizeShown(p12) && !authorizeShown(p34) }, 3000)
            verify(Date.now() - emitted >= 280, "hidden after " + (Date.now() - emitted) + " ms")
            verify(!part(p34, "tipBubble").visible)

            // a restart whose prompt is refused: the normal service's connection leaves the area
            routing.answerNextPrompt(false)
            connections.clear()
            sessionManager.restartWithAdmin()
            tryVerify(function() { return authorizeShown(p12) && authorizeShown(p34) }, 10000)
            tryVerify(function() { return connections.signalArguments.some(function(a) { return a[0] }) }, 10000)
            verify(!sessionManager.isHostUsingAdminPrivileges())
            wait(600)
            verify(authorizeShown(p12))
            verify(authorizeShown(p34))

            // "Click to authorize" with the prompt accepted: gone 300 ms after the connection
            routing.answerNextPrompt(true)
            page.connectedAt = 0
            mouseClick(part(p12, "authorizeButton"))
            tryVerify(function() { return page.connectedAt > 0 }, 10000)
            verify(sessionManager.isHostUsingAdminPrivileges())
            tryVerify(function() { return !authorizeShown(p12) && !authorizeShown(p34) }, 3000)
            verify(Date.now() - page.connectedAt >= 280, "hidden after " + (Date.now() - page.connectedAt) + " ms")
        }

        function test_tipBubble() {
            p12.showWindow(100, 100)
            sessionManager.adminPermissionDenied()
            var bubble = part(p12, "tipBubble")
            verify(bubble.visible)
            // closed by the user: a new refusal does not bring it back, hovering the button does
            mouseClick(part(p12, "tipClose"))
            verify(!bubble.visible)
            verify(p12.hasBeenHidden)
            sessionManager.adminPermissionDenied()
            verify(!bubble.visible)
            var button = part(p12, "authorizeButton")
            mouseMove(button, button.width / 2, button.height / 2)
            tryCompare(bubble, "visible", true)
            mouseMove(part(p12, "titleBar"), 5, 5)
            tryCompare(bubble, "visible", false)
            // a click on the mask shows it
            var mask = part(p12, "authorizeMask")
            mouseClick(mask, mask.width / 2, mask.height - 10)
            verify(bubble.visible)
        }

        function test_hoverBeforeTheUserClosedTheBubbleChangesNothing() {
            p12.showWindow(100, 100)
            sessionManager.adminPermissionDenied()
            var bubble = part(p12, "tipBubble")
            var mask = part(p12, "authorizeMask")
            mouseClick(mask, mask.width / 2, mask.height - 10)
            verify(bubble.visible)
            var button = part(p12, "authorizeButton")
            mouseMove(button, button.width / 2, button.height / 2)
            mouseMove(part(p12, "titleBar"), 5, 5)
            wait(50)
            verify(bubble.visible)
        }

        function failedRow() {
            routing.setTicked("Playback 1/2", [])
            sessions([{ sessionId: 31, sessionName: "Player", curDeviceName: "Speakers" }])
            p12.showWindow(100, 100)
            tryCompare(p12.list, "count", 1)
            var row = rowOf(p12, 0)
            // ticked by the user here, or by an earlier case (the model keeps its ticks)
            if (!p12.model.data(p12.model.index(0, 0), 263))
                mouseClick(row, row.width / 2, row.height / 2)
            sessionManager.processEndpointConfirmed(31, "Player", "Playback 1/2", "Speakers", false, false, false, false)
            var marker = findChild(row, "failedMarker")
            tryCompare(marker, "visible", true)
            return marker
        }

        function test_failureTooltipTimes() {
            var marker = failedRow()
            var tooltip = findChild(p12, "failureTooltip")
            verify(tooltip)
            // shown 500 ms after the pointer reached the marker
            var entered = Date.now()
            mouseMove(marker, 10, 10)
            tryCompare(tooltip, "visible", true, 3000)
            verify(Date.now() - entered >= 475, "shown after " + (Date.now() - entered) + " ms")
            // hidden 200 ms after the pointer left it
            var left = Date.now()
            mouseMove(part(p12, "titleBar"), 5, 5)
            tryCompare(tooltip, "visible", false, 3000)
            verify(Date.now() - left >= 190, "hidden after " + (Date.now() - left) + " ms")

            // the pointer going into the tooltip keeps it; leaving it hides it
            mouseMove(marker, 10, 10)
            tryCompare(tooltip, "visible", true, 3000)
            mouseMove(part(p12, "titleBar"), 5, 5)
            mouseMove(tooltip.contentItem, 10, 10)
            wait(400)
            verify(tooltip.visible)
            mouseMove(tooltip.contentItem, tooltip.width + 20, tooltip.height + 20)
            tryCompare(tooltip, "visible", false, 3000)
        }

        function test_failureTooltipSitsBelowTheMarker() {
            var marker = failedRow()
            var tooltip = findChild(p12, "failureTooltip")
            mouseMove(marker, 10, 10)
            tryCompare(tooltip, "visible", true, 3000)
            var bottomCentre = marker.mapToGlobal(marker.width / 2, marker.height)
            compare(tooltip.y, Math.round(bottomCentre.y + 8))
            compare(tooltip.x, Math.round(bottomCentre.x - tooltip.width / 2))
            compare(tooltip.linkUrl, "https://help.kavro.com/docs/audio-setting-en")
            mouseMove(part(p12, "titleBar"), 5, 5)
            tryCompare(tooltip, "visible", false, 3000)
        }

        function test_texts_data() {
            return [
                { tag: "English", language: "English", title: "App Settings", help: "Learn More", close: "Close",
                  hint: "Check the app to set the audio source input for the channel. ",
                  authorize: "Click to authorize", footer: "You've reached the bottom.",
                  tip: "Using the system audio settings\nfeature requires administrator\nprivileges.",
                  failure: "Setting Failed. This app does not support Velmorix to modify the audio output.",
                  link: "The solution>>", bubbleHeight: 78, bubbleShift: 46, bubbleDrop: 0,
                  helpUrl: "https://help.kavro.com/docs/audio-setting-en" },
                { tag: "Chinese", language: "简体中文", title: "应用设置", help: "了解更多信息", close: "关闭",
                  hint: "选择应用配置此通道的音频输入源。", authorize: "点击授权", footer: "已经到底啦！",
                  tip: "使用系统音频设置功能需要授予\n管理员权限。",
                  failure: "设置失败，该应用不支持Velmorix修改音频输出。",
                  link: "解决方案>>", bubbleHeight: 54, bubbleShift: 30, bubbleDrop: 4,
                  helpUrl: "https://help.kavro.com/docs/audio-setting-zh" },
            ]
        }
        // the texts' line breaks are dropped where the view wraps them (a blank between words)
        function test_texts(data) {
            languageManager.currentLanguage = data.language
            p12.showWindow(100, 100)
            sessionManager.adminPermissionDenied()
            compare(part(p12, "titleText").text, data.title)
            compare(part(p12, "helpLink").text, data.help)
            compare(part(p12, "closeButton").tipText, data.close)
            compare(part(p12, "hintText").text, data.hint)
            compare(part(p12, "authorizeText").text, data.authorize)
            compare(findChild(p12.list.footerItem, "listFooter").text, data.footer)
            compare(part(p12, "tipText").text, data.tip)
            var tooltip = findChild(p12, "failureTooltip")
            compare(tooltip.mainText, data.failure)
            compare(tooltip.linkText, data.link)
            compare(p12.helpUrl, data.helpUrl)
            // the bubble under the button: its height and shift by language
            var bubble = part(p12, "tipBubble")
            var button = part(p12, "authorizeButton")
            var centre = button.mapToItem(bubble.parent, button.width / 2, button.height)
            compare(bubble.height, data.bubbleHeight)
            compare(bubble.x, Math.max(10, Math.min(centre.x - 111, p12.width - 232)) + data.bubbleShift)
            compare(bubble.y, centre.y + data.bubbleDrop)
        }
    }
}
