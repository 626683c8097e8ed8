#include "common/NXMLUtils.h"

#include "common/Conversions.h"

#include <QDomDocument>
#include <QXmlStreamReader>

namespace {

bool containsElement(const QString &text)
{
    QXmlStreamReader reader(text);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            return true;
    }
    return false;
}

QString elementValue(const QDomElement &element)
{
    const QDomNode first = element.firstChild();
    if (first.isNull())
        return QStringLiteral("");
    if (first.nextSibling().isNull() && (first.isText() || first.isCDATASection()))
        return first.nodeValue();
    return element.text();
}

QDomDocument liveDocument(const QDomNode &node)
{
    QDomDocument document = node.ownerDocument();
    Assert(!document.isNull(), QStringLiteral("XML node \"%1\" has no document").arg(node.nodeName()));
    return document;
}

} // namespace

TXMLRoot NewXMLRoot(const QString &name)
{
    QDomDocument document;
    document.appendChild(document.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\"")));
    const QDomElement root = document.createElement(name);
    document.appendChild(root);
    return TXMLRoot(document, root);
}

TXMLRoot LoadXMLRoot(const QString &text)
{
    QDomDocument document;
    QString reason;
    int line = 0, column = 0;
    if (!CheckXMLLimits(text, reason, line, column))
        throw EDOMParseError(QStringLiteral("%1\r\nLine: %2, column: %3").arg(reason).arg(line).arg(column));
    if (document.setContent(text, false, &reason, &line, &column)) {
        const QDomElement root = document.documentElement();
        if (!root.isNull())
            return TXMLRoot(document, root);
    } else if (containsElement(text)) {
        throw EDOMParseError(QStringLiteral("%1\r\nLine: %2, column: %3").arg(reason).arg(line).arg(column));
    }
    throw Exception(QStringLiteral("XML format error: root not found!\r\r") + text.left(100));
}

bool FindChildNode(const QDomElement &node, const QString &name, QDomElement &child)
{
    for (QDomNode n = node.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement() && n.nodeName().compare(name, Qt::CaseInsensitive) == 0) {
            child = n.toElement();
            return true;
        }
    }
    child = QDomElement();
    return false;
}

QDomElement GetChildNode(const QDomElement &node, const QString &name)
{
    QDomElement child;
    if (!FindChildNode(node, name, child))
        throw Exception(QStringLiteral("XML format error: child node with name \"%1\" not found").arg(name));
    return child;
}

void AppendCDATA(QDomNode parent, const QString &text)
{
    QDomDocument document = liveDocument(parent);
    static const QString terminator = QStringLiteral("]]>");
    qsizetype start = 0;
    for (qsizetype end = text.indexOf(terminator); end >= 0; end = text.indexOf(terminator, end + 1)) {
        // "]]" closes one section, ">" opens the next.
        parent.appendChild(document.createCDATASection(text.mid(start, end + 2 - start)));
        start = end + 2;
    }
    parent.appendChild(document.createCDATASection(text.mid(start)));
}

QDomElement AppendCDATAElement(QDomElement parent, const QString &name, const QString &text)
{
    QDomElement child = liveDocument(parent).createElement(name);
    parent.appendChild(child);
    AppendCDATA(child, text);
    return child;
}

void SetChildCDATAValue(QDomElement node, const QString &name, const QVariant &value)
{
    liveDocument(node);
    const QString text = VarToStr(value);
    QDomElement child;
    if (!FindChildNode(node, name, child)) {
        child = node.ownerDocument().createElement(name);
        node.appendChild(child);
    } else {
        const QDomNode first = child.firstChild();
        const bool single = !first.isNull() && first.nextSibling().isNull();
        if (single && first.isCDATASection() && !text.contains(QLatin1String("]]>"))) {
            first.toCDATASection().setData(text);
            return;
        }
        if (!single || first.isCDATASection()) {
            while (child.hasChildNodes())
                child.removeChild(child.firstChild());
        }
    }
    AppendCDATA(child, text);
}

QVariant GetChildCDATAValue(const QDomElement &node, const QString &name)
{
    QDomElement child;
    if (!FindChildNode(node, name, child))
        return QVariant();
    QString text = GetCDATAText(child);
    if (text.isNull())
        text = QStringLiteral("");
    return QVariant(text);
}

bool GetAttr(const QDomElement &node, const QString &name, QVariant &value)
{
    if (node.isNull() || !node.hasAttribute(name)) {
        value = QVariant();
        return false;
    }
    value = QVariant(node.attribute(name));
    return true;
}

bool GetAttrText(const QDomElement &node, const QString &name, QString &text)
{
    QVariant value;
    const bool found = GetAttr(node, name, value);
    text = value.toString();
    return found;
}

bool GetAttrNonEmpty(const QDomElement &node, const QString &name, QString &text)
{
    return GetAttrText(node, name, text) && !text.isEmpty();
}

QVariant GetAttrRequired(const QDomElement &node, const QString &name)
{
    QVariant value;
    if (!GetAttr(node, name, value))
        throw Exception(
            QStringLiteral("XMLPr: XML node \"%1\" has no attribute \"%2\"").arg(node.nodeName(), name));
    return value;
}

QVariant GetAttrDef(const QDomElement &node, const QString &name, const QVariant &defaultValue)
{
    QVariant value;
    return GetAttr(node, name, value) ? value : defaultValue;
}

bool GetChildNodeValue(const QDomElement &node, const QString &name, QVariant &value)
{
    QDomElement child;
    if (!FindChildNode(node, name, child)) {
        value = QVariant();
        return false;
    }
    value = QVariant(elementValue(child));
    return true;
}

bool GetChildNodeText(const QDomElement &node, const QString &name, QString &text)
{
    QVariant value;
    const bool found = GetChildNodeValue(node, name, value);
    text = value.toString();
    return found;
}

TXMLChildNodeEnumerator::TXMLChildNodeEnumerator(const QDomNode &first)
{
    QDomNode node = first;
    while (!node.isNull() && !node.isElement())
        node = node.nextSibling();
    FCurrentNode = node.toElement();
}

TXMLChildNodeEnumerator &TXMLChildNodeEnumerator::operator++()
{
    *this = TXMLChildNodeEnumerator(FCurrentNode.nextSibling());
    return *this;
}

TXMLChildNodeEnumerator TXMLChildNodeEnumerator::operator++(int)
{
    TXMLChildNodeEnumerator previous = *this;
    ++*this;
    return previous;
}

bool ExtractBetween(const QString &text, const QString &start, const QString &end, QString &value)
{
    value.clear();
    const qsizetype from = text.indexOf(start);
    if (from < 0)
        return false;
    const qsizetype valueStart = from + start.size();
    const qsizetype to = text.indexOf(end, valueStart);
    if (to < 0)
        return false;
    value = text.mid(valueStart, to - valueStart);
    return true;
}

QString ExtractVal(const QString &text, const QString &start, const QString &end)
{
    QString value;
    if (!ExtractBetween(text, start, end, value))
        throw Exception(QStringLiteral("XMLPr.ExtractVal:\rXML format error!"));
    return value;
}

int ExtractInt(const QString &text, const QString &start, const QString &end)
{
    return StrToInt(ExtractVal(text, start, end));
}

void ReadXMLText(const QString &text, qsizetype &pos, QString &result)
{
    static const QString cdataStart = QStringLiteral("<![CDATA[");
    static const QString cdataEnd = QStringLiteral("]]>");
    const QStringView view(text);
    const qsizetype n = text.size();
    if (pos < 0)
        pos = 0;
    while (pos < n) {
        // Plain character data is copied in runs, not one character at a time.
        qsizetype run = pos;
        while (run < n && view[run] != QLatin1Char('<') && view[run] != QLatin1Char('&'))
            ++run;
        result.append(view.sliced(pos, run - pos));
        pos = run;
        if (pos >= n)
            return;
        if (view[pos] == QLatin1Char('&')) {
            const qsizetype semi = text.indexOf(QLatin1Char(';'), pos);
            if (semi < 0)
                throw Exception(QStringLiteral("Invalid XML format"));
            AppendHTMLDecoded(view.sliced(pos, semi - pos + 1), result);
            pos = semi + 1;
            continue;
        }
        if (!view.sliced(pos).startsWith(cdataStart))
            return;
        const qsizetype close = text.indexOf(cdataEnd, pos + cdataStart.size());
        if (close < 0)
            throw Exception(QStringLiteral("Invalid XML format"));
        result.append(view.sliced(pos + cdataStart.size(), close - pos - cdataStart.size()));
        pos = close + cdataEnd.size();
    }
}

bool ExtractCDATAElement(const QString &text, const QString &name, QString &value)
{
    value.clear();
    const QString open = QLatin1Char('<') + name + QLatin1Char('>');
    const qsizetype at = text.indexOf(open + QStringLiteral("<![CDATA["));
    if (at < 0)
        return false;
    qsizetype pos = at + open.size();
    ReadXMLText(text, pos, value);
    if (!QStringView(text).sliced(pos).startsWith(QStringLiteral("</") + name + QLatin1Char('>')))
        throw Exception(QStringLiteral("Invalid XML format"));
    return true;
}

QString NormalizeLineBreaks(const QString &text)
{
    if (!text.contains(QLatin1Char('\n')))
        return text;
    QString result;
    result.reserve(text.size() + text.count(QLatin1Char('\n')));
    QChar previous;
    for (QChar c : text) {
        if (c == QLatin1Char('\n') && previous != QLatin1Char('\r'))
            result.append(QLatin1Char('\r'));
        result.append(c);
        previous = c;
    }
    return result;
}
