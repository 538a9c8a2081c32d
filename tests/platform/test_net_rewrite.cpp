// Rewriting one interface of a network-interfaces file: the new lines and what stays, each
// result read back by ifupdown's own parser (ifquery -i) where it is installed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/net_interfaces.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "temp_dir.h"

namespace {

using sys::NetInterface;

const char kTwo[] =
    "# network\n"
    "auto lo\n"
    "iface lo inet loopback\n"
    "\n"
    "auto eth0\n"
    "iface eth0 inet static\n"
    "    address 192.168.1.10\n"
    "    netmask 255.255.255.0\n"
    "    gateway 192.168.1.1\n"
    "    hwaddress ether 00:11:22:33:44:55\n"
    "    dns-search example.org\n"
    "\n"
    "auto eth1\n"
    "iface eth1 inet static\n"
    "    address 10.0.0.2\n"
    "    netmask 255.0.0.0\n"
    "    gateway 10.0.0.1\n";

bool haveIfquery() { return std::system("command -v ifquery >/dev/null 2>&1") == 0; }

// ifquery's view of one interface: "key: value" lines, or empty when the file does not parse.
std::string ifquery(const std::string& file, const std::string& name)
{
    std::string out;
    FILE* p = ::popen(("ifquery -i '" + file + "' " + name + " 2>&1").c_str(), "r");
    if (p == nullptr) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    return ::pclose(p) == 0 ? out : std::string();
}

TEST(NetRewrite, TheInterfacesLinesCarryTheNewValuesAndTheRestStays)
{
    const struct {
        const char* what;
        NetInterface entry;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"address and gateway, no name server",
         {"eth0", "192.168.2.20", "192.168.2.1", ""},
         {"    address 192.168.2.20\n    gateway 192.168.2.1\n    netmask 255.255.255.0\n", "hwaddress ether",
          "dns-search example.org", "    address 10.0.0.2\n    netmask 255.0.0.0\n    gateway 10.0.0.1\n"},
         {"192.168.1.10", "192.168.1.1\n", "dns-nameservers"}},
        {"with a name server",
         {"eth0", "192.168.2.20", "192.168.2.1", "8.8.8.8"},
         {"    address 192.168.2.20\n    gateway 192.168.2.1\n    dns-nameservers 8.8.8.8\n"},
         {}},
        {"empty gateway drops the line",
         {"eth0", "192.168.2.20", "", ""},
         {"    address 192.168.2.20\n    netmask"},
         {"gateway 192.168.1.1", "gateway \n"}},
        {"the second interface",
         {"eth1", "10.0.0.9", "10.0.0.1", ""},
         {"    address 192.168.1.10\n", "    address 10.0.0.9\n    gateway 10.0.0.1\n    netmask 255.0.0.0\n"},
         {"10.0.0.2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = sys::rewriteNetInterface(kTwo, c.entry);
        for (const std::string& p : c.present) EXPECT_NE(out.find(p), std::string::npos) << p << "\n" << out;
        for (const std::string& a : c.absent) EXPECT_EQ(out.find(a), std::string::npos) << a << "\n" << out;
        EXPECT_EQ(out.find("# network\nauto lo\niface lo inet loopback\n"), 0u);
    }
}

TEST(NetRewrite, ASectionWithoutAnAddressGetsTheLinesAfterItsIfaceLine)
{
    const std::string text =
        "auto eth0\niface eth0 inet static\n    netmask 255.0.0.0\nauto eth1\niface eth1 inet dhcp\n";
    const std::string out = sys::rewriteNetInterface(text, {"eth0", "10.1.1.1", "10.1.1.254", ""});
    EXPECT_EQ(out,
              "auto eth0\niface eth0 inet static\n    address 10.1.1.1\n    gateway 10.1.1.254\n"
              "    netmask 255.0.0.0\nauto eth1\niface eth1 inet dhcp\n");
}

TEST(NetRewrite, NamesAreOnlyPlainInterfaceNames)
{
    for (const char* good : {"eth0", "enp3s0", "eth0:1", "br-lan", "wlan_0.1"})
        EXPECT_TRUE(sys::validInterfaceName(good));
    for (const char* bad : {"", "eth0;reboot", "eth0 eth1", "a/b", "$(x)", "sixteen-chars-xx", "eth0\n"})
        EXPECT_FALSE(sys::validInterfaceName(bad)) << bad;
}

class NetFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = sys::paths().netConfigDir;
        sys::paths().netConfigDir = m_dir.path();
        sys::setShell(&m_shell);
        ASSERT_TRUE(testsupport::writeFile(m_dir.file("interfaces"), kTwo));
    }
    void TearDown() override
    {
        sys::setShell(nullptr);
        sys::paths().netConfigDir = m_saved;
    }
    testsupport::TempDir m_dir;
    sys::RecordingShell m_shell;
    std::string m_saved;
};

TEST_F(NetFile, TheRewrittenFileParsesAndReadsBackWithTheNewValues)
{
    ASSERT_EQ(sys::writeNetInterface({"eth0", "192.168.2.20", "192.168.2.1", "8.8.8.8"}), 0);
    std::vector<NetInterface> read;
    const int flags = sys::readNetInterfaces(read);
    EXPECT_EQ(flags, sys::NET_HAS_INTERFACE | sys::NET_HAS_ADDRESS | sys::NET_HAS_GATEWAY | sys::NET_HAS_DNS);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].address, "192.168.2.20");
    EXPECT_EQ(read[0].gateway, "192.168.2.1");
    EXPECT_EQ(read[0].nameServers, "8.8.8.8");
    EXPECT_EQ(read[1].address, "10.0.0.2");
    EXPECT_FALSE(testsupport::fileExists(m_dir.file("interfaces.new"))) << "written beside the file and renamed";
    if (!haveIfquery()) GTEST_SKIP() << "ifupdown is not installed";
    const std::string eth0 = ifquery(m_dir.file("interfaces"), "eth0");
    EXPECT_NE(eth0.find("address: 192.168.2.20"), std::string::npos) << eth0;
    EXPECT_NE(eth0.find("gateway: 192.168.2.1"), std::string::npos) << eth0;
    EXPECT_NE(eth0.find("dns-nameservers: 8.8.8.8"), std::string::npos) << eth0;
    EXPECT_NE(eth0.find("hwaddress: 00:11:22:33:44:55"), std::string::npos) << eth0;
    EXPECT_NE(eth0.find("dns-search: example.org"), std::string::npos) << eth0;
    EXPECT_NE(ifquery(m_dir.file("interfaces"), "eth1").find("address: 10.0.0.2"), std::string::npos);
    // An empty gateway leaves a file ifupdown still reads.
    ASSERT_EQ(sys::writeNetInterface({"eth0", "192.168.2.21", "", ""}), 0);
    const std::string again = ifquery(m_dir.file("interfaces"), "eth0");
    EXPECT_NE(again.find("address: 192.168.2.21"), std::string::npos) << again;
    EXPECT_EQ(again.find("gateway"), std::string::npos) << again;
}

TEST_F(NetFile, AnInterfaceIsRestartedWithoutAShell)
{
    m_shell.script({1, 1});
    EXPECT_EQ(sys::restartInterface("eth0"), 1);
    EXPECT_EQ(m_shell.commands, (std::vector<std::string>{"ifdown eth0", "ifup eth0"}));
    m_shell.commands.clear();
    m_shell.script({0});
    EXPECT_EQ(sys::restartInterface("eth0"), 0);
    EXPECT_EQ(m_shell.commands, std::vector<std::string>{"ifdown eth0"}) << "ifup only after ifdown succeeded";
    m_shell.commands.clear();
    EXPECT_EQ(sys::restartInterface("eth0;reboot"), 0);
    EXPECT_TRUE(m_shell.commands.empty());
}

TEST_F(NetFile, AnUnreadableFileIsLeftAlone)
{
    sys::paths().netConfigDir = m_dir.file("missing");
    EXPECT_EQ(sys::writeNetInterface({"eth0", "1.2.3.4", "", ""}), -1);
    EXPECT_FALSE(testsupport::fileExists(m_dir.file("missing")));
}

}  // namespace
