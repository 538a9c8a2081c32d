/*
 * Holds the table of task records to its rules: how many there are, unique names, lookup by name,
 * and the ranges of priority and stack size. These rules are checked by walking the whole table,
 * while exact values are compared for a hand-written sample. A change to a sampled record, or to
 * the number of records, therefore has to be made here as well.
 */
#include "foundation/tasks/task_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(TaskTable, Holds143UniqueRecordsFoundByName)
{
    EXPECT_EQ(TaskInfos::kCount, 143u);
    ASSERT_EQ(TaskInfos::all().size(), 143u);
    std::set<std::string> names;
    for (const TaskInfo* info : TaskInfos::all()) {
        // Stops the test before a null entry is dereferenced below.
        ASSERT_NE(info, nullptr);
        // insert() reports false in `second` when the name is already in the set, which exposes a
        // duplicate.
        EXPECT_TRUE(names.insert(info->name).second) << info->name;
        // Compares addresses: the lookup has to return the table's own record, not an equal copy.
        // If two records shared a name, one of them would fail here.
        EXPECT_EQ(TaskInfos::find(info->name), info);
    }
    EXPECT_EQ(TaskInfos::find("NoSuchTask"), nullptr);
    EXPECT_EQ(TaskInfos::find(""), nullptr);
    EXPECT_EQ(TaskInfos::find("start_up"), nullptr);  // names are case-sensitive
}

TEST(TaskTable, PrioritiesAndStacksAreInRange)
{
    for (const TaskInfo* info : TaskInfos::all()) {
        SCOPED_TRACE(info->name);
        EXPECT_GE(info->priority, 49);
        // Linux real-time priorities run from 1 to 99, so the highest record stays one below the
        // top.
        EXPECT_LE(info->priority, 98);
        // The shift looks at the bits above the low 16: 98 gives 0, whereas 65536 + 89 would give
        // 1.
        EXPECT_EQ(info->priority >> 16, 0);  // no record pins its task to CPUs
        EXPECT_GT(info->stackSize, 0);
        // Whole 4096-byte pages: 65536 is 16 of them and 81920 is 20. A size such as 70000 would
        // fail.
        EXPECT_EQ(info->stackSize % 4096, 0);
        // Smaller stacks overflowed in the C library's own calls.
        EXPECT_GE(info->stackSize, 65536);
    }
}

TEST(TaskTable, SampleRecordsMatchTheTable)
{
    const struct {
        // A reference, not a copy, because the lookup check at the end compares this record's
        // address with the one found.
        const TaskInfo& record;
        const char* name;
        int priority;
        // Bytes, written out in full: 589824 is 144 pages of 4096 bytes and 4915200 is 1200.
        int stack;
    } cases[] = {
        {TaskInfos::Start_UP, "Start_UP", 89, 81920},
        {TaskInfos::DCMaster, "DCMaster", 90, 65536},
        {TaskInfos::CfgFileBuff_PollingSaveFile, "CfgFileBuff_PollingSaveFile", 70, 65536},
        {TaskInfos::NetSocket_Init, "NetSocket_Init", 94, 65536},
        {TaskInfos::NetSocket_Explain, "NetSocket_Explain", 92, 262144},  // the pendant's job edits
        {TaskInfos::NetSocket_CheckLink, "NetSocket_CheckLink", 96, 65536},
        {TaskInfos::FileSocket_ReSendFileData, "FileSocket_ReSendFileData", 81, 65536},
        {TaskInfos::ServoOff, "ServoOff", 97, 65536},
        {TaskInfos::startRobotJob, "startRobotJob", 89, 65536},
        {TaskInfos::stopRunRobotJob, "stopRunRobotJob", 97, 65536},
        {TaskInfos::restart_running, "restart_running", 86, 65536},
        {TaskInfos::IORunTimer, "IORunTimer", 80, 589824},
        {TaskInfos::AdjustSpeed, "AdjustSpeed", 97, 65536},
        {TaskInfos::TeachMoveCylinderWeld, "TeachMoveCylinderWeld", 88, 589824},
        {TaskInfos::Suddenly_Calculate, "Suddenly_Calculate", 89, 589824},
        {TaskInfos::JogMove, "JogMove", 87, 589824},
        {TaskInfos::dotMoveTimerTask, "dotMoveTimerTask", 86, 65536},
        {TaskInfos::CallMoveFollow, "CallMoveFollow", 88, 65536},
        {TaskInfos::SimulateRobotRun, "SimulateRobotRun", 98, 65536},
        {TaskInfos::Dynamic_Identity, "Dynamic_Identity", 70, 4915200},
        {TaskInfos::Dynamic_CalcTorq, "Dynamic_CalcTorq", 70, 65536},
        {TaskInfos::Task_IO_EXIO_Recv, "Task_IO_EXIO_Recv", 84, 65536},
        {TaskInfos::portFicklerWhenError, "portFicklerWhenError", 49, 65536},
        {TaskInfos::LibModbus_Polling, "LibModbus_Polling", 89, 65536},
        {TaskInfos::HostService_ShenTuoTorqueSensoPolling, "HostService_ShenTuoTorqueSensoPolling", 79, 65536},
        {TaskInfos::RemoteData_Upload, "RemoteData_Upload", 70, 131072},  // the FTP client needs more than 16 KB
        // The craft links' tasks are sized for their parses and messages, not the thread default.
        {TaskInfos::Vision_TakePhoto, "Vision_TakePhoto", 85, 262144},
        {TaskInfos::TcpComm_Recv, "TcpComm_Recv", 82, 131072},
        {TaskInfos::WeldComm_EtherCAT_Send, "WeldComm_EtherCAT_Send", 84, 65536},
        {TaskInfos::LaserSearch_NetRecvHB, "LaserSearch_NetRecvHB", 82, 65536},
        {TaskInfos::Convey_EncoderCircles, "Convey_EncoderCircles", 84, 65536},
        {TaskInfos::Spray_HandOpExec, "Spray_HandOpExec", 80, 131072},  // also the spray file's save
        {TaskInfos::LaserCut_FastCheckStatus, "LaserCut_FastCheckStatus", 84, 65536},
        {TaskInfos::Punch_TcpComm, "Punch_TcpComm", 80, 65536},
        {TaskInfos::Punch_PollingNotice, "Punch_PollingNotice", 70, 65536},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The record's name is a std::string, so this compares the text and not two pointers.
        EXPECT_EQ(c.record.name, c.name);
        EXPECT_EQ(c.record.priority, c.priority);
        EXPECT_EQ(c.record.stackSize, c.stack);
        // Looks up by the literal name, so a record listed under the wrong name fails here too.
        EXPECT_EQ(TaskInfos::find(c.name), &c.record);
    }
}
