// A second process on the same registry database as the test that starts it:
//   params_regtool <registry root> [name=value ...]
// loads a small parameter store below the root, prints its values (one
// name=value line each, in name order), then sets the given values, which
// the store writes to the registry.
#include "base/Exception.h"
#include "common/VarsInit.h"
#include "params/RegParams.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {
class TSharedParams : public TParams {
public:
    TSharedParams() { SetCurrentSection(QStringLiteral("Shared")); }

protected:
    void DefineParams() override
    {
        SetValue(QStringLiteral("Count"), 0);
        SetValue(QStringLiteral("Enabled"), false);
        SetValue(QStringLiteral("Title"), QString());
    }
};
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 2;
    Vars().RegistryRoot = args.takeFirst();
    QTextStream out(stdout);
    try {
        TSharedParams params;
        params.Load();
        for (const QString &name : {QStringLiteral("Count"), QStringLiteral("Enabled"), QStringLiteral("Title")})
            out << name << '=' << TParams::ConvertTo(params.GetValue(name), params.ParamType(name)).toString()
                << '\n';
        for (const QString &arg : args) {
            const qsizetype eq = arg.indexOf(QLatin1Char('='));
            if (eq < 0)
                return 2;
            params.SetValue(arg.left(eq), arg.mid(eq + 1));
        }
    } catch (const Exception &e) {
        QTextStream(stderr) << e.ClassName() << ": " << e.Message() << '\n';
        return 1;
    }
    return 0;
}
