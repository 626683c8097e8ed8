// ENError::CreateFromServerResult turns whatever the server sent as an error
// into the error the user sees; it must never fail itself, so here any
// exception at all, the program's own included, is a fault.
#include "FuzzInput.h"

#include "common/NError.h"

#include <QDomDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TFuzzInput input(data, size);
    const QString text = input.RestText();

    const ENError error = ENError::CreateFromServerResult(text);
    FUZZ_CHECK(error.ResponseData() == text);
    FUZZ_CHECK(error.IgnoreParams() != nullptr);
    (void)error.what();
    (void)error.Msg();

    // The repeated request names at least one code to pass over.
    QDomDocument document;
    QDomElement task = document.createElement(QStringLiteral("TASK"));
    document.appendChild(task);
    error.AssignIgnoreParams(task, false);
    error.AssignIgnoreParams(task, true);
    FUZZ_CHECK(task.childNodes().size() >= 2);
    (void)document.toString();

    // The same text as a message of the program's own: split, never lost.
    const ENError own(text, 5);
    FUZZ_CHECK(own.Message() == text);
    FUZZ_CHECK(own.Code() == 5);
    return 0;
}
