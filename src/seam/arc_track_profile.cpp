/*
 * Plans a correction as a speed profile and gives the travel at each control cycle.
 * planCompenProfile picks the shape and counts the samples of its three phases; distance computes
 * a sample from those counts, so no list is stored.
 */
#include <algorithm>
#include <cmath>

#include "seam/arc_track_ring.h"

namespace SeamSpace {

namespace {

// Samples k = 1, 2, ... with k * dt <= time; the tolerance keeps a time that is a whole number
// of cycles from losing its last sample to rounding.
long long samplesWithin(double time, double dt)
{
    // Written as a negation so that NaN gives 0 as well; the cap below keeps the cast within
    // range.
    if (!(time >= 0)) return 0;
    const double k = std::min(time / dt + 1e-9, 1e12);
    return static_cast<long long>(std::floor(k));
}

}  // namespace

double CompenProfile::distance(long long i) const
{
    if (i < 0) return 0.0;
    if (i < accSamples) {
        const double t = static_cast<double>(i) * dt;
        return 0.5 * a * t * t;
    }
    if (i < accSamples + uniformSamples) return accDistance + vmax * static_cast<double>(i - accSamples + 1) * dt;
    // g is the time left to standstill. It reaches 0 at the last sample, where s is accDistance +
    // uniformDistance.
    const long long k = i - accSamples - uniformSamples + 1;
    const double g = static_cast<double>(accSamples - 1 - k) * dt;
    return accDistance + uniformDistance - 0.5 * a * g * g;
}

CompenProfile planCompenProfile(double dev, double a, double vmax, double dt, double& accTime, double& uniformTime)
{
    CompenProfile p;
    const double vpeak = std::sqrt(a * dev);
    // Speeding up and braking together take vmax * accTime. For dev 1, a 100, vmax 5 and dt 0.001
    // the peak would be 10, so accTime is 0.05 and uniformTime (1 - 0.25) / 5 = 0.15. That gives
    // 51 + 150 + 50 samples, ending at s = 0.125 + 0.875 = 1. With a peak within vmax there is no
    // constant-speed phase.
    if (vpeak > vmax) {
        accTime = vmax / a;
        uniformTime = (dev - vmax * accTime) / vmax;
    } else {
        accTime = vpeak / a;
        vmax = vpeak;
        uniformTime = 0.0;
    }
    p.a = a;
    p.vmax = vmax;
    p.dt = dt;
    p.accSamples = samplesWithin(accTime, dt) + 1;
    p.uniformSamples = samplesWithin(uniformTime, dt);
    p.decSamples = p.accSamples - 1;
    const double tn = static_cast<double>(p.accSamples - 1) * dt;
    p.accDistance = 0.5 * a * tn * tn;
    p.uniformDistance =
        p.uniformSamples > 0 ? p.accDistance + vmax * static_cast<double>(p.uniformSamples) * dt : p.accDistance;
    return p;
}

}  // namespace SeamSpace
