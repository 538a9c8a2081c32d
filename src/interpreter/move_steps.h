#pragma once
// The steps every motion run takes around its calculation, shared by the run files.
#include <atomic>
#include <functional>

class IRunHost;
struct JobRunState;
struct MoveWords;

namespace interp {

// Clears the blending of the last move unless its type lets the next move blend.
void resetMoveBlending(JobRunState& rs);
// One free ring slot; false (none taken) when the robot's tasks are cancelled or stop is raised.
bool takeMoveSlot(IRunHost& h, const std::atomic<bool>* stop = nullptr);
void giveMoveSlot(IRunHost& h);
// The line-jump and stop checks after the slot was taken; false gave the slot back.
bool mayStartMoveCalculation(IRunHost& h);
// Starts the calculation and waits for it; true when the move may be booked.
bool runMoveCalculation(IRunHost& h, const std::function<int()>& start);
void waitMoveCalcDone(IRunHost& h);
// Whether a background move after which this type follows keeps its blending.
bool blendsIntoNext(int nextType, bool atEnd);
MoveWords moveWordsOf(const int* words, int n);

}  // namespace interp
