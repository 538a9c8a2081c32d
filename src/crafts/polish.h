#pragma once
// The polishing object of one robot: the speeds and the state of the edge in work, the path
// the edge algorithm computes and the straight moves that run it, one calculation at a time
// through the robot's job. All its operations run in the robot's job thread.
#include <memory>

#include "crafts/polish_edge.h"
#include "crafts/polish_param.h"

namespace PolishSpace {

class Polish {
public:
    // Robot index 0 to 3; the algorithm null makes an EdgeAlgorithm on the robot's model.
    explicit Polish(int robotIndex, std::unique_ptr<IPolishAlgorithm> algorithm = nullptr);
    virtual ~Polish();
    Polish(const Polish&) = delete;
    Polish& operator=(const Polish&) = delete;

    bool isMatched(unsigned robotIndex) const { return static_cast<int>(robotIndex) == m_robotIndex; }

    // The instruction's ID minus 1.
    void setCraftNum(int craftIndex);
    void resetAlgorithm();
    void setEdgeParam(int times, double angleDeg);
    void setTrackPos(const PolishPose& start, const PolishPose& end);
    // 0 done, -1 no path (failed computation or a missing object or edge), -2 the moves were
    // cut short by a stop or a line jump.
    int startGrinding(double v, double acc, double dec);
    int continueGrinding();
    // False (0x638C reported) without an edge in work.
    bool terminateGrinding();
    // Runs the poses as straight moves (consumed); 0, or -1 when cut short.
    int calcMoveLinear(EdgePath& path);

    bool edgeActive() const { return m_edgeActive != 0; }
    double speed() const { return m_speed; }
    double acceleration() const { return m_acc; }
    double deceleration() const { return m_dec; }

private:
    void reportNoEdge() const;

    const int m_robotIndex;
    int m_craftIndex = 0;
    double m_speed = 0;
    double m_acc = 0;
    double m_dec = 0;
    int m_edgeActive = 0;
    CPolishParam* m_params;
    std::unique_ptr<IPolishAlgorithm> m_algorithm;
};

// The robot's polishing object (index 0 to 3), made on first use; null outside the range.
Polish* polishOf(int robotIndex);

}  // namespace PolishSpace
