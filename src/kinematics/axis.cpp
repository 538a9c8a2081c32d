/*
 * Computes the sine and cosine of alpha once and classifies the twist from them.
 */
#include "kinematics/axis.h"

#include <cmath>

Axis::Axis(const AxisParam& p)
    : AxisLimitSet(p),
      axisNum(p.axisNum),
      alpha(p.alpha),
      a(p.a),
      theta(p.theta),
      d(p.d),
      AxisDirection(p.AxisDirection),
      Direction(p.Direction),
      m_cosAlpha(std::cos(p.alpha)),
      m_sinAlpha(std::sin(p.alpha)),
      m_twist(TWIST_GENERAL)
{
    // cos(pi / 2) is 6e-17, not 0: below 1e-15 the factor is taken as exact.
    constexpr double EXACT = 1e-15;
    // For alpha = pi the sine is about 1.2e-16 and the cosine -1, giving TWIST_HALF_TURN; alpha =
    // 0.5 passes neither test and stays TWIST_GENERAL.
    if (std::fabs(m_sinAlpha) < EXACT)
        m_twist = m_cosAlpha > 0 ? TWIST_ZERO : TWIST_HALF_TURN;
    else if (std::fabs(m_cosAlpha) < EXACT)
        m_twist = m_sinAlpha > 0 ? TWIST_PLUS_90 : TWIST_MINUS_90;
}

Axis::~Axis() = default;
