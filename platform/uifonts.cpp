#include "uifonts.h"

#include <QFont>
#include <QGuiApplication>

namespace UiFonts {

QStringList windowsFamilies()
{
    return {QStringLiteral("Segoe UI"), QStringLiteral("Microsoft YaHei"),
            QStringLiteral("Source Han Sans CN Medium"), QStringLiteral("Source Han Sans CN")};
}

void install()
{
    const QString latin = QString::fromLatin1(kLatinFamily);
    const QString cjk = QString::fromLatin1(kCjkFamily);
    for (const QString &family : windowsFamilies()) {
        QFont::removeSubstitutions(family);
        QFont::insertSubstitutions(family, {latin, cjk});
    }
    // without this, Chinese glyphs fall back to whichever CJK face fontconfig sorts first
    // (the Japanese one of the same collection)
    QFont::removeSubstitutions(latin);
    QFont::insertSubstitution(latin, cjk);

    if (qGuiApp) {
        QFont font = QGuiApplication::font();
        font.setFamilies({latin});
        QGuiApplication::setFont(font);
    }
}

} // namespace UiFonts
