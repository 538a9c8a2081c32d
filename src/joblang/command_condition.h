#pragma once
// The comparison tested by IF, ELSEIF, WHILE, UNTIL, WAIT and JUMP ... WHEN.
#include <string>

namespace Json {
class Value;
}

class CommandCondition {
public:
    // Operand kinds of keyType and desType.
    enum Operand {
        CONSTANT = 0,
        INT_VAR = 1,
        DOUBLE_VAR = 2,
        BOOL_VAR = 3,
        GLOBAL_INT_VAR = 4,
        GLOBAL_DOUBLE_VAR = 5,
        GLOBAL_BOOL_VAR = 6,
        DIGITAL_IN = 7,
        ANALOG_IN = 8,
        DIGITAL_OUT_READBACK = 9,
    };
    static constexpr int kOperatorCount = 7;

    CommandCondition();
    virtual ~CommandCondition();

    // "(" key " " operator " " desValue ")"; a logicType outside 0 to 6 writes "?", which
    // does not read back.
    virtual std::string toString() const;
    Json::Value toJson() const;
    void fromJson(const Json::Value& json);

    // The operand kind a variable name stands for (I 1, D 2, B or A 3, GI 4, GD 5, GB or
    // GA 6); -1 for the placeholder "[-]" and any other text.
    static int varOperandKind(const std::string& name);

    int keyType;
    std::string key;
    int inNumLeft;
    int inNumRight;
    int logicType;
    int desType;
    std::string desValue;
    const char* operatorTexts[kOperatorCount];
};
