#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A strict RFC 4180 reader for the tests: records of comma separated fields, a field in double
// quotes may hold commas, line breaks and doubled double quotes. Nothing when the text is not
// well formed (a quote inside an unquoted field, text after a closing quote, an unclosed quote).
namespace CsvReader {

inline std::optional<QList<QStringList>> parse(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> records;
    QStringList record;
    QString field;
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (n == 0)
        return records;
    while (true) {
        field.clear();
        if (i < n && text.at(i) == QLatin1Char('"')) {
            ++i;
            while (true) {
                if (i >= n)
                    return std::nullopt;   // unclosed
                if (text.at(i) == QLatin1Char('"')) {
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text.at(i++);
            }
        } else {
            while (i < n && text.at(i) != QLatin1Char(',') && text.at(i) != QLatin1Char('\r')
                   && text.at(i) != QLatin1Char('\n')) {
                if (text.at(i) == QLatin1Char('"'))
                    return std::nullopt;
                field += text.at(i++);
            }
        }
        record << field;
        if (i >= n) {
            records << record;
            return records;
        }
        if (text.at(i) == QLatin1Char(',')) {
            ++i;
            continue;
        }
        if (text.at(i) == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            i += 2;
        else if (text.at(i) == QLatin1Char('\n'))
            ++i;
        else
            return std::nullopt;   // text after a closing quote
        records << record;
        record.clear();
        if (i >= n)
            return records;
    }
}

} // namespace CsvReader
