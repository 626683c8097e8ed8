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
    explicit TNameCollator(bool caseSensitive = false) : FCollator(QLocale::system()) { SetCaseSensitive(caseSensitive); }

    void SetCaseSensitive(bool caseSensitive)
    {
        FCollator.setCaseSensitivity(caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    }
    bool CaseSensitive() const { return FCollator.caseSensitivity() == Qt::CaseSensitive; }
    int Compare(const QString &a, const QString &b) const { return FCollator.compare(a, b); }
    bool Less(const QString &a, const QString &b) const { return Compare(a, b) < 0; }

private:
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

    void SortItems()
    {
        std::stable_sort(FItems.begin(), FItems.end(),
                         [this](const TItem &a, const TItem &b) { return FCollator.Less(a.Key, b.Key); });
    }

    std::vector<TItem> FItems;
    TNameCollator FCollator{true};
    bool FSorted = false;
};
