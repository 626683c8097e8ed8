// The command line: the client's arguments are split the Windows way when
// the updater starts a program, and joined again for the client's restart.
// Whatever the split gives must come back from JoinedArguments unchanged;
// the switch lookups must agree with the list. Input: a switch name, the
// command line.
#include "FuzzInput.h"

#include "common/VarsInit.h"
#include "platform/Process.h"

namespace {

qsizetype countEqual(const QStringList &items, const QString &name)
{
    qsizetype count = 0;
    for (const QString &item : items)
        if (item.compare(name, Qt::CaseInsensitive) == 0)
            ++count;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TFuzzInput input(data, size);
    const QString name = input.TextField();
    const QString commandLine = input.RestText();

    const QStringList args = platform::Process::CommandLineToArgs(commandLine);
    TArgumentList list;
    list.Assign(args);
    FUZZ_CHECK(platform::Process::CommandLineToArgs(list.JoinedArguments()) == args);

    const bool has = list.HasSwitch(name);
    if (!name.contains(QLatin1Char(':')) && countEqual(args, name) > 0)
        FUZZ_CHECK(has);
    if (!has)
        FUZZ_CHECK(list.SwitchValue(name, QStringLiteral("default")) == QStringLiteral("default"));

    const qsizetype bare = countEqual(args, name);
    list.RemoveSwitch(name);
    FUZZ_CHECK(list.Items().size() == args.size() - (bare > 0 ? 1 : 0));
    FUZZ_CHECK(countEqual(list.Items(), name) == qMax<qsizetype>(bare - 1, 0));
    return 0;
}
