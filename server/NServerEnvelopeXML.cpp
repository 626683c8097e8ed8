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

void appendEscaped(QString &out, const QString &text, bool attribute)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += attribute ? QLatin1String("&quot;") : QLatin1String("\""); break;
        case '\t': out += attribute ? QLatin1String("&#9;") : QLatin1String("\t"); break;
        case '\n': out += attribute ? QLatin1String("&#10;") : QLatin1String("\n"); break;
        case '\r': out += QLatin1String("&#13;"); break;
        default: out += c;
        }
    }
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

void appendNode(QString &out, const QDomNode &node);

void appendElement(QString &out, const QDomElement &element)
{
    out += QLatin1Char('<') + element.tagName();
    for (const QDomAttr &attr : orderedAttributes(element)) {
        // The one attribute that the protocol writes with blanks around "=".
        out += attr.name() == QLatin1String("offset") ? QLatin1String(" offset = \"")
                                                      : QLatin1Char(' ') + attr.name() + QLatin1String("=\"");
        appendEscaped(out, attr.value(), true);
        out += QLatin1Char('"');
    }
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
    default:
        // Entity references and the like: the parser without DTD makes none.
        break;
    }
}

} // namespace

int ProtocolAttributeRank(const QString &AName)
{
    const int listed = indexIn(Listed, AName);
    if (listed >= 0)
        return listed;
    const int trailing = indexIn(Trailing, AName);
    return trailing >= 0 ? Unlisted + 1 + trailing : Unlisted;
}

QString ElementXML(const QDomElement &AElement)
{
    QString text;
    if (!AElement.isNull())
        appendElement(text, AElement);
    return text;
}
