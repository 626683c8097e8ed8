#pragma once
// One "get_file" answer: the chunk its first FILE element carries (base64),
// the root's "part_size", "finished" and "time". Two readers give the same
// chunk or raise the same error for every text: the DOM reader of a parsed
// response, and the text reader the download uses, which takes an answer of
// the usual plain shape in one pass without building a document and hands
// every other text to the response reader and the DOM reader.
//
// Raises EConvertError "Invalid base64 data in the server's answer" for a
// FILE text that is no base64 (blanks and line breaks are skipped);
// EAssertionFailed "Assertion failure" (after logging both sizes) for a chunk
// whose size differs from "part_size"; EConvertError for a "finished" that
// is missing or no Boolean text; the text reader also whatever the response
// reader raises for a text that is not XML.
#include <QByteArray>
#include <QDomElement>
#include <QString>

struct TFileChunk {
    bool HasFileElement = false; // the answer holds a FILE element
    bool HasChunk = false;       // ... and it carries data
    QByteArray Data;
    bool Finished = false;
    QString Time;                // "time" as sent

    static TFileChunk Read(const QDomElement &AResponse);
};

// Reads the answer text into AChunk. AChunk.Data keeps its storage from one
// chunk to the next: the base64 text is packed into it and decoded in place,
// so a download allocates no buffer per chunk.
void ReadFileChunk(const QString &AText, TFileChunk &AChunk);
