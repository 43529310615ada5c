/*
 * Switches the translation and the application font for the whole process, then has the existing
 * widgets retranslate. The current language and the installed translator are kept in file-level
 * variables. The old translator is removed before a new one is loaded, and the widgets are told
 * last, when the new texts are in place.
 */
#include "velmorixcustomlibrary.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QFont>
#include <QTranslator>
#include <QWidget>

namespace VelmorixCustomLibrary {

namespace {

const QString kEnglishTranslation = QStringLiteral(":/VELMORIX/Translate/VelmorixCustomLibrary_en.qm");
const QString kEnglishFont = QStringLiteral("Segoe UI");
const QString kChineseFont = QStringLiteral("Microsoft YaHei");

Language s_language = Chinese;
QTranslator *s_translator = nullptr;

} // namespace

void setLanguage(Language language)
{
    if (s_translator) {
        QCoreApplication::removeTranslator(s_translator);
        delete s_translator;
        s_translator = nullptr;
    }
    // Stored before loading, so getCurrentLanguage() returns the requested language even if the
    // translation fails to load.
    s_language = language;
    const bool english = language != Chinese;
    QApplication::setFont(QFont(english ? kEnglishFont : kChineseFont));

    if (english) {
        auto *translator = new QTranslator;
        if (translator->load(kEnglishTranslation)) {
            QCoreApplication::installTranslator(translator);
            s_translator = translator;
            qDebug() << "VelmorixCustomLibrary: English translation loaded";
        } else {
            qWarning() << "VelmorixCustomLibrary: Failed to load English translation";
            delete translator;
        }
    } else {
        qDebug() << "VelmorixCustomLibrary: Using Chinese (source language)";
    }

    // sendEvent() delivers at once, so the widgets have handled the change when setLanguage()
    // returns.
    for (QWidget *widget : QApplication::allWidgets()) {
        QEvent event(QEvent::LanguageChange);
        QCoreApplication::sendEvent(widget, &event);
    }
}

Language getCurrentLanguage()
{
    return s_language;
}

} // namespace VelmorixCustomLibrary
