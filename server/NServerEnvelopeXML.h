#pragma once
// The XML text a request travels as, written by our own writer over the DOM
// element: the DOM of Qt 6.4 keeps attributes in a hash and writes them in
// an order that changes from process to process, so no two runs would send
// the same bytes. Here every element's attributes come in the order the
// protocol lists them (ProtocolAttributeRank), the same in every run, and the
// offset of a "get_file" request keeps the blank on each side of its equals
// sign that the server's parser of old expects. Never raises.
#include <QDomElement>
#include <QString>
#include <QStringView>

#include <initializer_list>
#include <utility>

// The element as the XML text that travels: no declaration, no indentation;
// empty elements as "<A/>"; CDATA sections as they are; "&", "<", ">" and '"'
// as entities, and in attribute values also tab, line feed and carriage
// return ("&#9;", "&#10;", "&#13;"), in text a carriage return ("&#13;").
QString ElementXML(const QDomElement &AElement);

// Where an attribute stands among its element's attributes: the envelope's
// "ref_name" and "action" first; then the arguments of every request in the
// order their tables give them; then the names no table lists, in
// alphabetical order; the envelope's "timeout", "TRUST_CODE" and
// "zip_result" last.
int ProtocolAttributeRank(const QString &AName);

// Appends to AOut an element without content as ElementXML writes it, its
// attributes in the order given, which must be their protocol order.
void AppendEmptyElementXML(QString &AOut, QStringView ATag,
                           std::initializer_list<std::pair<QStringView, QStringView>> AAttributes);

// Content written beforehand as text, for a request of thousands of plain
// elements (the local files of "compare_files"), where DOM nodes would cost
// more than all the rest of the request: AXML is kept under AParent in a node
// that no parsed document holds (an entity reference named WrittenXMLName,
// the text its one child), and ElementXML writes it as it stands. AXML must
// be elements written by AppendEmptyElementXML; an empty one adds nothing.
inline const QString WrittenXMLName = QStringLiteral("written-xml");
void AppendWrittenXML(QDomElement AParent, const QString &AXML);
