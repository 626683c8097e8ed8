#pragma once
// The log's lines as written: each ends with a line feed, but a message may
// hold line feeds of its own, so a line ends only where the next time stamp
// begins.
#include <QRegularExpression>
#include <QStringList>

inline QStringList SplitLogLines(const QString &text)
{
    static const QRegularExpression lineEnd(QStringLiteral("\n(?=\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d )|\n$"));
    return text.split(lineEnd, Qt::SkipEmptyParts);
}

// The messages of those lines, without their stamps ("dd.mm.yyyy hh:mm:ss ")
// and without the indent that marks a message's continuation lines.
inline QStringList LogMessagesOf(const QString &text)
{
    QStringList messages;
    for (const QString &line : SplitLogLines(text))
        messages << line.mid(20).replace(QStringLiteral("\n  "), QStringLiteral("\n"));
    return messages;
}
