#pragma once
// The run state of the pallet instructions of one robot: per pallet number the count, layer
// and place of the piece being handled, the job variables bound to them, and the entry,
// shift and work positions of the next piece in the pallet's user frame.
#include <array>
#include <memory>
#include <mutex>

#include "joblang/var_value.h"
#include "pallet/pallet_pos.h"

class JobRun;
class PalletConfigSet;

struct PalletStatus {
    int count = -1;
    int layer = -1;
    int layerCount = -1;
    bool finished = false;
    VarName countVar;
    VarName layerVar;
    VarName layerCountVar;
    VarName finishedVar;
    PalletPos enterPos{};
    PalletPos shiftPos{};
    PalletPos realPos{};
    bool multi = false;
    int userNum = 1;
    int toolNum = 1;
    double savedRz = 0.0;
    int type = 0;  // 0 stacking, 1 unstacking
    bool palletOn = false;
};

// Results of startPalletWork and endPalletWork.
enum PalletWorkResult {
    PAL_OK = 0,
    PAL_ALREADY_ON = 1,
    PAL_NOT_ON = 2,
    PAL_FINISHED = 3,
    PAL_BAD_COUNT = 4,
    PAL_TYPE_UNSET = 5
};

class PalletRun {
public:
    static constexpr int PALLETS = 99;
    explicit PalletRun(int robotIndex);

    // The local variables of the run that executes a pallet instruction; dropped when that
    // run ends (later writes then reach global variables only).
    void setJobVariables(JobRun* run);
    void dropJobVariables(const JobRun* run = nullptr);

    int startPalletWork(int n, int type, const VarName& countVar, const VarName& layerVar, const VarName& layerCountVar,
                        bool multi);
    int endPalletWork(int n, const VarName& finishedVar);
    bool selectGripper(int n, int gripper);
    void clearPalletStatus(int n);
    void clearPalletOnFlags();

    bool isPalletOn(int n);
    int getUserCoord(int n);
    int getToolNum(int n);
    void getCurrentPos(int n, int kind, double out[7]);
    void caclAttitudeAutoRotation(int n, double pose[7]);

    int getPalletType(int n);
    int getCurrentCount(int n);
    int getCurrentLayer(int n);
    int getCurrentLayerCount(int n);
    void setCurrentCount(int n, int count);
    void setCurrentLayerStatus(int n, int layer, int layerCount);

    // Entry-path optimisation and the arc test; positions x, y, z (and the rest carried).
    static bool optimizeEnterPathXY(const double start[7], double entry[7], const double end[7]);
    static bool optimizeEnterPathZ(const double start[7], double entry[7], const double end[7]);
    static bool checkArcToLine(const double start[7], const double middle[7], const double end[7]);

    // How many rotations the last auto-rotation tried (for the benchmark and tests).
    int lastRotationTries() const { return m_lastTries; }

private:
    PalletStatus* ensureStatus(int n);
    PalletStatus* findStatus(int n);
    int updateCurrentPalletData(int n, PalletStatus& s);
    void writeBoundVariables(const PalletStatus& s);
    void writeVariable(const VarName& name, double value);
    void markFinished(PalletStatus& s, int total);

    std::recursive_mutex m_lock;
    PalletConfigSet* m_set;
    std::array<std::unique_ptr<PalletStatus>, PALLETS> m_status;
    JobRun* m_vars = nullptr;
    int m_robotIndex;
    int m_lastTries = 0;
};

// Robot index 0 to 3; created on first request, never freed. Null outside 0 to 3.
PalletRun* getPalletRun(int robotIndex);
