#include "joblang/var_value.h"

#include <climits>
#include <cmath>

#include "joblang/job_text.h"

namespace {

// A value is read by one task while another writes it (a job reading a global variable, the
// clock task writing a job's time): each access is one relaxed atomic word, never torn.
template <typename T>
T loadWord(const T& word)
{
    T out;
    __atomic_load(&word, &out, __ATOMIC_RELAXED);
    return out;
}

template <typename T>
void storeWord(T& word, T value)
{
    __atomic_store(&word, &value, __ATOMIC_RELAXED);
}

}  // namespace

VarValue::VarValue() : kind(DOUBLE) { value.d = 0.0; }

VarValue::VarValue(int k) : kind(DOUBLE)
{
    value.d = 0.0;
    setKind(k);
}

void VarValue::setKind(int newKind)
{
    kind = newKind;
    storeWord(value.d, 0.0);
    if (kind == BOOL)
        storeWord(value.b, false);
    else if (kind == INT)
        storeWord(value.i, 0);
}

bool VarValue::toBool() const
{
    switch (kind) {
    case BOOL: return loadWord(value.b);
    case INT: return loadWord(value.i) != 0;
    case DOUBLE: return loadWord(value.d) != 0.0;  // NaN != 0 holds, so NaN counts as true
    default: return false;
    }
}

int VarValue::toInt() const
{
    switch (kind) {
    case BOOL: return loadWord(value.b) ? 1 : 0;
    case INT: return loadWord(value.i);
    case DOUBLE: return joblang::truncToInt(loadWord(value.d));
    default: return 0;
    }
}

double VarValue::toDouble() const
{
    switch (kind) {
    case BOOL: return loadWord(value.b) ? 1.0 : 0.0;
    case INT: return loadWord(value.i);
    case DOUBLE: return loadWord(value.d);
    default: return 0.0;
    }
}

VarValue& VarValue::storeResult(double result)
{
    switch (kind) {
    case BOOL: storeWord(value.b, result != 0.0); break;
    case INT: storeWord(value.i, joblang::truncToInt(result)); break;
    case DOUBLE: storeWord(value.d, result); break;
    default: break;
    }
    return *this;
}

VarValue& VarValue::assignDouble(double x) { return storeResult(x); }

VarValue& VarValue::assign(const VarValue& other) { return storeResult(other.toDouble()); }

bool VarValue::isEqual(double other) const
{
    if (kind < BOOL || kind > DOUBLE) return false;
    return std::fabs(toDouble() - other) < 1e-8;
}

bool VarValue::isNotEqual(double other) const { return !isEqual(other); }

bool VarValue::isLess(double other) const
{
    if (kind < BOOL || kind > DOUBLE) return false;
    return toDouble() < other;
}

bool VarValue::isGreater(double other) const
{
    if (kind < BOOL || kind > DOUBLE) return false;
    return toDouble() > other;
}

bool VarValue::isLessEqual(double other) const
{
    if (kind < BOOL || kind > DOUBLE) return true;
    return !(toDouble() > other);
}

bool VarValue::isGreaterEqual(double other) const
{
    if (kind < BOOL || kind > DOUBLE) return true;
    return !(toDouble() < other);
}

VarValue& VarValue::add(double other)
{
    if (kind < BOOL || kind > DOUBLE) return *this;
    return storeResult(toDouble() + other);
}

VarValue& VarValue::subtract(double other)
{
    if (kind < BOOL || kind > DOUBLE) return *this;
    return storeResult(toDouble() - other);
}

VarValue& VarValue::multiply(double other)
{
    if (kind < BOOL || kind > DOUBLE) return *this;
    return storeResult(toDouble() * other);
}

VarValue& VarValue::divide(double other)
{
    if (kind < BOOL || kind > DOUBLE) return *this;
    return storeResult(toDouble() / other);
}

VarValue& VarValue::modulo(double other)
{
    int divisor = joblang::truncToInt(other);
    if (divisor == 0) return *this;
    // INT_MIN % -1 overflows; the remainder of any division by -1 is 0.
    auto rem = [divisor](int own) { return divisor == -1 ? 0 : own % divisor; };
    switch (kind) {
    case BOOL: storeWord(value.b, rem(loadWord(value.b) ? 1 : 0) != 0); break;
    case INT: storeWord(value.i, rem(loadWord(value.i))); break;
    case DOUBLE: storeWord(value.d, static_cast<double>(rem(joblang::truncToInt(loadWord(value.d))))); break;
    default: break;
    }
    return *this;
}

int VarValue::logicalAnd(double other) const { return (toBool() && other != 0.0) ? 1 : 0; }

int VarValue::logicalOr(double other) const { return (toBool() || other != 0.0) ? 1 : 0; }

int VarValue::logicalNot() const { return toBool() ? 0 : 1; }

namespace joblang {

void clearLocalVars(VarValueBlock& block)
{
    for (auto& row : block) {
        for (auto& v : row) v.setKind(v.kind);
    }
}

}  // namespace joblang

VarName::VarName(const std::string& text) { parse(text); }

bool VarName::parse(const std::string& text)
{
    global = false;
    kind = 0;
    number = 0;
    size_t at;
    if (text.size() == 5) {
        if (text[0] != 'G') return false;
        global = true;
        at = 1;
    } else if (text.size() == 4) {
        at = 0;
    } else {
        return false;
    }
    switch (text[at]) {
    case 'A':
    case 'B': kind = 1; break;
    case 'I': kind = 2; break;
    case 'D': kind = 3; break;
    default: return false;
    }
    int n = 0;
    for (size_t i = at + 1; i < at + 4; i++) {
        char c = text[i];
        if (c < '0' || c > '9') {
            kind = 0;
            return false;
        }
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 999) {
        kind = 0;
        number = 0;
        return false;
    }
    number = n;
    return true;
}

std::string VarName::toString() const
{
    std::string out = global ? "G0000" : "0000";
    size_t at = global ? 1 : 0;
    static const char kLetters[] = {'0', 'B', 'I', 'D'};
    if (kind >= 1 && kind <= 3) out[at] = kLetters[kind];
    int n = number < 0 ? 0 : number;
    out[at + 1] = static_cast<char>('0' + (n / 100) % 10);
    out[at + 2] = static_cast<char>('0' + (n / 10) % 10);
    out[at + 3] = static_cast<char>('0' + n % 10);
    return out;
}

bool VarName::equals(const VarName& other) const
{
    return global == other.global && kind == other.kind && number == other.number;
}

bool VarName::lessThan(const VarName& other) const
{
    if (global != other.global) return other.global;
    if (kind != other.kind) return kind < other.kind;
    return number < other.number;
}
