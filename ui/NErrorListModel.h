#pragma once
// The entries of the server error dialog's list: one per error of the
// server's "ERROR-LIST", each a (possibly multi-line) text with its flags.
// Bit 0 of the flags chooses the entry's icon: 0 an error, 1 a warning.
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

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<TNErrorEntry> FEntries;
    QIcon FImages[2];                    // the dialog's 24x24 image list
};
