#pragma once
// Helpers over the DOM used for the resource description and for reading
// server error details. Null elements stand for "none": every helper accepts
// them and answers null or empty.
//
// QDom nodes do not keep their document alive: once the last QDomDocument
// handle is gone, elements can still be read but have no owner document, so
// nothing can be created in them and the document cannot be written out.
// TXMLRoot is the root element together with its document; keep it (not a
// QDomElement copy of it) for as long as the tree is used for writing.
#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QString>

class TXMLRoot : public QDomElement {
public:
    TXMLRoot() = default;
    TXMLRoot(const QDomDocument &document, const QDomElement &root)
        : QDomElement(root), FDocument(document) {}
    const QDomDocument &Document() const { return FDocument; }

private:
    QDomDocument FDocument;
};

// Parses text (no namespace processing, no external entities or DTD
// resources) and returns the document element. On failure raises Exception
// "Error loading XML:" CR LF + the parser's reason ("Error loading XML"
// without a reason) when raise is true, and returns a null root otherwise.
// A text beyond the limits of CheckXMLLimits fails as a malformed one does.
TXMLRoot LoadXMLElement(const QString &text, bool raise);
// The first element named name below root, in document order; null when none.
QDomElement FindDescendantElement(const QDomElement &root, const QString &name);
// Every element named name below root (those inside one another too), in
// document order.
QList<QDomElement> FindDescendantElements(const QDomElement &root, const QString &name);

// Deepest element nesting a document may have. The DOM builder needs time
// that grows with the square of the depth (40000 levels, 280 KB of text,
// take seconds; a few megabytes, hours), so a broken or hostile answer must
// not reach it; no document of this system comes near the limit.
constexpr int MaxXMLDepth = 1000;
// False, with the reason and the place of the first element too deep, when
// text nests elements deeper than MaxXMLDepth. Text that is not well-formed
// passes: the parser that follows reports it.
bool CheckXMLDepth(const QString &text, QString &reason, int &line, int &column);

// Most attributes one element may have. Qt's stream reader and DOM builder
// both need time that grows with the square of an element's attribute count
// (20000 attributes take about a second, 40000 several), so the count is
// taken by a plain scan of the text; no element of this system has more
// than a few dozen.
constexpr int MaxXMLAttributes = 1000;
// False, with the reason and the place of its start tag, when an element of
// text has more than MaxXMLAttributes attributes. Linear in the text; text
// that is not well-formed passes unless one of its tags is too long.
bool CheckXMLAttributes(const QString &text, QString &reason, int &line, int &column);
// CheckXMLAttributes, then CheckXMLDepth: what a text must pass before it
// reaches a Qt XML parser.
bool CheckXMLLimits(const QString &text, QString &reason, int &line, int &column);

// First direct child element whose name equals name exactly (case matters).
QDomElement FindChildElement(const QDomElement &element, const QString &name);
QDomElement FirstChildElement(const QDomElement &element);
// Next following sibling element with the same name as element.
QDomElement NextSiblingElement(const QDomElement &element);
// Concatenated text of the direct CDATA children of node, in order.
QString GetCDATAText(const QDomNode &node);
// GetCDATAText of the first descendant element named name (document order).
QString GetChildCDATA(const QDomElement &element, const QString &name);
// Removes every "&#13;" and turns every "&#10;" into CR LF (asCRLF) or LF.
// A text without either is returned as it is (shared, not copied).
QString ReplaceLineBreakEntities(const QString &text, bool asCRLF);
