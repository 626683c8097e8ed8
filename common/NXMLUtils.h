#pragma once
// Helpers for the request and response documents of the server library,
// over the same DOM as XMLUtils.h (see there for TXMLRoot and why the root
// must be kept while a tree is written to), and a group that reads values
// straight out of XML text without parsing it, for large fetch results and
// small job answers. Failures raise Exception with the fixed texts below.
#include "base/Exception.h"
#include "common/HTMLEntities.h"
#include "common/XMLUtils.h"

#include <QDomElement>
#include <QString>
#include <QVariant>
#include <iterator>

// A text that the XML parser rejects; the message is the parser's reason
// with the line and column.
UPDATER_EXCEPTION(EDOMParseError, Exception)

// A new document (version "1.0") with the root element name.
TXMLRoot NewXMLRoot(const QString &name);
// Parses text and returns its root element. A text without any element
// raises Exception "XML format error: root not found!\r\r" + the text (its
// first 100 characters when longer); any other malformed text, and one
// beyond the limits of CheckXMLLimits (XMLUtils.h), raises EDOMParseError.
TXMLRoot LoadXMLRoot(const QString &text);

// First direct child element named name, compared without regard to case.
bool FindChildNode(const QDomElement &node, const QString &name, QDomElement &child);
// FindChildNode, else Exception "XML format error: child node with name
// "<name>" not found".
QDomElement GetChildNode(const QDomElement &node, const QString &name);

// Makes the child element name hold value's text in a CDATA section: a
// missing child is appended; a sole CDATA child gets the new text; a child
// with no or several children is emptied first; a sole child of another
// kind is kept and the CDATA section follows it. value is written with
// VarToStr (Conversions.h) and through AppendCDATA. node must belong to a live
// document (EAssertionFailed otherwise).
void SetChildCDATAValue(QDomElement node, const QString &name, const QVariant &value);
// Appends text to parent as CDATA, split into several sections around each
// "]]>" (the serializer writes a section as it is, so a "]]>" inside would
// end it early and let the rest of the text become markup). The reading
// helpers join the sections back into the same text.
void AppendCDATA(QDomNode parent, const QString &text);
// Appends a new child element name (also when one of that name is there)
// holding text as AppendCDATA writes it; returns the child. parent must
// belong to a live document (EAssertionFailed otherwise).
QDomElement AppendCDATAElement(QDomElement parent, const QString &name, const QString &text);
// Null without a child name; else the concatenated text of its CDATA
// sections ("" when none).
QVariant GetChildCDATAValue(const QDomElement &node, const QString &name);

// Attribute names compare exactly. A missing attribute gives false and Null.
bool GetAttr(const QDomElement &node, const QString &name, QVariant &value);
bool GetAttrText(const QDomElement &node, const QString &name, QString &text);
// True only when present and not empty.
bool GetAttrNonEmpty(const QDomElement &node, const QString &name, QString &text);
// The value, else Exception "XMLPr: XML node "<node>" has no attribute "<name>"".
QVariant GetAttrRequired(const QDomElement &node, const QString &name);
QVariant GetAttrDef(const QDomElement &node, const QString &name, const QVariant &defaultValue);

// The node value of the child element found by FindChildNode: the text of
// an element holding text or CDATA ("" when it is empty). False without the
// child.
bool GetChildNodeValue(const QDomElement &node, const QString &name, QVariant &value);
bool GetChildNodeText(const QDomElement &node, const QString &name, QString &text);

// Loop over the element children of a node:
//   for (const QDomElement &child : ChildElements(node)) ...
class TXMLChildNodeEnumerator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = QDomElement;
    using difference_type = std::ptrdiff_t;
    using pointer = const QDomElement *;
    using reference = const QDomElement &;

    TXMLChildNodeEnumerator() = default;
    explicit TXMLChildNodeEnumerator(const QDomNode &first);
    reference operator*() const { return FCurrentNode; }
    pointer operator->() const { return &FCurrentNode; }
    TXMLChildNodeEnumerator &operator++();
    TXMLChildNodeEnumerator operator++(int);
    bool operator==(const TXMLChildNodeEnumerator &other) const { return FCurrentNode == other.FCurrentNode; }

private:
    QDomElement FCurrentNode;
};

class TXMLChildNodeEnumeration {
public:
    explicit TXMLChildNodeEnumeration(const QDomNode &node) : FNode(node) {}
    TXMLChildNodeEnumerator begin() const { return TXMLChildNodeEnumerator(FNode.firstChild()); }
    TXMLChildNodeEnumerator end() const { return TXMLChildNodeEnumerator(); }

private:
    QDomNode FNode;
};

inline TXMLChildNodeEnumeration ChildElements(const QDomNode &node) { return TXMLChildNodeEnumeration(node); }

// Text group: positions are 0-based.

// The text between the first start and the first end after it; false (and
// value empty) when either is missing.
bool ExtractBetween(const QString &text, const QString &start, const QString &end, QString &value);
// ExtractBetween, else Exception "XMLPr.ExtractVal:\rXML format error!".
QString ExtractVal(const QString &text, const QString &start, const QString &end);
// StrToInt of ExtractVal (EConvertError for a text that is no integer).
int ExtractInt(const QString &text, const QString &start, const QString &end);

// Appends the character data at pos to result, decoding references and
// joining CDATA sections, and leaves pos on the "<" of the next markup (or
// at the end). An "&" without a later ";" or a CDATA section without "]]>"
// raises Exception "Invalid XML format".
void ReadXMLText(const QString &text, qsizetype &pos, QString &result);
// The content of the first element name whose start tag is directly followed
// by a CDATA section; false (value empty) without one. Content that does not
// end in "</name>" raises Exception "Invalid XML format".
bool ExtractCDATAElement(const QString &text, const QString &name, QString &value);

// Every LF not preceded by CR becomes CR LF; a text without LF is returned
// as it is.
QString NormalizeLineBreaks(const QString &text);
