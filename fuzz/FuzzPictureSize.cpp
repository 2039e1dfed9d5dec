// The picture size text from a file's header bytes, on arbitrary bytes.
#include "FuzzInput.h"

#include "picture/PictureFiles.h"

#include <cstdlib>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = fuzz::WriteFuzzFile(QStringLiteral("picture.jpg"), bytes);
    const QString text = PictureSizeText(path);
    if (!text.contains(QStringLiteral(" ×")) || !text.endsWith(QStringLiteral(" KB)")))
        std::abort();
    PictureTooLarge(path, QString());
    return 0;
}
