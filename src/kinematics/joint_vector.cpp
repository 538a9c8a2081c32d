/*
 * Manages the storage and the element-wise arithmetic of a vector of doubles that keeps short
 * contents inside the object and longer ones in a malloc'ed block. m_heap is non-null exactly when
 * the size exceeds INLINE_CAPACITY, and data() picks the storage by that pointer alone, so a
 * change of size has to keep the two in step. The binary operators take one vector by value and
 * run the compound operator on that copy, which leaves the caller's operands unchanged.
 */
#include "kinematics/joint_vector.h"

#include <cstdlib>
#include <cstring>
#include <new>

double* JointVector::allocate(int n)
{
    // At MAX_SIZE the byte count is 0x1fffffff * 8 = 0xfffffff8, which still fits 32 bits, so the
    // multiplication below cannot wrap.
    if (n < 0 || n > MAX_SIZE) throw std::bad_alloc();
    auto* block = static_cast<double*>(std::malloc(static_cast<std::size_t>(n) * sizeof(double)));
    if (!block) throw std::bad_alloc();
    return block;
}

// Re-sizes the storage; the values are not preserved.
void JointVector::setSizeDiscarding(int n)
{
    if (n == m_size) return;
    // A negative size would count as inline and never reach the check in allocate().
    if (n < 0) throw std::bad_alloc();
    // Allocated before the old block is freed: if this throws, the vector keeps its size and
    // values.
    double* block = n > INLINE_CAPACITY ? allocate(n) : nullptr;
    std::free(m_heap);
    m_heap = block;
    m_size = n;
}

JointVector::JointVector(int n)
{
    if (n < 0) throw std::bad_alloc();
    if (n > INLINE_CAPACITY) m_heap = allocate(n);
    m_size = n;
}

JointVector::JointVector(int n, double fill) : JointVector(n) { this->fill(fill); }

JointVector::JointVector(std::initializer_list<double> values) : JointVector(static_cast<int>(values.size()))
{
    int i = 0;
    for (double v : values) data()[i++] = v;
}

JointVector::JointVector(const JointVector& other)
{
    if (other.m_size > INLINE_CAPACITY) {
        m_heap = allocate(other.m_size);
        std::memcpy(m_heap, other.m_heap, static_cast<std::size_t>(other.m_size) * sizeof(double));
    } else {
        for (int i = 0; i < other.m_size; ++i) m_inline[i] = other.m_inline[i];
    }
    m_size = other.m_size;
}

// Overwrites m_heap without freeing it, so this object must own no block when it is called.
void JointVector::takeFrom(JointVector& other) noexcept
{
    if (other.m_heap) {
        m_heap = other.m_heap;
        other.m_heap = nullptr;
    } else {
        for (int i = 0; i < other.m_size; ++i) m_inline[i] = other.m_inline[i];
    }
    m_size = other.m_size;
    other.m_size = 0;
}

JointVector::JointVector(JointVector&& other) noexcept { takeFrom(other); }

JointVector& JointVector::operator=(const JointVector& other)
{
    if (this == &other) return *this;
    // An equal size returns at once, so assigning vectors of the same length reuses the storage
    // and allocates nothing.
    setSizeDiscarding(other.m_size);
    const double* src = other.data();
    double* dst = data();
    for (int i = 0; i < m_size; ++i) dst[i] = src[i];
    return *this;
}

JointVector& JointVector::operator=(JointVector&& other) noexcept
{
    if (this == &other) return *this;
    std::free(m_heap);
    // takeFrom() leaves m_heap alone when other is inline; without this reset data() would return
    // the freed block.
    m_heap = nullptr;
    takeFrom(other);
    return *this;
}

JointVector::~JointVector() { std::free(m_heap); }

void JointVector::resize(int n)
{
    if (n == m_size) return;
    if (n < 0) throw std::bad_alloc();
    // From 20 to 6 values, the first 6 move into m_inline and the block is freed; from 6 to 20, 6
    // are copied and elements 6 to 19 stay unset.
    const int keep = n < m_size ? n : m_size;
    if (n > INLINE_CAPACITY) {
        double* block = allocate(n);
        std::memcpy(block, data(), static_cast<std::size_t>(keep) * sizeof(double));
        std::free(m_heap);
        m_heap = block;
    } else if (m_heap) {
        std::memcpy(m_inline, m_heap, static_cast<std::size_t>(keep) * sizeof(double));
        std::free(m_heap);
        m_heap = nullptr;
    }
    m_size = n;
}

void JointVector::fill(double value)
{
    double* d = data();
    for (int i = 0; i < m_size; ++i) d[i] = value;
}

JointVector& JointVector::operator+=(const JointVector& other)
{
    double* d = data();
    const double* o = other.data();
    for (int i = 0; i < m_size; ++i) d[i] += o[i];
    return *this;
}

JointVector& JointVector::operator-=(const JointVector& other)
{
    double* d = data();
    const double* o = other.data();
    for (int i = 0; i < m_size; ++i) d[i] -= o[i];
    return *this;
}

JointVector& JointVector::operator*=(double s)
{
    double* d = data();
    for (int i = 0; i < m_size; ++i) d[i] *= s;
    return *this;
}

JointVector& JointVector::operator/=(double s)
{
    double* d = data();
    for (int i = 0; i < m_size; ++i) d[i] /= s;
    return *this;
}

JointVector operator+(JointVector a, const JointVector& b)
{
    a += b;
    return a;
}
JointVector operator-(JointVector a, const JointVector& b)
{
    a -= b;
    return a;
}
JointVector operator-(JointVector a)
{
    a *= -1.0;
    return a;
}
JointVector operator*(JointVector v, double s)
{
    v *= s;
    return v;
}
JointVector operator*(double s, JointVector v)
{
    v *= s;
    return v;
}
JointVector operator/(JointVector v, double s)
{
    v /= s;
    return v;
}

// Exact comparison without tolerance: a vector that holds a NaN is unequal even to itself, while
// 0.0 equals -0.0.
bool operator==(const JointVector& a, const JointVector& b)
{
    if (a.size() != b.size()) return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}
