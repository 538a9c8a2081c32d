#pragma once
// The master layer on a simulated bus for the tests that start it: the set-up before
// startEcMaster (callbacks, the bus as the master, eni/ and config/ in the working directory,
// which the caller makes a scratch one) and, on destruction, the stop of the master task and
// the release of the bus.
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/stat.h>

#include "ethercat/ec_app.h"
#include "ethercat/ec_master_start.h"
#include "ethercat/eni_choice.h"
#include "foundation/controller_state.h"
#include "platform/ecat/sim_bus.h"
#include "wait_for.h"

namespace ectest {

class SimBusSession {
public:
    explicit SimBusSession(EcCyclicCallback cycle)
    {
        ::mkdir("eni", 0755);
        ::mkdir("config", 0755);
        ControllerState::get().m_controlCycleMs = 1;
        setEcStartResultCallback(&ecStartResultCallback);
        ecatSetCyclicCallback(cycle);
        ecatSetIdCompareCallback(nullptr);
        ecatUseMaster(&bus);
        // A sanitized bus on a loaded two-core machine needs more than 20 s to come up.
        setEcStartWaitMs(45000);
        ecatRunFlag = 1;
        resetEniFileChoice();
        StartupStatus::get().resetToDefaults();
        ecatOpenLogContext("");
    }
    ~SimBusSession()
    {
        ecatRunFlag = 0;
        EXPECT_TRUE(testsupport::waitFor([] { return !ecatMasterActive.load(); }, 20000));
        while (sem_trywait(ecStartSem()) == 0) {}
        ecatCloseLogContext();
        ecatUseMaster(nullptr);
        ecatSetProgressCallback(nullptr);
        ecatSetCyclicCallback(nullptr);
    }
    SimBusSession(const SimBusSession&) = delete;
    SimBusSession& operator=(const SimBusSession&) = delete;

    ecat::SimBus bus;
};

}  // namespace ectest
