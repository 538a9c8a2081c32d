// Drives robot 1 of a simulated cell from a program linked with libzylapi.
//
//   cp -r examples/six-axis-cell /tmp/cell
//   build/bin/zylapi_drive_cell /tmp/cell [command port]
//
// The controller runs inside this program: its pendant command channel listens on the given
// port (default 6000), so a pendant can watch what the program does.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "api/zylAPI.h"

namespace {

Zyl_Position joints(double a1, double a2, double a3, double a4, double a5, double a6)
{
    Zyl_Position p;
    p.coord = 0;
    const double v[6] = {a1, a2, a3, a4, a5, a6};
    for (int i = 0; i < 6; ++i) p.values[i] = v[i];
    return p;
}

std::unique_ptr<Zyl_InstrDataMOVJ> movj(const Zyl_Position& pos, int velocity)
{
    auto m = std::make_unique<Zyl_InstrDataMOVJ>();
    m->velocity = velocity;
    m->acc = 50;
    m->dec = 50;
    m->pos = pos;
    return m;
}

bool waitFor(int (*get)(), int value, int seconds)
{
    for (int i = 0; i < seconds * 10; ++i) {
        if (get() == value) return true;
        Zyl_Delay(100);
    }
    return false;
}

int fail(const char* what, int code)
{
    std::fprintf(stderr, "%s failed: %d\n", what, code);
    std::fflush(nullptr);
    // The controller's tasks run until the process ends.
    std::_Exit(EXIT_FAILURE);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || ::chdir(argv[1]) != 0) {
        std::fprintf(stderr, "usage: %s <cell directory> [command port]\n", argv[0]);
        return EXIT_FAILURE;
    }
    const int port = argc > 2 ? std::atoi(argv[2]) : 6000;
    if (const int code = zylStartController(port); code != 0) return fail("zylStartController", code);
    // Zyl_GetVersion names the programming interface's version, not the controller's.
    std::printf("controller started (programming interface %s), pendant port %d\n", Zyl_GetVersion(), zylCommandPort());

    if (const int code = Zyl_SetOperationMode(2); code != 0) return fail("Zyl_SetOperationMode", code);
    (void)Zyl_SetRunSpeed(50);
    (void)Zyl_SetServoReadyStatus(1);
    if (!waitFor(Zyl_GetServoState, 1, 10)) return fail("servo ready", Zyl_GetServoState());

    if (const int code = Zyl_OpenInstrAppendRunMode(); code != 0) return fail("Zyl_OpenInstrAppendRunMode", code);
    auto a = movj(joints(0, 10, 20, 0, 30, 0), 40);
    auto b = movj(joints(20, 15, 25, 10, 30, 0), 40);
    Zyl_InstrDataDOUT out;
    out.port = 1;
    out.value = 1;
    auto home = movj(joints(0, 0, 0, 0, 0, 0), 40);
    for (const std::vector<Zyl_InstrDataBase*>& batch :
         {std::vector<Zyl_InstrDataBase*>{a.get(), b.get()}, std::vector<Zyl_InstrDataBase*>{&out, home.get()}}) {
        if (const int code = Zyl_AppendRunInstr(batch); code != 0) return fail("Zyl_AppendRunInstr", code);
    }
    (void)waitFor(Zyl_GetRunStatus, 2, 10);
    if (!waitFor(Zyl_GetAppendInstrNum, 0, 120)) return fail("append run", Zyl_GetAppendInstrNum());
    (void)waitFor(Zyl_GetRunStatus, 0, 10);
    (void)Zyl_CloseInstrAppendRunMode();

    Zyl_Position now;
    (void)Zyl_GetCurrentPos(0, now);
    std::printf("done: joints %.2f %.2f %.2f %.2f %.2f %.2f, output 1 = %d\n", now.values[0], now.values[1],
                now.values[2], now.values[3], now.values[4], now.values[5], Zyl_GetDigitalOutput(1));
    std::fflush(nullptr);
    std::_Exit(EXIT_SUCCESS);
}
