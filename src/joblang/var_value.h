#pragma once
// Job variables: the typed value of one variable and the name by which instructions, the
// pendant and the other interfaces refer to it (I010, GD005).
#include <cstdint>
#include <string>

// One variable's value. The kind is set once by the owner of a block and kept: every
// assignment converts the incoming number into the value's own kind.
class VarValue {
public:
    enum Kind { UNSET = 0, BOOL = 1, INT = 2, DOUBLE = 3 };

    VarValue();
    explicit VarValue(int kind);

    // Sets the kind and clears the storage (for the owner of a block, once).
    void setKind(int newKind);

    bool toBool() const;
    int toInt() const;
    double toDouble() const;

    VarValue& assignDouble(double x);
    VarValue& assign(const VarValue& other);

    bool isEqual(double other) const;
    bool isEqual(const VarValue& other) const { return isEqual(other.toDouble()); }
    bool isNotEqual(double other) const;
    bool isNotEqual(const VarValue& other) const { return isNotEqual(other.toDouble()); }
    bool isLess(double other) const;
    bool isLess(const VarValue& other) const { return isLess(other.toDouble()); }
    bool isGreater(double other) const;
    bool isGreater(const VarValue& other) const { return isGreater(other.toDouble()); }
    bool isLessEqual(double other) const;
    bool isLessEqual(const VarValue& other) const { return isLessEqual(other.toDouble()); }
    bool isGreaterEqual(double other) const;
    bool isGreaterEqual(const VarValue& other) const { return isGreaterEqual(other.toDouble()); }

    VarValue& add(double other);
    VarValue& add(const VarValue& other) { return add(other.toDouble()); }
    VarValue& subtract(double other);
    VarValue& subtract(const VarValue& other) { return subtract(other.toDouble()); }
    VarValue& multiply(double other);
    VarValue& multiply(const VarValue& other) { return multiply(other.toDouble()); }
    // A zero divisor stores what the double quotient (an infinity or NaN) converts to.
    VarValue& divide(double other);
    VarValue& divide(const VarValue& other) { return divide(other.toDouble()); }
    // The divisor is taken as an int; a zero divisor leaves the value unchanged.
    VarValue& modulo(double other);
    VarValue& modulo(const VarValue& other) { return modulo(other.toDouble()); }

    int logicalAnd(double other) const;
    int logicalAnd(const VarValue& other) const { return logicalAnd(other.toDouble()); }
    int logicalOr(double other) const;
    int logicalOr(const VarValue& other) const { return logicalOr(other.toDouble()); }
    int logicalNot() const;

    union Storage {
        bool b;
        int32_t i;
        double d;
    } value;
    int kind;

private:
    VarValue& storeResult(double result);
};

constexpr int kVarKinds = 3;
constexpr int kVarsPerKind = 999;
// The 3 x 999 block of a job run or of the controller: [kind - 1][number - 1].
using VarValueBlock = VarValue[kVarKinds][kVarsPerKind];

namespace joblang {

// Sets every value to zero in its own kind; the kinds stay.
void clearLocalVars(VarValueBlock& block);

}  // namespace joblang

// A variable's identifier: optional G, kind letter, three digits (B001, GI010, D999).
class VarName {
public:
    VarName() = default;
    explicit VarName(const std::string& text);

    bool parse(const std::string& text);
    std::string toString() const;
    bool isValid() const { return kind != 0 && number >= 1 && number <= 999; }
    bool equals(const VarName& other) const;
    bool notEquals(const VarName& other) const { return !equals(other); }
    bool lessThan(const VarName& other) const;
    bool operator<(const VarName& other) const { return lessThan(other); }
    bool operator==(const VarName& other) const { return equals(other); }

    bool global = false;
    int kind = 0;
    int number = 0;
};
