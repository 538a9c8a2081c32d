#pragma once
// Where a line's "RobotPos" record read from JSON goes: into the program's position table, or
// kept by the line itself.
#include <cstdint>
#include <memory>
#include <utility>

#include "joblang/job_text.h"
#include "joblang/program_job.h"
#include "joblang/robot_pos.h"

namespace joblang {

// A "noFile" record stays the line's own. Otherwise the line refers to the program's record of
// the same key, or the table takes this one; a record the table does not keep (a "G" record, a
// key it holds already) stays the line's own. Without a program the record is dropped.
template <class Line>
void placeJsonPosition(Line& line, std::unique_ptr<RobotPos> pos, bool noFile, ProgramJOB* program)
{
    if (noFile) {
        line.ownPosition(std::move(pos));
        return;
    }
    if (!program) return;
    const char letter = pos->ctype;
    const int number = static_cast<int>(positionKeyNumber(pos->key));
    if (RobotPos* found = program->findPos(letter, number)) {
        line.referPosition(found);
        return;
    }
    RobotPos* raw = pos.get();
    program->addPos(letter, number, raw);
    if (program->getPositionTable().findKey(makePositionKey(letter, static_cast<uint32_t>(number))) == raw) {
        (void)pos.release();  // the table owns it now
        line.referPosition(raw);
    } else {
        line.ownPosition(std::move(pos));
    }
}

}  // namespace joblang
