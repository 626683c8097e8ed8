#include "common/NError.h"

#include "common/Conversions.h"
#include "common/XMLUtils.h"

#include <QDomDocument>

namespace {

const QString AlterMsgTag = QStringLiteral("<ALTERMSG>");
const QString ExInfoTag = QStringLiteral("<EXINFO>");

// Length of the error-code prefix ("TARVO-") before the four code digits of
// a server error that is not a document.
constexpr int ServerCodePrefixLength = 6;

QString childText(const QDomElement &root, const QString &name)
{
    return FindChildElement(root, name).text();
}

} // namespace

bool TIgnoreParams::Load(const QDomElement &data)
{
    const QDomElement list = FindChildElement(data, QStringLiteral("IGNORE_PARAMS"));
    if (list.isNull())
        return false;
    for (QDomElement item = FindChildElement(list, QStringLiteral("IGNORE_PARAMS")); !item.isNull();
         item = NextSiblingElement(item))
        append(TIgnoreParam{item.attribute(QStringLiteral("CODE")), item.attribute(QStringLiteral("PARAM"))});
    return true;
}

QDomElement TIgnoreParams::AssignParam(QDomElement taskData, const QString &code)
{
    QDomDocument document = taskData.ownerDocument();
    Assert(!document.isNull(), QStringLiteral("The task document is gone"));
    QDomElement element = document.createElement(QStringLiteral("ignore_exception"));
    taskData.appendChild(element);
    element.setAttribute(QStringLiteral("id"), code);
    return element;
}

QDomElement TIgnoreParams::AssignParam(QDomElement taskData, const QString &code, const QString &param)
{
    QDomElement element = AssignParam(taskData, code);
    element.setAttribute(QStringLiteral("param"), param);
    return element;
}

void TIgnoreParams::AssignTo(QDomElement taskData, int errorCode, bool codeOnly) const
{
    bool anyCode = false;
    for (const TIgnoreParam &item : *this) {
        if (item.Code.isEmpty())
            continue;
        anyCode = true;
        if (codeOnly)
            AssignParam(taskData, item.Code);
        else
            AssignParam(taskData, item.Code, item.Param);
    }
    if (!anyCode)
        AssignParam(taskData, QString::number(errorCode));
}

ENError::ENError(const QString &source, const QString &msg, const QString &info, int code)
    : Exception(source), FCode(code), FMsg(msg), FInfo(info)
{
}

ENError::ENError(const QString &msg, const QString &info) : ENError(msg, msg, info, -1) {}

ENError::ENError(const QString &msg, int code) : ENError(msg, QString(), QString(), code)
{
    QString message;
    QString rest = msg;
    QString information;
    QString parameters;
    const qsizetype alter = msg.indexOf(AlterMsgTag);
    const bool hasAlter = alter >= 0;
    if (hasAlter) {
        message = msg.left(alter);
        rest = msg.mid(alter + AlterMsgTag.size());
    }
    const qsizetype exInfo = rest.indexOf(ExInfoTag);
    QString before = rest;
    if (exInfo >= 0) {
        before = rest.left(exInfo);
        parameters = rest.mid(exInfo + ExInfoTag.size());
    }
    if (hasAlter)
        information = before;
    else
        message = before;
    FMsg = message;
    FInfo = information;
    FParams = parameters;
}

ENError ENError::CreateFromServerResult(const QString &msg)
{
    const TXMLRoot root = LoadXMLElement(msg, false);
    if (!root.isNull()) {
        TIgnoreParams ignoreParams;
        const bool ignorable = ignoreParams.Load(root);
        int code = StrToIntDef(root.attribute(QStringLiteral("code")), 0);
        if (code == 0)
            code = -1;
        ENError error(msg, childText(root, QStringLiteral("MESSAGE")), childText(root, QStringLiteral("ALTERMSG")),
                      code);
        error.FParams = childText(root, QStringLiteral("PARAMS"));
        error.FIgnoreParams = ignoreParams;
        error.FIgnorable = ignorable;
        error.FResponseData = msg;
        return error;
    }
    const int code = StrToIntDef(msg.mid(ServerCodePrefixLength, 4), -1);
    ENError error(QStringLiteral("Произошла серверная ошибка \r") + msg, code);
    error.FIgnoreParams = TIgnoreParams();
    error.FResponseData = msg;
    return error;
}

void ENError::AddIgnoreParam(const QString &code, const QString &param)
{
    if (!FIgnoreParams)
        FIgnoreParams = TIgnoreParams();
    FIgnoreParams->append(TIgnoreParam{code, param});
}

void ENError::AssignIgnoreParams(QDomElement taskData, bool codeOnly) const
{
    if (FIgnoreParams)
        FIgnoreParams->AssignTo(taskData, FCode, codeOnly);
}
