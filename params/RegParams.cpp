/*
 * Keeps named parameters in a list sorted by name and mirrors their changes in the registry.
 * SetValue looks a name up, compares the new value with the stored one, checks that it converts,
 * runs the listeners and then writes; an unknown name becomes a new parameter. FMode decides
 * whether changes are written, and Reset switches it while DefineParams runs. Load builds on
 * Reset: it gathers values from the section, then from the machine section, and stores them only
 * once all have been read.
 */
#include "params/RegParams.h"

#include "base/Exception.h"
#include "common/Conversions.h"
#include "common/VarsInit.h"

#include <QMetaType>
#include <algorithm>
#include <limits>

namespace {

// Bool is not counted as integral; the conversions and SameValue treat it separately.
bool isIntegral(int id)
{
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool isNumeric(int id)
{
    return isIntegral(id) || id == QMetaType::Double || id == QMetaType::Float;
}

bool isText(int id)
{
    return id == QMetaType::QString;
}

// The declared type of a new parameter, from the type of its first value.
TParamType classify(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return tpInteger;
    case QMetaType::Long:
    case QMetaType::ULong:
        // The size of long depends on the platform: where it is 4 bytes the value fits an integer
        // parameter, and where it is 8 bytes it falls through and is refused like other 64-bit
        // types.
        if (sizeof(long) <= sizeof(int))
            return tpInteger;
        [[fallthrough]];
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        throw Exception(QStringLiteral("Параметр int64 пока не обрабатывается"));
    case QMetaType::QString:
        return tpString;
    case QMetaType::Bool:
        return tpBool;
    // Floating-point values end here too, so a parameter cannot be declared with a double,
    // although an existing integer parameter accepts one.
    default:
        throw Exception(QStringLiteral("Неверный тип параметра"));
    }
}

QString typeName(TParamType type)
{
    switch (type) {
    case tpInteger:
        return QStringLiteral("Integer");
    case tpBool:
        return QStringLiteral("Boolean");
    case tpString:
        return QStringLiteral("String");
    case tpInt64:
        break;
    }
    return QStringLiteral("Int64");
}

[[noreturn]] void castError(const QVariant &value, TParamType type)
{
    // An invalid variant has no type name of its own, so the message calls it "Empty".
    const char *from = value.isValid() ? value.typeName() : "Empty";
    throw EVariantError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                            .arg(QString::fromLatin1(from), typeName(type)));
}

int toInteger(const QVariant &value)
{
    const int id = value.typeId();
    if (id == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    // The range is not checked for integral types: 4294967295 becomes -1 and 4294967296 becomes 0.
    // Only floating-point values reach the range test below.
    if (isIntegral(id)) // DWORD semantics: wider values keep their low 32 bits
        return static_cast<int>(static_cast<quint32>(value.toULongLong()));
    bool ok = false;
    double number = 0;
    if (isNumeric(id)) {
        number = value.toDouble(&ok);
    } else if (isText(id)) {
        int whole = 0;
        if (TryStrToInt(value.toString(), whole))
            return whole;
    }
    // The range test is written as a negated "inside" check so that NaN, for which every
    // comparison is false, is refused as well. Text that is not an integer arrives with ok still
    // false and is refused too. A double such as 2.6 passes and is rounded to 3.
    if (!ok || !(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()))
        castError(value, tpInteger);
    return qRound(number);
}

bool toBool(const QVariant &value)
{
    const int id = value.typeId();
    if (id == QMetaType::Bool)
        return value.toBool();
    // Any non-zero number counts as true, so 0.5 gives true here although toInteger might round
    // such a value to 0.
    if (isNumeric(id))
        return value.toDouble() != 0;
    bool flag = false;
    if (isText(id) && TryStrToBool(value.toString(), flag))
        return flag;
    castError(value, tpBool);
}

QString toText(const QVariant &value)
{
    const int id = value.typeId();
    if (id == QMetaType::Bool)
        return BoolToStr(value.toBool());
    if (isText(id) || isNumeric(id))
        return value.toString();
    castError(value, tpString);
}

} // namespace

TParams::TParams() : FReg(std::make_unique<TQvRegistry>())
{
    // The root is copied now, so a later change of the program's registry root does not reach this
    // store.
    FReg->SetRootSection(Vars().RegistryRoot);
    FReg->SetSection(QStringLiteral("Params"));
}

TParams::~TParams() = default;

QVariant TParams::ConvertTo(const QVariant &Value, TParamType type)
{
    switch (type) {
    case tpInteger:
        return toInteger(Value);
    case tpBool:
        return toBool(Value);
    case tpString:
        return toText(Value);
    case tpInt64:
        break;
    }
    throw Exception(QStringLiteral("Параметр int64 пока не обрабатывается"));
}

bool TParams::SameValue(const QVariant &a, const QVariant &b)
{
    // Two invalid values are equal; an invalid and a valid one differ.
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    const int ida = a.typeId();
    const int idb = b.typeId();
    // Two texts are compared exactly, including letter case, so "7" and "07" differ even though
    // each equals the number 7.
    if (isText(ida) && isText(idb))
        return a.toString() == b.toString();
    // Booleans compare with numbers as 0 and 1; texts with numbers by their value.
    const auto number = [](const QVariant &v, bool &ok) {
        if (v.typeId() == QMetaType::Bool) {
            ok = true;
            return v.toBool() ? 1.0 : 0.0;
        }
        if (isText(v.typeId()))
            return v.toString().trimmed().toDouble(&ok);
        ok = isNumeric(v.typeId());
        return ok ? v.toDouble() : 0.0;
    };
    // Integers are compared as 64-bit integers because a double cannot tell all of them apart:
    // 9007199254740993 would become equal to 9007199254740992.
    if (isIntegral(ida) && isIntegral(idb))
        return a.toLongLong() == b.toLongLong();
    bool oka = false;
    bool okb = false;
    const double na = number(a, oka);
    const double nb = number(b, okb);
    if (oka && okb)
        return na == nb;
    return a == b;
}

int TParams::find(const QString &Name, bool &found) const
{
    // Binary search, which depends on the list staying sorted with this same case-insensitive
    // comparison. With "Alpha" and "Gamma" stored, "beta" gives index 1 and found false, and
    // inserting there keeps the order.
    const auto it = std::lower_bound(FValueList.begin(), FValueList.end(), Name,
                                     [](const Entry &e, const QString &name) {
                                         return e.Name.compare(name, Qt::CaseInsensitive) < 0;
                                     });
    found = it != FValueList.end() && it->Name.compare(Name, Qt::CaseInsensitive) == 0;
    return static_cast<int>(it - FValueList.begin());
}

int TParams::IndexOfParam(const QString &Name) const
{
    bool found = false;
    const int index = find(Name, found);
    if (!found)
        throw Exception(QStringLiteral("Параметр %1 не найден").arg(Name));
    return index;
}

// The reference stays valid when parameters are added later, because each entry owns its data on
// the heap and only the pointer moves. The method is const, yet callers may change the data
// through it.
TParamData &TParams::data(const QString &Name) const
{
    return *FValueList[static_cast<size_t>(IndexOfParam(Name))].Data;
}

QVariant TParams::GetValue(const QString &Name) const
{
    return data(Name).value;
}

TParamType TParams::ParamType(const QString &Name) const
{
    return data(Name).vType;
}

TParamSource TParams::Source(const QString &Name) const
{
    return data(Name).source;
}

void TParams::SetMachineSection(const QString &root, const QString &section)
{
    FMachineReg = std::make_unique<TQvRegistry>(section);
    FMachineReg->SetTypeSection(tHKEY_LOCAL_MACHINE);
    FMachineReg->SetTypeAccess(tKEY_READ);
    FMachineReg->SetRootSection(root);
}

void TParams::SetValue(const QString &Name, const QVariant &Value)
{
    bool found = false;
    const int index = find(Name, found);
    if (found) {
        TParamData &param = *FValueList[static_cast<size_t>(index)].Data;
        // An equal value stops here, so the source stays as it was, no listener runs and nothing
        // is written.
        if (SameValue(param.value, Value))
            return;
        // Checked before anything changes, so a value that cannot be written
        // leaves the store as it was.
        ConvertTo(Value, param.vType);
        // Stores the value as given, not converted: after setting the text "8" on an integer
        // parameter, GetValue returns that text while the registry receives the integer 8.
        param.value = Value;
        param.source = FMode == mdNormal ? TParamSource::User : TParamSource::Default;
        // A listener may add or remove listeners; the ones present now run.
        const std::vector<TParamData::Listener> listeners = param.listeners;
        for (const TParamData::Listener &listener : listeners)
            listener.Proc();
        // Mode and data are looked up again because a listener may have called SetValue itself;
        // the registry then gets the newest value, not the one from before the callbacks.
        if (FMode == mdNormal)
            writeParam(Name, data(Name));
        return;
    }
    auto param = std::make_unique<TParamData>();
    param->vType = classify(Value);
    param->value = Value;
    // Taken before the pointer is moved into the list; the move leaves the object at the same
    // address, so the reference can still be used for writing.
    const TParamData &added = *param;
    FValueList.insert(FValueList.begin() + index, Entry{Name, std::move(param)});
    if (FMode == mdNormal)
        writeParam(Name, added);
}

void TParams::writeParam(const QString &Name, const TParamData &param)
{
    // The declared type, not the type of the held value, decides how the value is stored. Int64
    // already raises in this conversion, so its case below has nothing to write.
    const QVariant value = ConvertTo(param.value, param.vType);
    switch (param.vType) {
    case tpInteger:
        FReg->WriteInteger(Name, value.toInt());
        break;
    case tpBool:
        FReg->WriteBool(Name, value.toBool());
        break;
    case tpString:
        FReg->WriteString(Name, value.toString());
        break;
    case tpInt64:
        break;
    }
}

void TParams::addListener(const QString &paramName, TListenerKey key, TClientParamsListener listener)
{
    TParamData &param = data(paramName);
    // The first callback registered under a key is kept and a later one is dropped; to replace it,
    // remove the key first. The same key may be used for other parameters.
    for (const TParamData::Listener &existing : param.listeners)
        if (existing.Key == key)
            return;
    param.listeners.push_back({key, std::move(listener)});
}

void TParams::removeListener(const QString &paramName, TListenerKey key)
{
    std::vector<TParamData::Listener> &listeners = data(paramName).listeners;
    // A key that is not registered changes nothing, but an unknown parameter name raises in
    // data().
    listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                   [key](const TParamData::Listener &l) { return l.Key == key; }),
                    listeners.end());
}

void TParams::Reset()
{
    const TParamMode previous = FMode;
    // In this mode SetValue neither writes to the registry nor marks values as the user's. The
    // earlier mode is restored on both ways out; otherwise an error in DefineParams would leave
    // later changes unsaved.
    FMode = mdSetDefault;
    try {
        DefineParams();
    } catch (...) {
        FMode = previous;
        throw;
    }
    FMode = previous;
}

// The parameter's value in the open key of reg, when it has one.
std::optional<QVariant> TParams::readParam(TQvRegistry &reg, const QString &Name, TParamType type)
{
    // The caller must have opened reg, since the accessor is used directly here. A missing value
    // gives nullopt instead of raising, which lets Load fall back.
    platform::TRegistry &r = reg.Reg();
    if (type == tpInt64 || !r.ValueExists(Name))
        return std::nullopt;
    switch (type) {
    case tpInteger:
        return r.ReadInteger(Name);
    case tpBool:
        return r.ReadBool(Name);
    default:
        return r.ReadString(Name);
    }
}

void TParams::Load()
{
    // Declares the parameters before the list is measured below and restores the defaults that
    // missing values fall back to.
    Reset();
    // Everything is read first, so that a value of the wrong kind in the
    // registry replaces none of the stored ones.
    struct TRead {
        QVariant value;
        TParamSource source = TParamSource::Default;
    };
    std::vector<TRead> read(FValueList.size());
    FReg->Open();
    bool missing = false;
    for (size_t i = 0; i < FValueList.size(); ++i) {
        const TParamData &declared = *FValueList[i].Data;
        const auto value = readParam(*FReg, FValueList[i].Name, declared.vType);
        // A default is converted to the declared type, so it has the same form as a value read
        // from the registry. Int64 keeps its value as it is because ConvertTo would raise.
        read[i].value = value ? *value : declared.vType == tpInt64 ? declared.value : ConvertTo(declared.value, declared.vType);
        read[i].source = value ? TParamSource::User : TParamSource::Default;
        missing = missing || !value;
    }
    // The machine section is opened only if the user's section lacked something, and its absence
    // is no error: the defaults then stay.
    if (missing && FMachineReg && FMachineReg->OpenExisting()) {
        for (size_t i = 0; i < FValueList.size(); ++i) {
            // A value found in the user's section wins over the machine's.
            if (read[i].source != TParamSource::Default)
                continue;
            if (const auto value = readParam(*FMachineReg, FValueList[i].Name, FValueList[i].Data->vType))
                read[i] = {*value, TParamSource::Machine};
        }
        FMachineReg->Close();
    }
    for (size_t i = 0; i < FValueList.size(); ++i) {
        // Assigned directly instead of through SetValue, so this step runs no listeners and writes
        // nothing back.
        FValueList[i].Data->value = read[i].value;
        FValueList[i].Data->source = read[i].source;
    }
}
