#pragma once
// The entries of the server error dialog's list: one per error of the
// server's "ERROR-LIST", each a (possibly multi-line) text with its flags.
// Bit 0 of the flags chooses the entry's icon: 0 an error, 1 a warning.
// Entries keep their texts as they came; the list shows every line break.
#include <QAbstractListModel>
#include <QIcon>
#include <QList>

struct TNErrorEntry {
    QString Text;
    int Flags = 0;
};

class TNErrorListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum { FlagsRole = Qt::UserRole + 1, ImageIndexRole };

    explicit TNErrorListModel(QObject *parent = nullptr);

    void SetEntries(const QList<TNErrorEntry> &entries);
    const QList<TNErrorEntry> &Entries() const { return FEntries; }
    // Entries read from a response: the children of its first "ERROR-LIST"
    // element, each with its attribute "flags" and the text of its "MESSAGE";
    // false when the text is no XML document or has no such element.
    static bool ParseErrorList(const QString &response, QList<TNErrorEntry> &entries,
                               QString *documentText = nullptr);

    // The text as the list draws and measures it: the server's texts break
    // lines with a bare carriage return, which Qt's text layout would not
    // break at, so CR LF and a bare CR both become a line feed.
    static QString DisplayText(const QString &text);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // Qt::DisplayRole and Qt::ToolTipRole give DisplayText of the entry.
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<TNErrorEntry> FEntries;
    QIcon FImages[2];                    // the dialog's 24x24 image list
};
