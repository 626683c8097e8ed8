/*
 * Reads the program folder's owner, group and mode once and, when this user cannot write there,
 * turns them into one error with shell commands that would grant access. The same error goes to
 * the log, to standard error and, if someone can answer, to a message box. The function then
 * returns false; a folder that does not exist returns true.
 */
#include "updater/ProgramFolderAccess.h"

#include "common/Log.h"
#include "common/NError.h"
#include "platform/FileSystem.h"
#include "platform/FolderAccess.h"
#include "ui/UserInterface.h"

#include <cstdio>

namespace {

QString notWritableText(const QString &folder, const platform::TFolderAccess &access)
{
    QString shown = platform::FileSystem::DisplayPath(folder);
    // A lone root slash is kept; "/opt/app/" is shown as "/opt/app".
    if (shown.size() > 1 && shown.endsWith(QLatin1Char('/')))
        shown.chop(1);
    QString text = QStringLiteral("Нет прав на запись в папку программы: %1 (владелец %2, группа %3, права %4, пользователь %5). ")
                       .arg(shown, access.Owner, access.Group, access.Mode, access.UserName);
    if (access.GroupWritable)
        text += QStringLiteral("Добавьте пользователя %1 в группу %2 (usermod -aG %2 %1) и войдите в систему заново.")
                    .arg(access.UserName, access.Group);
    else
        text += QStringLiteral("Дайте папке и её содержимому группу пользователей программы с правом записи (например: "
                               "chgrp -R tarvo %1; chmod -R g+w %1; chmod g+s %1) и добавьте пользователя %2 в эту группу "
                               "(usermod -aG tarvo %2).")
                    .arg(shown, access.UserName);
    return text;
}

} // namespace

bool CheckProgramFolderWritable(const QString &AProgramFolder)
{
    const platform::TFolderAccess access = platform::ReadFolderAccess(AProgramFolder);
    // A missing folder is the run's own error to report, as before.
    if (!access.Exists || access.Writable)
        return true;
    const ENError error(notWritableText(AProgramFolder, access), -1);
    LogError(error);
    // Skipped when the log already goes to standard error, or the text would appear there twice.
    if (!LogCopiedToStandardError())
        std::fprintf(stderr, "%s: %s\n", qPrintable(error.ClassName()), error.Message().toLocal8Bit().constData());
    try {
        // An unattended run must not wait at a box, so it returns false without one.
        if (UI().CanAskUser())
            ShowMessageBox(error.Message(), MB::ICONERROR);
    } catch (const Exception &e) {
        LogError(e); // the box was ended by a shutdown signal
    }
    return false;
}
