#include "foundation/io/ftp_upload.h"

#include <curl/curl.h>
#include <algorithm>
#include <cstring>

FtpUpload::~FtpUpload() { cleanup(); }

void FtpUpload::init()
{
    if (m_curl) return;
    curl_global_init(CURL_GLOBAL_ALL);
    m_curl = curl_easy_init();
    // cleanup() will not run without a handle, so give the global state back here.
    if (!m_curl) curl_global_cleanup();
}

void FtpUpload::cleanup()
{
    if (!m_curl) return;
    curl_easy_cleanup(static_cast<CURL*>(m_curl));
    curl_global_cleanup();
    m_curl = nullptr;
}

size_t ftpReadCallback(char* destination, size_t itemSize, size_t itemCount, void* source)
{
    auto* src = static_cast<UploadSource*>(source);
    if (itemSize * itemCount == 0 || src->position >= src->length) return 0;
    // libcurl always asks with item size 1, so the item count is the room in bytes.
    const size_t n = std::min(static_cast<size_t>(src->length - src->position), itemCount);
    std::memcpy(destination, src->data + src->position, n);
    src->position += static_cast<int>(n);
    return n;
}
