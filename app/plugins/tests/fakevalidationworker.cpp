// A stand-in for the validation worker that a test scripts: reads its paths from standard input
// to the end, writes the text of VELMORIX_FAKEWORKER_OUTPUT in one write, with "{0}", "{1}", ...
// replaced by the paths it was given ("{L0}", ... by the same in small letters), then exits with VELMORIX_FAKEWORKER_EXIT (default 0).
// VELMORIX_FAKEWORKER_FLOOD (a byte count, -1 for no end) writes that many bytes "x", no line
// feed among them, before the output.
// Appends "share <path> <path> ..." to VELMORIX_FAKEWORKER_RECORD.
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>

int main()
{
    QStringList paths;
    std::string line;
    while (std::getline(std::cin, line))
        paths.append(QString::fromUtf8(line.data(), qsizetype(line.size())));
    QFile record(qEnvironmentVariable("VELMORIX_FAKEWORKER_RECORD"));
    if (record.open(QIODevice::Append))
        record.write(("share " + paths.join(QLatin1Char(' ')) + '\n').toUtf8());
    record.close();
    QString output = qEnvironmentVariable("VELMORIX_FAKEWORKER_OUTPUT");
    for (int i = 0; i < paths.size(); ++i) {
        output.replace(QStringLiteral("{%1}").arg(i), paths.at(i));
        output.replace(QStringLiteral("{L%1}").arg(i), paths.at(i).toLower());
    }
    if (const qint64 flood = qEnvironmentVariableIntValue("VELMORIX_FAKEWORKER_FLOOD"); flood != 0) {
        const QByteArray block(64 * 1024, 'x');
        for (qint64 left = flood; flood < 0 || left > 0; left -= block.size()) {
            const size_t now = flood < 0 ? size_t(block.size()) : size_t(qMin<qint64>(left, block.size()));
            if (std::fwrite(block.constData(), 1, now, stdout) != now)
                return 1;
        }
    }
    const QByteArray bytes = output.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    return qEnvironmentVariableIntValue("VELMORIX_FAKEWORKER_EXIT");
}
