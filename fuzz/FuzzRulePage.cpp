// The numbered-value format of every rule page: value "#" slot "#".
#include "FuzzInput.h"

#include "sources/RulePage.h"

#include <cstdlib>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const fuzz::FuzzInput in(data, size);
    const QString text = in.Text(0);
    const QByteArray countByte = in.Bytes(1);
    // The pages have up to 101 slots; a few more to see the edge.
    const int slotCount = countByte.isEmpty() ? 101 : quint8(countByte[0]) % 128;

    ForEachNumberedValue(text, slotCount, [slotCount](int slot, const QString &) {
        if (slot < 0 || slot >= slotCount)
            std::abort();
    });
    if (ParseNumberedValues(text, slotCount).size() != slotCount)
        std::abort();
    return 0;
}
