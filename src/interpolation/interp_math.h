#pragma once
// Polynomial ramps, the path velocity profile and small geometry shared by every interpolator.
// Nothing here reads a member: the operations are pure functions of their arguments.
#include <cstdint>
#include <deque>

struct QuinticCoeffs {
    double c0 = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0, c5 = 0;
};
struct QuarticCoeffs {
    double c0 = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0;
};
struct QuadraticCoeffs {
    double c0 = 0, c1 = 0, c2 = 0;
};

// Profile kinds ("interpolationMethod").
constexpr int PROFILE_QUINTIC = 0;
constexpr int PROFILE_CONST_ACC = 1;

class InterpMath {
public:
    virtual ~InterpMath();

    // Position, speed and acceleration given at both ends of [0, T].
    static void calcQuinticPoly(double p0, double p1, double v0, double v1, double a0, double a1, double T,
                                QuinticCoeffs& c);
    static void evalQuinticPoly(double t, const QuinticCoeffs& c, double* pos, double* vel, double* acc, double* jerk);
    // End position free.
    static void calcQuarticPolyVel(double p0, double v0, double v1, double a0, double a1, double T, QuarticCoeffs& c);
    // End speed free.
    static void calcQuarticPolyPos(double p0, double p1, double v0, double a0, double a1, double T, QuarticCoeffs& c);
    static void evalQuarticPoly(double t, const QuarticCoeffs& c, double* pos, double* vel, double* acc, double* jerk);
    // Constant acceleration from v0 to v1 over T; p1 is not used.
    static void calcQuadraticPoly(double p0, double p1, double v0, double v1, double T, QuadraticCoeffs& c);
    static void evalQuadraticPoly(double t, const QuadraticCoeffs& c, double* pos);

    static int signDeadband(double x);
    static int signOf(double x);

    // Centre of the circle through three points (calcCircleCenterBy3Points); NaN where the
    // points span no circle.
    static void calcCircleCenter(const double p1[3], const double p2[3], const double p3[3], double center[3]);
    // u x w normalised; the raw cross product when it has no length.
    static void calcUnitNormal(const double u[3], const double w[3], double n[3]);

    // One parameter value per cycle from s0 to s1: ramp-up from vs, cruise, ramp-down to rest.
    // RBTINTERF_NO_ERROR, INTERP_PROFILE_OR_SIZE (V is 0) or INTERP_NOTHING_TO_MOVE; out is
    // untouched on failure.
    static uint32_t planPathVelocity(double s0, double s1, double T, double V, double A, double D, double jerk,
                                     int profileKind, std::deque<double>& out, double vs, double as);
    // Rest-to-rest profile of a fixed duration; each output pointer may be null.
    static void planRestToRest(double p0, double p1, double T, double duration, std::deque<double>& positions,
                               double* pos, double* vel, double* acc, double* jerk);
};
