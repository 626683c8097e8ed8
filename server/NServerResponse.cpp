#include "server/NServerResponse.h"

#include "common/NXMLUtils.h"
#include "server/NServerEnvelope.h"
#include "ui/MsgDlg.h"

#include <QStringList>

namespace {

void collect(const QDomElement &list, QStringList &texts)
{
    for (const QDomElement &item : ChildElements(list)) {
        const QString text = item.text();
        if (!texts.contains(text))
            texts.append(text);
    }
}

QString message(const QStringList &texts)
{
    QString result;
    for (int i = 0; i < texts.size(); ++i) {
        if (texts.size() > 1)
            result += QString::number(i + 1) + QStringLiteral(". ");
        result += texts[i] + QStringLiteral("\r\n");
    }
    return result;
}

} // namespace

void ReadResponse(const QString &AText, TXMLRoot &ADoc)
{
    if (AText.isEmpty()) {
        ADoc = TXMLRoot(QDomDocument(), QDomElement());
        return;
    }
    ADoc = LoadXMLRoot(AText);
    QDomElement element = ADoc;
    if (element.tagName() == QLatin1String("TASK"))
        element = element.firstChildElement();
    QStringList warnings, hints;
    for (; !element.isNull(); element = element.nextSiblingElement()) {
        QList<QDomElement> lists;
        for (const QDomElement &child : ChildElements(element)) {
            if (child.tagName().compare(QLatin1String("WARNINGS"), Qt::CaseInsensitive) == 0) {
                collect(child, warnings);
                lists.append(child);
            } else if (child.tagName().compare(QLatin1String("HINTS"), Qt::CaseInsensitive) == 0) {
                collect(child, hints);
                lists.append(child);
            }
        }
        for (QDomElement &list : lists)
            element.removeChild(list);
    }
    if (!warnings.isEmpty())
        TMsgDlg::ShowWarning(message(warnings), Btn(mbOK));
    if (!hints.isEmpty())
        TMsgDlg::ShowInformation(message(hints), Btn(mbOK));
}

void ReadResponse(const QString &AText, QString &AXML)
{
    TXMLRoot doc;
    ReadResponse(AText, doc);
    AXML = doc.isNull() ? QString() : ElementXML(doc);
}
