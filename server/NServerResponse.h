#pragma once
// Reading a response document: the server's warnings and hints ("WARNINGS"
// and "HINTS" children of the result element, or of each sub-result of a
// "TASK" response) are removed from it and shown, each text once, warnings
// first.
#include "common/XMLUtils.h"

#include <QString>

// An empty text gives an empty document (a null root); a text that is not
// XML raises the XML helpers' error.
void ReadResponse(const QString &AText, TXMLRoot &ADoc);
// The same, returning the cleaned document's XML text.
void ReadResponse(const QString &AText, QString &AXML);
