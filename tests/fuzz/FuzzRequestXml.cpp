// The request writer must give a text that the server's parser reads back as
// the same document: whatever a parsed document holds (entities in values
// and text, carriage returns, CDATA, comments), writing it, parsing the text
// and writing again yields the very same bytes, with the attributes in the
// same order. Input: an XML text.
#include "FuzzInput.h"

#include "common/XMLUtils.h"
#include "server/NServerEnvelopeXML.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TFuzzInput input(data, size);
    const TXMLRoot root = LoadXMLElement(input.RestText(), false);
    if (root.isNull())
        return 0;
    const QString written = ElementXML(root);
    const TXMLRoot again = LoadXMLElement(written, false);
    FUZZ_CHECK(!again.isNull());
    FUZZ_CHECK(ElementXML(again) == written);
    FUZZ_CHECK(again.attributes().count() == root.attributes().count());
    return 0;
}
