// Every picture in the application's resources shows something: a picture whose pixels are all
// transparent leaves its button or icon blank (a title bar button until hovered, say).
#include <QDirIterator>
#include <QImage>
#include <QImageReader>
#include <QtTest>

class TestQmlPictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hasVisiblePixels_data();
    void hasVisiblePixels();
};

namespace {

QStringList resourcePictures()
{
    static const QStringList suffixes{"png", "svg", "gif", "ico", "jpg"};
    QStringList paths;
    QDirIterator it(QStringLiteral(":/"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (suffixes.contains(QFileInfo(path).suffix().toLower()))
            paths.append(path);
    }
    paths.sort();
    return paths;
}

} // namespace

void TestQmlPictures::initTestCase()
{
    // the rows come from the resources: make sure they are the application's
    QVERIFY(resourcePictures().contains(QStringLiteral(":/res/close_normal.png")));
}

void TestQmlPictures::hasVisiblePixels_data()
{
    QTest::addColumn<QString>("path");
    for (const QString &path : resourcePictures())
        QTest::newRow(qPrintable(path)) << path;
}

void TestQmlPictures::hasVisiblePixels()
{
    QFETCH(QString, path);
    QImageReader reader(path);
    const QImage read = reader.read();
    QVERIFY2(!read.isNull(), qPrintable(reader.errorString()));
    const QImage image = read.convertToFormat(QImage::Format_ARGB32);
    bool visible = false;
    for (int y = 0; y < image.height() && !visible; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width() && !visible; ++x)
            visible = qAlpha(line[x]) > 0;
    }
    QVERIFY2(visible, "every pixel is transparent");
}

QTEST_MAIN(TestQmlPictures)
#include "tst_qmlpictures.moc"
