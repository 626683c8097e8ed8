#include "server/NServerEnvelopeXML.h"

#include <QDomNamedNodeMap>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// The attribute lists of the request tables, joined in one order that keeps
// each list's own: the session's requests, the data provider's fetch, the
// update actions, their file and resource entries, the ignore entries of a
// repeated request and the client's own error documents.
constexpr std::array Listed = {
    "ref_name", "action",
    "LOGIN", "PASSWORD", "NEW_PASSWORD", "KEYPHRASE", "SIGNEDPHRASE", "CERTSN", "CERTISSUERSN", "CERTIFICATE",
    "BUDGET_ID", "CURDATE", "SESSION_ID", "signFormat", "cert",
    "providerName", "paramNames", "paramValues", "fields", "indexFieldNames", "indexFieldValues", "headFields",
    "maxRows", "dataVersion",
    "file_name", "max_size", "offset",
    "NAME", "SIZE", "TIME", "CRC",
    "id", "param", "code",
};
constexpr std::array Trailing = {"timeout", "TRUST_CODE", "zip_result"};
constexpr int Unlisted = int(Listed.size());

int indexIn(const auto &names, const QString &name)
{
    const auto it = std::find_if(names.begin(), names.end(), [&name](const char *n) { return name == QLatin1String(n); });
    return it == names.end() ? -1 : int(it - names.begin());
}

// The entity of a character that text or an attribute value cannot hold as
// it stands; null for any other.
const char *entityOf(char16_t c, bool attribute)
{
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return attribute ? "&quot;" : nullptr;
    case '\t': return attribute ? "&#9;" : nullptr;
    case '\n': return attribute ? "&#10;" : nullptr;
    case '\r': return "&#13;";
    default: return nullptr;
    }
}

void appendEscaped(QString &out, QStringView text, bool attribute)
{
    // Runs of plain characters in one append each.
    qsizetype plain = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (const char *entity = entityOf(text[i].unicode(), attribute)) {
            out.append(text.sliced(plain, i - plain));
            out.append(QLatin1String(entity));
            plain = i + 1;
        }
    }
    out.append(text.sliced(plain));
}

void appendAttribute(QString &out, QStringView name, QStringView value)
{
    // The one attribute that the protocol writes with blanks around "=".
    if (name == u"offset") {
        out.append(QLatin1String(" offset = \""));
    } else {
        out.append(QLatin1Char(' '));
        out.append(name);
        out.append(QLatin1String("=\""));
    }
    appendEscaped(out, value, true);
    out.append(QLatin1Char('"'));
}

// The attribute nodes of element in protocol order.
std::vector<QDomAttr> orderedAttributes(const QDomElement &element)
{
    const QDomNamedNodeMap map = element.attributes();
    std::vector<std::pair<int, QDomAttr>> ranked;
    ranked.reserve(size_t(map.count()));
    for (int i = 0; i < map.count(); ++i) {
        const QDomAttr attr = map.item(i).toAttr();
        ranked.emplace_back(ProtocolAttributeRank(attr.name()), attr);
    }
    std::sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first < b.first : a.second.name() < b.second.name();
    });
    std::vector<QDomAttr> attributes;
    attributes.reserve(ranked.size());
    for (auto &[rank, attr] : ranked)
        attributes.push_back(attr);
    return attributes;
}

// Whether ElementXML would write the attributes in the order given.
[[maybe_unused]] bool inProtocolOrder(std::initializer_list<std::pair<QStringView, QStringView>> attributes)
{
    return std::is_sorted(attributes.begin(), attributes.end(), [](const auto &a, const auto &b) {
        const int ra = ProtocolAttributeRank(a.first.toString()), rb = ProtocolAttributeRank(b.first.toString());
        return ra != rb ? ra < rb : a.first < b.first;
    });
}

void appendNode(QString &out, const QDomNode &node);

void appendElement(QString &out, const QDomElement &element)
{
    out += QLatin1Char('<') + element.tagName();
    for (const QDomAttr &attr : orderedAttributes(element))
        appendAttribute(out, attr.name(), attr.value());
    if (!element.hasChildNodes()) {
        out += QLatin1String("/>");
        return;
    }
    out += QLatin1Char('>');
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling())
        appendNode(out, child);
    out += QLatin1String("</") + element.tagName() + QLatin1Char('>');
}

void appendNode(QString &out, const QDomNode &node)
{
    switch (node.nodeType()) {
    case QDomNode::ElementNode:
        appendElement(out, node.toElement());
        break;
    case QDomNode::CDATASectionNode:
        out += QLatin1String("<![CDATA[") + node.nodeValue() + QLatin1String("]]>");
        break;
    case QDomNode::TextNode:
        appendEscaped(out, node.nodeValue(), false);
        break;
    case QDomNode::CommentNode:
        out += QLatin1String("<!--") + node.nodeValue() + QLatin1String("-->");
        break;
    case QDomNode::ProcessingInstructionNode:
        out += QLatin1String("<?") + node.nodeName();
        if (!node.nodeValue().isEmpty())
            out += QLatin1Char(' ') + node.nodeValue();
        out += QLatin1String("?>");
        break;
    case QDomNode::EntityReferenceNode:
        // The parser without DTD makes none: this is text written beforehand.
        if (node.nodeName() == WrittenXMLName)
            out += node.firstChild().nodeValue();
        break;
    default:
        // Entities, notations and the like: the parser without DTD makes none.
        break;
    }
}

// The characters of the text written beforehand below node.
qsizetype writtenSize(const QDomNode &node)
{
    qsizetype size = 0;
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isEntityReference() && child.nodeName() == WrittenXMLName)
            size += child.firstChild().nodeValue().size();
        else if (child.isElement())
            size += writtenSize(child);
    }
    return size;
}

// Room beside it for the elements around it.
constexpr qsizetype WrittenSlack = 1 << 16;

} // namespace

int ProtocolAttributeRank(const QString &AName)
{
    const int listed = indexIn(Listed, AName);
    if (listed >= 0)
        return listed;
    const int trailing = indexIn(Trailing, AName);
    return trailing >= 0 ? Unlisted + 1 + trailing : Unlisted;
}

void AppendEmptyElementXML(QString &AOut, QStringView ATag,
                           std::initializer_list<std::pair<QStringView, QStringView>> AAttributes)
{
    Q_ASSERT(inProtocolOrder(AAttributes));
    AOut.append(QLatin1Char('<'));
    AOut.append(ATag);
    for (const auto &[name, value] : AAttributes)
        appendAttribute(AOut, name, value);
    AOut.append(QLatin1String("/>"));
}

void AppendWrittenXML(QDomElement AParent, const QString &AXML)
{
    if (AXML.isEmpty())
        return;
    QDomDocument owner = AParent.ownerDocument();
    QDomEntityReference written = owner.createEntityReference(WrittenXMLName);
    written.appendChild(owner.createTextNode(AXML));
    AParent.appendChild(written);
}

QString ElementXML(const QDomElement &AElement)
{
    QString text;
    if (AElement.isNull())
        return text;
    // A request with the text of a million files: room for it at once, as
    // growing by doubling would hold up to twice its size.
    if (const qsizetype written = writtenSize(AElement); written > 0)
        text.reserve(written + WrittenSlack);
    appendElement(text, AElement);
    return text;
}
