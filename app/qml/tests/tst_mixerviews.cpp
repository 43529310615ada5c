// The mixer page on the real channel list models with the controller running against an
// in-process N6, and single views on a stand-in model that records the calls they make.
#include "countingchannelmodel.h"
#include "mixerfixture.h"
#include "qmlregistration.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QStyleHints>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

using namespace MixerTestEnv;

namespace {

// The page's size in pixels; the window is resized to the same values, so scene coordinates of
// page items can be used directly as click points in it.
constexpr int kPageWidth = 1250;
constexpr int kPageHeight = 656;
// A shown strip with another shown one after it takes 144 + 6 = 150 pixels of its list, the last
// shown one 144, and a hidden one 0.
constexpr int kStripWidth = 144;
constexpr int kStripGap = 6;

// The channel name is the key that the models' update calls and get() take, so the tests turn a
// row number into a name here first.
QString nameOf(const ChannelListModel &model, int row)
{
    return model.data(model.index(row), ChannelListModel::ChannelNameRole).toString();
}

// Gives the centre in scene coordinates, rounded to whole pixels, which is what the mouse
// functions expect for an item that sits in the window they are given.
QPoint centreOf(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Searches the QObject tree at any depth and returns null when nothing matches. The parent itself
// must not be null. Items made by list delegates are out of its reach unless the search starts at
// or inside one, which is why strips come from stripsOf() first.
QQuickItem *child(QObject *parent, const char *objectName)
{
    return parent->findChild<QQuickItem *>(QLatin1String(objectName));
}

// Items below an item in the visual tree (list delegates have no object parent).
void collect(QQuickItem *item, const QString &objectName, QList<QQuickItem *> &found)
{
    for (QQuickItem *child : item->childItems()) {
        if (child->objectName() == objectName)
            found << child;
        // The search goes on below a match as well, and a parent is added before its descendants.
        // Results are appended, so the caller passes in an empty list.
        collect(child, objectName, found);
    }
}

// The strips of a channel area, in row order.
QList<QQuickItem *> stripsOf(QQuickItem *layout)
{
    QList<QQuickItem *> strips;
    collect(layout, QStringLiteral("channelView"), strips);
    // The order of visual children need not be the row order, so the strips are sorted by the
    // index property of their delegate, the strip's parent item. Tests rely on this to use a row
    // number as a position in the list.
    std::sort(strips.begin(), strips.end(), [](QQuickItem *a, QQuickItem *b) {
        return a->parentItem()->property("index").toInt() < b->parentItem()->property("index").toInt();
    });
    return strips;
}

// The width a strip takes in its list: its delegate's.
qreal slotWidth(QQuickItem *strip) { return strip->parentItem()->width(); }

// Counts the delegates that have a width. A hidden row keeps its delegate at width 0, so this can
// be lower than the size of stripsOf() and is compared with the model's count(), not with
// rowCount().
int shownStrips(QQuickItem *layout)
{
    const QList<QQuickItem *> strips = stripsOf(layout);
    return int(std::count_if(strips.cbegin(), strips.cend(), [](QQuickItem *s) { return slotWidth(s) > 0; }));
}

} // namespace

// One mixer, engine, window and page serve all the cases, and Qt Test runs the slots in the order
// they are declared here. What a case changes in the three real models is therefore seen by the
// next one, except for row visibility, which init() restores.
class TestMixerViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void stripsFollowPlugAndUnplug();
    void hiddenStripsTakeNoWidth_data();
    void hiddenStripsTakeNoWidth();
    void dragIsNotDisturbedByModelUpdates();
    void copyingModelValuesMakesNoModelCall();
    void renamingHandsTheNameOn_data();
    void renamingHandsTheNameOn();
    void outputSwitchDoesNotChangeItself();
    void headphonesChatSwitchReplacesStream();
    void outputRowsBeforeAnyDevice();
    void outputMeterTakesLevelsAlone();
    void channelListTogglesVisibility();
    void mixerPageIsDrawn();
    void stripsFollowStereoPairing();
    void stripPopupIsBuiltAfterItsStrip_data();
    void stripPopupIsBuiltAfterItsStrip();

private:
    // Creates a QML item in the shared window and enters it in m_loaded; returns null after
    // logging the errors if creation fails.
    QQuickItem *load(const QString &url, const QVariantMap &properties, QQmlContext *context = nullptr);
    void clickAt(QPoint point);
    void setAllVisible();
    static QStringList stripNames(QQuickItem *layout);
    static QStringList rowNames(const ChannelListModel &model);

    Mixer m_mixer;
    // The three models are owned by this class through plain pointers: created in initTestCase()
    // and deleted in cleanupTestCase(), where their place among the other deletions matters.
    ChannelListModel *m_hardware = nullptr;
    ChannelListModel *m_virtual = nullptr;
    ChannelListModel *m_output = nullptr;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem *m_page = nullptr;
    QQuickItem *m_hardwareLayout = nullptr;
    QQuickItem *m_virtualLayout = nullptr;
    // What cleanupTestCase() still has to delete. A case that deletes its own item must also take
    // it off this list, or it would be deleted twice.
    QList<QObject *> m_loaded;
};

QQuickItem *TestMixerViews::load(const QString &url, const QVariantMap &properties, QQmlContext *context)
{
    // Creation can follow at once because a qrc URL is loaded synchronously; a network URL would
    // still be loading at that point.
    QQmlComponent component(m_engine.get(), QUrl(url));
    // The initial properties are set before the object is completed, so bindings and required
    // properties see them from the start. With a null context the object is created in the
    // engine's root context.
    QObject *object = component.createWithInitialProperties(properties, context);
    if (!object) {
        qWarning() << component.errors();
        return nullptr;
    }
    auto *item = qobject_cast<QQuickItem *>(object);
    // This only places the item in the scene so that it is drawn and gets input. It does not hand
    // over ownership, hence the entry in m_loaded. The root of the QML file has to be an Item.
    item->setParentItem(m_window->contentItem());
    m_loaded << object;
    return item;
}

void TestMixerViews::clickAt(QPoint point)
{
    QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, point);
}

// The loop runs over rowCount(), which includes hidden rows; count() covers just the shown ones
// and would miss the rows that need changing.
void TestMixerViews::setAllVisible()
{
    for (ChannelListModel *model : {m_hardware, m_virtual}) {
        for (int row = 0; row < model->rowCount(); ++row)
            model->updateVisibleState(nameOf(*model, row), true);
    }
}

void TestMixerViews::initTestCase()
{
    QVERIFY(Mixer::setUp());
    QmlRegistration::registerStyle();
    // the models live until the process ends, as in the application
    m_hardware = new ChannelListModel;
    m_virtual = new ChannelListModel;
    m_output = new ChannelListModel;
    // The types and models are registered before the engine loads the page, since its imports are
    // resolved while it is being compiled.
    QmlRegistration::registerChannelModels(m_hardware, m_virtual, m_output);
    QmlRegistration::registerListModels();

    QVERIFY(m_mixer.start());
    // All three models listen to the same manager, each through the connection for its own kind of
    // channel. One plug or unplug can thus change the rows of several areas.
    m_hardware->connectHardwareChannelsUpdated(m_mixer.manager.get());
    m_virtual->connectVirtualChannelsUpdated(m_mixer.manager.get());
    m_output->connectOutputChannelsUpdated(m_mixer.manager.get());

    m_engine = std::make_unique<QQmlEngine>();
    // Set before the page is loaded, so that its bindings find the name on their first evaluation.
    // Contexts made below the root context see it too.
    m_engine->rootContext()->setContextProperty(QStringLiteral("audioManager"), m_mixer.manager.get());
    m_window = std::make_unique<QQuickWindow>();
    m_window->setColor(QColor("#14151B"));
    m_window->resize(kPageWidth, kPageHeight);
    // asynchronous builds between frames, as the application's Window arranges for its engine
    m_engine->setIncubationController(m_window->incubationController());
    // The window must exist by now, as load() puts the item into its content item. The page stays
    // in m_loaded until the end of the run.
    m_page = load(QStringLiteral("qrc:/MixerLayout.qml"), {{"width", kPageWidth}, {"height", kPageHeight}});
    QVERIFY(m_page);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_hardwareLayout = child(m_page, "hardwareLayout");
    m_virtualLayout = child(m_page, "virtualLayout");
    QVERIFY(m_hardwareLayout && m_virtualLayout);
    // Waits for the rows to arrive from the device. At least two per area are needed: hiding the
    // last hardware strip must leave another one before it.
    QTRY_VERIFY(m_hardware->count() > 1 && m_virtual->count() > 1);
}

void TestMixerViews::cleanupTestCase()
{
    // The order of the teardown matters: first the QML items, then the window they were shown in
    // and the engine that made them, then the mixer that feeds the models. The models go last,
    // when no binding or connection is left that could use them.
    qDeleteAll(m_loaded);
    m_window.reset();
    m_engine.reset();
    m_mixer.stop();
    delete m_hardware;
    delete m_virtual;
    delete m_output;
}

// Runs before each case and also before each data row, so the strips hidden by one row are shown
// again before the next one starts.
void TestMixerViews::init()
{
    setAllVisible();
    // the page has laid the areas out again: the virtual one right of the hardware one
    QTRY_VERIFY(m_hardwareLayout->isVisible()
                && m_virtualLayout->x() >= m_hardwareLayout->x() + m_hardwareLayout->width());
}

// Lists hidden strips as well, just as rowNames() lists hidden rows. Comparing the two lists
// therefore checks the number, the names and the order of the strips at once.
QStringList TestMixerViews::stripNames(QQuickItem *layout)
{
    QStringList names;
    for (QQuickItem *strip : stripsOf(layout))
        names << strip->property("uniqueId").toString();
    return names;
}

QStringList TestMixerViews::rowNames(const ChannelListModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << nameOf(model, row);
    return names;
}

void TestMixerViews::stripsFollowPlugAndUnplug()
{
    QTRY_COMPARE(stripNames(m_hardwareLayout), rowNames(*m_hardware));
    QTRY_COMPARE(stripNames(m_virtualLayout), rowNames(*m_virtual));
    QTRY_COMPARE(shownStrips(m_hardwareLayout), m_hardware->count());
    QVERIFY(m_hardwareLayout->isVisible() && m_virtualLayout->isVisible());
    // Kept to show that unplugging leaves the strips alone. The comparison after it is made once,
    // without waiting, because the strips should already be as they were.
    const QStringList before = stripNames(m_hardwareLayout);

    // without a device the strips keep the last rows (the window masks them)
    m_mixer.device->unplug();
    QTRY_VERIFY_WITH_TIMEOUT(m_mixer.manager->currentDevice().isEmpty(), kStartTimeoutMs);
    QCOMPARE(stripNames(m_hardwareLayout), before);

    QVERIFY(m_mixer.plugAndWait());
    // The names are compared with the rows of the model as they are after the reconnect, not with
    // the earlier list, so a changed channel list would be followed too.
    QTRY_COMPARE(stripNames(m_hardwareLayout), rowNames(*m_hardware));
    QTRY_COMPARE(shownStrips(m_hardwareLayout), m_hardware->count());
    QTRY_COMPARE(shownStrips(m_virtualLayout), m_virtual->count());

}

void TestMixerViews::hiddenStripsTakeNoWidth_data()
{
    // With four rows, the value 1 hides row 3, -1 hides rows 0 to 2 and 0 hides all of them.
    QTest::addColumn<int>("hiddenFromTheEnd"); // -1: all but the last one
    QTest::newRow("the last strip hidden: the one before it loses its gap") << 1;
    QTest::newRow("all but one hidden: the single strip is centred") << -1;
    QTest::newRow("all hidden: the area goes and the virtual area takes the margin") << 0;
}

void TestMixerViews::hiddenStripsTakeNoWidth()
{
    QFETCH(int, hiddenFromTheEnd);
    const int rows = m_hardware->rowCount();
    QVERIFY(rows >= 2);
    QList<int> hidden;
    if (hiddenFromTheEnd == 1)
        hidden = {rows - 1};
    else if (hiddenFromTheEnd == -1)
        for (int row = 0; row < rows - 1; ++row)
            hidden << row;
    else
        for (int row = 0; row < rows; ++row)
            hidden << row;
    for (int row : std::as_const(hidden))
        m_hardware->updateVisibleState(nameOf(*m_hardware, row), false);

    const int shown = rows - int(hidden.size());
    // count() drops with each hidden row while rowCount() stays, so the expected number is worked
    // out from the rows counted at the start.
    QCOMPARE(m_hardware->count(), shown);
    const QList<QQuickItem *> strips = stripsOf(m_hardwareLayout);
    // A hidden row must keep its delegate; otherwise strips.at(row) below would point at the wrong
    // strip or past the end.
    QCOMPARE(strips.size(), rows);
    for (int row = 0; row < rows; ++row) {
        const bool isHidden = hidden.contains(row);
        const bool isLast = row == m_hardware->getVisibleEndIndex();
        // With four rows and the last one hidden, rows 0 and 1 take 150 each, row 2 is now the
        // last shown one and takes 144, and row 3 takes 0. Each width is waited for, as the layout
        // may settle later than the model call.
        const qreal expected = isHidden ? 0 : kStripWidth + (isLast ? 0 : kStripGap);
        QTRY_COMPARE(slotWidth(strips.at(row)), expected);
    }

    // There is no strip left to measure, so this case ends here. The virtual area moves to x = 8,
    // the same 8 pixels that otherwise separate the two areas.
    if (shown == 0) {
        QTRY_VERIFY(!m_hardwareLayout->isVisible());
        QTRY_COMPARE(m_virtualLayout->x(), 8.0);
        return;
    }
    // Three shown strips give 144 * 3 + 6 * 2 + 20 = 464, a single one 144 + 20 = 164. For one
    // strip the title can be the wider of the two, and then the area is wider than the strip
    // needs.
    const qreal expectedWidth = kStripWidth * shown + kStripGap * (shown - 1) + 20;
    // as wide as its strips, or as its title when that is wider
    const qreal titleWidth = child(m_hardwareLayout, "title")->implicitWidth() + 24;
    // the layout places the area on whole pixels
    QTRY_VERIFY2(qAbs(m_hardwareLayout->width() - std::max(expectedWidth, titleWidth)) <= 1,
                 qPrintable(QStringLiteral("%1 wide, %2 expected").arg(m_hardwareLayout->width()).arg(std::max(expectedWidth, titleWidth))));
    if (shown == 1) {
        QQuickItem *single = *std::find_if(strips.cbegin(), strips.cend(), [](QQuickItem *s) { return slotWidth(s) > 0; });
        // Mapped into the area's own coordinates, so the position of the area on the page has no
        // part in the result.
        const qreal middle = single->mapToItem(m_hardwareLayout, QPointF(single->width() / 2, 0)).x();
        QTRY_VERIFY2(qAbs(middle - m_hardwareLayout->width() / 2) <= 1,
                     qPrintable(QStringLiteral("strip middle %1 in an area %2 wide").arg(middle).arg(m_hardwareLayout->width())));
    }
    QCOMPARE(m_virtualLayout->x() - (m_hardwareLayout->x() + m_hardwareLayout->width()), 8.0);
}

void TestMixerViews::dragIsNotDisturbedByModelUpdates()
{
    // Compared with rowCount() rather than count(): every hardware row has to be shown, so that
    // the first strip can be pressed.
    QTRY_COMPARE(shownStrips(m_hardwareLayout), m_hardware->rowCount());
    QVERIFY(!m_hardware->get(nameOf(*m_hardware, 0)).value("isVirtual").toBool());
    QQuickItem *strip = stripsOf(m_hardwareLayout).first();
    const QString name = strip->property("uniqueId").toString();
    QQuickItem *fader = child(strip, "streamSlider");
    QVERIFY(fader);
    // Turns a fader value into a scene point: 100 lies 4 pixels below the top and 0 lies 4 pixels
    // above the bottom. On a fader 208 high, 40 gives y = 4 + 0.6 * 200 = 124 and 30 gives y =
    // 144.
    const auto faderPoint = [fader](qreal value) {
        const qreal y = 4 + (1 - value / 100) * (fader->height() - 8);
        return fader->mapToScene(QPointF(fader->width() / 2, y)).toPoint();
    };

    // The press at 40 and the move to 30 lie apart so that the movement counts as a drag. The
    // button stays down until the release further below, and all the updates in between fall into
    // the drag.
    QTest::mousePress(m_window.get(), Qt::LeftButton, Qt::NoModifier, faderPoint(40));
    QTest::mouseMove(m_window.get(), faderPoint(30));
    QTRY_VERIFY(strip->property("volumeDragging").toBool());
    const qreal dragged = fader->property("value").toReal();
    // The point was rounded to whole pixels, so the value may be slightly off 30. The exact value
    // is kept in dragged, because the later check allows no difference at all.
    QVERIFY2(qAbs(dragged - 30) < 2, qPrintable(QString::number(dragged)));
    // the drag reached the model
    QCOMPARE(m_hardware->get(name).value("streamGain").toInt(), qRound(dragged));

    // a change from elsewhere while the drag goes on, and levels from the device
    m_hardware->updateStreamVolume(name, 90);
    m_hardware->updateChatVolume(name, 90);
    for (quint32 node = 0; node < 4; ++node)
        m_mixer.device->setLevel(false, kPhysicalIn, node, -1500);
    // The level showing up proves that updates do reach the strip during the drag. Without this
    // wait the fader check below could pass merely because nothing had arrived yet.
    QTRY_VERIFY2_WITH_TIMEOUT(strip->property("leftValue").toReal() > 50,
                              qPrintable(QStringLiteral("%1 shows %2").arg(name).arg(strip->property("leftValue").toReal())),
                              kStartTimeoutMs);
    QCOMPARE(fader->property("value").toReal(), dragged);
    // The model holds the value from elsewhere while the fader shows the dragged one; the two may
    // differ until the drag is over.
    QCOMPARE(m_hardware->get(name).value("streamGain").toInt(), 90);

    QTest::mouseRelease(m_window.get(), Qt::LeftButton, Qt::NoModifier, faderPoint(30));
    QTRY_VERIFY(!strip->property("volumeDragging").toBool());
    // after the drag the model moves the fader again
    m_hardware->updateStreamVolume(name, 12);
    // 12 is neither the dragged value nor 90, so reaching it shows that the fader follows the
    // model again and is not left at an earlier value.
    QTRY_COMPARE(fader->property("value").toReal(), 12.0);
}

void TestMixerViews::copyingModelValuesMakesNoModelCall()
{
    // The model is on the stack and the layout is bound to it, so the layout has to be deleted
    // before this function ends.
    CountingChannelModel model;
    model.setRows({stripRow("In 1"), stripRow("In 2"), stripRow("OTG Input 1/2", false)});
    QQuickItem *layout = load(QStringLiteral("qrc:/ChannelLayout.qml"),
                              {{"channelModel", QVariant::fromValue<QObject *>(&model)}, {"height", 560}, {"y", 0}});
    QVERIFY(layout);
    QTRY_COMPARE(stripsOf(layout).size(), 3);

    // Each entry is applied to row 0, which is shown, and to row 2, which starts hidden. Later
    // entries build on earlier ones: the link stays on to the end, while allMute goes on and off
    // again. The last entry shows row 2.
    const QList<QVariantMap> changes = {
        {{"streamGain", 10}, {"chatGain", 20}},
        {{"streamMute", true}, {"chatMute", true}},
        {{"isLink", true}},
        {{"allMute", true}},
        {{"allMute", false}, {"leftLevel", 70.0}, {"rightLevel", 60.0}},
        {{"leftAliasName", "Mic"}},
        {{"isVisible", true}},
    };
    for (const QVariantMap &change : changes) {
        model.changeRow(0, change);
        model.changeRow(2, change);
    }
    QQuickItem *strip = stripsOf(layout).first();
    // the strip shown again has its place
    QTRY_VERIFY(stripsOf(layout).last()->parentItem()->x() > strip->parentItem()->x());
    QCOMPARE(strip->property("streamValue").toReal(), 10.0);
    QCOMPARE(strip->property("m_channelName").toString(), QStringLiteral("Mic"));
    QVERIFY(strip->property("linkChecked").toBool());
    QCOMPARE(strip->property("leftValue").toReal(), 70.0);
    // Setting a control from the model must not be sent back as if a user had done it. The values
    // above were checked first, so an empty list means that they were copied silently, not that
    // they never arrived.
    QCOMPARE(model.calls, QStringList());

    // a user's click is a call: the recorder sees what the views send
    clickAt(centreOf(child(strip, "linkButton")));
    // The changes above had set the link, so the click asks for false. The comparison covers the
    // whole list, so one click must give exactly one call.
    QCOMPARE(model.calls, QStringList{QStringLiteral("updateLinkState In 1 false")});
    delete layout;
    m_loaded.removeOne(layout);
}

void TestMixerViews::renamingHandsTheNameOn_data()
{
    // The channel column is the name of the single strip; widgetCall is the last entry expected in
    // NameRecorder, written as the isFirst flag followed by the name.
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("widgetCall");
    QTest::newRow("In 1 names the first input") << "In 1" << "true Mic";
    QTest::newRow("In 2 names the second input") << "In 2" << "false Mic";
    QTest::newRow("In 1/2 only renames the strip") << "In 1/2" << "";
}

// The widget container as the strips use it: records the input names it is given.
class NameRecorder : public QObject
{
    Q_OBJECT
public:
    QStringList names;
    // Q_INVOKABLE makes the method callable from QML by its name; a plain public method would not
    // be found there.
    Q_INVOKABLE void setHardwareChannelName(bool isFirst, QString name)
    {
        names << QStringLiteral("%1 %2").arg(isFirst ? "true" : "false", name);
    }
};

void TestMixerViews::renamingHandsTheNameOn()
{
    QFETCH(QString, channel);
    QFETCH(QString, widgetCall);
    CountingChannelModel model;
    model.setRows({stripRow(channel)});
    NameRecorder container;
    // A child of the root context: widgetContainer is visible only to the layout created in it,
    // while names set on the root context are still found. Context, recorder and model are locals,
    // so the layout has to be deleted before they go.
    QQmlContext context(m_engine->rootContext());
    context.setContextProperty(QStringLiteral("widgetContainer"), &container);
    QQuickItem *layout = load(QStringLiteral("qrc:/ChannelLayout.qml"),
                              {{"channelModel", QVariant::fromValue<QObject *>(&model)}, {"height", 560}}, &context);
    QVERIFY(layout);
    QTRY_COMPARE(stripsOf(layout).size(), 1);
    QQuickItem *field = child(stripsOf(layout).first(), "nameField");
    field->setProperty("text", QString());
    field->forceActiveFocus();
    // Key events go to the item with the active focus, so typing before this point could be lost
    // or land elsewhere.
    QTRY_VERIFY(field->hasActiveFocus());
    // Selects whatever the field contains, so that the first letter replaces it and the name ends
    // up as exactly "Mic".
    QTest::keyClick(m_window.get(), Qt::Key_A, Qt::ControlModifier);
    for (const char key : {'M', 'i', 'c'})
        QTest::keyClick(m_window.get(), key);
    // Only the last call is compared, because a field that reports each keystroke also sends the
    // shorter names "M" and "Mi" before the full one.
    QCOMPARE(model.calls.last(), QStringLiteral("updateAliasName %1 Mic").arg(channel));
    QCOMPARE(container.names.isEmpty() ? QString() : container.names.last(), widgetCall);
    delete layout;
    m_loaded.removeOne(layout);
}

void TestMixerViews::outputSwitchDoesNotChangeItself()
{
    CountingChannelModel model;
    model.setStatus(1, 0); // Stream on the headphones
    // Laid over the page with z = 10, so the clicks reach this layout and not the page's own
    // controls beneath it.
    QQuickItem *outputs = load(QStringLiteral("qrc:/OutputLayout.qml"),
                               {{"outputModel", QVariant::fromValue<QObject *>(&model)}, {"width", kPageWidth},
                                {"height", 176}, {"y", 400}, {"z", 10}});
    QVERIFY(outputs);
    QQuickItem *chat = child(outputs, "headphoneChatSwitch");
    QQuickItem *stream = child(outputs, "headphoneStreamSwitch");
    QVERIFY(chat && stream && stream->property("checked").toBool());

    clickAt(centreOf(child(chat, "switchTrack")));
    // The last number is the state asked for: 1 here because the switch was off, and 0 further
    // below, after the model has turned it on.
    QCOMPARE(model.calls, QStringList{QStringLiteral("setOutputChannel 0 0 1")});
    QCOMPARE(chat->property("checked").toBool(), false);
    QCOMPARE(stream->property("checked").toBool(), true);

    // the shown states follow the model
    model.setStatus(2, 0);
    // A status of 2 turns chat on and stream off. One number drives both switches, so they can't
    // both be on.
    QCOMPARE(chat->property("checked").toBool(), true);
    QCOMPARE(stream->property("checked").toBool(), false);
    clickAt(centreOf(child(chat, "switchTrack")));
    QCOMPARE(model.calls.last(), QStringLiteral("setOutputChannel 0 0 0"));
    delete outputs;
    m_loaded.removeOne(outputs);
}

void TestMixerViews::headphonesChatSwitchReplacesStream()
{
    QQuickItem *outputs = child(m_page, "outputLayout");
    QQuickItem *chat = child(outputs, "headphoneChatSwitch");
    QQuickItem *stream = child(outputs, "headphoneStreamSwitch");
    clickAt(centreOf(child(stream, "switchTrack")));
    QTRY_COMPARE(m_output->headphoneStatus(), 1);
    QTRY_VERIFY(stream->property("checked").toBool());

    clickAt(centreOf(child(chat, "switchTrack")));
    QTRY_COMPARE(m_output->headphoneStatus(), 2);
    QTRY_VERIFY(chat->property("checked").toBool());
    QVERIFY(!stream->property("checked").toBool());
    // the OTG output was left alone
    QCOMPARE(m_output->otgStatus(), 0);
    QVERIFY(!child(outputs, "otgStreamSwitch")->property("checked").toBool());
}

void TestMixerViews::outputRowsBeforeAnyDevice()
{
    // No rows are set, so there is nothing the views could read; they must show plain zeros and an
    // unchecked mute button.
    CountingChannelModel empty;
    QQuickItem *outputs = load(QStringLiteral("qrc:/OutputLayout.qml"),
                               {{"outputModel", QVariant::fromValue<QObject *>(&empty)}, {"width", kPageWidth},
                                {"height", 176}});
    QVERIFY(outputs);
    for (const char *row : {"streamOutput", "chatOutput"}) {
        QQuickItem *view = child(outputs, row);
        QCOMPARE(child(view, "outputFader")->property("value").toReal(), 0.0);
        QCOMPARE(child(view, "outputValueBox")->property("text").toString(), QStringLiteral("0"));
        QCOMPARE(child(view, "outputMuteButton")->property("checked").toBool(), false);
        QCOMPARE(child(view, "outputLevel")->property("displayedLeft").toReal(), 0.0);
    }
    // Building the views on an empty model must not write their zeros back to it.
    QCOMPARE(empty.calls, QStringList());
    delete outputs;
    m_loaded.removeOne(outputs);
}

// A level change moves the meter of its own row and reads nothing else; any other change of a
// row still takes the whole row again (a fader moved by the view alone is set back to the row).
void TestMixerViews::outputMeterTakesLevelsAlone()
{
    CountingChannelModel model;
    QVariantMap stream = stripRow("Stream Input"), chat = stripRow("Chat Input");
    // Row 0 feeds the stream output and row 1 the chat output; the row numbers passed to
    // changeLevels() and changeRow() below depend on this order.
    model.setRows({stream, chat});
    QQuickItem *outputs = load(QStringLiteral("qrc:/OutputLayout.qml"),
                               {{"outputModel", QVariant::fromValue<QObject *>(&model)}, {"width", kPageWidth},
                                {"height", 176}});
    QVERIFY(outputs);
    QQuickItem *streamView = child(outputs, "streamOutput");
    QQuickItem *chatView = child(outputs, "chatOutput");
    QQuickItem *streamFader = child(streamView, "outputFader");
    // Puts the view out of step with its row on purpose. Whether the fader later stays at 20 or
    // jumps back tells whether the whole row was read again.
    streamFader->setProperty("value", 20.0); // the model only records the call
    // Taken after the views are built and the fader is set, so that only reads caused by the level
    // changes can raise the number.
    const int gets = model.gets;

    model.changeLevels(1, 40, 60);
    QCOMPARE(child(chatView, "outputLevel")->property("m_leftValue").toReal(), 40.0);
    QCOMPARE(child(chatView, "outputLevel")->property("m_rightValue").toReal(), 60.0);
    QCOMPARE(child(streamView, "outputLevel")->property("m_leftValue").toReal(), 0.0);
    model.changeLevels(0, 70, 0);
    QCOMPARE(child(streamView, "outputLevel")->property("m_leftValue").toReal(), 70.0);
    QCOMPARE(child(chatView, "outputLevel")->property("m_leftValue").toReal(), 40.0);
    QCOMPARE(model.gets, gets);
    QCOMPARE(streamFader->property("value").toReal(), 20.0);

    model.changeRow(0, {{"streamMute", true}});
    QVERIFY(model.gets > gets);
    // The mute change makes the view take the whole row, whose gain is still 100, and this
    // overwrites the 20 set by hand.
    QCOMPARE(streamFader->property("value").toReal(), 100.0);
    QVERIFY(child(streamView, "outputMuteButton")->property("checked").toBool());
    QCOMPARE(child(streamView, "outputLevel")->property("m_leftValue").toReal(), 70.0);
    delete outputs;
    m_loaded.removeOne(outputs);
}

void TestMixerViews::channelListTogglesVisibility()
{
    CountingChannelModel model;
    model.setRows({stripRow("In 1"), stripRow("Playback 1/2", false), stripRow("Fx 1/2")});
    QQuickItem *list = load(QStringLiteral("qrc:/ChannelItem.qml"),
                            {{"channelModel", QVariant::fromValue<QObject *>(&model)}, {"z", 10}});
    QVERIFY(list);
    // Three rows of 36 pixels make 108; without the hidden row the list would be only 72 high.
    QCOMPARE(list->height(), 3 * 36.0); // hidden rows are listed too
    auto *rows = list->property("contentItem").value<QQuickItem *>();
    // The content item can hold other children besides the rows, so at least three are required,
    // not exactly three.
    QTRY_VERIFY(rows->childItems().size() >= 3);
    QCOMPARE(list->width(), 190.0);
    // a click anywhere on a row asks for the opposite of what the row shows
    clickAt(list->mapToScene(QPointF(60, 36 + 18)).toPoint());
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50); // two clicks, not a double click
    clickAt(list->mapToScene(QPointF(180, 18)).toPoint());
    // The second row is hidden and asks for true, the first is shown and asks for false.
    QCOMPARE(model.calls, (QStringList{QStringLiteral("updateVisibleState Playback 1/2 true"),
                                       QStringLiteral("updateVisibleState In 1 false")}));
    delete list;
    m_loaded.removeOne(list);
}

// Last of all: the re-pairing changes the rows the other cases start from.
void TestMixerViews::stripsFollowStereoPairing()
{
    // rows that come and go with the device's channel list come and go as strips
    for (const bool bind : {true, false, true}) {
        // The first round brings the pairing into a known state, the second takes the pair's row
        // away and the third brings it back, so both a removed and an added row are followed.
        m_mixer.manager->setStereoBindStatus(bind);
        const QString pair = QStringLiteral("In 1/2");
        // The rows change only once the device's new channel list has arrived, hence the longer
        // timeout. The strips are compared after that; earlier they would match the old rows.
        QTRY_VERIFY_WITH_TIMEOUT(rowNames(*m_hardware).contains(pair) == bind, kStartTimeoutMs);
        QTRY_COMPARE(stripNames(m_hardwareLayout), rowNames(*m_hardware));
        QTRY_COMPARE(shownStrips(m_hardwareLayout), m_hardware->count());
    }
}

void TestMixerViews::mixerPageIsDrawn()
{
    // init() has shown every row, and the strips must have their width before the picture is
    // taken, as a strip of width 0 has no background to sample.
    QTRY_COMPARE(shownStrips(m_hardwareLayout), m_hardware->count());
    const QImage image = m_window->grabWindow();
    QVERIFY(!image.isNull());
    // The picture is written to disk only when the variable names a folder. That folder must
    // exist, because a failed save fails the test.
    if (const QString folder = qEnvironmentVariable("VELMORIX_SCREENSHOT_DIR"); !folder.isEmpty())
        QVERIFY(image.save(folder + QStringLiteral("/mixerpage.png")));
    // each strip's background is drawn where the strip is
    const QColor stripColour("#30313C");
    for (QQuickItem *layout : {m_hardwareLayout, m_virtualLayout}) {
        for (QQuickItem *strip : stripsOf(layout)) {
            // The sample is taken 4 pixels inside the left edge, halfway down. The scene position
            // is used directly as an image pixel, which holds at a device pixel ratio of 1.
            const QPoint at = strip->mapToScene(QPointF(4, strip->height() / 2)).toPoint();
            // Comparing names rather than colours makes a failure print readable values such as
            // #30313c, and leaves the alpha channel out.
            QCOMPARE(image.pixelColor(at).name(), stripColour.name());
        }
    }
}

void TestMixerViews::stripPopupIsBuiltAfterItsStrip_data()
{
    QTest::addColumn<bool>("isVirtual");
    QTest::addColumn<bool>("clickAtOnce");
    // Both kinds of strip are tried both ways: left alone until the popup is built by itself, and
    // asked for the popup right after loading.
    QTest::newRow("plug-in popup") << false << false;
    QTest::newRow("plug-in popup, clicked at once") << false << true;
    QTest::newRow("routing popup") << true << false;
    QTest::newRow("routing popup, clicked at once") << true << true;
}

// A strip's popup is built after the frame that shows the strip, as the application's window
// builds it; a click before that shows it at once.
void TestMixerViews::stripPopupIsBuiltAfterItsStrip()
{
    QFETCH(bool, isVirtual);
    QFETCH(bool, clickAtOnce);
    QQuickItem *strip = load(QStringLiteral("qrc:/ChannelView.qml"),
                             {{"uniqueId", isVirtual ? QStringLiteral("Playback 1/2") : QStringLiteral("In 1")},
                              {"m_isVirtual", isVirtual}, {"height", 400}});
    QVERIFY(strip);
    // Reads the property anew at each call, since the popup appears only later; the result is null
    // until then.
    const auto popupOf = [strip] { return qobject_cast<QQuickWindow *>(strip->property("popup").value<QObject *>()); };
    // load() does not run the event loop, so no frame has been shown since the strip was created
    // and the popup can't exist yet.
    QVERIFY(!popupOf());
    if (clickAtOnce) {
        // The call is direct, as both sides are in the same thread. The popup must therefore exist
        // and be visible when it returns, and the checks below do without waiting.
        QVERIFY(QMetaObject::invokeMethod(strip, "togglePopup"));
        QQuickWindow *popup = popupOf();
        QVERIFY(popup);
        QCOMPARE(popup->objectName(), isVirtual ? QStringLiteral("sessionPopup") : QStringLiteral("vstPopup"));
        QVERIFY(popup->isVisible());
        popup->close();
    } else {
        QTRY_VERIFY(popupOf());
        // The popup built by itself must stay hidden until it is asked for.
        QVERIFY(!popupOf()->isVisible());
    }
    // The strip leaves the list before it is deleted, so cleanupTestCase() does not delete it
    // again.
    m_loaded.removeOne(strip);
    delete strip;
}

// The Q_OBJECT classes are defined in this source file, so the code moc generates for them has to
// be included after their definitions; without it the program would not link.
QTEST_MAIN(TestMixerViews)
#include "tst_mixerviews.moc"
