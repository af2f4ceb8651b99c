#pragma once
// What the JPEG writers share: libjpeg reports a fault by a jump back to the writer's setjmp, with
// the library's message kept, and a compressor writes the file's bytes into memory.

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace kpv::imageio_detail {

struct JpegErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// The error_exit of a JpegErrors: keeps the message and jumps back to the setjmp.
extern "C" inline void onJpegCodingError(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// A compressor into memory. Lives across setjmp; reached through an unchanging pointer.
struct JpegCompressJob {
    ~JpegCompressJob()
    {
        if (created)
            jpeg_destroy_compress(&info);
        std::free(buffer);
    }
    jpeg_compress_struct info{};
    JpegErrors err{};
    bool created = false;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

} // namespace kpv::imageio_detail
