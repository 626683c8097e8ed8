// ParseIsoDateTime reads the date-times of server documents (file times of
// "get_file", parameters). What it accepts must be a real date-time: one
// that FormatIsoDateTime writes and that reads back to the very same value.
#include "FuzzInput.h"

#include "common/Conversions.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TFuzzInput input(data, size);
    const QString text = input.RestText();
    TDateTime value = 0;
    try {
        value = ParseIsoDateTime(text);
    } catch (const Exception &) {
        return 0;
    }
    FUZZ_CHECK(std::isfinite(value));
    // Outside the try: an accepted value that cannot be written is a fault.
    const QString written = FormatIsoDateTime(value);
    FUZZ_CHECK(ParseIsoDateTime(written) == value);
    return 0;
}
