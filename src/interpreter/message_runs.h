#pragma once
// The PRINTMSG run: its text with embedded variable references ($I001, $.2GD010) is split
// once by the check into a template, and each run formats the variables' values into it and
// shows the result on the pendant as an information message.
#include <string>
#include <vector>

#include "interpreter/cmd_run.h"
#include "joblang/var_value.h"

// One piece of a message template: name empty for literal text, else the variable's
// identifier as written with text its printf conversion followed by literal text ("%%" for
// a percent sign).
struct MsgTemplatePiece {
    std::string name;
    std::string text;
};

// Splits a message text at "$" into literal pieces and variable references ("$$" stands for
// "$"). 1 when every piece is valid; 0 on a malformed text (a lone "$", a reference without
// an identifier, a bad format), the pieces so far kept.
int parseMsgTemplate(const std::string& text, std::vector<MsgTemplatePiece>& pieces);

// A reference piece's text with the value: only the one conversion that parseMsgTemplate
// builds (d, x, X or f with its flags) is formatted, the rest is copied; at most 1023
// characters per piece.
std::string formatMsgPiece(const std::string& text, double value);

class PRINTCmdRun : public CmdRun {
public:
    struct Part {
        std::string text;
        VarName variable;  // kind 0 for a literal part
    };

    explicit PRINTCmdRun(const Command& command);
    // Splits the text into the parts the run formats.
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;
    // The text with the variables' current values.
    std::string buildText(JobRun& run) const;

    std::string text;
    std::vector<Part> parts;
};

namespace interp {

void registerMessageCmdRuns(void (*reg)(int, CmdRunFactory));

}  // namespace interp
