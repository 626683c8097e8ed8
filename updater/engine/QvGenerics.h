#pragma once
// An owning string list: each entry is a key with one object, and the list
// frees the object when the entry goes (delete, clear, destruction). Keys are
// compared through the user's locale collation; case sensitivity is a setting
// of the list. Sorting is explicit (Sort) so that a list filled in bulk is
// sorted once, not kept sorted on every insertion.
#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

// Locale-aware comparison of names, with or without regard to case. Names
// sort in the user's locale: the program's default locale is pinned to fixed
// number formats at start-up, which must not change the order of names.
class TNameCollator {
public:
    explicit TNameCollator(bool caseSensitive = false) : TNameCollator(QLocale::system(), caseSensitive) {}
    TNameCollator(const QLocale &locale, bool caseSensitive) : FCollator(locale) { SetCaseSensitive(caseSensitive); }

    void SetCaseSensitive(bool caseSensitive)
    {
        FCollator.setCaseSensitivity(caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    }
    bool CaseSensitive() const { return FCollator.caseSensitivity() == Qt::CaseSensitive; }
    int Compare(const QString &a, const QString &b) const { return FCollator.compare(a, b); }
    bool Less(const QString &a, const QString &b) const { return Compare(a, b) < 0; }

    // A locale's collation keys cost more to make than the comparisons they
    // save below about this many names.
    static constexpr size_t CollationKeysFrom = size_t(1) << 18;

    // The positions of names in their stable sorted order. A comparison
    // collates both names again, and a million names take twenty million of
    // them: each name is made into a key once and the keys are sorted. The C
    // locale compares UTF-16 units (of the case folding, without regard to
    // case), whose keys are the strings themselves; its own sort keys do not
    // follow its comparison.
    template <class Name>
    std::vector<size_t> SortedOrder(const std::vector<Name> &names, const QString &(*key)(const Name &)) const
    {
        std::vector<size_t> order;
        if (FCollator.locale().language() == QLocale::C) {
            const bool folded = !CaseSensitive();
            order = keyOrder<QString>(
                names.size(), [&](size_t i) { return folded ? key(names[i]).toCaseFolded() : key(names[i]); },
                [](const QString &a, const QString &b) { return a.compare(b); });
        } else if (names.size() >= CollationKeysFrom) {
            order = keyOrder<QCollatorSortKey>(
                names.size(), [&](size_t i) { return FCollator.sortKey(key(names[i])); },
                [](const QCollatorSortKey &a, const QCollatorSortKey &b) { return a.compare(b); });
        } else {
            return comparedOrder(names, key);
        }
        // The order of the keys is taken only when the comparison itself
        // agrees with it at every step, equal names in their first order:
        // then it is the one order a stable sort with the comparison gives.
        for (size_t i = 1; i < order.size(); ++i) {
            const int c = Compare(key(names[order[i - 1]]), key(names[order[i]]));
            if (c > 0 || (c == 0 && order[i - 1] > order[i]))
                return comparedOrder(names, key);
        }
        return order;
    }

private:
    template <class Name>
    std::vector<size_t> comparedOrder(const std::vector<Name> &names, const QString &(*key)(const Name &)) const
    {
        std::vector<size_t> order(names.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return Less(key(names[a]), key(names[b])); });
        return order;
    }

    template <class Key, class Make, class Cmp>
    static std::vector<size_t> keyOrder(size_t count, Make make, Cmp cmp)
    {
        std::vector<std::pair<Key, size_t>> keys;
        keys.reserve(count);
        for (size_t i = 0; i < count; ++i)
            keys.emplace_back(make(i), i);
        std::sort(keys.begin(), keys.end(), [&](const auto &a, const auto &b) {
            const int c = cmp(a.first, b.first);
            return c < 0 || (c == 0 && a.second < b.second);
        });
        std::vector<size_t> order;
        order.reserve(count);
        for (const auto &k : keys)
            order.push_back(k.second);
        return order;
    }

    QCollator FCollator;
};

template <class T>
class TStringList {
public:
    TStringList() = default;
    virtual ~TStringList() = default;
    TStringList(const TStringList &) = delete;
    TStringList &operator=(const TStringList &) = delete;

    int Count() const { return int(FItems.size()); }
    // Room for this many entries, for a list about to be filled in bulk.
    void Reserve(int count) { FItems.reserve(size_t(count)); }
    bool IsEmpty() const { return FItems.empty(); }
    const QString &Strings(int index) const { return FItems.at(size_t(index)).Key; }

    bool CaseSensitive() const { return FCollator.CaseSensitive(); }
    // Changing the comparison of a sorted list sorts it again.
    void SetCaseSensitive(bool value)
    {
        if (value == CaseSensitive())
            return;
        FCollator.SetCaseSensitive(value);
        if (FSorted)
            SortItems();
    }
    const TNameCollator &Collator() const { return FCollator; }

    // Appends key and object (taking ownership) and returns the index. A
    // sorted list keeps its order: the entry goes after its equal keys.
    int AddData(const QString &key, std::unique_ptr<T> data)
    {
        if (!FSorted) {
            FItems.push_back(TItem{key, std::move(data)});
            return Count() - 1;
        }
        auto it = std::upper_bound(FItems.begin(), FItems.end(), key,
                                   [this](const QString &k, const TItem &item) { return FCollator.Less(k, item.Key); });
        it = FItems.insert(it, TItem{key, std::move(data)});
        return int(it - FItems.begin());
    }

    // Index of the entry that holds this very object, or -1.
    int IndexOfData(const T *data) const
    {
        for (size_t i = 0; i < FItems.size(); ++i)
            if (FItems[i].Data.get() == data)
                return int(i);
        return -1;
    }

    T *GetData(int index) const { return FItems.at(size_t(index)).Data.get(); }
    // Replaces the entry's object; the previous one is freed.
    void SetData(int index, std::unique_ptr<T> value) { FItems.at(size_t(index)).Data = std::move(value); }

    void Delete(int index) { FItems.erase(FItems.begin() + index); }
    void Clear() { FItems.clear(); }

    bool Sorted() const { return FSorted; }
    // Switching to sorted sorts the entries once (stable: equal keys keep
    // their order); switching back leaves the order as it is.
    void SetSorted(bool value)
    {
        if (value && !FSorted)
            SortItems();
        FSorted = value;
    }

    // Binary search of a sorted list: true and the index of the first entry
    // with an equal key, or false and the index where the key would go.
    bool Find(const QString &key, int &index) const
    {
        auto it = std::lower_bound(FItems.begin(), FItems.end(), key,
                                   [this](const TItem &item, const QString &k) { return FCollator.Less(item.Key, k); });
        index = int(it - FItems.begin());
        return it != FItems.end() && FCollator.Compare(it->Key, key) == 0;
    }

private:
    struct TItem {
        QString Key;
        std::unique_ptr<T> Data;
    };

    static const QString &keyOf(const TItem &item) { return item.Key; }

    void SortItems()
    {
        const std::vector<size_t> order = FCollator.SortedOrder<TItem>(FItems, &keyOf);
        std::vector<TItem> sorted;
        sorted.reserve(FItems.size());
        for (size_t i : order)
            sorted.push_back(std::move(FItems[i]));
        FItems = std::move(sorted);
    }

    std::vector<TItem> FItems;
    TNameCollator FCollator{true};
    bool FSorted = false;
};
