// The text helpers every page and rule page goes through.
#include "FuzzInput.h"

#include "core/TextHelpers.h"

#include <cstdlib>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const fuzz::FuzzInput in(data, size);
    const QString text = in.Text(0);
    const QString anchor = in.Text(1);
    const QString start = in.Text(2);
    const QString end = in.Text(3);
    // Somewhere from the start of the text to one past its end.
    const QByteArray fromByte = in.Bytes(4);
    const qsizetype from = fromByte.isEmpty() ? 0 : quint8(fromByte[0]) * (text.size() + 1) / 256;

    const qsizetype found = FindMarker(text, anchor, from);
    if (found >= 0 && !anchor.isEmpty() && QStringView(text).mid(found, anchor.size()) != anchor)
        std::abort();
    ExtractMarked(text, anchor, start, end, from);
    const QString between = TextBetween(text, start, end);
    if (!text.contains(between))
        std::abort();
    RemoveSpan(text, start, end);
    DecodeEntities(text);
    DecodeNumericRefs(text);
    CleanField(text);
    TrimSpaces(text);
    IsBlank(text);
    PercentEncodeUtf8(anchor);
    FormEncodeGbk(anchor);
    return 0;
}
