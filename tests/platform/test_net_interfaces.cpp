#include "platform/net_interfaces.h"

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "temp_dir.h"

namespace {

class NetInterfacesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = sys::paths().netConfigDir;
        sys::paths().netConfigDir = m_dir.path();
    }
    void TearDown() override { sys::paths().netConfigDir = m_saved; }

    int read(const std::string& text, std::vector<sys::NetInterface>& out)
    {
        EXPECT_TRUE(testsupport::writeFile(m_dir.file("interfaces"), text));
        return sys::readNetInterfaces(out);
    }

    testsupport::TempDir m_dir;
    std::string m_saved;
};

TEST_F(NetInterfacesTest, MissingFileIsAnError)
{
    std::vector<sys::NetInterface> out;
    EXPECT_EQ(sys::readNetInterfaces(out), -1);
    EXPECT_TRUE(out.empty());
}

TEST_F(NetInterfacesTest, LoopbackAndCommentsCarryNothing)
{
    std::vector<sys::NetInterface> out;
    const int flags = read(
        "# The loopback network interface\nauto lo\niface lo inet loopback\n\n"
        "auto eth0\niface eth0 inet static\n#address 10.0.0.1\naddress 192.168.1.20\n"
        "netmask 255.255.255.0\ngateway 192.168.1.1\n",
        out);
    EXPECT_EQ(flags, sys::NET_HAS_INTERFACE | sys::NET_HAS_ADDRESS | sys::NET_HAS_GATEWAY);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].name, "eth0");
    EXPECT_EQ(out[0].address, "192.168.1.20");
    EXPECT_EQ(out[0].gateway, "192.168.1.1");
    EXPECT_EQ(out[0].nameServers, "");
}

TEST_F(NetInterfacesTest, EachAutoLineStartsAnEntry)
{
    std::vector<sys::NetInterface> out;
    const int flags = read(
        "auto  eth0\naddress   10.1.1.2\r\ndns-nameservers 8.8.8.8\n"
        "auto eth1\niface eth1 inet dhcp\n\taddress 10.9.9.9\n",
        out);
    EXPECT_EQ(flags, sys::NET_HAS_INTERFACE | sys::NET_HAS_ADDRESS | sys::NET_HAS_DNS);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].name, "eth0");
    EXPECT_EQ(out[0].address, "10.1.1.2");
    EXPECT_EQ(out[0].nameServers, "8.8.8.8");
    // A tab is part of the first token, so the indented line is not an address line.
    EXPECT_EQ(out[1].name, "eth1");
    EXPECT_EQ(out[1].address, "");
}

TEST_F(NetInterfacesTest, AddressBeforeAnyAutoLineIsFlaggedButKeptNowhere)
{
    std::vector<sys::NetInterface> out;
    EXPECT_EQ(read("address 10.0.0.5\n", out), sys::NET_HAS_ADDRESS);
    EXPECT_TRUE(out.empty());
}

}  // namespace
