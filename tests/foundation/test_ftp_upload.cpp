#include "foundation/io/ftp_upload.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <string>
#include <vector>

namespace {

// ---- the read function ----

std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + (i * 7 + i / 251) % 26);
    return s;
}

TEST(FtpReadCallback, DeliversConsecutivePiecesThenEnd)
{
    const std::string text = pattern(40000);
    UploadSource src{text.data(), 0, static_cast<int>(text.size())};
    std::vector<char> buf(16384);
    std::string delivered;
    std::vector<size_t> pieces;
    for (int i = 0; i < 10; ++i) {
        size_t n = ftpReadCallback(buf.data(), 1, buf.size(), &src);
        pieces.push_back(n);
        if (n == 0) break;
        delivered.append(buf.data(), n);
    }
    EXPECT_EQ(pieces, (std::vector<size_t>{16384, 16384, 7232, 0}));
    EXPECT_EQ(delivered, text);
    EXPECT_EQ(src.position, 40000);
    EXPECT_EQ(ftpReadCallback(buf.data(), 1, buf.size(), &src), 0u) << "end stays the end";
}

TEST(FtpReadCallback, EmptyRequestOrEmptySourceDeliversNothing)
{
    const std::string text = "abc";
    char buf[8] = {};
    struct Case {
        size_t size, count;
        int length;
    } cases[] = {{1, 0, 3}, {0, 8, 3}, {1, 8, 0}};
    for (const Case& c : cases) {
        UploadSource src{text.data(), 0, c.length};
        EXPECT_EQ(ftpReadCallback(buf, c.size, c.count, &src), 0u) << c.size << "x" << c.count;
        EXPECT_EQ(src.position, 0);
    }
}

// ---- the handle's lifecycle ----

TEST(FtpUpload, InitIsDoneOnceAndCleanupPairsWithIt)
{
    FtpUpload up;
    EXPECT_EQ(up.handle(), nullptr);
    EXPECT_TRUE(up.url().empty());
    EXPECT_TRUE(up.username().empty());
    EXPECT_TRUE(up.password().empty());

    up.init();
    void* first = up.handle();
    ASSERT_NE(first, nullptr);
    up.init();
    EXPECT_EQ(up.handle(), first) << "a second init must not replace the handle";

    up.cleanup();
    EXPECT_EQ(up.handle(), nullptr);
    up.cleanup();
    EXPECT_EQ(up.handle(), nullptr);

    up.init();
    EXPECT_NE(up.handle(), nullptr) << "init after cleanup gives a new handle";
}  // the destructor frees the last handle (the address sanitizer build checks for leaks)

// ---- transfers against a real FTP server on loopback ----

const char* const kUser = "robot";
const char* const kPassword = "Pw-7f3k-secret";

// pyftpdlib from Debian, serving one folder to one user; prints its port when ready.
const char* const kServerScript = R"PY(
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
root, user, password = sys.argv[1:4]
log = logging.getLogger("pyftpdlib")
log.addHandler(logging.StreamHandler(sys.stderr))
log.setLevel(logging.WARNING)
auth = DummyAuthorizer()
auth.add_user(user, password, root, perm="elradfmwMT")
FTPHandler.authorizer = auth
FTPHandler.auth_failed_timeout = 0  # refuse at once instead of stalling the client
server = FTPServer(("127.0.0.1", 0), FTPHandler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
)PY";

class FtpServer {
public:
    explicit FtpServer(const std::string& root)
    {
        int fds[2];
        if (::pipe(fds) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
            // -I: not disturbed by PYTHONPATH or user site packages of this machine
            ::execl("/usr/bin/python3", "python3", "-I", "-c", kServerScript, root.c_str(), kUser, kPassword,
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string line;
        pollfd pfd{fds[0], POLLIN, 0};
        // Generous: python start-up on a loaded machine.
        while (line.find('\n') == std::string::npos && ::poll(&pfd, 1, 30000) == 1) {
            char buf[64];
            ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
        }
        ::close(fds[0]);
        if (line.find('\n') != std::string::npos) m_port = std::stoi(line);
    }
    ~FtpServer()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    int port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

struct Transfer {
    int code;
    std::string errorText;
};

// The transfer as the remote data upload runs it on the uploader's handle.
Transfer upload(FtpUpload& up, const std::string& content, const std::string& name)
{
    const std::string url = up.url() + name;
    std::string copy = content;
    UploadSource src{copy.data(), 0, static_cast<int>(copy.size())};
    char errorBuf[CURL_ERROR_SIZE] = {};
    CURL* curl = static_cast<CURL*>(up.handle());
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERNAME, up.username().c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, up.password().c_str());
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ftpReadCallback);
    curl_easy_setopt(curl, CURLOPT_READDATA, &src);
    curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, 2L);
    // Bounded, with room for a loaded test machine.
    curl_easy_setopt(curl, CURLOPT_FTP_RESPONSE_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuf);
    int code = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    return {code, errorBuf};
}

std::string serverUrl(int port, const std::string& folder)
{
    return "ftp://127.0.0.1:" + std::to_string(port) + "/" + folder;
}

class FtpTransfer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GT(m_server.port(), 0) << "the FTP server (python3-pyftpdlib) did not start";
        m_up.init();
        ASSERT_NE(m_up.handle(), nullptr);
        m_up.setUsername(kUser);
        m_up.setPassword(kPassword);
    }
    testsupport::TempDir m_root;
    FtpServer m_server{m_root.path()};
    FtpUpload m_up;
};

TEST_F(FtpTransfer, StoresTheExactBytes)
{
    struct Case {
        const char* folder;
        const char* name;
        std::string content;
    } cases[] = {
        {"", "0303-1507.csv", "time,x,y\n1,2.5,3\n"},
        // larger than libcurl's upload buffer: several read-function pieces
        {"", "big.csv", pattern(100000)},
        {"data/2024/", "missing-dirs.csv", "made below new folders\n"},
        {"", "empty.csv", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_up.setUrl(serverUrl(m_server.port(), c.folder));
        Transfer t = upload(m_up, c.content, c.name);
        EXPECT_EQ(t.code, CURLE_OK) << t.errorText;
        const std::string stored = m_root.file(std::string(c.folder) + c.name);
        ASSERT_TRUE(testsupport::fileExists(stored));
        EXPECT_EQ(testsupport::readFile(stored), c.content);
    }
}

TEST_F(FtpTransfer, RefusedLoginIsReportedAndTheHandleStaysUsable)
{
    m_up.setUrl(serverUrl(m_server.port(), ""));
    m_up.setPassword("wrong-password");
    Transfer t = upload(m_up, "never stored", "refused.csv");
    EXPECT_EQ(t.code, CURLE_LOGIN_DENIED) << t.errorText;
    EXPECT_EQ(t.errorText.find("wrong-password"), std::string::npos) << t.errorText;
    EXPECT_FALSE(testsupport::fileExists(m_root.file("refused.csv")));

    m_up.setPassword(kPassword);
    t = upload(m_up, "stored now", "refused.csv");
    EXPECT_EQ(t.code, CURLE_OK) << t.errorText;
    EXPECT_EQ(testsupport::readFile(m_root.file("refused.csv")), "stored now");
}

TEST_F(FtpTransfer, ClosedPortIsReportedWithinTheTimeout)
{
    // A bound but not listening socket: connections to it are refused, and nobody else
    // can take the port meanwhile.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len), 0);

    m_up.setUrl(serverUrl(ntohs(addr.sin_port), ""));
    Transfer t = upload(m_up, "x", "closed.csv");
    ::close(s);
    EXPECT_TRUE(t.code == CURLE_COULDNT_CONNECT || t.code == CURLE_OPERATION_TIMEDOUT) << t.code << " " << t.errorText;
    EXPECT_EQ(t.errorText.find(kPassword), std::string::npos) << t.errorText;
}

}  // namespace
