/*
 * Brings the EtherCAT bus up to OP and supervises it until told to stop. startEcMaster runs rounds
 * of attempts on the caller's thread; an attempt builds a command line, starts a task that runs
 * ecatMasterMain and then DCDemo, and waits on a semaphore for the step number that run reached.
 * DCDemo counts its steps in ecatStartupProgress, reports them before it starts to supervise, and
 * leaves through one shared shut-down once set up. The reported number decides whether another
 * configuration file is tried. A progress callback such as ecStartResultCallback has to be
 * installed first, or the waiting start hears nothing.
 */
#include "ethercat/ec_master_start.h"

#include <json/value.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ethercat/ec_app.h"
#include "ethercat/ec_job_task.h"
#include "ethercat/ec_notify.h"
#include "ethercat/ec_slave_list.h"
#include "ethercat/eni_choice.h"
#include "ethercat/pd_mapping.h"
#include "ethercat/slave_manager.h"
#include "ethercat/slave_report.h"
#include "foundation/config/controller_file.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "platform/ecat/cycle_timer.h"
#include "platform/ecat/ecat_master.h"
#include "platform/ecat/retired.h"
#include "platform/os_clock.h"
#include "platform/os_thread.h"

// Non-zero keeps supervise looping. Clearing it from outside ends the run; ecatMasterMain sets it
// back to 1 when a new run begins.
std::atomic<int> ecatRunFlag{1};
// True from the entry of ecatMasterMain until its final progress report has gone out, so it also
// covers the shut-down and the failure pause.
std::atomic<bool> ecatMasterActive{false};
// The step number last delivered by ecStartResultCallback. attempt sets it to 0 first, so 0 after
// the wait means that no report came or that the run stopped before its first step.
std::atomic<int> ecStartResult{0};

namespace {

constexpr const char* kDemoFile = "src/DCDemo";
constexpr int kPollMs = 10;
constexpr int kRetryPauseMs = 1000;
constexpr int kSupervisionSleepMs = 5;
// While the bus is whole the supervision waits for the notifications that ask for an answer;
// the DCM status, the run's time limit and a stop request are looked at this often.
constexpr int kSupervisionIdleMs = 100;

// Borrowed, never freed here. While it is null, DCDemo creates a simulated master of its own for
// the run.
std::atomic<ecat::Master*> s_useMaster{nullptr};
// Lower bound for the wait in attempt, which takes a longer time when the single time-outs add up
// to more.
std::atomic<int> s_startWaitMs{60000};
// The start's time-outs; a loaded machine needs more than an idle one. Retries multiply them.
std::atomic<uint32_t> s_stateTimeoutMs{15000};
std::atomic<uint32_t> s_scanTimeoutMs{10000};
// Used for both directions: how long the cycle task may take to report running, and the interval
// after which a slow stop is logged.
std::atomic<int> s_jobTaskWaitMs{10000};
// Extra rounds after the first one, so 2 allows up to three rounds.
std::atomic<int> s_startRetries{2};
// A start that failed on a time-out goes again with time-outs this many times longer.
std::atomic<int> s_retryTimeoutFactor{2};
// What the last master run ended with (RES_OK while it runs or after a stop).
std::atomic<uint32_t> s_lastRunResult{ecat::RES_OK};
// The slave manager binds the process data unless a caller installed binders of its own.
std::atomic<EcPdBindCallback> s_bindOut{&findSlaveOutCmd};
std::atomic<EcPdBindCallback> s_bindIn{&findSlaveInCmd};

const TaskInfo kJobTaskInfo{"tEcJobTask", 98, 16384};

// Frames the title with a rule two characters longer than itself: a title of 21 characters gets 23
// equal signs. Silent at verbosity 0 and below.
void banner(int verbosity, const char* title)
{
    if (verbosity <= 0) return;
    const std::string line(std::strlen(title) + 2, '=');
    ecatLogMessage(line.c_str());
    ecatLogMessage(title);
    ecatLogMessage(line.c_str());
}

// Polls the word every 10 ms and counts the sleeps, not the clock, so on a loaded machine the real
// wait can be longer. The value is tested before the time-out: a change during the last sleep
// still counts, and a time-out of 0 gives exactly one look. With 25 ms it sleeps three times and
// gives up at a count of 30.
bool waitFor(const std::atomic<int>& word, int value, int timeoutMs)
{
    for (int waited = 0; word.load() != value; waited += kPollMs) {
        if (waited >= timeoutMs) return false;
        os::sleepMs(kPollMs);
    }
    return true;
}

// Sets the distributed clocks first and the DCM second. It is called for runs with an ENI file,
// after configure and before the first state request; a result other than RES_OK ends the start.
uint32_t configureDc(ecat::Master& m, const EcMasterArgs& a)
{
    ecat::DcConfig dc;
    dc.burstBulk = a.dcmMode == ecat::DCM_MASTER_REF_CLOCK ? 1 : a.cycleUs < 1000 ? 6 : 12;
    dc.acycDistribution = a.dcmMode != ecat::DCM_DCX;
    uint32_t r = m.dcConfigure(dc);
    if (r != ecat::RES_OK) {
        ecatLogErrorF("Cannot configure DC! (Result = 0x%x)", r);
        return r;
    }
    // Both the link-layer reference mode and values beyond the last known mode are refused before
    // the DCM is touched.
    if (a.dcmMode == ecat::DCM_LINK_LAYER_REF || a.dcmMode > ecat::DCM_DCX) {
        ecatLogError("DCM mode is not supported!");
        return ecat::ERR_NOT_SUPPORTED;
    }
    ecat::DcmConfig dcm;
    dcm.mode = a.dcmMode;
    if (a.dcmMode != ecat::DCM_OFF) {
        // Two thirds of the cycle in ns. The division comes first and drops fractions of a µs: a
        // cycle of 1000 µs gives 666 µs, hence 666000 ns.
        dcm.setValNs = static_cast<int32_t>(2 * a.cycleUs / 3) * 1000;
        dcm.logEnabled = a.verbosity > 2;
        if (a.dcmMode != ecat::DCM_MASTER_REF_CLOCK) {
            // A fifth of the cycle in ns, 200000 for a cycle of 1000 µs. In master-reference-clock
            // mode the grid and the control switch keep their defaults.
            dcm.ctlGrid = a.cycleUs * 1000 / 5;
            dcm.ctlOff = a.ctlOff;
        }
    }
    if (a.ctlOff && a.verbosity > 0) ecatLogMessage("DCM control loop disabled for diagnosis!\n");
    r = m.dcmConfigure(dcm);
    // Reported apart from other errors because the user can cure it, by changing the mode or the
    // ENI file. The code is returned like the others, so the start still ends.
    if (r == ecat::ERR_FEATURE_DISABLED) {
        ecatLogError("Cannot configure DCM mode!");
        ecatLogError(
            "Start with -dcmmode off to run the DC demo without DCM, or prepare the ENI file to support the "
            "requested DCM mode");
        ecatLogError(
            "In ET9000 for example, select under Advanced settings\\Distributed clocks DC in use and Slave Mode");
        ecatLogError("to support BusShift and MasterRefClock modes.");
        ecatLogError("Please refer to the class A manual for further information");
    } else if (r != ecat::RES_OK) {
        ecatLogErrorF("Cannot configure DCM mode! %s (Result = 0x%x)", ecat::errorText(r), r);
    }
    return r;
}

// Asks for one bus state and waits up to the state time-out. The notifications that arrived
// meanwhile are worked off whether the request succeeded or not, so the handler is up to date
// before the next step.
uint32_t requestState(ecat::Master& m, NotificationHandler& h, uint16_t state, const char* name)
{
    const uint32_t r = m.setMasterState(state, s_stateTimeoutMs.load());
    ProcessNotificationJobs(&h);
    if (r != ecat::RES_OK)
        ecatLogErrorF("Cannot start set master state to %s (Result = %s (0x%lx))", name, ecat::errorText(r),
                      static_cast<unsigned long>(r));
    return r;
}

// Runs in the master task until the stop flag is cleared or the duration is over. Results of the
// recovery requests are mostly dropped on purpose of the loop: a failed one is simply tried again
// on the next pass, as long as slaves are still not operational.
void supervise(ecat::Master& m, NotificationHandler& h, JobTimeMeasure& jt, const EcMasterArgs& a, bool eni)
{
    // An end time of 0 stands for no limit, which is what a duration of 0 asks for.
    const int64_t endNs = a.durationMs ? ecat::monotonicNs() + int64_t(a.durationMs) * 1000000 : 0;
    bool dcmFirst = true;
    // A stop request is never taken back here: the flag is only cleared from outside.
    while (ecatRunFlag.load()) {
        if (endNs && ecat::monotonicNs() >= endNs) break;
        if (a.verbosity > 1 && jt.enabled()) jt.requestPrint();
        // Recovery needs an ENI file, since without one the bus is not taken to OP. Each request
        // below can block for a whole state time-out, and the stop flag is not looked at in
        // between.
        if (!h.allSlavesOperational() && eni) {
            const uint32_t connected = m.numConnectedSlaves();
            // The master leaves OP as soon as a slave drops out, even when that slave is still
            // missing from the bus.
            if (m.masterState() == ecat::STATE_OP) m.setMasterState(ecat::STATE_SAFEOP, s_stateTimeoutMs.load());
            // The way through INIT back to OP is taken only when as many slaves are connected as
            // are configured. With 5 of 6 present the master is left where it is and the count is
            // checked again on the next pass.
            if (connected == m.numConfiguredSlaves()) {
                ecatLogMessage("Not all slaves are operational, try to set master into INIT state.\n");
                if (m.setMasterState(ecat::STATE_INIT, s_stateTimeoutMs.load()) == ecat::RES_OK) {
                    ecatLogMessage("Not all slaves are operational, try to set master into OP state.\n");
                    m.setMasterState(ecat::STATE_OP, s_stateTimeoutMs.load());
                }
            }
        }
        if (eni && a.dcmMode != ecat::DCM_OFF) {
            ecat::DcmStatus st;
            const uint32_t r = m.dcmStatus(st);
            const uint16_t ms = m.masterState();
            if (r != ecat::RES_OK) {
                // Outside SAFEOP and OP a failing status read is passed over without a message.
                if (ms == ecat::STATE_OP || ms == ecat::STATE_SAFEOP)
                    ecatLogErrorF("Cannot get DCM status! %s (0x%08X)\n", ecat::errorText(r), r);
            } else {
                // The first status that can be read still covers the start-up, so it is logged
                // under that heading and then reset; later passes report what happened since. The
                // flag stays set until a read succeeds.
                if (dcmFirst) ecatLogMessageF("DCM during startup (<INIT> to <%s>)", ecat::stateName(ms));
                if (st.status != 0 && st.status != ecat::ERR_NOT_READY && st.status != ecat::ERR_BUSY)
                    ecatLogErrorF("DCM Status: %s (0x%08X)\n", ecat::errorText(st.status), st.status);
                if (dcmFirst) m.dcmResetStatus();
                dcmFirst = false;
            }
        }
        ProcessNotificationJobs(&h);
        // A short wait while recovery is under way, a long one while the bus is whole. waitForWork
        // may be cut short by a notification that needs an answer.
        int waitMs = eni && !h.allSlavesOperational() ? kSupervisionSleepMs : kSupervisionIdleMs;
        if (endNs) {
            const int64_t leftMs = (endNs - ecat::monotonicNs()) / 1000000;
            // Keeps the last wait from overshooting the end time: with 40 ms left it waits 40
            // instead of 100. The floor of 1 ms covers a remainder that rounds to 0 or has gone
            // negative.
            if (leftMs < waitMs) waitMs = leftMs > 1 ? static_cast<int>(leftMs) : 1;
        }
        (void)h.waitForWork(waitMs);
    }
}

}  // namespace

// The caller keeps ownership and must keep the master alive for the whole run. DCDemo reads the
// pointer once, so a change takes effect with the next run.
void ecatUseMaster(ecat::Master* master) { s_useMaster = master; }

// Looks at an installed master only; the simulated one that a run creates for itself gives false.
bool ecatMasterDrivesNetworkCard()
{
    ecat::Master* m = s_useMaster.load();
    return m != nullptr && m->drivesNetworkCard();
}

// One complete master run, from init to deinit, blocking until it is over. The step counter goes
// up before a step's result is checked, so a failing step is counted too: a failed init ends at 2,
// a failed configure at 3. Errors during shut-down are logged but do not change the returned
// result.
uint32_t DCDemo(const EcMasterArgs& a)
{
    std::atomic<int>& progress = ecatStartupProgress;
    // A run that stops before its first step must not report the previous run's progress.
    progress = 0;
    const bool eni = !a.eniPath.empty();
    // The command line accepts mode 0 for a link layer, but the run is refused here, before a
    // master exists, so there is nothing to shut down.
    if (a.linkMode == 0) {
        ecatLogError(
            "Error: Link layer in 'interrupt' mode is not supported by DCMaster. Please select "
            "'polling' mode.");
        return ecat::ERR_INVALID_PARAM;
    }
    if (!os::Thread::bindAllowedCpu(a.cpuIndex)) {
        ecatLogErrorF("Error: Set thread affinitiy, invalid CPU index %d\n", a.cpuIndex);
        return ecat::ERR_INVALID_PARAM;
    }

    // Stays empty when an installed master is used, which keeps the hand-over at the end from
    // touching the caller's object.
    std::unique_ptr<ecat::Master> owned;
    ecat::Master* m = s_useMaster.load();
    if (!m) {
        owned = ecat::createSimMaster();
        m = owned.get();
    }
    auto handler = std::make_unique<NotificationHandler>(m, a.verbosity);
    JobTimeMeasure measure;
    measure.enable(a.perf);
    // Lives in this stack frame and is shared with the cycle task by pointer. DCDemo therefore
    // must not return while a started task still runs.
    EcJobTaskParams job;
    job.master = m;
    job.cycleUs = a.cycleUs;
    job.cpuIndex = a.cpuIndex;
    job.measure = a.perf ? &measure : nullptr;
    ecatSetCycleTimeUs(a.cycleUs);
    // From here other tasks can reach the master through the shared pointer, until it is set back
    // to null during shut-down.
    ecatSetMaster(m);

    uint32_t result = ecat::RES_OK;
    // These two and clientId record what was reached, so the shut-down undoes just that much. All
    // three have to be kept true on every break.
    bool initialised = false, jobStarted = false;
    uint32_t clientId = 0;
    progress = 1;
    // No remote-access server comes with this master.
    if (a.rasPort > 0) std::printf("ERROR: Cannot spawn Remote API Server\n");
    // Runs once; the loop exists so that a failing step can break to the shared shut-down below.
    do {
        banner(a.verbosity, "Initialize EtherCAT Master");
        ecatLogLine(kDemoFile, "DCDemo", 206, "Initialize EtherCAT master");
        ecat::InitParams ip;
        ip.cycleUs = a.cycleUs;
        ip.logLevel = a.verbosity > 0 ? static_cast<uint32_t>(a.verbosity) : 0;
        result = m->init(ip);
        ++progress;
        if (result != ecat::RES_OK) {
            ecatLogErrorF("Cannot initialize EtherCAT-Master! (Result = %s 0x%x)", ecat::errorText(result), result);
            break;
        }
        initialised = true;
        ecatResetJobTimes();
        // The cycle task has to be running before the bus is configured and scanned, because it is
        // what moves the frames.
        if (createTask(kJobTaskInfo, &ecatJobTask, &job)) jobStarted = waitFor(job.running, 1, s_jobTaskWaitMs.load());
        if (!jobStarted) {
            ecatLogError("Timeout starting JobTask");
            result = ecat::ERR_TIMEOUT;
            break;
        }
        // An empty path asks for a generated configuration; such a run stops climbing at PREOP.
        result = m->configure(a.eniPath);
        ++progress;
        if (result != ecat::RES_OK) {
            ecatLogErrorF("Cannot configure EtherCAT-Master! %s (Result = 0x%x)", ecat::errorText(result), result);
            break;
        }
        if (eni && (result = configureDc(*m, a)) != ecat::RES_OK) break;
        result = m->registerClient(&ecatNotifyCallback, handler.get(), clientId);
        ++progress;
        if (result != ecat::RES_OK) {
            ecatLogErrorF("Cannot register client! (Result = 0x%x)", result);
            // The failed call may have written an id, and the shut-down unregisters whenever the
            // id is not 0.
            clientId = 0;
            break;
        }
        handler->setClientId(clientId);
        // A negative verbosity skips the scan and the MAC address together with both of their
        // counts, so later steps then get numbers lower by two.
        if (a.verbosity >= 0) {
            // A failed scan does not end the start: its result stays local and only its count is
            // missing. Later steps then report one number less, for instance 7 instead of 8 for
            // INIT.
            const uint32_t r = m->scanBus(s_scanTimeoutMs.load());
            if (r == ecat::RES_OK || r == ecat::ERR_BUS_CONFIG_MISMATCH || r == ecat::ERR_LINE_CROSSED)
                PrintSlaveInfos(*m);
            if (r == ecat::RES_OK)
                ++progress;
            else
                ecatLogErrorF("Cannot scan bus: %s (0x%lx)", ecat::errorText(r), static_cast<unsigned long>(r));
            ProcessNotificationJobs(handler.get());

            uint8_t mac[6] = {0};
            const uint32_t rm = m->macAddress(mac);
            if (rm == ecat::RES_OK) {
                ecatLogMessageF("EtherCAT network adapter MAC: %02X-%02X-%02X-%02X-%02X-%02X\n", mac[0], mac[1], mac[2],
                                mac[3], mac[4], mac[5]);
                ecatLogLine(kDemoFile, "DCDemo", 483, "EtherCAT network adapter MAC: %02X-%02X-%02X-%02X-%02X-%02X",
                            mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
            } else {
                ecatLogErrorF("Cannot get MAC address! (Result = 0x%x)", rm);
            }
            ++progress;
        }
        // Without a check the step counts as passed.
        {
            // The installed check compares the slave ids found on the bus. A difference ends the
            // start with the count at 7 after a good scan, or 6 after a failed one; startAttempts
            // tells these cases apart.
            EcIdCompareCallback compare = ecatIdCompareCallback();
            const int differs = compare ? compare(busSlaveIdList) : 0;
            ++progress;
            if (differs) {
                ecatLogError("ID comparison results do not match!");
                result = ecat::ERR_BUS_CONFIG_MISMATCH;
                break;
            }
        }
        banner(a.verbosity, "Start EtherCAT Master");
        if (a.verbosity > 0) ecatLogLine(kDemoFile, "DCDemo", 503, "Start EtherCAT Master");
        result = requestState(*m, *handler, ecat::STATE_INIT, "INIT");
        // With a good scan this is step 8, whether INIT was reached or not. PREOP is 10, SAFEOP 12
        // and OP 13.
        ++progress;
        if (result != ecat::RES_OK) break;
        // Has to run between INIT and PREOP; mySetupAll below has its place between PREOP and
        // SAFEOP.
        myPrepare();
        ++progress;
        result = requestState(*m, *handler, ecat::STATE_PREOP, "PREOP");
        ++progress;
        if (result != ecat::RES_OK) break;
        if (eni) {
            ecatLogMessage("My SetupAll !\n");
            mySetupAll();
        }
        ++progress;
        // Without an ENI file the SAFEOP and OP requests are left out, but their steps are
        // counted, so a complete run ends at the same number either way.
        if (eni) {
            result = requestState(*m, *handler, ecat::STATE_SAFEOP, "SAFEOP");
            if (result == ecat::RES_OK && a.dcmMode != ecat::DCM_OFF) {
                ecat::DcmStatus st;
                const uint32_t r = m->dcmStatus(st);
                // DCM trouble at this point is logged only. The start goes on to OP, and supervise
                // keeps watching the status.
                if (r != ecat::RES_OK)
                    ecatLogErrorF("Cannot get DCM status! %s (0x%08X)\n", ecat::errorText(r), r);
                else if (st.status != 0)
                    ecatLogErrorF("DCM Status: %s (0x%08X)\n", ecat::errorText(st.status), st.status);
            }
        }
        ++progress;
        if (result != ecat::RES_OK) break;
        if (eni) {
            result = requestState(*m, *handler, ecat::STATE_OP, "OP");
            // Set only after OP is confirmed, because it lets the cycle task call the controller's
            // cyclic callback.
            if (result == ecat::RES_OK) busOperational = true;
        }
        ++progress;
        if (result != ecat::RES_OK) break;
        if (!eni && a.verbosity > 0) ecatLogMessage("No ENI file provided. Master started with a generated ENI file.");
        if (a.perf) {
            ecatLogMessage("");
            ecatLogMessageF("Job times during startup <INIT> to <%s>:", ecat::stateName(m->masterState()));
            // Printing with a reset closes the start-up measurement, so the table at shut-down
            // shows the running phase alone.
            measure.requestPrint(true);
        }
        ++progress;
        // Reported before supervise, which blocks until the run ends; a start waiting in attempt
        // would otherwise sit out its whole time-out. ecatMasterMain reports once more when the
        // run is over.
        if (EcProgressCallback report = ecatProgressCallback()) report(progress.load());
        supervise(*m, *handler, measure, a, eni);
        if (a.perf) {
            ecatLogMessage("");
            // The cycle task prints the table when it stops.
            ecatLogMessage("Job times before shutdown");
        }
    } while (false);

    // Shut-down: every exit comes here.
    banner(a.verbosity, "Shutdown EtherCAT Master");
    if (a.verbosity > 0) ecatLogLine(kDemoFile, "DCDemo", 762, "Shutdown EtherCAT Master");
    // State requests travel in the cycle task: without it they could only time out.
    if (jobStarted) {
        // The way back to INIT needs the cycle task, so it comes before the task is told to stop.
        const uint32_t r = m->setMasterState(ecat::STATE_INIT, s_stateTimeoutMs.load());
        if (r != ecat::RES_OK)
            ecatLogErrorF("Cannot stop EtherCAT-Master! %s (0x%lx)", ecat::errorText(r), static_cast<unsigned long>(r));
    }
    // The callback holds a raw pointer to the handler, which dies with this function, so the
    // client has to be removed before returning.
    if (clientId) {
        const uint32_t r = m->unregisterClient(clientId);
        if (r != ecat::RES_OK)
            ecatLogErrorF("Cannot unregister client! %s (0x%lx)", ecat::errorText(r), static_cast<unsigned long>(r));
    }
    if (jobStarted) {
        job.shutdown = 1;
        // The task owns this frame's job record until it reports stopped.
        while (!waitFor(job.running, 0, s_jobTaskWaitMs.load())) ecatLogError("Timeout stopping JobTask");
    }
    if (initialised) {
        // Comes after the cycle task has reported stopped, because that task works on the master
        // in each of its cycles.
        const uint32_t r = m->deinit();
        if (r != ecat::RES_OK)
            ecatLogErrorF("Cannot de-initialize EtherCAT-Master! %s (0x%lx)", ecat::errorText(r),
                          static_cast<unsigned long>(r));
    }
    ecatSetMaster(nullptr);
    // A task that loaded the master just before it was withdrawn may still be in a call on it
    // (the status task's slave checks): a master of the run's own is retired, not destroyed.
    ecat::retire(owned);
    return result;
}

namespace {

constexpr size_t kCmdLineBytes = 512;
// Longer ENI names are cut to this many characters when the command line is parsed.
constexpr size_t kEniNameChars = 255;
constexpr int kDefaultRasPort = 6000;
constexpr uint32_t kMinAuxClockUs = 10;
constexpr uint32_t kLinkServicePriority = 97;

// How long a failed run waits before it reports. attempt adds this to its own wait, so the report
// of a failed run still arrives in time.
std::atomic<int> s_failurePauseMs{5000};
std::mutex s_cmdLineMutex;
// Guarded by s_cmdLineMutex; ecatFullCmdLine hands out a copy so that callers need no lock.
std::string s_fullCmdLine;

// Spelled with the leading dash as on the command line. The dash is removed when a name is stored.
const char* const kLinkLayers[] = {"-ccat",      "-eg20t", "-i8254x",  "-i8255x",  "-icss",
                                   "-alteratse", "-r6040", "-rtl8139", "-rtl8169", "-sockraw"};

bool sameWord(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

bool isLinkLayer(const std::string& word)
{
    for (const char* l : kLinkLayers)
        if (sameWord(word, l)) return true;
    return false;
}

// Blank-separated words; a word in double quotes may hold blanks.
std::vector<std::string> tokens(const std::string& line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        // A quote counts only at the start of a word; inside a word it is an ordinary character.
        // There is no escape, and a missing closing quote takes the rest of the line. Two quotes
        // with nothing between give an empty word, which ecatParseCmdLine accepts as a value.
        if (line[i] == '"') {
            const size_t end = line.find('"', i + 1);
            const size_t stop = end == std::string::npos ? line.size() : end;
            out.push_back(line.substr(i + 1, stop - i - 1));
            i = stop + 1;
            continue;
        }
        const size_t end = line.find(' ', i);
        const size_t stop = end == std::string::npos ? line.size() : end;
        out.push_back(line.substr(i, stop - i));
        i = stop;
    }
    return out;
}

// Ignores case, and leaves the mode untouched when the name is unknown.
bool dcmModeOf(const std::string& s, uint32_t& mode)
{
    static const struct {
        const char* name;
        uint32_t mode;
    } kModes[] = {{"off", ecat::DCM_OFF},
                  {"busshift", ecat::DCM_BUS_SHIFT},
                  {"mastershift", ecat::DCM_MASTER_SHIFT},
                  {"masterrefclock", ecat::DCM_MASTER_REF_CLOCK},
                  {"dcx", ecat::DCM_DCX}};
    for (const auto& m : kModes)
        if (sameWord(s, m.name)) {
            mode = m.mode;
            return true;
        }
    return false;
}

// A number in C notation (decimal, 0x hex, 0 octal); false when the word is not one.
bool cNumber(const std::string& s, uint32_t& value)
{
    if (s.empty()) return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(s.c_str(), &end, 0);
    // The whole word has to be used up: 0x10 gives 16 and 010 gives 8, but 12ms is refused and the
    // target keeps its value.
    if (!end || *end != '\0') return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// Always base 10 and signed, so 010 is 10 here and 8 in cNumber. On failure the target is not
// written, which the port option relies on to keep its default.
bool decimal(const std::string& s, int& value)
{
    if (s.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (!end || *end != '\0') return false;
    value = static_cast<int>(v);
    return true;
}

void printUsage()
{
    std::printf("Syntax:\n");
    std::printf(
        "DCMaster [-f ENI-FileName] [-t time] [-b time] [-a affinity] [-v lvl] [-perf] [-log Prefix]"
        " [-auxclk period] [-sp [port]]\n");
    std::printf("   [-dcmmode mode] [-ctloff] <LinkLayer> [<LinkLayer>]\n");
    std::printf("   -f              Use given ENI file (without: generated configuration, bus stays in PREOP)\n");
    std::printf("     FileName      file name .xml\n");
    std::printf("   -t              Demo duration\n");
    std::printf("     time          Time in msec, 0 = forever (default = 120000)\n");
    std::printf("   -b              Bus cycle time\n");
    std::printf("     cycle time    Cycle time in usec (default = 1000)\n");
    std::printf("   -auxclk         Use the auxiliary clock for the cycle\n");
    std::printf("     period        Clock period in usec (at least 10)\n");
    std::printf("   -a              CPU affinity\n");
    std::printf("     affinity      0 = first CPU the process may run on, 1 = second, ...\n");
    std::printf("   -v              Verbosity level\n");
    std::printf("     lvl           Level: 0 = off, 1..n = more messages (default = 3)\n");
    std::printf("   -perf           Enable job time measurement\n");
    std::printf("   -log            Use given file name prefix for log files\n");
    std::printf("     Prefix        prefix\n");
    std::printf("   -sp             Start remote access server\n");
    std::printf("     port          RAS server port (default = %d)\n", kDefaultRasPort);
    std::printf("   -dcmmode        Set DCM mode\n");
    std::printf("     off           Off\n");
    std::printf("     busshift      BusShift mode (default)\n");
    std::printf("     mastershift   MasterShift mode\n");
    std::printf("     masterrefclock MasterRefClock mode\n");
    std::printf("     dcx           External synchronization mode\n");
    std::printf("   -ctloff         Disable DCM control loop for diagnosis\n");
    std::printf("Link layer options (at most two; the second is the redundant line):\n");
    for (const char* l : kLinkLayers) std::printf("   %-10s Instance Mode\n", l);
    std::printf("     Instance      adapter instance, 1 = first\n");
    std::printf("     Mode          0 = interrupt, 1 = polling\n");
}

void failurePause()
{
    const int ms = s_failurePauseMs.load();
    if (ms > 0) os::sleepMs(static_cast<unsigned>(ms));
}

}  // namespace

void ecatSetFailurePauseMs(int ms) { s_failurePauseMs = ms; }

// Joins the arguments, without the program name, into the one line that is logged and parsed. The
// word after -f is put in quotes, so a path with blanks stays one word; other arguments that hold
// blanks fall apart again in tokens.
std::string ecatJoinCmdLine(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (!argv[i]) continue;
        if (!line.empty()) line += ' ';
        const bool eniName = i > 1 && argv[i - 1] && sameWord(argv[i - 1], "-f");
        if (eniName) line += '"';
        line += argv[i];
        if (eniName) line += '"';
    }
    // Everything beyond 511 characters is dropped, so the last options of a very long line are
    // lost before parsing.
    if (line.size() > kCmdLineBytes - 1) line.resize(kCmdLineBytes - 1);
    return line;
}

std::string ecatFullCmdLine()
{
    std::lock_guard<std::mutex> lock(s_cmdLineMutex);
    return s_fullCmdLine;
}

// Starts from fresh defaults, so nothing of an earlier content of the record survives. Returns 0
// or EC_CMDLINE_SYNTAX; after an error the record is only partly filled and must not be used.
int ecatParseCmdLine(const std::string& line, EcMasterArgs& a)
{
    const std::vector<std::string> t = tokens(line);
    a = EcMasterArgs();
    a.durationMs = 120000;
    a.verbosity = 3;
    a.cpuIndex = 0;
    a.dcmMode = ecat::DCM_BUS_SHIFT;
    bool auxClock = false;
    // The word after an option, when there is one that is not itself an option. An empty
    // quoted word ("-f" with no name) is a value: the configuration is then generated.
    auto value = [&t](size_t& i, std::string& out) {
        // A following word that begins with a dash is taken as the next option, so "-v -1" is a
        // syntax error. On success the index moves on to the value, and the main loop does not see
        // that word again.
        if (i + 1 >= t.size() || (!t[i + 1].empty() && t[i + 1][0] == '-')) return false;
        out = t[++i];
        return true;
    };
    for (size_t i = 0; i < t.size(); ++i) {
        const std::string& w = t[i];
        std::string v;
        uint32_t n = 0;
        if (sameWord(w, "-f")) {
            if (!value(i, v)) return EC_CMDLINE_SYNTAX;
            a.eniGiven = true;
            a.eniPath = v.substr(0, kEniNameChars);
        } else if (sameWord(w, "-t")) {
            if (!value(i, v) || !cNumber(v, a.durationMs)) return EC_CMDLINE_SYNTAX;
        } else if (sameWord(w, "-b")) {
            if (auxClock) {
                std::printf("Using bus cycle time %d usec from auxclock parameter\n", static_cast<int>(a.cycleUs));
            } else if (!value(i, v) || !cNumber(v, a.cycleUs)) {
                return EC_CMDLINE_SYNTAX;
            }
        } else if (sameWord(w, "-auxclk")) {
            if (!value(i, v) || !cNumber(v, n)) return EC_CMDLINE_SYNTAX;
            auxClock = true;
            // Periods below 10 µs are raised, so "-auxclk 5" gives 10 for both the clock and the
            // cycle. The period also replaces a cycle time set by an earlier -b.
            a.auxClockUs = n < kMinAuxClockUs ? kMinAuxClockUs : n;
            a.cycleUs = a.auxClockUs;
        } else if (sameWord(w, "-a")) {
            if (!value(i, v) || !cNumber(v, n)) return EC_CMDLINE_SYNTAX;
            a.cpuIndex = static_cast<int>(n);
        } else if (sameWord(w, "-v")) {
            if (!value(i, v) || !decimal(v, a.verbosity)) return EC_CMDLINE_SYNTAX;
        } else if (sameWord(w, "-perf")) {
            a.perf = true;
        } else if (sameWord(w, "-log")) {
            if (!value(i, v)) return EC_CMDLINE_SYNTAX;
            a.logPrefix = v;
        } else if (sameWord(w, "-sp")) {
            int port = kDefaultRasPort;
            // The port is optional. When the next word is not a number, 6000 stays and the word is
            // left for the main loop.
            if (i + 1 < t.size() && decimal(t[i + 1], port)) ++i;
            a.rasPort = port;
        } else if (sameWord(w, "-dcmmode")) {
            if (!value(i, v) || !dcmModeOf(v, a.dcmMode)) return EC_CMDLINE_SYNTAX;
        } else if (sameWord(w, "-ctloff")) {
            a.ctlOff = true;
        } else if (isLinkLayer(w)) {
            if (a.linkCount >= 2) return EC_CMDLINE_SYNTAX;
            EcLinkLayer& l = a.links[a.linkCount];
            std::string inst, mode;
            // Two values are required, the adapter instance first and the mode second.
            if (!value(i, inst) || !cNumber(inst, l.instance) || !value(i, mode) || !cNumber(mode, l.mode))
                return EC_CMDLINE_SYNTAX;
            if (l.mode > 1) {
                std::printf("Invalid Link Layer Mode (mode == %d)\n", static_cast<int>(l.mode));
                return EC_CMDLINE_SYNTAX;
            }
            // Stored without the dash and in lower case: -I8254X becomes i8254x.
            l.name = w.substr(1);
            for (char& c : l.name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The CPU goes into the upper half as a bit and the priority into the lower half. CPU
            // 0 gives 0x10061 and CPU 1 gives 0x20061. It takes the index parsed so far, so -a
            // counts here only when it stands before the link layer.
            l.servicePriority = ((1u << (a.cpuIndex & 31)) << 16) | kLinkServicePriority;
            ++a.linkCount;
        } else {
            return EC_CMDLINE_SYNTAX;
        }
    }
    if (a.linkCount > 0) {
        // DCDemo looks at these two and not at the list, so the first link layer decides whether
        // polling mode is in use.
        a.linkInstance = a.links[0].instance;
        a.linkMode = a.links[0].mode;
    }
    return 0;
}

// Runs a whole master life for one command line and returns 0, EC_CMDLINE_SYNTAX or
// EC_CMDLINE_FAILED. It blocks as long as the run lasts, so dcMasterTask gives it a task of its
// own.
int ecatMasterMain(int argc, char** argv)
{
    std::srand(static_cast<unsigned>(os::monotonicMs()));
    // Armed again because an earlier stop leaves it at 0, and supervise would then end at once.
    ecatRunFlag = 1;
    ecatMasterActive = true;
    const std::string line = ecatJoinCmdLine(argc, argv);
    {
        std::lock_guard<std::mutex> lock(s_cmdLineMutex);
        s_fullCmdLine = line;
    }
    // Each return goes through here. The report wakes a waiting start, so whatever the start
    // reads, such as s_lastRunResult, has to be stored before.
    auto finish = [](int result) {
        if (EcProgressCallback report = ecatProgressCallback()) report(ecatStartupProgress.load());
        ecatMasterActive = false;
        return result;
    };
    auto stop = [](int result) {
        std::printf("DCMaster stop.\n");
        std::fflush(stdout);
        failurePause();
        return result;
    };

    EcMasterArgs a;
    if (ecatParseCmdLine(line, a) != 0) {
        printUsage();
        return finish(stop(EC_CMDLINE_SYNTAX));
    }
    // A context opened by the caller (a test) stays the caller's.
    const bool ownLog = !ecatLogContextOpen();
    if (ownLog) ecatOpenLogContext(a.logPrefix.c_str());
    // The 32 extra bytes hold the text around the line: 19 characters in front, a line feed and
    // the terminator. With the longest line of 511 that makes 532 of 544 bytes.
    char full[kCmdLineBytes + 32];
    std::snprintf(full, sizeof full, "Full command line: %s\n", line.c_str());
    ecatLogMessage(full);

    int result = 0;
    if (a.linkCount == 0) {
        std::printf("Syntax error: missing link layer command line parameter\n");
        printUsage();
        result = stop(EC_CMDLINE_SYNTAX);
    } else {
        // A failure is only printed here; DCDemo binds again and gives up with an error when the
        // index is not valid.
        if (!os::Thread::bindAllowedCpu(a.cpuIndex)) std::printf("ERROR: Set Affinity Failed!\n");
        // The cycle task's absolute-deadline clock is the timing event and its clock.
        std::printf("Run demo now with cycle time %d usec\n", static_cast<int>(a.cycleUs));
        std::printf("Using %s\n", "AuxClock");
        std::fflush(stdout);
        const uint32_t r = DCDemo(a);
        // Stored ahead of the report in finish, since a start woken by it uses this value to
        // decide on a retry.
        s_lastRunResult = r;
        std::printf("DCMaster stop.\n");
        std::fflush(stdout);
        // A stopped run that went well ends without the pause. After a failure the pause lies
        // before the report, so the waiting start gets the news that much later.
        if (r != ecat::RES_OK) failurePause();
        result = r == ecat::RES_OK ? 0 : EC_CMDLINE_FAILED;
    }
    if (ownLog) ecatCloseLogContext();
    return finish(result);
}

sem_t* ecStartSem()
{
    // Created on first use; a static local is initialised once even when two threads arrive
    // together.
    static sem_t* sem = newSem(0, 0);
    return sem;
}

void ecStartResultCallback(int result)
{
    // The value goes in before the semaphore is given, so the woken start finds it in place.
    ecStartResult = result;
    giveSem(ecStartSem());
}

void setEcStartResultCallback(void (*callback)(int)) { ecatSetProgressCallback(callback); }

void setEcStartWaitMs(int ms) { s_startWaitMs = ms; }

// Null brings back the slave manager's own binder for that direction, so passing two nulls
// restores the default.
void setEcPdBindCallbacks(EcPdBindCallback output, EcPdBindCallback input)
{
    s_bindOut = output ? output : &findSlaveOutCmd;
    s_bindIn = input ? input : &findSlaveInCmd;
}

// Fills the record with the arguments for one master run. Returns -1 for the path "##" or a null
// record; a null path is treated as empty.
int createCmdLine(const char* eniPath, EcCmdLine* record)
{
    const std::string path = eniPath ? eniPath : "";
    log_i("EcStart", "xmlStr=%s", path.c_str());
    if (path == "##") {
        log_e("startup", "ENI文件制定错误");
        return -1;
    }
    if (!record) return -1;
    // Turns ms into µs by appending three zeros: a control cycle of 4 becomes "4000". A duration
    // of "0" below means that the run lasts until the stop flag is cleared.
    const std::string cycle = std::to_string(ControllerState::get().m_controlCycleMs.load()) + "000";
    const char* const args[15] = {"DCMaster", "-f", path.c_str(), "-i8254x", "2",           "1",  "-perf", "-dcmmode",
                                  "busshift", "-t", "0",          "-b",      cycle.c_str(), "-v", "0"};
    std::printf("生成命令参数\n");
    // One record per attempt, kept for the life of the process: the master task reads it.
    record->argv = new char*[15];
    for (int i = 0; i < 15; ++i) {
        std::printf("%s \n", args[i]);
        // Copied because the path and the cycle text are locals that end with this call, while the
        // master task reads the arguments later. The array has no closing null, so readers must go
        // by argc.
        record->argv[i] = ::strdup(args[i]);
    }
    record->argc = 15;
    return 0;
}

void* dcMasterTask(void* arg)
{
    EcCmdLine* cmd = static_cast<EcCmdLine*>(arg);
    std::printf("Create DCMaster Thread! \n");
    if (cmd) ecatMasterMain(cmd->argc, cmd->argv);
    return nullptr;
}

namespace {

// Sends the same record to the log, the pendant and the start-up status. It does not set
// s_failureNoted, so a missing file does not lead to another round.
void reportEniNotFound(const std::string& expected)
{
    MessageRecord rec(MSG_ENI_FILE_NOT_FOUND, 0);
    if (!expected.empty()) rec.text += "(" + expected + ")";
    ilog_msg("startup", rec);
    sendMsgToTeachBox(rec, true);
    StartupStatus::get().setStartupErrorMsg(rec);
}

// While a start may still be retried, its failure is only noted.
bool s_deferFailure = false;
// Cleared at the start of each round and set by reportNoCommunication while reports are held back.
// startEcMaster needs it to choose between a retry, a late report and neither.
bool s_failureNoted = false;

void reportNoCommunication()
{
    if (s_deferFailure) {
        s_failureNoted = true;
        return;
    }
    // The first start-up error stays: once one is recorded, this more general message is neither
    // sent nor stored.
    if (StartupStatus::get().startupErrorMsg().code != 0) return;
    MessageRecord rec(MSG_SLAVE_COMMUNICATION_FAILED, 0);
    // The operator learns that the bus did not come up, and where it stopped.
    const uint32_t last = s_lastRunResult.load();
    // Names the step reached and the reason. When the run left no error of its own, the reason
    // reads "no answer".
    char detail[160];
    std::snprintf(detail, sizeof detail, "(EtherCAT bus not in OP: start step %d of %d, %s)", ecStartResult.load(),
                  EC_PROGRESS_OP, last == ecat::RES_OK ? "no answer" : ecat::errorText(last));
    rec.text += detail;
    ilog_msg("startup", rec);
    sendMsgToTeachBox(rec, true);
    StartupStatus::get().setStartupErrorMsg(rec);
}

// Starts one master task and waits for its report. Returns the step reached, or 0 when the command
// line or the task could not be made or no report came in time. The ordinal only picks the log
// text.
int attempt(const std::string& path, int ordinal)
{
    // Both values are reset before the task exists, so a leftover of the previous attempt cannot
    // pass for the answer of this one.
    s_lastRunResult = ecat::RES_OK;
    ecStartResult = 0;
    static const char* const texts[3] = {"1st start EcMaster finish. result = %d",
                                         "2nd start EcMaster finish. result = %d",
                                         "3nd start EcMaster finish. result = %d"};
    // Kept for the life of the process: a master task that reached OP reads it on.
    static std::vector<EcCmdLine*>* const kept = new std::vector<EcCmdLine*>();
    EcCmdLine* cmd = new EcCmdLine();
    kept->push_back(cmd);
    if (createCmdLine(path.c_str(), cmd) == 0) {
        // Never shorter than a run whose every step used its whole time-out.
        const int64_t longest = int64_t{s_jobTaskWaitMs.load()} + s_scanTimeoutMs.load() +
                                int64_t{5} * s_stateTimeoutMs.load() + s_failurePauseMs.load();
        // The five state time-outs are INIT, PREOP, SAFEOP, OP and the INIT of the shut-down. With
        // the defaults the sum is 10000 + 10000 + 75000 + 5000 = 100000 ms, which wins over the
        // 60000 of the start wait.
        const int64_t waitMs = std::max<int64_t>(s_startWaitMs.load(), longest);
        if (createTask(TaskInfos::DCMaster, &dcMasterTask, cmd)) (void)takeSem(ecStartSem(), waitMs / 1000.0);
    }
    const int r = ecStartResult.load();
    // Ordinals outside 1 to 3 use the nearest text, so the table is not overrun.
    const char* text = texts[ordinal < 1 ? 0 : ordinal > 3 ? 2 : ordinal - 1];
    log_i("EcStart", text, r);
    std::printf(text, r);
    std::printf("\n");
    return r;
}

// Empties the list in the start-up status and hands the empty list to the slave manager, so the
// two agree.
void clearSlaveTypes()
{
    StartupStatus::get().slaveTypeNames.clear();
    SlaveManager::getInstance()->setSlaveTypeVec_Ec(StartupStatus::get().slaveTypeNames);
}

// Gives each process variable's address to the binders, with the position of its table as the
// first argument. startEcMaster calls it only after a successful start.
void bindProcessData()
{
    PdVarTables outputs, inputs;
    ecatGetPdVarTables(outputs, inputs);
    if (EcPdBindCallback bind = s_bindOut.load())
        for (size_t j = 0; j < outputs.size(); ++j)
            for (const PdVarEntry& e : outputs[j]) bind(static_cast<int>(j), e.index, e.subIndex, e.address);
    if (EcPdBindCallback bind = s_bindIn.load())
        for (size_t j = 0; j < inputs.size(); ++j)
            for (const PdVarEntry& e : inputs[j]) bind(static_cast<int>(j), e.index, e.subIndex, e.address);
}

// After a result of 7 or 8: the file generated for the slaves the bus showed.
int tryMatchingFile(int ordinal)
{
    const std::string path = getMatchingXmlName();
    if (!path.empty()) {
        if (attempt(path, ordinal) == EC_PROGRESS_OP) return 0;
        reportNoCommunication();
        return -1;
    }
    SlaveManager* sm = SlaveManager::getInstance();
    // When slaves were seen, the message can name the file that was expected for them and the
    // control cycle. With no slaves it is a communication failure instead.
    if (!sm->slaveInfos.empty())
        reportEniNotFound(sm->getEniFileName(ControllerState::get().m_controlCycleMs.load()));
    else
        reportNoCommunication();
    return -1;
}

// Runs one round of up to three attempts and returns 0 for OP or -1. The step reached picks the
// next move, so adding or removing a counted step in DCDemo shifts the ranges tested here.
int startAttempts()
{
    SlaveManager::getInstance()->setSlaveTypeVec_Ec(StartupStatus::get().slaveTypeNames);
    std::string path = getUsingXmlName();
    if (path.empty()) {
        reportEniNotFound(std::string());
        return -1;
    }
    int r = attempt(path, 1);
    // Up to 2 the master was not initialised, its cycle task did not start or no answer came.
    // Another file would not help, so the round ends.
    if (r >= 0 && r <= 2) {
        clearSlaveTypes();
        reportNoCommunication();
        return -1;
    }
    // Steps 3 to 6 cover the configuration, the client registration and an id mismatch after a
    // failed scan. The slave types are cleared, the file is asked for again and tried once more.
    if (r >= 3 && r <= 6) {
        clearSlaveTypes();
        path = getUsingXmlName();
        r = attempt(path, 2);
        if (r == EC_PROGRESS_OP) return 0;
        if (r == 7 || r == 8) return tryMatchingFile(3);
        reportNoCommunication();
        return -1;
    }
    if (r == EC_PROGRESS_OP) return 0;
    // Steps 7 and 8 mean that the ids differ or INIT was refused after a good scan, or that INIT
    // failed after a bad one. The next try uses the file that matches the slaves.
    if (r == 7 || r == 8) return tryMatchingFile(2);
    reportNoCommunication();
    return -1;
}

// "EtherCAT" of the controller file: the start's time-outs and retries; absent keys keep
// their values.
void readStartSettings()
{
    Json::Value root;
    // An unreadable file leaves the values as they are; the start goes on with them.
    if (jsonutil::readJsonFile(CONTROLLER_FILE_PATH, root) < 0) return;
    const Json::Value& ec = jsonMember(root, "EtherCAT");
    const auto take = [&](const char* key, int low, int high, auto& into) {
        const Json::Value& v = jsonMember(ec, key);
        // A value that is not an integer counts as absent. Others are pulled into the range:
        // 700000 for the state time-out becomes 600000, and -1 retries become 0.
        if (!v.isInt()) return;
        into = std::min(std::max(v.asInt(), low), high);
    };
    int state = static_cast<int>(s_stateTimeoutMs.load()), scan = static_cast<int>(s_scanTimeoutMs.load());
    int job = s_jobTaskWaitMs.load(), wait = s_startWaitMs.load(), retries = s_startRetries.load();
    // 0: a state change must be done at the request (a machine that is never in time).
    take("stateTimeoutMs", 0, 600000, state);
    take("scanTimeoutMs", 1, 600000, scan);
    take("jobTaskWaitMs", 1, 600000, job);
    take("startWaitMs", 1000, 3600000, wait);
    take("startRetries", 0, 10, retries);
    int factor = s_retryTimeoutFactor.load();
    take("retryTimeoutFactor", 1, 1000, factor);
    s_retryTimeoutFactor = factor;
    s_stateTimeoutMs = static_cast<uint32_t>(state);
    s_scanTimeoutMs = static_cast<uint32_t>(scan);
    s_jobTaskWaitMs = job;
    s_startWaitMs = wait;
    s_startRetries = retries;
}

}  // namespace

// Runs on the caller's thread and blocks through all rounds, their waits and pauses. Returns 0
// with the process data bound, or -1. The settings are read again at each call.
int startEcMaster()
{
    readStartSettings();
    // Kept for two reasons: each round scales from these values and not from the already longer
    // ones, and they are put back at the end.
    const uint32_t state = s_stateTimeoutMs.load(), scan = s_scanTimeoutMs.load();
    const int job = s_jobTaskWaitMs.load(), retries = s_startRetries.load();
    // A failed attempt clears the slave types; every round starts from the file's.
    const std::vector<std::string> types = StartupStatus::get().slaveTypeNames;
    int r = -1;
    for (int round = 0;; ++round) {
        StartupStatus::get().slaveTypeNames = types;
        // In the last allowed round reports go out directly, so the note stays clear and the loop
        // ends there.
        s_deferFailure = round < retries;
        s_failureNoted = false;
        r = startAttempts();
        // Only a start that ran out of time is worth another go: a machine under load gets
        // longer time-outs, a missing file or slave does not come back by itself.
        if (r == 0 || !s_failureNoted || s_lastRunResult.load() != ecat::ERR_TIMEOUT) break;
        uint64_t grow = 1;
        // The factor to the power of the rounds done, capped at 1000000. With a factor of 2 the
        // second round gets x2 and the third x4: a state time-out of 15000 ms goes to 30000 and
        // then to 60000.
        for (int k = 0; k <= round; ++k) grow = std::min<uint64_t>(grow * s_retryTimeoutFactor.load(), 1000000);
        const auto scaled = [grow](uint64_t ms) {
            // A time-out of 0 is lifted to 1 first, since it could not grow otherwise. No scaled
            // time-out exceeds one hour.
            return static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(ms, 1) * grow, 3600000));
        };
        s_stateTimeoutMs = scaled(state);
        s_scanTimeoutMs = scaled(scan);
        s_jobTaskWaitMs = static_cast<int>(scaled(static_cast<uint64_t>(job)));
        log_w("EcStart", "EtherCAT start ran out of time (step %d): start %d of %d again with time-outs x%llu",
              ecStartResult.load(), round + 2, retries + 1, static_cast<unsigned long long>(grow));
        os::sleepMs(kRetryPauseMs);
    }
    // True when the loop ended early on a failure other than a time-out: it was only noted and
    // still has to be told.
    if (s_deferFailure && s_failureNoted) {
        // Has to be cleared before the call, or reportNoCommunication would merely note the
        // failure again.
        s_deferFailure = false;
        reportNoCommunication();
    }
    s_deferFailure = false;
    // Without this the next start would begin with the longer time-outs, unless the controller
    // file sets them.
    s_stateTimeoutMs = state;
    s_scanTimeoutMs = scan;
    s_jobTaskWaitMs = job;
    if (r == 0) bindProcessData();
    ControllerState::get().m_startupError = r == 0 ? 0 : 1;
    return r;
}
