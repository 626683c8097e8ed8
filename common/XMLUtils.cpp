#include "common/XMLUtils.h"

#include "common/Exception.h"

#include <QXmlStreamReader>

namespace {

// First element named name below root in document order, root excluded.
} // namespace

QDomElement FindDescendantElement(const QDomElement &root, const QString &name)
{
    QDomNode node = root.firstChild();
    while (!node.isNull()) {
        if (node.isElement() && node.nodeName() == name)
            return node.toElement();
        if (node.hasChildNodes()) {
            node = node.firstChild();
            continue;
        }
        while (node.nextSibling().isNull()) {
            node = node.parentNode();
            if (node.isNull() || node == root)
                return QDomElement();
        }
        node = node.nextSibling();
    }
    return QDomElement();
}


bool CheckXMLDepth(const QString &text, QString &reason, int &line, int &column)
{
    // Nesting needs a "<" per level: most texts are decided without a pass.
    if (text.count(QLatin1Char('<')) <= MaxXMLDepth)
        return true;
    QXmlStreamReader reader(text);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > MaxXMLDepth) {
            reason = QStringLiteral("elements nested more than %1 levels deep").arg(MaxXMLDepth);
            line = int(reader.lineNumber());
            column = int(reader.columnNumber());
            return false;
        }
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    return true;
}

TXMLRoot LoadXMLElement(const QString &text, bool raise)
{
    QDomDocument document;
    QString reason;
    int line = 0, column = 0;
    if (CheckXMLDepth(text, reason, line, column) && document.setContent(text, false, &reason, &line, &column)) {
        const QDomElement root = document.documentElement();
        if (!root.isNull())
            return TXMLRoot(document, root);
    }
    if (!raise)
        return TXMLRoot();
    if (reason.isEmpty())
        throw Exception(QStringLiteral("Error loading XML"));
    throw Exception(QStringLiteral("Error loading XML:\r\n") + reason);
}

QDomElement FindChildElement(const QDomElement &element, const QString &name)
{
    for (QDomNode node = element.firstChild(); !node.isNull(); node = node.nextSibling())
        if (node.isElement() && node.nodeName() == name)
            return node.toElement();
    return QDomElement();
}

QDomElement FirstChildElement(const QDomElement &element)
{
    return element.isNull() ? QDomElement() : element.firstChildElement();
}

QDomElement NextSiblingElement(const QDomElement &element)
{
    return element.isNull() ? QDomElement() : element.nextSiblingElement(element.tagName());
}

QString GetCDATAText(const QDomNode &node)
{
    QString text;
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling())
        if (child.isCDATASection())
            text += child.toCDATASection().data();
    return text;
}

QString GetChildCDATA(const QDomElement &element, const QString &name)
{
    if (element.isNull())
        return QString();
    const QDomElement child = FindDescendantElement(element, name);
    return child.isNull() ? QString() : GetCDATAText(child);
}

QString ReplaceLineBreakEntities(const QString &text, bool asCRLF)
{
    if (!text.contains(QLatin1String("&#1")))
        return text;
    QString result;
    result.reserve(text.size() + text.size() / 5);
    const QChar *s = text.constData();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (s[i] == QLatin1Char('&') && i + 4 < n && s[i + 1] == QLatin1Char('#') && s[i + 2] == QLatin1Char('1') &&
            s[i + 4] == QLatin1Char(';')) {
            if (s[i + 3] == QLatin1Char('3')) {
                i += 5;
                continue;
            }
            if (s[i + 3] == QLatin1Char('0')) {
                result += asCRLF ? QStringLiteral("\r\n") : QStringLiteral("\n");
                i += 5;
                continue;
            }
        }
        result += s[i];
        ++i;
    }
    return result;
}
