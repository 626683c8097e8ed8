#pragma once
// An INI file held in memory: sections and keys in file order, names
// compared without regard to case, loaded from a file or a text and written
// back only by UpdateFile.
//
// Loading: lines are trimmed; empty lines and lines starting with ";" are
// dropped; "[name]" starts a section; "key=value" lines are kept with key and
// value trimmed; lines before the first section are dropped. A repeated
// section or key stays in the text, but reads find the first one.
#include <QList>
#include <QString>
#include <QStringList>

class TMemIniFile {
public:
    // fileName in Windows form; the file is loaded when it exists (a missing
    // file gives an empty object). An existing file that cannot be read
    // raises EFOpenError. An empty name makes an unnamed object.
    explicit TMemIniFile(const QString &fileName = QString());

    const QString &FileName() const { return FFileName; }
    // Changes the name; reload loads the new file (empty when missing).
    void Rename(const QString &fileName, bool reload);
    void Clear();

    // The value when the key exists (even when empty), else defaultValue.
    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    // Replaces the key's value, or appends the key (and the section).
    void WriteString(const QString &section, const QString &key, const QString &value);

    // Key names of a section, in order; empty for a missing section.
    QStringList ReadSection(const QString &section) const;
    QStringList ReadSections() const;
    // "key=value" lines of a section, in order.
    QStringList ReadSectionValues(const QString &section) const;
    // As the platform's INI object: a section "exists" when it has a key.
    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    void EraseSection(const QString &section);
    void DeleteKey(const QString &section, const QString &key);

    // The whole content: "[section]", its lines, an empty line, per section.
    QStringList GetStrings() const;
    // Replaces the content by the lines (parsed as a file is).
    void SetStrings(const QStringList &lines);
    void SetText(const QString &text);

    // Writes GetStrings to the file (UTF-8, CR LF). Raises EFCreateError when
    // the file cannot be written, EAssertionFailed for an unnamed object.
    // A write outside the file-system layer that does not ask its fault hook:
    // no update run writes a settings file (the updater only reads them).
    void UpdateFile() const;

private:
    struct TEntry {
        QString Name;  // empty for a line without "="
        QString Line;  // "name=value" or the line as read
        QString Value;
    };
    struct TSection {
        QString Name;
        QList<TEntry> Entries;
    };
    const TSection *findSection(const QString &name) const;
    TSection *findSection(const QString &name);
    void load();

    QString FFileName;
    QList<TSection> FSections;
};
