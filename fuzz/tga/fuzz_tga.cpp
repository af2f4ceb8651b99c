// Feeds arbitrary bytes to the TGA reader, which no sniffing reaches (the format has no signature):
// the header, the colour map, run-length packets, a full and a straight decode, and the check of
// whether the file ends early.
#include "../../platform/imageio/src/FormatDecoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    kpv::imageio_detail::tgaEndsEarly(bytes);
    auto decoder = kpv::makeTgaDecoder();
    if (!decoder->open(bytes, nullptr))
        return 0;
    decoder->frameSize(0);
    decoder->decode(0, 0, nullptr);
    decoder->decodeStraight(0, nullptr);
    return 0;
}
