// Names sorted through their collation keys come out in exactly the order a
// stable sort with the comparison gives, in the C locale and in others, with
// and without regard to case: equal names keep their first order.
#include "updater/engine/QvGenerics.h"

#include <gtest/gtest.h>

namespace {

const QString &itself(const QString &name)
{
    return name;
}

std::vector<size_t> byComparison(const TNameCollator &collator, const std::vector<QString> &names)
{
    std::vector<size_t> order(names.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return collator.Less(names[a], names[b]); });
    return order;
}

std::vector<QString> names(std::initializer_list<const char16_t *> list)
{
    std::vector<QString> result;
    for (const char16_t *name : list)
        result.push_back(QString::fromUtf16(name));
    return result;
}

} // namespace

TEST(NameOrderTest, KeysGiveTheOrderOfTheComparison)
{
    const std::vector<std::vector<QString>> tables = {
        // The usual inventory: folders, case twins, prefixes, digits.
        names({u"bin\\b.dll", u"B.TXT", u"a.txt", u"A.TXT", u"a.txt", u"bin\\A.dll", u"bin", u"a", u"a10.txt",
               u"a9.txt", u"_x", u"b.txt", u"Bin\\a.DLL", u""}),
        // Letters whose case folding and collation part ways.
        names({u"ß", u"ss", u"SS", u"ẞ", u"é", u"E", u"É", u"e", u"ı", u"I", u"İ", u"i", u"Ä", u"ä", u"a", u"z", u"я",
               u"Я", u"ё", u"е", u"\U0001F600", u"\uFFFD", u"ß"}),
    };
    // A list long enough for a locale's own collation keys, full of equal
    // names.
    std::vector<QString> many;
    for (size_t i = 0; i < TNameCollator::CollationKeysFrom; ++i)
        many.push_back(tables[i % 2][i % tables[i % 2].size()] + QString::number(i % 1000));
    for (const bool caseSensitive : {false, true}) {
        const TNameCollator collator(QLocale(QStringLiteral("ru_RU")), caseSensitive);
        EXPECT_EQ(collator.SortedOrder<QString>(many, &itself), byComparison(collator, many)) << caseSensitive;
    }
    for (const char *locale : {"C", "en_US", "ru_RU", "de_DE"})
        for (const bool caseSensitive : {false, true})
            for (const auto &table : tables) {
                const TNameCollator collator(QLocale(QString::fromLatin1(locale)), caseSensitive);
                EXPECT_EQ(collator.SortedOrder<QString>(table, &itself), byComparison(collator, table))
                    << locale << (caseSensitive ? " case-sensitive" : " without regard to case") << ", first name "
                    << table.front().toStdString();
            }
}
