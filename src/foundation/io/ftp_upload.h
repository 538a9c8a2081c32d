#pragma once
// Owner of the libcurl transfer handle and the FTP server settings of one data-upload
// task, and the transfer of one text as one file.
#include <cstddef>
#include <string>

class FtpUpload {
public:
    FtpUpload() = default;
    ~FtpUpload();
    FtpUpload(const FtpUpload&) = delete;
    FtpUpload& operator=(const FtpUpload&) = delete;

    // Initialises libcurl globally and creates the easy handle, once; a failed creation
    // leaves the handle null.
    void init();
    // Frees the handle and libcurl's global state; nothing when there is no handle, so
    // init and cleanup stay paired.
    void cleanup();

    // The libcurl easy handle (a CURL*), null before init and after cleanup.
    void* handle() const { return m_curl; }

    // URL prefix to which the uploaded file's name is appended ("ftp://host:port/folder").
    const std::string& url() const { return m_url; }
    void setUrl(const std::string& url) { m_url = url; }
    const std::string& username() const { return m_username; }
    void setUsername(const std::string& username) { m_username = username; }
    // Only for handing to the transfer handle; never for logs or messages.
    const std::string& password() const { return m_password; }
    void setPassword(const std::string& password) { m_password = password; }

    // Base URL "ftp://address:port/path" (path as given: a folder ends with "/") and the account.
    void setUploadParm(const std::string& address, int port, const std::string& username, const std::string& password,
                       const std::string& path);
    // Stores content as the file name below the base URL; libcurl's result code (0 success).
    // The name is percent-escaped; a name with "/" or ".." is refused (CURLE_URL_MALFORMAT).
    int upload(const std::string& content, const std::string& name);
    // The operator's text of a libcurl result code.
    static std::string getErrorText(int code);

private:
    void* m_curl = nullptr;
    std::string m_url;
    std::string m_username;
    std::string m_password;
};

// What one upload delivers to libcurl: the caller's copy of the text and the read position.
struct UploadSource {
    const char* data;
    int position;  // bytes already delivered
    int length;  // bytes in all
};

// libcurl read function (CURLOPT_READFUNCTION) with an UploadSource as CURLOPT_READDATA:
// delivers the next bytes from the read position, 0 at the end of the data.
size_t ftpReadCallback(char* destination, size_t itemSize, size_t itemCount, void* source);
