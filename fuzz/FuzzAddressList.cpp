// Address list files as the import reads them, from arbitrary bytes.
#include "FuzzInput.h"

#include "collect/AddressListFiles.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList fields = ReadAddressFields(DecodeAddressFile(bytes));
    for (const QString &field : fields)
        IsUsableAddress(field);
    return 0;
}
