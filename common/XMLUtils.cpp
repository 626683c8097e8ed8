/*
 * Loads XML text into a DOM and finds elements and CDATA text in it. Loading puts the text through
 * two limit checks, attributes before depth, and only then hands it to the DOM parser. The lookups
 * either walk a whole subtree in document order or look at direct children alone, and report a
 * missing element as a null one. Line-break entities are replaced on plain text, without the DOM.
 * The functions share no state.
 */
#include "common/XMLUtils.h"

#include "base/Exception.h"

#include <QXmlStreamReader>

namespace {

// The 1-based line and column of the character at index pos.
void placeOf(const QString &text, qsizetype pos, int &line, int &column)
{
    const QStringView before = QStringView(text).left(pos);
    line = int(before.count(QLatin1Char('\n'))) + 1;
    column = int(pos - before.lastIndexOf(QLatin1Char('\n')));
}

// Index just past the first terminator at or after from; the text's end
// when there is none.
qsizetype pastNext(const QString &text, qsizetype from, QLatin1StringView terminator)
{
    const qsizetype at = text.indexOf(terminator, from);
    return at < 0 ? text.size() : at + terminator.size();
}

// The attributes of the start tag at "<" index start: the "=" signs outside
// quoted values up to the tag's end, which is returned in end.
int tagAttributeCount(const QString &text, qsizetype start, qsizetype &end)
{
    int count = 0;
    // A non-null quote means the scan is inside a value, where "=", "<" and ">" are data: <a
    // b="x=1>2" c='3'> counts 2.
    QChar quote;
    qsizetype i = start + 1;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('=')) {
            ++count;
        } else if (c == QLatin1Char('>') || c == QLatin1Char('<')) {
            // A "<" ends the tag as well, so an unclosed tag does not swallow the next one. end
            // stays on that character, where the caller's search finds it again.
            break;
        }
    }
    end = i;
    return count;
}

// The node after node in document order, as long as it lies below root;
// null past root's last descendant.
QDomNode nextBelow(QDomNode node, const QDomElement &root)
{
    // Children come first, then the next sibling, then the sibling of the nearest ancestor that
    // has one. The climb stops at root, so nodes beside root are not visited. It is a loop, not a
    // recursion, so deep trees cost no stack.
    if (node.hasChildNodes())
        return node.firstChild();
    while (node.nextSibling().isNull()) {
        node = node.parentNode();
        if (node.isNull() || node == root)
            return QDomNode();
    }
    return node.nextSibling();
}

} // namespace

QDomElement FindDescendantElement(const QDomElement &root, const QString &name)
{
    // The walk starts at the first child, so root itself is not a candidate even when its name
    // matches.
    for (QDomNode node = root.firstChild(); !node.isNull(); node = nextBelow(node, root))
        if (node.isElement() && node.nodeName() == name)
            return node.toElement();
    return QDomElement();
}

QList<QDomElement> FindDescendantElements(const QDomElement &root, const QString &name)
{
    QList<QDomElement> found;
    for (QDomNode node = root.firstChild(); !node.isNull(); node = nextBelow(node, root))
        if (node.isElement() && node.nodeName() == name)
            found << node.toElement();
    return found;
}


bool CheckXMLDepth(const QString &text, QString &reason, int &line, int &column)
{
    // Nesting needs a "<" per level: most texts are decided without a pass.
    if (text.count(QLatin1Char('<')) <= MaxXMLDepth)
        return true;
    QXmlStreamReader reader(text);
    int depth = 0;
    // A syntax error also makes atEnd true, so malformed text leaves the loop and passes.
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // depth counts the open elements and rises only on a start tag, so 1000 nested levels pass
        // and the 1001st fails.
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

bool CheckXMLAttributes(const QString &text, QString &reason, int &line, int &column)
{
    // Every attribute needs an "=": most texts are decided without a scan.
    if (text.count(QLatin1Char('=')) <= MaxXMLAttributes)
        return true;
    qsizetype i = text.indexOf(QLatin1Char('<'));
    // i stands on a "<" at each turn; one that is the last character of the text ends the scan.
    while (i >= 0 && i + 1 < text.size()) {
        const QStringView rest = QStringView(text).mid(i);
        qsizetype end = i + 1;
        if (rest.startsWith(QLatin1StringView("<!--"))) {
            // Comments and CDATA sections are tested before the general "<!" case, which would
            // match them too and stop at the first ">" inside them, so that their content would be
            // scanned as tags.
            end = pastNext(text, i + 4, QLatin1StringView("-->"));
        } else if (rest.startsWith(QLatin1StringView("<![CDATA["))) {
            end = pastNext(text, i + 9, QLatin1StringView("]]>"));
        } else if (rest.startsWith(QLatin1StringView("<?"))) {
            end = pastNext(text, i + 2, QLatin1StringView("?>"));
        } else if (rest.startsWith(QLatin1StringView("<!")) || rest.startsWith(QLatin1StringView("</"))) {
            end = pastNext(text, i + 2, QLatin1StringView(">"));
        } else if (tagAttributeCount(text, i, end) > MaxXMLAttributes) {
            reason = QStringLiteral("an element with more than %1 attributes").arg(MaxXMLAttributes);
            placeOf(text, i, line, column);
            return false;
        }
        // Each branch sets end beyond i, so the scan moves forward on every turn.
        i = text.indexOf(QLatin1Char('<'), end);
    }
    return true;
}

bool CheckXMLLimits(const QString &text, QString &reason, int &line, int &column)
{
    // The depth check runs Qt's stream reader, which is itself slow on elements with very many
    // attributes, so the attribute check has to come first.
    return CheckXMLAttributes(text, reason, line, column) && CheckXMLDepth(text, reason, line, column);
}

TXMLRoot LoadXMLElement(const QString &text, bool raise)
{
    QDomDocument document;
    QString reason;
    int line = 0, column = 0;
    // When a limit check fails, the parser is not called, and reason holds the check's text in
    // place of the parser's.
    if (CheckXMLLimits(text, reason, line, column) && document.setContent(text, false, &reason, &line, &column)) {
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
    // Siblings of other names are skipped: from the first of a, b, a this gives the second a.
    return element.isNull() ? QDomElement() : element.nextSiblingElement(element.tagName());
}

QString GetCDATAText(const QDomNode &node)
{
    QString text;
    // Sections are joined without a separator and plain text between them is ignored.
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
    // An absent element and one without CDATA both give an empty text, so the result does not tell
    // them apart.
    return child.isNull() ? QString() : GetCDATAText(child);
}

QString ReplaceLineBreakEntities(const QString &text, bool asCRLF)
{
    // This is the common start of both references. Others such as "&#169;" pass this test too and
    // are copied unchanged below.
    if (!text.contains(QLatin1String("&#1")))
        return text;
    QString result;
    result.reserve(text.size() + text.size() / 5);
    const QChar *s = text.constData();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // Both references are five characters long, and i + 4 < n keeps the last access in range.
        // With asCRLF, "a&#13;&#10;b" becomes a, CR, LF, b: the first reference is dropped and the
        // second writes the pair, so CR is not doubled.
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
