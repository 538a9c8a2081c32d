// Collision detection and drag teaching in drives of vendor 0x99 (simulated drives given
// that identity): thresholds into the drives and the model file, the control-word bits, the
// alarm clear, and the refusal for other drives.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <vector>

#include "ethercat/servo_axis.h"
#include "ethercat/slave_base.h"
#include "robot_file_fixture.h"

namespace {

// Sends collision and drag teaching requests to a six-axis robot whose drives get their vendor id
// and name from the fixture. A JSON request goes into the robot, and the tests then read the axes,
// the model file, the reply and the pendant messages to see what it changed. In the control word,
// bit 0x10 set means detection is off and bit 0x20 set means dragging is on. The identity of the
// drives decides whether a request is served or answered with 0 and a message.
class NepCollisionTest : public robottest::RobotFileTest {
protected:
    NepCollisionTest() { StartupStatus::get().robotsReady = true; }
    // Both identities go through the same setup, and the first drive of each axis is renamed
    // afterwards, so differing results come from the identity alone.
    std::shared_ptr<Robot> robot(bool nep)
    {
        std::shared_ptr<Robot> r = readyRobot(robottest::configOf("A", 1, "R_GENERAL_6S", 1, 6));
        for (ServoAxis* a : r->axes()) {
            Slave::SlaveBase* d = a->getDrive(0);
            d->vendorId = nep ? 0x99 : 0x748;
            d->name = nep ? "NEP_SERVO" : "DYNATRON_SERVO_R";
        }
        return r;
    }
    static Json::Value request(const char* text)
    {
        Json::Value v;
        Json::Reader().parse(text, v);
        return v;
    }
    static std::vector<int> controlWords(const Robot& r)
    {
        std::vector<int> out;
        for (ServoAxis* a : r.axes()) out.push_back(a->getControlWord());
        return out;
    }
};

TEST_F(NepCollisionTest, ThresholdsReachDrivesAndFileAndTheBitsFollowTheFlags)
{
    std::shared_ptr<Robot> r = robot(true);
    // Starting from 15 shows that the request keeps the low four bits while it changes the two
    // above them.
    for (ServoAxis* a : r->axes()) a->setControlWordAll(15);
    EXPECT_EQ(
        r->setNepCollisionParam(request(
            R"({"robot":1,"collisionDetectionFlag":true,"dragTeachFlag":true,"collisionThreshold":[0,500,600,700,800,900]})")),
        1);
    // The 0 sent for the first axis ends up as 1300, while the 500 sent for the second goes
    // through unchanged.
    EXPECT_EQ(r->axis(0)->getCollisionThreshold(), 1300);
    EXPECT_EQ(r->axis(1)->getCollisionThreshold(), 500);
    EXPECT_EQ(r->axis(2)->getSpeedLimit(), 2000);
    EXPECT_EQ(controlWords(*r), std::vector<int>(6, 15 | 0x20));  // detection on, dragging on
    const Json::Value nep = file()["NEP"];
    EXPECT_EQ(nep["CollisionThreshold"][0].asInt(), 1300);
    EXPECT_EQ(nep["CollisionThreshold"][5].asInt(), 900);
    EXPECT_TRUE(nep["collisionDetectionFlag"].asBool());

    // The inquiry gives back what was stored, so the first threshold reads 1300 and not the 0 that
    // was requested.
    Json::Value reply;
    EXPECT_EQ(r->inquireNepCollisionParam(request(R"({"robot":1})"), reply), 1);
    EXPECT_TRUE(reply["dragTeachFlag"].asBool());
    EXPECT_EQ(reply["collisionThreshold"][0].asInt(), 1300);
    EXPECT_EQ(reply["collisionThreshold"][3].asInt(), 700);
    EXPECT_EQ(reply["robot"].asInt(), 1);

    EXPECT_EQ(
        r->setNepCollisionParam(request(
            R"({"robot":1,"collisionDetectionFlag":false,"dragTeachFlag":false,"collisionThreshold":[1,1,1,1,1,1]})")),
        1);
    // Switching both flags off turns 0x2F into 0x1F: the drag bit goes and the detection-off bit
    // comes.
    EXPECT_EQ(controlWords(*r), std::vector<int>(6, 15 | 0x10));
}

TEST_F(NepCollisionTest, ThresholdsOutsideTheDrivesRangeAndOtherTypesChangeNothing)
{
    std::shared_ptr<Robot> r = robot(true);
    // Below the range, above it, a number as text, an integer in place of a flag, and two
    // thresholds for six axes.
    for (const char* bad :
         {R"({"collisionDetectionFlag":true,"dragTeachFlag":false,"collisionThreshold":[-1,1,1,1,1,1]})",
          R"({"collisionDetectionFlag":true,"dragTeachFlag":false,"collisionThreshold":[40000,1,1,1,1,1]})",
          R"({"collisionDetectionFlag":true,"dragTeachFlag":false,"collisionThreshold":["5",1,1,1,1,1]})",
          R"({"collisionDetectionFlag":1,"dragTeachFlag":false,"collisionThreshold":[5,1,1,1,1,1]})",
          R"({"collisionDetectionFlag":true,"dragTeachFlag":false,"collisionThreshold":[5,1]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(r->setNepCollisionParam(request(bad)), -1);
        EXPECT_EQ(r->axis(0)->getCollisionThreshold(), 0);
    }
    std::shared_ptr<Robot> other = robot(false);
    // Detection is switched on in the file first, so a cleared flag there cannot be what makes the
    // next two calls return 0.
    Json::Value v = file();
    v["NEP"]["collisionDetectionFlag"] = true;
    store(v);
    const size_t before = pendant.messages().size();
    Json::Value reply;
    EXPECT_EQ(other->inquireNepCollisionParam(request(R"({"robot":1})"), reply), 0);
    EXPECT_TRUE(reply.isNull());
    EXPECT_EQ(other->clearNepCollisionAlarm(request(R"({"robot":1})"), reply), 0);
    EXPECT_EQ(codesFrom(before), std::vector<int>({0x2207, 0x2207}));
    EXPECT_NE(pendant.messages().back().record.text.find("DYNATRON_SERVO_R"), std::string::npos);
}

TEST_F(NepCollisionTest, AClearWithoutAPendingCollisionLeavesTheDrivesAlone)
{
    std::shared_ptr<Robot> r = robot(true);
    // The words start with detection off, so an unwanted re-arm would show up as 15.
    for (ServoAxis* a : r->axes()) a->setControlWordAll(15 | 0x10);
    Json::Value reply;
    EXPECT_EQ(r->clearNepCollisionAlarm(request(R"({"robot":1})"), reply), 1);
    EXPECT_FALSE(reply["clear"].asBool());
    EXPECT_EQ(controlWords(*r), std::vector<int>(6, 15 | 0x10));

    // Set by hand in place of a real collision. The same request now answers with clear set to
    // true and takes 0x10 off, from 0x1F to 0x0F.
    r->collisionPending = true;
    r->collisionHandled = true;
    reply = Json::Value();
    EXPECT_EQ(r->clearNepCollisionAlarm(request(R"({"robot":1})"), reply), 1);
    EXPECT_TRUE(reply["clear"].asBool());
    EXPECT_FALSE(r->collisionPending.load());
    EXPECT_EQ(controlWords(*r), std::vector<int>(6, 15));  // detection re-armed
}

}  // namespace
