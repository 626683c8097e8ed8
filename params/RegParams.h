#pragma once
// A store of named, typed parameters kept in memory and mirrored in one
// registry section. A subclass declares every parameter with its default in
// DefineParams; each change made through SetValue is written to the registry
// at once, unless the value is the same as the stored one, in which case
// nothing happens at all.
//
// A parameter's type is fixed by the first value it gets (integer, Boolean or
// string); later values are converted to it when written and must be
// convertible. Listeners are plain callbacks, identified by a key of the
// caller's choice (usually the listening object) so they can be removed again.
#include "params/QvRegistry.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <memory>
#include <vector>

enum TParamMode { mdNormal, mdSetDefault };
enum TParamType { tpInteger, tpBool, tpString, tpInt64 };
// Where a parameter's value came from: its default, the section, or the
// machine-wide section read where the section has no value.
enum class TParamSource { Default, User, Machine };

using TClientParamsListener = std::function<void()>;
using TListenerKey = const void *;

struct TParamData {
    struct Listener {
        TListenerKey Key;
        TClientParamsListener Proc;
    };
    QVariant value;
    TParamType vType = tpInteger;
    TParamSource source = TParamSource::Default;
    std::vector<Listener> listeners;
};

class TParams {
public:
    // Section "Params" below the program's registry root.
    TParams();
    virtual ~TParams();
    TParams(const TParams &) = delete;
    TParams &operator=(const TParams &) = delete;

    // Back to the defaults without writing, then every parameter read from the
    // registry (the section is created when missing); one that the section
    // lacks is read from the machine section, when there is one. A value of
    // the wrong kind in the registry raises and replaces none of the values
    // read.
    virtual void Load();

    // Raises Exception "Параметр %s не найден" for an unknown name.
    QVariant GetValue(const QString &Name) const;
    void SetValue(const QString &Name, const QVariant &Value);
    int IndexOfParam(const QString &Name) const;
    TParamType ParamType(const QString &Name) const;
    // Where the value came from; a value set since Load is the section's.
    TParamSource Source(const QString &Name) const;
    int Count() const { return static_cast<int>(FValueList.size()); }

    // A key that is already registered for the parameter is not added twice.
    void addListener(const QString &paramName, TListenerKey key, TClientParamsListener listener);
    void removeListener(const QString &paramName, TListenerKey key);

    // Declares or sets back every parameter to its default without writing.
    void Reset();

    TParamMode Mode() const { return FMode; }
    // mdSetDefault: later changes stay in memory, the registry is not written.
    void SetMode(TParamMode value) { FMode = value; }
    QString CurrentSection() const { return FReg->Section(); }
    void SetCurrentSection(const QString &value) { FReg->SetSection(value); }
    TQvRegistry &Registry() { return *FReg; }
    // The machine section, or null when the store has none.
    TQvRegistry *MachineRegistry() { return FMachineReg.get(); }

    // The value as the parameter's type holds it; raises EVariantError when
    // the value cannot be converted.
    static QVariant ConvertTo(const QVariant &Value, TParamType type);
    // Equality across numeric and text forms ("7" is the same as 7).
    static bool SameValue(const QVariant &a, const QVariant &b);

protected:
    virtual void DefineParams() = 0;
    // Values the section lacks are read from this section of the machine
    // hive, which is never written.
    void SetMachineSection(const QString &root, const QString &section);

    TParamMode FMode = mdNormal;
    std::unique_ptr<TQvRegistry> FReg;
    std::unique_ptr<TQvRegistry> FMachineReg;

private:
    struct Entry {
        QString Name;
        std::unique_ptr<TParamData> Data;
    };
    // Position of Name, or where it would be inserted; found tells which.
    int find(const QString &Name, bool &found) const;
    TParamData &data(const QString &Name) const;
    void writeParam(const QString &Name, const TParamData &param);
    static std::optional<QVariant> readParam(TQvRegistry &reg, const QString &Name, TParamType type);

    std::vector<Entry> FValueList; // sorted by name, case-insensitive
};
