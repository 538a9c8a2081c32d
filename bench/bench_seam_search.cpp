// One SEARCH_CALC line as the job runs it: the calculator reads the searched-points file (here
// with 200 base points and touch vectors), loads its points and calculates. Every type must stay
// within 1 ms; the frame types run against a geometry that keeps the frame in memory, so that
// the user-frame file's save task is not measured.
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "seam/search_calc.h"
#include "seam/search_points.h"
#include "temp_dir.h"

namespace {

using SeamSpace::SearchPoint;

SearchPoint benchPoint(double x, double y, double z, double b = 0)
{
    SearchPoint p{};
    p[0] = 1;
    p[1] = 1;
    p[7] = x;
    p[8] = y;
    p[9] = z;
    p[11] = b;
    return p;
}

class MemoryGeometry : public SeamSpace::SearchGeometry {
public:
    Matrix4 poseToMatrix(const double p[6]) const override
    {
        Matrix4 m = Matrix4::Identity();
        m(0, 0) = std::cos(p[4]);
        m(0, 2) = std::sin(p[4]);
        m(2, 0) = -std::sin(p[4]);
        m(2, 2) = std::cos(p[4]);
        m(0, 3) = p[0];
        m(1, 3) = p[1];
        m(2, 3) = p[2];
        return m;
    }
    void matrixToPose(const Matrix4& m, double pose[6]) const override
    {
        for (int i = 0; i < 6; ++i) pose[i] = i < 3 ? m(i, 3) : 0.0;
    }
    int calibrateUserFrame(const double o[6], const double*, const double*, double frame[6]) override
    {
        for (int i = 0; i < 6; ++i) frame[i] = i < 3 ? o[i] : 0.0;
        return 0;
    }
    Matrix4 currentUserMatrix() const override { return Matrix4::Identity(); }
    void writeUserFrame(int n, const double frame[6], const double*, const double*, const double*) override
    {
        setUserFrameInMemory(n, frame);
    }
    void setUserFrameInMemory(int n, const double frame[6]) override { frames[n] = frame[0]; }
    std::map<int, double> frames;
};

struct CalcCase {
    int type;
    std::vector<SearchPoint> points;
};

const std::vector<CalcCase>& calcCases()
{
    static const std::vector<CalcCase> cases = {
        {1, {benchPoint(102, 0, 51), benchPoint(0, 97, 51)}},
        {4, {benchPoint(0, 0, 0), benchPoint(10, 10, 0), benchPoint(0, 10, 2), benchPoint(10, 0, 2)}},
        {8, {benchPoint(20, 5, 0), benchPoint(0, 7, 15, 1.5707963)}},
        {5, {benchPoint(0, 0, 0), benchPoint(100, 0, 0), benchPoint(30, 50, 0)}},
        {9,
         {benchPoint(10, 10, 0), benchPoint(40, 10, 0), benchPoint(10, 40, 0), benchPoint(20, 0, 10),
          benchPoint(40, 0, 10), benchPoint(0, 20, 10)}},
    };
    return cases;
}

void BM_SearchCalc(benchmark::State& state)
{
    testsupport::TempDir dir(true);
    const CalcCase& c = calcCases()[static_cast<size_t>(state.range(0))];
    const double touch[3] = {0, 0, 0};
    for (int i = 0; i < 200; ++i) {
        const SearchPoint p = benchPoint(i, i, i);
        SeamSpace::saveBasePoint("G" + std::to_string(i), p.data());
        SeamSpace::saveTouchMovVector("G" + std::to_string(i), touch);
    }
    std::map<std::string, SearchPoint> positions;
    std::vector<std::string> names;
    for (size_t i = 0; i < c.points.size(); ++i) {
        names.push_back("P" + std::to_string(i + 1));
        positions[names.back()] = c.points[i];
        SeamSpace::saveBasePoint(names.back(), c.points[i].data());
        SeamSpace::saveTouchMovVector(names.back(), touch);
    }
    MemoryGeometry geometry;
    const auto lookup = [&](const std::string& n, SearchPoint& p) {
        p = positions[n];
        return true;
    };
    for (auto _ : state) {
        SeamSpace::SearchCalc calc(0, &geometry);
        calc.setType(c.type);
        int rc = calc.loadPoints(lookup, names);
        SearchPoint out{};
        if (rc == 0) rc = (c.type == 5 || c.type == 9) ? calc.calcUsrFrame(5) : calc.calcOffset(out, 0);
        if (rc != 0) state.SkipWithError("calculation failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel("type " + std::to_string(c.type) + ", target 1 ms");
}

}  // namespace

BENCHMARK(BM_SearchCalc)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
