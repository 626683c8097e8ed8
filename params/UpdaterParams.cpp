#include "params/UpdaterParams.h"

#include <QFile>

#include "base/Exception.h"
#include "common/Log.h"
#include "common/MemIniFile.h"
#include "common/NXMLUtils.h"
#include "common/VarsInit.h"
#include "params/UpdaterKeys.h"

namespace {

const QString UpdateKindName = QStringLiteral("UpdateKind");
const QString ServerUpdateKindName = QStringLiteral("ServerUpdateKind");
const QString CheckUpdateName = QStringLiteral("CheckUpdate");
const QString PathName = QStringLiteral("Path");
const QString ExPathesName = QStringLiteral("ExPathes");

std::unique_ptr<TUpdaterParams> g_updaterParams;

struct TDefaultResource {
    const char *Name;
    const char *Caption;
    const char *Required;
    QStringList Masks;
};

QString indent(int level)
{
    return QString(level * 2, QLatin1Char(' '));
}

QString attr(const QString &name, const QString &value)
{
    return QStringLiteral(" %1=\"%2\"").arg(name, value.toHtmlEscaped());
}

} // namespace

QString DefaultResourceList()
{
    const TDefaultResource resources[] = {
        {"INI", "Конфигурация подключения", "0", {QStringLiteral("*.INI")}},
        {"UPDATER", "Обновление клиентской части", "1", {QStringLiteral("UPDATER.EXE")}},
        {"CLIENT", "Клиентское приложение", "1",
         {Vars().ClientExeName.toUpper(), QStringLiteral("*.OCX"), QStringLiteral("KILLCACHE.BAT"),
          QStringLiteral("*.BPL")}},
    };
    // One line; the blanks stand where the line breaks and indentation of a
    // pretty-printed document would be.
    QString text = QStringLiteral("<RESOURCELIST") + attr(QStringLiteral("CAPTION"), QStringLiteral("Список ресурсов"))
        + QLatin1Char('>');
    text += indent(1) + QStringLiteral("<RESOURCE>");
    for (const TDefaultResource &resource : resources) {
        text += indent(2) + QStringLiteral("<RESOURCE") + attr(QStringLiteral("NAME"), QString::fromUtf8(resource.Name))
            + attr(QStringLiteral("CAPTION"), QString::fromUtf8(resource.Caption))
            + attr(QStringLiteral("REQUIRED"), QString::fromUtf8(resource.Required)) + QLatin1Char('>');
        text += indent(3) + QStringLiteral("<ITEM>");
        for (const QString &mask : resource.Masks)
            text += indent(4) + QStringLiteral("<ITEM") + attr(QStringLiteral("PATH"), mask) + QStringLiteral("/>");
        text += indent(3) + QStringLiteral("</ITEM>");
        text += indent(2) + QStringLiteral("</RESOURCE>");
    }
    text += indent(1) + QStringLiteral("</RESOURCE> ");
    text += QStringLiteral("</RESOURCELIST>");
    return text;
}

const QList<TUpdaterValue> &UpdaterValues()
{
    static const QList<TUpdaterValue> values = {
        {UpdateKindName, tpInteger, 3}, {ServerUpdateKindName, tpInteger, 1}, {CheckUpdateName, tpInteger, 1},
        {PathName, tpString, QString()}, {ExPathesName, tpString, QString()},
    };
    return values;
}

TUpdaterParams::TUpdaterParams() : FResData(DefaultResourceList())
{
    FReg->SetSection(UpdaterSectionName());
    SetMachineSection(MachineRegistryRoot(Vars().RegName), UpdaterSectionName());
}

void TUpdaterParams::Init()
{
    auto params = std::make_unique<TUpdaterParams>();
    params->Load();
    g_updaterParams = std::move(params);
}

void TUpdaterParams::LogSources()
{
    for (const QString &line : SourceLines())
        Log(line);
}

QStringList TUpdaterParams::SourceLines()
{
    const QString machineFile = QFile::exists(FMachineReg->FileName()) ? FMachineReg->FileName()
                                                                       : FMachineReg->FileName() + QStringLiteral(", not there");
    QStringList lines;
    lines << QStringLiteral("Settings read from %1 (%2), then %3 (%4)")
                 .arg(FReg->KeyName(), FReg->FileName(), FMachineReg->KeyName(), machineFile);
    QStringList values;
    for (const TUpdaterValue &value : UpdaterValues()) {
        const TParamSource source = Source(value.Name);
        const QString from = source == TParamSource::User      ? QStringLiteral("user")
                             : source == TParamSource::Machine ? QStringLiteral("machine")
                                                               : QStringLiteral("default");
        values << QStringLiteral("%1=\"%2\" (%3)").arg(value.Name, GetValue(value.Name).toString(), from);
    }
    lines << QStringLiteral("Settings: ") + values.join(QStringLiteral(", "));
    return lines;
}

void TUpdaterParams::Free()
{
    g_updaterParams.reset();
}

bool TUpdaterParams::Assigned()
{
    return g_updaterParams != nullptr;
}

TUpdaterParams &UpdaterParams()
{
    Assert(g_updaterParams != nullptr, QStringLiteral("UpdaterParams is used before TUpdaterParams::Init"));
    return *g_updaterParams;
}

void TUpdaterParams::DefineParams()
{
    for (const TUpdaterValue &value : UpdaterValues())
        SetValue(value.Name, value.Default);
}

int TUpdaterParams::Get_UpdateKind() const
{
    return ConvertTo(GetValue(UpdateKindName), tpInteger).toInt();
}

void TUpdaterParams::Set_UpdateKind(int value)
{
    SetValue(UpdateKindName, value);
}

int TUpdaterParams::UpdateKind() const
{
    const int stored = Get_UpdateKind();
    if (FTakedServer && stored == ukAsServerSays)
        return ServerUpdateKind();
    return stored;
}

int TUpdaterParams::ServerUpdateKind() const
{
    return ConvertTo(GetValue(ServerUpdateKindName), tpInteger).toInt();
}

void TUpdaterParams::SetServerUpdateKind(int value)
{
    SetValue(ServerUpdateKindName, value);
}

int TUpdaterParams::CheckUpdate() const
{
    return ConvertTo(GetValue(CheckUpdateName), tpInteger).toInt();
}

void TUpdaterParams::SetCheckUpdate(int value)
{
    SetValue(CheckUpdateName, value);
}

QString TUpdaterParams::Path() const
{
    return ConvertTo(GetValue(PathName), tpString).toString();
}

void TUpdaterParams::SetPath(const QString &value)
{
    SetValue(PathName, value);
}

QString TUpdaterParams::ExPathes() const
{
    return ConvertTo(GetValue(ExPathesName), tpString).toString();
}

void TUpdaterParams::SetExPathes(const QString &value)
{
    SetValue(ExPathesName, value);
}

TXMLRoot TUpdaterParams::GetResData() const
{
    return LoadXMLRoot(FResData);
}

QStringList TUpdaterParams::GetResNames(const QDomElement &AData, bool ARequiredOnly)
{
    QStringList names;
    QDomElement container;
    if (AData.isNull() || !FindChildNode(AData, QStringLiteral("RESOURCE"), container))
        return names;
    for (const QDomElement &resource : ChildElements(container)) {
        if (resource.tagName().compare(QLatin1String("RESOURCE"), Qt::CaseInsensitive) != 0)
            continue;
        QString required;
        if (ARequiredOnly && !(GetAttrText(resource, QStringLiteral("REQUIRED"), required) && required == QLatin1String("1")))
            continue;
        names << GetAttrRequired(resource, QStringLiteral("NAME")).toString();
    }
    return names;
}

std::unique_ptr<TMemIniFile> TUpdaterParams::CreateConnectionIniFile() const
{
    auto ini = std::make_unique<TMemIniFile>(Vars().IniFileName);
    TMemIniFile server;
    server.SetText(FConnectionIni);
    for (const QString &section : server.ReadSections())
        for (const QString &key : server.ReadSection(section))
            ini->WriteString(section, key, server.ReadString(section, key, QString()));
    return ini;
}
