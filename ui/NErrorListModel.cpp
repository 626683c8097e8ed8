/*
 * Turns a server response into error entries and serves them to a view. ParseErrorList is static
 * and changes no model: the entries it fills reach the view only through SetEntries. From then on
 * data() answers from the stored copy, converting line breaks only on the way out.
 */
#include "ui/NErrorListModel.h"

#include "common/XMLUtils.h"
#include "ui/MessageIcons.h"

#include <QDomDocument>

TNErrorListModel::TNErrorListModel(QObject *parent) : QAbstractListModel(parent)
{
    FImages[0] = MessageIcon(TMsgDlgType::mtError);
    FImages[1] = MessageIcon(TMsgDlgType::mtWarning);
}

void TNErrorListModel::SetEntries(const QList<TNErrorEntry> &entries)
{
    beginResetModel();
    FEntries = entries;
    endResetModel();
}

bool TNErrorListModel::ParseErrorList(const QString &response, QList<TNErrorEntry> &entries,
                                      QString *documentText)
{
    entries.clear();
    // Through the helpers, which refuse the nesting that makes parsing slow.
    const TXMLRoot root = response.isEmpty() ? TXMLRoot() : LoadXMLElement(response, false);
    if (root.isNull())
        return false;
    const QDomDocument doc = root.Document();
    // Filled before the list is looked for, so a document without an ERROR-LIST still yields its
    // text although the result is false.
    if (documentText)
        *documentText = doc.toString(2);
    const QDomElement list = doc.elementsByTagName(QStringLiteral("ERROR-LIST")).item(0).toElement();
    if (list.isNull())
        return false;
    for (QDomElement child = list.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        TNErrorEntry entry;
        // A missing or non-numeric attribute gives 0, which shows as an error.
        entry.Flags = child.attribute(QStringLiteral("flags")).toInt();
        entry.Text = child.firstChildElement(QStringLiteral("MESSAGE")).text();
        entries.append(entry);
    }
    return true;
}

QString TNErrorListModel::DisplayText(const QString &text)
{
    if (!text.contains(QLatin1Char('\r')))
        return text;
    QString shown = text;
    // The pair goes first: were the bare CR replaced before it, "a\r\nb" would become "a\n\nb" and
    // show an empty line.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

int TNErrorListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(FEntries.size());
}

QVariant TNErrorListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= FEntries.size())
        return QVariant();
    const TNErrorEntry &entry = FEntries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return DisplayText(entry.Text);
    // The mask keeps the index within the two icons: flags 3 give 1, the warning.
    case Qt::DecorationRole: return FImages[entry.Flags & 1];
    case FlagsRole: return entry.Flags;
    case ImageIndexRole: return entry.Flags & 1;
    default: return QVariant();
    }
}
