/*
 * Checks a joint value container that holds up to 16 values inside the object and moves to the
 * heap beyond that. The tests cross this threshold by construction, assignment and resizing, and
 * verify that values survive and copies stay independent. They also cover refused sizes, the state
 * after a move, arithmetic expressions and Eigen views on the same memory.
 */
#include <gtest/gtest.h>

#include <new>

#include "kinematics/joint_vector.h"
#include "kinematics/joint_vector_eigen.h"

TEST(JointVector, SixteenValuesStayInlineSeventeenGoToTheHeap)
{
    JointVector v16(16);
    EXPECT_TRUE(v16.isInline());
    JointVector v17(17);
    EXPECT_FALSE(v17.isInline());
    EXPECT_EQ(v17.size(), 17);
}

TEST(JointVector, AssignmentMovesBetweenInlineAndHeapStorage)
{
    JointVector big(20, 1.5);
    JointVector small(6, 2.0);
    // The target has to give up its inline storage and take 20 values; the assignment further down
    // goes the opposite way.
    small = big;
    EXPECT_FALSE(small.isInline());
    ASSERT_EQ(small.size(), 20);
    EXPECT_DOUBLE_EQ(small[19], 1.5);
    small = JointVector(6, 3.0);
    EXPECT_TRUE(small.isInline());
    ASSERT_EQ(small.size(), 6);
    EXPECT_DOUBLE_EQ(small[5], 3.0);
    // The heap copy is independent of its source.
    JointVector copy(big);
    copy[0] = 9.0;
    EXPECT_DOUBLE_EQ(big[0], 1.5);
}

TEST(JointVector, OversizedOrNegativeCountThrowsBadAlloc)
{
    EXPECT_THROW(JointVector(JointVector::MAX_SIZE + 1), std::bad_alloc);
    EXPECT_THROW(JointVector(-1), std::bad_alloc);
    JointVector v(3);
    // A refused resize leaves the vector as it was, which the size of 3 confirms.
    EXPECT_THROW(v.resize(-2), std::bad_alloc);
    EXPECT_EQ(v.size(), 3);
}

TEST(JointVector, ResizeKeepsLeadingValuesAcrossTheThreshold)
{
    JointVector v{1, 2, 3};
    v.resize(18);
    EXPECT_FALSE(v.isInline());
    EXPECT_DOUBLE_EQ(v[2], 3.0);
    v[17] = 7.0;
    // Shrinking below the threshold brings the values back inline, so the leading two must be
    // copied out of the heap block.
    v.resize(2);
    EXPECT_TRUE(v.isInline());
    EXPECT_DOUBLE_EQ(v[0], 1.0);
    EXPECT_DOUBLE_EQ(v[1], 2.0);
}

TEST(JointVector, MovedFromVectorIsEmptyAndReusable)
{
    JointVector a(30, 4.0);
    JointVector b(std::move(a));
    EXPECT_EQ(b.size(), 30);
    EXPECT_EQ(a.size(), 0);  // NOLINT(bugprone-use-after-move): state after move is defined
    a = JointVector(2, 1.0);
    EXPECT_EQ(a.size(), 2);
}

TEST(JointVector, ScalingExpressionsKeepTheSize)
{
    const JointVector deg{90, -45, 180};
    // Evaluated from the left, 90 becomes pi * 90 / 180 = pi / 2. The expression must carry the
    // size of three along.
    const JointVector rad = 3.141592653589793 * deg / 180.0;
    ASSERT_EQ(rad.size(), 3);
    EXPECT_DOUBLE_EQ(rad[0], 3.141592653589793 / 2);
    EXPECT_DOUBLE_EQ(rad[2], 3.141592653589793);
    const JointVector sum = deg + deg - deg;
    EXPECT_EQ(sum, deg);
}

TEST(JointVector, EigenViewsShareTheStorage)
{
    JointVector v(20, 0.0);
    // The view is a temporary, yet the values written through it remain in v because it refers to
    // the vector's own storage.
    asEigen(v).setConstant(2.0);
    EXPECT_DOUBLE_EQ(v[19], 2.0);
    // Each element becomes 2 * 3 + 1 = 7, copied into a new vector.
    const JointVector w = toJointVector(asEigen(v) * 3.0 + Eigen::VectorXd::Ones(20));
    ASSERT_EQ(w.size(), 20);
    EXPECT_DOUBLE_EQ(w[7], 7.0);
}
