/*
 * Prints Qt strings, lists and maps as text in failed assertions; gtest finds these overloads by
 * argument-dependent lookup, so they stay in the global namespace with Qt's types.
 */
#pragma once
// Readable gtest output for Qt values.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i)
        *os << (i ? ", \"" : "\"") << list.at(i).toStdString() << '"';
    *os << '}';
}

#include <QMap>

template <typename V>
void PrintTo(const QMap<QString, V> &map, std::ostream *os)
{
    *os << '{';
    // Values pass through QVariant's string conversion: key "a" with 5 prints {a=5}.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        *os << (it == map.cbegin() ? "" : ", ") << it.key().toStdString() << '=' << QVariant(it.value()).toString().toStdString();
    *os << '}';
}
