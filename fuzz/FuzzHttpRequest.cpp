// marketsim's request reader, fed in pieces as a socket would.
#include "FuzzInput.h"

#include "HttpRequestParser.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte sets the piece size, the rest is the stream.
    const qsizetype piece = 1 + data[0] % 64;
    const QByteArrayView stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    HttpRequestParser parser;
    HttpRequest request;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        parser.feed(stream.sliced(at, qMin(piece, stream.size() - at)));
        HttpRequestParser::State state;
        while ((state = parser.next(&request)) == HttpRequestParser::State::Ready) {
        }
        if (state == HttpRequestParser::State::Error)
            break;
        if (parser.pending() > stream.size())
            std::abort();
    }
    return 0;
}
