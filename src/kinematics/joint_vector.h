#pragma once
// Value type for joint positions and Cartesian poses shared by the whole motion stack.
// Up to INLINE_CAPACITY values live inside the object, so per-cycle code never allocates;
// longer vectors use a malloc'ed block. Element access is unchecked: callers compare sizes.
#include <cstddef>
#include <initializer_list>

class JointVector {
public:
    static constexpr int INLINE_CAPACITY = 16;
    static constexpr int MAX_SIZE = 0x1fffffff;

    JointVector() = default;
    // Values are left uninitialised. Throws std::bad_alloc for n < 0 or n > MAX_SIZE.
    explicit JointVector(int n);
    JointVector(int n, double fill);
    JointVector(std::initializer_list<double> values);
    JointVector(const JointVector& other);
    JointVector(JointVector&& other) noexcept;
    JointVector& operator=(const JointVector& other);
    JointVector& operator=(JointVector&& other) noexcept;
    ~JointVector();

    int size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // Keeps the first min(old, n) values; new values are uninitialised.
    void resize(int n);
    void fill(double value);

    double* data() { return m_heap ? m_heap : m_inline; }
    const double* data() const { return m_heap ? m_heap : m_inline; }
    bool isInline() const { return m_heap == nullptr; }

    double& operator[](int i) { return data()[i]; }
    double operator[](int i) const { return data()[i]; }
    double& operator()(int i) { return data()[i]; }
    double operator()(int i) const { return data()[i]; }

    double* begin() { return data(); }
    double* end() { return data() + m_size; }
    const double* begin() const { return data(); }
    const double* end() const { return data() + m_size; }

    // Element-wise arithmetic; the result has this vector's size. Mixed sizes are the caller's
    // error, as with any dense expression.
    JointVector& operator+=(const JointVector& other);
    JointVector& operator-=(const JointVector& other);
    JointVector& operator*=(double s);
    JointVector& operator/=(double s);

private:
    static double* allocate(int n);
    void setSizeDiscarding(int n);
    // Takes other's values (its heap block when it has one) and leaves it empty.
    void takeFrom(JointVector& other) noexcept;

    double* m_heap = nullptr;
    double m_inline[INLINE_CAPACITY];
    int m_size = 0;
};

// Element i, or 0 past the end: a value a caller did not give (a shorter vector) reads as 0,
// a move from rest.
inline double valueOr0(const JointVector& v, int i) { return i < v.size() ? v[i] : 0.0; }

JointVector operator+(JointVector a, const JointVector& b);
JointVector operator-(JointVector a, const JointVector& b);
JointVector operator-(JointVector a);
JointVector operator*(JointVector v, double s);
JointVector operator*(double s, JointVector v);
JointVector operator/(JointVector v, double s);
bool operator==(const JointVector& a, const JointVector& b);
inline bool operator!=(const JointVector& a, const JointVector& b) { return !(a == b); }
