#include "ui/DialogTexts.h"

#include "common/Log.h"

namespace {

struct TButtonText {
    const char16_t *FormCaption;
    int FormResult;
    const char16_t *StandardCaption;
    int StandardResult;
    const char *Name;
};

// Indexed by TMsgDlgBtn. The form's "ОK" begins with a Cyrillic letter.
constexpr TButtonText Buttons[] = {
    {u"Да", mrYes, u"Да", mrYes, "Yes"},
    {u"Нет", mrCancel, u"Нет", mrNo, "No"},
    {u"\u041eK", mrOk, u"ОК", mrOk, "OK"},
    {u"Нет", mrCancel, u"Отмена", mrCancel, "Cancel"},
    {u"Отмена", mrAbort, u"Прервать", mrAbort, "Abort"},
    {u"Повторить", mrRetry, u"Повторить", mrRetry, "Retry"},
    {u"Игнорировать", mrIgnore, u"Пропустить", mrIgnore, "Ignore"},
    {u"Все", mrAll, u"Все", mrAll, "All"},
    {u"Нет для всех", mrNoToAll, u"Нет для всех", mrNoToAll, "No to all"},
    {u"Да для всех", mrYesToAll, u"Да для всех", mrYesToAll, "Yes to all"},
    {u"", mrNone, u"Справка", mrNone, "Help"},
    {u"Закрыть", mrClose, u"Закрыть", mrClose, "Close"},
};

const TButtonText &text(TMsgDlgBtn button)
{
    return Buttons[button <= mbClose ? button : mbOK];
}

} // namespace

QString MsgDlgButtonCaption(TMsgDlgBtn button)
{
    return QString::fromUtf16(text(button).FormCaption);
}

int MsgDlgButtonResult(TMsgDlgBtn button)
{
    return text(button).FormResult;
}

QString StandardButtonCaption(TMsgDlgBtn button)
{
    return QString::fromUtf16(text(button).StandardCaption);
}

int StandardButtonResult(TMsgDlgBtn button)
{
    return text(button).StandardResult;
}

QString StandardDialogCaption(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning: return QStringLiteral("Предупреждение");
    case TMsgDlgType::mtError: return QStringLiteral("Ошибка");
    case TMsgDlgType::mtInformation: return QStringLiteral("Информация");
    case TMsgDlgType::mtConfirmation: return QStringLiteral("Подтверждение");
    case TMsgDlgType::mtCustom: break;
    }
    return ApplicationTitle();
}

QString MessageBoxButtonCaption(int id)
{
    switch (id) {
    case IDOK: return QStringLiteral("ОК");
    case IDCANCEL: return QStringLiteral("Отмена");
    case IDABORT: return QStringLiteral("Прервать");
    case IDRETRY: return QStringLiteral("Повторить");
    case IDIGNORE: return QStringLiteral("Пропустить");
    case IDYES: return QStringLiteral("Да");
    case IDNO: return QStringLiteral("Нет");
    default: return QString();
    }
}

QString DlgTypeName(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning: return QStringLiteral("warning");
    case TMsgDlgType::mtError: return QStringLiteral("error");
    case TMsgDlgType::mtInformation: return QStringLiteral("information");
    case TMsgDlgType::mtConfirmation: return QStringLiteral("confirmation");
    case TMsgDlgType::mtCustom: break;
    }
    return QStringLiteral("custom");
}

QString MessageBoxKindName(unsigned flags)
{
    switch (flags & MB::ICONMASK) {
    case MB::ICONERROR: return DlgTypeName(TMsgDlgType::mtError);
    case MB::ICONQUESTION: return DlgTypeName(TMsgDlgType::mtConfirmation);
    case MB::ICONWARNING: return DlgTypeName(TMsgDlgType::mtWarning);
    case MB::ICONINFORMATION: return DlgTypeName(TMsgDlgType::mtInformation);
    default: return QStringLiteral("message");
    }
}

QString MessageBoxResultName(int id)
{
    switch (id) {
    case IDOK: return QStringLiteral("OK");
    case IDCANCEL: return QStringLiteral("Cancel");
    case IDABORT: return QStringLiteral("Abort");
    case IDRETRY: return QStringLiteral("Retry");
    case IDIGNORE: return QStringLiteral("Ignore");
    case IDYES: return QStringLiteral("Yes");
    case IDNO: return QStringLiteral("No");
    default: return QString::number(id);
    }
}

QString DlgButtonName(TMsgDlgBtn button)
{
    return QString::fromLatin1(text(button).Name);
}

QList<TMsgDlgBtn> DlgButtons(TMsgDlgButtons buttons)
{
    QList<TMsgDlgBtn> list;
    for (unsigned b = mbYes; b <= mbClose; ++b)
        if (buttons & Btn(TMsgDlgBtn(b)))
            list.append(TMsgDlgBtn(b));
    return list;
}
