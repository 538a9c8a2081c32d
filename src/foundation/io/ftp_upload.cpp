#include "foundation/io/ftp_upload.h"

#include <curl/curl.h>
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "foundation/log/elog.h"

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

void FtpUpload::setUploadParm(const std::string& address, int port, const std::string& username,
                              const std::string& password, const std::string& path)
{
    m_username = username;
    m_password = password;
    m_url = "ftp://" + address + ":" + std::to_string(port) + "/" + path;
}

namespace {

// RFC 3986 unreserved characters stay; everything else (blanks of an error code list, '%',
// '#', '?') is escaped so that a rendered name can never change what the URL names.
std::string escapeName(const std::string& name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

int FtpUpload::upload(const std::string& content, const std::string& name)
{
    log_i("upload", "FTP上传文件m_username(%s)", m_username.c_str());
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) {
        log_i("upload", "FTP上传文件失败(%d:%s)", CURLE_URL_MALFORMAT, curl_easy_strerror(CURLE_URL_MALFORMAT));
        return CURLE_URL_MALFORMAT;
    }
    const std::string url = m_url.empty() ? std::string() : m_url + escapeName(name);
    log_i("upload", "FTP上传文件URL(%s)", url.c_str());
    if (url.empty()) return 0;
    if (m_curl == nullptr) return CURLE_FAILED_INIT;
    std::vector<char> buffer(content.begin(), content.end());
    UploadSource source{buffer.data(), 0, static_cast<int>(buffer.size())};
    CURL* curl = static_cast<CURL*>(m_curl);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERNAME, m_username.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, m_password.c_str());
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ftpReadCallback);
    curl_easy_setopt(curl, CURLOPT_READDATA, &source);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(buffer.size()));
    curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, 2L);
    curl_easy_setopt(curl, CURLOPT_FTP_RESPONSE_TIMEOUT, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 2L);
    // The transfer runs on a task of its own: libcurl must not use signals for its time-outs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK) log_i("upload", "FTP上传文件失败(%d:%s)", rc, curl_easy_strerror(rc));
    return rc;
}

std::string FtpUpload::getErrorText(int code)
{
    static const std::map<int, const char*> texts = {
        {1, "错误的协议"},
        {2, "初始化代码失败"},
        {3, "URL格式不正确"},
        {4, "请求协议错误"},
        {5, "无法解析代理服务器"},
        {6, "无法解析主机地址"},
        {7, "无法连接到主机"},
        {8, "远程服务器不可用"},
        {9, "访问资源错误,目标目录可能不存在"},
        {11, "FTP密码错误"},
        {13, "FTP非正常的的PASV 应答"},
        {14, "FTP非正常的227格式"},
        {15, "内部故障"},
        {17, "FTP设定为二进制传输失败"},
        {18, "文件传输短于或大于预期"},
        {23, "数据写入失败"},
        {25, "FTP无法STOR文件"},
        {26, "回调错误"},
        {27, "内存分配请求失败"},
        {28, "访问超时"},
        {30, "FTP使用PORT失败"},
        {31, "FTP使用REST失败"},
        {33, "HTTP range 错误"},
        {34, "HTTP POST 错误"},
        {35, "SSL/TLS握手失败"},
        {36, "下载无法恢复"},
        {37, "文件权限错误"},
        {38, "LDAP无法绑定"},
        {39, "LDAP搜索失败"},
        {49, "TELNET格式错误"},
        {52, "服务器无任何应答"},
        {53, "找不到SSL加密引擎"},
        {54, "设定默认SSL加密失败"},
        {55, "发送网络数据失败"},
        {56, "接收网络数据失败"},
        {58, "本地证书异常"},
        {59, "无法使用指定的SSL密码"},
        {60, "凭证无法验证"},
        {61, "无法识别的传输编码"},
        {62, "无效的LDAP URL"},
        {63, "文件超过最大大小"},
        {64, "FTP失败"},
        {65, "回卷操作失败"},
        {66, "初始化SSL引擎失败"},
        {67, "服务器拒绝登录,用户名密码可能错误"},
        {68, "服务器上找不到文件"},
        {69, "服务器权限异常"},
        {70, "超出服务器磁盘空间"},
        {71, "非法的TFTP操作"},
    };
    const auto it = texts.find(code);
    return it != texts.end() ? it->second : "未知的错误";
}
